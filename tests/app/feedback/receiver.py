#!/usr/bin/env python3
"""A loopback HTTPS feedback receiver for the tests. Each request is appended to the log as one JSON line
(method, path, headers, body); the reply is read from the file `reply` at that moment: a status code, optionally
followed by a Location, or "silent" to hold the connection without answering. Prints its port first."""
import http.server
import json
import ssl
import sys
import time

cert, key, log, reply = sys.argv[1:5]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def handle_one(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        with open(log, "a") as f:
            f.write(json.dumps({"method": self.command, "path": self.path,
                                "headers": {k.lower(): v for k, v in self.headers.items()},
                                "body": body}) + "\n")
        with open(reply) as f:
            words = f.read().split()
        if words[0] == "silent":
            time.sleep(60)
            return
        self.send_response(int(words[0]))
        if len(words) > 1:
            self.send_header("Location", words[1])
        answer = b'{"ok":true}'
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    do_POST = handle_one
    do_GET = handle_one


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()

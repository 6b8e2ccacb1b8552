#!/usr/bin/env python3
"""A loopback HTTPS feedback receiver for the tests. Each request is appended to the log as one JSON line
(method, path, headers, body); the reply is read from the file `reply` at that moment: a status code, optionally
followed by a Location, or "silent" to hold the connection without answering. Prints its port first."""
import http.server
import json
import os
import sys
import time

# The shared server setup sits in tests/helpers; no bytecode cache is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "helpers"))
from loopback_https import serve  # noqa: E402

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


serve(Handler, cert, key)

#!/usr/bin/env python3
"""A loopback HTTPS server for the update tests: serves one folder, logs each request path, stalls on
paths starting /stall/. Prints its port (chosen by the system) on the first line of stdout."""
import http.server
import os
import sys
import time

# The shared server setup sits in tests/helpers; no bytecode cache is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "helpers"))
from loopback_https import serve  # noqa: E402

folder, cert, key, log = sys.argv[1:5]


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(log, "a") as f:
            f.write(self.path + "\n")
        if self.path.startswith("/stall/"):
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            time.sleep(120)
            return
        super().do_GET()


serve(Handler, cert, key)

#!/usr/bin/env python3
"""Python's own http.server on a loopback port, speaking HTTP/1.1, so that it
answers "Expect: 100-continue" with an interim 100 before its final reply.

Prints "ready <port>" once it listens. A POST is answered 201 with the
length of the body it read.
"""
import http.server
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = b"read %d bytes" % len(self.rfile.read(length))
        self.send_response(201)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print("ready %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)

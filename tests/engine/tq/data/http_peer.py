#!/usr/bin/env python3
"""Canned HTTP/1.1 replies on a loopback port for the transport tests.

Prints "ready <port>" once it listens. The request path picks the reply;
/echo answers with the request head it received and the body's length.
"""
import socket
import struct
import sys
import threading
import time


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, None, b""
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    return head, length, rest


def drain(conn, length, rest):
    got = len(rest)
    while got < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        got += len(chunk)
    return got


def wait_for_close(conn):
    conn.settimeout(30)
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass


def stream(conn, data, seconds=30):
    """Sends data again and again until the client goes or time is up."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        conn.sendall(data)


def serve(conn):
    try:
        head, length, rest = read_request(conn)
        if head is None:
            return
        path = head.split(b" ")[1]
        if path == b"/flood":
            # Never reads the body: only streams a response that has no end.
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n")
            stream(conn, b"x" * 65536)
            return
        if path == b"/early":
            # The reply goes out before the body has been read.
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nearly")
            drain(conn, length, rest)
            return
        got = drain(conn, length, rest)
        if path == b"/notfound":
            conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")
        elif path == b"/chunked":
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                         b"5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n")
        elif path == b"/continue":
            conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n"
                         b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
        elif path == b"/hints":
            conn.sendall(b"HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
                         b"HTTP/1.1 100 Continue\r\n\r\n"
                         b"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")
        elif path == b"/switch":
            conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n"
                         b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
        elif path == b"/folded":
            conn.sendall(b"HTTP/1.1 200 OK\r\nX-A: a\r\n Content-Length: 3\r\n\r\nabcdef")
        elif path == b"/reset":
            # Twelve bytes of a body that ends at the close, then a reset.
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\ntwelve bytes")
            time.sleep(0.2)
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        elif path == b"/endless":
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
            stream(conn, b"8000\r\n" + b"x" * 0x8000 + b"\r\n")
        elif path == b"/close":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the end")
        elif path == b"/trickle":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")
            for _ in range(100000):
                conn.sendall(b"x")
                time.sleep(0.05)
        elif path == b"/silent":
            wait_for_close(conn)
        elif path == b"/head":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n")
            wait_for_close(conn)
        elif path.startswith(b"/echo"):
            body = head + b"\r\nbody-length: " + str(got).encode()
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        else:
            conn.sendall(b"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n")
    except OSError:
        pass
    finally:
        conn.close()


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print("ready %d" % server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)

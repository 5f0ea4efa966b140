#!/usr/bin/env python3
"""A TLS peer on a loopback port whose answers end at the close, each closed
another way. Arguments: the certificate file and its key file.

Prints "ready <port>" once it listens. The request path picks the end:
/notify sends the answer, then, a moment later, its close_notify, and keeps
the TCP connection open until the client closes it, as `openssl s_server`
does; /notify-at-once sends the close_notify with the answer; /reset resets
the connection after the answer without a close_notify. Prints "client
closed" once a client has closed a connection that was kept open.
"""
import socket
import ssl
import struct
import sys
import threading
import time


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    return data


def serve(context, raw):
    raw.settimeout(30)
    try:
        conn = context.wrap_socket(raw, server_side=True)
    except (ssl.SSLError, OSError):
        raw.close()
        return
    try:
        head = read_head(conn)
        if head is None:
            return
        path = head.split(b" ")[1]
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nended by the peer")
        if path == b"/notify" or path == b"/notify-at-once":
            if path == b"/notify":
                time.sleep(0.3)
            # Sends the close_notify, then waits for the client's close (its
            # close_notify or the end of the TCP stream) longer than a client
            # waits for anything.
            conn.settimeout(120)
            try:
                conn.unwrap()
                print("client closed", flush=True)
            except socket.timeout:
                print("client kept the connection", flush=True)
            except (ssl.SSLError, OSError):
                print("client closed", flush=True)
        elif path == b"/reset":
            time.sleep(0.2)
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    finally:
        conn.close()


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print("ready %d" % server.getsockname()[1], flush=True)
    while True:
        raw, _ = server.accept()
        threading.Thread(target=serve, args=(context, raw), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)

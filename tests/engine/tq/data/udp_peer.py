#!/usr/bin/env python3
"""A UDP server on a loopback port for the client connection tests.

Prints "ready <port>" once it listens. A request with the payload 'ping' is
answered with 'pong'; 'tricky' first gets a reply with a wrong serial and
one from another port, then the real one ('real'); 'serial' is answered
with the serial itself; 'silent' gets nothing.
"""
import socket
import struct


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 0))
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other.bind(("127.0.0.1", 0))
    print("ready %d" % server.getsockname()[1], flush=True)
    while True:
        data, sender = server.recvfrom(65535)
        if len(data) < 4:
            continue
        serial, payload = data[:4], data[4:]
        if payload == b"ping":
            server.sendto(serial + b"pong", sender)
        elif payload == b"tricky":
            wrong = struct.pack("<I", (struct.unpack("<I", serial)[0] + 1) & 0xFFFFFFFF)
            server.sendto(wrong + b"wrong serial", sender)
            other.sendto(serial + b"wrong sender", sender)
            server.sendto(serial[:3], sender)
            server.sendto(serial + b"real", sender)
        elif payload == b"serial":
            server.sendto(serial + serial, sender)
        elif payload == b"silent":
            pass


if __name__ == "__main__":
    main()

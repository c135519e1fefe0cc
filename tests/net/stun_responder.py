#!/usr/bin/env python3
"""A STUN server for the tests: answers binding requests on 127.0.0.1 in a
chosen way, counts the requests and writes its port and count to files."""
import argparse
import socket
import struct

COOKIE = 0x2112A442


def attr(kind, value):
    pad = (4 - len(value) % 4) % 4
    return struct.pack("!HH", kind, len(value)) + value + b"\0" * pad


def xor_mapped(ip, port):
    a = struct.unpack("!I", socket.inet_aton(ip))[0] ^ COOKIE
    return attr(0x0020, struct.pack("!BBHI", 0, 1, port ^ 0x2112, a))


def mapped(ip, port):
    return attr(0x0001, struct.pack("!BBH", 0, 1, port) + socket.inet_aton(ip))


def response(txid, attrs, length=None):
    body = b"".join(attrs)
    n = len(body) if length is None else length
    return struct.pack("!HHI", 0x0101, n, COOKIE) + txid + body


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--count-file", required=True)
    # both: MAPPED 198.51.100.7:1111 and XOR-MAPPED 203.0.113.5:4242;
    # bad-length: a length field of 6 with the bytes there; foreign: a
    # well-formed answer to another transaction; other-source: a good answer
    # sent from another socket; silent: no answer.
    ap.add_argument("--mode", required=True)
    args = ap.parse_args()
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other.bind(("127.0.0.1", 0))
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(s.getsockname()[1]))
    import os
    os.replace(args.port_file + ".tmp", args.port_file)
    count = 0
    while True:
        data, src = s.recvfrom(2048)
        if len(data) < 20 or data[0:2] != b"\x00\x01":
            continue
        count += 1
        with open(args.count_file, "w") as f:
            f.write(str(count))
        txid = data[8:20]
        good = response(txid, [mapped("198.51.100.7", 1111), xor_mapped("203.0.113.5", 4242)])
        if args.mode == "both":
            s.sendto(good, src)
        elif args.mode == "bad-length":
            s.sendto(response(txid, [xor_mapped("203.0.113.5", 4242), b"\0" * 4], length=6), src)
        elif args.mode == "foreign":
            s.sendto(response(bytes(12), [xor_mapped("203.0.113.5", 4242)]), src)
        elif args.mode == "other-source":
            other.sendto(good, src)


if __name__ == "__main__":
    main()

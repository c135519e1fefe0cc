#!/usr/bin/env python3
"""Writes the starting corpus of the netplay wire fuzz target into the given
folder: a valid datagram of each message type, written with its own small
encoder so the corpus does not come from the code under test."""
import os
import struct
import sys

MAGIC = 0x5A4E4554
SID = 0x1234


def fnv1a(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def datagram(mtype, body):
    d = struct.pack("<IHI", MAGIC, mtype, SID) + body
    return d + struct.pack("<I", fnv1a(d))


def tagged(d, epoch):
    d = d[:-4] + struct.pack("<H", epoch)
    return d + struct.pack("<I", fnv1a(d))


def frames(count, plen):
    out = b""
    for i in range(count):
        out += struct.pack("<IH", 100 + i, plen) + bytes((i + k) & 0xFF for k in range(plen))
    return out


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "hello": datagram(1, bytes([0, 2, 3, 2])),
        "ready": datagram(2, bytes([1, 0, 0, 0])),
        "start": datagram(3, struct.pack("<I", 0)),
        "input": datagram(4, bytes([1, 3]) + struct.pack("<HI", 0, 99) + frames(3, 4)),
        "input_acks": datagram(4, bytes([1, 2]) + struct.pack("<HI", 5, 99) + frames(2, 32)
                               + bytes([3]) + struct.pack("<3I", 1, 2, 0xFFFFFFFF)),
        "delay_sync": datagram(5, bytes([6, 0, 0, 0]) + struct.pack("<I", 1016)),
        "input_confirm": datagram(6, bytes([1]) + struct.pack("<HBII", 0, 0, 50, 0xDEADBEEF)),
        "bye": datagram(7, bytes([1, 0, 0, 0])),
        "state_begin": datagram(8, bytes([1, 5, 2, 0]) + struct.pack("<III", 9, 4096, 77)),
        "state_chunk": datagram(9, bytes([1, 0, 0, 0]) + struct.pack("<IIHH", 9, 0, 16, 0) + bytes(range(16))),
        "state_ack": datagram(10, bytes([1, 0, 0, 0]) + struct.pack("<II", 9, 16)),
        "state_probe": datagram(11, bytes([1, 4, 2, 6]) + struct.pack("<II", 4096, 100)),
        "sio": datagram(13, bytes([1, 2]) + struct.pack("<IHH", 3, 4, 5)),
        "rb_sync": tagged(datagram(20, bytes([1, 0, 1, 0]) + struct.pack("<4I", 8, 10, 9, 12)), 3),
        "rb_seal_rows": datagram(21, bytes([1, 0, 2, 0]) + struct.pack("<4I", 8, 9, 12, 10) + bytes(range(18))),
        "rb_baseline": datagram(22, bytes([1, 0]) + struct.pack("<6I", 8, 9, 1, 1, 2, 3)),
        "rb_post": datagram(23, bytes([1, 1]) + struct.pack("<4I", 8, 12, 1, 2)),
        "rb_frame_commit": datagram(24, bytes([1, 0]) + struct.pack("<II", 12, 0xABCD)),
        "rb_resolved": tagged(datagram(25, bytes([1, 0]) + struct.pack("<I", 12)), 7),
        "modset": datagram(26, bytes([1, 0]) + struct.pack("<H", 5) + b"mods1"),
        "modset_ack": datagram(27, bytes([1, 1, 2, 0]) + b"ok"),
    }
    for name, d in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(d)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the starting corpus of the texture pack fuzz target into the given
folder: key texts, file names, a Hashes.ini and small PNG images written
with this script's own encoder."""
import os
import struct
import sys
import zlib


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, colour_type, depth, rows, extra=b""):
    head = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + extra +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main(out):
    os.makedirs(out, exist_ok=True)
    seeds = {
        "key": b"1A-00ff",
        "key_index": b"1a-INDEX",
        "name": b"0001A-2b.PNG",
        "ini": b"[Hashes]\r\n# comment\n12-56 = door.png ; old\n13-00 =\nab-index = idx = x\n",
        "rgba": png(4, 3, 6, 8, [bytes(range(16))] * 3),
        "rgb": png(2, 2, 2, 8, [b"\x10\x20\x30\x40\x50\x60"] * 2),
        "grey16": png(3, 1, 0, 16, [b"\x00\x01\x02\x03\x04\x05"]),
        "palette": png(4, 1, 3, 2, [b"\x1b"], chunk(b"PLTE", b"\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\xff") +
                       chunk(b"tRNS", b"\x00")),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])

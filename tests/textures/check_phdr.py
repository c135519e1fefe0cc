#!/usr/bin/env python3
"""Reads an HD texture residency file independently of the writer: magic
"PHDR", version 2, the VRAM CRC equal to zlib.crc32 of the raw VRAM file
given, the pack identity given, then an "HDT1" tracking blob whose length
is exactly what its upload records and fragments need. Exit status 0 when
everything holds; the first fault otherwise. Prints the upload count."""
import struct
import sys
import zlib


def main(blob_path, vram_path, identity):
    data = open(blob_path, "rb").read()
    vram = open(vram_path, "rb").read()
    if len(data) < 16 or data[:4] != b"PHDR":
        return "bad magic"
    version, crc, ident = struct.unpack("<III", data[4:16])
    if version != 2:
        return "bad version"
    if crc != zlib.crc32(vram):
        return "VRAM CRC differs"
    if ident != int(identity, 0):
        return "pack identity differs"
    t = data[16:]
    if t[:4] != b"HDT1":
        return "no HDT1 blob"
    tver, next_serial, count, reserved = struct.unpack("<IQII", t[4:24])
    if tver != 1 or reserved != 0 or next_serial == 0:
        return "bad HDT1 header"
    at = 24
    for _ in range(count):
        serial, _hash, width, height, frags = struct.unpack("<QIHHI", t[at:at + 20])
        if serial == 0 or serial >= next_serial or frags < 1:
            return "bad upload record"
        at += 20 + 12 * frags
    if at != len(t):
        return "HDT1 length %d, records need %d" % (len(t), at)
    print(count)
    return None


if __name__ == "__main__":
    fault = main(sys.argv[1], sys.argv[2], sys.argv[3])
    if fault:
        print(fault, file=sys.stderr)
        sys.exit(1)

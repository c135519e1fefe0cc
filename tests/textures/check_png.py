#!/usr/bin/env python3
"""Checks a PNG file with Python's zlib, an implementation independent of
the writer: signature, every chunk's CRC-32, an 8-bit RGBA header, the zlib
stream (with its Adler-32) and the image bytes, which must equal the RGBA
file given. Exit status 0 when everything holds; the first fault otherwise."""
import struct
import sys
import zlib


def main(png_path, rgba_path):
    data = open(png_path, "rb").read()
    want = open(rgba_path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return "bad signature"
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            return "bad CRC in " + kind.decode("latin-1")
        if kind == b"IHDR":
            width, height, depth, colour, comp, filt, lace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, comp, filt, lace) != (8, 6, 0, 0, 0):
                return "not 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
        if kind == b"IEND":
            break
    if at != len(data):
        return "bytes after IEND"
    raw = zlib.decompress(idat)
    row = width * 4 + 1
    if len(raw) != row * height:
        return "wrong image data size"
    pixels = b"".join(raw[y * row + 1:(y + 1) * row] for y in range(height))
    if any(raw[y * row] != 0 for y in range(height)):
        return "a row filter is not 0"
    return None if pixels == want else "pixels differ"


if __name__ == "__main__":
    fault = main(sys.argv[1], sys.argv[2])
    if fault:
        print(fault)
        sys.exit(1)

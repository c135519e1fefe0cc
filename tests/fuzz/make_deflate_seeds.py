#!/usr/bin/env python3
"""Writes raw DEFLATE streams made by Python's zlib into the given folder:
a few payloads at every level 0 to 9, plus fixed-code and Huffman-only
streams. With --expected, each seed_NNN also gets seed_NNN.out holding
zlib.decompress(seed, -15), for the test that compares inflaters."""
import os
import random
import sys
import zlib


def payloads():
    rng = random.Random(1951)
    text = b"".join(b"mod package %d: manifest.toml, feature, option\n" % i for i in range(200))
    yield b""
    yield b"a"
    yield text
    yield bytes(rng.randrange(256) for _ in range(3000))
    yield bytes(rng.choice(b"ACGT") for _ in range(6000))
    yield b"\x00" * 5000 + b"\xff" * 300 + bytes(range(256)) * 4


def main():
    out = sys.argv[1]
    expected = "--expected" in sys.argv[2:]
    os.makedirs(out, exist_ok=True)
    n = 0
    for data in payloads():
        shapes = [(level, zlib.Z_DEFAULT_STRATEGY) for level in range(10)]
        shapes += [(6, zlib.Z_FIXED), (6, zlib.Z_HUFFMAN_ONLY), (9, zlib.Z_RLE)]
        for level, strategy in shapes:
            c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
            stream = c.compress(data) + c.flush()
            name = os.path.join(out, "seed_%03d" % n)
            with open(name, "wb") as f:
                f.write(stream)
            if expected:
                with open(name + ".out", "wb") as f:
                    f.write(zlib.decompress(stream, -15))
            n += 1


if __name__ == "__main__":
    main()

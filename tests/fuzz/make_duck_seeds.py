#!/usr/bin/env python3
"""Writes the starting corpus of the DuckStation-layout pack fuzz target into
the given folder: replacement names, a config.yaml with options and aliases,
and small images: PNG from this script's own encoder, and JPEG and WebP
(still and animated) from cjpeg, cwebp and img2webp when they are there."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, rows):
    head = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    raw = b"".join(b"\x00" + r for r in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def undefined_table_scan(jpeg):
    """The JPEG with every scan component pointed at Huffman tables 3, which
    cjpeg never defines (it writes tables 0 and 1)."""
    at = jpeg.find(b"\xff\xda")
    if at < 0 or at + 5 > len(jpeg):
        return None
    data = bytearray(jpeg)
    for i in range(data[at + 4]):
        selector = at + 6 + 2 * i
        if selector < len(data):
            data[selector] = 0x33
    return bytes(data)


def tool_seeds(out, image):
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, "a.png")
        src2 = os.path.join(work, "b.png")
        with open(src, "wb") as f:
            f.write(image)
        with open(src2, "wb") as f:
            f.write(png(4, 2, [bytes(range(16, 32))] * 2))
        ppm = os.path.join(work, "a.ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6\n4 2\n255\n" + bytes(range(24)))
        runs = {
            "jpeg": ["cjpeg", ppm],
            "webp": ["cwebp", "-quiet", "-lossless", src, "-o", "-"],
            "webp_lossy": ["cwebp", "-quiet", src, "-o", "-"],
            "webp_anim": ["img2webp", "-lossless", src, src2, "-o", os.path.join(work, "anim.webp")],
        }
        for name, cmd in runs.items():
            if shutil.which(cmd[0]) is None:
                continue
            done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            if done.returncode != 0:
                continue
            data = done.stdout
            if name == "webp_anim":
                with open(os.path.join(work, "anim.webp"), "rb") as f:
                    data = f.read()
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)
            if name == "jpeg":
                undefined = undefined_table_scan(data)
                if undefined:
                    with open(os.path.join(out, "jpeg_undefined_table"), "wb") as f:
                        f.write(undefined)
    finally:
        shutil.rmtree(work)


def main(out):
    os.makedirs(out, exist_ok=True)
    h = "0123456789ABCDEF"
    image = png(4, 2, [bytes(range(16))] * 2)
    seeds = {
        "name_p4": ("texupload-P4-%s-%s-64x256-0-0-256x256-P0-15.png" % (h, h)).encode(),
        "name_c16": ("texpage-STC16-%s-256x256-16-8-32x16.webp" % h).encode(),
        "config": ("# options\nMaxHashCacheEntries: 5000\nDumpTexturePages: Yes\n"
                   "ReplacementScaleLinearFilter: 'on' # c\n  Nested: 1\nAliases:\n"
                   "  texupload-C16-%s-64x32-0-0-64x32: sub/a.png\n"
                   "  texupload-C16-%s-64x32-0-0-64x32: |\n      ../b.png\n" % (h, h)).encode(),
        "png": image,
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    tool_seeds(out, image)


if __name__ == "__main__":
    main(sys.argv[1])

#!/usr/bin/env python3
"""Writes an HD movie index ("FMVHD003", or "FMVHD002" with --v2) from raw
source frames, independently of the reader: the 64-byte header from the
given fields, one luminance signature per frame (grid cells split at
r * height / GH and c * width / GW, each the integer mean of
(77 R + 150 G + 29 B) >> 8 over its pixels) and the sector timeline.

usage: make_fmv_index.py OUT W H GW GH K NUM DEN FIRST LAST TIMELINE FRAME...
where each FRAME is a raw file of W x H pixels, 3 bytes (R, G, B) each, and
TIMELINE is a comma-separated list of sectors ("-" for none)."""
import struct
import sys


def signature(data, w, h, gw, gh):
    out = bytearray()
    for r in range(gh):
        y0, y1 = r * h // gh, (r + 1) * h // gh
        for c in range(gw):
            x0, x1 = c * w // gw, (c + 1) * w // gw
            total = n = 0
            for y in range(y0, y1):
                for x in range(x0, x1):
                    i = (y * w + x) * 3
                    total += (77 * data[i] + 150 * data[i + 1] + 29 * data[i + 2]) >> 8
                    n += 1
            out.append(total // n if n else 0)
    return bytes(out)


def main(argv):
    v2 = "--v2" in argv
    argv = [a for a in argv if a != "--v2"]
    out, w, h, gw, gh, k, num, den, first, last, timeline = argv[:11]
    w, h, gw, gh, k, num, den, first, last = map(int, (w, h, gw, gh, k, num, den, first, last))
    frames = argv[11:]
    sigs = b"".join(signature(open(f, "rb").read(), w, h, gw, gh) for f in frames)
    head = struct.pack("<8sIIIIIIIIIIii", b"FMVHD002" if v2 else b"FMVHD003", len(frames), gw, gh, k, num,
                       den, w, h, w, h, 0, 0)
    if not v2:
        head += struct.pack("<ii", first, last)
    body = head + sigs
    if not v2:
        body += b"".join(struct.pack("<I", int(t)) for t in timeline.split(","))
    open(out, "wb").write(body)


if __name__ == "__main__":
    main(sys.argv[1:])

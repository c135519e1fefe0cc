#!/usr/bin/env python3
"""Independent decoders for the dub's audio formats, used to check the
runtime's codecs sample for sample.

Usage: lumicast_reference.py adx IN OUT
       lumicast_reference.py spu IN OUT
       lumicast_reference.py xa IN OUT     (IN: whole 2352-byte sectors of one channel)
OUT receives the decoded samples as little-endian signed 16-bit values.
Exit status 2 with the failure text on standard error for a refused input.
"""
import struct
import sys

K0 = [0, 60, 115, 98, 122]
K1 = [0, 0, -52, -55, -60]


def clamp(v):
    return max(-32768, min(32767, v))


def signed4(n):
    n &= 0xF
    return n - 16 if n >= 8 else n


def adpcm(nibbles, f, s, hist):
    out = []
    p1, p2 = hist
    for n in nibbles:
        pred = (K0[f] * p1 + K1[f] * p2 + 32) // 64  # Python // floors
        v = clamp(signed4(n) * (1 << (12 - s)) + pred)
        out.append(v)
        p1, p2 = v, p1
    return out, (p1, p2)


def adx(data):
    if len(data) < 40 or data[0] != 0x80 or data[1] != 0:
        raise ValueError("Invalid ADX header")
    if list(data[4:8]) != [3, 18, 4, 1] or data[18] != 4 or data[19] != 0:
        raise ValueError("Unsupported ADX encoding")
    o = (data[2] << 8) | data[3]
    if o + 4 < 40 or len(data) < o + 4 or data[o - 2:o + 4] != b"(c)CRI":
        raise ValueError("Invalid ADX copyright marker")
    rate = struct.unpack(">I", data[8:12])[0]
    total = struct.unpack(">I", data[12:16])[0]
    highpass = (data[16] << 8) | data[17]
    if rate != 24000 or highpass != 500:
        raise ValueError("Unsupported ADX predictor profile")
    start = o + 4
    if total == 0 or (len(data) - start) // 18 < -(-total // 32):
        raise ValueError("Truncated ADX samples")
    out, p1, p2, at = [], 0, 0, start
    while len(out) < total:
        scale = (data[at] << 8) | data[at + 1]
        if scale & 0x8000:
            raise ValueError("ADX ended before its declared sample count")
        for i in range(32):
            if len(out) == total:
                break
            byte = data[at + 2 + i // 2]
            n = signed4(byte >> 4 if i % 2 == 0 else byte)
            v = clamp(n * scale + (6688 * p1 - 2730 * p2) // 4096)
            out.append(v)
            p1, p2 = v, p1
        at += 18
    return out


def spu(data):
    if not data or len(data) % 16:
        raise ValueError("Invalid SPU sample extent/rate")
    out, hist = [], (0, 0)
    for b in range(0, len(data), 16):
        f, s, flags = data[b] >> 4, data[b] & 0xF, data[b + 1]
        if f > 4 or s > 12 or flags > 7:
            raise ValueError("Invalid SPU ADPCM frame")
        nibbles = []
        for byte in data[b + 2:b + 16]:
            nibbles += [byte & 0xF, byte >> 4]
        samples, hist = adpcm(nibbles, f, s, hist)
        out += samples
    return out


def xa(data):
    out, hist = [], (0, 0)
    for at in range(0, len(data), 2352):
        sec = data[at:at + 2352]
        ok = (len(sec) == 2352 and sec[15] == 2 and sec[18] & 0x24 == 0x24 and sec[19] in (0, 4)
              and sec[16:20] == sec[20:24])
        if not ok:
            raise ValueError("Unsupported original XA sector")
        for g in range(18):
            grp = sec[24 + 128 * g:24 + 128 * (g + 1)]
            for u in range(8):
                param = grp[4 + u]
                f, s = param >> 4, param & 0xF
                if f > 3 or s > 12:
                    raise ValueError("Unsupported XA predictor/shift")
                nibbles = [(grp[16 + 4 * i + u // 2] >> (4 * (u % 2))) & 0xF for i in range(28)]
                samples, hist = adpcm(nibbles, f, s, hist)
                out += samples
    return out


def main():
    kind, src, dst = sys.argv[1:4]
    with open(src, "rb") as fh:
        data = fh.read()
    try:
        samples = {"adx": adx, "spu": spu, "xa": xa}[kind](data)
    except ValueError as e:
        print(e, file=sys.stderr)
        return 2
    with open(dst, "wb") as fh:
        fh.write(struct.pack("<%dh" % len(samples), *samples))
    return 0


if __name__ == "__main__":
    sys.exit(main())

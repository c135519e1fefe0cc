#!/usr/bin/env python3
"""Independent reader of a state blob file, for the tests.

Usage: savestate_blob_check.py BLOB EXPECTED_IDS RAW
  EXPECTED_IDS  comma-separated section ids in the order they must appear
  RAW           1 when no section may be compressed, 0 when every section
                of 256 bytes or more must be

Checks the "BXSP" header (nine little-endian words), the version range, the
ABI tag and code-generation version, the section count, each section head,
that every compressed section inflates to the length it states, and that a
closing checksum section (id 24, four bytes) holds the CRC-32 of every byte
before its head. Prints "ok" and the section ids with their lengths, or the
first fault, and exits non-zero on a fault.
"""
import struct
import sys
import zlib


def fail(msg):
    print("FAULT: " + msg)
    sys.exit(1)


def main():
    path, expected, raw = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
    want = [int(x) for x in expected.split(",")]
    data = open(path, "rb").read()
    if len(data) < 36:
        fail("shorter than the header")
    (magic, version, bios, entry, cg_hash, abi, cg_ver, count, integrity) = struct.unpack_from("<9I", data, 0)
    if magic != 0x50535842 or data[0:4] != b"BXSP":
        fail("magic %08X" % magic)
    if version not in (9, 10):
        fail("version %d" % version)
    if abi != 35:
        fail("abi tag %d" % abi)
    if cg_ver != 18:
        fail("codegen version %d" % cg_ver)
    if count != len(want):
        fail("section count %d, expected %d" % (count, len(want)))
    off = 36
    ids = []
    for i in range(count):
        if off + 16 > len(data):
            fail("section %d head past the end" % i)
        sid, flag, length = struct.unpack_from("<IIQ", data, off)
        if sid == 24:
            if i != count - 1 or flag != 0 or length != 4:
                fail("checksum section is not the last one of four bytes")
            (stored,) = struct.unpack_from("<I", data, off + 16)
            if zlib.crc32(data[:off]) != stored:
                fail("checksum %08X, stored %08X" % (zlib.crc32(data[:off]), stored))
        off += 16
        if off + length > len(data):
            fail("section %d payload past the end" % sid)
        payload = data[off:off + length]
        off += length
        if flag == 1:
            if raw:
                fail("section %d compressed in a raw blob" % sid)
            (stated,) = struct.unpack_from("<I", payload, 0)
            inflated = zlib.decompress(payload[4:])
            if len(inflated) != stated:
                fail("section %d inflates to %d, states %d" % (sid, len(inflated), stated))
            size = stated
        elif flag == 0:
            size = length
            if not raw and size >= 256:
                fail("section %d of %d bytes stored uncompressed" % (sid, size))
        else:
            fail("section %d flag %d" % (sid, flag))
        ids.append((sid, size))
    if off != len(data):
        fail("%d bytes after the last section" % (len(data) - off))
    if [s for s, _ in ids] != want:
        fail("section order %s" % [s for s, _ in ids])
    print("ok " + " ".join("%d:%d" % s for s in ids))


main()

"""Reads a resident pack file on its own terms and checks it: the magic and
version, the counts against the expected ones, the exact length, the table
digest, every blob's digest, 16-byte blob alignment and zero bytes between
blobs. Usage: resident_pack_check.py FILE FILES DERIVED BLOBS DATA_BYTES"""
import hashlib
import struct
import sys

path, want_f, want_d, want_b, want_s = sys.argv[1], *map(int, sys.argv[2:6])
raw = open(path, "rb").read()
assert raw[:8] == b"PSXRES01", raw[:8]
version, f, d, b = struct.unpack_from("<IIII", raw, 8)
(s,) = struct.unpack_from("<Q", raw, 56)
assert version == 1, version
assert (f, d, b, s) == (want_f, want_d, want_b, want_s), (f, d, b, s)
t = 64 + 20 * f + 28 * d + 48 * b
assert len(raw) == 96 + 20 * f + 28 * d + 48 * b + s, len(raw)
assert hashlib.sha256(raw[:t]).digest() == raw[t:t + 32], "table digest"
data = raw[t + 32:]
blob_at = 64 + 20 * f + 28 * d
covered = bytearray(len(data))
end = 0
for i in range(b):
    offset, size, reserved = struct.unpack_from("<QII", raw, blob_at + 48 * i)
    digest = raw[blob_at + 48 * i + 16:blob_at + 48 * i + 48]
    assert offset % 16 == 0, ("alignment", i, offset)
    assert offset >= end, ("overlap", i)
    assert reserved == 0, ("reserved", i)
    assert hashlib.sha256(data[offset:offset + size]).digest() == digest, ("blob digest", i)
    for k in range(offset, offset + size):
        covered[k] = 1
    end = offset + size
assert end == s, ("data section ends after the last blob", end, s)
for k in range(len(data)):
    assert covered[k] or data[k] == 0, ("gap byte", k)
for i in range(f):
    lba, size, padded, stock, blob = struct.unpack_from("<IIIII", raw, 64 + 20 * i)
    assert blob < b and padded % 2048 == 0 and size <= padded and padded - size <= 2047, ("file", i)
print("ok")

// Decodes a PNG with Python's zlib, independently of our writer: checks
// the signature, every chunk's CRC-32, the zlib stream (whose Adler-32
// zlib verifies) and the filter bytes, and returns the RGB bytes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace presenttest {

inline const char* kPngDecodePy = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
pos, idat, w, h = 8, b'', 0, 0
while pos < len(data):
    n, = struct.unpack('>I', data[pos:pos+4]); kind = data[pos+4:pos+8]
    body = data[pos+8:pos+8+n]; crc, = struct.unpack('>I', data[pos+8+n:pos+12+n])
    assert zlib.crc32(kind + body) & 0xffffffff == crc, 'crc ' + kind.decode()
    if kind == b'IHDR':
        w, h, depth, colour, comp, filt, inter = struct.unpack('>IIBBBBB', body)
        assert (depth, colour, comp, filt, inter) == (8, 2, 0, 0, 0), 'ihdr'
    elif kind == b'IDAT':
        idat += body
    pos += 12 + n
    if kind == b'IEND':
        break
assert pos == len(data), 'trailing bytes'
raw = zlib.decompress(idat)
stride = w * 3 + 1
assert len(raw) == stride * h, 'size'
out = b''.join(raw[r*stride+1:(r+1)*stride] for r in range(h) if raw[r*stride] == 0)
assert len(out) == w * 3 * h, 'filter'
open(sys.argv[2], 'wb').write(out)
print(w, h)
)PY";

// Returns false with the reason in *error when Python rejects the file.
inline bool png_decode_python(const std::string& png, std::string* rgb, int* w, int* h, std::string* error) {
    const std::string script = png + ".py", out = png + ".rgb", dims = png + ".dims";
    { std::ofstream(script) << kPngDecodePy; }
    const std::string cmd = "python3 '" + script + "' '" + png + "' '" + out + "' > '" + dims + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream d(dims);
    std::string text((std::istreambuf_iterator<char>(d)), std::istreambuf_iterator<char>());
    std::remove(script.c_str());
    std::remove(dims.c_str());
    if (rc != 0) {
        *error = text;
        std::remove(out.c_str());
        return false;
    }
    if (std::sscanf(text.c_str(), "%d %d", w, h) != 2) {
        *error = text;
        return false;
    }
    std::ifstream f(out, std::ios::binary);
    rgb->assign((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::remove(out.c_str());
    return true;
}

}  // namespace presenttest

/*
 * Converts between a flat array of VRAM words and a small PNG built in memory. write() puts a zero
 * filter byte before each row of big-endian words, compresses all rows as one zlib stream and
 * wraps it in three chunks. read() walks the chunks, joins the IDAT data, inflates it and rebuilds
 * the words. Both depend on the same raw layout, 512 rows of 1 + 2048 bytes, so a change to one
 * needs the matching change in the other.
 */
#pragma once
// VRAM images as PNG files for golden comparisons: 1024 x 512, 16-bit
// greyscale, each sample one VRAM word (bit for bit), no filtering. Only
// files written this way are read back.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vrampng {

inline void put_be32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

inline uint32_t get_be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline void chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
    put_be32(out, uint32_t(data.size()));
    // The length field counts the data alone, while the CRC covers type and data but not the
    // length, so the start is taken after the length is written.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

inline bool write(const std::string &path, const uint16_t *vram) {
    std::vector<uint8_t> raw;
    raw.reserve(512 * (1 + 2048));
    for (int y = 0; y < 512; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 1024; ++x) {
            const uint16_t p = vram[y * 1024 + x];
            raw.push_back(uint8_t(p >> 8));
            raw.push_back(uint8_t(p));
        }
    }
    uLongf zlen = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(zlen);
    if (compress2(z.data(), &zlen, raw.data(), uLong(raw.size()), 9) != Z_OK) return false;
    // compress2 has replaced the worst-case bound in zlen with the real size; without the cut,
    // unused bytes would end up in IDAT.
    z.resize(zlen);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put_be32(ihdr, 1024);
    put_be32(ihdr, 512);
    // Bit depth 16, colour type 0 (greyscale), then compression, filter and interlace methods 0;
    // with the two sizes that makes the 13 bytes of an IHDR.
    ihdr.insert(ihdr.end(), {16, 0, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(out.data()), std::streamsize(out.size()));
    return bool(f);
}

// Fills vram (1024 * 512 words); false when the file is missing or not in
// the form write() produces.
inline bool read(const std::string &path, std::vector<uint16_t> &vram) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The signature takes 8 bytes and an IHDR chunk 25 (4 length, 4 type, 13 data, 4 CRC). A
    // missing file yields no bytes and is turned away here too.
    if (in.size() < 8 + 25 || std::memcmp(in.data() + 1, "PNG", 3) != 0) return false;
    std::vector<uint8_t> z;
    size_t p = 8;
    // Each chunk adds 12 bytes to its data: the IHDR at 8 with length 13 puts the next chunk at
    // 33.
    while (p + 12 <= in.size()) {
        const uint32_t len = get_be32(&in[p]);
        if (p + 12 + len > in.size()) return false;
        const uint8_t *type = &in[p + 4];
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (get_be32(type + 4) != 1024 || get_be32(type + 8) != 512 || type[12] != 16 || type[13] != 0)
                return false;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            z.insert(z.end(), type + 4, type + 4 + len);
        }
        p += 12 + len;
    }
    std::vector<uint8_t> raw(512 * (1 + 2048));
    uLongf rlen = uLongf(raw.size());
    if (uncompress(raw.data(), &rlen, z.data(), uLong(z.size())) != Z_OK || rlen != raw.size()) return false;
    vram.assign(1024 * 512, 0);
    for (int y = 0; y < 512; ++y) {
        const uint8_t *row = &raw[size_t(y) * 2049];
        if (row[0] != 0) return false;
        for (int x = 0; x < 1024; ++x)
            vram[size_t(y) * 1024 + x] = uint16_t(row[1 + 2 * x] << 8 | row[2 + 2 * x]);
    }
    return true;
}

}  // namespace vrampng

// The uncompressed PNG writer, checked byte by byte against the PNG and
// zlib formats and decoded with zlib itself.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "debug/debug_png.h"

namespace {

std::vector<uint8_t> encode(const std::vector<uint8_t> &rgb, uint32_t w, uint32_t h) {
    FILE *f = std::tmpfile();
    EXPECT_EQ(png_write_channels(f, rgb.data(), w, h), 1);
    std::vector<uint8_t> out(size_t(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    std::fclose(f);
    return out;
}

uint32_t be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
};

// Splits the file into chunks, checking each CRC with zlib's crc32.
std::vector<Chunk> chunks(const std::vector<uint8_t> &png) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(std::memcmp(png.data(), sig, 8), 0);
    std::vector<Chunk> out;
    size_t p = 8;
    while (p + 12 <= png.size()) {
        const uint32_t len = be32(&png[p]);
        Chunk c{std::string(reinterpret_cast<const char *>(&png[p + 4]), 4),
                std::vector<uint8_t>(png.begin() + long(p + 8), png.begin() + long(p + 8 + len))};
        const uint32_t crc = uint32_t(crc32(0, &png[p + 4], 4 + len));
        EXPECT_EQ(be32(&png[p + 8 + len]), crc) << c.type;
        out.push_back(c);
        p += 12 + len;
    }
    EXPECT_EQ(p, png.size());
    return out;
}

TEST(DebugPng, OnePixelLayout) {
    const std::vector<uint8_t> png = encode({0x12, 0x34, 0x56}, 1, 1);
    const std::vector<Chunk> c = chunks(png);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].type, "IHDR");
    const uint8_t ihdr[13] = {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
    ASSERT_EQ(c[0].data.size(), 13u);
    EXPECT_EQ(std::memcmp(c[0].data.data(), ihdr, 13), 0);
    EXPECT_EQ(c[1].type, "IDAT");
    // zlib header, one stored last block of 4 bytes, the bytes, Adler-32.
    const uint8_t idat[] = {0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0x12, 0x34, 0x56};
    ASSERT_EQ(c[1].data.size(), sizeof idat + 4);
    EXPECT_EQ(std::memcmp(c[1].data.data(), idat, sizeof idat), 0);
    const uint8_t raw[4] = {0, 0x12, 0x34, 0x56};
    EXPECT_EQ(be32(&c[1].data[sizeof idat]), uint32_t(adler32(1, raw, 4)));
    EXPECT_EQ(c[2].type, "IEND");
    EXPECT_TRUE(c[2].data.empty());
}

// Block boundaries: a raw image of 65,535 bytes is one last block; 65,536
// bytes are a full block and a last block of one byte. Both decode.
TEST(DebugPng, StoredBlockBoundaries) {
    // Raw size = h * (w * 3 + 1).
    struct Size {
        uint32_t w, h;
        size_t raw;
        size_t blocks;
    } sizes[] = {{10922, 2, 65534, 1}, {428, 51, 65535, 1}, {85, 256, 65536, 2}};
    for (const Size &s : sizes) {
        std::vector<uint8_t> rgb(size_t(s.w) * s.h * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7);
        const std::vector<Chunk> c = chunks(encode(rgb, s.w, s.h));
        ASSERT_EQ(c.size(), 3u);
        const std::vector<uint8_t> &z = c[1].data;
        EXPECT_EQ(z.size(), s.raw + 5 * s.blocks + 6);
        // Walk the stored blocks.
        size_t p = 2, total = 0, blocks = 0;
        for (;;) {
            const uint8_t head = z[p];
            const uint32_t len = z[p + 1] | uint32_t(z[p + 2]) << 8;
            const uint32_t nlen = z[p + 3] | uint32_t(z[p + 4]) << 8;
            EXPECT_EQ(len ^ 0xFFFFu, nlen);
            ++blocks;
            total += len;
            p += 5 + len;
            if (head & 1) break;
            EXPECT_EQ(len, 65535u);
        }
        EXPECT_EQ(blocks, s.blocks);
        EXPECT_EQ(total, s.raw);
        std::vector<uint8_t> raw(s.raw + 1);
        uLongf raw_len = uLongf(raw.size());
        ASSERT_EQ(uncompress(raw.data(), &raw_len, z.data(), uLong(z.size())), Z_OK);
        ASSERT_EQ(raw_len, s.raw);
        for (uint32_t y = 0; y < s.h; ++y) {
            ASSERT_EQ(raw[y * (s.w * 3 + 1)], 0);
            ASSERT_EQ(std::memcmp(&raw[y * (s.w * 3 + 1) + 1], &rgb[y * s.w * 3], s.w * 3), 0);
        }
    }
}

// PNG has no empty image: a zero width or height writes nothing and fails.
TEST(DebugPng, EmptyImageIsRefused) {
    const uint8_t px[3] = {1, 2, 3};
    const uint32_t dims[][2] = {{0, 4}, {4, 0}};
    for (const auto &d : dims) {
        FILE *f = std::tmpfile();
        EXPECT_EQ(png_write_channels(f, px, d[0], d[1]), 0);
        EXPECT_EQ(std::ftell(f), 0L);
        std::fclose(f);
    }
}

}  // namespace

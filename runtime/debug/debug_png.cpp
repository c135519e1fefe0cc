// The debug server's PNG writer: chunk framing with its CRC-32, and RGB images as stored deflate.

#include "debug/debug_png.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

uint32_t s_crc_table[256];
std::once_flag s_crc_once;

void build_crc_table() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        s_crc_table[n] = c;
    }
}

uint32_t crc_update(uint32_t crc, const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i) crc = s_crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void put_be32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace

void png_chunk(FILE *file, const char type[4], const void *data, size_t length) {
    std::call_once(s_crc_once, build_crc_table);
    uint8_t head[8];
    put_be32(head, uint32_t(length));
    std::memcpy(head + 4, type, 4);
    uint32_t crc = crc_update(0xFFFFFFFFu, head + 4, 4);
    if (length) crc = crc_update(crc, static_cast<const uint8_t *>(data), length);
    uint8_t tail[4];
    put_be32(tail, crc ^ 0xFFFFFFFFu);
    std::fwrite(head, 1, 8, file);
    if (length) std::fwrite(data, 1, length, file);
    std::fwrite(tail, 1, 4, file);
}

int png_write_channels(FILE *file, const uint8_t *rgb, uint32_t width, uint32_t height) {
    const size_t row = size_t(width) * 3;
    const size_t raw_len = (row + 1) * size_t(height);
    uint8_t *raw = static_cast<uint8_t *>(std::malloc(raw_len ? raw_len : 1));
    if (!raw) return 0;
    for (uint32_t y = 0; y < height; ++y) {
        raw[y * (row + 1)] = 0;
        if (row) std::memcpy(raw + y * (row + 1) + 1, rgb + y * row, row);  // rgb may be null when empty
    }
    const size_t blocks = raw_len ? (raw_len + 65534) / 65535 : 1;
    const size_t z_len = raw_len + 5 * blocks + 6;
    uint8_t *z = static_cast<uint8_t *>(std::malloc(z_len));
    if (!z) {
        std::free(raw);
        return 0;
    }
    size_t o = 0;
    z[o++] = 0x78;
    z[o++] = 0x01;
    size_t done = 0;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t n = raw_len - done < 65535 ? raw_len - done : 65535;
        z[o++] = b + 1 == blocks ? 1 : 0;
        z[o++] = uint8_t(n);
        z[o++] = uint8_t(n >> 8);
        z[o++] = uint8_t(~n);
        z[o++] = uint8_t(~n >> 8);
        std::memcpy(z + o, raw + done, n);
        o += n;
        done += n;
    }
    uint32_t a = 1, s = 0;
    for (size_t i = 0; i < raw_len; ++i) {
        a = (a + raw[i]) % 65521;
        s = (s + a) % 65521;
    }
    put_be32(z + o, (s << 16) | a);
    o += 4;
    std::free(raw);

    static const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::fwrite(sig, 1, 8, file);
    uint8_t ihdr[13];
    put_be32(ihdr, width);
    put_be32(ihdr + 4, height);
    ihdr[8] = 8;
    ihdr[9] = 2;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    png_chunk(file, "IHDR", ihdr, sizeof ihdr);
    png_chunk(file, "IDAT", z, o);
    png_chunk(file, "IEND", nullptr, 0);
    std::free(z);
    return std::ferror(file) ? 0 : 1;
}

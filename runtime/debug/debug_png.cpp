// The debug server's PNG writer: chunk framing with its CRC-32, and whole RGB
// images through the tree's one stored-deflate encoder.

#include "debug/debug_png.h"

#include <string>

#include "base/png_stored.h"

namespace {

void put_be32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace

void png_chunk(FILE *file, const char type[4], const void *data, size_t length) {
    uint8_t head[8];
    put_be32(head, uint32_t(length));
    for (int i = 0; i < 4; ++i) head[4 + i] = uint8_t(type[i]);
    uint32_t crc = png_crc32(0, head + 4, 4);
    if (length) crc = png_crc32(crc, static_cast<const uint8_t *>(data), length);
    uint8_t tail[4];
    put_be32(tail, crc);
    std::fwrite(head, 1, 8, file);
    if (length) std::fwrite(data, 1, length, file);
    std::fwrite(tail, 1, 4, file);
}

int png_write_channels(FILE *file, const uint8_t *rgb, uint32_t width, uint32_t height) {
    std::string png;
    if (!png_encode_stored(rgb, width, height, 3, &png)) return 0;
    std::fwrite(png.data(), 1, png.size(), file);
    return std::ferror(file) ? 0 : 1;
}

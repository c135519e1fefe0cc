// The one stb_image instance of the program, limited to PNG, JPEG and TGA,
// with the packaged decoder's weak spots guarded, since images come from
// downloads.

#include "base/image_decode.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
// The decoder's Huffman consistency assert fires on corrupt JPEG data; a
// broken file then decodes to garbage or fails instead of aborting the
// program (release builds compile the assert out anyway).
#define STBI_ASSERT(x) ((void)0)
// Every block the decoder allocates starts zeroed. A JPEG scan may name a
// Huffman table that no DHT segment defined; the decoder then reads that
// table from its freshly allocated, never written state and indexes with
// whatever it holds. Zeroed, such a table decodes every code as symbol 0.
#define STBI_MALLOC(size) std::calloc(1, (size))
#define STBI_REALLOC(p, size) std::realloc((p), (size))
#define STBI_FREE(p) std::free(p)
#if defined(__clang__)
// Corrupt JPEG coefficients overflow the decoder's int arithmetic; this
// file is built with wrapping arithmetic, and the overflow check of
// instrumented builds is left out of the decoder's own functions.
#pragma clang attribute push(__attribute__((no_sanitize("signed-integer-overflow"))), apply_to = function)
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image.h>
#if defined(__clang__)
#pragma clang attribute pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace psx {
namespace {

bool is_png(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

// The JPEG reader takes any data opening with a marker: FF, possibly more FF
// fill bytes, then SOI (D8). A TGA never opens that way (its second byte,
// the colour-map type, is 0 or 1).
bool is_jpeg(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || data[0] != 0xFF) return false;
    std::size_t at = 1;
    while (at < size && data[at] == 0xFF) ++at;
    return at < size && data[at] == 0xD8;
}

// The kind the decoder will take the data for, refused when not accepted.
// TGA has no signature: the decoder tries it for anything else.
bool accepted(const std::uint8_t* data, std::size_t size, unsigned formats) {
    if (is_png(data, size)) return (formats & kImagePng) != 0;
    if (is_jpeg(data, size)) return (formats & kImageJpeg) != 0;
    return (formats & kImageTga) != 0;
}

// The packaged decoder builds a JPEG Huffman table from a DHT segment
// without checking that its code counts sum to at most 256, and writes past
// the table when they do; such a segment is even read by the header query.
// Every FF C4 in a JPEG stream is therefore checked the way the decoder
// reads it, and data with an oversized table is refused. Valid streams
// never hold FF C4 in entropy-coded data (FF is stuffed there), so this
// over-approximation refuses only broken or hostile files.
bool jpeg_huffman_tables_fit(const std::uint8_t* data, std::size_t size) {
    if (!is_jpeg(data, size)) return true;
    auto byte = [&](std::size_t at) -> std::uint32_t { return at < size ? data[at] : 0; };
    for (std::size_t m = 0; m + 1 < size; ++m) {
        if (data[m] != 0xFF || data[m + 1] != 0xC4) continue;
        std::size_t at = m + 2;
        long left = long(byte(at) << 8 | byte(at + 1)) - 2;
        at += 2;
        while (left > 0) {
            ++at;  // table class and number
            std::uint32_t n = 0;
            for (int i = 0; i < 16; ++i) n += byte(at++);
            if (n > 256) return false;
            at += n;
            left -= 17 + long(n);
        }
    }
    return true;
}

// The decoder grows its compressed-data buffer to each chunk's declared
// length before reading it, so a 100-byte file declaring a 1 GiB IDAT takes
// gigabytes. Every chunk's declared length must fit in the data that is
// actually there, which bounds that buffer by the file size.
bool png_chunks_fit(const std::uint8_t* data, std::size_t size) {
    if (!is_png(data, size)) return true;
    std::size_t at = 8;
    // A header cut short of its type cannot name a chunk the reader takes.
    while (at < size && size - at >= 8) {
        const std::uint64_t length = std::uint64_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 |
                                     std::uint32_t(data[at + 2]) << 8 | data[at + 3];
        if (length > size - at - 8) return false;
        const bool end = std::memcmp(data + at + 4, "IEND", 4) == 0;
        at += 12 + std::size_t(length);
        if (end) break;
    }
    return true;
}

bool guarded(const std::uint8_t* data, std::size_t size, unsigned formats) {
    return data && size > 0 && size <= std::size_t(INT_MAX) && accepted(data, size, formats) &&
           png_chunks_fit(data, size) && jpeg_huffman_tables_fit(data, size);
}

}  // namespace

bool image_probe(const std::uint8_t* data, std::size_t size, unsigned formats, std::uint32_t* width,
                 std::uint32_t* height) {
    if (!guarded(data, size, formats)) return false;
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, int(size), &w, &h, &channels) || w <= 0 || h <= 0) return false;
    *width = std::uint32_t(w);
    *height = std::uint32_t(h);
    return true;
}

std::uint8_t* image_load_rgba(const std::uint8_t* data, std::size_t size, unsigned formats,
                              std::uint32_t* width, std::uint32_t* height) {
    if (!guarded(data, size, formats)) return nullptr;
    int w = 0, h = 0, channels = 0;
    stbi_uc* px = stbi_load_from_memory(data, int(size), &w, &h, &channels, 4);
    if (!px) return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(px);
        return nullptr;
    }
    *width = std::uint32_t(w);
    *height = std::uint32_t(h);
    return px;
}

void image_free(std::uint8_t* pixels) { stbi_image_free(pixels); }

}  // namespace psx

// The replacement image decoder: stb_image limited to PNG and JPEG, with
// the image size taken from the header and checked before any pixel memory
// is allocated, and with the packaged decoder's weak spots guarded, since
// packs come from downloads.

#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
// The decoder's Huffman consistency assert fires on corrupt JPEG data after
// the symbol index has already been bounds-checked; a broken file then
// decodes to garbage or fails instead of aborting the program (release
// builds compile the assert out anyway).
#define STBI_ASSERT(x) ((void)0)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "textures/hd_texture_pack_internal.h"

namespace hd_texture {
namespace {

// The packaged stb_image builds a JPEG Huffman table from a DHT segment
// without checking that its code counts sum to at most 256, and writes past
// the table when they do; such a segment is even read by the header query.
// Every FF C4 in a JPEG stream is therefore checked the way the decoder
// reads it, and data with an oversized table is refused. Valid streams
// never hold FF C4 in entropy-coded data (FF is stuffed there), so this
// over-approximation refuses only broken or hostile files.
bool jpeg_huffman_tables_fit(const uint8_t* data, size_t size) {
    // The JPEG reader takes any data opening with a marker (FF, possibly
    // fill bytes, then SOI); a PNG never opens with FF.
    if (size < 2 || data[0] != 0xFF) return true;
    auto byte = [&](size_t at) -> uint32_t { return at < size ? data[at] : 0; };
    for (size_t m = 0; m + 1 < size; ++m) {
        if (data[m] != 0xFF || data[m + 1] != 0xC4) continue;
        size_t at = m + 2;
        long left = long(byte(at) << 8 | byte(at + 1)) - 2;
        at += 2;
        while (left > 0) {
            ++at;  // table class and number
            uint32_t n = 0;
            for (int i = 0; i < 16; ++i) n += byte(at++);
            if (n > 256) return false;
            at += n;
            left -= 17 + long(n);
        }
    }
    return true;
}

// stb_image grows its compressed-data buffer to each chunk's declared
// length before reading it, so a 100-byte file declaring a 1 GiB IDAT takes
// gigabytes. Every chunk's declared length must fit in the data that is
// actually there, which bounds that buffer by the file size.
bool png_chunks_fit(const uint8_t* data, size_t size) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return true;
    size_t at = 8;
    // A header cut short of its type cannot name a chunk the reader takes.
    while (at < size && size - at >= 8) {
        const uint64_t length = uint64_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 |
                                uint32_t(data[at + 2]) << 8 | data[at + 3];
        if (length > size - at - 8) return false;
        const bool end = std::memcmp(data + at + 4, "IEND", 4) == 0;
        at += 12 + size_t(length);
        if (end) break;
    }
    return true;
}

}  // namespace

bool probe_image(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    if (!data || size == 0 || size > kMaxImageFileBytes) return false;
    if (!png_chunks_fit(data, size) || !jpeg_huffman_tables_fit(data, size)) return false;
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, int(size), &w, &h, &channels)) return false;
    if (w <= 0 || h <= 0) return false;
    *width = uint32_t(w);
    *height = uint32_t(h);
    return true;
}

uint8_t* load_rgba(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    if (!data || size == 0 || size > kMaxImageFileBytes) return nullptr;
    if (!png_chunks_fit(data, size) || !jpeg_huffman_tables_fit(data, size)) return nullptr;
    int w = 0, h = 0, channels = 0;
    stbi_uc* px = stbi_load_from_memory(data, int(size), &w, &h, &channels, 4);
    if (!px) return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(px);
        return nullptr;
    }
    *width = uint32_t(w);
    *height = uint32_t(h);
    return px;
}

void free_rgba(uint8_t* pixels) { stbi_image_free(pixels); }

std::shared_ptr<const DecodedImage> decode_image(const uint8_t* data, size_t size, uint64_t max_bytes) {
    uint32_t hw = 0, hh = 0;
    if (!probe_image(data, size, &hw, &hh)) return nullptr;
    if (uint64_t(hw) * hh > max_bytes / 4) return nullptr;
    int w = 0, h = 0, channels = 0;
    stbi_uc* px = stbi_load_from_memory(data, int(size), &w, &h, &channels, 4);
    if (!px) return nullptr;
    std::shared_ptr<DecodedImage> image;
    if (w > 0 && h > 0 && uint32_t(w) == hw && uint32_t(h) == hh) {
        try {
            auto made = std::make_shared<DecodedImage>();
            made->width = hw;
            made->height = hh;
            made->pixels.assign(px, px + size_t(hw) * hh * 4);
            image = std::move(made);
        } catch (...) {
            image.reset();
        }
    }
    stbi_image_free(px);
    return image;
}

}  // namespace hd_texture

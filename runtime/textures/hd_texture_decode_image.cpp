// The replacement image decoder: stb_image limited to PNG and JPEG, with
// the image size taken from the header and checked before any pixel memory
// is allocated, since packs come from downloads.

#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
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

bool probe_image(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    if (!data || size == 0 || size > kMaxImageFileBytes) return false;
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, int(size), &w, &h, &channels)) return false;
    if (w <= 0 || h <= 0) return false;
    *width = uint32_t(w);
    *height = uint32_t(h);
    return true;
}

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

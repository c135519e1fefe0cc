// The replacement image decoder: PNG and JPEG only, with the image size
// taken from the header and checked before any pixel memory is allocated.

#include "base/image_decode.h"
#include "textures/hd_texture_pack_internal.h"

namespace hd_texture {
namespace {

// One mask for both probing and loading, so the two accept the same formats.
constexpr unsigned kFormats = psx::kImagePng | psx::kImageJpeg;

}  // namespace

bool probe_image(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    if (size > kMaxImageFileBytes) return false;
    return psx::image_probe(data, size, kFormats, width, height);
}

// The returned pixels belong to the caller and must go back through free_rgba.
uint8_t* load_rgba(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    if (size > kMaxImageFileBytes) return nullptr;
    return psx::image_load_rgba(data, size, kFormats, width, height);
}

void free_rgba(uint8_t* pixels) { psx::image_free(pixels); }

std::shared_ptr<const DecodedImage> decode_image(const uint8_t* data, size_t size, uint64_t max_bytes) {
    uint32_t hw = 0, hh = 0;
    if (!probe_image(data, size, &hw, &hh)) return nullptr;
    // Dividing the limit avoids an overflow that multiplying the pixel count by 4 could cause. A
    // limit of 16777216 bytes allows 4194304 pixels, so 2048 x 2048 just passes.
    if (uint64_t(hw) * hh > max_bytes / 4) return nullptr;
    uint32_t w = 0, h = 0;
    uint8_t* px = load_rgba(data, size, &w, &h);
    if (!px) return nullptr;
    std::shared_ptr<DecodedImage> image;
    // The limit was checked on the header's size, so pixels of any other size are refused.
    if (w == hw && h == hh) {
        try {
            auto made = std::make_shared<DecodedImage>();
            made->width = hw;
            made->height = hh;
            // Exceptions from the allocation or this copy are caught here, so free_rgba below runs
            // on every path.
            made->pixels.assign(px, px + size_t(hw) * hh * 4);
            image = std::move(made);
        } catch (...) {
            image.reset();
        }
    }
    free_rgba(px);
    return image;
}

}  // namespace hd_texture

// The screenshot PNG encoder: RGB images through the shared stored-deflate
// encoder.

#include "gpu/present/png_write.h"

bool png_encode_rgb(const std::uint8_t* rgb, int w, int h, std::string* out) {
    if (w <= 0 || h <= 0) return false;
    return png_encode_stored(rgb, std::uint32_t(w), std::uint32_t(h), 3, out);
}

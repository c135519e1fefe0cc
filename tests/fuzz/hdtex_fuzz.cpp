// Fuzz target over what a downloaded texture pack feeds the Hashes.ini pack:
// key texts and PNG file names, Hashes.ini text, and replacement images
// (the header check and, when it passes, the decode). Any input is run
// through all of them; results are checked for consistency.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textures/hd_texture_pack_internal.h"

using namespace hd_texture;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    uint64_t key = 0;
    if (parse_key_text(text, &key)) {
        // A key text is short: two fields of at most 8 digits or "index".
        if (text.size() > 17) __builtin_trap();
    }
    uint64_t file_key = 0;
    if (parse_png_filename(text, &file_key) && text.size() > 21) __builtin_trap();

    for (const auto& [k, value] : parse_hashes_ini_text(text)) {
        (void)k;
        if (value.empty() || trim(value).size() != value.size()) __builtin_trap();
    }

    uint32_t w = 0, h = 0;
    if (probe_image(data, size, &w, &h)) {
        if (w == 0 || h == 0) __builtin_trap();
        // A small budget keeps each run's memory low; larger headers are
        // refused before any pixel memory is taken.
        auto image = decode_image(data, size, 4u << 20);
        if (image) {
            if (image->width != w || image->height != h) __builtin_trap();
            if (image->pixels.size() != size_t(w) * h * 4) __builtin_trap();
            if (uint64_t(w) * h * 4 > (4u << 20)) __builtin_trap();
        }
    }
    return 0;
}

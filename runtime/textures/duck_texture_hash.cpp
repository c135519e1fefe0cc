// DuckStation-layout hashes: XXH3-64 (seed 0) of 16-bit VRAM words taken low
// byte first, over a word list or a VRAM rectangle, and the VRAM rectangle a
// textured draw samples. The hashes run for every matched draw and upload,
// so they stream from the words in place and allocate nothing.

#include <bit>
#include <cstring>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "textures/duck_texture_internal.h"

namespace duck_texture {
namespace {

inline constexpr size_t kStageWords = 1024;

// Feeds count words to the state as little-endian bytes: in place on a
// little-endian host, through a one-row staging buffer elsewhere.
void feed(XXH3_state_t* state, const uint16_t* words, size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        XXH3_64bits_update(state, words, count * 2);
    } else {
        uint8_t stage[kStageWords * 2];
        while (count > 0) {
            const size_t n = count < kStageWords ? count : kStageWords;
            for (size_t i = 0; i < n; ++i) {
                stage[i * 2] = uint8_t(words[i]);
                stage[i * 2 + 1] = uint8_t(words[i] >> 8);
            }
            XXH3_64bits_update(state, stage, n * 2);
            words += n;
            count -= n;
        }
    }
}

}  // namespace

bool query_rect(const HdTextureDrawQuery* q, Rect& r) {
    if (!q || !q->vram || q->vram_words < kVramWords || q->mode > 2) return false;
    if (q->u_max < q->u_min || q->v_max < q->v_min) return false;
    if (q->page_x % 64 != 0 || q->page_x >= 1024 || (q->page_y != 0 && q->page_y != 256)) return false;
    if (q->mode == 1 && q->page_x + 128 > 1024) return false;
    if (q->mode == 2 && q->page_x + 256 > 1024) return false;
    const uint32_t t = q->mode == 0 ? 4 : q->mode == 1 ? 2 : 1;
    r.x = q->page_x + q->u_min / t;
    r.y = q->page_y + q->v_min;
    r.w = q->u_max / t + 1 - q->u_min / t;
    r.h = uint32_t(q->v_max) - q->v_min + 1;
    return r.x + r.w <= 1024 && r.y + r.h <= 512;
}

uint64_t snapshot_hash(const Source& source, Rect r) {
    XXH3_state_t state;
    XXH3_INITSTATE(&state);
    XXH3_64bits_reset(&state);
    if (r.w != 0)
        for (uint32_t row = 0; row < r.h; ++row)
            feed(&state, source.pixels.data() + size_t(r.y + row) * source.rect.w + r.x, r.w);
    return XXH3_64bits_digest(&state);
}

}  // namespace duck_texture

extern "C" {

uint64_t duck_texture_hash_words_le(const uint16_t* words, size_t count) {
    if (!words) return count == 0 ? XXH3_64bits(nullptr, 0) : 0;
    if (count > duck_texture::kVramWords) return 0;
    XXH3_state_t state;
    XXH3_INITSTATE(&state);
    XXH3_64bits_reset(&state);
    duck_texture::feed(&state, words, count);
    return XXH3_64bits_digest(&state);
}

uint64_t duck_texture_hash_rect(const uint16_t* vram, size_t vram_words, uint16_t x, uint16_t y, uint16_t w,
                                uint16_t h) {
    if (!vram || vram_words < duck_texture::kVramWords || w == 0 || h == 0) return 0;
    if (uint32_t(x) + w > 1024 || uint32_t(y) + h > 512) return 0;
    XXH3_state_t state;
    XXH3_INITSTATE(&state);
    XXH3_64bits_reset(&state);
    for (uint32_t row = y; row < uint32_t(y) + h; ++row)
        duck_texture::feed(&state, vram + size_t(row) * 1024 + x, w);
    return XXH3_64bits_digest(&state);
}

}  // extern "C"

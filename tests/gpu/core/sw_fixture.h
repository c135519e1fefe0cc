#pragma once
// A private 1024 x 512 VRAM bound to the software rasteriser with every
// drawing setting at its reset value, scale 1, filtering and faithful mode
// off. The rasteriser is re-bound to the GPU's own VRAM afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gpu/core/gpu.h"
#include "gpu/core/sw_renderer.h"

namespace swtest {

class SwRaster : public ::testing::Test {
protected:
    std::vector<uint16_t> v = std::vector<uint16_t>(1024 * 512, 0);
    // The texture filter is the player's and outlives the renderer's
    // reset: each test starts and ends without it.
    void SetUp() override {
        sw_renderer_set_scale(1);
        sw_set_faithful_authority(0);
        sw_set_texture_filter(0);
        sw_renderer_init(v.data());
    }
    void TearDown() override {
        sw_renderer_set_scale(1);
        sw_set_faithful_authority(0);
        sw_set_texture_filter(0);
        sw_renderer_init(vram);
    }
    uint16_t &at(int x, int y) { return v[size_t(y) * 1024 + size_t(x)]; }
    // Coordinates of the non-zero pixels, as (x, y) pairs in row order.
    std::vector<std::pair<int, int>> written() const {
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 1024; ++x)
                if (v[size_t(y) * 1024 + size_t(x)]) out.push_back({x, y});
        return out;
    }
};

inline uint16_t rgb15(int r, int g, int b) { return uint16_t(r | (g << 5) | (b << 10)); }

// The pipeline's rules for one textured pixel: texel 0 leaves the pixel,
// the colour is the texel's channels times 5-bit factors over 16
// (clamped), a pixel with bit 15 is kept under the mask check, a texel
// with bit 15 blends when semi-transparency is on, and the stored pixel
// carries the texel's bit 15 and the mask-set bit.
struct SpanPixelRules {
    int fr, fg, fb;
    bool semi;
    int mode;
    bool check, set;
};

inline uint16_t span_blend_rule(uint16_t b, uint16_t f, int mode) {
    int out = 0;
    for (int sh = 0; sh < 15; sh += 5) {
        const int bc = (b >> sh) & 31, fc = (f >> sh) & 31;
        const int c = mode == 0 ? (bc + fc) / 2 : mode == 1 ? bc + fc : mode == 2 ? bc - fc : bc + fc / 4;
        out |= std::clamp(c, 0, 31) << sh;
    }
    return uint16_t(out);
}

inline uint16_t span_textured_pixel(const SpanPixelRules &r, uint16_t dest, uint16_t texel) {
    if (texel == 0 || (r.check && (dest & 0x8000))) return dest;
    const int f[3] = {r.fr, r.fg, r.fb};
    int colour = 0;
    for (int i = 0; i < 3; ++i) colour |= std::min((((texel >> (5 * i)) & 31) * f[i]) >> 4, 31) << (5 * i);
    if (r.semi && (texel & 0x8000)) colour = span_blend_rule(dest, uint16_t(colour), r.mode);
    return uint16_t(colour | (texel & 0x8000) | (r.set ? 0x8000 : 0));
}

}  // namespace swtest

// What the renderers' parity harnesses share: whole-VRAM images, the
// word-for-word comparison with its first difference, seeded noise images
// and the software rasteriser's run of a stream of front-door calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/sw_renderer.h"

namespace vram_parity {

using Image = std::vector<uint16_t>;

struct Diff {
    int count = 0;
    int x = -1, y = -1;  // the first differing word, in row order
    uint16_t got = 0, sw = 0;
};

inline Diff diff(const Image &got, const Image &sw) {
    Diff d;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] == sw[i]) continue;
        if (d.count++ == 0) {
            d.x = int(i % 1024);
            d.y = int(i / 1024);
            d.got = got[i];
            d.sw = sw[i];
        }
    }
    return d;
}

// `renderer` names the side compared with the software rasteriser.
inline std::string describe(const Diff &d, const char *renderer) {
    if (d.count == 0) return "no differing words";
    char text[160];
    std::snprintf(text, sizeof text, "%d differing words; first at (%d, %d): %s 0x%04X, sw 0x%04X", d.count,
                  d.x, d.y, renderer, unsigned(d.got), unsigned(d.sw));
    return text;
}

// A VRAM image of pseudo-random words from a seed (mask bits included).
inline Image noise(uint32_t seed) {
    Image img(1024 * 512);
    for (auto &w : img) {
        seed = seed * 1664525u + 1013904223u;
        w = uint16_t(seed >> 16);
    }
    return img;
}

inline Image run_software(const Image &start, const std::function<void()> &stream) {
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    sw_renderer_set_scale(1);
    std::memcpy(vram, start.data(), sizeof vram);
    gpu_reset_state(0);
    stream();
    return Image(vram, vram + 1024 * 512);
}

// The software rasteriser's run at internal scale `scale`: the first pixel
// of each native pixel's block in its enlarged surface (VRAM itself at 1x),
// the words a renderer that packs its enlarged VRAM that way reads back.
inline Image run_software_enlarged(const Image &start, const std::function<void()> &stream, int scale) {
    if (scale <= 1) return run_software(start, stream);
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    sw_renderer_set_scale(scale);
    sw_vram_transfer_in(0, 0, 1024, 512, start.data());
    gpu_reset_state(0);
    stream();
    int w = 0, h = 0;
    const uint16_t *hr = sw_hires_surface(&w, &h);
    Image out(1024 * 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x)
            out[size_t(y) * 1024 + size_t(x)] = hr[size_t(scale * y) * size_t(w) + size_t(scale * x)];
    sw_renderer_set_scale(1);
    return out;
}

}  // namespace vram_parity

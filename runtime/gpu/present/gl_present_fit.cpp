// Geometry of the OpenGL present: fitting a picture into the window, the
// share of short CPU frames, the area-resolve choice and the box of the
// local split pair.

#include "gpu/present/gl_present.h"

#include <algorithm>
#include <cmath>

GlPresentFit gl_present_fit(int ww, int wh, int num, int den) {
    GlPresentFit f{0, 0, ww, wh};
    if (num <= 0 || den <= 0) return f;
    int vh = int((long long)ww * den / num);
    if (vh > wh) {
        const int vw = int((long long)wh * num / den);
        f.dx = (ww - vw) >> 1;
        f.dy = 0;
        f.vw = vw;
        f.vh = wh;
    } else {
        f.dx = 0;
        f.dy = (wh - vh) >> 1;
        f.vw = ww;
        f.vh = vh;
    }
    return f;
}

void gl_present_short_frame(int h, GlPresentFit* fit) {
    if (!fit || h < 1 || h > 191) return;
    const long long prod = (long long)h * fit->vh;
    const int vh = prod >= 240 ? int(prod / 240) : 1;
    fit->dy += (fit->vh - vh) / 2;
    fit->vh = vh;
}

int gl_present_area_mode(int scale, int sw, int sh, int dw, int dh) {
    if (scale <= 1 || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 0;
    return double(sw) * scale / dw > 1.25 || double(sh) * scale / dh > 1.25;
}

int gl_present_area_taps(float sx, float sy) {
    auto axis = [](float s) {
        const float half = 1.0f / std::max(s, 1e-6f) / 2.0f;
        int exp = 0;
        // The reciprocal of a power of two is exact on every GPU; any other
        // may come out a rounding step above the CPU's.
        const bool exact = std::frexp(std::max(s, 1e-6f), &exp) == 0.5f;
        const float n = std::ceil(exact ? half : half * (1.0f + 1e-5f));
        return int(std::clamp(n, 1.0f, 8.0f));
    };
    return std::max(axis(sx), axis(sy));
}

GlPresentFit gl_present_pair_box(int ww, int wh) {
    GlPresentFit b{};
    if (wh < 3 * ww / 8) {
        b.vh = wh;
        b.vw = 8 * wh / 3;
        b.dx = (ww - b.vw) / 2;
        b.dy = 0;
    } else {
        b.vw = ww;
        b.vh = 3 * ww / 8;
        b.dx = 0;
        b.dy = (wh - b.vh) / 2;
    }
    return b;
}

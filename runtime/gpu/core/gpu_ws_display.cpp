// The widths the widescreen rules start from: the width the game draws at
// (from the display mode and horizontal range, or half the display in a
// local split view), the half width its screen culls assume, and the
// axis-aligned quad test.

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_ws_state.h"

namespace {
constexpr uint32_t kHresLut[4] = {256, 320, 512, 640};
constexpr uint32_t kCycLut[4] = {10, 8, 5, 4};

// Video clocks x1..x2 at c clocks per pixel, rounded to a multiple of 4
// (0 when the range is too short).
uint32_t range_pixels(uint32_t x1, uint32_t x2, uint32_t c) { return ((x2 - x1) / c + 2) & ~3u; }

uint32_t range_width(uint32_t x1, uint32_t x2, uint32_t c) {
    const uint32_t w = range_pixels(x1, x2, c);
    if (w == 0) return 4;
    return w > 640 ? 640 : w;
}
}  // namespace

extern "C" int ws_disp_w(void) {
    int W, h, wide;
    if (ws_local_viewport_cfg != 0 && ws_local_split_view(&W, &h, &wide)) return W / 2;
    const uint32_t x1 = g_gpu.h_display_x1, x2 = g_gpu.h_display_x2;
    if (g_gpu.hres2) return x1 >= x2 ? 368 : int(range_width(x1, x2, 7));
    const uint32_t c = kCycLut[g_gpu.hres1 & 3];
    const uint32_t l = kHresLut[g_gpu.hres1 & 3];
    if (x1 < x2 && c != 0) return int(range_width(x1, x2, c));
    return int(l > 640 ? 640 : (l == 0 ? 320 : l));
}

extern "C" int ws_cull_half_width(void) {
    int W, h, wide;
    if (ws_local_viewport_cfg != 0 && ws_local_split_view(&W, &h, &wide)) return h < 64 ? 160 : h / 2;
    const uint32_t x1 = g_gpu.h_display_x1, x2 = g_gpu.h_display_x2;
    uint32_t w;
    if (g_gpu.hres2) {
        if (x1 >= x2) return 184;
        w = range_pixels(x1, x2, 7);
        if (w == 0) return 160;
    } else {
        const uint32_t c = kCycLut[g_gpu.hres1 & 3];
        if (x1 < x2 && c != 0) {
            w = range_pixels(x1, x2, c);
            if (w == 0) return 160;
        } else {
            w = kHresLut[g_gpu.hres1 & 3];
        }
    }
    if (w > 640) w = 640;
    return w < 64 ? 160 : int(w / 2);
}

extern "C" int ws_axis_aligned_quad(const int xs[4], const int ys[4]) {
    int minx = xs[0], maxx = xs[0], miny = ys[0], maxy = ys[0];
    for (int i = 1; i < 4; ++i) {
        if (xs[i] < minx) minx = xs[i];
        if (xs[i] > maxx) maxx = xs[i];
        if (ys[i] < miny) miny = ys[i];
        if (ys[i] > maxy) maxy = ys[i];
    }
    if (minx == maxx || miny == maxy) return 0;
    int seen = 0;
    for (int i = 0; i < 4; ++i) {
        const bool left = xs[i] == minx, right = xs[i] == maxx;
        const bool top = ys[i] == miny, bottom = ys[i] == maxy;
        if (!(left || right) || !(top || bottom)) return 0;
        seen |= 1 << ((right ? 1 : 0) | (bottom ? 2 : 0));
    }
    return seen == 0xF;
}

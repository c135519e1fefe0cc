// The widescreen mode and the geometry the GPU core's widescreen checks
// share whatever engine runs: the width the game draws at (from the display
// mode and horizontal range) and the axis-aligned quad test.

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_ws.h"

int32_t ws_mode = 0;

namespace {
constexpr uint32_t kHresLut[4] = {256, 320, 512, 640};
constexpr uint32_t kCycLut[4] = {10, 8, 5, 4};

uint32_t range_width(uint32_t x1, uint32_t x2, uint32_t c) {
    uint32_t w = ((x2 - x1) / c + 2) & ~3u;
    if (w == 0) return 4;
    return w > 640 ? 640 : w;
}
}  // namespace

extern "C" int ws_disp_w(void) {
    const uint32_t x1 = g_gpu.h_display_x1, x2 = g_gpu.h_display_x2;
    if (g_gpu.hres2) return x1 >= x2 ? 368 : int(range_width(x1, x2, 7));
    const uint32_t c = kCycLut[g_gpu.hres1 & 3];
    const uint32_t l = kHresLut[g_gpu.hres1 & 3];
    if (x1 < x2 && c != 0) return int(range_width(x1, x2, c));
    return int(l > 640 ? 640 : (l == 0 ? 320 : l));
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

// VRAM dirty-row tracking: a 512-row bitmask marked by rows and rectangles, and the verify switch
// read from the environment.

#include "gpu/core/gpu_vram_dirty.h"

#include <cstdlib>
#include <cstring>

uint32_t g_psx_vram_dirty_tracking = 0;

namespace {
uint64_t s_mask[8];
int s_all = 1;
int s_verify = -1;

void set_whole_mask() { std::memset(s_mask, 0xFF, sizeof s_mask); }
}  // namespace

extern "C" void gpu_vram_dirty_set_tracking(int on) {
    if (on) {
        g_psx_vram_dirty_tracking = 1;
        s_all = 1;
        set_whole_mask();
    } else {
        s_all = 0;
        g_psx_vram_dirty_tracking = 0;
        std::memset(s_mask, 0, sizeof s_mask);
    }
}

extern "C" int gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking ? 1 : 0; }

extern "C" void gpu_vram_dirty_mark_row_impl(uint32_t row) {
    row &= 511;
    s_mask[row >> 6] |= uint64_t(1) << (row & 63);
}

extern "C" void gpu_vram_dirty_mark_rows(int first, int count) {
    if (!g_psx_vram_dirty_tracking || count <= 0) return;
    if (count >= 512) {
        s_all = 1;
        set_whole_mask();
        return;
    }
    for (int i = 0; i < count; ++i) gpu_vram_dirty_mark_row_impl(uint32_t(first + i));
}

extern "C" void gpu_vram_dirty_mark_rect(int x, int y, int w, int h) {
    if (!g_psx_vram_dirty_tracking || w <= 0 || h <= 0) return;
    gpu_vram_dirty_mark_rows(y, h);
}

extern "C" void gpu_vram_dirty_mark_all(void) {
    if (!g_psx_vram_dirty_tracking) return;
    s_all = 1;
    set_whole_mask();
}

extern "C" void gpu_vram_dirty_clear(void) {
    if (!g_psx_vram_dirty_tracking) return;
    s_all = 0;
    std::memset(s_mask, 0, sizeof s_mask);
}

extern "C" int gpu_vram_dirty_any(void) {
    if (!g_psx_vram_dirty_tracking || s_all) return 1;
    for (uint64_t w : s_mask)
        if (w) return 1;
    return 0;
}

extern "C" int gpu_vram_dirty_row_count(void) {
    if (!g_psx_vram_dirty_tracking || s_all) return 512;
    int n = 0;
    for (uint64_t w : s_mask) n += __builtin_popcountll(w);
    return n;
}

extern "C" const uint64_t *gpu_vram_dirty_mask(void) { return s_mask; }

extern "C" int gpu_vram_dirty_verify_enabled(void) {
    if (s_verify < 0) {
        const char *v = std::getenv("PSX_NET_VRAM_DIRTY_VERIFY");
        s_verify = (v && v[0] != '\0' && v[0] != '0') ? 1 : 0;
    }
    return s_verify;
}

// Software rasteriser's raw VRAM access: single pixels, block uploads and
// read-backs (wrapping at 1024 x 512, ignoring the drawing state, keeping
// the enlarged surface in step) and scan-out to 32-bit pixels.

#include <cstdint>
#include <cstring>

#include "gpu/core/sw_internal.h"
#include "gpu/core/sw_renderer.h"

namespace sw_detail {
namespace {

// v modulo m, never negative.
inline int wrap(int v, int m) {
    // The remainder takes the sign of v: -1 % 512 is -1, which becomes 511.
    const int r = v % m;
    return r < 0 ? r + m : r;
}

// Stores one native pixel as an s by s block: at scale 2, pixel (3, 5) fills columns 6 and 7 of
// rows 10 and 11. The caller checks that g_hr exists.
inline void hr_block(int x, int y, uint16_t value) {
    const int s = g_scale;
    for (int b = 0; b < s; ++b) {
        uint16_t *row = g_hr + size_t((s * y + b) % g_hr_h) * size_t(g_hr_w);
        for (int a = 0; a < s; ++a) row[(s * x + a) % g_hr_w] = value;
    }
}

// Enlarges all of VRAM into the enlarged surface (nearest neighbour).
void rebuild_hires() {
    const int s = g_scale;
    for (int y = 0; y < 512; ++y) {
        const uint16_t *src = g_vram + (y << 10);
        uint16_t *first = g_hr + size_t(s * y) * size_t(g_hr_w);
        for (int x = 0; x < 1024; ++x)
            for (int a = 0; a < s; ++a) first[s * x + a] = src[x];
        // Only the first of each s rows is widened pixel by pixel; the rest are copies of it.
        // Finer detail drawn earlier in the enlarged surface is lost.
        for (int b = 1; b < s; ++b)
            std::memcpy(first + size_t(b) * size_t(g_hr_w), first, size_t(g_hr_w) * sizeof(uint16_t));
    }
}

}  // namespace
}  // namespace sw_detail

using namespace sw_detail;

extern "C" void sw_vram_write(int x, int y, uint16_t value) {
    if (!g_vram) return;
    x &= 1023;
    y &= 511;
    g_vram[(y << 10) + x] = value;
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(uint32_t(y));
    if (g_hr) hr_block(x, y, value);
}

extern "C" uint16_t sw_vram_read(int x, int y) { return g_vram ? g_vram[((y & 511) << 10) + (x & 1023)] : 0; }

// Pixels are packed w to a row. Whole-VRAM uploads and blocks that do not wrap are copied in bulk,
// the others pixel by pixel.
extern "C" void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels) {
    if (!pixels || !g_vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        // Passing VRAM itself skips the copy but still marks everything changed and rebuilds the
        // enlarged surface, which serves to bring it back in step after VRAM was written directly.
        if (pixels != g_vram) std::memcpy(g_vram, pixels, 1024 * 512 * sizeof(uint16_t));
        gpu_vram_dirty_mark_all();
        if (g_hr) rebuild_hires();
        return;
    }
    const int cx = x & 1023, cy = y & 511;
    // An enlarged surface rules this path out, as each pixel must then be written there as well.
    if (!g_hr && cx + w <= 1024 && cy + h <= 512) {
        for (int j = 0; j < h; ++j)
            std::memcpy(g_vram + ((cy + j) << 10) + cx, pixels + size_t(j) * size_t(w),
                        size_t(w) * sizeof(uint16_t));
        gpu_vram_dirty_mark_rect(cx, cy, w, h);
        return;
    }
    for (int j = 0; j < h; ++j) {
        const int row = (y + j) & 511;
        const uint16_t *src = pixels + size_t(j) * size_t(w);
        for (int i = 0; i < w; ++i) {
            // With x = 1020 and w = 8, the pixels land in columns 1020 to 1023, then 0 to 3.
            const int col = (x + i) & 1023;
            g_vram[(row << 10) + col] = src[i];
            if (g_hr) hr_block(col, row, src[i]);
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(uint32_t(row));
    }
}

// Reads native VRAM only, so detail that exists just in the enlarged surface is not returned.
extern "C" void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t *pixels) {
    if (!pixels || !g_vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        if (pixels != g_vram) std::memcpy(pixels, g_vram, 1024 * 512 * sizeof(uint16_t));
        return;
    }
    const int cx = x & 1023, cy = y & 511;
    const bool wraps = cx + w > 1024 || cy + h > 512;
    for (int j = 0; j < h; ++j) {
        uint16_t *dst = pixels + size_t(j) * size_t(w);
        if (wraps) {
            const uint16_t *row = g_vram + (((y + j) & 511) << 10);
            for (int i = 0; i < w; ++i) dst[i] = row[(x + i) & 1023];
        } else {
            std::memcpy(dst, g_vram + ((cy + j) << 10) + cx, size_t(w) * sizeof(uint16_t));
        }
    }
}

// Returns the number of pixels written, 0 when nothing could be drawn. The pitch is in bytes and
// may exceed w * 4.
extern "C" int sw_render_display(uint32_t *out, int pitch_bytes, int x, int y, int w, int h) {
    if (!out || !g_vram || w <= 0 || h <= 0) return 0;
    for (int j = 0; j < h; ++j) {
        uint32_t *dst =
            reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(out) + size_t(j) * size_t(pitch_bytes));
        const uint16_t *row = g_vram + (((y + j) & 511) << 10);
        for (int i = 0; i < w; ++i) dst[i] = to_argb(row[(x + i) & 1023]);
    }
    return w * h;
}

// The rectangle is given in native pixels, while out receives s * w by s * h. Without an enlarged
// surface the output is only w by h, which the returned count reveals.
extern "C" int sw_render_display_hires(uint32_t *out, int pitch_bytes, int x, int y, int w, int h) {
    if (!g_hr || g_scale <= 1) return sw_render_display(out, pitch_bytes, x, y, w, h);
    const int s = g_scale;
    if (!out || s * w <= 0 || s * h <= 0) return 0;
    for (int j = 0; j < s * h; ++j) {
        uint32_t *dst =
            reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(out) + size_t(j) * size_t(pitch_bytes));
        // At scale 3 the surface is 3072 by 1536, not powers of two, so wrapping takes a remainder
        // where native code uses a bit mask.
        const uint16_t *row = g_hr + size_t(wrap(s * y + j, g_hr_h)) * size_t(g_hr_w);
        for (int i = 0; i < s * w; ++i) dst[i] = to_argb(row[wrap(s * x + i, g_hr_w)]);
    }
    return s * w * s * h;
}

// Software rectangles (flat, textured, stretched), flat and shaded lines,
// and the two block operations that ignore the drawing state: fill and
// VRAM-to-VRAM copy, which wrap at 1024 x 512.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gpu/core/sw_internal.h"
#include "gpu/core/sw_lanes.h"
#include "gpu/core/sw_renderer.h"

namespace sw_detail {
namespace {

// Whether texels are stored as they are: raw texturing, or a modulation of
// 16 per channel, which leaves every texel unchanged.
inline bool texels_stored_raw() { return g_raw_texture || (g_mod_r == 16 && g_mod_g == 16 && g_mod_b == 16); }

// Flat rectangle of target pixels [cx0, cx1] x [ry0, ry1] (inclusive),
// clipped to the target's clip and size.
void raster_flat_block(const SwTarget &t, int cx0, int ry0, int cx1, int ry1, uint16_t colour) {
    cx0 = std::max({cx0, t.clip_x1, 0});
    cx1 = std::min({cx1, t.clip_x2, t.width - 1});
    ry0 = std::max({ry0, t.clip_y1, 0});
    ry1 = std::min({ry1, t.clip_y2, t.height - 1});
    if (cx0 > cx1) return;
    const bool fast = !g_mask_check_bit && !g_semi_trans_enabled;
    const uint16_t store = uint16_t(g_mask_set_bit ? (colour | 0x8000) : colour);
    const PlainRow plain(pixel_mode(), colour);
    const RowNotes note(t);
    for (int y = ry0; y <= ry1; ++y) {
        uint16_t *row = t.pixels + size_t(y) * size_t(t.width);
        if (fast) {
            fill_row(row + cx0, cx1 + 1 - cx0, store);
            note(y);
        } else if (plain.put(row + cx0, cx1 + 1 - cx0, t.width - cx0)) {
            note(y);
        }
    }
}

// One row of nearest texels: pixel i takes the texel at windowed column
// cols[i] of windowed line tv. The mask check and blending are known to be
// off when Simple is true. True when any was stored. Eight pixels at a
// time, the row's last ones too while it has room for eight from there
// (the lanes past the end write back what the row holds); one at a time
// where the row is the page line it reads (in_order), where each texel is
// read after the stores before it. Inlined into each caller: called, it
// cost the sprites a tenth more instructions.
template <int Depth, bool Simple>
__attribute__((always_inline)) inline bool texel_row(uint16_t *row, int room, bool in_order,
                                                     const uint8_t *cols, int n, unsigned tv,
                                                     const TexSource &ts, const PixelMode &m, bool raw,
                                                     int mr, int mg, int mb) {
    bool any = false;
    if (in_order) {
        for (int i = 0; i < n; ++i) {
            const uint16_t texel = texel_fetch_w<Depth>(ts, cols[i], tv);
            if (texel == 0) continue;
            any |= put_texel_t<Simple>(m, row + i, texel, tint(texel, raw, mr, mg, mb));
        }
        return any;
    }
    const uint16_t *const line = ts.vram + (((tv + unsigned(ts.row_base)) & 511u) << 10);
    const __m128i x_base = _mm_set1_epi16(short(ts.x_base)), set = _mm_set1_epi16(short(m.set));
    __m128i k[3];
    pre_factors(_mm_set1_epi16(short(mr)), _mm_set1_epi16(short(mg)), _mm_set1_epi16(short(mb)), k);
    __m128i stored = _mm_setzero_si128();
    for (int i = 0; i < n; i += 8) {
        const int left = n - i;
        __m128i u;
        if (left >= 8) {
            u = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cols + i));
        } else {
            uint8_t tail[8] = {};
            std::memcpy(tail, cols + i, size_t(left));
            u = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(tail));
        }
        u = _mm_unpacklo_epi8(u, _mm_setzero_si128());
        const __m128i tex = line_texels_x8<Depth>(line, ts.clut, u, x_base);
        const __m128i colour = raw ? tex : modulate_lanes_pre(tex, k[0], k[1], k[2]);
        if (left >= 8 || i + 8 <= room) {
            store_texels_x8<Simple>(reinterpret_cast<__m128i *>(row + i), tex, colour, left, m.check, m.semi,
                                    m.mode, set, &stored);
        } else {
            alignas(16) uint16_t tx[8], col[8];
            _mm_store_si128(reinterpret_cast<__m128i *>(tx), tex);
            _mm_store_si128(reinterpret_cast<__m128i *>(col), colour);
            for (int j = 0; j < left; ++j)
                if (tx[j] != 0) any |= put_texel_m(m, row + i + j, tx[j], col[j]);
        }
    }
    return any || _mm_movemask_epi8(stored) != 0;
}

// Whether a row of target t at y is the line tv of the page it reads.
inline bool row_is_page_line(const SwTarget &t, int y, unsigned tv, const TexSource &ts) {
    return t.pixels == g_vram && unsigned(y) == ((tv + unsigned(ts.row_base)) & 511u);
}

template <int Depth>
bool texel_row_any(uint16_t *row, int room, bool in_order, const uint8_t *cols, int n, unsigned tv,
                   const TexSource &ts, const PixelMode &m, bool raw, int mr, int mg, int mb) {
    if (!m.check && !m.semi)
        return texel_row<Depth, true>(row, room, in_order, cols, n, tv, ts, m, raw, mr, mg, mb);
    return texel_row<Depth, false>(row, room, in_order, cols, n, tv, ts, m, raw, mr, mg, mb);
}

// Nearest-texel sprite rows with the depth fixed at compile time; the
// texel column advances every s target pixels.
template <int Depth, bool Simple>
void sprite_rows(const SwTarget &t, int dx, int dy, int u, int v, int lx0, int lx1, int jy0, int jy1, int s,
                 const TexSource &ts) {
    const PixelMode m = pixel_mode();
    const bool raw = texels_stored_raw();
    const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
    // Every row samples the same texel columns: window them once.
    uint8_t cols[4096];
    for (int l = lx0, tu = u + lx0 / s, sub = lx0 % s; l < lx1; ++l) {
        cols[l - lx0] = uint8_t((tu & ts.and_u) | ts.or_u);
        if (++sub == s) {
            sub = 0;
            ++tu;
        }
    }
    const RowNotes note(t);
    for (int j = jy0; j < jy1; ++j) {
        uint16_t *row = t.pixels + size_t(dy + j) * size_t(t.width) + dx + lx0;
        const unsigned tv = unsigned(((v + j / s) & ts.and_v) | ts.or_v) & 0xFF;
        if (texel_row<Depth, Simple>(row, t.width - dx - lx0, row_is_page_line(t, dy + j, tv, ts), cols,
                                     lx1 - lx0, tv, ts, m, raw, mr, mg, mb))
            note(dy + j);
    }
}

template <int Depth>
void sprite_rows_any(const SwTarget &t, int dx, int dy, int u, int v, int lx0, int lx1, int jy0, int jy1,
                     int s, const TexSource &ts) {
    if (!g_mask_check_bit && !g_semi_trans_enabled)
        sprite_rows<Depth, true>(t, dx, dy, u, v, lx0, lx1, jy0, jy1, s, ts);
    else
        sprite_rows<Depth, false>(t, dx, dy, u, v, lx0, lx1, jy0, jy1, s, ts);
}

}  // namespace

// Sprite pass: the target pixel (dx + l, dy + j) samples texel
// (u + l / s, v + j / s), l < w * s, j < h * s.
void raster_sprite(const SwTarget &t, int dx, int dy, int w, int h, int u, int v, const TexSource &ts) {
    const int s = t.scale < 1 ? 1 : t.scale;
    const int sw = w * s, sh = h * s;
    if (sw <= 0 || sh <= 0) return;
    const int lx0 = std::max({0, t.clip_x1 - dx, -dx});
    const int lx1 = std::min({sw, t.clip_x2 + 1 - dx, t.width - dx});  // exclusive
    const int jy0 = std::max({0, t.clip_y1 - dy, -dy});
    const int jy1 = std::min({sh, t.clip_y2 + 1 - dy, t.height - dy});
    if (lx0 >= lx1) return;
    if (!g_texture_filter) {
        switch (ts.depth) {
            case 0:
                sprite_rows_any<0>(t, dx, dy, u, v, lx0, lx1, jy0, jy1, s, ts);
                break;
            case 1:
                sprite_rows_any<1>(t, dx, dy, u, v, lx0, lx1, jy0, jy1, s, ts);
                break;
            default:
                sprite_rows_any<2>(t, dx, dy, u, v, lx0, lx1, jy0, jy1, s, ts);
                break;
        }
        return;
    }
    const float off = sample_offset(t);
    const PixelMode m = pixel_mode();
    const bool raw = g_raw_texture != 0;
    const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
    const RowNotes note(t);
    for (int j = jy0; j < jy1; ++j) {
        uint16_t *row = t.pixels + size_t(dy + j) * size_t(t.width);
        bool any = false;
        for (int l = lx0; l < lx1; ++l) {
            const uint16_t texel = texel_fetch_bilinear(ts, float(l) / float(s) + float(u) + off,
                                                        float(j) / float(s) + float(v) + off);
            if (texel == 0) continue;
            any |= put_texel_m(m, row + dx + l, texel, tint(texel, raw, mr, mg, mb));
        }
        if (any) note(dy + j);
    }
}

namespace {

// Clamp window of a rectangle axis running from a for d texels.
void rect_axis_limits(int a, int d, int *lo, int *hi) {
    const int b = a + d;
    *lo = std::min(a, b);
    *hi = std::max(a, b);
    if (d > 0 && *lo < *hi)
        *hi -= 1;
    else if (d < 0 && *lo < *hi)
        *lo += 1;
}

// One line point: the pixel in the native pass, an s x s block in the
// enlarged and wide ones (clip and size checks of the target).
inline void plot(const SwTarget &t, const PixelMode &m, int x, int y, uint16_t colour) {
    const int s = t.scale;
    for (int b = 0; b < s; ++b) {
        const int py = s * y + b;
        if (py < t.clip_y1 || py > t.clip_y2 || py < 0 || py >= t.height) continue;
        uint16_t *row = t.pixels + size_t(py) * size_t(t.width);
        bool any = false;
        for (int a = 0; a < s; ++a) {
            const int px = s * x + a;
            if (px < t.clip_x1 || px > t.clip_x2 || px < 0 || px >= t.width) continue;
            any |= put_plain_m(m, row + px, colour);
        }
        if (any) note_row(t, py);
    }
}

// Bresenham walk over all octants, both end points drawn. The callback
// gets the point and its step index k.
template <typename F>
void walk_line(int x0, int y0, int x1, int y1, F &&point) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    int x = x0, y = y0;
    for (int k = 0;; ++k) {
        point(x, y, k);
        if (x == x1 && y == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

template <typename F>
void line_passes(int x0, int y0, int x1, int y1, F &&colour_at) {
    if (!g_vram) return;
    const SwTarget nt = native_target();
    SwTarget hr;
    const bool have_hr = hires_target(&hr);
    SwTarget wt;
    const bool have_wide = wide_target(&wt);
    const int t = wide_shift();  // lines are never backdrop-stretched
    const PixelMode m = pixel_mode();
    walk_line(x0, y0, x1, y1, [&](int x, int y, int k) {
        const uint16_t c = colour_at(k);
        plot(nt, m, x, y, c);
        if (have_hr) plot(hr, m, x, y, c);
        if (have_wide) plot(wt, m, x + t, y, c);
    });
}

// Stretched ends of [x, x + w) for the wide pass; false when the backdrop
// stretch does not apply to the primitive.
bool stretched_span(int x, int w, int *x0, int *x1) {
    const WideStretch st = wide_stretch();
    if (!st.on) return false;
    *x0 = stretch_x(st, x);
    *x1 = stretch_x(st, x + w);
    return true;
}

// Copy row buffers: one VRAM row and the s rows of an enlarged block row.
uint16_t s_copy_row[1024];
uint16_t s_copy_hr[4 * 4 * 1024];

}  // namespace

namespace {

// The windowed texel columns of columns [j0, j1) of a stretched
// rectangle's rows, dw destination pixels wide: the texel column of column
// j is u0 + du * j / dw truncated toward zero, walked as the quotient and
// remainder of |du| * j / dw instead of a division a pixel.
void stretched_cols(uint8_t *cols, int j0, int j1, int dw, int u0, int64_t du, const TexSource &ts) {
    const int64_t a = du < 0 ? -du : du, qa = a / dw, ra = a % dw;
    int64_t q = a * j0 / dw, r = a * j0 % dw;
    const unsigned and_u = unsigned(ts.and_u) & 0xFFu, or_u = unsigned(ts.or_u);
    for (int j = j0; j < j1; ++j) {
        const unsigned u = unsigned(u0 + (du < 0 ? -q : q)) & 0xFFu;
        cols[j - j0] = uint8_t((u & and_u) | or_u);
        q += qa;
        r += ra;
        if (r >= dw) {
            r -= dw;
            ++q;
        }
    }
}

bool texel_row_of_depth(uint16_t *row, int room, bool in_order, const uint8_t *cols, int n, unsigned tv,
                        const TexSource &ts, const PixelMode &m, bool raw, int mr, int mg, int mb) {
    switch (ts.depth) {
        case 0:
            return texel_row_any<0>(row, room, in_order, cols, n, tv, ts, m, raw, mr, mg, mb);
        case 1:
            return texel_row_any<1>(row, room, in_order, cols, n, tv, ts, m, raw, mr, mg, mb);
        default:
            return texel_row_any<2>(row, room, in_order, cols, n, tv, ts, m, raw, mr, mg, mb);
    }
}

}  // namespace

void raster_textured_rect_scaled(const SwTarget &t, int dx, int dy, int dw, int dh, int u0, int v0, int u1,
                                 int v1, const TexSource &ts) {
    if (dw <= 0 || dh <= 0) return;
    // The columns inside the clip rectangle and the surface.
    const int j0 = std::max({0, t.clip_x1 - dx, -dx});
    const int j1 = std::min({dw, t.clip_x2 + 1 - dx, t.width - dx});
    if (j0 >= j1) return;
    const bool filter = g_texture_filter != 0;
    const float off = sample_offset(t);
    const PixelMode m = pixel_mode();
    const bool raw = texels_stored_raw();
    const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
    // Every row samples the same texel columns: windowed once, in runs of
    // as many as the table holds (a row with more runs windows them again
    // run by run).
    constexpr int kCols = 4096;
    uint8_t cols[kCols];
    const int64_t du = int64_t(u1) - u0;
    const bool one_run = j1 - j0 <= kCols;
    if (!filter && one_run) stretched_cols(cols, j0, j1, dw, u0, du, ts);
    const RowNotes note(t);
    for (int i = 0; i < dh; ++i) {
        const int y = dy + i;
        if (y < t.clip_y1 || y > t.clip_y2 || y < 0 || y >= t.height) continue;
        uint16_t *row = t.pixels + size_t(y) * size_t(t.width);
        bool any = false;
        if (filter) {
            for (int j = j0; j < j1; ++j) {
                const uint16_t texel =
                    texel_fetch_bilinear(ts, float(u1 - u0) * float(j) / float(dw) + float(u0) + off,
                                         float(v1 - v0) * float(i) / float(dh) + float(v0) + off);
                if (texel == 0) continue;
                any |= put_texel_m(m, row + dx + j, texel, tint(texel, raw, mr, mg, mb));
            }
        } else {
            const unsigned tv =
                (unsigned((v0 + int64_t(i) * (v1 - v0) / dh) & 0xFF) & unsigned(ts.and_v) & 0xFFu) |
                unsigned(ts.or_v);
            for (int c0 = j0; c0 < j1; c0 += kCols) {
                const int c1 = std::min(j1, c0 + kCols);
                if (!one_run) stretched_cols(cols, c0, c1, dw, u0, du, ts);
                any |= texel_row_of_depth(row + dx + c0, t.width - dx - c0, row_is_page_line(t, y, tv, ts),
                                          cols, c1 - c0, tv, ts, m, raw, mr, mg, mb);
            }
        }
        if (any) note(y);
    }
}

}  // namespace sw_detail

using namespace sw_detail;

extern "C" void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    if (!g_vram || h <= 0) return;
    raster_flat_block(native_target(), x, y, x + w - 1, y + h - 1, colour);
    SwTarget hr;
    if (hires_target(&hr)) {
        const int s = g_scale;
        raster_flat_block(hr, s * x, s * y, s * (x + w) - 1, s * (y + h) - 1, colour);
    }
    SwTarget wt;
    if (wide_target(&wt)) {
        const int s = g_scale, t = wide_shift(), core = g_wide_w - 2 * g_wide_off;
        int c0, c1, x0, x1;
        if (core > 0 && x <= g_wide_cur_base && x + w - g_wide_cur_base >= core) {
            // Covers the whole display: continue it across both margins.
            c0 = wt.clip_x1;
            c1 = wt.clip_x2;
        } else if (stretched_span(x, w, &x0, &x1)) {
            c0 = s * (x0 + t);
            c1 = c0 + s * (x1 - x0) - 1;
        } else {
            c0 = s * (x + t);
            c1 = c0 + s * w - 1;
        }
        raster_flat_block(wt, c0, s * y, c1, s * (y + h) - 1, colour);
    }
}

extern "C" void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                                      int page) {
    if (!g_vram) return;
    if (g_texture_filter) {
        int ul, uh, vl, vh;
        rect_axis_limits(u, w, &ul, &uh);
        rect_axis_limits(v, h, &vl, &vh);
        set_uv_limits(ul, uh, vl, vh);
    }
    if (h <= 0) return;
    const TexSource ts = tex_source(page, clut_x, clut_y);
    raster_sprite(native_target(), x, y, w, h, u, v, ts);
    SwTarget hr;
    if (hires_target(&hr)) raster_sprite(hr, g_scale * x, g_scale * y, w, h, u, v, ts);
    SwTarget wt;
    if (wide_target(&wt)) {
        const int s = g_scale, t = wide_shift();
        int x0, x1;
        if (stretched_span(x, w, &x0, &x1))
            raster_textured_rect_scaled(wt, s * (x0 + t), s * y, s * (x1 - x0), s * h, u, v, u + w, v + h,
                                        ts);
        else
            raster_sprite(wt, s * (x + t), s * y, w, h, u, v, ts);
    }
}

extern "C" void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                             int clut_x, int clut_y, int page) {
    if (!g_vram || w <= 0 || h <= 0) return;
    if (g_texture_filter) {
        int ul, uh, vl, vh;
        rect_axis_limits(u0, u1 - u0, &ul, &uh);
        rect_axis_limits(v0, v1 - v0, &vl, &vh);
        set_uv_limits(ul, uh, vl, vh);
    }
    const TexSource ts = tex_source(page, clut_x, clut_y);
    raster_textured_rect_scaled(native_target(), x, y, w, h, u0, v0, u1, v1, ts);
    SwTarget hr;
    if (hires_target(&hr)) {
        const int s = g_scale;
        raster_textured_rect_scaled(hr, s * x, s * y, s * w, s * h, u0, v0, u1, v1, ts);
    }
    SwTarget wt;
    if (wide_target(&wt)) {
        const int s = g_scale, t = wide_shift();
        int x0 = x, x1 = x + w;
        stretched_span(x, w, &x0, &x1);
        raster_textured_rect_scaled(wt, s * (x0 + t), s * y, s * (x1 - x0), s * h, u0, v0, u1, v1, ts);
    }
}

extern "C" void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    line_passes(x0, y0, x1, y1, [colour](int) { return colour; });
}

// Shaded lines interpolate each channel in 8 bits (a 15-bit channel c is
// c << 3) and round to nearest, halves up, as the console does; the
// result is cut to 5 bits. The k-th of n steps has 8c0 + 8k (c1 - c0) / n.
extern "C" void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    const int n = std::max({1, std::abs(x1 - x0), std::abs(y1 - y0)});
    const int r0 = c0 & 31, g0 = (c0 >> 5) & 31, b0 = (c0 >> 10) & 31;
    const int dr = (c1 & 31) - r0, dg = ((c1 >> 5) & 31) - g0, db = ((c1 >> 10) & 31) - b0;
    // floor((16 n c + 16 k d + n) / (2 n)) >> 3: the rounded 8-bit value.
    auto channel = [n](int c, int d, int k) {
        const int t = 16 * n * c + 16 * k * d + n;
        return (t / (2 * n)) >> 3;  // t stays positive: the value lies between the ends
    };
    line_passes(x0, y0, x1, y1, [=](int k) {
        return uint16_t(channel(r0, dr, k) | (channel(g0, dg, k) << 5) | (channel(b0, db, k) << 10));
    });
}

extern "C" void sw_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    if (!g_vram) return;
    x &= 1023;
    y &= 511;
    if (w > 0 && h > 0) {
        for (int j = 0; j < h; ++j) {
            uint16_t *row = g_vram + (((y + j) & 511) << 10);
            if (x + w <= 1024) {
                fill_row(row + x, w, colour);
            } else {
                for (int i = 0; i < w; ++i) row[(x + i) & 1023] = colour;
            }
        }
    }
    gpu_vram_dirty_mark_rect(x, y, w, h);
    const int s = g_scale;
    if (g_hr && s * w > 0 && s * h > 0) {
        for (int j = s * y; j < s * (y + h); ++j) {
            uint16_t *row = g_hr + size_t(j % g_hr_h) * size_t(g_hr_w);
            for (int i = s * x; i < s * (x + w); ++i) row[i % g_hr_w] = colour;
        }
    }
}

extern "C" void sw_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!g_vram || h <= 0) return;
    if (w > 1024) w = 1024;  // the row buffer holds one VRAM row
    const int s = g_scale;
    uint16_t *hr = g_hr;
    if (!hr && !g_mask_check_bit && !g_mask_set_bit && w > 0 && (sx & 1023) == sx && (dx & 1023) == dx &&
        sx + w <= 1024 && dx + w <= 1024) {
        // No enlarged copy, no mask bits and no wrap within a row: each row
        // moves whole, as through the row buffer (memmove allows overlap).
        for (int n = 0; n < h; ++n) {
            const int srow = (sy + n) & 511, drow = (dy + n) & 511;
            std::memmove(g_vram + (drow << 10) + dx, g_vram + (srow << 10) + sx,
                         size_t(w) * sizeof(uint16_t));
            if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(uint32_t(drow));
        }
        return;
    }
    for (int n = 0; n < h; ++n) {
        const int srow = (sy + n) & 511, drow = (dy + n) & 511;
        const uint16_t *src = g_vram + (srow << 10);
        for (int i = 0; i < w; ++i) s_copy_row[i] = src[(sx + i) & 1023];
        if (hr) {
            for (int b = 0; b < s; ++b) {
                const uint16_t *hsrc = hr + size_t((s * srow + b) % g_hr_h) * size_t(g_hr_w);
                uint16_t *buf = s_copy_hr + size_t(b) * size_t(s * w);
                for (int i = 0; i < w; ++i)
                    for (int a = 0; a < s; ++a) buf[i * s + a] = hsrc[(s * ((sx + i) & 1023) + a) % g_hr_w];
            }
        }
        uint16_t *dst = g_vram + (drow << 10);
        for (int i = 0; i < w; ++i) {
            const int dc = (dx + i) & 1023;
            if (g_mask_check_bit && (dst[dc] & 0x8000)) continue;
            dst[dc] = g_mask_set_bit ? uint16_t(s_copy_row[i] | 0x8000) : s_copy_row[i];
            if (hr) {
                for (int b = 0; b < s; ++b) {
                    uint16_t *hdst = hr + size_t((s * drow + b) % g_hr_h) * size_t(g_hr_w);
                    const uint16_t *buf = s_copy_hr + size_t(b) * size_t(s * w);
                    for (int a = 0; a < s; ++a) {
                        const uint16_t p = buf[i * s + a];
                        hdst[(s * dc + a) % g_hr_w] = g_mask_set_bit ? uint16_t(p | 0x8000) : p;
                    }
                }
            }
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(uint32_t(drow));
    }
}

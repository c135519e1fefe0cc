#pragma once
// Module state of the software rasteriser and what every drawing operation
// shares: render targets, texel fetch (CLUT, texture window, bilinear
// filter), modulation, blending and the per-pixel store.

#include <emmintrin.h>
#include <stdint.h>

#include "gpu/core/gpu_vram_dirty.h"

namespace sw_detail {

// VRAM bound by init; every texel and CLUT read and native write goes here.
extern uint16_t *g_vram;
// Internal scale 1..4 and the enlarged surface kept while it is above 1.
extern int32_t g_scale;
extern uint16_t *g_hr;
extern int32_t g_hr_w, g_hr_h;
// Draw area, inclusive, always inside VRAM.
extern int32_t g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2;
extern int32_t g_semi_trans_enabled, g_semi_trans_mode;
extern int32_t g_mask_set_bit, g_mask_check_bit;
extern uint8_t g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y;
extern uint8_t g_mod_r, g_mod_g, g_mod_b;
extern int32_t g_raw_texture;
extern int32_t g_texture_filter_req, g_texture_filter;
extern int32_t g_faithful_authority;
extern int32_t g_precise_valid;
extern int32_t g_precise_x16[3], g_precise_y16[3];
extern int32_t g_perspective_valid;
extern float g_perspective_q[3];
extern int32_t g_perspective_triangles;
extern int32_t g_uv_lim[4];

// One surface a pass draws into.
struct SwTarget {
    uint16_t *pixels;
    int32_t width;
    int32_t height;
    int32_t scale;  // only for the bilinear sample offset
    int32_t clip_x1, clip_y1, clip_x2, clip_y2;
};

// The native pass: VRAM with the draw area.
inline SwTarget native_target() {
    return SwTarget{g_vram, 1024, 512, 1, g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2};
}
// The enlarged pass; false when there is no enlarged surface. Inline, as
// the wide pass's below: every primitive asks for both, and nearly always
// there is neither.
inline bool hires_target(SwTarget *t) {
    if (!g_hr) return false;
    const int s = g_scale;
    *t = SwTarget{g_hr,
                  g_hr_w,
                  g_hr_h,
                  s,
                  s * g_clip_x1,
                  s * g_clip_y1,
                  s * (g_clip_x2 + 1) - 1,
                  s * (g_clip_y2 + 1) - 1};
    return true;
}

// Scan-out pixel: 0xFFRRGGBB with each 5-bit channel widened by repeating
// its high bits; bit 15 is ignored.
inline uint32_t to_argb(uint16_t p) {
    const uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
}

// n pixels of a row to scan-out pixels, eight at a time.
inline void to_argb_row(const uint16_t *src, uint32_t *dst, int n) {
    const __m128i five = _mm_set1_epi16(31), alpha = _mm_set1_epi16(short(0xFF00));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        const __m128i r = _mm_and_si128(p, five);
        const __m128i g = _mm_and_si128(_mm_srli_epi16(p, 5), five);
        const __m128i b = _mm_and_si128(_mm_srli_epi16(p, 10), five);
        const __m128i r8 = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
        const __m128i g8 = _mm_or_si128(_mm_slli_epi16(g, 3), _mm_srli_epi16(g, 2));
        const __m128i b8 = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
        const __m128i gb = _mm_or_si128(b8, _mm_slli_epi16(g8, 8));
        const __m128i ar = _mm_or_si128(r8, alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_unpacklo_epi16(gb, ar));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i + 4), _mm_unpackhi_epi16(gb, ar));
    }
    for (; i < n; ++i) dst[i] = to_argb(src[i]);
}

// The wide side surfaces (sw_wide.cpp): width and margin in VRAM pixels,
// the four slots keyed by the VRAM x of the frame buffer they widen (-1
// once released), the current target and its key, and the view that
// shifts the wide pass and keeps columns at either edge undrawn.
constexpr int kWideSlots = 4;
extern int32_t g_wide_w, g_wide_off;
extern uint16_t *g_wide_surf[kWideSlots];
extern int32_t g_wide_base[kWideSlots];
extern uint16_t *g_wide_cur;
extern int32_t g_wide_cur_base;
extern int32_t view_enabled, view_shift, view_pad_left, view_pad_right;

// The wide pass into the current wide surface; false when none is current.
inline bool wide_target(SwTarget *t) {
    if (!g_wide_cur) return false;
    const int s = g_scale;
    *t = SwTarget{g_wide_cur,
                  s * g_wide_w,
                  s * 512,
                  s,
                  s * view_pad_left,
                  s * g_clip_y1,
                  s * (g_wide_w - view_pad_right) - 1,
                  s * (g_clip_y2 + 1) - 1};
    return true;
}
// Frees every wide surface and deselects the current target; width,
// margin and view stay.
void wide_release_all();

// The wide pass maps a VRAM x to surface column s * (x + wide_shift()).
inline int32_t wide_shift() { return view_shift + g_wide_off - g_wide_cur_base; }

// Backdrop stretch of the primitive being drawn: x becomes
// (x - m) * f + m, rounded half away from zero.
struct WideStretch {
    bool on;
    float m, f;
};
WideStretch wide_stretch();
inline int32_t stretch_x(const WideStretch &st, int32_t x) {
    const float v = (float(x) - st.m) * st.f + st.m;
    return int32_t(v < 0.0f ? v - 0.5f : v + 0.5f);
}

// Bilinear sample offset of a target: half a target pixel in texels, less
// 1/64.
inline float sample_offset(const SwTarget &t) {
    const int s = t.scale < 1 ? 1 : t.scale;
    return 0.5f / float(s) - 1.0f / 64.0f;
}

// Texture source of one primitive, decoded once.
struct TexSource {
    const uint16_t *vram;
    // The CLUT as it stood when the primitive began (the console loads its
    // CLUT cache before drawing, so a primitive drawn over its own CLUT
    // keeps the colours it started with): 16 or 256 entries.
    uint16_t clut[256];
    int32_t x_base;
    int32_t row_base;                  // 0 or 256
    int32_t depth;                     // 0 4-bit, 1 8-bit, 2 15-bit
    int32_t and_u, or_u, and_v, or_v;  // texture window
};

TexSource tex_source(int page, int clut_x, int clut_y);

// Raw texel at integer coordinates (0..255 before the window); 0 is
// transparent.
inline uint16_t texel_fetch(const TexSource &ts, int u, int v) {
    u = (u & ts.and_u) | ts.or_u;
    v = (v & ts.and_v) | ts.or_v;
    const uint16_t *row = ts.vram + (((v + ts.row_base) & 511) << 10);
    switch (ts.depth) {
        case 0: {
            const uint16_t w = row[(ts.x_base + u / 4) & 1023];
            return ts.clut[(w >> ((u & 3) * 4)) & 0xF];
        }
        case 1: {
            const uint16_t w = row[(ts.x_base + u / 2) & 1023];
            return ts.clut[(w >> ((u & 1) * 8)) & 0xFF];
        }
        default:
            return row[(ts.x_base + u) & 1023];
    }
}

// Fetch for a depth known at compile time (0 4-bit, 1 8-bit, 2 15-bit) at
// coordinates with the texture window already applied (0..255).
template <int Depth>
inline uint16_t texel_fetch_w(const TexSource &ts, unsigned uu, unsigned vv) {
    const uint16_t *row = ts.vram + (((vv + unsigned(ts.row_base)) & 511u) << 10);
    if (Depth == 0) {
        const uint16_t w = row[(unsigned(ts.x_base) + uu / 4) & 1023u];
        return ts.clut[(w >> ((uu & 3) * 4)) & 0xFu];
    } else if (Depth == 1) {
        const uint16_t w = row[(unsigned(ts.x_base) + uu / 2) & 1023u];
        return ts.clut[(w >> ((uu & 1) * 8)) & 0xFFu];
    } else {
        return row[(unsigned(ts.x_base) + uu) & 1023u];
    }
}

// Bilinear texel at texel-space position (u, v); 0 is transparent.
uint16_t texel_fetch_bilinear(const TexSource &ts, float u, float v);

// Texel for a sample position: nearest (truncated toward zero) or filtered.
inline uint16_t sample(const TexSource &ts, float u, float v, bool filter, float off) {
    if (filter) return texel_fetch_bilinear(ts, u + off, v + off);
    return texel_fetch(ts, int(u) & 0xFF, int(v) & 0xFF);
}

// Clamp window from a per-axis minimum and maximum: the low bytes when both
// lie in one 256-texel block, else the whole range.
void set_uv_limits(int umin, int umax, int vmin, int vmax);

inline uint16_t blend(uint16_t b, uint16_t f, int mode) {
    const int br = b & 31, bg = (b >> 5) & 31, bb = (b >> 10) & 31;
    int fr = f & 31, fg = (f >> 5) & 31, fb = (f >> 10) & 31;
    switch (mode) {
        case 0:
            fr = (br + fr) >> 1;
            fg = (bg + fg) >> 1;
            fb = (bb + fb) >> 1;
            break;
        case 1:
            fr = br + fr > 31 ? 31 : br + fr;
            fg = bg + fg > 31 ? 31 : bg + fg;
            fb = bb + fb > 31 ? 31 : bb + fb;
            break;
        case 2:
            fr = br - fr < 0 ? 0 : br - fr;
            fg = bg - fg < 0 ? 0 : bg - fg;
            fb = bb - fb < 0 ? 0 : bb - fb;
            break;
        case 3:
            fr = br + (fr >> 2) > 31 ? 31 : br + (fr >> 2);
            fg = bg + (fg >> 2) > 31 ? 31 : bg + (fg >> 2);
            fb = bb + (fb >> 2) > 31 ? 31 : bb + (fb >> 2);
            break;
        default:
            break;
    }
    return uint16_t(fr | (fg << 5) | (fb << 10));
}

// Modulates a texel's colour by 5-bit factors where 16 leaves it unchanged.
inline uint16_t modulate(uint16_t t, int mr, int mg, int mb) {
    int r = ((t & 31) * mr) >> 4, g = (((t >> 5) & 31) * mg) >> 4, b = (((t >> 10) & 31) * mb) >> 4;
    if (r > 31) r = 31;
    if (g > 31) g = 31;
    if (b > 31) b = 31;
    return uint16_t(r | (g << 5) | (b << 10));
}

// The colour a texel is drawn with: raw texels as they are, others
// modulated.
inline uint16_t tint(uint16_t texel, bool raw, int mr, int mg, int mb) {
    return raw ? uint16_t(texel & 0x7FFF) : modulate(texel, mr, mg, mb);
}

// The drawing state a store depends on, read once per primitive.
struct PixelMode {
    bool check;
    bool semi;
    int mode;
    uint16_t set;
};

__attribute__((always_inline)) inline PixelMode pixel_mode() {
    return PixelMode{g_mask_check_bit != 0, g_semi_trans_enabled != 0, g_semi_trans_mode,
                     uint16_t(g_mask_set_bit ? 0x8000 : 0)};
}

// Untextured store: mask check, blend, mask set. True when stored.
inline bool put_plain_m(const PixelMode &m, uint16_t *p, uint16_t c) {
    const uint16_t d = *p;
    if (m.check && (d & 0x8000)) return false;
    if (m.semi) c = blend(d, c, m.mode);
    *p = uint16_t(c | m.set);
    return true;
}

// n pixels set to v, eight at a time; the last eight (or four, or two)
// are stored again over the pixels before them where n is not a multiple,
// which stores the same value there.
__attribute__((always_inline)) inline void fill_row(uint16_t *p, int n, uint16_t v) {
    const __m128i w = _mm_set1_epi16(short(v));
    if (n >= 8) {
        for (int i = 0; i + 8 < n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i), w);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + n - 8), w);
    } else if (n >= 4) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), w);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p + n - 4), w);
    } else if (n > 0) {
        p[0] = v;
        p[n - 1] = v;
        p[n / 2] = v;
    }
}

// Untextured stores of one colour c over rows of pixels, eight at a time:
// the same as put_plain_m on each. The colour's lanes are made once for
// every row drawn in it.
struct PlainRow {
    __m128i fr, fg, fb, plain, set;
    bool semi, check;
    int mode;
    PlainRow(const PixelMode &m, uint16_t c)
        : fr(_mm_set1_epi16(short(c & 31))),
          fg(_mm_set1_epi16(short((c >> 5) & 31))),
          fb(_mm_set1_epi16(short((c >> 10) & 31))),
          plain(_mm_set1_epi16(short(c | m.set))),
          set(_mm_set1_epi16(short(m.set))),
          semi(m.semi),
          check(m.check),
          mode(m.mode) {}
    // The n pixels from p, which has room pixels to its row's end. True
    // when any was stored.
    bool put(uint16_t *p, int n, int room) const;
};

// One row of n pixels in colour c.
inline bool put_plain_row(const PixelMode &m, uint16_t *p, int n, int room, uint16_t c) {
    return PlainRow(m, c).put(p, n, room);
}

// Textured store of a non-zero texel whose colour (modulated or raw) is
// given: mask check, blend for texels with bit 15, the texel's bit 15, mask
// set. True when stored.
inline bool put_texel_m(const PixelMode &m, uint16_t *p, uint16_t texel, uint16_t colour) {
    const uint16_t d = *p;
    if (m.check && (d & 0x8000)) return false;
    if (m.semi && (texel & 0x8000)) colour = blend(d, colour, m.mode);
    *p = uint16_t((colour & 0x7FFF) | (texel & 0x8000) | m.set);
    return true;
}

// Textured store, with the mask check and blending known to be off when
// Simple is true.
template <bool Simple>
inline bool put_texel_t(const PixelMode &m, uint16_t *p, uint16_t texel, uint16_t colour) {
    if (Simple) {
        *p = uint16_t((colour & 0x7FFF) | (texel & 0x8000) | m.set);
        return true;
    }
    return put_texel_m(m, p, texel, colour);
}

// Marks a native-pass row of t dirty after something was stored in it;
// whether t's rows are marked is asked once, for all of a primitive's.
struct RowNotes {
    bool on;
    explicit RowNotes(const SwTarget &t) : on(t.pixels == g_vram && g_psx_vram_dirty_tracking) {}
    void operator()(int y) const {
        if (on) gpu_vram_dirty_mark_row_impl(uint32_t(y));
    }
};

// The same for one row.
inline void note_row(const SwTarget &t, int y) { RowNotes{t}(y); }

// Clears the one-shot precise and perspective data (end of each triangle).
inline void clear_one_shot() {
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

// Sprite pass of w x h texels, each enlarged to the target's scale, at
// target pixel (dx, dy).
void raster_sprite(const SwTarget &t, int dx, int dy, int w, int h, int u, int v, const TexSource &ts);

// Texture-rectangle sampling shared by sprites and stretched rectangles.
void raster_textured_rect_scaled(const SwTarget &t, int dx, int dy, int dw, int dh, int u0, int v0, int u1,
                                 int v1, const TexSource &ts);

}  // namespace sw_detail

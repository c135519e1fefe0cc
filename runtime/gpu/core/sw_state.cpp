// Software rasteriser state: binding, scale and enlarged surface, drawing
// state setters, render targets, texture sources and bilinear sampling.

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gpu/core/sw_internal.h"
#include "gpu/core/sw_renderer.h"

namespace sw_detail {

// Holds the settings that the functions below write and the drawing code reads back, so a
// primitive's settings must be in place before its draw call. From them tex_source builds a page
// description for one primitive, and the bilinear sampler works inside the clamp window that
// set_uv_limits left. PlainRow::put stores spans of a single colour. VRAM belongs to the caller,
// while the enlarged surface is allocated and freed here when the scale changes.
uint16_t *g_vram = nullptr;
int32_t g_scale = 1;
// Null whenever g_scale is 1. Code that draws or copies tests this pointer to decide whether an
// enlarged copy has to be kept in step.
uint16_t *g_hr = nullptr;
int32_t g_hr_w = 1024, g_hr_h = 512;
// Both corners are inclusive: the triangle code turns x2 and y2 into exclusive ends by adding 1.
int32_t g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = 1023, g_clip_y2 = 511;
int32_t g_semi_trans_enabled = 0, g_semi_trans_mode = 0;
int32_t g_mask_set_bit = 0, g_mask_check_bit = 0;
uint8_t g_tw_mask_x = 0, g_tw_mask_y = 0, g_tw_off_x = 0, g_tw_off_y = 0;
// Factors are 5-bit and products are shifted right by 4, so 16 leaves a channel unchanged.
uint8_t g_mod_r = 16, g_mod_g = 16, g_mod_b = 16;
int32_t g_raw_texture = 0;
// The first keeps what was asked for, the second what sampling uses. They differ while faithful
// authority is on.
int32_t g_texture_filter_req = 0, g_texture_filter = 0;
int32_t g_faithful_authority = 0;
int32_t g_precise_valid = 0;
// 16.16 fixed point at native scale: 98304 is 1.5 pixels and lands on pixel 3 at scale 2.
int32_t g_precise_x16[3] = {0, 0, 0}, g_precise_y16[3] = {0, 0, 0};
int32_t g_perspective_valid = 0;
float g_perspective_q[3] = {0.0f, 0.0f, 0.0f};
int32_t g_perspective_triangles = 0;
int32_t g_uv_lim[4] = {0, 0, 255, 255};

namespace {

// N CLUT entries (16 or 256) from column x of a VRAM row, wrapping past
// column 1023 to the row's start. A run that does not wrap, nearly every
// one, is one block move of a size known at compile time.
template <int N>
inline void copy_clut(uint16_t *out, const uint16_t *row, int x) {
    x &= 1023;
    if (x + N <= 1024) {
        std::memcpy(out, row + x, N * sizeof(uint16_t));
        return;
    }
    // With x = 1020 and N = 16, four entries come from columns 1020 to 1023 and the other twelve
    // from column 0 onwards.
    const int first = 1024 - x;
    std::memcpy(out, row + x, size_t(first) * sizeof(uint16_t));
    std::memcpy(out + first, row, size_t(N - first) * sizeof(uint16_t));
}

}  // namespace

// Decodes the page word and copies the CLUT out of VRAM, so a primitive that draws over its own
// CLUT keeps the colours it started with. Page 0x95 gives column 320 (5 * 64), row 256 and depth
// 1. g_vram must be set, as a CLUT depth reads it at once.
TexSource tex_source(int page, int clut_x, int clut_y) {
    TexSource ts;
    ts.vram = g_vram;
    ts.x_base = (page & 0xF) * 64;
    ts.row_base = ((page >> 4) & 1) * 256;
    const int depth = (page >> 7) & 3;
    // Depth 3 is drawn as depth 2, whose texels are colours themselves; the CLUT is therefore
    // filled for depths 0 and 1 only.
    ts.depth = depth > 2 ? 2 : depth;
    if (ts.depth < 2) {
        const uint16_t *row = g_vram + ((clut_y & 511) << 10);
        if (ts.depth == 0)
            copy_clut<16>(ts.clut, row, clut_x);
        else
            copy_clut<256>(ts.clut, row, clut_x);
    }
    // The window replaces the masked bits (units of 8 texels) by the offset;
    // with both masks 0 these are the identity.
    ts.and_u = ~(g_tw_mask_x * 8);
    // Offset bits outside the mask are dropped, so or-ing never disturbs a bit the mask keeps.
    // Mask 3 and offset 5 clear bits 3 and 4 and put in 8: u = 29 becomes 5, then 13.
    ts.or_u = (g_tw_off_x & g_tw_mask_x) * 8;
    ts.and_v = ~(g_tw_mask_y * 8);
    ts.or_v = (g_tw_off_y & g_tw_mask_y) * 8;
    return ts;
}

// Blends the texel under the sample with its neighbours on the nearer sides, texel centres lying
// at one half. At u = 10.25, fu is 64, so texel 9 gets weight 64 of 256 and texel 10 the other
// 192.
uint16_t texel_fetch_bilinear(const TexSource &ts, float u, float v) {
    const int iu = int(std::floor(u)), iv = int(std::floor(v));
    const int fu = int((u - float(iu)) * 256.0f), fv = int((v - float(iv)) * 256.0f);
    int du, wu, dv, wv;
    if (fu < 128) {
        du = -1;
        wu = 128 - fu;
    } else {
        du = 1;
        wu = fu - 128;
    }
    if (fv < 128) {
        dv = -1;
        wv = 128 - fv;
    } else {
        dv = 1;
        wv = fv - 128;
    }
    if (wu > 128) wu = 128;
    if (wv > 128) wv = 128;
    // Coordinates wrap inside the 256-texel page before the clamp, because the limits are
    // themselves kept in 0 to 255.
    int bu = iu & 0xFF, bv = iv & 0xFF, nu = (iu + du) & 0xFF, nv = (iv + dv) & 0xFF;
    // The clamp keeps neighbours from outside the primitive's own coordinate range, often
    // unrelated art on the same page, from bleeding into its edge. It is left out as soon as
    // either window mask is set.
    if (g_tw_mask_x == 0 && g_tw_mask_y == 0) {
        auto clamp = [](int c, int lo, int hi) { return c < lo ? lo : (c > hi ? hi : c); };
        bu = clamp(bu, g_uv_lim[0], g_uv_lim[2]);
        nu = clamp(nu, g_uv_lim[0], g_uv_lim[2]);
        bv = clamp(bv, g_uv_lim[1], g_uv_lim[3]);
        nv = clamp(nv, g_uv_lim[1], g_uv_lim[3]);
    }
    const uint16_t t0 = texel_fetch(ts, bu, bv);
    // The base texel alone decides transparency, so cut-out shapes stay as nearest sampling draws
    // them. It also keeps n above zero below: the base weight is at least 128 * 128.
    if (t0 == 0) return 0;
    const uint16_t t[4] = {t0, texel_fetch(ts, nu, bv), texel_fetch(ts, bu, nv), texel_fetch(ts, nu, nv)};
    int w[4] = {(256 - wu) * (256 - wv), wu * (256 - wv), (256 - wu) * wv, wu * wv};
    int n = 0, r = 0, g = 0, b = 0, m = 0;
    for (int i = 0; i < 4; ++i) {
        // Transparent neighbours lose their weight, and dividing by the remaining sum n keeps them
        // from darkening the edge towards black.
        if (t[i] == 0) w[i] = 0;
        n += w[i];
        r += w[i] * (t[i] & 31);
        g += w[i] * ((t[i] >> 5) & 31);
        b += w[i] * ((t[i] >> 10) & 31);
        if (t[i] & 0x8000) m += w[i];
    }
    uint16_t out = uint16_t((r / n) | ((g / n) << 5) | ((b / n) << 10));
    // Bit 15 cannot be averaged, so it goes by weight: set when texels carrying it make up at
    // least half.
    if (2 * m >= n) out |= 0x8000;
    return out;
}

// Stores one colour over n pixels at p, where room is the number of pixels from p to the end of
// the surface row. The result tells the caller whether a pixel was stored, and so whether the row
// needs noting as changed; with the mask check on, a fully masked span returns false.
bool PlainRow::put(uint16_t *p, int n, int room) const {
    const __m128i five = _mm_set1_epi16(31);
    // Eight pixels d stored over: blended, then kept where masked. Lanes
    // set in ignore do not count as stored.
    bool any = false;
    auto eight = [&](__m128i d, __m128i ignore) __attribute__((always_inline)) {
        __m128i out = plain;
        if (semi) {
            const __m128i br = _mm_and_si128(d, five), bg = _mm_and_si128(_mm_srli_epi16(d, 5), five);
            const __m128i bb = _mm_and_si128(_mm_srli_epi16(d, 10), five);
            __m128i r, g, b;
            // With the row's channel at 20 and the colour's at 16, modes 0 to 3 give 18 (average),
            // 31 (sum, capped), 4 (difference, floored at 0) and 24 (a quarter added).
            switch (mode) {
                case 0:
                    r = _mm_srli_epi16(_mm_add_epi16(br, fr), 1);
                    g = _mm_srli_epi16(_mm_add_epi16(bg, fg), 1);
                    b = _mm_srli_epi16(_mm_add_epi16(bb, fb), 1);
                    break;
                case 1:
                    r = _mm_min_epi16(_mm_add_epi16(br, fr), five);
                    g = _mm_min_epi16(_mm_add_epi16(bg, fg), five);
                    b = _mm_min_epi16(_mm_add_epi16(bb, fb), five);
                    break;
                case 2:
                    r = _mm_max_epi16(_mm_sub_epi16(br, fr), _mm_setzero_si128());
                    g = _mm_max_epi16(_mm_sub_epi16(bg, fg), _mm_setzero_si128());
                    b = _mm_max_epi16(_mm_sub_epi16(bb, fb), _mm_setzero_si128());
                    break;
                default:
                    r = _mm_min_epi16(_mm_add_epi16(br, _mm_srli_epi16(fr, 2)), five);
                    g = _mm_min_epi16(_mm_add_epi16(bg, _mm_srli_epi16(fg, 2)), five);
                    b = _mm_min_epi16(_mm_add_epi16(bb, _mm_srli_epi16(fb, 2)), five);
                    break;
            }
            // The blended channels carry no bit 15, so the stored mask bit comes from set alone.
            out =
                _mm_or_si128(_mm_or_si128(r, _mm_slli_epi16(g, 5)), _mm_or_si128(_mm_slli_epi16(b, 10), set));
        }
        if (check) {
            // Pixels with bit 15 set stay.
            const __m128i keep = _mm_srai_epi16(d, 15);
            out = _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, out));
            // The byte mask is all ones only when each lane was either masked or past the span,
            // meaning nothing was stored.
            any |= _mm_movemask_epi8(_mm_or_si128(keep, ignore)) != 0xFFFF;
        } else {
            any = true;
        }
        return out;
    };
    if (n >= 8) {
        // The last eight, read before anything is stored: where they
        // overlap the last whole eight, each pixel's result depends on
        // that pixel alone, so the overlap is stored twice the same.
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n - 8));
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i), eight(d, _mm_setzero_si128()));
        }
        // For n = 11 the loop stores pixels 0 to 7 and this store covers 3 to 10. Loading the row
        // again here would blend pixels 3 to 7 twice.
        if (i < n) _mm_storeu_si128(reinterpret_cast<__m128i *>(p + n - 8), eight(last, _mm_setzero_si128()));
        return any;
    }
    // Fewer than eight: the lanes past them write back what the row holds
    // where it has eight pixels from p, else the pixels go through a copy
    // of their own.
    const __m128i ignore =
        _mm_cmpgt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(short(n - 1)));
    if (room >= 8) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i out = eight(d, ignore);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p),
                         _mm_or_si128(_mm_and_si128(ignore, d), _mm_andnot_si128(ignore, out)));
        return any;
    }
    alignas(16) uint16_t tail[8] = {};
    for (int j = 0; j < n; ++j) tail[j] = p[j];
    _mm_store_si128(reinterpret_cast<__m128i *>(tail),
                    eight(_mm_load_si128(reinterpret_cast<const __m128i *>(tail)), ignore));
    for (int j = 0; j < n; ++j) p[j] = tail[j];
    return any;
}

// Coordinates that stay inside one 256-texel page give a narrow window: 260 to 300 becomes 4 to
// 44. A range such as 250 to 260 crosses a page edge and wraps, where no single interval fits, so
// the whole axis is allowed.
void set_uv_limits(int umin, int umax, int vmin, int vmax) {
    if ((umin >> 8) == (umax >> 8)) {
        g_uv_lim[0] = umin & 0xFF;
        g_uv_lim[2] = umax & 0xFF;
    } else {
        g_uv_lim[0] = 0;
        g_uv_lim[2] = 255;
    }
    if ((vmin >> 8) == (vmax >> 8)) {
        g_uv_lim[1] = vmin & 0xFF;
        g_uv_lim[3] = vmax & 0xFF;
    } else {
        g_uv_lim[1] = 0;
        g_uv_lim[3] = 255;
    }
}

}  // namespace sw_detail

using namespace sw_detail;

// Resets the drawing state only. The scale, the enlarged surface and its contents, and faithful
// authority stay as they were.
extern "C" void sw_renderer_init(uint16_t *vram) {
    g_vram = vram;
    g_clip_x1 = 0;
    g_clip_y1 = 0;
    g_clip_x2 = 1023;
    g_clip_y2 = 511;
    g_semi_trans_enabled = 0;
    g_semi_trans_mode = 0;
    g_mask_set_bit = 0;
    g_mask_check_bit = 0;
    g_tw_mask_x = g_tw_mask_y = g_tw_off_x = g_tw_off_y = 0;
    g_mod_r = g_mod_g = g_mod_b = 16;
    g_raw_texture = 0;
    // The texture filter is the player's choice, not drawing state: a GPU
    // reset keeps it.
    g_texture_filter = g_texture_filter_req && !g_faithful_authority;
}

// Swaps the pointer alone: the enlarged surface still shows the old memory until it is refreshed,
// for instance by a full-size sw_vram_transfer_in.
extern "C" void sw_renderer_rebind_vram(uint16_t *vram) { g_vram = vram; }

// Frees the old surface even when the scale is unchanged, so a pointer taken earlier from
// sw_hires_surface is dead after this call. The new surface starts zeroed, not filled from VRAM.
extern "C" void sw_renderer_set_scale(int scale) {
    std::free(g_hr);
    g_hr = nullptr;
    // Wide surfaces are sized by the scale: a new scale starts them afresh.
    wide_release_all();
    g_scale = scale < 1 ? 1 : (scale > 4 ? 4 : scale);
    g_hr_w = 1024;
    g_hr_h = 512;
    if (g_scale > 1) {
        g_hr = static_cast<uint16_t *>(std::calloc(size_t(1024 * g_scale) * size_t(512 * g_scale), 2));
        if (g_hr) {
            g_hr_w = 1024 * g_scale;
            g_hr_h = 512 * g_scale;
        } else {
            // Without memory the renderer carries on at native size; scale, dimensions and the
            // null pointer must agree, since other code tests them separately.
            g_scale = 1;
        }
    }
}

extern "C" int sw_renderer_scale(void) { return g_scale; }

extern "C" const uint16_t *sw_hires_surface(int *width, int *height) {
    if (width) *width = g_hr_w;
    if (height) *height = g_hr_h;
    return g_hr;
}

// Turning this on drops pending precise and perspective data and the filter. Turning it off brings
// back the requested filter, but triangle data must be sent again.
extern "C" void sw_set_faithful_authority(int on) {
    g_faithful_authority = on != 0;
    if (g_faithful_authority) {
        g_precise_valid = 0;
        g_perspective_valid = 0;
        g_texture_filter = 0;
    } else {
        g_texture_filter = g_texture_filter_req;
    }
}

extern "C" int sw_faithful_authority(void) { return g_faithful_authority; }

// Entry i belongs to vertex i of the next triangle, so the order must match that of the draw call.
extern "C" void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                        int32_t y2) {
    g_precise_x16[0] = x0;
    g_precise_y16[0] = y0;
    g_precise_x16[1] = x1;
    g_precise_y16[1] = y1;
    g_precise_x16[2] = x2;
    g_precise_y16[2] = y2;
    g_precise_valid = valid != 0 && !g_faithful_authority;
}

// The weights are divisors later, so a zero, negative or NaN weight sends the triangle back to
// affine mapping. The count goes up for usable weights even while faithful authority keeps them
// from being used.
extern "C" void sw_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    g_perspective_q[0] = q0;
    g_perspective_q[1] = q1;
    g_perspective_q[2] = q2;
    if (valid != 0 && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f) {
        g_perspective_triangles += 1;
        g_perspective_valid = g_faithful_authority ? 0 : 1;
    } else {
        g_perspective_valid = 0;
    }
}

extern "C" int sw_perspective_triangle_count(void) { return g_perspective_triangles; }

extern "C" void sw_set_texture_filter(int on) {
    g_texture_filter_req = on != 0;
    g_texture_filter = g_texture_filter_req && !g_faithful_authority;
}

extern "C" int sw_texture_filter(void) { return g_texture_filter; }

extern "C" void sw_set_semi_transparency(int enabled, int mode) {
    g_semi_trans_enabled = enabled;
    g_semi_trans_mode = mode & 3;
}

extern "C" void sw_set_mask_bits(int set, int check) {
    g_mask_set_bit = set;
    g_mask_check_bit = check;
}

// Four 5-bit fields from bit 0 up: mask x, mask y, offset x, offset y, in units of 8 texels.
extern "C" void sw_set_texture_window(uint32_t word) {
    g_tw_mask_x = uint8_t(word & 0x1F);
    g_tw_mask_y = uint8_t((word >> 5) & 0x1F);
    g_tw_off_x = uint8_t((word >> 10) & 0x1F);
    g_tw_off_y = uint8_t((word >> 15) & 0x1F);
}

// Cuts 8-bit factors to 5 bits: 128 becomes the neutral 16, and 255 becomes 31, nearly double
// brightness.
extern "C" void sw_set_color_modulation(int r, int g, int b, int raw) {
    g_mod_r = uint8_t((r & 0xFF) >> 3);
    g_mod_g = uint8_t((g & 0xFF) >> 3);
    g_mod_b = uint8_t((b & 0xFF) >> 3);
    g_raw_texture = raw;
}

extern "C" void sw_set_draw_area(int x1, int y1, int x2, int y2) {
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    g_clip_x1 = clamp(x1, 1023);
    g_clip_y1 = clamp(y1, 511);
    g_clip_x2 = clamp(x2, 1023);
    g_clip_y2 = clamp(y2, 511);
}

extern "C" void sw_get_draw_area(int *x1, int *y1, int *x2, int *y2) {
    if (x1) *x1 = g_clip_x1;
    if (y1) *y1 = g_clip_y1;
    if (x2) *x2 = g_clip_x2;
    if (y2) *y2 = g_clip_y2;
}

extern "C" void sw_set_draw_offset(int, int) {}

extern "C" void sw_uv_limits(int out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = g_uv_lim[i];
}

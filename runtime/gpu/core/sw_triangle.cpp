// Software triangles: flat, Gouraud, textured and shaded textured. Edges
// are walked in 32.32 fixed point, each row's x computed afresh from the
// edge's upper vertex, so two triangles sharing an edge agree on it and a
// split quadrilateral covers every pixel once (top-left style: left end of
// a span included, right end and bottom row excluded). Colours and texture
// coordinates are interpolated in f32 and truncated.

#include <algorithm>
#include <cstdint>

#include "gpu/core/sw_internal.h"
#include "gpu/core/sw_renderer.h"

namespace sw_detail {
namespace {

enum Kind { FLAT, GOURAUD, TEXTURED, SHADED_TEXTURED };

struct Vert {
    int32_t x, y;
    float u, v, q;
    int32_t c[3];  // 5-bit channels
};

// Position of one edge at a row, 32.32 fixed point, the slope rounded away
// from zero and the position taken as ceil(p) except within 2^-21 above an
// integer.
struct Edge {
    int64_t base;
    int64_t step;
    int32_t ya;
    void set(const Vert &a, const Vert &b) {
        const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
        ya = a.y;
        base = int64_t(a.x) * (int64_t(1) << 32) + 0xFFFFF800ll;
        if (dy <= 0) {
            step = 0;
            return;
        }
        const int64_t bias = dx > 0 ? dy - 1 : (dx < 0 ? -(dy - 1) : 0);
        step = (dx * (int64_t(1) << 32) + bias) / dy;
    }
    int32_t at(int32_t y) const { return int32_t((base + step * int64_t(y - ya)) >> 32); }
};

// Attributes of a span end, interpolated along an edge.
struct EdgeAttr {
    int32_t c[3];  // Gouraud: integer edge colour
    float cf[3];   // shaded textured: f32 edge colour
    float u, v;    // affine texture coordinates
    float q, uq, vq;
};

template <int K>
inline void edge_attr(const Vert &a, const Vert &b, float t, bool persp, EdgeAttr *e) {
    if (K == GOURAUD) {
        for (int i = 0; i < 3; ++i) e->c[i] = a.c[i] + int32_t(float(b.c[i] - a.c[i]) * t);
    }
    if (K == SHADED_TEXTURED) {
        for (int i = 0; i < 3; ++i) e->cf[i] = float(a.c[i]) + float(b.c[i] - a.c[i]) * t;
    }
    if (K == TEXTURED || K == SHADED_TEXTURED) {
        e->u = a.u + (b.u - a.u) * t;
        e->v = a.v + (b.v - a.v) * t;
        if (persp) {
            e->q = a.q + (b.q - a.q) * t;
            const float ua = a.u * a.q, va = a.v * a.q;
            e->uq = ua + (b.u * b.q - ua) * t;
            e->vq = va + (b.v * b.q - va) * t;
        }
    }
}

struct TexArgs {
    const TexSource *ts;
    bool persp;
    bool raw;
};

inline int clamp5(int c) { return c < 0 ? 0 : (c > 31 ? 31 : c); }

// The colour a texel is drawn with at span parameter s: raw texels as they
// are, textured spans modulated by the flat colour, shaded ones by the
// colour interpolated from the left edge (dcr, dcg, dcb: right minus left).
template <int K>
inline uint16_t texel_colour(uint16_t texel, bool raw, int mr, int mg, int mb, const EdgeAttr &L, float dcr,
                             float dcg, float dcb, float s) {
    if (raw || K == TEXTURED) return tint(texel, raw, mr, mg, mb);
    return modulate(texel, clamp5(int(L.cf[0] + dcr * s)), clamp5(int(L.cf[1] + dcg * s)),
                    clamp5(int(L.cf[2] + dcb * s)));
}

// Truncated coordinates a + d * s for eight span parameters, each lane
// rounded as the scalar expression.
inline __m128i lerp_trunc4(__m128 a, __m128 d, const float *s) {
    return _mm_cvttps_epi32(_mm_add_ps(a, _mm_mul_ps(d, _mm_loadu_ps(s))));
}

// Gouraud span: per channel cL + trunc((cR - cL) * s), clamped to 0..31.
// Without mask check or blending eight pixels are stored at once.
bool span_gouraud(uint16_t *row, int x0, int x1, int left, float div, const EdgeAttr &L, const EdgeAttr &R,
                  const PixelMode &m) {
    const __m128 dr = _mm_set1_ps(float(R.c[0] - L.c[0]));
    const __m128 dg = _mm_set1_ps(float(R.c[1] - L.c[1]));
    const __m128 db = _mm_set1_ps(float(R.c[2] - L.c[2]));
    const __m128i lr = _mm_set1_epi32(L.c[0]), lg = _mm_set1_epi32(L.c[1]), lb = _mm_set1_epi32(L.c[2]);
    const __m128 zero = _mm_setzero_ps();
    const __m128i lo = _mm_setzero_si128(), hi = _mm_set1_epi16(31);
    const bool direct = !m.check && !m.semi;
    bool any = false;
    alignas(16) float sv[8];
    alignas(16) uint16_t c[8];
    for (int xb = x0; xb < x1; xb += 8) {
        span_params8(xb - left, div, sv);
        __m128i ch[3];
        const __m128 d[3] = {dr, dg, db};
        const __m128i l[3] = {lr, lg, lb};
        for (int k = 0; k < 3; ++k) {
            const __m128i a = _mm_add_epi32(l[k], lerp_trunc4(zero, d[k], sv));
            const __m128i b = _mm_add_epi32(l[k], lerp_trunc4(zero, d[k], sv + 4));
            // Channel values are small: saturating packs keep them, then clamp.
            ch[k] = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(a, b), lo), hi);
        }
        const __m128i px =
            _mm_or_si128(ch[0], _mm_or_si128(_mm_slli_epi16(ch[1], 5), _mm_slli_epi16(ch[2], 10)));
        const int n = x1 - xb < 8 ? x1 - xb : 8;
        if (direct && n == 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + xb),
                             _mm_or_si128(px, _mm_set1_epi16(short(m.set))));
            any = true;
            continue;
        }
        _mm_store_si128(reinterpret_cast<__m128i *>(c), px);
        for (int i = 0; i < n; ++i) any |= put_plain_m(m, row + xb + i, c[i]);
    }
    return any;
}

// Affine nearest-texel span, depth fixed at compile time: coordinates come
// eight at a time (texture window applied), then each pixel fetches and
// stores.
template <int K, int Depth, bool Simple>
bool span_textured(uint16_t *row, int x0, int x1, int left, float div, const EdgeAttr &L, const EdgeAttr &R,
                   const TexSource &ts, const PixelMode &m, bool raw, int mr, int mg, int mb) {
    const float dcr = R.cf[0] - L.cf[0], dcg = R.cf[1] - L.cf[1], dcb = R.cf[2] - L.cf[2];
    const __m128 ua = _mm_set1_ps(L.u), va = _mm_set1_ps(L.v);
    const __m128 du = _mm_set1_ps(R.u - L.u), dv = _mm_set1_ps(R.v - L.v);
    const __m128i and_u = _mm_set1_epi32(ts.and_u & 0xFF), or_u = _mm_set1_epi32(ts.or_u);
    const __m128i and_v = _mm_set1_epi32(ts.and_v & 0xFF), or_v = _mm_set1_epi32(ts.or_v);
    bool any = false;
    alignas(16) float sv[8];
    alignas(16) int32_t uc[8], vc[8];
    for (int xb = x0; xb < x1; xb += 8) {
        span_params8(xb - left, div, sv);
        for (int h = 0; h < 8; h += 4) {
            const __m128i u = _mm_or_si128(_mm_and_si128(lerp_trunc4(ua, du, sv + h), and_u), or_u);
            const __m128i v = _mm_or_si128(_mm_and_si128(lerp_trunc4(va, dv, sv + h), and_v), or_v);
            _mm_store_si128(reinterpret_cast<__m128i *>(uc + h), u);
            _mm_store_si128(reinterpret_cast<__m128i *>(vc + h), v);
        }
        const int n = x1 - xb < 8 ? x1 - xb : 8;
        for (int i = 0; i < n; ++i) {
            const uint16_t texel = texel_fetch_w<Depth>(ts, unsigned(uc[i]), unsigned(vc[i]));
            if (texel == 0) continue;
            const uint16_t colour = texel_colour<K>(texel, raw, mr, mg, mb, L, dcr, dcg, dcb, sv[i]);
            any |= put_texel_t<Simple>(m, row + xb + i, texel, colour);
        }
    }
    return any;
}

template <int K, int Depth>
bool span_textured_any(uint16_t *row, int x0, int x1, int left, float div, const EdgeAttr &L,
                       const EdgeAttr &R, const TexSource &ts, const PixelMode &m, bool raw, int mr, int mg,
                       int mb) {
    if (!m.check && !m.semi)
        return span_textured<K, Depth, true>(row, x0, x1, left, div, L, R, ts, m, raw, mr, mg, mb);
    return span_textured<K, Depth, false>(row, x0, x1, left, div, L, R, ts, m, raw, mr, mg, mb);
}

template <int K>
void raster_triangle(const SwTarget &t, Vert v0, Vert v1, Vert v2, uint16_t flat, const TexArgs &tex) {
    // Sort by y: top, middle, bottom.
    if (v1.y < v0.y) std::swap(v0, v1);
    if (v2.y < v1.y) std::swap(v1, v2);
    if (v1.y < v0.y) std::swap(v0, v1);
    const Vert &top = v0, &mid = v1, &bot = v2;
    if (top.y == bot.y) return;

    Edge long_e, upper_e, lower_e;
    long_e.set(top, bot);
    upper_e.set(top, mid);
    lower_e.set(mid, bot);

    int y_start = std::max(top.y, t.clip_y1);
    y_start = std::max(y_start, 0);
    int y_end = std::min(bot.y, t.clip_y2 + 1);  // exclusive
    y_end = std::min(y_end, t.height);
    const float long_h = float(bot.y - top.y);
    const float upper_h = float(mid.y - top.y);
    const float lower_h = float(bot.y - mid.y);
    const bool filter = (K == TEXTURED || K == SHADED_TEXTURED) && g_texture_filter;
    const float off = sample_offset(t);
    const bool persp = tex.persp;
    const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
    // Neutral modulation (16 per channel) leaves texels unchanged: the same
    // as raw.
    const bool raw = tex.raw || (K == TEXTURED && mr == 16 && mg == 16 && mb == 16);
    const PixelMode mode = pixel_mode();
    const bool fast_flat = K == FLAT && !mode.check && !mode.semi;
    const uint16_t flat_store = uint16_t(flat | mode.set);

    for (int y = y_start; y < y_end; ++y) {
        const int32_t xl = long_e.at(y);
        const bool upper = y < mid.y;
        const int32_t xs = upper ? upper_e.at(y) : lower_e.at(y);
        int32_t left = xl, right = xs;
        if (left > right) std::swap(left, right);
        int x0 = std::max(left, t.clip_x1);
        if (x0 < 0) x0 = 0;
        int x1 = std::min(right, t.clip_x2 + 1);  // exclusive
        if (x1 > t.width) x1 = t.width;
        if (x0 >= x1) continue;
        uint16_t *row = t.pixels + size_t(y) * size_t(t.width);

        if (K == FLAT) {
            if (fast_flat) {
                std::fill(row + x0, row + x1, flat_store);
                note_row(t, y);
            } else {
                bool any = false;
                for (int x = x0; x < x1; ++x) any |= put_plain_m(mode, row + x, flat);
                if (any) note_row(t, y);
            }
            continue;
        }

        // Interpolation parameters along the two edges of this row.
        EdgeAttr el{}, es{};
        const float tl = float(y - top.y) / long_h;
        edge_attr<K>(top, bot, tl, persp, &el);
        if (upper)
            edge_attr<K>(top, mid, float(y - top.y) / upper_h, persp, &es);
        else
            edge_attr<K>(mid, bot, float(y - mid.y) / lower_h, persp, &es);
        const EdgeAttr &L = xl <= xs ? el : es;
        const EdgeAttr &R = xl <= xs ? es : el;
        const float div = float(std::max(1, right - left));
        bool any = false;

        if (K == GOURAUD) {
            any = span_gouraud(row, x0, x1, left, div, L, R, mode);
        } else if (!persp && !filter) {
            switch (tex.ts->depth) {
                case 0:
                    any =
                        span_textured_any<K, 0>(row, x0, x1, left, div, L, R, *tex.ts, mode, raw, mr, mg, mb);
                    break;
                case 1:
                    any =
                        span_textured_any<K, 1>(row, x0, x1, left, div, L, R, *tex.ts, mode, raw, mr, mg, mb);
                    break;
                default:
                    any =
                        span_textured_any<K, 2>(row, x0, x1, left, div, L, R, *tex.ts, mode, raw, mr, mg, mb);
                    break;
            }
        } else {
            const float du = R.u - L.u, dv = R.v - L.v;
            const float dq = R.q - L.q, duq = R.uq - L.uq, dvq = R.vq - L.vq;
            const float dcr = R.cf[0] - L.cf[0], dcg = R.cf[1] - L.cf[1], dcb = R.cf[2] - L.cf[2];
            for (int x = x0; x < x1; ++x) {
                const float s = float(x - left) / div;
                float u = L.u + du * s, v = L.v + dv * s;
                if (persp) {
                    const float q = L.q + dq * s;
                    if (q > 1e-12) {
                        u = (L.uq + duq * s) / q;
                        v = (L.vq + dvq * s) / q;
                    }
                }
                const uint16_t texel = sample(*tex.ts, u, v, filter, off);
                if (texel == 0) continue;
                const uint16_t colour = texel_colour<K>(texel, raw, mr, mg, mb, L, dcr, dcg, dcb, s);
                any |= put_texel_m(mode, row + x, texel, colour);
            }
        }
        if (any) note_row(t, y);
    }
}

// round(s * p / 65536), halves away from zero.
inline int32_t precise_to_target(int32_t p, int s) {
    const int64_t v = int64_t(s) * p;
    return v >= 0 ? int32_t((v + 0x8000) >> 16) : -int32_t((0x8000 - v) >> 16);
}

// Draws one triangle in the native pass, in the enlarged pass when there
// is an enlarged surface and in the wide pass when a wide target is
// current (the caller clears the one-shot data).
template <int K>
void draw_passes(Vert v[3], uint16_t flat, const TexArgs &tex) {
    raster_triangle<K>(native_target(), v[0], v[1], v[2], flat, tex);
    SwTarget hr;
    if (hires_target(&hr)) {
        const int s = g_scale;
        Vert w[3] = {v[0], v[1], v[2]};
        for (int i = 0; i < 3; ++i) {
            if (g_precise_valid) {
                w[i].x = precise_to_target(g_precise_x16[i], s);
                w[i].y = precise_to_target(g_precise_y16[i], s);
            } else {
                w[i].x = v[i].x * s;
                w[i].y = v[i].y * s;
            }
        }
        raster_triangle<K>(hr, w[0], w[1], w[2], flat, tex);
    }
    SwTarget wt;
    if (wide_target(&wt)) {
        const int s = g_scale, t = wide_shift();
        const WideStretch st = g_precise_valid ? WideStretch{false, 0.0f, 1.0f} : wide_stretch();
        Vert w[3] = {v[0], v[1], v[2]};
        for (int i = 0; i < 3; ++i) {
            if (g_precise_valid) {
                w[i].x = precise_to_target(g_precise_x16[i], s) + s * t;
                w[i].y = precise_to_target(g_precise_y16[i], s);
            } else {
                w[i].x = s * ((st.on ? stretch_x(st, v[i].x) : v[i].x) + t);
                w[i].y = s * v[i].y;
            }
        }
        raster_triangle<K>(wt, w[0], w[1], w[2], flat, tex);
    }
}

inline void split15(uint16_t c, int32_t out[3]) {
    out[0] = c & 31;
    out[1] = (c >> 5) & 31;
    out[2] = (c >> 10) & 31;
}

inline void split24(uint32_t c, int32_t out[3]) {
    out[0] = (c >> 3) & 31;
    out[1] = (c >> 11) & 31;
    out[2] = (c >> 19) & 31;
}

inline bool collinear(const Vert v[3]) {
    return int64_t(v[2].x - v[0].x) * (v[1].y - v[0].y) == int64_t(v[2].y - v[0].y) * (v[1].x - v[0].x);
}

// Clamp window of a textured triangle, per axis: a coordinate that changes
// along one screen axis only loses the texel at its far end.
void triangle_uv_limits(const Vert v[3], bool persp) {
    int lim[2][2];
    for (int axis = 0; axis < 2; ++axis) {
        int c[3];
        for (int i = 0; i < 3; ++i) c[i] = int(axis == 0 ? v[i].u : v[i].v);
        int mn = std::min({c[0], c[1], c[2]}), mx = std::max({c[0], c[1], c[2]});
        if (!persp) {
            const int64_t d =
                int64_t(v[2].y - v[0].y) * (v[1].x - v[0].x) - int64_t(v[2].x - v[0].x) * (v[1].y - v[0].y);
            if (d != 0) {
                const int64_t gx = int64_t(c[0]) * (v[1].y - v[2].y) + int64_t(c[1]) * (v[2].y - v[0].y) +
                                   int64_t(c[2]) * (v[0].y - v[1].y);
                const int64_t gy = int64_t(c[0]) * (v[2].x - v[1].x) + int64_t(c[1]) * (v[0].x - v[2].x) +
                                   int64_t(c[2]) * (v[1].x - v[0].x);
                // The screen gradient is G / D: its sign is that of G * D.
                if ((gx != 0) != (gy != 0) && mn < mx) {
                    const int64_t g = gx != 0 ? gx : gy;
                    const bool positive = (g > 0) == (d > 0);
                    if (positive)
                        mx -= 1;
                    else
                        mn += 1;
                }
            }
        }
        lim[axis][0] = mn;
        lim[axis][1] = mx;
    }
    set_uv_limits(lim[0][0], lim[0][1], lim[1][0], lim[1][1]);
}

}  // namespace
}  // namespace sw_detail

using namespace sw_detail;

extern "C" void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    if (g_vram) {
        Vert v[3] = {};
        v[0].x = x0, v[0].y = y0, v[1].x = x1, v[1].y = y1, v[2].x = x2, v[2].y = y2;
        draw_passes<FLAT>(v, colour, TexArgs{nullptr, false, false});
    }
    clear_one_shot();
}

extern "C" void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                                         int y2, uint16_t c2) {
    if (g_vram) {
        Vert v[3] = {};
        v[0].x = x0, v[0].y = y0, v[1].x = x1, v[1].y = y1, v[2].x = x2, v[2].y = y2;
        split15(c0, v[0].c);
        split15(c1, v[1].c);
        split15(c2, v[2].c);
        draw_passes<GOURAUD>(v, 0, TexArgs{nullptr, false, false});
    }
    clear_one_shot();
}

namespace {

void textured_common(Vert v[3], int clut_x, int clut_y, int page, bool shaded, bool raw) {
    if (!g_vram || collinear(v)) return;
    const bool persp = g_perspective_valid != 0;
    if (persp)
        for (int i = 0; i < 3; ++i) v[i].q = g_perspective_q[i];
    if (g_texture_filter) triangle_uv_limits(v, persp);
    const TexSource ts = tex_source(page, clut_x, clut_y);
    const TexArgs tex{&ts, persp, raw};
    if (shaded)
        draw_passes<SHADED_TEXTURED>(v, 0, tex);
    else
        draw_passes<TEXTURED>(v, 0, tex);
}

}  // namespace

extern "C" void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                          int x2, int y2, int u2, int v2, int clut_x, int clut_y, int page) {
    Vert v[3] = {};
    v[0].x = x0, v[0].y = y0, v[0].u = float(u0), v[0].v = float(v0);
    v[1].x = x1, v[1].y = y1, v[1].u = float(u1), v[1].v = float(v1);
    v[2].x = x2, v[2].y = y2, v[2].u = float(u2), v[2].v = float(v2);
    textured_common(v, clut_x, clut_y, page, false, g_raw_texture != 0);
    clear_one_shot();
}

extern "C" void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                                 int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                                 uint32_t c2, int clut_x, int clut_y, int page, int raw) {
    Vert v[3] = {};
    v[0].x = x0, v[0].y = y0, v[0].u = float(u0), v[0].v = float(v0);
    v[1].x = x1, v[1].y = y1, v[1].u = float(u1), v[1].v = float(v1);
    v[2].x = x2, v[2].y = y2, v[2].u = float(u2), v[2].v = float(v2);
    split24(c0, v[0].c);
    split24(c1, v[1].c);
    split24(c2, v[2].c);
    textured_common(v, clut_x, clut_y, page, true, raw != 0);
    clear_one_shot();
}

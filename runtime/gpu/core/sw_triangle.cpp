// Software triangles: flat, Gouraud, textured and shaded textured. Edges
// are walked in 32.32 fixed point, each row's x computed afresh from the
// edge's upper vertex, so two triangles sharing an edge agree on it and a
// split quadrilateral covers every pixel once (top-left style: left end of
// a span included, right end and bottom row excluded). Colours and texture
// coordinates come from the planes through the three vertices, evaluated
// per pixel and rounded to nearest, as the console's interpolators do (a
// Gouraud triangle whose colour changes only down the rows takes each
// row's colour, the same value, from its top and bottom vertices).
// Spans without perspective or filtering walk these planes in vector
// lanes, eight pixels at a time in 16-bit lanes where the planes' divisor
// allows, else four in 32-bit lanes, carrying the walks from each row's
// first pixel to the next row's.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gpu/core/sw_internal.h"
#include "gpu/core/sw_lanes.h"
#include "gpu/core/sw_renderer.h"

namespace sw_detail {
namespace {

enum Kind { FLAT, GOURAUD, TEXTURED, SHADED_TEXTURED };

struct Vert {
    int32_t x, y;
    float u, v, q;
    int32_t c[3];  // 8-bit channels
};

// Position of one edge at a row, 32.32 fixed point, the slope rounded away
// from zero and the position taken as ceil(p) except within 2^-21 above an
// integer.
struct Edge {
    int64_t base;
    int64_t step;
    int32_t ya;
    __attribute__((always_inline)) void set(const Vert &a, const Vert &b) {
        const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
        ya = a.y;
        base = int64_t(a.x) * (int64_t(1) << 32) + 0xFFFFF800ll;
        // Flat and vertical edges, and edges one row tall, need no division.
        if (dy <= 0 || dx == 0) {
            step = 0;
        } else if (dy == 1) {
            step = dx * (int64_t(1) << 32);
        } else {
            const int64_t bias = dx > 0 ? dy - 1 : -(dy - 1);
            step = (dx * (int64_t(1) << 32) + bias) / dy;
        }
    }
    int64_t pos(int32_t y) const { return base + step * int64_t(y - ya); }
};

// One attribute over the target as the triangle's plane: at pixel (x, y)
// its value is (n0 + kx * x + ky * y) / m, m > 0, in exact integers (the
// vertices' positions and values are integers); qk and rk split kx into
// floor(kx / m) and its remainder for walking along a row, inv is 1 / m.
// Left unset until a triangle's set-up fills it (a triangle's planes are
// made for every pass, and clearing them costs more than the short spans).
struct TriPlane {
    int64_t n0, kx, ky, m;
    int64_t qk, rk;
    int64_t qk4, rk4;  // the same for four pixels (plane_lanes4)
    // Quotient (modulo 2^32) and remainder of j * kx / m for j = 0..3: the
    // offsets of four consecutive pixels from the first.
    int32_t lane_q[4], lane_r[4];
    double inv;
    // The same for eight pixels, in 16-bit lanes (plane_lanes8, while m is
    // at most 2^15): the step of eight and the offsets of pixels 0..7.
    int64_t qk8, rk8;
    int16_t lane8_q[8], lane8_r[8];
};

// The same for the perspective weights, which are not integers.
struct TriPlaneF {
    double n0, kx, ky, inv;
};

// The plane of a constant value.
inline void tri_plane_const(TriPlane *p, int64_t value) {
    *p = TriPlane{value, 0, 0, 1, 0, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 1.0, 0, 0, {}, {}};
}

// Whether the three vertices have the same colour.
inline bool one_vertex_colour(const Vert v[3]) {
    for (int i = 0; i < 3; ++i)
        if (v[1].c[i] != v[0].c[i] || v[2].c[i] != v[0].c[i]) return false;
    return true;
}

// Twice the signed area of a triangle (64-bit products).
inline int64_t tri_area2(const Vert &a, const Vert &b, const Vert &c) {
    return int64_t(b.x - a.x) * (c.y - a.y) - int64_t(c.x - a.x) * (b.y - a.y);
}

// floor(n / m), m > 0; a zero n (a plane constant along one axis) needs no
// division.
inline int64_t tri_floor_div(int64_t n, int64_t m) {
    if (n == 0) return 0;
    const int64_t q = n / m;
    return (n % m != 0 && n < 0) ? q - 1 : q;
}

// What every plane through a triangle's vertices takes from their
// positions: the edges from the first vertex, twice the signed area d, the
// planes' shared divisor m = |2d| and its inverse.
struct TriShape {
    int64_t dx1, dy1, dx2, dy2, x0, y0, d, m;
    double inv;
};

inline TriShape tri_shape(const Vert v[3], int64_t d) {
    const int64_t m = d < 0 ? -2 * d : 2 * d;
    return TriShape{v[1].x - v[0].x, v[1].y - v[0].y, v[2].x - v[0].x, v[2].y - v[0].y, v[0].x, v[0].y, d, m,
                    1.0 / double(m)};
}

// The plane through the vertices' positions and values a[], sampled h half
// pixels right of and below each pixel's corner; with `round` the value is
// raised by half a unit so that its floor is the nearest integer (halves
// up), as the console's interpolators round. Inlined: a triangle's planes
// share their shape's terms.
__attribute__((always_inline)) inline void tri_plane(TriPlane *out, const TriShape &g, const int64_t a[3],
                                                     int h, bool round) {
    const int64_t da1 = a[1] - a[0], da2 = a[2] - a[0];
    const int64_t ax = da1 * g.dy2 - da2 * g.dy1, ay = da2 * g.dx1 - da1 * g.dx2;
    TriPlane &p = *out;
    p.m = g.m;
    p.n0 = 2 * g.d * a[0] + ax * (h - 2 * g.x0) + ay * (h - 2 * g.y0) + (round ? g.d : 0);
    p.kx = 2 * ax;
    p.ky = 2 * ay;
    if (g.d < 0) {
        p.n0 = -p.n0;
        p.kx = -p.kx;
        p.ky = -p.ky;
    }
    p.qk = tri_floor_div(p.kx, p.m);
    p.rk = p.kx - p.qk * p.m;
    p.inv = g.inv;
}

// The offsets of pixels 1..3 from a row's pixel and the step of four, for
// the four-pixel walks: each remainder below m after at most one carry.
void plane_lanes4(TriPlane *p) {
    int64_t lq = 0, lr = 0;
    p->lane_q[0] = p->lane_r[0] = 0;
    for (int j = 1; j <= 4; ++j) {
        lq += p->qk;
        lr += p->rk;
        if (lr >= p->m) {
            lr -= p->m;
            ++lq;
        }
        if (j < 4) {
            p->lane_q[j] = int32_t(uint32_t(lq));
            p->lane_r[j] = int32_t(lr);
        }
    }
    p->qk4 = lq;
    p->rk4 = lr;
}

// The same for pixels 1..7 and the step of eight, for the 16-bit walks
// (m at most 2^15). Pixel j lies j * kx / m = j * qk + j * rk / m further
// on: j * rk (below 2^18) and its quotient by m (below 8) are whole floats,
// so four lanes at a time take the quotient from a multiplication by 1 / m,
// set right by one step either way, and the remainder from it exactly. The
// quotients are kept modulo 2^16, the remainders (below m) as they are.
void plane_lanes8(TriPlane *p) {
    if (p->kx == 0) {
        // Constant along rows (v in most textured triangles): every pixel
        // of a row is its first's.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p->lane8_q), _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p->lane8_r), _mm_setzero_si128());
        p->qk8 = 0;
        p->rk8 = 0;
        return;
    }
    const int32_t rk = int32_t(p->rk), m = int32_t(p->m);
    const __m128 fm = _mm_set1_ps(float(m)), inv = _mm_set1_ps(1.0f / float(m)), one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps(), frk = _mm_set1_ps(float(rk));
    __m128i c[2], r[2];
    for (int h = 0; h < 2; ++h) {
        const float j0 = float(4 * h);
        const __m128 x = _mm_mul_ps(_mm_setr_ps(j0, j0 + 1.0f, j0 + 2.0f, j0 + 3.0f), frk);
        __m128 q = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(x, inv)));
        __m128 rem = _mm_sub_ps(x, _mm_mul_ps(q, fm));
        const __m128 over = _mm_cmpge_ps(rem, fm);
        q = _mm_add_ps(q, _mm_and_ps(over, one));
        rem = _mm_sub_ps(rem, _mm_and_ps(over, fm));
        const __m128 under = _mm_cmplt_ps(rem, zero);
        q = _mm_sub_ps(q, _mm_and_ps(under, one));
        rem = _mm_add_ps(rem, _mm_and_ps(under, fm));
        c[h] = _mm_cvttps_epi32(q);
        r[h] = _mm_cvttps_epi32(rem);
    }
    const __m128i q16 = _mm_add_epi16(
        _mm_mullo_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(int16_t(uint16_t(p->qk)))),
        _mm_packs_epi32(c[0], c[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p->lane8_q), q16);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p->lane8_r), _mm_packs_epi32(r[0], r[1]));
    // Pixel 8 from pixel 7.
    const int32_t r7 = _mm_cvtsi128_si32(_mm_shuffle_epi32(r[1], 3));
    const int32_t c7 = _mm_cvtsi128_si32(_mm_shuffle_epi32(c[1], 3));
    const int32_t r8 = r7 + rk, carry = r8 >= m ? 1 : 0;
    p->qk8 = uint32_t(8u * uint32_t(p->qk) + uint32_t(c7 + carry));
    p->rk8 = r8 - carry * m;
}

TriPlaneF tri_plane_f(const Vert v[3], const double a[3], int64_t d, int h) {
    const double dx1 = double(v[1].x - v[0].x), dy1 = double(v[1].y - v[0].y);
    const double dx2 = double(v[2].x - v[0].x), dy2 = double(v[2].y - v[0].y);
    const double da1 = a[1] - a[0], da2 = a[2] - a[0];
    const double ax = da1 * dy2 - da2 * dy1, ay = da2 * dx1 - da1 * dx2;
    double m = 2.0 * double(d);
    TriPlaneF p;
    p.n0 = m * a[0] + ax * (double(h) - 2.0 * v[0].x) + ay * (double(h) - 2.0 * v[0].y);
    p.kx = 2.0 * ax;
    p.ky = 2.0 * ay;
    p.inv = 1.0 / m;
    return p;
}

// floor(x) as an integer without the library call (a call per plane and
// row otherwise): truncation, less one for a negative non-integer; exact
// for every x inside the 64-bit range.
inline int64_t tri_floor_to_int(double x) {
    const int64_t t = int64_t(x);
    return double(t) > x ? t - 1 : t;
}

// A plane's floor walked along a row: the quotient and remainder of
// n / m, stepped one pixel at a time without dividing. The quotient wraps
// modulo 2^32, which keeps the low bits of texel coordinates exact.
struct PlaneWalk {
    uint32_t q, qk;
    int64_t r, rk, m;
    PlaneWalk() = default;
    PlaneWalk(const TriPlane &p, int x, int y) {
        // The floor of n / m by one multiplication: n is an exact integer
        // below 2^53 and the product errs far less than 1 / m, so at most
        // one correction step follows.
        const int64_t n = p.n0 + p.ky * y + p.kx * x;
        int64_t q0 = tri_floor_to_int(double(n) * p.inv);
        int64_t r0 = n - q0 * p.m;
        if (r0 < 0) {
            --q0;
            r0 += p.m;
        } else if (r0 >= p.m) {
            ++q0;
            r0 -= p.m;
        }
        q = uint32_t(q0);
        r = r0;
        qk = uint32_t(p.qk);
        rk = p.rk;
        m = p.m;
    }
    void step() {
        q += qk;
        r += rk;
        if (r >= m) {
            r -= m;
            ++q;
        }
    }
    // The value unrounded (a filtered sample's coordinate).
    double value() const { return double(int32_t(q)) + double(r) / double(m); }
};

// The attribute planes of one pass of a triangle.
struct TriPlanes {
    TriPlane c[3];        // 8-bit colour channels, rounded
    TriPlane u, v;        // texel coordinates, rounded (unrounded when filtered)
    TriPlaneF q, uq, vq;  // perspective: weight and weighted coordinates
};

// Three 8-bit channels in 32-bit lanes 0-2, clamped to 0-255 and cut to 5
// bits, in 16-bit lanes 0-2 (saturating to 16 bits keeps the clamp).
inline __m128i channels5_of(__m128i v) {
    return _mm_srli_epi16(
        _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128()), _mm_set1_epi16(255)), 3);
}

// The colour channels of a triangle whose colours change down the rows
// only (every channel's kx is 0), walked from row to row: each walk
// steps by ky / m. Where the channels share an m below 2^30 (vec) the
// three walks go together in lanes 0-2 of a vector, as PlaneWalk4's do.
struct RowColours {
    PlaneWalk c[3];
    bool vec;
    __m128i q, r, qk, rk, m, m1;
    void start(const TriPlanes &pl, int y) {
        for (int i = 0; i < 3; ++i) {
            const TriPlane &p = pl.c[i];
            c[i] = PlaneWalk(p, 0, y);
            const int64_t qk = tri_floor_div(p.ky, p.m);
            c[i].qk = uint32_t(qk);
            c[i].rk = p.ky - qk * p.m;
        }
        const int64_t mm = pl.c[0].m;
        vec = mm < (int64_t(1) << 30) && pl.c[1].m == mm && pl.c[2].m == mm;
        if (vec) {
            q = _mm_setr_epi32(int32_t(c[0].q), int32_t(c[1].q), int32_t(c[2].q), 0);
            r = _mm_setr_epi32(int32_t(c[0].r), int32_t(c[1].r), int32_t(c[2].r), 0);
            qk = _mm_setr_epi32(int32_t(c[0].qk), int32_t(c[1].qk), int32_t(c[2].qk), 0);
            rk = _mm_setr_epi32(int32_t(c[0].rk), int32_t(c[1].rk), int32_t(c[2].rk), 0);
            m = _mm_set1_epi32(int32_t(mm));
            m1 = _mm_set1_epi32(int32_t(mm - 1));
        }
    }
    void step() {
        if (vec) {
            r = _mm_add_epi32(r, rk);
            const __m128i carry = _mm_cmpgt_epi32(r, m1);
            r = _mm_sub_epi32(r, _mm_and_si128(carry, m));
            q = _mm_sub_epi32(_mm_add_epi32(q, qk), carry);
        } else {
            for (PlaneWalk &w : c) w.step();
        }
    }
    // tri_channel5 of the three channels in 16-bit lanes 0-2.
    __m128i channels5() const {
        return channels5_of(vec ? q : _mm_setr_epi32(int32_t(c[0].q), int32_t(c[1].q), int32_t(c[2].q), 0));
    }
};

struct TexArgs {
    const TexSource *ts;
    bool persp;
    bool raw;
};

// Sets up the planes of a pass whose target has scale s. Colours are
// sampled at each pixel's corner. Nearest texel coordinates are sampled
// where the console samples them at 1x; in an enlarged pass each pixel
// takes the coordinate of a native pixel centred on it (half a native
// pixel up and left of its own centre), so texels keep their places at
// every scale. Filtered coordinates are taken at the corner unrounded.
// Colour planes through one colour at every vertex are that colour's
// constant planes, whose floor is the same.
template <int K>
void tri_setup_planes(const Vert v[3], int64_t d, int s, bool filter, bool persp, bool one_colour,
                      TriPlanes *pl) {
    const TriShape g = tri_shape(v, d);
    if (K == GOURAUD || K == SHADED_TEXTURED) {
        for (int i = 0; i < 3; ++i) {
            if (one_colour) {
                tri_plane_const(&pl->c[i], v[0].c[i]);
                continue;
            }
            const int64_t a[3] = {v[0].c[i], v[1].c[i], v[2].c[i]};
            tri_plane(&pl->c[i], g, a, 0, true);
        }
    }
    if (K == TEXTURED || K == SHADED_TEXTURED) {
        const int h = filter ? 0 : 1 - s;
        const int64_t au[3] = {int64_t(v[0].u), int64_t(v[1].u), int64_t(v[2].u)};
        const int64_t av[3] = {int64_t(v[0].v), int64_t(v[1].v), int64_t(v[2].v)};
        tri_plane(&pl->u, g, au, h, !filter);
        tri_plane(&pl->v, g, av, h, !filter);
        if (persp) {
            const double q[3] = {v[0].q, v[1].q, v[2].q};
            const double uq[3] = {double(v[0].u) * v[0].q, double(v[1].u) * v[1].q, double(v[2].u) * v[2].q};
            const double vq[3] = {double(v[0].v) * v[0].q, double(v[1].v) * v[1].q, double(v[2].v) * v[2].q};
            pl->q = tri_plane_f(v, q, d, h);
            pl->uq = tri_plane_f(v, uq, d, h);
            pl->vq = tri_plane_f(v, vq, d, h);
        }
    }
}

// An interpolated 8-bit channel cut to 5 bits.
inline int tri_channel5(uint32_t q) {
    const int32_t c = int32_t(q);
    return (c < 0 ? 0 : (c > 255 ? 255 : c)) >> 3;
}

// Four consecutive pixels of one walk in the lanes of a vector, stepped
// four pixels at a time (remainders fit 32 bits on every surface this
// renderer makes: m is twice a triangle's area).
struct PlaneWalk4 {
    __m128i q, r, qk, rk, m, m1;
    PlaneWalk4() = default;
    PlaneWalk4(const TriPlane &p, int x, int y) {
        // Lane j is the first pixel's quotient and remainder plus those of
        // j * kx / m, the remainder's sum below 2m: one carry at most.
        const PlaneWalk w(p, x, y);
        qk = _mm_set1_epi32(int32_t(p.qk4));
        rk = _mm_set1_epi32(int32_t(p.rk4));
        m = _mm_set1_epi32(int32_t(p.m));
        m1 = _mm_set1_epi32(int32_t(p.m - 1));
        const __m128i r0 = _mm_add_epi32(_mm_set1_epi32(int32_t(w.r)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(p.lane_r)));
        const __m128i carry = _mm_cmpgt_epi32(r0, m1);
        r = _mm_sub_epi32(r0, _mm_and_si128(carry, m));
        q = _mm_sub_epi32(_mm_add_epi32(_mm_set1_epi32(int32_t(w.q)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(p.lane_q))),
                          carry);
    }
    // Moves lanes (q, r) by n / m where n = dq * m + dr, 0 <= dr < m.
    __attribute__((always_inline)) void move(__m128i &lq, __m128i &lr, __m128i dq, __m128i dr) const {
        lr = _mm_add_epi32(lr, dr);
        const __m128i carry = _mm_cmpgt_epi32(lr, m1);
        lr = _mm_sub_epi32(lr, _mm_and_si128(carry, m));
        lq = _mm_sub_epi32(_mm_add_epi32(lq, dq), carry);
    }
    void step() { move(q, r, qk, rk); }
    // Every lane moved by dq and dr (the same in every lane).
    void advance(__m128i dq, __m128i dr) { move(q, r, dq, dr); }
    // A quotient and remainder in every lane.
    static __m128i splat(int64_t v) { return _mm_set1_epi32(int32_t(uint32_t(v))); }
};

// Eight consecutive pixels of one walk in 16-bit lanes, stepped eight
// pixels at a time: for planes with m at most 2^15, whose remainders are
// kept less 2^15 so that the signed compare finds the carry up to 2m - 2.
// The quotients wrap modulo 2^16: exact where the plane's floor lies
// inside 16 bits, and in the low bits always.
struct PlaneWalk8 {
    __m128i q, r, qk, rk, m, m1;
    PlaneWalk8() = default;
    PlaneWalk8(const TriPlane &p, int x, int y) {
        const PlaneWalk w(p, x, y);
        qk = splat(p.qk8);
        rk = splat(p.rk8);
        m = splat(p.m);
        m1 = splat(p.m - 1 - 32768);
        const __m128i r0 =
            _mm_add_epi16(splat(w.r - 32768), _mm_loadu_si128(reinterpret_cast<const __m128i *>(p.lane8_r)));
        const __m128i carry = _mm_cmpgt_epi16(r0, m1);
        r = _mm_sub_epi16(r0, _mm_and_si128(carry, m));
        q = _mm_sub_epi16(
            _mm_add_epi16(splat(w.q), _mm_loadu_si128(reinterpret_cast<const __m128i *>(p.lane8_q))), carry);
    }
    __attribute__((always_inline)) void move(__m128i &lq, __m128i &lr, __m128i dq, __m128i dr) const {
        lr = _mm_add_epi16(lr, dr);
        const __m128i carry = _mm_cmpgt_epi16(lr, m1);
        lr = _mm_sub_epi16(lr, _mm_and_si128(carry, m));
        lq = _mm_sub_epi16(_mm_add_epi16(lq, dq), carry);
    }
    void step() { move(q, r, qk, rk); }
    void advance(__m128i dq, __m128i dr) { move(q, r, dq, dr); }
    static __m128i splat(int64_t v) { return _mm_set1_epi16(int16_t(uint16_t(v))); }
};

// A span's own copy of a walk's lanes, stepped by the constants of the
// walk it was taken from (which stays at the span's start for the row
// below).
template <class W>
struct SpanWalk {
    __m128i q, r;
    const W *k;
    explicit SpanWalk(const W &w) : q(w.q), r(w.r), k(&w) {}
    void step() { k->move(q, r, k->qk, k->rk); }
};
using SpanWalk4 = SpanWalk<PlaneWalk4>;
using SpanWalk8 = SpanWalk<PlaneWalk8>;

// The four-pixel walks of a triangle's planes at the start of the last
// span, carried down to the next row: a span starting dx pixels right of
// the one above starts at the walks above plus (ky + kx * dx) / m. The
// quotients and remainders of the last two dx seen are kept (a span
// follows an edge whose steps take at most two values); other rows start
// afresh.
template <class W>
struct RowWalksOf {
    static constexpr int kMax = 5;
    const TriPlane *plane[kMax];
    W w[kMax];
    int n = 0;
    int x = 0, y = 0;
    bool live = false;
    // The two dx kept (none at first: no span starts that far right).
    int dx_of[2] = {INT32_MIN, INT32_MIN};
    __m128i dq[2][kMax], dr[2][kMax];
    int victim = 0;

    void add(const TriPlane &p) { plane[n++] = &p; }
    // Starts the walks at (x0, y0); N is the number of planes added.
    template <int N>
    __attribute__((always_inline)) void start(int x0, int y0) {
        if (live && y0 == y + 1) {
            const int dx = x0 - x;
            const int s = dx_of[0] == dx ? 0 : (dx_of[1] == dx ? 1 : learn(dx));
            for (int i = 0; i < N; ++i) w[i].advance(dq[s][i], dr[s][i]);
            x = x0;
            y = y0;
        } else {
            restart(x0, y0);
        }
    }
    // Keeps the steps of a new dx in place of the older of the two.
    int learn(int dx) {
        const int s = victim;
        victim ^= 1;
        dx_of[s] = dx;
        for (int i = 0; i < n; ++i) {
            const TriPlane &p = *plane[i];
            const int64_t d = p.ky + p.kx * dx;
            const int64_t q = tri_floor_div(d, p.m);
            dq[s][i] = W::splat(q);
            dr[s][i] = W::splat(d - q * p.m);
        }
        return s;
    }
    void restart(int x0, int y0) {
        for (int i = 0; i < n; ++i) w[i] = W(*plane[i], x0, y0);
        x = x0;
        y = y0;
        live = true;
    }
};
using RowWalks = RowWalksOf<PlaneWalk4>;
using RowWalks8 = RowWalksOf<PlaneWalk8>;

// Whether a plane's floor stays inside 16-bit lanes at every pixel of
// columns xa..xb and rows ya..yb (a plane takes its extremes at the
// corners).
inline bool plane_fits16(const TriPlane &p, int xa, int xb, int ya, int yb) {
    const int64_t x0 = p.kx * xa, x1 = p.kx * xb, y0 = p.ky * ya, y1 = p.ky * yb;
    const int64_t lo = p.n0 + std::min(x0, x1) + std::min(y0, y1);
    const int64_t hi = p.n0 + std::max(x0, x1) + std::max(y0, y1);
    return lo >= -32768 * p.m && hi < 32767 * p.m;
}

// Gouraud span in 16-bit lanes, eight pixels at a time: each channel is
// the rounded 8-bit plane value, cut to 5 bits. Masked and blended pixels
// too are worked out in the lanes; the lanes past the span's end, and
// those of masked pixels, write back what the row holds. The last pixels
// of a row that has fewer than eight left go one at a time.
bool span_gouraud8(uint16_t *row, int width, int y, int x0, int x1, const PixelMode &m, RowWalks8 &rw) {
    rw.start<3>(x0, y);
    SpanWalk8 r(rw.w[0]), g(rw.w[1]), b(rw.w[2]);
    const __m128i lo = _mm_setzero_si128(), hi = _mm_set1_epi16(255), set = _mm_set1_epi16(short(m.set));
    const __m128i top = _mm_set1_epi16(short(0x8000));
    const bool direct = !m.check && !m.semi;
    alignas(16) uint16_t c[8];
    bool any = false;
    for (int x = x0; x < x1; x += 8) {
        const __m128i r5 = _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(r.q, lo), hi), 3);
        const __m128i g5 = _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(g.q, lo), hi), 3);
        const __m128i b5 = _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(b.q, lo), hi), 3);
        const __m128i px = _mm_or_si128(r5, _mm_or_si128(_mm_slli_epi16(g5, 5), _mm_slli_epi16(b5, 10)));
        const int n = x1 - x < 8 ? x1 - x : 8;
        __m128i *at = reinterpret_cast<__m128i *>(row + x);
        if (direct && n == 8) {
            _mm_storeu_si128(at, _mm_or_si128(px, set));
            any = true;
        } else if (x + 8 <= width) {
            const __m128i old = _mm_loadu_si128(at);
            __m128i keep = n < 8 ? lanes_from(n) : _mm_setzero_si128();
            if (m.check) keep = _mm_or_si128(keep, _mm_cmpeq_epi16(_mm_and_si128(old, top), top));
            const __m128i out = _mm_or_si128(m.semi ? blend_x8(old, px, m.mode) : px, set);
            _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, out)));
            any |= _mm_movemask_epi8(keep) != 0xFFFF;
        } else {
            _mm_store_si128(reinterpret_cast<__m128i *>(c), px);
            for (int i = 0; i < n; ++i) any |= put_plain_m(m, row + x + i, c[i]);
        }
        r.step();
        g.step();
        b.step();
    }
    return any;
}

// The 15-bit colour of a row whose colours change down the rows only.
inline uint16_t row_colour15(const RowColours &rc) {
    const __m128i c5 = rc.channels5();
    return uint16_t(_mm_extract_epi16(c5, 0) | (_mm_extract_epi16(c5, 1) << 5) |
                    (_mm_extract_epi16(c5, 2) << 10));
}

// Gouraud span of such a row: its one colour c, filled.
inline __attribute__((always_inline)) bool span_gouraud_row(uint16_t *row, int width, int x0, int x1,
                                                            uint16_t c, const PixelMode &m) {
    if (m.check || m.semi) return put_plain_row(m, row + x0, x1 - x0, width - x0, c);
    fill_row(row + x0, x1 - x0, uint16_t(c | m.set));
    return true;
}

// Gouraud span: each channel is the rounded 8-bit plane value, cut to 5
// bits; four pixels at a time (where nothing is masked or blended, a
// span's end too while the row has four pixels left).
bool span_gouraud(uint16_t *row, int width, int y, int x0, int x1, const TriPlanes &pl, const PixelMode &m,
                  RowWalks &rw) {
    if (pl.c[0].m >= (int64_t(1) << 30)) {
        // A triangle too large for 32-bit lanes: one pixel at a time.
        PlaneWalk r(pl.c[0], x0, y), g(pl.c[1], x0, y), b(pl.c[2], x0, y);
        bool any = false;
        for (int x = x0; x < x1; ++x, r.step(), g.step(), b.step())
            any |= put_plain_m(
                m, row + x,
                uint16_t(tri_channel5(r.q) | (tri_channel5(g.q) << 5) | (tri_channel5(b.q) << 10)));
        return any;
    }
    rw.start<3>(x0, y);
    SpanWalk4 r(rw.w[0]), g(rw.w[1]), b(rw.w[2]);
    const __m128i lo = _mm_setzero_si128(), hi = _mm_set1_epi16(255);
    const bool direct = !m.check && !m.semi;
    alignas(16) uint16_t c[8];
    bool any = false;
    for (int x = x0; x < x1; x += 4) {
        // Lanes 0-3 red, 4-7 green; then blue; clamped to 0..255, cut to 5 bits.
        const __m128i rg = _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(r.q, g.q), lo), hi), 3);
        const __m128i bb = _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(b.q, b.q), lo), hi), 3);
        const __m128i px =
            _mm_or_si128(rg, _mm_or_si128(_mm_slli_epi16(_mm_srli_si128(rg, 8), 5), _mm_slli_epi16(bb, 10)));
        const int n = x1 - x < 4 ? x1 - x : 4;
        if (direct && n == 4) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(row + x),
                             _mm_or_si128(px, _mm_set1_epi16(short(m.set))));
            any = true;
        } else if (direct && x + 4 <= width) {
            // A span's last pixels, merged with the row in one write: the
            // lanes past the span keep what the row holds.
            const __m128i keep =
                _mm_cmpgt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(short(n - 1)));
            const __m128i out = _mm_or_si128(px, _mm_set1_epi16(short(m.set)));
            const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + x));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(row + x),
                             _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, out)));
            any = true;
        } else {
            _mm_store_si128(reinterpret_cast<__m128i *>(c), px);
            for (int i = 0; i < n; ++i) any |= put_plain_m(m, row + x + i, c[i]);
        }
        r.step();
        g.step();
        b.step();
    }
    return any;
}

// Nearest-texel span without perspective, depth fixed at compile time:
// rounded plane coordinates through the texture window, then each pixel
// fetches and stores. Shaded spans modulate by the rounded 8-bit colour cut
// to 5 bits.
template <int K, int Depth, bool Simple>
bool span_textured(uint16_t *row, int y, int x0, int x1, const TriPlanes &pl, const TexSource &ts,
                   const PixelMode &m, bool raw, int mr, int mg, int mb) {
    PlaneWalk u(pl.u, x0, y), v(pl.v, x0, y);
    PlaneWalk cr(pl.c[0], x0, y), cg(pl.c[1], x0, y), cb(pl.c[2], x0, y);
    const unsigned and_u = unsigned(ts.and_u) & 0xFFu, or_u = unsigned(ts.or_u);
    const unsigned and_v = unsigned(ts.and_v) & 0xFFu, or_v = unsigned(ts.or_v);
    bool any = false;
    for (int x = x0; x < x1; ++x) {
        const uint16_t texel = texel_fetch_w<Depth>(ts, (u.q & and_u) | or_u, (v.q & and_v) | or_v);
        if (texel != 0) {
            uint16_t colour;
            if (raw || K == TEXTURED)
                colour = tint(texel, raw, mr, mg, mb);
            else
                colour = modulate(texel, tri_channel5(cr.q), tri_channel5(cg.q), tri_channel5(cb.q));
            any |= put_texel_t<Simple>(m, row + x, texel, colour);
        }
        u.step();
        v.step();
        if (K == SHADED_TEXTURED) {
            cr.step();
            cg.step();
            cb.step();
        }
    }
    return any;
}

// How a span's texels are coloured: as they are, modulated by the
// primitive's colour, modulated by the interpolated vertex colours, or
// by the row's colour where those change down the rows only; TC_DIM is
// TC_CONST with no factor above 16 (no product needs its clamp).
enum TexColour { TC_RAW, TC_CONST, TC_SHADED, TC_ROW, TC_DIM };

// Texels modulated channel by channel by 5-bit factors (16 leaves a
// channel unchanged), lane by lane in all eight 16-bit lanes.
inline __m128i modulate_lanes(__m128i t, __m128i fr, __m128i fg, __m128i fb) {
    const __m128i five = _mm_set1_epi16(31);
    const __m128i r = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(t, five), fr), 4), five);
    const __m128i g = _mm_min_epi16(
        _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 5), five), fg), 4), five);
    const __m128i b = _mm_min_epi16(
        _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 10), five), fb), 4), five);
    return _mm_or_si128(r, _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(b, 10)));
}

// Interpolated 8-bit channels of four pixels of two walks clamped to
// 0..255 and cut to 5 bits: a's in the low four 16-bit lanes, b's in the
// high four.
inline __m128i tri_channel5_x8(__m128i a, __m128i b) {
    const __m128i c = _mm_packs_epi32(a, b);
    return _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(c, _mm_setzero_si128()), _mm_set1_epi16(255)), 3);
}

// Four texels modulated by per-pixel factors: red's in lanes 0-3 of frg,
// green's in lanes 4-7, blue's in lanes 0-3 of fb. The result is in the
// low four lanes (the high four hold partial sums).
inline __m128i modulate_x4_shaded(__m128i t, __m128i frg, __m128i fb) {
    const __m128i five = _mm_set1_epi16(31);
    const __m128i trg = _mm_unpacklo_epi64(_mm_and_si128(t, five), _mm_and_si128(_mm_srli_epi16(t, 5), five));
    const __m128i prg = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(trg, frg), 4), five);
    const __m128i tb = _mm_and_si128(_mm_srli_epi16(t, 10), five);
    const __m128i pb = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(tb, fb), 4), five);
    return _mm_or_si128(prg, _mm_or_si128(_mm_slli_epi16(_mm_srli_si128(prg, 8), 5), _mm_slli_epi16(pb, 10)));
}

// What a textured span's vector walk takes from its triangle, in every
// lane: the texture window, the page's place in VRAM, the tint and the
// mask bit to set. Made once per triangle (its spans are short).
struct TexLanes {
    __m128i and_u, or_u, and_v, or_v, row_base, x_base;
    __m128i k[3], set;  // tint factors red, green, blue
    __m128i k8[3];      // the same pre-shifted for eight-pixel spans
    // The window and page in 16-bit lanes, for eight-pixel spans.
    __m128i and_u16, or_u16, and_v16, or_v16, row_base16, x_base16;
    __m128i or_x_base16;  // the window's offset and the page's first column, summed
    // The lanes of the eight-pixel spans (eight) or the four-pixel ones;
    // a triangle's spans take one kind or the other.
    void make(const TexSource &ts, int mr, int mg, int mb, uint16_t mask_set, bool eight) {
        k[0] = _mm_set1_epi16(short(mr));
        k[1] = _mm_set1_epi16(short(mg));
        k[2] = _mm_set1_epi16(short(mb));
        set = _mm_set1_epi16(short(mask_set));
        if (eight) {
            and_u16 = _mm_set1_epi16(short(ts.and_u & 0xFF));
            or_u16 = _mm_set1_epi16(short(ts.or_u));
            and_v16 = _mm_set1_epi16(short(ts.and_v & 0xFF));
            or_v16 = _mm_set1_epi16(short(ts.or_v));
            row_base16 = _mm_set1_epi16(short(ts.row_base));
            x_base16 = _mm_set1_epi16(short(ts.x_base));
            or_x_base16 = _mm_set1_epi16(short(ts.x_base + ts.or_u));
            pre_factors(k[0], k[1], k[2], k8);
        } else {
            and_u = _mm_set1_epi32(ts.and_u & 0xFF);
            or_u = _mm_set1_epi32(ts.or_u);
            and_v = _mm_set1_epi32(ts.and_v & 0xFF);
            or_v = _mm_set1_epi32(ts.or_v);
            row_base = _mm_set1_epi32(ts.row_base);
            x_base = _mm_set1_epi32(ts.x_base);
        }
    }
};

// Nearest-texel span without perspective, four pixels at a time: the
// coordinate and colour walks step in vector lanes, the texels' VRAM
// words and CLUT entries are fetched one by one, and where nothing is
// masked or blended the four stores merge with the row in one write (at
// a span's end too, while the row has four pixels left: the pixels past
// the end are written back as they were). Needs the planes' remainders to
// fit 32-bit lanes (m below 2^30).
template <int Depth, int Colour, bool Simple>
bool span_textured_x4(uint16_t *row, int width, int x0, int x1, const RowWalks &rw, const TexSource &ts,
                      const PixelMode &m, const TexLanes &tl) {
    SpanWalk4 u(rw.w[0]), v(rw.w[1]);
    SpanWalk4 cr(rw.w[Colour == TC_SHADED ? 2 : 0]);
    SpanWalk4 cg(rw.w[Colour == TC_SHADED ? 3 : 0]);
    SpanWalk4 cb(rw.w[Colour == TC_SHADED ? 4 : 0]);
    const __m128i &and_u = tl.and_u, &or_u = tl.or_u, &and_v = tl.and_v, &or_v = tl.or_v;
    const __m128i &row_base = tl.row_base, &x_base = tl.x_base;
    const __m128i m511 = _mm_set1_epi32(511), m1023 = _mm_set1_epi32(1023);
    const __m128i &kr = tl.k[0], &kg = tl.k[1], &kb = tl.k[2], &set = tl.set;
    const __m128i zero = _mm_setzero_si128();
    const uint16_t *vram = ts.vram, *clut = ts.clut;
    alignas(16) uint32_t idx[4], sh[4];
    alignas(16) uint16_t col[8];
    bool any = false;
    for (int x = x0; x < x1; x += 4) {
        const __m128i uu = _mm_or_si128(_mm_and_si128(u.q, and_u), or_u);
        const __m128i vv = _mm_or_si128(_mm_and_si128(v.q, and_v), or_v);
        const __m128i line = _mm_slli_epi32(_mm_and_si128(_mm_add_epi32(vv, row_base), m511), 10);
        const __m128i word = Depth == 0 ? _mm_srli_epi32(uu, 2) : (Depth == 1 ? _mm_srli_epi32(uu, 1) : uu);
        _mm_store_si128(reinterpret_cast<__m128i *>(idx),
                        _mm_or_si128(line, _mm_and_si128(_mm_add_epi32(word, x_base), m1023)));
        if (Depth == 0)
            _mm_store_si128(reinterpret_cast<__m128i *>(sh),
                            _mm_slli_epi32(_mm_and_si128(uu, _mm_set1_epi32(3)), 2));
        if (Depth == 1)
            _mm_store_si128(reinterpret_cast<__m128i *>(sh),
                            _mm_slli_epi32(_mm_and_si128(uu, _mm_set1_epi32(1)), 3));
        const uint32_t t[4] = {
            lane_texel<Depth>(vram, clut, idx[0], sh[0]), lane_texel<Depth>(vram, clut, idx[1], sh[1]),
            lane_texel<Depth>(vram, clut, idx[2], sh[2]), lane_texel<Depth>(vram, clut, idx[3], sh[3])};
        const __m128i tex = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(t[0] | (t[1] << 16))),
                                               _mm_cvtsi32_si128(int(t[2] | (t[3] << 16))));
        __m128i colour;
        if (Colour == TC_RAW)
            colour = _mm_and_si128(tex, _mm_set1_epi16(0x7FFF));
        else if (Colour == TC_CONST)
            colour = modulate_lanes(tex, kr, kg, kb);
        else
            colour = modulate_x4_shaded(tex, tri_channel5_x8(cr.q, cg.q), tri_channel5_x8(cb.q, cb.q));
        const int n = x1 - x < 4 ? x1 - x : 4;
        const __m128i clear = _mm_cmpeq_epi16(tex, zero);
        if (Simple && (n == 4 || x + 4 <= width)) {
            // Transparent texels and lanes past the span keep what the row
            // holds.
            __m128i keep = clear;
            if (n < 4)
                keep = _mm_or_si128(keep, _mm_cmpgt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7),
                                                          _mm_set1_epi16(short(n - 1))));
            const __m128i out =
                _mm_or_si128(_mm_or_si128(colour, _mm_and_si128(tex, _mm_set1_epi16(short(0x8000)))), set);
            const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + x));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(row + x),
                             _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, out)));
            any |= (_mm_movemask_epi8(keep) & 0xFF) != 0xFF;
        } else {
            _mm_store_si128(reinterpret_cast<__m128i *>(col), colour);
            for (int i = 0; i < n; ++i)
                if (t[i] != 0) any |= put_texel_m(m, row + x + i, uint16_t(t[i]), col[i]);
        }
        u.step();
        v.step();
        if (Colour == TC_SHADED) {
            cr.step();
            cg.step();
            cb.step();
        }
    }
    return any;
}

// The same eight pixels at a time in 16-bit lanes, for planes whose m is
// at most 2^15 (the coordinates need only their low bits; walked colours
// must keep inside 16 bits). Raw texels are stored as they are; others
// are modulated by factors k, pre-shifted (the primitive's colour, or a
// shaded span's colour where it changes down the rows only) or by the
// walked colours.
// Blending and the mask check (Simple: neither is on) are worked out in
// the lanes too. Where v is the same at every pixel of a row (RowV: its
// plane's kx is 0) the span reads one line of the page. Only the walks'
// lanes are copied into locals; their steps and the triangle's constants
// are read where they are used (a store to the row may alias them, but
// an operand read from memory costs no more than one in a register,
// while copies made for each span do).
// Inlined only into the out-of-line span and row loops below: inlined
// into the triangle's own loop, its walk constants were copied to the
// stack before every span.
template <int Depth, int Colour, bool RowV, bool Simple>
__attribute__((always_inline)) inline bool span_textured_x8(uint16_t *row, int width, int x0, int x1,
                                                            const RowWalks8 &rw, const TexSource &ts,
                                                            const PixelMode &m, const TexLanes &tl,
                                                            const __m128i k[3]) {
    SpanWalk8 u(rw.w[0]);
    SpanWalk8 v(rw.w[1]);
    SpanWalk8 cr(rw.w[Colour == TC_SHADED ? 2 : 0]);
    SpanWalk8 cg(rw.w[Colour == TC_SHADED ? 3 : 0]);
    SpanWalk8 cb(rw.w[Colour == TC_SHADED ? 4 : 0]);
    const __m128i m511 = _mm_set1_epi16(511), m1023 = _mm_set1_epi16(1023);
    const __m128i to_index = _mm_set1_epi32(1 | (1024 << 16));
    const __m128i lo = _mm_setzero_si128(), hi = _mm_set1_epi16(255);
    const uint16_t *const vram = ts.vram, *const clut = ts.clut;
    // The page line of a RowV span.
    const unsigned v_first = unsigned(_mm_cvtsi128_si32(v.q));
    const uint16_t *const line_at =
        vram +
        (((((v_first & unsigned(ts.and_v)) | unsigned(ts.or_v)) & 0xFFu) + unsigned(ts.row_base)) & 511u) *
            1024u;
    alignas(16) uint32_t idx[8];
    alignas(16) uint16_t sh[8], tx[8], col[8];
    __m128i stored = _mm_setzero_si128();  // lanes stored, over the span
    bool any = false;
    for (int x = x0; x < x1; x += 8) {
        // 15-bit columns take the window's offset with the page's (the
        // offset has no bits the window's mask keeps: adding it is or-ing).
        const __m128i uu = Depth == 2 ? _mm_and_si128(u.q, tl.and_u16)
                                      : _mm_or_si128(_mm_and_si128(u.q, tl.and_u16), tl.or_u16);
        const __m128i &x_base = Depth == 2 ? tl.or_x_base16 : tl.x_base16;
        __m128i tex;
        if (RowV) {
            tex = line_texels_x8<Depth>(line_at, clut, uu, x_base);
        } else {
            const __m128i word =
                Depth == 0 ? _mm_srli_epi16(uu, 2) : (Depth == 1 ? _mm_srli_epi16(uu, 1) : uu);
            const __m128i column = _mm_and_si128(_mm_add_epi16(word, x_base), m1023);
            const __m128i vv = _mm_or_si128(_mm_and_si128(v.q, tl.and_v16), tl.or_v16);
            const __m128i line = _mm_and_si128(_mm_add_epi16(vv, tl.row_base16), m511);
            // VRAM index column + 1024 * line, in 32-bit lanes.
            _mm_store_si128(reinterpret_cast<__m128i *>(idx),
                            _mm_madd_epi16(_mm_unpacklo_epi16(column, line), to_index));
            _mm_store_si128(reinterpret_cast<__m128i *>(idx + 4),
                            _mm_madd_epi16(_mm_unpackhi_epi16(column, line), to_index));
            lane_shifts_x8<Depth>(uu, sh);
            tex = gather_x8([&](int i) __attribute__((always_inline)) {
                return int(lane_texel<Depth>(vram, clut, idx[i], sh[i]));
            });
        }
        // The texel's colour; bit 15 only where it is the raw texel's.
        __m128i colour;
        if (Colour == TC_RAW) {
            colour = tex;
        } else if (Colour == TC_SHADED) {
            const __m128i fr = _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(cr.q, lo), hi), 3);
            const __m128i fg = _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(cg.q, lo), hi), 3);
            const __m128i fb = _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(cb.q, lo), hi), 3);
            __m128i f[3];
            pre_factors(fr, fg, fb, f);
            colour = modulate_lanes_pre(tex, f[0], f[1], f[2]);
        } else {
            colour = modulate_lanes_pre<Colour != TC_DIM>(tex, k[0], k[1], k[2]);
        }
        const int n = x1 - x;
        __m128i *at = reinterpret_cast<__m128i *>(row + x);
        if (n >= 8 || x + 8 <= width) {
            store_texels_x8<Simple>(at, tex, colour, n, m.check, m.semi, m.mode, tl.set, &stored);
        } else {
            _mm_store_si128(reinterpret_cast<__m128i *>(tx), tex);
            _mm_store_si128(reinterpret_cast<__m128i *>(col), colour);
            for (int i = 0; i < n; ++i)
                if (tx[i] != 0) any |= put_texel_m(m, row + x + i, tx[i], col[i]);
        }
        u.step();
        if (!RowV) v.step();
        if (Colour == TC_SHADED) {
            cr.step();
            cg.step();
            cb.step();
        }
    }
    return any || _mm_movemask_epi8(stored) != 0;
}

template <int Depth, int Colour>
bool span_textured_x4_any(uint16_t *row, int width, int x0, int x1, const RowWalks &rw, const TexSource &ts,
                          const PixelMode &m, const TexLanes &tl) {
    if (!m.check && !m.semi) return span_textured_x4<Depth, Colour, true>(row, width, x0, x1, rw, ts, m, tl);
    return span_textured_x4<Depth, Colour, false>(row, width, x0, x1, rw, ts, m, tl);
}

// Whether VRAM columns [x0, x1), at most 1024 of them, meet the texture
// page's words, wrapping at the right edge.
inline bool columns_meet_page(int x0, int x1, const TexSource &ts) {
    const int words = ts.depth == 0 ? 64 : (ts.depth == 1 ? 128 : 256);
    const int a = (x0 - ts.x_base) & 1023;
    return a < words || a + (x1 - x0) > 1024;
}

// Whether a native-pass span over columns [x0, x1) of row y may store
// where the texture page reads. The vector span fetches four texels before
// storing them, so a span that could feed its own later texels takes the
// pixel-by-pixel path, which reads each texel after the stores before it.
bool span_overlaps_page(const SwTarget &t, int y, int x0, int x1, const TexSource &ts) {
    if (t.pixels != g_vram) return false;
    if (((y - ts.row_base) & 511) >= 256) return false;
    return columns_meet_page(x0, x1, ts);
}

// Whether any native-pass span inside rows [ya, yb) and columns [xa, xb)
// may overlap the page as above: the rows, wrapping as VRAM's do, must
// meet the page's 256 and the columns its words.
bool box_overlaps_page(const SwTarget &t, int ya, int yb, int xa, int xb, const TexSource &ts) {
    if (t.pixels != g_vram || ya >= yb || xa >= xb) return false;
    const int a = (ya - ts.row_base) & 511;
    return (a < 256 || a + (yb - ya) > 512) && columns_meet_page(xa, xb, ts);
}

// A triangle's rows from the first drawn: the edges' positions stepped
// from row to row (the same sums Edge::pos makes afresh), the short edge
// switching to the lower one at the middle vertex, each row's span
// clipped to columns [x_lo, x_hi).
struct TriRows {
    int64_t long_p, long_step, short_p, short_step;
    const Edge *lower;
    int mid_y, x_lo, x_hi;
    // The span [x0, x1) of row y, asked for every row in turn from the
    // first; false where it is empty.
    __attribute__((always_inline)) bool span(int y, int &x0, int &x1) {
        if (y == mid_y) {
            short_p = lower->pos(y);
            short_step = lower->step;
        }
        int32_t left = int32_t(long_p >> 32), right = int32_t(short_p >> 32);
        long_p += long_step;
        short_p += short_step;
        if (left > right) std::swap(left, right);
        x0 = std::max(left, x_lo);
        x1 = std::min(right, x_hi);  // exclusive
        return x0 < x1;
    }
};

// The vertices sorted by y: top, middle, bottom.
struct TriSorted {
    const Vert &top, &mid, &bot;
};
__attribute__((always_inline)) inline TriSorted sort_by_y(const Vert given[3]) {
    const Vert *v0 = &given[0], *v1 = &given[1], *v2 = &given[2];
    if (v1->y < v0->y) std::swap(v0, v1);
    if (v2->y < v1->y) std::swap(v1, v2);
    if (v1->y < v0->y) std::swap(v0, v1);
    return TriSorted{*v0, *v1, *v2};
}

// The rows a triangle draws into t from y_start, to y_end (exclusive), and
// their spans' walk: the long edge and the short edge the first row meets
// (the lower one is set where the walk reaches the middle row before
// y_end). The edges live in the caller, the walk holds the lower one.
struct TriEdges {
    Edge long_e, short_e, lower_e;
    int y_start, y_end;
    __attribute__((always_inline)) TriRows rows(const SwTarget &t, const TriSorted &v) {
        long_e.set(v.top, v.bot);
        if (y_start < v.mid.y) {
            short_e.set(v.top, v.mid);
            if (v.mid.y < y_end) lower_e.set(v.mid, v.bot);
        } else {
            short_e.set(v.mid, v.bot);
            lower_e = short_e;  // the rows' walk takes it up at the middle row
        }
        const int x_lo = std::max(t.clip_x1, 0), x_hi = std::min(t.clip_x2 + 1, t.width);  // x_hi exclusive
        return TriRows{long_e.pos(y_start),
                       long_e.step,
                       short_e.pos(y_start),
                       short_e.step,
                       &lower_e,
                       v.mid.y,
                       x_lo,
                       x_hi};
    }
};
__attribute__((always_inline)) inline TriEdges tri_edges(const SwTarget &t, const TriSorted &v) {
    TriEdges e;
    e.y_start = std::max({v.top.y, t.clip_y1, 0});
    e.y_end = std::min({v.bot.y, t.clip_y2 + 1, t.height});  // exclusive
    return e;
}

// An eight-pixel textured span as the triangle picks it: one of
// span_textured_x8's forms, chosen once for all its rows.
using SpanX8 = bool (*)(uint16_t *row, int width, int x0, int x1, const RowWalks8 &rw, const TexSource &ts,
                        const PixelMode &m, const TexLanes &tl, const __m128i k[3]);

// One span of the form on its own, for rows that cannot all go in one
// loop (a row's own factors, or a page the spans may overlap).
template <int Depth, int Colour, bool RowV, bool Simple>
__attribute__((noinline)) bool span_x8(uint16_t *row, int width, int x0, int x1, const RowWalks8 &rw,
                                       const TexSource &ts, const PixelMode &m, const TexLanes &tl,
                                       const __m128i k[3]) {
    return span_textured_x8<Depth, Colour, RowV, Simple>(row, width, x0, x1, rw, ts, m, tl, k);
}

// The factors of a row whose colours change down the rows only: its
// three 5-bit channels, each spread over the lanes, pre-shifted.
inline void row_factors(const RowColours &rc, __m128i k[3]) {
    const __m128i c5 = rc.channels5();
    pre_factors(_mm_shuffle_epi32(_mm_shufflelo_epi16(c5, 0x00), 0),
                _mm_shuffle_epi32(_mm_shufflelo_epi16(c5, 0x55), 0),
                _mm_shuffle_epi32(_mm_shufflelo_epi16(c5, 0xAA), 0), k);
}

// Rows y..y_end - 1 of a triangle whose every span goes eight pixels at a
// time in one form, in one loop (a call per span cost more than many
// spans' pixels): with the same factors k, or (TC_ROW) each row with its
// own, from the rows' colours rc started at row y.
using RowsX8 = void (*)(TriRows rows, int y, int y_end, uint16_t *pixels, int width, RowWalks8 &rw,
                        const TexSource &ts, const PixelMode &m, const TexLanes &tl, const __m128i k[3],
                        RowColours *rc, RowNotes note);

// The colouring a span takes: a row's colour modulates its span as a
// primitive's does, so the row-colour rows share the constant-colour spans.
template <int Colour>
constexpr int SpanColour = Colour == TC_ROW ? TC_CONST : Colour;

template <int Depth, int Colour, bool RowV, bool Simple>
__attribute__((noinline)) void rows_x8(TriRows rows, int y, int y_end, uint16_t *pixels, int width,
                                       RowWalks8 &rw, const TexSource &ts, const PixelMode &m,
                                       const TexLanes &tl, const __m128i k[3], RowColours *rc,
                                       RowNotes note) {
    const int y_first = y;
    for (; y < y_end; ++y) {
        if (Colour == TC_ROW && y > y_first) rc->step();
        int x0, x1;
        if (!rows.span(y, x0, x1)) continue;
        rw.start<Colour == TC_SHADED ? 5 : 2>(x0, y);
        __m128i row_k[3];
        if (Colour == TC_ROW) row_factors(*rc, row_k);
        if (span_textured_x8<Depth, SpanColour<Colour>, RowV, Simple>(pixels + size_t(y) * size_t(width), width,
                                                                      x0, x1, rw, ts, m, tl,
                                                                      Colour == TC_ROW ? row_k : k))
            note(y);
    }
}

// Both of one form.
struct FormX8 {
    SpanX8 span;
    RowsX8 rows;
};

template <int Depth, int Colour, bool RowV, bool Simple>
FormX8 form_x8() {
    return FormX8{span_x8<Depth, SpanColour<Colour>, RowV, Simple>, rows_x8<Depth, Colour, RowV, Simple>};
}

template <int Depth, int Colour>
FormX8 span_x8_form(bool row_v, bool simple) {
    if (row_v) return simple ? form_x8<Depth, Colour, true, true>() : form_x8<Depth, Colour, true, false>();
    return simple ? form_x8<Depth, Colour, false, true>() : form_x8<Depth, Colour, false, false>();
}

// The form for a page depth and colouring (a row's colour modulates as a
// primitive's does, the rows' loop making each row's factors), v constant
// along rows or not, with neither the mask check nor blending on (simple)
// or not.
template <int Depth>
FormX8 span_x8_pick(TexColour colour, bool row_v, bool simple) {
    switch (colour) {
        case TC_RAW:
            return span_x8_form<Depth, TC_RAW>(row_v, simple);
        case TC_SHADED:
            return span_x8_form<Depth, TC_SHADED>(row_v, simple);
        case TC_DIM:
            return span_x8_form<Depth, TC_DIM>(row_v, simple);
        case TC_ROW:
            return span_x8_form<Depth, TC_ROW>(row_v, simple);
        default:
            return span_x8_form<Depth, TC_CONST>(row_v, simple);
    }
}

// A textured span without perspective or filtering where the triangle's
// planes do not allow eight pixels at a time: four at a time, else one at
// a time (a span that may feed its own texels, or planes too large for
// 32-bit lanes).
template <int K, int Depth>
bool span_textured_any(uint16_t *row, int width, int y, int x0, int x1, const TriPlanes &pl,
                       const TexSource &ts, const PixelMode &m, bool raw, int mr, int mg, int mb,
                       bool in_order, RowWalks &rw, const TexLanes &tl) {
    if (!in_order && pl.u.m < (int64_t(1) << 30)) {
        // Raw and flat-tinted spans walk the two coordinates, shaded ones
        // the colours too.
        if (raw || K == TEXTURED) {
            rw.start<2>(x0, y);
            if (raw) return span_textured_x4_any<Depth, TC_RAW>(row, width, x0, x1, rw, ts, m, tl);
            return span_textured_x4_any<Depth, TC_CONST>(row, width, x0, x1, rw, ts, m, tl);
        }
        rw.start<5>(x0, y);
        return span_textured_x4_any<Depth, TC_SHADED>(row, width, x0, x1, rw, ts, m, tl);
    }
    if (!m.check && !m.semi) return span_textured<K, Depth, true>(row, y, x0, x1, pl, ts, m, raw, mr, mg, mb);
    return span_textured<K, Depth, false>(row, y, x0, x1, pl, ts, m, raw, mr, mg, mb);
}

// Perspective-correct or filtered span: coordinates per pixel from the
// planes, the texel by the general sampler.
template <int K>
bool span_textured_general(uint16_t *row, int y, int x0, int x1, const TriPlanes &pl, const TexArgs &tex,
                           bool filter, float off, const PixelMode &m, bool raw, int mr, int mg, int mb) {
    PlaneWalk u(pl.u, x0, y), v(pl.v, x0, y);
    PlaneWalk cr(pl.c[0], x0, y), cg(pl.c[1], x0, y), cb(pl.c[2], x0, y);
    auto row_of = [y, x0](const TriPlaneF &p) { return p.n0 + p.ky * y + p.kx * x0; };
    double nq = row_of(pl.q), nuq = row_of(pl.uq), nvq = row_of(pl.vq);
    bool any = false;
    for (int x = x0; x < x1; ++x) {
        // Affine coordinates (rounded unless filtered), replaced by the
        // perspective-correct ones where the weight allows.
        double fu = filter ? u.value() : double(int32_t(u.q)), fv = filter ? v.value() : double(int32_t(v.q));
        if (tex.persp) {
            const double q = nq * pl.q.inv;
            if (q > 1e-12) {
                fu = (nuq * pl.uq.inv) / q;
                fv = (nvq * pl.vq.inv) / q;
                if (!filter) {
                    fu = std::floor(fu + 0.5);
                    fv = std::floor(fv + 0.5);
                }
            }
            nq += pl.q.kx;
            nuq += pl.uq.kx;
            nvq += pl.vq.kx;
        }
        u.step();
        v.step();
        uint16_t texel;
        if (filter)
            texel = texel_fetch_bilinear(*tex.ts, float(fu) + off, float(fv) + off);
        else
            texel = texel_fetch(*tex.ts, int(int64_t(fu) & 0xFF), int(int64_t(fv) & 0xFF));
        uint16_t colour = 0;
        if (texel != 0) {
            if (raw || K == TEXTURED)
                colour = tint(texel, raw, mr, mg, mb);
            else
                colour = modulate(texel, tri_channel5(cr.q), tri_channel5(cg.q), tri_channel5(cb.q));
            any |= put_texel_m(m, row + x, texel, colour);
        }
        if (K == SHADED_TEXTURED) {
            cr.step();
            cg.step();
            cb.step();
        }
    }
    return any;
}

// A Gouraud triangle whose colours change down the rows only (each
// channel's plane is flat along x: da1 * dy2 == da2 * dy1 for the edges
// from the first vertex) has at row y the colour of the line through its
// top and bottom vertices, H = bot.y - top.y rows apart:
//   c(y) = top.c + floor((2 * (bot.c - top.c) * (y - top.y) + H) / 2H),
// the same rational as the plane's and so the same floor, with a divisor
// far smaller than twice the area. While H < 2^14 the numerator stays
// below 2^23 in magnitude (|bot.c - top.c| <= 255, 0 <= y - top.y < H), so
// numerator and divisor are whole floats and their float quotient errs by
// less than 1 / 4H: it never reaches the next integer nor falls to the
// last, and its floor is exact. Each row then takes its colour with one
// vector division, and the triangle needs neither planes nor walks.
// False (nothing drawn) where the triangle is not such a one: no area,
// colour changing along x, or too tall.
__attribute__((always_inline)) inline bool gouraud_row_triangle(const SwTarget &t, const Vert given[3]) {
    const int64_t dx1 = given[1].x - given[0].x, dy1 = given[1].y - given[0].y;
    const int64_t dx2 = given[2].x - given[0].x, dy2 = given[2].y - given[0].y;
    if (dx1 * dy2 == dx2 * dy1) return false;
    // Non-zero where a channel changes along x.
    auto along_x = [&](int i) {
        return int64_t(given[1].c[i] - given[0].c[i]) * dy2 - int64_t(given[2].c[i] - given[0].c[i]) * dy1;
    };
    if ((along_x(0) | along_x(1) | along_x(2)) != 0) return false;
    const TriSorted v = sort_by_y(given);
    const Vert &top = v.top, &bot = v.bot;
    const int32_t h = bot.y - top.y;
    if (h >= (1 << 14)) return false;
    TriEdges edges = tri_edges(t, v);
    const int y_start = edges.y_start, y_end = edges.y_end;
    if (y_start >= y_end) return true;
    TriRows rows = edges.rows(t, v);
    const PixelMode mode = pixel_mode();
    const RowNotes note(t);
    // Lanes 0-2 red, green, blue.
    const __m128 slope = _mm_setr_ps(float(2 * (bot.c[0] - top.c[0])), float(2 * (bot.c[1] - top.c[1])),
                                     float(2 * (bot.c[2] - top.c[2])), 0.0f);
    const __m128 half = _mm_set1_ps(float(h)), div = _mm_set1_ps(float(2 * h));
    const __m128i base = _mm_setr_epi32(top.c[0], top.c[1], top.c[2], 0);
    // In locals: stores to the rows may alias the target and the vertices.
    uint16_t *const pixels = t.pixels;
    const int width = t.width, top_y = top.y;
    for (int y = y_start; y < y_end; ++y) {
        int x0, x1;
        if (!rows.span(y, x0, x1)) continue;
        const __m128 q = _mm_div_ps(_mm_add_ps(_mm_mul_ps(slope, _mm_set1_ps(float(y - top_y))), half), div);
        // floor: truncation, less one where that rose (negative quotients).
        const __m128i tq = _mm_cvttps_epi32(q);
        const __m128i fq = _mm_add_epi32(tq, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(tq), q)));
        const __m128i c5 = channels5_of(_mm_add_epi32(base, fq));
        // Red + green << 5 in the low 32 bits, blue << 10 in the next.
        const __m128i rgb = _mm_madd_epi16(c5, _mm_setr_epi16(1, 32, 1024, 0, 0, 0, 0, 0));
        const uint16_t colour = uint16_t(_mm_cvtsi128_si32(rgb) | _mm_extract_epi16(rgb, 2));
        if (span_gouraud_row(pixels + size_t(y) * size_t(width), width, x0, x1, colour, mode)) note(y);
    }
    return true;
}

// One triangle into target t through its attribute planes.
template <int K>
void raster_planes(const SwTarget &t, const Vert given[3], uint16_t flat, const TexArgs &tex) {
    const bool filter = (K == TEXTURED || K == SHADED_TEXTURED) && g_texture_filter;
    const bool persp = tex.persp;
    // Attribute planes, from the vertices in their given order.
    TriPlanes pl;
    bool same_colour = false;  // a shaded textured triangle's vertices share one colour
    if (K != FLAT) {
        // Planes a kind does not use still start walks in the pixel-by-pixel
        // spans: they hold constants.
        if (K == TEXTURED)
            for (int i = 0; i < 3; ++i) tri_plane_const(&pl.c[i], 0);
        if ((K == TEXTURED || K == SHADED_TEXTURED) && !persp)
            pl.q = pl.uq = pl.vq = TriPlaneF{0.0, 0.0, 0.0, 0.0};
        const int64_t d = tri_area2(given[0], given[1], given[2]);
        same_colour = K == SHADED_TEXTURED && one_vertex_colour(given);
        if (d == 0) {
            // No area: textured passes draw nothing; a Gouraud pass may
            // still cover a sliver, drawn in the first vertex's colour.
            if (K != GOURAUD) return;
            for (int i = 0; i < 3; ++i) tri_plane_const(&pl.c[i], given[0].c[i]);
        } else {
            tri_setup_planes<K>(given, d, t.scale < 1 ? 1 : t.scale, filter, persp, same_colour, &pl);
        }
    }

    const TriSorted v = sort_by_y(given);
    const Vert &top = v.top, &mid = v.mid, &bot = v.bot;
    if (top.y == bot.y) return;
    TriEdges edges = tri_edges(t, v);
    const int y_start = edges.y_start, y_end = edges.y_end;
    const float off = sample_offset(t);
    const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
    // Neutral modulation (16 per channel) leaves texels unchanged: the same
    // as raw.
    const bool raw = tex.raw || (K == TEXTURED && mr == 16 && mg == 16 && mb == 16);
    const PixelMode mode = pixel_mode();
    const bool fast_flat = K == FLAT && !mode.check && !mode.semi;
    const PlainRow flat_rows(mode, flat);
    const RowNotes note(t);
    // The planes the vector spans walk: colours for Gouraud; coordinates,
    // then colours unless raw, for textured. A triangle whose colours
    // change down the rows only takes each row's colour once and walks
    // none: a Gouraud row is filled with it, a shaded span modulates by
    // it. Spans go eight pixels at a time in 16-bit lanes where the
    // planes' divisor allows and the walked colours keep inside 16 bits
    // over the triangle's box; others four in 32-bit lanes. Each walked
    // plane gets the lane offsets of its walk.
    const bool shaded = K == GOURAUD || (K == SHADED_TEXTURED && !raw);
    const bool row_colour = shaded && pl.c[0].kx == 0 && pl.c[1].kx == 0 && pl.c[2].kx == 0;
    // A shaded textured triangle whose colours change down the rows neither
    // (one colour over its whole area) takes that colour once: its rows
    // tint as a primitive's colour does.
    const bool one_colour =
        K == SHADED_TEXTURED && row_colour && pl.c[0].ky == 0 && pl.c[1].ky == 0 && pl.c[2].ky == 0;
    // The vertices' columns, one more either side: a span's ends lie within them.
    const int box_x0 = std::min({top.x, mid.x, bot.x}) - 1, box_x1 = std::max({top.x, mid.x, bot.x}) + 1;
    bool lanes16 = false;
    if (K != FLAT && (K == GOURAUD || (!persp && !filter)) && y_start < y_end &&
        !(K == GOURAUD && row_colour)) {
        lanes16 = (K == GOURAUD ? pl.c[0].m : pl.u.m) <= 32768;
        if (lanes16 && shaded && !row_colour) {
            for (int i = 0; i < 3; ++i)
                lanes16 = lanes16 && plane_fits16(pl.c[i], box_x0, box_x1, y_start, y_end - 1);
        }
    }
    const bool colours = shaded && !(row_colour && (K == GOURAUD || lanes16));
    TexColour colour8 =
        !shaded ? (raw ? TC_RAW : TC_CONST) : (one_colour ? TC_CONST : (row_colour ? TC_ROW : TC_SHADED));
    if (colour8 == TC_CONST) {
        // The factors: the vertices' one colour, or the primitive's.
        const int fr = one_colour ? given[0].c[0] >> 3 : mr, fg = one_colour ? given[0].c[1] >> 3 : mg;
        const int fb = one_colour ? given[0].c[2] >> 3 : mb;
        if (fr <= 16 && fg <= 16 && fb <= 16) colour8 = TC_DIM;
    }
    const bool row_v = (K == TEXTURED || K == SHADED_TEXTURED) && pl.v.kx == 0;
    RowWalks rw;
    RowWalks8 rw8;
    auto walk = [&](TriPlane &p) {
        if (lanes16) {
            plane_lanes8(&p);
            rw8.add(p);
        } else {
            plane_lanes4(&p);
            rw.add(p);
        }
    };
    if (K == TEXTURED || K == SHADED_TEXTURED) {
        walk(pl.u);
        walk(pl.v);
    }
    if (colours)
        for (int i = 0; i < 3; ++i) walk(pl.c[i]);
    const uint16_t flat_store = uint16_t(flat | mode.set);
    // The vector walk's constants, for the kinds and samplings it draws.
    TexLanes lanes;
    FormX8 form8{nullptr, nullptr};
    if ((K == TEXTURED || K == SHADED_TEXTURED) && !persp && !filter) {
        lanes.make(*tex.ts, mr, mg, mb, mode.set, lanes16);
        if (lanes16) {
            const bool simple = !mode.check && !mode.semi;
            switch (tex.ts->depth) {
                case 0:
                    form8 = span_x8_pick<0>(colour8, row_v, simple);
                    break;
                case 1:
                    form8 = span_x8_pick<1>(colour8, row_v, simple);
                    break;
                default:
                    form8 = span_x8_pick<2>(colour8, row_v, simple);
                    break;
            }
        }
    }

    RowColours rc;  // started where row_colour and not one colour, read only then
    if (one_colour) {
        // The planes are constant: every pixel takes the vertices' colour
        // (one colour over the area implies they share it).
        pre_factors(_mm_set1_epi16(short(given[0].c[0] >> 3)), _mm_set1_epi16(short(given[0].c[1] >> 3)),
                    _mm_set1_epi16(short(given[0].c[2] >> 3)), lanes.k8);
    } else if (row_colour && y_start < y_end) {
        rc.start(pl, y_start);
    }

    // The rows' spans, the columns they may cover, and the surface, in
    // locals (stores to the rows may alias the target).
    TriRows rows = edges.rows(t, v);
    const int x_lo = rows.x_lo, x_hi = rows.x_hi;
    uint16_t *const pixels = t.pixels;
    const size_t pitch = size_t(t.width);
    // A textured triangle's spans are asked whether they overlap the page
    // only where its box does.
    bool near_page = false;
    if (K == TEXTURED || K == SHADED_TEXTURED) {
        near_page =
            box_overlaps_page(t, y_start, y_end, std::max(box_x0, x_lo), std::min(box_x1, x_hi), *tex.ts);
    }
    // Spans that all go eight at a time take their rows in one loop.
    const SpanX8 span8 = form8.span;
    if (span8 && !near_page) {
        form8.rows(rows, y_start, y_end, pixels, t.width, rw8, *tex.ts, mode, lanes, lanes.k8, &rc, note);
        return;
    }
    for (int y = y_start; y < y_end; ++y) {
        if (row_colour && !one_colour && y > y_start) rc.step();
        int x0, x1;
        if (!rows.span(y, x0, x1)) continue;
        uint16_t *row = pixels + size_t(y) * pitch;

        if (K == FLAT) {
            if (fast_flat) {
                fill_row(row + x0, x1 - x0, flat_store);
                note(y);
            } else if (flat_rows.put(row + x0, x1 - x0, t.width - x0)) {
                note(y);
            }
            continue;
        }

        // Whether this span reads the page line it stores to (it is then drawn
        // a pixel at a time, in order).
        const bool in_order = near_page && span_overlaps_page(t, y, x0, x1, *tex.ts);
        bool any = false;
        if (K == GOURAUD) {
            // Rows of one colour here only in triangles too tall for
            // gouraud_row_triangle's division.
            if (row_colour)
                any = span_gouraud_row(row, t.width, x0, x1, row_colour15(rc), mode);
            else if (lanes16)
                any = span_gouraud8(row, t.width, y, x0, x1, mode, rw8);
            else
                any = span_gouraud(row, t.width, y, x0, x1, pl, mode, rw);
        } else if (span8 && !in_order) {
            // Eight pixels at a time, colouring as picked.
            if (colour8 == TC_ROW) {
                __m128i k[3];
                row_factors(rc, k);
                rw8.start<2>(x0, y);
                any = span8(row, t.width, x0, x1, rw8, *tex.ts, mode, lanes, k);
            } else {
                if (colour8 == TC_SHADED)
                    rw8.start<5>(x0, y);
                else
                    rw8.start<2>(x0, y);
                any = span8(row, t.width, x0, x1, rw8, *tex.ts, mode, lanes, lanes.k8);
            }
        } else if (!persp && !filter) {
            switch (tex.ts->depth) {
                case 0:
                    any = span_textured_any<K, 0>(row, t.width, y, x0, x1, pl, *tex.ts, mode, raw, mr, mg, mb,
                                                  in_order, rw, lanes);
                    break;
                case 1:
                    any = span_textured_any<K, 1>(row, t.width, y, x0, x1, pl, *tex.ts, mode, raw, mr, mg, mb,
                                                  in_order, rw, lanes);
                    break;
                default:
                    any = span_textured_any<K, 2>(row, t.width, y, x0, x1, pl, *tex.ts, mode, raw, mr, mg, mb,
                                                  in_order, rw, lanes);
                    break;
            }
        } else {
            any = span_textured_general<K>(row, y, x0, x1, pl, tex, filter, off, mode, raw, mr, mg, mb);
        }
        if (any) note(y);
    }
}

// One triangle into target t. Gouraud triangles whose colours change down
// the rows only go their own short way, apart from the general set-up's
// frame.
template <int K>
inline void raster_triangle(const SwTarget &t, const Vert given[3], uint16_t flat, const TexArgs &tex) {
    if (K == GOURAUD && gouraud_row_triangle(t, given)) return;
    raster_planes<K>(t, given, flat, tex);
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
    raster_triangle<K>(native_target(), v, flat, tex);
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
        raster_triangle<K>(hr, w, flat, tex);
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
        raster_triangle<K>(wt, w, flat, tex);
    }
}

// A Gouraud vertex: its position and its 15-bit colour's channels as
// 8-bit values (each 5-bit channel shifted up by 3), made whole (one
// aggregate, no fields written twice).
inline Vert gouraud_vert(int x, int y, uint16_t c) {
    return Vert{x, y, 0.0f, 0.0f, 0.0f, {(c << 3) & 0xF8, (c >> 2) & 0xF8, (c >> 7) & 0xF8}};
}

// A 24-bit colour's 8-bit channels, red in the low byte.
inline void split24(uint32_t c, int32_t out[3]) {
    out[0] = int32_t(c & 0xFF);
    out[1] = int32_t((c >> 8) & 0xFF);
    out[2] = int32_t((c >> 16) & 0xFF);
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
        Vert v[3] = {gouraud_vert(x0, y0, c0), gouraud_vert(x1, y1, c1), gouraud_vert(x2, y2, c2)};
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

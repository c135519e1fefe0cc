// Vertex codes of the drawing programs, line-to-quad expansion and the
// sampling limits of textured primitives.

#include "gpu/gl/gl_vertex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gl_detail {

namespace {

uint32_t bits_of(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float float_of(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// sz + 2 with its three low mantissa bits free for flags.
uint32_t far_bits(float sz) { return bits_of(sz + 2.0f) & ~7u; }

}  // namespace

// Up to SZ 65535 the code is a whole number: mask 1, no dither, SZ 100.4 and cp 1 give 1 + 2 x
// (100 + 65536) = 131273. The largest is 524287, which a float holds exactly.
float geo_vertex_code(int mask, int dither, float sz, int cp) {
    const int m = mask ? 1 : 0, d = dither ? 1 : 0, c = cp ? 1 : 0;
    if (!(sz > 0.0f)) return float(m) + kGeoDitherCode * float(d);
    // The sign marks the far form, with the flags in the freed mantissa bits. Its values lie below
    // -65536, clear of kGeoDepthClearCode.
    if (sz > 65535.0f) return -float_of(far_bits(sz) | uint32_t(4 * d + 2 * c + m));
    // At least 1, because a depth rounded to 0 would read as no depth.
    const int z = std::max(1, int(sz + 0.5f));
    return float(m) + kGeoDitherCode * float(d) + 2.0f * float(z + 65536 * c);
}

// The signs are the reverse of the geometry code: ordinary depths are negative and keep their
// fraction (SZ 100 with cp gives -65636), far ones are positive and above 65536.
float tex_depth_code(float sz, int cp) {
    if (!(sz > 0.0f)) return 1.0f;
    if (sz > 65535.0f) return float_of(far_bits(sz) | (cp ? 2u : 0u));
    return -(sz + (cp ? 65536.0f : 0.0f));
}

// From (0,0) to (4,2) the centres are (0.5,0.5) and (4.5,2.5), the ends move out to (0,0.25) and
// (5,2.75), and each side lies 0.5 away in y.
void line_to_quad(const GeoVertex &a, const GeoVertex &b, GeoVertex out[6]) {
    const float p0x = a.x + 0.5f, p0y = a.y + 0.5f, p1x = b.x + 0.5f, p1y = b.y + 0.5f;
    const float dx = p1x - p0x, dy = p1y - p0y;
    float ex, ey, nx, ny;
    if (std::fabs(dx) >= std::fabs(dy)) {
        // Both deltas are zero here, so the line is a point; a fixed extension avoids dividing by
        // zero and yields a one-pixel square.
        if (dx == 0.0f) {
            ex = 0.5f;
            ey = 0.0f;
        } else {
            ex = dx > 0.0f ? 0.5f : -0.5f;
            ey = dy * ex / dx;
        }
        nx = 0.0f;
        ny = 0.5f;
    } else {
        ey = dy > 0.0f ? 0.5f : -0.5f;
        ex = dx * ey / dy;
        nx = 0.5f;
        ny = 0.0f;
    }
    // Copies, so each end keeps its own colour and code.
    GeoVertex A = a, B = b;
    A.x = p0x - ex;
    A.y = p0y - ey;
    B.x = p1x + ex;
    B.y = p1y + ey;
    auto at = [](GeoVertex v, float ox, float oy) {
        v.x += ox;
        v.y += oy;
        return v;
    };
    out[0] = at(A, -nx, -ny);
    out[1] = at(B, -nx, -ny);
    out[2] = at(A, nx, ny);
    out[3] = at(B, -nx, -ny);
    out[4] = at(A, nx, ny);
    out[5] = at(B, nx, ny);
}

// 260..300 gives 4..44, while 250..260 crosses a block and gives 0..255.
void uv_block_rule(int lo, int hi, int *out_lo, int *out_hi) {
    if ((lo >> 8) == (hi >> 8)) {
        *out_lo = lo & 255;
        *out_hi = hi & 255;
    } else {
        *out_lo = 0;
        *out_hi = 255;
    }
}

UvLimits triangle_uv_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3],
                            bool perspective, int bump[2]) {
    int out[2][2];
    // Twice the signed area; its sign gives the winding.
    const int64_t area = int64_t(xs[1] - xs[0]) * (ys[2] - ys[0]) - int64_t(xs[2] - xs[0]) * (ys[1] - ys[0]);
    for (int axis = 0; axis < 2; ++axis) {
        const int *c = axis == 0 ? us : vs;
        int mn = std::min({c[0], c[1], c[2]}), mx = std::max({c[0], c[1], c[2]});
        int64_t g = 0;
        bump[axis] = 0;
        if (!perspective && area != 0) {
            // gx and gy are the coordinate's screen gradients multiplied by area. Only their signs
            // matter, so nothing is divided.
            const int64_t gx = int64_t(c[0]) * (ys[1] - ys[2]) + int64_t(c[1]) * (ys[2] - ys[0]) +
                               int64_t(c[2]) * (ys[0] - ys[1]);
            const int64_t gy = int64_t(c[0]) * (xs[2] - xs[1]) + int64_t(c[1]) * (xs[0] - xs[2]) +
                               int64_t(c[2]) * (xs[1] - xs[0]);
            if ((gx != 0) != (gy != 0)) {
                g = gx != 0 ? gx : gy;
                // A negative area flips the gradient's sign, so it is undone here.
                if (area < 0) g = -g;
                // With u running 0 to 16 along x the limits become 0..15; running 16 to 0 they
                // become 1..16 with bump set.
                if (g > 0 && mn < mx) mx -= 1;
                if (g < 0 && mn < mx) mn += 1;
            }
        }
        // Trimming comes first: 128..256 becomes 128..255 and stays within one block.
        uv_block_rule(mn, mx, &out[axis][0], &out[axis][1]);
        if (g < 0) bump[axis] = 1;
    }
    return UvLimits{out[0][0], out[1][0], out[0][1], out[1][1]};
}

// u from 0 to 8 gives 0..7, from 8 to 0 gives 1..8; equal ends keep their single texel.
UvLimits rect_uv_limits(int u0, int v0, int u1, int v1) {
    int out[2][2];
    const int a[2] = {u0, v0}, b[2] = {u1, v1};
    for (int axis = 0; axis < 2; ++axis) {
        int mn = std::min(a[axis], b[axis]), mx = std::max(a[axis], b[axis]);
        const int d = b[axis] - a[axis];
        if (d >= 1 && mn < mx)
            mx -= 1;
        else if (d < 0 && mn < mx)
            mn += 1;
        uv_block_rule(mn, mx, &out[axis][0], &out[axis][1]);
    }
    return UvLimits{out[0][0], out[1][0], out[0][1], out[1][1]};
}

// No far texel is dropped here: 0, 16, 0 gives 0..16.
UvLimits triangle_uv_range(const int us[3], const int vs[3]) {
    int out[2][2];
    for (int axis = 0; axis < 2; ++axis) {
        const int *c = axis == 0 ? us : vs;
        uv_block_rule(std::min({c[0], c[1], c[2]}), std::max({c[0], c[1], c[2]}), &out[axis][0],
                      &out[axis][1]);
    }
    return UvLimits{out[0][0], out[1][0], out[0][1], out[1][1]};
}

}  // namespace gl_detail

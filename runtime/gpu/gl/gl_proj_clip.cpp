// Homogeneous clipping of projected triangles against the near plane and
// the screen rectangle, on two small arrays on the stack.

#include "gpu/gl/gl_proj_clip.h"

#include <algorithm>
#include <cstring>

namespace gl_detail {

namespace {

using Vertex = double[kProjComponents];

// The signed distance of a vertex from plane p (kept side >= 0).
inline double plane_value(int p, const Vertex &v, const GlProjClipRect &r) {
    switch (p) {
        case 0:
            return v[kProjW] - 1.0;
        case 1:
            return v[kProjX] - r.x_min * v[kProjW];
        case 2:
            return r.x_max * v[kProjW] - v[kProjX];
        case 3:
            return v[kProjY] - r.y_min * v[kProjW];
        default:
            return r.y_max * v[kProjW] - v[kProjY];
    }
}

// One Sutherland-Hodgman pass; returns the new count.
int clip_plane(int p, const Vertex *src, int n, Vertex *dst, const GlProjClipRect &r) {
    int m = 0;
    double d[kProjClipMaxVerts];
    for (int i = 0; i < n; ++i) d[i] = plane_value(p, src[i], r);
    for (int i = 0; i < n; ++i) {
        const int j = i + 1 == n ? 0 : i + 1;
        const double da = d[i], db = d[j];
        if (da >= 0.0 && m < kProjClipMaxVerts) std::memcpy(dst[m++], src[i], sizeof(Vertex));
        if (((da > 0.0 && db < 0.0) || (da < 0.0 && db > 0.0)) && m < kProjClipMaxVerts) {
            const double t = da / (da - db);
            for (int k = 0; k < kProjComponents; ++k) dst[m][k] = src[i][k] + t * (src[j][k] - src[i][k]);
            ++m;
        }
    }
    return m;
}

}  // namespace

GlProjClipRect gl_proj_clip_rect(int x1, int y1, int x2, int y2, int wide_left, int wide_right) {
    GlProjClipRect r;
    r.x_min = double(std::min(wide_left, x1)) - 1.0;
    r.x_max = double(std::max(wide_right, x2 + 1)) + 1.0;
    r.y_min = double(y1) - 1.0;
    r.y_max = double(y2) + 1.0;
    return r;
}

int gl_proj_clip(const double in[3][kProjComponents], const GlProjClipRect &rect,
                 double out[kProjClipMaxVerts][kProjComponents]) {
    Vertex a[kProjClipMaxVerts], b[kProjClipMaxVerts];
    std::memcpy(a, in, 3 * sizeof(Vertex));
    int n = 3;
    Vertex *src = a, *dst = b;
    for (int p = 0; p < 5; ++p) {
        n = clip_plane(p, src, n, dst, rect);
        if (n == 0) return 0;
        std::swap(src, dst);
    }
    if (n < 3) return 0;
    std::memcpy(out, src, size_t(n) * sizeof(Vertex));
    return n;
}

}  // namespace gl_detail

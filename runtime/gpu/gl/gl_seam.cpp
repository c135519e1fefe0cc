// PGXP seam widening of whole triangle records: the triangle grows by the
// seam width and each new vertex's colour, texture coordinates and
// perspective weight are carried over from the old corners with its
// barycentric weights, before the depths of the new corners are set.

#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_vertex.h"

namespace gl_detail {

namespace {

// Weights of new vertex k: affine, or multiplied by `inv` (1/z or q) of the
// old corners and renormalised when that sum is above 1e-12.
void weights_for(const float w[9], int k, const float inv[3], bool persp, double out[3]) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        out[i] = w[3 * k + i];
        if (persp) {
            out[i] *= inv[i];
            sum += out[i];
        }
    }
    if (!persp) return;
    if (sum > 1e-12) {
        for (int i = 0; i < 3; ++i) out[i] /= sum;
    } else {
        for (int i = 0; i < 3; ++i) out[i] = w[3 * k + i];
    }
}

double mix(const double w[3], float a, float b, float c) { return w[0] * a + w[1] * b + w[2] * c; }

}  // namespace

int seam_widen_geo(GeoVertex v[3], float z[3], int cpersp) {
    float x[3] = {v[0].x, v[1].x, v[2].x}, y[3] = {v[0].y, v[1].y, v[2].y}, w[9];
    if (!seam_expand(y, x, pgxp_seam_width(), w)) return 0;
    const GeoVertex old[3] = {v[0], v[1], v[2]};
    const float inv[3] = {z[0] != 0.0f ? 1.0f / z[0] : 0.0f, z[1] != 0.0f ? 1.0f / z[1] : 0.0f,
                          z[2] != 0.0f ? 1.0f / z[2] : 0.0f};
    for (int k = 0; k < 3; ++k) {
        double c[3];
        weights_for(w, k, inv, cpersp != 0, c);
        v[k].x = x[k];
        v[k].y = y[k];
        v[k].r = float(mix(c, old[0].r, old[1].r, old[2].r));
        v[k].g = float(mix(c, old[0].g, old[1].g, old[2].g));
        v[k].b = float(mix(c, old[0].b, old[1].b, old[2].b));
    }
    seam_sz(w, z);
    return 1;
}

int seam_widen_tex(TexVertex v[3], float z[3], int cpersp) {
    float x[3] = {v[0].x, v[1].x, v[2].x}, y[3] = {v[0].y, v[1].y, v[2].y}, w[9];
    if (!seam_expand(y, x, pgxp_seam_width(), w)) return 0;
    const TexVertex old[3] = {v[0], v[1], v[2]};
    const bool has_q = old[0].q != 0.0f || old[1].q != 0.0f || old[2].q != 0.0f;
    const float q[3] = {old[0].q, old[1].q, old[2].q};
    const float inv[3] = {z[0] != 0.0f ? 1.0f / z[0] : 0.0f, z[1] != 0.0f ? 1.0f / z[1] : 0.0f,
                          z[2] != 0.0f ? 1.0f / z[2] : 0.0f};
    for (int k = 0; k < 3; ++k) {
        double uvw[3], cw[3], aw[3];
        weights_for(w, k, q, has_q, uvw);
        weights_for(w, k, has_q ? q : inv, cpersp != 0, cw);
        weights_for(w, k, q, false, aw);
        v[k].x = x[k];
        v[k].y = y[k];
        v[k].u = float(mix(uvw, old[0].u, old[1].u, old[2].u));
        v[k].v = float(mix(uvw, old[0].v, old[1].v, old[2].v));
        v[k].r = float(mix(cw, old[0].r, old[1].r, old[2].r));
        v[k].g = float(mix(cw, old[0].g, old[1].g, old[2].g));
        v[k].b = float(mix(cw, old[0].b, old[1].b, old[2].b));
        if (has_q) {
            const double nq = mix(aw, q[0], q[1], q[2]);
            if (nq > 1e-9) v[k].q = float(nq);
        }
    }
    seam_sz(w, z);
    return 1;
}

}  // namespace gl_detail

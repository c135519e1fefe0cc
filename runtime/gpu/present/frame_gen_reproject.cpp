// The raw captures of the recorded frame and their conversion into list
// primitives; the depth scale and self-moving-primitive test of the
// reprojection.
#include "gpu/present/frame_gen_reproject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// No lock guards this store, so adding, converting and resetting must not overlap.
std::vector<FgRawCapture> s_raw;

constexpr std::uint32_t kFnvBasis = 0x811c9dc5u;

std::uint32_t fbits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

}  // namespace

void fg_capture_reset(void) { s_raw.clear(); }

// A failed allocation becomes 0 instead of an exception; the recorder then marks the frame
// partial.
int fg_capture_add(const FgRawCapture* c) {
    try {
        s_raw.push_back(*c);
    } catch (...) {
        return 0;
    }
    return 1;
}

int fg_capture_convert(FgPrimList* list, int x, int y, int w, int h) {
    for (const FgRawCapture& c : s_raw) {
        // The box is inclusive but the rectangle's far edge is not: with x = 0 and w = 320, a box
        // starting at 320 is skipped and one ending at 0 is kept.
        if (!(c.box[2] >= x && c.box[0] < x + w && c.box[3] >= y && c.box[1] < y + h)) continue;
        FgPrim p{};
        p.cmd_index = c.id;
        // Relative to the origin, so the same drawing in two buffers gives equal keys: y 256 to
        // 495 with origin 256 becomes 0 to 239.
        const float rel[4] = {float(c.area[0] - x), float(c.area[1] - y), float(c.area[2] - x),
                              float(c.area[3] - y)};
        const std::uint32_t words[4] = {fbits(rel[0]), fbits(rel[1]), fbits(rel[2]), fbits(rel[3])};
        p.content_key = fg_hash(c.hash_word, words, 4);
        // Hashes the drawing area alone, so triangles sharing an area share this key whatever
        // their content.
        p.view_key = fg_hash(kFnvBasis, words, 4);
        std::memcpy(p.area, rel, sizeof rel);
        for (int v = 0; v < 3; ++v) {
            p.src_id[v] = c.src_id[v];
            p.sx[v] = c.sx[v] - float(x);
            p.sy[v] = c.sy[v] - float(y);
            for (int k = 0; k < 3; ++k) p.vpos[v][k] = c.vpos[v][k];
            p.proj_h[v] = c.proj_h[v];
            p.depth[v] = c.depth[v] >= 1.0f ? c.depth[v] : 0.0f;
        }
        if (!fg_prims_add(list, &p)) return 0;
    }
    return 1;
}

double rp_pz_scale(const FgPrimList* list) {
    std::vector<float> r;
    for (std::uint32_t i = 0; list && i < list->count; ++i)
        for (int v = 0; v < 3; ++v) {
            const float d = list->prims[i].depth[v], z = list->prims[i].vpos[v][2];
            if (d >= 1.0f && z >= 1.0f) r.push_back(d / z);
        }
    if (r.size() <= 15) return 1.0;
    std::sort(r.begin(), r.end());
    // With an even count this is the upper middle: of 16 samples, the ninth smallest.
    return r[r.size() / 2];
}

// One vertex off the camera motion is enough for 1. A 0 can also mean that the view has no usable
// fit.
int rp_is_car(const FgCamFit* fit, int view, const float older[3][3], const float newer[3][3]) {
    float m[9], t[3];
    if (!fit || view < 0 || view >= int(std::min<std::uint32_t>(fit->views, 4)) || !fit->view[view].ok)
        return 0;
    if (!fg_view_affine_older(fit, view, 1.0, m, t)) return 0;
    for (int k = 0; k < 3; ++k) {
        const float* a = older[k];
        double d2 = 0.0;
        for (int r = 0; r < 3; ++r) {
            const double q =
                double(m[3 * r]) * a[0] + double(m[3 * r + 1]) * a[1] + double(m[3 * r + 2]) * a[2] + t[r];
            d2 += (q - newer[k][r]) * (q - newer[k][r]);
        }
        // The tolerance grows with depth: 4 units at z = 99, 40 at z = 999.
        if (std::sqrt(d2) > 0.04 * (std::fabs(double(newer[k][2])) + 1.0)) return 1;
    }
    return 0;
}

int rp_mover_place(const FgPrim* p, const FgPlacement pl[3], const FgCamFit* fit, double f, float xs[3],
                   float ys[3]) {
    if (!p || !pl || !fit) return 0;
    const int view = pl[0].view;
    float older[3][3];
    for (int k = 0; k < 3; ++k) {
        // All three vertices must share the first one's view, since a single camera motion is
        // tested against them.
        if (pl[k].kind != kFgByObject || pl[k].view != view || !p->src_id[k]) return 0;
        for (int j = 0; j < 3; ++j) older[k][j] = pl[k].first[j];
    }
    const float w = std::max({p->sx[0], p->sx[1], p->sx[2]}) - std::min({p->sx[0], p->sx[1], p->sx[2]});
    const float h = std::max({p->sy[0], p->sy[1], p->sy[2]}) - std::min({p->sy[0], p->sy[1], p->sy[2]});
    if (!(w <= 96.0f && h <= 64.0f)) return 0;
    if (!rp_is_car(fit, view, older, p->vpos)) return 0;
    for (int k = 0; k < 3; ++k) {
        const double z = p->vpos[k][2], z0 = older[k][2];
        const double z1 = z0 + (z - z0) * f;
        // Both depths are divisors below. Leaving here can follow writes for earlier vertices, so
        // xs and ys mean nothing after a 0.
        if (z < 1.0 || z1 < 1.0) return 0;
        const double x1 = older[k][0] + (p->vpos[k][0] - older[k][0]) * f;
        const double y1 = older[k][1] + (p->vpos[k][1] - older[k][1]) * f;
        // Adds the projected shift to the recorded position, so the projection centre cancels out
        // and f = 1 gives the recorded position. With proj_h 300, z 1000 throughout and x going
        // from 0 to 100, f = 0.5 shifts by 300 * (0.05 - 0.1) = -15 pixels.
        xs[k] = float(p->sx[k] + p->proj_h[k] * (x1 / z1 - p->vpos[k][0] / z));
        ys[k] = float(p->sy[k] + p->proj_h[k] * (y1 / z1 - p->vpos[k][1] / z));
    }
    return 1;
}

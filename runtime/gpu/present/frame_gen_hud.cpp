// Frame-generation flat primitives (HUD parts, sprites drawn as triangles):
// matches primitives without projected vertices between two frames by their
// content and view keys and interpolates their screen positions, or flags
// the small ones that move so the reprojection pass redraws them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/present/frame_gen_geometry.h"
#include "gpu/present/frame_gen_internal.h"

using namespace fg_detail;

namespace {

constexpr int kMaxMisses = 8;          // flat primitives passed over before a scan gives up
constexpr float kSmallExtent = 48.0f;  // largest x and y extent of a flagged primitive

// Walks the list's flat primitives in order against the other list's, with
// a cursor that only moves forward, and writes matched primitives at the
// fraction f of the way towards their position in the other list when
// every coordinate moved by at most tol (and not all by zero).
void interpolate(const FgPrimList* list, const FgPrimList* other, double f, float* xs, float* ys, float tol) {
    std::uint32_t cursor = 0;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        const FgPrim& p = list->prims[i];
        if (!fg_prim_flat(p)) continue;
        int misses = 0;
        std::int64_t match = -1;
        for (std::uint32_t j = cursor; j < other->count; ++j) {
            const FgPrim& o = other->prims[j];
            if (!fg_prim_flat(o)) continue;
            if (o.content_key == p.content_key && o.view_key == p.view_key) {
                match = j;
                break;
            }
            if (++misses >= kMaxMisses) break;
        }
        if (match < 0) continue;
        cursor = static_cast<std::uint32_t>(match) + 1;
        const FgPrim& o = other->prims[match];
        float d[6];
        bool within = true, moved = false;
        for (int v = 0; v < 3; ++v) {
            d[v] = o.sx[v] - p.sx[v];
            d[3 + v] = o.sy[v] - p.sy[v];
        }
        for (float e : d) {
            within = within && std::fabs(e) <= tol;
            moved = moved || e != 0.0f;
        }
        if (!within || !moved) continue;
        for (int v = 0; v < 3; ++v) {
            xs[3 * i + v] = static_cast<float>(p.sx[v] + d[v] * f);
            ys[3 * i + v] = static_cast<float>(p.sy[v] + d[3 + v] * f);
        }
    }
}

}  // namespace

void fg_hud_lerp(const FgPrimList* list, const FgPrimList* other, double f, float* xs, float* ys, float tol) {
    if (!list || !other || !(f > 0.0) || !(f < 1.0)) return;
    interpolate(list, other, f, xs, ys, tol);
}

void fg_hud_match(const FgPrimList* list, const FgPrimList* other, float tol, std::uint8_t* flags) {
    if (!list) return;
    const std::size_t n = static_cast<std::size_t>(list->count) * 3;
    if (list->count) std::memset(flags, 0, list->count);
    if (!other || n == 0) return;
    WorkArray<float> xs(n), ys(n);
    if (!xs.data() || !ys.data()) return;
    for (std::size_t k = 0; k < n; ++k) {
        xs[k] = list->prims[k / 3].sx[k % 3];
        ys[k] = list->prims[k / 3].sy[k % 3];
    }
    interpolate(list, other, 0.5, xs.data(), ys.data(), tol);
    for (std::uint32_t i = 0; i < list->count; ++i) {
        const FgPrim& p = list->prims[i];
        const float w = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
        const float h = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
        if (!(w <= kSmallExtent && h <= kSmallExtent)) continue;
        for (int v = 0; v < 3; ++v) {
            if (xs[3 * i + v] != p.sx[v] || ys[3 * i + v] != p.sy[v]) {
                flags[i] = 1;
                break;
            }
        }
    }
}

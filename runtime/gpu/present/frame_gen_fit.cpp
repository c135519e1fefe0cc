// Frame-generation camera fit: gathers the projected vertices of each view
// in both frames, pairs them by identity, and fits one rigid motion per view
// (second ~= R x first + t) by random sampling of three pairs, each solved in
// closed form with Horn's quaternion method, then refined on the inliers.
// Every vertex of the second frame is then classified as following the
// camera, moving by itself, borrowing its neighbours' motion or unchanged.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/present/frame_gen_geometry.h"
#include "gpu/present/frame_gen_internal.h"

using namespace fg_detail;

namespace {

constexpr std::uint32_t kMaxViews = 4;

// A first-frame point and the second-frame point it pairs with. thr2 is the
// squared inlier distance in view space: the pixel tolerance seen from the
// second frame's camera.
struct Pair {
    double ax, ay, az;
    double bx, by, bz;
    double thr2;
    std::uint32_t b_index;  // into the second frame's gathered points
};

struct Motion {
    double q[4];
    double r[9];
    double t[3];
};

// Points of one view in one list, sorted and without repeats. Returns the
// count, or -1 when the array cannot be allocated.
std::int64_t gather(const FgPrimList* list, std::uint32_t key, FgSourcePoint** out) {
    *out = nullptr;
    std::size_t n = 0;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        const FgPrim& p = list->prims[i];
        if (p.view_key != key) continue;
        for (int v = 0; v < 3; ++v) n += p.src_id[v] != 0;
    }
    if (n == 0) return 0;
    auto* pts = static_cast<FgSourcePoint*>(std::malloc(n * sizeof(FgSourcePoint)));
    if (!pts) return -1;
    std::size_t k = 0;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        const FgPrim& p = list->prims[i];
        if (p.view_key != key) continue;
        for (int v = 0; v < 3; ++v) {
            if (p.src_id[v] == 0) continue;
            pts[k++] = FgSourcePoint{p.src_id[v], p.vpos[v][0], p.vpos[v][1], p.vpos[v][2], p.proj_h[v]};
        }
    }
    std::sort(pts, pts + n, point_less);
    std::size_t w = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (w > 0 && point_cmp(pts[i].id, pts[i].x, pts[i].y, pts[i].z, pts[w - 1]) == 0) continue;
        pts[w++] = pts[i];
    }
    *out = pts;
    return static_cast<std::int64_t>(w);
}

// Pairs each second-frame point with its nearest first-frame point of the
// same id, kept only when that one is clearly nearer than any other
// candidate (at most half the distance of the second nearest).
std::size_t pair_points(const FgSourcePoint* pa, std::size_t na, const FgSourcePoint* pb, std::size_t nb,
                        float inlier_px, Pair* pairs) {
    std::size_t n = 0;
    for (std::size_t j = 0; j < nb; ++j) {
        const FgSourcePoint& b = pb[j];
        const FgSourcePoint* it = std::lower_bound(
            pa, pa + na, b.id, [](const FgSourcePoint& p, std::uint32_t id) { return p.id < id; });
        const FgSourcePoint* nearest = nullptr;
        double d1 = 0.0, d2 = 0.0;
        bool have2 = false;
        for (; it != pa + na && it->id == b.id; ++it) {
            const double dx = static_cast<double>(it->x) - b.x;
            const double dy = static_cast<double>(it->y) - b.y;
            const double dz = static_cast<double>(it->z) - b.z;
            const double d = dx * dx + dy * dy + dz * dz;
            if (!nearest || d < d1) {
                if (nearest) d2 = d1, have2 = true;
                nearest = it;
                d1 = d;
            } else if (!have2 || d < d2) {
                d2 = d;
                have2 = true;
            }
        }
        // Squared distances: nearest <= 0.5 x second nearest.
        if (!nearest || (have2 && !(d1 <= 0.25 * d2))) continue;
        const double thr = static_cast<double>(inlier_px) * std::fmax(std::fabs(static_cast<double>(b.z)), 1.0) /
                           std::fmax(static_cast<double>(b.h), 1.0);
        Pair& p = pairs[n++];
        p.ax = nearest->x, p.ay = nearest->y, p.az = nearest->z;
        p.bx = b.x, p.by = b.y, p.bz = b.z;
        p.thr2 = thr > 0.0 ? thr * thr : -1.0;
        p.b_index = static_cast<std::uint32_t>(j);
    }
    return n;
}

inline bool is_inlier(const Motion& m, const Pair& p) {
    const double* r = m.r;
    const double ex = r[0] * p.ax + r[1] * p.ay + r[2] * p.az + m.t[0] - p.bx;
    const double ey = r[3] * p.ax + r[4] * p.ay + r[5] * p.az + m.t[1] - p.by;
    const double ez = r[6] * p.ax + r[7] * p.ay + r[8] * p.az + m.t[2] - p.bz;
    return ex * ex + ey * ey + ez * ez < p.thr2;
}

std::uint32_t count_inliers(const Motion& m, const Pair* pairs, std::size_t n) {
    std::uint32_t c = 0;
    for (std::size_t i = 0; i < n; ++i) c += is_inlier(m, pairs[i]);
    return c;
}

// Eigenvector of the largest eigenvalue of a symmetric 4x4 matrix by cyclic
// Jacobi rotations.
void jacobi_top_vector(double n[4][4], double out[4]) {
    double v[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = n[0][1] * n[0][1] + n[0][2] * n[0][2] + n[0][3] * n[0][3] + n[1][2] * n[1][2] +
                           n[1][3] * n[1][3] + n[2][3] * n[2][3];
        if (off < 1e-30) break;
        for (int p = 0; p < 3; ++p) {
            for (int q = p + 1; q < 4; ++q) {
                const double apq = n[p][q];
                if (std::fabs(apq) < 1e-300) continue;
                const double theta = (n[q][q] - n[p][p]) / (2.0 * apq);
                const double sign = theta < 0.0 ? -1.0 : 1.0;
                const double t = sign / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                // N <- J^T N J and V <- V J, J the rotation in the (p, q) plane.
                for (int r = 0; r < 4; ++r) {
                    const double np = n[r][p], nq = n[r][q];
                    n[r][p] = c * np - s * nq;
                    n[r][q] = s * np + c * nq;
                }
                for (int r = 0; r < 4; ++r) {
                    const double np = n[p][r], nq = n[q][r];
                    n[p][r] = c * np - s * nq;
                    n[q][r] = s * np + c * nq;
                }
                for (int r = 0; r < 4; ++r) {
                    const double vp = v[r][p], vq = v[r][q];
                    v[r][p] = c * vp - s * vq;
                    v[r][q] = s * vp + c * vq;
                }
            }
        }
    }
    int best = 0;
    for (int k = 1; k < 4; ++k) {
        if (n[k][k] > n[best][best]) best = k;
    }
    for (int r = 0; r < 4; ++r) out[r] = v[r][best];
}

// Closed-form rigid motion from the pairs selected by idx (or all n pairs
// when idx is null). False when the solve gives no rotation.
bool solve_motion(const Pair* pairs, const std::uint32_t* idx, std::size_t n, Motion* m) {
    if (n == 0) return false;
    double ca[3] = {0, 0, 0}, cb[3] = {0, 0, 0};
    for (std::size_t k = 0; k < n; ++k) {
        const Pair& p = pairs[idx ? idx[k] : k];
        ca[0] += p.ax, ca[1] += p.ay, ca[2] += p.az;
        cb[0] += p.bx, cb[1] += p.by, cb[2] += p.bz;
    }
    for (int i = 0; i < 3; ++i) ca[i] /= static_cast<double>(n), cb[i] /= static_cast<double>(n);
    double s[3][3] = {};
    for (std::size_t k = 0; k < n; ++k) {
        const Pair& p = pairs[idx ? idx[k] : k];
        const double a[3] = {p.ax - ca[0], p.ay - ca[1], p.az - ca[2]};
        const double b[3] = {p.bx - cb[0], p.by - cb[1], p.bz - cb[2]};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) s[i][j] += a[i] * b[j];
        }
    }
    const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2];
    const double syx = s[1][0], syy = s[1][1], syz = s[1][2];
    const double szx = s[2][0], szy = s[2][1], szz = s[2][2];
    double nm[4][4] = {
        {sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
        {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
        {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
        {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz},
    };
    double q[4];
    jacobi_top_vector(nm, q);
    const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(len > 0.0)) return false;
    const double k = q[0] < 0.0 ? -1.0 / len : 1.0 / len;
    for (int i = 0; i < 4; ++i) m->q[i] = q[i] * k;
    q_to_m(m->q, m->r);
    const double* r = m->r;
    m->t[0] = cb[0] - (r[0] * ca[0] + r[1] * ca[1] + r[2] * ca[2]);
    m->t[1] = cb[1] - (r[3] * ca[0] + r[4] * ca[1] + r[5] * ca[2]);
    m->t[2] = cb[2] - (r[6] * ca[0] + r[7] * ca[1] + r[8] * ca[2]);
    return true;
}

// Median z of the second frame's points by a 64-bin histogram.
double median_depth(const FgSourcePoint* pts, std::size_t n) {
    if (n == 0) return 0.0;
    double lo = pts[0].z, hi = pts[0].z;
    for (std::size_t i = 1; i < n; ++i) lo = std::fmin(lo, pts[i].z), hi = std::fmax(hi, pts[i].z);
    if (lo == hi) return lo;
    std::uint32_t bins[64] = {};
    const double span = hi - lo;
    for (std::size_t i = 0; i < n; ++i) {
        const int b = static_cast<int>((pts[i].z - lo) / span * 63.999);
        bins[std::clamp(b, 0, 63)] += 1;
    }
    std::size_t run = 0;
    for (int k = 0; k < 64; ++k) {
        run += bins[k];
        if (2 * run >= n) return lo + (k + 0.5) * span / 64.0;
    }
    return hi;
}

// Work arrays of one view's fit; the second frame's points and the pairs
// with their inlier flags stay for classifying the vertices.
struct ViewWork {
    FgSourcePoint* pa = nullptr;
    FgSourcePoint* pb = nullptr;
    Pair* pairs = nullptr;
    std::uint8_t* inlier = nullptr;
    std::uint32_t* idx = nullptr;
    std::size_t npairs = 0;
    ~ViewWork() {
        std::free(pa);
        std::free(pb);
        std::free(pairs);
        std::free(inlier);
        std::free(idx);
    }
};

// Classifies every pair against m, collecting the inliers' indices.
std::size_t classify(const Motion& m, ViewWork& w) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < w.npairs; ++i) {
        const bool in = is_inlier(m, w.pairs[i]);
        w.inlier[i] = in;
        if (in) w.idx[n++] = static_cast<std::uint32_t>(i);
    }
    return n;
}

// Robust fit of one view. Fills vf and leaves pairs and flags in w.
void fit_view(const FgPrimList* first, const FgPrimList* second, std::uint32_t key, const FgCamParams& prm,
              FgViewFit* vf, ViewWork& w) {
    const std::int64_t na = gather(first, key, &w.pa);
    const std::int64_t nb = gather(second, key, &w.pb);
    if (na < 0 || nb < 0) {
        vf->message = "out of memory";
        return;
    }
    vf->sources = static_cast<std::uint32_t>(nb);
    const std::size_t cap = static_cast<std::size_t>(nb);
    if (cap) {
        w.pairs = static_cast<Pair*>(std::malloc(cap * sizeof(Pair)));
        w.inlier = static_cast<std::uint8_t*>(std::malloc(cap));
        w.idx = static_cast<std::uint32_t*>(std::malloc(cap * sizeof(std::uint32_t)));
        if (!w.pairs || !w.inlier || !w.idx) {
            vf->message = "out of memory";
            return;
        }
        w.npairs = pair_points(w.pa, static_cast<std::size_t>(na), w.pb, cap, prm.inlier_px, w.pairs);
    }
    const std::uint32_t npairs = static_cast<std::uint32_t>(w.npairs);
    vf->pairs = npairs;
    if (static_cast<std::int64_t>(npairs) < prm.min_pairs) {
        vf->message = "few pairs";
        return;
    }
    if (npairs == 0) {
        vf->message = "no consistent camera";
        return;
    }

    // Random sampling with a fixed-seed generator, so a fit is repeatable.
    std::uint32_t s = npairs ^ 0x9e3779b9u;
    auto draw = [&s, npairs]() {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) % npairs;
    };
    Motion best{};
    std::uint32_t best_count = 0;
    for (std::int32_t it = 0; it < prm.iterations; ++it) {
        const std::uint32_t sample[3] = {draw(), draw(), draw()};
        if (sample[0] == sample[1] || sample[0] == sample[2] || sample[1] == sample[2]) continue;
        Motion m;
        if (!solve_motion(w.pairs, sample, 3, &m)) continue;
        const std::uint32_t c = count_inliers(m, w.pairs, w.npairs);
        if (c > best_count) best_count = c, best = m;
    }
    if (best_count <= 2) {
        vf->message = "no consistent camera";
        return;
    }
    for (int round = 0; round < 2; ++round) {
        const std::size_t n = classify(best, w);
        Motion m;
        if (n > 2 && solve_motion(w.pairs, w.idx, n, &m)) best = m;
    }
    const std::uint32_t inliers = static_cast<std::uint32_t>(classify(best, w));
    std::memcpy(vf->q, best.q, sizeof best.q);
    std::memcpy(vf->t, best.t, sizeof best.t);
    vf->inliers = inliers;

    const double median = median_depth(w.pb, cap);
    const double turn = 2.0 * std::acos(std::fmin(std::fabs(best.q[0]), 1.0));
    const double shift = std::sqrt(best.t[0] * best.t[0] + best.t[1] * best.t[1] + best.t[2] * best.t[2]);
    if (inliers < static_cast<double>(npairs) * prm.min_inlier_share ||
        static_cast<std::int64_t>(inliers) < prm.min_pairs) {
        vf->message = "few inliers";
    } else if (turn > prm.max_turn) {
        vf->message = "camera turned too far";
    } else if (median > 0.0 && shift > median * prm.max_shift) {
        vf->message = "camera moved too far";
    } else {
        vf->ok = 1;
    }
}

bool has_source(const FgPrim& p) { return p.src_id[0] || p.src_id[1] || p.src_id[2]; }

// The pair whose second-frame point is exactly (id, x, y, z), or -1.
std::int64_t find_pair(const ViewWork& w, std::uint32_t id, const float* pos) {
    std::size_t lo = 0, hi = w.npairs;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const int c = point_cmp(id, pos[0], pos[1], pos[2], w.pb[w.pairs[mid].b_index]);
        if (c == 0) return static_cast<std::int64_t>(mid);
        if (c < 0) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return -1;
}

// Places the vertices of one fitted view: inliers follow the camera; an
// outlier that barely moved keeps its own (object) motion.
void place_view_vertices(const FgPrimList* second, std::uint32_t key, std::int8_t view, const ViewWork& w,
                         float object_tol, FgPlacement* pl) {
    for (std::uint32_t i = 0; i < second->count; ++i) {
        const FgPrim& p = second->prims[i];
        if (p.view_key != key) continue;
        for (int v = 0; v < 3; ++v) {
            if (p.src_id[v] == 0) continue;
            FgPlacement& o = pl[3 * i + v];
            o.view = view;
            o.kind = kFgByCamera;
            const std::int64_t k = find_pair(w, p.src_id[v], p.vpos[v]);
            if (k < 0) {
                o.exact = 0;
                continue;
            }
            o.exact = 1;
            if (w.inlier[k]) continue;
            const Pair& pr = w.pairs[k];
            const float a[3] = {static_cast<float>(pr.ax), static_cast<float>(pr.ay), static_cast<float>(pr.az)};
            const float b[3] = {static_cast<float>(pr.bx), static_cast<float>(pr.by), static_cast<float>(pr.bz)};
            const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
            const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (dist < std::fabs(b[2]) * object_tol + 1.0f) {
                o.kind = kFgByObject;
                std::memcpy(o.first, a, sizeof a);
            }
        }
    }
}

// Vertices next to moving geometry borrow their neighbours' motion.
void mark_neighbours(const FgPrimList* second, FgPlacement* pl) {
    for (std::uint32_t i = 0; i < second->count; ++i) {
        const FgPrim& p = second->prims[i];
        FgPlacement* o = pl + 3 * i;
        if (o[0].kind == kFgByObject || o[1].kind == kFgByObject || o[2].kind == kFgByObject) {
            for (int v = 0; v < 3; ++v) {
                if (o[v].kind == kFgByCamera && !o[v].exact) o[v].kind = kFgByNeighbour;
            }
        }
        const int zeros = (o[0].kind == kFgUnchanged) + (o[1].kind == kFgUnchanged) + (o[2].kind == kFgUnchanged);
        if (zeros != 1 && zeros != 2) continue;
        const std::int8_t view = o[2].view >= 0 ? o[2].view : o[1].view >= 0 ? o[1].view : o[0].view;
        for (int v = 0; v < 3; ++v) {
            if (o[v].kind == kFgUnchanged && p.src_id[v] == 0) {
                o[v].kind = kFgByNeighbour;
                o[v].view = view;
            }
        }
    }
}

void reset_placements(FgPlacement* pl, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        pl[i] = FgPlacement{};
        pl[i].view = -1;
    }
}

}  // namespace

std::int32_t fg_cam_fit(const FgPrimList* first, const FgPrimList* second, const FgCamParams* params,
                        FgCamFit* fit, FgPlacement* placements) {
    std::memset(fit, 0, sizeof *fit);
    fit->reproject = params->reproject;
    fit->primitives = second->count;
    const std::size_t nverts = static_cast<std::size_t>(second->count) * 3;
    reset_placements(placements, nverts);

    // Views: distinct view keys of primitives with sources, in order of
    // first appearance, with the number of such primitives per view.
    std::uint32_t keys[kMaxViews];
    std::uint32_t prim_count[kMaxViews] = {};
    std::uint32_t nviews = 0;
    for (std::uint32_t i = 0; i < second->count; ++i) {
        const FgPrim& p = second->prims[i];
        if (!has_source(p)) continue;
        std::uint32_t v = 0;
        while (v < nviews && keys[v] != p.view_key) ++v;
        if (v == nviews) {
            if (nviews == kMaxViews) {
                fit->message = "too many views";
                return 0;
            }
            keys[nviews++] = p.view_key;
        }
        prim_count[v] += 1;
    }
    if (nviews == 0) {
        fit->message = "no projections";
        return 0;
    }
    fit->views = nviews;

    bool failed = false;
    std::uint32_t views_ok = 0;
    for (std::uint32_t v = 0; v < nviews; ++v) {
        FgViewFit& vf = fit->view[v];
        vf.view_key = static_cast<std::int32_t>(keys[v]);
        for (std::uint32_t i = 0; i < second->count; ++i) {
            if (second->prims[i].view_key == keys[v]) {
                std::memcpy(vf.area, second->prims[i].area, sizeof vf.area);
                break;
            }
        }
        ViewWork w;
        fit_view(first, second, keys[v], *params, &vf, w);
        if (vf.ok) {
            ++views_ok;
            place_view_vertices(second, keys[v], static_cast<std::int8_t>(v), w, params->object_tol, placements);
            continue;
        }
        // A view with few projected primitives (a small insert) may fail
        // without spoiling the whole fit.
        if (params->min_pairs <= 0 || prim_count[v] >= static_cast<std::uint32_t>(params->min_pairs)) {
            if (!failed) fit->message = vf.message;
            failed = true;
        }
    }
    if (failed && !(params->allow_partial && views_ok > 0)) {
        reset_placements(placements, nverts);
        return 0;
    }
    fit->ok = 1;

    mark_neighbours(second, placements);
    for (std::size_t i = 0; i < nverts; ++i) {
        switch (placements[i].kind) {
            case kFgByCamera: fit->by_camera += 1; break;
            case kFgByObject: fit->by_object += 1; break;
            case kFgByNeighbour: fit->by_neighbour += 1; break;
            default: fit->unchanged += 1; break;
        }
    }
    return 1;
}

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

struct Motion {
    double q[4];
    double r[9];
    double t[3];
};

bool same_point(const FgSourcePoint& a, const FgSourcePoint& b) {
    return point_cmp(a.id, a.x, a.y, a.z, b) == 0;
}

// Sorts the gathered points through 64-bit keys (id above, gather index
// below): a stable radix sort on the id (11-bit digits, passes whose digit
// is the same everywhere skipped), then each run of equal ids by position,
// ties kept in gather order. Returns the buffer that holds the result.
std::uint64_t* sort_keys(const FgSourcePoint* pts, std::uint64_t* a, std::uint64_t* tmp, std::size_t n) {
    constexpr int kBits = 11;
    constexpr std::uint32_t kMask = (1u << kBits) - 1;
    // Ids usually arrive in projection order, which is often already sorted.
    bool in_order = true;
    for (std::size_t i = 1; i < n && in_order; ++i) in_order = (a[i - 1] >> 32) <= (a[i] >> 32);
    for (int shift = 32; shift < 64 && !in_order; shift += kBits) {
        std::uint32_t count[kMask + 2] = {};
        for (std::size_t i = 0; i < n; ++i) count[((a[i] >> shift) & kMask) + 1] += 1;
        if (count[((a[0] >> shift) & kMask) + 1] == n) continue;
        for (std::uint32_t d = 0; d <= kMask; ++d) count[d + 1] += count[d];
        for (std::size_t i = 0; i < n; ++i) tmp[count[(a[i] >> shift) & kMask]++] = a[i];
        std::swap(a, tmp);
    }
    auto by_position = [pts](std::uint64_t ka, std::uint64_t kb) {
        const FgSourcePoint& x = pts[static_cast<std::uint32_t>(ka)];
        const FgSourcePoint& y = pts[static_cast<std::uint32_t>(kb)];
        if (int c = float_cmp(x.x, y.x)) return c < 0;
        if (int c = float_cmp(x.y, y.y)) return c < 0;
        if (int c = float_cmp(x.z, y.z)) return c < 0;
        return ka < kb;
    };
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && (a[j] >> 32) == (a[i] >> 32)) ++j;
        if (j - i > 16) {
            std::sort(a + i, a + j, by_position);
        } else {
            for (std::size_t k = i + 1; k < j; ++k) {  // short runs, usually already in order
                if (!by_position(a[k], a[k - 1])) continue;
                const std::uint64_t x = a[k];
                std::size_t m = k;
                for (; m > i && by_position(x, a[m - 1]); --m) a[m] = a[m - 1];
                a[m] = x;
            }
        }
        i = j;
    }
    return a;
}

// Points of one view in one list, sorted and without repeats. When
// vertex_point is given, each of the view's vertices gets the index of its
// point there. Returns the count, or -1 when allocation failed.
std::int64_t gather(const FgPrimList* list, std::uint32_t key, FgSourcePoint** out,
                    std::uint32_t* vertex_point) {
    *out = nullptr;
    std::size_t n = 0;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        const FgPrim& p = list->prims[i];
        if (p.view_key != key) continue;
        for (int v = 0; v < 3; ++v) n += p.src_id[v] != 0;
    }
    if (n == 0) return 0;
    WorkArray<FgSourcePoint> raw(n);
    WorkArray<std::uint32_t> origin(n);
    WorkArray<std::uint64_t> keys(n), tmp(n);
    auto* pts = static_cast<FgSourcePoint*>(std::malloc(n * sizeof(FgSourcePoint)));
    if (!raw.data() || !origin.data() || !keys.data() || !tmp.data() || !pts) {
        std::free(pts);
        return -1;
    }
    std::size_t k = 0;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        const FgPrim& p = list->prims[i];
        if (p.view_key != key) continue;
        for (int v = 0; v < 3; ++v) {
            if (p.src_id[v] == 0) continue;
            raw[k] = FgSourcePoint{p.src_id[v], p.vpos[v][0], p.vpos[v][1], p.vpos[v][2], p.proj_h[v]};
            origin[k] = 3 * i + static_cast<std::uint32_t>(v);
            keys[k] = (static_cast<std::uint64_t>(p.src_id[v]) << 32) | k;
            ++k;
        }
    }
    const std::uint64_t* sorted = sort_keys(raw.data(), keys.data(), tmp.data(), n);
    std::size_t w = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t r = static_cast<std::uint32_t>(sorted[i]);
        if (w == 0 || !same_point(raw[r], pts[w - 1])) pts[w++] = raw[r];
        if (vertex_point) vertex_point[origin[r]] = static_cast<std::uint32_t>(w - 1);
    }
    *out = pts;
    return static_cast<std::int64_t>(w);
}

// Eight float lanes for the inlier count: one AVX2 register where the host
// has it (chosen once at load time), two SSE registers otherwise. No fused
// multiply-add is used, so both give the same verdicts.
typedef float F8 __attribute__((vector_size(32)));
typedef std::int32_t I8 __attribute__((vector_size(32)));
constexpr std::size_t kLanes = 8;

// The pairs of one view, position by position in padded float arrays so
// that all pairs can be tested against a motion eight at a time. thr2 is
// the squared inlier distance in view space (the pixel tolerance seen from
// the second frame's camera); padding lanes hold -1 and never count.
struct PairSet {
    float* ax = nullptr;
    float* ay = nullptr;
    float* az = nullptr;
    float* bx = nullptr;
    float* by = nullptr;
    float* bz = nullptr;
    float* thr2 = nullptr;
    std::size_t n = 0;
    std::size_t padded = 0;
};

// Pairs each second-frame point with its nearest first-frame point of the
// same id, kept only when that one is clearly nearer than any other
// candidate (at most half the distance of the second nearest). Both point
// arrays are sorted by id, so the candidates are found by one merged walk.
void pair_points(const FgSourcePoint* pa, std::size_t na, const FgSourcePoint* pb, std::size_t nb,
                 float inlier_px, PairSet& ps, std::uint32_t* b_point, std::int32_t* pair_of_point) {
    std::size_t n = 0, i = 0;
    for (std::size_t j = 0; j < nb; ++j) {
        const FgSourcePoint& b = pb[j];
        pair_of_point[j] = -1;
        while (i < na && pa[i].id < b.id) ++i;
        const FgSourcePoint* nearest = nullptr;
        double d1 = 0.0, d2 = 0.0;
        bool have2 = false;
        for (std::size_t k = i; k < na && pa[k].id == b.id; ++k) {
            const double dx = static_cast<double>(pa[k].x) - b.x;
            const double dy = static_cast<double>(pa[k].y) - b.y;
            const double dz = static_cast<double>(pa[k].z) - b.z;
            const double d = dx * dx + dy * dy + dz * dz;
            if (!nearest || d < d1) {
                if (nearest) d2 = d1, have2 = true;
                nearest = &pa[k];
                d1 = d;
            } else if (!have2 || d < d2) {
                d2 = d;
                have2 = true;
            }
        }
        // Squared distances: nearest <= 0.5 x second nearest.
        if (!nearest || (have2 && !(d1 <= 0.25 * d2))) continue;
        const double bz = std::fabs(static_cast<double>(b.z)), bh = b.h;
        const double thr = static_cast<double>(inlier_px) * (bz > 1.0 ? bz : 1.0) / (bh > 1.0 ? bh : 1.0);
        ps.ax[n] = nearest->x, ps.ay[n] = nearest->y, ps.az[n] = nearest->z;
        ps.bx[n] = b.x, ps.by[n] = b.y, ps.bz[n] = b.z;
        ps.thr2[n] = thr > 0.0 ? static_cast<float>(thr * thr) : -1.0f;
        b_point[n] = static_cast<std::uint32_t>(j);
        pair_of_point[j] = static_cast<std::int32_t>(n);
        ++n;
    }
    ps.n = n;
    ps.padded = (n + kLanes - 1) / kLanes * kLanes;
    for (std::size_t k = n; k < ps.padded; ++k) {
        ps.ax[k] = ps.ay[k] = ps.az[k] = ps.bx[k] = ps.by[k] = ps.bz[k] = 0.0f;
        ps.thr2[k] = -1.0f;
    }
}

// Counts the pairs that are inliers of m: |R a + t - b| below the pair's
// tolerance. With flags, also writes each pair's verdict.
__attribute__((target_clones("avx2", "default"))) std::uint32_t score_lanes(const float* r, const float* t,
                                                                            const PairSet& ps,
                                                                            std::uint8_t* flags) {
    I8 acc = {};
    for (std::size_t i = 0; i < ps.padded; i += kLanes) {
        F8 ax, ay, az, bx, by, bz, thr2;
        std::memcpy(&ax, ps.ax + i, sizeof ax);
        std::memcpy(&ay, ps.ay + i, sizeof ay);
        std::memcpy(&az, ps.az + i, sizeof az);
        std::memcpy(&bx, ps.bx + i, sizeof bx);
        std::memcpy(&by, ps.by + i, sizeof by);
        std::memcpy(&bz, ps.bz + i, sizeof bz);
        std::memcpy(&thr2, ps.thr2 + i, sizeof thr2);
        const F8 ex = r[0] * ax + r[1] * ay + r[2] * az + t[0] - bx;
        const F8 ey = r[3] * ax + r[4] * ay + r[5] * az + t[1] - by;
        const F8 ez = r[6] * ax + r[7] * ay + r[8] * az + t[2] - bz;
        const I8 in = ex * ex + ey * ey + ez * ez < thr2;  // -1 per inlier lane
        acc -= in;
        if (flags) {
            const std::size_t lanes = std::min(kLanes, ps.n - i);
            for (std::size_t l = 0; l < lanes; ++l) flags[i + l] = in[l] != 0;
        }
    }
    std::uint32_t c = 0;
    for (std::size_t l = 0; l < kLanes; ++l) c += static_cast<std::uint32_t>(acc[l]);
    return c;
}

std::uint32_t score(const Motion& m, const PairSet& ps, std::uint8_t* flags) {
    float r[9], t[3];
    for (int i = 0; i < 9; ++i) r[i] = static_cast<float>(m.r[i]);
    for (int i = 0; i < 3; ++i) t[i] = static_cast<float>(m.t[i]);
    return score_lanes(r, t, ps, flags);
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
                // N <- J^T N J, which zeroes N_pq, and V <- V J, J the
                // rotation in the (p, q) plane.
                n[p][p] -= t * apq;
                n[q][q] += t * apq;
                n[p][q] = n[q][p] = 0.0;
                for (int r = 0; r < 4; ++r) {
                    if (r == p || r == q) continue;
                    const double g = n[r][p], h = n[r][q];
                    n[r][p] = n[p][r] = c * g - s * h;
                    n[r][q] = n[q][r] = s * g + c * h;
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
bool solve_motion(const PairSet& ps, const std::uint32_t* idx, std::size_t n, Motion* m) {
    if (n == 0) return false;
    double ca[3] = {0, 0, 0}, cb[3] = {0, 0, 0};
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = idx ? idx[k] : k;
        ca[0] += ps.ax[i], ca[1] += ps.ay[i], ca[2] += ps.az[i];
        cb[0] += ps.bx[i], cb[1] += ps.by[i], cb[2] += ps.bz[i];
    }
    for (int i = 0; i < 3; ++i) ca[i] /= static_cast<double>(n), cb[i] /= static_cast<double>(n);
    // S = sum over pairs of a b^T, of the centred positions.
    double sxx = 0, sxy = 0, sxz = 0, syx = 0, syy = 0, syz = 0, szx = 0, szy = 0, szz = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = idx ? idx[k] : k;
        const double ax = ps.ax[i] - ca[0], ay = ps.ay[i] - ca[1], az = ps.az[i] - ca[2];
        const double bx = ps.bx[i] - cb[0], by = ps.by[i] - cb[1], bz = ps.bz[i] - cb[2];
        sxx += ax * bx, sxy += ax * by, sxz += ax * bz;
        syx += ay * bx, syy += ay * by, syz += ay * bz;
        szx += az * bx, szy += az * by, szz += az * bz;
    }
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
    for (std::size_t i = 1; i < n; ++i) {
        const double z = pts[i].z;
        if (z < lo) lo = z;
        if (z > hi) hi = z;
    }
    if (lo == hi) return lo;
    if (!(hi > lo)) return 0.0;  // unordered depths: no usable median
    std::uint32_t bins[64] = {};
    const double span = hi - lo;
    for (std::size_t i = 0; i < n; ++i) {
        double b = (pts[i].z - lo) / span * 63.999;
        if (!(b >= 0.0)) b = 0.0;
        if (b > 63.0) b = 63.0;
        bins[static_cast<int>(b)] += 1;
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
    float* lanes = nullptr;                 // the PairSet's seven arrays
    std::uint32_t* b_point = nullptr;       // per pair: its second-frame point
    std::int32_t* pair_of_point = nullptr;  // per second-frame point: its pair or -1
    std::uint8_t* inlier = nullptr;
    std::uint32_t* idx = nullptr;
    PairSet ps;
    ~ViewWork() {
        std::free(pa);
        std::free(pb);
        std::free(lanes);
        std::free(b_point);
        std::free(pair_of_point);
        std::free(inlier);
        std::free(idx);
    }
};

// Classifies every pair against m, collecting the inliers' indices.
std::size_t classify(const Motion& m, ViewWork& w) {
    score(m, w.ps, w.inlier);
    std::size_t n = 0;
    for (std::size_t i = 0; i < w.ps.n; ++i) {
        if (w.inlier[i]) w.idx[n++] = static_cast<std::uint32_t>(i);
    }
    return n;
}

// Robust fit of one view. Fills vf and leaves pairs and flags in w;
// vertex_point receives each second-list vertex's point index.
void fit_view(const FgPrimList* first, const FgPrimList* second, std::uint32_t key, const FgCamParams& prm,
              FgViewFit* vf, ViewWork& w, std::uint32_t* vertex_point) {
    const std::int64_t na = gather(first, key, &w.pa, nullptr);
    const std::int64_t nb = gather(second, key, &w.pb, vertex_point);
    if (na < 0 || nb < 0) {
        vf->message = "out of memory";
        return;
    }
    vf->sources = static_cast<std::uint32_t>(nb);
    const std::size_t cap = static_cast<std::size_t>(nb);
    if (cap) {
        const std::size_t padded = (cap + kLanes - 1) / kLanes * kLanes;
        w.lanes = static_cast<float*>(std::malloc(7 * padded * sizeof(float)));
        w.b_point = static_cast<std::uint32_t*>(std::malloc(cap * sizeof(std::uint32_t)));
        w.pair_of_point = static_cast<std::int32_t*>(std::malloc(cap * sizeof(std::int32_t)));
        w.inlier = static_cast<std::uint8_t*>(std::malloc(cap));
        w.idx = static_cast<std::uint32_t*>(std::malloc(cap * sizeof(std::uint32_t)));
        if (!w.lanes || !w.b_point || !w.pair_of_point || !w.inlier || !w.idx) {
            vf->message = "out of memory";
            return;
        }
        float* const arrays[7] = {w.lanes,
                                  w.lanes + padded,
                                  w.lanes + 2 * padded,
                                  w.lanes + 3 * padded,
                                  w.lanes + 4 * padded,
                                  w.lanes + 5 * padded,
                                  w.lanes + 6 * padded};
        w.ps.ax = arrays[0], w.ps.ay = arrays[1], w.ps.az = arrays[2];
        w.ps.bx = arrays[3], w.ps.by = arrays[4], w.ps.bz = arrays[5], w.ps.thr2 = arrays[6];
        pair_points(w.pa, static_cast<std::size_t>(na), w.pb, cap, prm.inlier_px, w.ps, w.b_point,
                    w.pair_of_point);
    }
    const std::uint32_t npairs = static_cast<std::uint32_t>(w.ps.n);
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
        if (!solve_motion(w.ps, sample, 3, &m)) continue;
        const std::uint32_t c = score(m, w.ps, nullptr);
        if (c > best_count) best_count = c, best = m;
    }
    if (best_count <= 2) {
        vf->message = "no consistent camera";
        return;
    }
    for (int round = 0; round < 2; ++round) {
        const std::size_t n = classify(best, w);
        Motion m;
        if (n > 2 && solve_motion(w.ps, w.idx, n, &m)) best = m;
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

// Places the vertices of one fitted view: inliers follow the camera; an
// outlier that barely moved keeps its own (object) motion. A vertex is
// exact when its point (same id and position) is one of the pairs'.
void place_view_vertices(const FgPrimList* second, std::uint32_t key, std::int8_t view, const ViewWork& w,
                         const std::uint32_t* vertex_point, float object_tol, FgPlacement* pl) {
    for (std::uint32_t i = 0; i < second->count; ++i) {
        const FgPrim& p = second->prims[i];
        if (p.view_key != key) continue;
        for (int v = 0; v < 3; ++v) {
            if (p.src_id[v] == 0) continue;
            const std::size_t vi = 3 * static_cast<std::size_t>(i) + v;
            FgPlacement& o = pl[vi];
            o.view = view;
            o.kind = kFgByCamera;
            const std::int32_t k = w.pair_of_point[vertex_point[vi]];
            if (k < 0) {
                o.exact = 0;
                continue;
            }
            o.exact = 1;
            if (w.inlier[k]) continue;
            const float a[3] = {w.ps.ax[k], w.ps.ay[k], w.ps.az[k]};
            const float dx = w.ps.bx[k] - a[0], dy = w.ps.by[k] - a[1], dz = w.ps.bz[k] - a[2];
            const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (dist < std::fabs(w.ps.bz[k]) * object_tol + 1.0f) {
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
        const int zeros =
            (o[0].kind == kFgUnchanged) + (o[1].kind == kFgUnchanged) + (o[2].kind == kFgUnchanged);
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

    WorkArray<std::uint32_t> vertex_point(nverts);
    if (!vertex_point.data()) {
        fit->message = "out of memory";
        return 0;
    }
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
        fit_view(first, second, keys[v], *params, &vf, w, vertex_point.data());
        if (vf.ok) {
            ++views_ok;
            place_view_vertices(second, keys[v], static_cast<std::int8_t>(v), w, vertex_point.data(),
                                params->object_tol, placements);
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
            case kFgByCamera:
                fit->by_camera += 1;
                break;
            case kFgByObject:
                fit->by_object += 1;
                break;
            case kFgByNeighbour:
                fit->by_neighbour += 1;
                break;
            default:
                fit->unchanged += 1;
                break;
        }
    }
    return 1;
}

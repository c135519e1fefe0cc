// Frame-generation placement: moves every vertex of the newer frame to where
// it would be at an in-between fraction (camera-fitted vertices by the
// partial camera motion, object vertices by their own motion), lets
// neighbour vertices ride on nearby edges or their primitive's mean motion,
// welds vertices that share a screen position, and reports how far the
// moved geometry uncovers each view's edges. Also gives the fitted motion as
// a matrix and vector for the reprojection shader.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/present/frame_gen_geometry.h"
#include "gpu/present/frame_gen_internal.h"

using namespace fg_detail;

namespace {

constexpr float kEdgeReach = 0.75f;  // a neighbour vertex this close to an edge rides on it
// Cells are 16 pixels wide, so this range covers screen coordinates from -1024 up to 2063;
// anything outside falls into the border cells. It bounds the grid at 193 by 193 cells whatever
// the input.
constexpr int kCellMin = -64;
constexpr int kCellMax = 128;
// Equals a box of 64 by 64 cells. Edges whose box is larger are skipped, which bounds the work
// spent on one edge.
constexpr std::size_t kMaxEdgeCells = 4096;

// Per view: R^T, the partial rotation R_f, M = R_f R^T, t and f t.
struct ViewMotion {
    // The matrices are row-major. A newer point p goes to R_f R^T (p - t) + f t: back to the older
    // frame, then forward by the fraction f. At f = 0 that is the older position, at f = 1 it is p
    // again.
    double rt[9];
    double rf[9];
    double m[9];
    double t[3];
    double ft[3];
};

// out must not overlap a or b, because its elements are written while both inputs are still being
// read.
void mul3(const double* a, const double* b, double* out) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
        }
    }
}

void apply3(const double* m, const double* v, double* out) {
    out[0] = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
    out[1] = m[3] * v[0] + m[4] * v[1] + m[5] * v[2];
    out[2] = m[6] * v[0] + m[7] * v[1] + m[8] * v[2];
}

// Scales the rotation by angle and the translation linearly, then combines the way back and the
// partial way forward into one matrix, so a vertex needs a single multiplication.
void view_motion(const FgViewFit& vf, double f, ViewMotion* vm) {
    double r[9], qf[4];
    q_to_m(vf.q, r);
    partial_rotation(vf.q, f, qf);
    q_to_m(qf, vm->rf);
    for (int i = 0; i < 3; ++i) {
        // The transpose of a rotation is its inverse, which holds only while vf.q is a unit
        // quaternion.
        for (int j = 0; j < 3; ++j) vm->rt[3 * i + j] = r[3 * j + i];
    }
    mul3(vm->rf, vm->rt, vm->m);
    for (int i = 0; i < 3; ++i) vm->t[i] = vf.t[i], vm->ft[i] = f * vf.t[i];
}

// Open-addressed table of displacement sums keyed by a pair of integers.
class KeyTable {
public:
    struct Slot {
        std::int32_t kx, ky;
        double sx, sy;
        // Zero marks an empty slot, in which case the other fields mean nothing. It is also the
        // divisor for the average.
        std::uint32_t n;
    };
    // Pass at least twice the number of keys to be added: the probe loop ends only at a match or
    // an empty slot, so a full table would hang it. For 100 vertices need is 200 and the table
    // gets 256 slots. size_ must stay declared before slots_, which is sized from it.
    explicit KeyTable(std::size_t need) : size_(table_size(need)), slots_(size_) {
        if (slots_.data()) std::memset(slots_.data(), 0, size_ * sizeof(Slot));
    }
    bool ok() const { return slots_.data() != nullptr; }
    void add(std::int32_t kx, std::int32_t ky, double dx, double dy) {
        Slot* s = find(kx, ky, true);
        s->kx = kx, s->ky = ky;
        s->sx += dx, s->sy += dy;
        s->n += 1;
    }
    // Returns null when nothing was added under this key.
    const Slot* get(std::int32_t kx, std::int32_t ky) const { return find(kx, ky, false); }

private:
    Slot* find(std::int32_t kx, std::int32_t ky, bool insert) const {
        std::size_t i = key_hash(kx, ky) & (size_ - 1);
        for (;;) {
            Slot* s = &slots_[i];
            // Nothing is removed from the table, so the first empty slot proves that the key is
            // absent and is also where it belongs.
            if (s->n == 0) return insert ? s : nullptr;
            if (s->kx == kx && s->ky == ky) return s;
            // Linear probing that wraps round with a mask, which works because size_ is a power of
            // two.
            i = (i + 1) & (size_ - 1);
        }
    }
    std::size_t size_;
    WorkArray<Slot> slots_;
};

int cell_of(float v) {
    // floor rather than truncation, so -1 lands in cell -1 and not in cell 0 together with +1.
    double c = std::floor(static_cast<double>(v) / 16.0);
    // Written as a negated test so that NaN also ends up in the lowest cell instead of reaching
    // the integer conversion.
    if (!(c >= kCellMin)) c = kCellMin;
    if (c > kCellMax) c = kCellMax;
    return static_cast<int>(c);
}

bool placed(std::uint8_t kind) { return kind == kFgByCamera || kind == kFgByObject; }

// Neighbour vertices lying along an edge between two placed vertices move
// with the edge at their position along it.
void attach_to_edges(const FgPrimList* list, const FgPlacement* pl, float* dx, float* dy,
                     std::uint8_t* attached) {
    // Per-vertex arrays are indexed by 3 * primitive + corner, so k / 3 and k % 3 recover the two.
    const std::size_t n = static_cast<std::size_t>(list->count) * 3;
    std::size_t n3 = 0;
    for (std::size_t i = 0; i < n; ++i) n3 += pl[i].kind == kFgByNeighbour;
    if (n3 == 0) return;
    // The bounds start inverted and grow over the vertices of the whole list, not just the
    // neighbour ones, so the grid also covers the edges.
    int gx0 = kCellMax, gx1 = kCellMin, gy0 = kCellMax, gy1 = kCellMin;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        for (int v = 0; v < 3; ++v) {
            const int cx = cell_of(list->prims[i].sx[v]), cy = cell_of(list->prims[i].sy[v]);
            gx0 = std::min(gx0, cx), gx1 = std::max(gx1, cx);
            gy0 = std::min(gy0, cy), gy1 = std::max(gy1, cy);
        }
    }
    const std::size_t gw = static_cast<std::size_t>(gx1 - gx0 + 1),
                      gh = static_cast<std::size_t>(gy1 - gy0 + 1);
    const std::size_t ncells = gw * gh;
    // The extra entry in start lets start[c] to start[c + 1] delimit cell c, the last one
    // included.
    WorkArray<std::uint32_t> start(ncells + 1), items(n3), cell(n3);
    WorkArray<float> best(n);
    // Without memory nothing is marked as attached, and the vertices fall through to the primitive
    // means.
    if (!start.data() || !items.data() || !cell.data() || !best.data()) return;
    std::memset(start.data(), 0, (ncells + 1) * sizeof(std::uint32_t));
    // Bucket the neighbour vertices by cell (counting sort).
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        best[i] = kEdgeReach;
        if (pl[i].kind != kFgByNeighbour) continue;
        const FgPrim& p = list->prims[i / 3];
        const int cx = std::clamp(cell_of(p.sx[i % 3]), gx0, gx1),
                  cy = std::clamp(cell_of(p.sy[i % 3]), gy0, gy1);
        cell[k] = static_cast<std::uint32_t>(static_cast<std::size_t>(cy - gy0) * gw +
                                             static_cast<std::size_t>(cx - gx0));
        // Counted one place further on, so the running sum turns counts into start offsets: counts
        // 2, 0, 3 become 0, 2, 2, 5.
        start[cell[k] + 1] += 1;
        items[k++] = static_cast<std::uint32_t>(i);
    }
    for (std::size_t c = 0; c < ncells; ++c) start[c + 1] += start[c];
    {
        // fill holds the next free position of a cell and is advanced, while start must stay
        // intact for the lookups. The sorted items go through order because items is still being
        // read.
        WorkArray<std::uint32_t> fill(ncells), order(n3);
        if (!fill.data() || !order.data()) return;
        std::memcpy(fill.data(), start.data(), ncells * sizeof(std::uint32_t));
        for (std::size_t j = 0; j < n3; ++j) order[fill[cell[j]]++] = items[j];
        std::memcpy(items.data(), order.data(), n3 * sizeof(std::uint32_t));
    }
    static constexpr int kEdge[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    for (std::uint32_t i = 0; i < list->count; ++i) {
        const FgPrim& p = list->prims[i];
        for (const auto& e : kEdge) {
            const std::size_t a = 3 * static_cast<std::size_t>(i) + e[0],
                              b = 3 * static_cast<std::size_t>(i) + e[1];
            // Only neighbour vertices are written below, so the end displacements read here stay
            // fixed and do not depend on the order in which edges are visited.
            if (!placed(pl[a].kind) || !placed(pl[b].kind)) continue;
            const double sxa = p.sx[e[0]], sya = p.sy[e[0]];
            const double ex = p.sx[e[1]] - sxa, ey = p.sy[e[1]] - sya;
            const double len2 = ex * ex + ey * ey;
            // Skips edges shorter than a pixel, whose direction says little, along with NaN
            // lengths; it also keeps the division by len2 sound.
            if (!(len2 >= 1.0)) continue;
            // The edge's box, widened by the reach so a vertex just across a
            // cell border from the edge is still seen.
            const int cx0 =
                std::clamp(cell_of(static_cast<float>(std::fmin(sxa, sxa + ex) - kEdgeReach)), gx0, gx1);
            const int cx1 =
                std::clamp(cell_of(static_cast<float>(std::fmax(sxa, sxa + ex) + kEdgeReach)), gx0, gx1);
            const int cy0 =
                std::clamp(cell_of(static_cast<float>(std::fmin(sya, sya + ey) - kEdgeReach)), gy0, gy1);
            const int cy1 =
                std::clamp(cell_of(static_cast<float>(std::fmax(sya, sya + ey) + kEdgeReach)), gy0, gy1);
            if (static_cast<std::size_t>(cx1 - cx0 + 1) * static_cast<std::size_t>(cy1 - cy0 + 1) >
                kMaxEdgeCells)
                continue;
            for (int cy = cy0; cy <= cy1; ++cy) {
                for (int cx = cx0; cx <= cx1; ++cx) {
                    const std::size_t c =
                        static_cast<std::size_t>(cy - gy0) * gw + static_cast<std::size_t>(cx - gx0);
                    for (std::uint32_t j = start[c]; j < start[c + 1]; ++j) {
                        const std::uint32_t v = items[j];
                        const FgPrim& q = list->prims[v / 3];
                        const double px = q.sx[v % 3] - sxa, py = q.sy[v % 3] - sya;
                        // Position of the vertex projected onto the edge, from 0 to 1. On an edge
                        // from (0,0) to (10,0), a vertex at (4,0.5) has t = 0.4 and distance 0.5,
                        // within reach. If the ends move by 2 and 6 in x, it moves by 3.6.
                        const double t = (px * ex + py * ey) / len2;
                        // Strictly between the ends, so a vertex on a corner is not attached here
                        // and is left to the means and the weld.
                        if (!(t > 0.0 && t < 1.0)) continue;
                        const double ox = px - t * ex, oy = py - t * ey;
                        const double dist = std::sqrt(ox * ox + oy * oy);
                        // best keeps the closest distance over the edges seen so far, so a nearer
                        // edge replaces an earlier choice and a tie keeps the first.
                        if (!(dist < best[v])) continue;
                        best[v] = static_cast<float>(dist);
                        dx[v] = static_cast<float>(dx[a] + t * (static_cast<double>(dx[b]) - dx[a]));
                        dy[v] = static_cast<float>(dy[a] + t * (static_cast<double>(dy[b]) - dy[a]));
                        attached[v] = 1;
                    }
                }
            }
        }
    }
}

// Neighbour vertices not on an edge take the mean motion of their
// primitive's placed vertices, averaged over every primitive that shares
// their screen position. Returns how many were guessed from primitives
// whose placed vertices disagree by more than a pixel.
std::uint32_t borrow_primitive_means(const FgPrimList* list, const FgPlacement* pl, float* dx, float* dy,
                                     const std::uint8_t* attached) {
    const std::size_t n = static_cast<std::size_t>(list->count) * 3;
    std::size_t n3 = 0;
    for (std::size_t i = 0; i < n; ++i) n3 += pl[i].kind == kFgByNeighbour;
    if (n3 == 0) return 0;
    KeyTable table(2 * n3);
    if (!table.ok()) return 0;
    std::uint32_t guessed = 0;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        const FgPrim& p = list->prims[i];
        const std::size_t base = 3 * static_cast<std::size_t>(i);
        double mx = 0, my = 0;
        int cnt = 0;
        for (int v = 0; v < 3; ++v) {
            const std::size_t k = base + v;
            // A NaN displacement would spoil the mean for every vertex that shares the position,
            // so it is left out.
            if (placed(pl[k].kind) && !std::isnan(dx[k]) && !std::isnan(dy[k]))
                mx += dx[k], my += dy[k], ++cnt;
        }
        // A primitive without usable placed vertices has no motion to offer; its neighbour
        // vertices can still get one from another primitive at the same position.
        if (cnt == 0) continue;
        mx /= cnt, my /= cnt;
        double spread = 0;
        for (int v = 0; v < 3; ++v) {
            const std::size_t k = base + v;
            if (placed(pl[k].kind) && !std::isnan(dx[k]) && !std::isnan(dy[k])) {
                const double ux = dx[k] - mx, uy = dy[k] - my;
                // A squared distance, so the limit of 1.0 below stands for one pixel.
                spread = std::fmax(spread, ux * ux + uy * uy);
            }
        }
        for (int v = 0; v < 3; ++v) {
            const std::size_t k = base + v;
            if (pl[k].kind != kFgByNeighbour || attached[k]) continue;
            // Sums are collected from the whole list before any is read back. A vertex shared by
            // two primitives with mean motions 2 and 4 moves by 3, whichever comes first.
            table.add(key16(p.sx[v]), key16(p.sy[v]), mx, my);
            if (spread > 1.0) ++guessed;
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (pl[k].kind != kFgByNeighbour || attached[k]) continue;
        const FgPrim& p = list->prims[k / 3];
        const KeyTable::Slot* s = table.get(key16(p.sx[k % 3]), key16(p.sy[k % 3]));
        // No primitive offered a motion for this position, so the vertex keeps a displacement of
        // zero.
        if (!s) continue;
        dx[k] = static_cast<float>(s->sx / s->n);
        dy[k] = static_cast<float>(s->sy / s->n);
    }
    return guessed;
}

// Vertices of one view at the same screen position (to 1/16 pixel) take
// their average displacement, so meshes stay closed.
void weld(const FgPrimList* list, const FgPlacement* pl, float* dx, float* dy) {
    const std::size_t n = static_cast<std::size_t>(list->count) * 3;
    KeyTable table(2 * n);
    if (!table.ok()) return;
    // Mixes the low byte of the view into the top byte of the x key, so that vertices of different
    // views which meet on screen do not drag one another along. Ordinary screen coordinates leave
    // that byte as mere sign bits.
    auto key_x = [&](std::size_t k) {
        const std::uint32_t view = static_cast<std::uint32_t>(static_cast<std::int32_t>(pl[k].view));
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(key16(list->prims[k / 3].sx[k % 3])) ^
                                         (view << 24));
    };
    for (std::size_t k = 0; k < n; ++k) {
        // Unchanged vertices neither move nor hold back the others at their position.
        if (pl[k].kind == kFgUnchanged) continue;
        table.add(key_x(k), key16(list->prims[k / 3].sy[k % 3]), dx[k], dy[k]);
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (pl[k].kind == kFgUnchanged) continue;
        // Cannot be null: the loop above added this same key, which depends on the recorded
        // position and not on the displacement.
        const KeyTable::Slot* s = table.get(key_x(k), key16(list->prims[k / 3].sy[k % 3]));
        dx[k] = static_cast<float>(s->sx / s->n);
        dy[k] = static_cast<float>(s->sy / s->n);
    }
}

bool view_index_ok(const FgCamFit* fit, std::int32_t view) {
    // The per-view arrays here hold four entries, so the index must pass that limit as well as the
    // fit's own count.
    return view >= 0 && static_cast<std::uint32_t>(view) < fit->views && view < 4;
}

}  // namespace

void fg_cam_place(const FgPrimList* list, FgCamFit* fit, const FgPlacement* pl, double f, float* xs,
                  float* ys, FgMargin* margins) {
    if (margins) std::memset(margins, 0, 4 * sizeof(FgMargin));
    const std::size_t n = static_cast<std::size_t>(list->count) * 3;
    // Start from the newer frame's own positions, so that the early returns below leave a usable,
    // unmoved result.
    for (std::size_t k = 0; k < n; ++k) {
        xs[k] = list->prims[k / 3].sx[k % 3];
        ys[k] = list->prims[k / 3].sy[k % 3];
    }
    // The negated comparison also catches a NaN fraction. From f = 1 on, the newer positions are
    // already the answer.
    if (!fit->ok || !(f < 1.0)) return;
    if (f < 0.0) f = 0.0;
    const std::uint32_t nviews = std::min<std::uint32_t>(fit->views, 4);
    ViewMotion vm[4];
    for (std::uint32_t v = 0; v < nviews; ++v) view_motion(fit->view[v], f, &vm[v]);

    WorkArray<float> dx(n), dy(n);
    WorkArray<std::uint8_t> attached(n);
    if (n == 0 || !dx.data() || !dy.data() || !attached.data()) return;
    std::memset(dx.data(), 0, n * sizeof(float));
    std::memset(dy.data(), 0, n * sizeof(float));
    std::memset(attached.data(), 0, n);

    // Camera and object vertices.
    std::uint32_t clamped = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const FgPlacement& o = pl[k];
        if (!placed(o.kind) || !view_index_ok(fit, o.view)) continue;
        const FgPrim& pr = list->prims[k / 3];
        const double p[3] = {pr.vpos[k % 3][0], pr.vpos[k % 3][1], pr.vpos[k % 3][2]};
        // Points nearer than depth 1, behind the eye or NaN keep a displacement of zero, which
        // avoids dividing by such a depth. They still take part in the later passes as placed
        // vertices.
        if (!(p[2] >= 1.0)) continue;
        double q[3];
        if (o.kind == kFgByCamera) {
            const ViewMotion& m = vm[o.view];
            const double back[3] = {p[0] - m.t[0], p[1] - m.t[1], p[2] - m.t[2]};
            apply3(m.m, back, q);
            for (int i = 0; i < 3; ++i) q[i] += m.ft[i];
        } else {
            // Straight line from the vertex's own earlier position, so 100 to 120 at f = 0.5 gives
            // 110.
            for (int i = 0; i < 3; ++i) q[i] = o.first[i] + (p[i] - o.first[i]) * f;
        }
        // Limits how close a vertex may come, since a small depth would fling it across the
        // screen. A vertex at depth 1000 that would move to 100 is projected at 250 and counted as
        // clamped.
        const double zmin = std::fmax(0.25 * p[2], 16.0);
        if (zmin > q[2]) ++clamped;
        const double z = std::fmax(q[2], zmin);
        const double h = pr.proj_h[k % 3];
        // Only the difference of two projections is kept and later added to the recorded position,
        // so the screen centre cancels out. With h = 500 and depth 1000, x going from 100 to 120
        // gives 60 - 50 = 10 pixels.
        dx[k] = static_cast<float>(q[0] * h / z - p[0] * h / p[2]);
        dy[k] = static_cast<float>(q[1] * h / z - p[1] * h / p[2]);
    }

    // The order matters: edges and means read the placed displacements, the means skip what the
    // edges attached, and the weld comes last so that it averages final values.
    attach_to_edges(list, pl, dx.data(), dy.data(), attached.data());
    const std::uint32_t guessed = borrow_primitive_means(list, pl, dx.data(), dy.data(), attached.data());
    weld(list, pl, dx.data(), dy.data());
    fit->clamped = clamped;
    fit->guessed = guessed;

    // Reprojection: views much smaller than the largest (inserts, mirrors)
    // stay where they are.
    if (fit->reproject && nviews > 0) {
        double areas[4], largest = 0;
        for (std::uint32_t v = 0; v < nviews; ++v) {
            const float* a = fit->view[v].area;
            areas[v] = (static_cast<double>(a[2]) - a[0]) * (static_cast<double>(a[3]) - a[1]);
            largest = std::fmax(largest, areas[v]);
        }
        for (std::size_t k = 0; k < n; ++k) {
            if (view_index_ok(fit, pl[k].view) && areas[pl[k].view] < 0.15 * largest) dx[k] = dy[k] = 0.0f;
        }
    }

    for (std::size_t k = 0; k < n; ++k) xs[k] += dx[k], ys[k] += dy[k];

    if (!margins) return;
    for (std::size_t k = 0; k < n; ++k) {
        // Vertices that did not take part, or whose displacement is NaN, say nothing about
        // uncovered edges.
        if (pl[k].kind == kFgUnchanged || !view_index_ok(fit, pl[k].view) || std::isnan(dx[k])) continue;
        const float* a = fit->view[pl[k].view].area;
        FgMargin& mg = margins[pl[k].view];
        // Taken from the list, because xs and ys already hold the moved positions.
        const float x = list->prims[k / 3].sx[k % 3], y = list->prims[k / 3].sy[k % 3];
        const float x2 = x + dx[k], y2 = y + dy[k];
        // Only vertices that began within a pixel of the edge, or beyond it, count. With the edge
        // at 0, a vertex going from 0 to 3 leaves a gap of 3; movement outwards leaves the margin
        // at zero or above.
        if (x <= a[0] + 1) mg.left = std::fmax(mg.left, x2 - a[0]);
        if (y <= a[1] + 1) mg.top = std::fmax(mg.top, y2 - a[1]);
        if (x >= a[2] - 1) mg.right = std::fmax(mg.right, a[2] - x2);
        if (y >= a[3] - 1) mg.bottom = std::fmax(mg.bottom, a[3] - y2);
    }
}

std::int32_t fg_view_affine(const FgCamFit* fit, std::int32_t view, double f, float* m9, float* v3) {
    // On failure returns 0 and leaves m9 and v3 untouched.
    if (!fit || !view_index_ok(fit, view)) return 0;
    ViewMotion vm;
    view_motion(fit->view[view], f, &vm);
    double mt[3];
    // Multiplies out M (p - t) + f t into M p + (f t - M t), giving the placement's camera motion
    // as one matrix and one vector for points of the newer frame.
    apply3(vm.m, vm.t, mt);
    for (int i = 0; i < 9; ++i) m9[i] = static_cast<float>(vm.m[i]);
    for (int i = 0; i < 3; ++i) v3[i] = static_cast<float>(vm.ft[i] - mt[i]);
    return 1;
}

std::int32_t fg_view_affine_older(const FgCamFit* fit, std::int32_t view, double f, float* m9, float* v3) {
    if (!fit || !view_index_ok(fit, view)) return 0;
    ViewMotion vm;
    view_motion(fit->view[view], f, &vm);
    // Points of the older frame need no way back, so the partial rotation and f t are enough: f =
    // 0 leaves them in place and f = 1 applies the full motion.
    for (int i = 0; i < 9; ++i) m9[i] = static_cast<float>(vm.rf[i]);
    for (int i = 0; i < 3; ++i) v3[i] = static_cast<float>(vm.ft[i]);
    return 1;
}

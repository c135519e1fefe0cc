// Synthetic frame-generation scenes for the camera fit and placement tests:
// points in view space, a known rigid motion built from an axis and an
// angle (Rodrigues' formula, independent of the quaternion code under
// test), and primitive lists whose screen positions are the projections.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "gpu/present/frame_gen_geometry.h"

namespace fgtest {

struct Vec3 {
    double x, y, z;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }

// Rotation by angle about a (normalised here) axis, then translation.
struct Motion {
    Vec3 axis{0, 1, 0};
    double angle = 0;
    Vec3 t{0, 0, 0};

    Vec3 rotate(Vec3 p, double fraction = 1.0) const {
        const double n = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        const Vec3 k{axis.x / n, axis.y / n, axis.z / n};
        const double a = angle * fraction, c = std::cos(a), s = std::sin(a);
        const Vec3 kxp{k.y * p.z - k.z * p.y, k.z * p.x - k.x * p.z, k.x * p.y - k.y * p.x};
        const double kdp = k.x * p.x + k.y * p.y + k.z * p.z;
        return p * c + kxp * s + k * (kdp * (1 - c));
    }
    // Where a first-frame point is at the fraction f of the motion.
    Vec3 at(Vec3 p, double f = 1.0) const { return rotate(p, f) + t * f; }
};

constexpr float kH = 256.0f;  // projection distance used by every scene

inline float screen_x(Vec3 p, double h = kH) { return static_cast<float>(p.x * h / p.z); }
inline float screen_y(Vec3 p, double h = kH) { return static_cast<float>(p.y * h / p.z); }

// A primitive list that frees itself.
struct List {
    FgPrimList l{};
    List() = default;
    List(const List&) = delete;
    ~List() { fg_prims_free(&l); }
    const FgPrimList* operator->() const { return &l; }
    operator const FgPrimList*() const { return &l; }
    void add(const FgPrim& p) { fg_prims_add(&l, &p); }
};

// One vertex: its source id (0 = none), view position and projection.
struct Vert {
    std::uint32_t id;
    Vec3 pos;
};

inline FgPrim make_prim(std::uint32_t view_key, const Vert (&v)[3], std::uint32_t content_key = 0) {
    FgPrim p{};
    p.view_key = view_key;
    p.content_key = content_key;
    p.area[0] = -160, p.area[1] = -120, p.area[2] = 160, p.area[3] = 120;
    for (int i = 0; i < 3; ++i) {
        p.src_id[i] = v[i].id;
        p.sx[i] = screen_x(v[i].pos);
        p.sy[i] = screen_y(v[i].pos);
        p.vpos[i][0] = static_cast<float>(v[i].pos.x);
        p.vpos[i][1] = static_cast<float>(v[i].pos.y);
        p.vpos[i][2] = static_cast<float>(v[i].pos.z);
        p.proj_h[i] = kH;
    }
    return p;
}

// A flat (screen-only) triangle.
inline FgPrim make_flat(std::uint32_t view_key, std::uint32_t content_key, const float (&xy)[6]) {
    FgPrim p{};
    p.view_key = view_key;
    p.content_key = content_key;
    for (int i = 0; i < 3; ++i) p.sx[i] = xy[2 * i], p.sy[i] = xy[2 * i + 1];
    return p;
}

// Deterministic points in front of the camera: x, y in +-span, z in
// [z0, z0 + depth].
inline std::vector<Vec3> scatter(std::size_t n, std::uint32_t seed, double span = 300, double z0 = 900,
                                 double depth = 200) {
    std::vector<Vec3> pts;
    std::uint32_t s = seed;
    auto next = [&s]() {
        s = s * 1103515245u + 12345u;
        return ((s >> 8) & 0xffff) / 65535.0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const double x = (next() * 2 - 1) * span, y = (next() * 2 - 1) * span, z = z0 + next() * depth;
        pts.push_back({x, y, z});
    }
    return pts;
}

// A strip of nprims triangles over the points (i, i+1, i+2 modulo the
// point count), ids base + index, in both frames: first at pts, second at
// moved[i].
inline void strip(List& first, List& second, const std::vector<Vec3>& pts, const std::vector<Vec3>& moved,
                  std::size_t nprims, std::uint32_t view_key = 1, std::uint32_t base = 1) {
    const std::size_t n = pts.size();
    for (std::size_t i = 0; i < nprims; ++i) {
        const std::size_t k[3] = {i % n, (i + 1) % n, (i + 2) % n};
        const Vert a[3] = {{static_cast<std::uint32_t>(base + k[0]), pts[k[0]]},
                           {static_cast<std::uint32_t>(base + k[1]), pts[k[1]]},
                           {static_cast<std::uint32_t>(base + k[2]), pts[k[2]]}};
        const Vert b[3] = {{static_cast<std::uint32_t>(base + k[0]), moved[k[0]]},
                           {static_cast<std::uint32_t>(base + k[1]), moved[k[1]]},
                           {static_cast<std::uint32_t>(base + k[2]), moved[k[2]]}};
        first.add(make_prim(view_key, a));
        second.add(make_prim(view_key, b));
    }
}

inline std::vector<Vec3> move_all(const std::vector<Vec3>& pts, const Motion& m) {
    std::vector<Vec3> out;
    for (const Vec3& p : pts) out.push_back(m.at(p));
    return out;
}

// Angle of the rotation that takes the fitted quaternion to the true one.
inline double rotation_error(const double q[4], const Motion& m) {
    const double n = std::sqrt(m.axis.x * m.axis.x + m.axis.y * m.axis.y + m.axis.z * m.axis.z);
    const double h = m.angle / 2;
    const double tq[4] = {std::cos(h), std::sin(h) * m.axis.x / n, std::sin(h) * m.axis.y / n,
                          std::sin(h) * m.axis.z / n};
    const double dot = std::fabs(q[0] * tq[0] + q[1] * tq[1] + q[2] * tq[2] + q[3] * tq[3]);
    return 2 * std::acos(std::fmin(dot, 1.0));
}

}  // namespace fgtest

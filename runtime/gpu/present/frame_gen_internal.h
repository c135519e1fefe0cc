// Helpers shared by the frame-generation geometry units: malloc-backed work
// arrays that report failure instead of throwing, the sort order of gathered
// points, the partial rotation of a fitted quaternion and the 1/16-pixel
// screen keys used by the neighbour and weld tables.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "gpu/present/frame_gen_geometry.h"

namespace fg_detail {

// A temporary array freed on scope exit; data() is null when allocation
// failed (or n is 0 and nothing was asked for).
template <typename T>
class WorkArray {
public:
    explicit WorkArray(std::size_t n) : p_(n ? static_cast<T*>(std::malloc(n * sizeof(T))) : nullptr) {}
    ~WorkArray() { std::free(p_); }
    WorkArray(const WorkArray&) = delete;
    WorkArray& operator=(const WorkArray&) = delete;
    T* data() const { return p_; }
    T& operator[](std::size_t i) const { return p_[i]; }

private:
    T* p_;
};

// Orders one float key: unequal values order by "<". Unordered values (NaN)
// are placed after every number and equal to each other, so the order stays
// a strict weak one that sorting and binary search can rely on.
inline int float_cmp(float a, float b) {
    if (a == b) return 0;
    const bool an = std::isnan(a), bn = std::isnan(b);
    if (an || bn) return an == bn ? 0 : (an ? 1 : -1);
    return a < b ? -1 : 1;
}

// Gathered points sort by id (unsigned), then x, y, z.
inline int point_cmp(std::uint32_t ida, float xa, float ya, float za, const FgSourcePoint& b) {
    if (ida != b.id) return ida < b.id ? -1 : 1;
    if (int c = float_cmp(xa, b.x)) return c;
    if (int c = float_cmp(ya, b.y)) return c;
    return float_cmp(za, b.z);
}

inline bool point_less(const FgSourcePoint& a, const FgSourcePoint& b) {
    return point_cmp(a.id, a.x, a.y, a.z, b) < 0;
}

// The rotation by f times the angle of unit quaternion q, about the same
// axis, as a quaternion.
inline void partial_rotation(const double q[4], double f, double out[4]) {
    const double c = std::fmin(std::fabs(q[0]), 1.0);
    const double alpha = std::acos(c);
    const double s = std::sqrt(std::fmax(1.0 - c * c, 0.0));
    if (s > 1e-9) {
        const double sigma = q[0] < 0.0 ? -1.0 : 1.0;
        const double k = sigma / s * std::sin(f * alpha);
        out[0] = std::cos(f * alpha);
        out[1] = q[1] * k;
        out[2] = q[2] * k;
        out[3] = q[3] * k;
    } else {
        out[0] = 1.0;
        out[1] = out[2] = out[3] = 0.0;
    }
}

// Screen coordinate in sixteenths of a pixel, rounded to nearest (ties to
// even). Values that do not fit map to one sentinel key.
inline std::int32_t key16(float v) {
    const double k = std::nearbyint(static_cast<double>(v) * 16.0);
    if (!(std::fabs(k) < 2.0e9)) return INT32_MIN;
    return static_cast<std::int32_t>(k);
}

inline std::uint32_t key_hash(std::int32_t kx, std::int32_t ky) {
    return (static_cast<std::uint32_t>(kx) * 73856093u) ^ (static_cast<std::uint32_t>(ky) * 19349663u);
}

// Smallest power of two that is at least 64 and at least `need`.
inline std::size_t table_size(std::size_t need) {
    std::size_t n = 64;
    while (n < need) n <<= 1;
    return n;
}

}  // namespace fg_detail

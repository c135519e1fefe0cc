// Quaternion rotations and the change from XR axes to GTE axes
// (S = diag(1, -1, -1) on both sides of a rotation and on a translation).

#include "gpu/present/vr_pose.h"

#include <cmath>
#include <cstring>

namespace {

// Turns two poses into one rigid transform: each quaternion becomes a matrix, the transpose of the
// base pose's matrix gives the relative rotation and translation, and the signs here flip y and z
// on the way. vr_pose_to_view takes the view as base, then adds fixed-point rounding and the pixel
// projection. vr_pose_to_transform takes the reference as base and stays in doubles. Input is
// checked before it is used, a refusal is a return of 0, and nothing is kept between calls.
constexpr double kAxis[3] = {1.0, -1.0, -1.0};

// Finite unless every exponent bit is set.
bool is_finite(double v) {
    // An exponent field of 0x7FF covers both infinities and NaN. Testing the bits does not depend
    // on floating-point comparisons, which fast-math options may fold away.
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return ((bits >> 52) & 0x7FF) != 0x7FF;
}

bool finite_all(const double *v, int n) {
    for (int i = 0; i < n; ++i)
        if (!is_finite(v[i])) return false;
    return true;
}

bool units_ok(double units) { return is_finite(units) && units >= 1.0 && units <= 65536.0; }

// out = S * A^T * B * S for row-major 3x3 matrices.
void relative_rotation(const double a[9], const double b[9], double out[9]) {
    // Indexing a by i * 3 + j walks down column j, which is the transpose. The sign product is -1
    // only where x meets y or z, so those four elements change sign. out must not overlap a or b,
    // as both are still read while it is filled.
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) {
            double sum = 0.0;
            for (int i = 0; i < 3; ++i) sum += a[i * 3 + j] * b[i * 3 + k];
            out[j * 3 + k] = kAxis[j] * kAxis[k] * sum;
        }
}

// out = units * S * A^T * (to - from).
void relative_translation(const double a[9], const double from[3], const double to[3], double units,
                          double out[3]) {
    // With an identity a, units 100 and a target 2 m ahead in XR (z = -2), the sum is -2 and
    // out[2] is 100 * -1 * -2 = 200, ahead on the GTE's +z.
    for (int j = 0; j < 3; ++j) {
        double sum = 0.0;
        for (int i = 0; i < 3; ++i) sum += a[i * 3 + j] * (to[i] - from[i]);
        out[j] = units * kAxis[j] * sum;
    }
}

}  // namespace

namespace vr_pose {

int matrix(const double q[4], double r[9]) {
    // The two pose functions leave the null check of their quaternions to this line.
    if (!q || !r || !finite_all(q, 4)) return 0;
    const double n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // Refuses the zero quaternion before the division by s; the negated form also refuses NaN. (0,
    // 0, 0, 0.8) has n = 0.64, passes, and w becomes 1.
    if (!(n >= 0.5 && n <= 1.5)) return 0;
    const double s = std::sqrt(n);
    const double x = q[0] / s, y = q[1] / s, z = q[2] / s, w = q[3] / s;
    r[0] = 1 - 2 * (y * y + z * z);
    r[1] = 2 * (x * y - w * z);
    r[2] = 2 * (x * z + w * y);
    r[3] = 2 * (x * y + w * z);
    r[4] = 1 - 2 * (x * x + z * z);
    r[5] = 2 * (y * z - w * x);
    r[6] = 2 * (x * z - w * y);
    r[7] = 2 * (y * z + w * x);
    r[8] = 1 - 2 * (x * x + y * y);
    return 1;
}

}  // namespace vr_pose

extern "C" int vr_pose_to_view(const double view_q[4], const double view_p[3], const double anchor_q[4],
                               const double anchor_p[3], const double fov[4], double units, int32_t width,
                               int32_t height, GteRenderPose *out) {
    if (!out || !view_p || !anchor_p || !fov) return 0;
    // Cleared ahead of the remaining checks, while enabled is set only after the last one, so a
    // pose refused from here on leaves enabled at 0 even if other fields are filled.
    std::memset(out, 0, sizeof *out);
    double rv[9], ra[9];
    if (!vr_pose::matrix(view_q, rv) || !vr_pose::matrix(anchor_q, ra)) return 0;
    if (!units_ok(units)) return 0;
    if (height < 1 || height > 512 || width < 1 || width > 1024) return 0;
    if (!finite_all(view_p, 3) || !finite_all(anchor_p, 3)) return 0;
    // 1.56 lies just under a quarter turn (about 1.5708), which keeps the tangents below about 93.
    for (int i = 0; i < 4; ++i)
        if (!is_finite(fov[i]) || !(std::fabs(fov[i]) < 1.56)) return 0;
    const double tl = std::tan(fov[0]), tr = std::tan(fov[1]), tu = std::tan(fov[2]), td = std::tan(fov[3]);
    // Angles are signed, so right must exceed left and up must exceed down; the margin also bounds
    // the divisions for fx and fy.
    if (!(tr - tl > 0.05) || !(tu - td > 0.05)) return 0;

    relative_rotation(rv, ra, out->matrix);
    for (int i = 0; i < 9; ++i) out->rotation[i] = int32_t(std::lround(out->matrix[i] * 4096.0));

    relative_translation(rv, view_p, anchor_p, units, out->translation);
    for (int j = 0; j < 3; ++j) {
        // Checked before rounding so that the value fits the int32 field.
        if (!(std::fabs(out->translation[j]) <= 65536.0)) return 0;
        out->view_offset[j] = int32_t(std::lround(out->translation[j]));
    }

    // The offsets are measured from the picture's centre. At width 320, tangents -1 and 1 give fx
    // = 160 and cx = 0; tangents -1.5 and 0.5 give the same fx but cx = 240 - 160 = 80.
    const double fx = double(width) / (tr - tl);
    const double fy = double(height) / (tu - td);
    const double cx = -tl * fx - double(width) / 2.0;
    const double cy = tu * fy - double(height) / 2.0;
    // 32767 * 65536 = 2147418112 still fits an int32, so the limit must hold before the 16.16
    // conversion below.
    const double proj[4] = {fx, fy, cx, cy};
    for (double v : proj)
        if (!is_finite(v) || !(std::fabs(v) <= 32767.0)) return 0;
    out->focal_x = int32_t(std::lround(fx * 65536.0));
    out->focal_y = int32_t(std::lround(fy * 65536.0));
    out->screen_offset_x = int32_t(std::lround(cx * 65536.0));
    out->screen_offset_y = int32_t(std::lround(cy * 65536.0));

    // The record's first word carries its size; the pose and the exact
    // projection are both switched on, with no projection flags.
    out->enabled = uint32_t(sizeof(GteRenderPose));
    out->projective = 1;
    out->reference_h = 0;
    out->use_double_matrix = 1;
    return 1;
}

extern "C" int vr_pose_to_transform(const double pose_q[4], const double pose_p[3],
                                    const double reference_q[4], const double reference_p[3], double units,
                                    double out_rotation[9], double out_translation[3]) {
    if (!out_rotation || !out_translation || !pose_p || !reference_p) return 0;
    double rp[9], rr[9];
    if (!vr_pose::matrix(pose_q, rp) || !vr_pose::matrix(reference_q, rr)) return 0;
    if (!units_ok(units)) return 0;
    if (!finite_all(pose_p, 3) || !finite_all(reference_p, 3)) return 0;
    // The reference is the base here, so the translation runs from it to the pose. Both outputs
    // are written before the final range check, so they may hold values even when 0 is returned.
    relative_rotation(rr, rp, out_rotation);
    relative_translation(rr, reference_p, pose_p, units, out_translation);
    for (int j = 0; j < 3; ++j)
        if (!is_finite(out_translation[j]) || !(std::fabs(out_translation[j]) <= 65536.0)) return 0;
    return 1;
}

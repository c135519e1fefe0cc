// Head poses to the GTE render pose: quaternion norms that are accepted or
// refused, the axis change, the pixel projection and the range limits.

#include <gtest/gtest.h>

#include <cmath>

#include "gpu/present/vr_pose.h"

namespace {

const double kIdentityQ[4] = {0, 0, 0, 1};
const double kOrigin[3] = {0, 0, 0};
const double kQuarter = M_PI / 4;
const double kFov45[4] = {-kQuarter, kQuarter, kQuarter, -kQuarter};

int to_view(const double anchor_p[3], const double fov[4], int w, int h, GteRenderPose *out,
            const double *anchor_q = kIdentityQ) {
    return vr_pose_to_view(kIdentityQ, kOrigin, anchor_q, anchor_p, fov, 100.0, w, h, out);
}

TEST(VrPose, QuaternionSquaredNormMustLieBetweenHalfAndOneAndAHalf) {
    struct Case {
        double w;
        int ok;
    } cases[] = {{1.2, 1}, {1.3, 0}, {0.7, 0}, {0.75, 1}, {NAN, 0}, {INFINITY, 0}};
    for (const Case &c : cases) {
        const double q[4] = {0, 0, 0, c.w};
        double r[9] = {};
        EXPECT_EQ(vr_pose::matrix(q, r), c.ok) << c.w;
        if (c.ok) {
            // Normalised first: the identity, whatever the length.
            const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i], id[i], 1e-12) << c.w;
        }
    }
    // A half turn about y: x and z change sign.
    const double half_y[4] = {0, 1, 0, 0};
    double r[9];
    ASSERT_EQ(vr_pose::matrix(half_y, r), 1);
    const double want[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i], want[i], 1e-12);
}

TEST(VrPose, SamePoseGivesIdentityAndSymmetricFieldCentresProjection) {
    GteRenderPose p;
    ASSERT_EQ(to_view(kOrigin, kFov45, 640, 480, &p), 1);
    EXPECT_EQ(p.enabled, 176u);
    const int32_t id[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(p.rotation[i], id[i]) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.view_offset[i], 0);
    // fx = 640 / 2, fy = 480 / 2 in 16.16; centred.
    EXPECT_EQ(p.focal_x, 20971520);
    EXPECT_EQ(p.focal_y, 15728640);
    EXPECT_EQ(p.screen_offset_x, 0);
    EXPECT_EQ(p.screen_offset_y, 0);
    EXPECT_EQ(p.projective, 1u);
    EXPECT_EQ(p.reference_h, 0u);
    EXPECT_EQ(p.use_double_matrix, 1u);
}

TEST(VrPose, AnchorAheadLandsOnPositiveZAndRotationFlipsAxes) {
    GteRenderPose p;
    const double ahead[3] = {0, 0, -1};  // XR looks along -z
    ASSERT_EQ(to_view(ahead, kFov45, 640, 480, &p), 1);
    EXPECT_EQ(p.view_offset[0], 0);
    EXPECT_EQ(p.view_offset[1], 0);
    EXPECT_EQ(p.view_offset[2], 100);
    EXPECT_DOUBLE_EQ(p.translation[2], 100.0);
    // Up in XR is down in the GTE.
    const double up[3] = {0, 0.5, 0};
    ASSERT_EQ(to_view(up, kFov45, 640, 480, &p), 1);
    EXPECT_EQ(p.view_offset[1], -50);
    // An anchor turned a quarter about XR y: a turn about GTE y the other way.
    const double s = std::sqrt(0.5);
    const double turn_y[4] = {0, s, 0, s};
    ASSERT_EQ(to_view(kOrigin, kFov45, 640, 480, &p, turn_y), 1);
    const int32_t want[9] = {0, 0, -4096, 0, 4096, 0, 4096, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(p.rotation[i], want[i]) << i;
    // An asymmetric field moves the centre: left 0, right 45 degrees.
    const double lean[4] = {0.0, kQuarter, kQuarter, -kQuarter};
    ASSERT_EQ(to_view(kOrigin, lean, 640, 480, &p), 1);
    EXPECT_EQ(p.focal_x, 640 * 65536);
    EXPECT_EQ(p.screen_offset_x, -320 * 65536);
}

TEST(VrPose, RefusesOutOfRangeInputs) {
    GteRenderPose p;
    const double far_away[3] = {0, 0, -700};
    EXPECT_EQ(to_view(far_away, kFov45, 640, 480, &p), 0);
    const double wide[4] = {-1.56, kQuarter, kQuarter, -kQuarter};
    EXPECT_EQ(to_view(kOrigin, wide, 640, 480, &p), 0);
    const double narrow[4] = {0.0, 0.04, kQuarter, -kQuarter};  // tan spread below 0.05
    EXPECT_EQ(to_view(kOrigin, narrow, 640, 480, &p), 0);
    EXPECT_EQ(to_view(kOrigin, kFov45, 1025, 480, &p), 0);
    EXPECT_EQ(to_view(kOrigin, kFov45, 1024, 513, &p), 0);
    EXPECT_EQ(to_view(kOrigin, kFov45, 1024, 512, &p), 1);
    EXPECT_EQ(to_view(kOrigin, kFov45, 640, 0, &p), 0);
    EXPECT_EQ(to_view(kOrigin, kFov45, 640, 480, nullptr), 0);
    const double nan_p[3] = {NAN, 0, 0};
    EXPECT_EQ(to_view(nan_p, kFov45, 640, 480, &p), 0);
    for (double units : {0.5, 65537.0, double(NAN)})
        EXPECT_EQ(vr_pose_to_view(kIdentityQ, kOrigin, kIdentityQ, kOrigin, kFov45, units, 640, 480, &p), 0)
            << units;
}

TEST(VrPose, TransformMatchesTheViewWithTheViewAsReference) {
    const double s = std::sqrt(0.5);
    const double view_q[4] = {s, 0, 0, s};
    const double view_p[3] = {1, 2, 3};
    const double anchor_q[4] = {0, 0, s, s};
    const double anchor_p[3] = {1.5, 1, 2};
    GteRenderPose p;
    ASSERT_EQ(vr_pose_to_view(view_q, view_p, anchor_q, anchor_p, kFov45, 100.0, 640, 480, &p), 1);
    double r[9], t[3];
    ASSERT_EQ(vr_pose_to_transform(anchor_q, anchor_p, view_q, view_p, 100.0, r, t), 1);
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(r[i], p.matrix[i]) << i;
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(t[i], p.translation[i]) << i;
    // The view turned a quarter about x looks up; the anchor, half a metre
    // right, one below and one ahead, is behind it and low on the screen.
    EXPECT_NEAR(t[0], 50.0, 1e-9);
    EXPECT_NEAR(t[1], 100.0, 1e-9);
    EXPECT_NEAR(t[2], -100.0, 1e-9);
    EXPECT_EQ(vr_pose_to_transform(anchor_q, anchor_p, view_q, view_p, 100.0, nullptr, t), 0);
    const double far_away[3] = {0, 0, -700};
    EXPECT_EQ(vr_pose_to_transform(kIdentityQ, far_away, kIdentityQ, kOrigin, 100.0, r, t), 0);
}

}  // namespace

// Frame-generation camera fit: primitive lists and their hash, pairing by
// identity, the pair and inlier thresholds, the turn and shift limits,
// per-view failure rules, and recovery of a known motion from a noisy scene.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/fnv1a.h"
#include "frame_gen_scene.h"

using namespace fgtest;

namespace {

struct Fit {
    FgCamParams params;
    FgCamFit fit;
    std::vector<FgPlacement> placements;
    Fit() { fg_cam_defaults(&params); }
    std::int32_t run(const List& first, const List& second) {
        placements.assign(3 * second->count + 1, FgPlacement{});
        return fg_cam_fit(first, second, &params, &fit, placements.data());
    }
};

TEST(FrameGenPrims, ListGrowsByDoublingAndKeepsRecords) {
    FgPrimList list{};
    FgPrim p{};
    for (std::uint32_t i = 0; i < 1025; ++i) {
        p.cmd_index = i;
        ASSERT_EQ(fg_prims_add(&list, &p), 1);
        EXPECT_EQ(list.capacity, i < 1024 ? 1024u : 2048u);
    }
    EXPECT_EQ(list.count, 1025u);
    for (std::uint32_t i = 0; i < list.count; ++i) ASSERT_EQ(list.prims[i].cmd_index, i);
    fg_prims_reset(&list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.capacity, 2048u);
    fg_prims_free(&list);
    EXPECT_EQ(list.prims, nullptr);
    EXPECT_EQ(list.capacity, 0u);
}

TEST(FrameGenPrims, HashIsFnv1aOverLittleEndianWords) {
    const std::uint8_t zeros[4] = {0, 0, 0, 0};
    const std::uint32_t zero = 0;
    EXPECT_EQ(fg_hash(0x811c9dc5u, &zero, 1), fnv1a32(zeros, 4));
    const std::uint8_t bytes[4] = {0x01, 0x02, 0x03, 0x04};
    const std::uint32_t word = 0x04030201u;
    EXPECT_EQ(fg_hash(0x811c9dc5u, &word, 1), fnv1a32(bytes, 4));
    const std::uint32_t both[2] = {1, 2};
    EXPECT_EQ(fg_hash(0x811c9dc5u, both, 2), fg_hash(fg_hash(0x811c9dc5u, both, 1), both + 1, 1));
}

TEST(FrameGenFit, QuaternionToMatrixMatchesAxisAngle) {
    Motion m;
    m.axis = {0.3, -1.0, 0.5};
    m.angle = 0.7;
    const double n = std::sqrt(0.09 + 1.0 + 0.25), h = 0.35;
    const double q[4] = {std::cos(h), std::sin(h) * 0.3 / n, -std::sin(h) / n, std::sin(h) * 0.5 / n};
    double r[9];
    q_to_m(q, r);
    const Vec3 p{10, -20, 30};
    const Vec3 want = m.rotate(p);
    EXPECT_NEAR(r[0] * p.x + r[1] * p.y + r[2] * p.z, want.x, 1e-9);
    EXPECT_NEAR(r[3] * p.x + r[4] * p.y + r[5] * p.z, want.y, 1e-9);
    EXPECT_NEAR(r[6] * p.x + r[7] * p.y + r[8] * p.z, want.z, 1e-9);
}

TEST(FrameGenFit, PairCountThresholdAndPureTranslation) {
    Motion m;
    m.t = {12, -7, 25};
    {
        const auto pts = scatter(23, 1);
        List a, b;
        strip(a, b, pts, move_all(pts, m), 40);
        Fit f;
        EXPECT_EQ(f.run(a, b), 0);
        EXPECT_STREQ(f.fit.message, "few pairs");
        EXPECT_EQ(f.fit.view[0].pairs, 23u);
        EXPECT_EQ(f.fit.view[0].sources, 23u);
    }
    const auto pts = scatter(24, 1);
    List a, b;
    strip(a, b, pts, move_all(pts, m), 40);
    Fit f;
    ASSERT_EQ(f.run(a, b), 1) << f.fit.message;
    const FgViewFit& v = f.fit.view[0];
    EXPECT_EQ(v.ok, 1);
    EXPECT_EQ(v.pairs, 24u);
    EXPECT_EQ(v.inliers, 24u);
    EXPECT_NEAR(v.q[0], 1.0, 1e-9);
    EXPECT_NEAR(v.t[0], 12, 1e-3);
    EXPECT_NEAR(v.t[1], -7, 1e-3);
    EXPECT_NEAR(v.t[2], 25, 1e-3);
    EXPECT_EQ(f.fit.by_camera, 120u);
    EXPECT_EQ(f.fit.primitives, 40u);
    EXPECT_EQ(f.fit.views, 1u);
}

TEST(FrameGenFit, TurnAndShiftLimits) {
    struct Case {
        double angle, tx;
        const char* message;  // null: passes
    };
    // Depths 900..1100: a median near 1000, so half of it is about 500.
    const Case cases[] = {
        {0.34, 0, nullptr},
        {0.36, 0, "camera turned too far"},
        {0.0, 400, nullptr},
        {0.0, 600, "camera moved too far"},
    };
    const auto pts = scatter(60, 7);
    for (const Case& c : cases) {
        Motion m;
        m.axis = {0.2, 1, 0.1};
        m.angle = c.angle;
        m.t = {c.tx, 0, 0};
        List a, b;
        strip(a, b, pts, move_all(pts, m), 60);
        Fit f;
        const std::int32_t ok = f.run(a, b);
        if (c.message) {
            EXPECT_EQ(ok, 0) << c.angle << " rad, " << c.tx;
            EXPECT_STREQ(f.fit.message, c.message);
        } else {
            EXPECT_EQ(ok, 1) << c.angle << " rad, " << c.tx << ": " << f.fit.message;
            EXPECT_NEAR(rotation_error(f.fit.view[0].q, m), 0.0, 1e-5);
        }
        EXPECT_EQ(f.fit.view[0].inliers, 60u);  // stored whatever the verdict
    }
}

TEST(FrameGenFit, AmbiguousCandidatesGiveNoPair) {
    // Id 1 appears twice in the first frame at equal distance from the
    // second frame's point: no pair. Id 2 has one candidate: paired.
    List a, b;
    const Vert a_verts[3] = {{1, {-10, 0, 1000}}, {1, {10, 0, 1000}}, {2, {0, 50, 1000}}};
    const Vert b_verts[3] = {{1, {0, 0, 1000}}, {2, {0, 300, 1000}}, {0, {0, 0, 1000}}};
    a.add(make_prim(1, a_verts));
    b.add(make_prim(1, b_verts));
    Fit f;
    f.params.min_pairs = 2;
    f.run(a, b);
    EXPECT_EQ(f.fit.view[0].sources, 2u);
    EXPECT_EQ(f.fit.view[0].pairs, 1u);
}

// Two views: a good one of 40 primitives and one whose first frame has
// nothing to do with its second. The bad view's size decides the result.
TEST(FrameGenFit, SmallFailingViewIsToleratedLargeOneFailsTheFit) {
    Motion m;
    m.angle = 0.05;
    m.t = {5, 0, 10};
    const auto good = scatter(40, 3);
    for (std::size_t bad_prims : {10u, 24u}) {
        const auto bad_first = scatter(bad_prims + 2, 11, 300, 500, 900);
        const auto bad_second = scatter(bad_prims + 2, 29, 300, 500, 900);
        List a, b;
        strip(a, b, good, move_all(good, m), 40, 1, 1);
        strip(a, b, bad_first, bad_second, bad_prims, 2, 1000);
        Fit f;
        const std::int32_t ok = f.run(a, b);
        EXPECT_EQ(f.fit.views, 2u);
        EXPECT_EQ(f.fit.view[0].ok, 1);
        EXPECT_EQ(f.fit.view[1].ok, 0);
        ASSERT_NE(f.fit.view[1].message, nullptr);
        if (bad_prims == 10) {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(f.fit.message, nullptr);
            EXPECT_EQ(f.fit.by_camera, 120u);
            EXPECT_EQ(f.placements[3 * 40].kind, kFgUnchanged);  // the bad view stays put
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_STREQ(f.fit.message, f.fit.view[1].message);
            for (std::size_t i = 0; i < 3 * b->count; ++i) ASSERT_EQ(f.placements[i].kind, kFgUnchanged);
            Fit partial;
            partial.params.allow_partial = 1;
            EXPECT_EQ(partial.run(a, b), 1);
            EXPECT_EQ(partial.placements[0].kind, kFgByCamera);
        }
    }
}

TEST(FrameGenFit, ViewCountLimits) {
    List a, none;
    const Vert flat[3] = {{0, {0, 0, 100}}, {0, {1, 0, 100}}, {0, {0, 1, 100}}};
    none.add(make_prim(1, flat));
    Fit f;
    EXPECT_EQ(f.run(a, none), 0);
    EXPECT_STREQ(f.fit.message, "no projections");

    List five;
    for (std::uint32_t key = 1; key <= 5; ++key) {
        const Vert v[3] = {{key, {0, 0, 100}}, {0, {1, 0, 100}}, {0, {0, 1, 100}}};
        five.add(make_prim(key, v));
    }
    EXPECT_EQ(f.run(a, five), 0);
    EXPECT_STREQ(f.fit.message, "too many views");
}

// A known 0.2 rad turn with a translation, and one point in ten moved
// elsewhere in the second frame.
TEST(FrameGenFit, RecoversKnownMotionDespiteOutliers) {
    Motion m;
    m.axis = {0.3, 1.0, 0.2};
    m.angle = 0.2;
    m.t = {15, -8, 30};
    const auto pts = scatter(300, 5);
    auto moved = move_all(pts, m);
    for (std::size_t i = 0; i < moved.size(); i += 10) moved[i] = moved[i] + Vec3{300.0 + i, -250, 150};
    List a, b;
    strip(a, b, pts, moved, 300);
    Fit f;
    ASSERT_EQ(f.run(a, b), 1) << f.fit.message;
    const FgViewFit& v = f.fit.view[0];
    EXPECT_LT(rotation_error(v.q, m), 1e-3);
    EXPECT_NEAR(v.t[0], 15, 0.5);
    EXPECT_NEAR(v.t[1], -8, 0.5);
    EXPECT_NEAR(v.t[2], 30, 0.5);
    EXPECT_EQ(v.inliers, 270u);
    // Outlier vertices are camera-placed but not inliers; primitives that
    // hold one are not object-moved (they moved too far for that).
    EXPECT_EQ(f.fit.by_object, 0u);
    EXPECT_EQ(f.placements[0].exact, 1);

    // The same scene fits the same way every time.
    Fit again;
    ASSERT_EQ(again.run(a, b), 1);
    EXPECT_EQ(std::memcmp(again.fit.view[0].q, v.q, sizeof v.q), 0);
}

TEST(FrameGenFit, SmallOutlierMotionIsPlacedByObject) {
    Motion m;
    m.t = {4, 0, 0};
    const auto pts = scatter(40, 9);
    auto moved = move_all(pts, m);
    moved[5] = moved[5] + Vec3{0, 30, 0};  // 30 < 0.25 x ~1000 + 1
    List a, b;
    strip(a, b, pts, moved, 40);
    Fit f;
    ASSERT_EQ(f.run(a, b), 1);
    EXPECT_EQ(f.fit.view[0].inliers, 39u);
    // Point 5 is vertex 0 of primitive 5, vertex 1 of 4 and vertex 2 of 3.
    for (std::size_t k : {15u, 13u, 11u}) {
        EXPECT_EQ(f.placements[k].kind, kFgByObject);
        EXPECT_FLOAT_EQ(f.placements[k].first[1], static_cast<float>(pts[5].y + 0));
    }
    EXPECT_EQ(f.fit.by_object, 3u);
}

}  // namespace

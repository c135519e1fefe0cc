// Frame-generation placement: camera-placed vertices at in-between
// fractions against the analytic motion, the near-depth clamp, neighbour
// vertices riding on edges or primitive means, welding, margins, the
// reprojection small-view rule, the shader matrices, and flat (HUD)
// primitive interpolation and matching.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "frame_gen_scene.h"

using namespace fgtest;

namespace {

struct Placed {
    FgCamParams params;
    FgCamFit fit{};
    std::vector<FgPlacement> pl;
    std::vector<float> xs, ys;
    FgMargin margins[4];
    Placed() { fg_cam_defaults(&params); }
    std::int32_t fit_lists(const List& a, const List& b) {
        pl.assign(3 * b->count, FgPlacement{});
        return fg_cam_fit(a, b, &params, &fit, pl.data());
    }
    void place(const List& b, double f) {
        xs.assign(3 * b->count, -1e9f);
        ys.assign(3 * b->count, -1e9f);
        fg_cam_place(b, &fit, pl.data(), f, xs.data(), ys.data(), margins);
    }
    float dx(const List& b, std::size_t k) const { return xs[k] - b->prims[k / 3].sx[k % 3]; }
};

Motion turn_and_move() {
    Motion m;
    m.axis = {0.3, 1.0, 0.2};
    m.angle = 0.2;
    m.t = {15, -8, 30};
    return m;
}

TEST(FrameGenPlace, CameraVerticesFollowThePartialMotion) {
    const Motion m = turn_and_move();
    const auto pts = scatter(60, 21);
    List a, b;
    strip(a, b, pts, move_all(pts, m), 60);
    Placed p;
    ASSERT_EQ(p.fit_lists(a, b), 1) << p.fit.message;

    for (double f : {0.0, 0.5, 0.25}) {
        p.place(b, f);
        for (std::size_t i = 0; i < 60; ++i) {
            const Vec3 want = m.at(pts[i], f);  // point i is vertex 0 of primitive i
            ASSERT_NEAR(p.xs[3 * i], screen_x(want), 0.01) << "fraction " << f << ", point " << i;
            ASSERT_NEAR(p.ys[3 * i], screen_y(want), 0.01) << "fraction " << f << ", point " << i;
        }
        EXPECT_EQ(p.fit.clamped, 0u);
    }
    // A negative fraction counts as 0.
    p.place(b, -0.5);
    EXPECT_NEAR(p.xs[0], screen_x(pts[0]), 1e-3);
    // Fraction 1, or a fit that is not usable: nothing moves.
    p.place(b, 1.0);
    for (std::size_t k = 0; k < p.xs.size(); ++k) ASSERT_EQ(p.xs[k], b->prims[k / 3].sx[k % 3]);
    p.fit.ok = 0;
    p.place(b, 0.5);
    for (std::size_t k = 0; k < p.xs.size(); ++k) ASSERT_EQ(p.ys[k], b->prims[k / 3].sy[k % 3]);
}

TEST(FrameGenPlace, ShaderMatricesCarryBothFramesToTheFraction) {
    const Motion m = turn_and_move();
    const auto pts = scatter(40, 22);
    const auto moved = move_all(pts, m);
    List a, b;
    strip(a, b, pts, moved, 40);
    Placed p;
    ASSERT_EQ(p.fit_lists(a, b), 1);
    float mn[9], vn[3], mo[9], vo[3];
    ASSERT_EQ(fg_view_affine(&p.fit, 0, 0.4, mn, vn), 1);
    ASSERT_EQ(fg_view_affine_older(&p.fit, 0, 0.4, mo, vo), 1);
    for (std::size_t i = 0; i < pts.size(); i += 7) {
        const Vec3 want = m.at(pts[i], 0.4);
        const Vec3 q = moved[i], r = pts[i];
        EXPECT_NEAR(mn[0] * q.x + mn[1] * q.y + mn[2] * q.z + vn[0], want.x, 0.02);
        EXPECT_NEAR(mn[6] * q.x + mn[7] * q.y + mn[8] * q.z + vn[2], want.z, 0.02);
        EXPECT_NEAR(mo[3] * r.x + mo[4] * r.y + mo[5] * r.z + vo[1], want.y, 0.02);
        EXPECT_NEAR(mo[6] * r.x + mo[7] * r.y + mo[8] * r.z + vo[2], want.z, 0.02);
    }
    EXPECT_EQ(fg_view_affine(&p.fit, 1, 0.4, mn, vn), 0);
    EXPECT_EQ(fg_view_affine(&p.fit, -1, 0.4, mn, vn), 0);
    EXPECT_EQ(fg_view_affine_older(nullptr, 0, 0.4, mo, vo), 0);
}

// The camera backs away by 200: a point 230 deep in the newer frame was 30
// deep in the older one, below a quarter of its depth.
TEST(FrameGenPlace, NearDepthIsClampedAndCounted) {
    Motion m;
    m.t = {0, 0, 200};
    auto pts = scatter(40, 23);
    pts[0] = {10, 5, 30};
    List a, b;
    strip(a, b, pts, move_all(pts, m), 40);
    Placed p;
    ASSERT_EQ(p.fit_lists(a, b), 1) << p.fit.message;
    p.place(b, 0.0);
    EXPECT_EQ(p.fit.clamped, 3u);                // point 0 is a vertex of three primitives
    EXPECT_NEAR(p.xs[0], 10 * kH / 57.5, 1e-3);  // held at a quarter of 230
    EXPECT_NEAR(p.ys[0], 5 * kH / 57.5, 1e-3);
}

// Four projected points off to the right of the strip, at different depths
// so that their motions differ. Extra primitives of the newer frame each
// have one unprojected vertex: near the edge from E0 to E1 it rides on the
// edge; farther away it takes its primitive's mean motion.
TEST(FrameGenPlace, NeighbourVerticesRideOnEdgesOrPrimitiveMeans) {
    Motion m;
    m.t = {20, -10, 0};
    const auto pts = scatter(40, 24);
    List a, b;
    strip(a, b, pts, move_all(pts, m), 40);
    const Vec3 e[4] = {{800, 0, 1000}, {1400, 70, 1400}, {720, 160, 800}, {1200, 300, 1200}};
    for (const auto& ids : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{1, 2, 3}}) {
        const Vert va[3] = {{300u + ids[0], e[ids[0]] - m.t},
                            {300u + ids[1], e[ids[1]] - m.t},
                            {300u + ids[2], e[ids[2]] - m.t}};
        const Vert vb[3] = {
            {300u + ids[0], e[ids[0]]}, {300u + ids[1], e[ids[1]]}, {300u + ids[2], e[ids[2]]}};
        a.add(make_prim(1, va));
        b.add(make_prim(1, vb));
    }
    const float sx0 = screen_x(e[0]), sy0 = screen_y(e[0]);
    const float ex = screen_x(e[1]) - sx0, ey = screen_y(e[1]) - sy0, len = std::sqrt(ex * ex + ey * ey);
    const float nx = -ey / len, ny = ex / len;  // unit normal
    for (auto [along, off] : {std::pair<float, float>{0.3f, 0.5f}, {0.6f, -0.8f}}) {
        const Vert v[3] = {{0, {0, 0, 1000}}, {302, e[2]}, {303, e[3]}};
        FgPrim pr = make_prim(1, v);
        pr.sx[0] = sx0 + along * ex + off * nx;
        pr.sy[0] = sy0 + along * ey + off * ny;
        b.add(pr);
    }
    Placed p;
    ASSERT_EQ(p.fit_lists(a, b), 1);
    const std::size_t near = 3 * 42, far = 3 * 43;
    EXPECT_EQ(p.pl[near].kind, kFgByNeighbour);
    EXPECT_EQ(p.pl[far].kind, kFgByNeighbour);
    p.place(b, 0.0);
    const float d0 = p.dx(b, 3 * 40), d1 = p.dx(b, 3 * 40 + 1);
    ASSERT_GT(std::fabs(d1 - d0), 1.0f);
    EXPECT_NEAR(p.dx(b, near), d0 + 0.3f * (d1 - d0), 1e-3);
    const float mean = (p.dx(b, far + 1) + p.dx(b, far + 2)) / 2;
    EXPECT_NEAR(p.dx(b, far), mean, 1e-3);
    EXPECT_GT(std::fabs(mean - (d0 + 0.6f * (d1 - d0))), 0.5f);
}

// A deeper point on the same line of sight as point 5 shares its screen
// position and so welds with it; one 2/16 pixel away keeps its own motion.
TEST(FrameGenPlace, WeldsAtOneSixteenthPixel) {
    Motion m;
    m.t = {20, 0, 0};
    auto pts = scatter(40, 25);
    List a, b;
    strip(a, b, pts, move_all(pts, m), 40);
    const Vec3 deep = m.at(pts[5]) * 1.5;
    Vec3 aside = deep;
    aside.x += 2.0 / 16 * deep.z / kH;
    for (auto [id, q] : {std::pair<std::uint32_t, Vec3>{500, deep}, {501, aside}}) {
        const Vert va[3] = {{id, q - m.t}, {2, pts[1]}, {3, pts[2]}};
        const Vert vb[3] = {{id, q}, {2, m.at(pts[1])}, {3, m.at(pts[2])}};
        a.add(make_prim(1, va));
        b.add(make_prim(1, vb));
    }
    Placed p;
    ASSERT_EQ(p.fit_lists(a, b), 1);
    p.place(b, 0.0);
    const std::size_t k5 = 3 * 5, kdeep = 3 * 40, kaside = 3 * 41;
    ASSERT_NEAR(b->prims[40].sx[0], b->prims[5].sx[0], 1e-4);
    EXPECT_FLOAT_EQ(p.dx(b, kdeep), p.dx(b, k5));
    EXPECT_NEAR(p.ys[kdeep], p.ys[k5], 1e-4);
    // Unwelded, the deeper point would move by 20 x H / z less.
    const float own = screen_x(deep - m.t) - screen_x(deep);
    EXPECT_GT(std::fabs(p.dx(b, kdeep) - own), 0.5f);
    EXPECT_NEAR(p.dx(b, kaside), screen_x(aside - m.t) - screen_x(aside), 1e-3);
}

TEST(FrameGenPlace, MarginsAndSmallViewsInReprojection) {
    Motion m;
    m.t = {20, 0, 0};
    const auto pts = scatter(40, 26);
    List a, b;
    strip(a, b, pts, move_all(pts, m), 40, 1, 1);
    const auto small = scatter(30, 27, 40);
    strip(a, b, small, move_all(small, m), 30, 2, 1000);
    // View 1 spans its vertices with half a pixel to spare; view 2 is small.
    float x1 = 1e9f, y1 = 1e9f, x2 = -1e9f, y2 = -1e9f;
    for (std::uint32_t i = 0; i < 40; ++i) {
        for (int v = 0; v < 3; ++v) {
            x1 = std::min(x1, b->prims[i].sx[v]), x2 = std::max(x2, b->prims[i].sx[v]);
            y1 = std::min(y1, b->prims[i].sy[v]), y2 = std::max(y2, b->prims[i].sy[v]);
        }
    }
    for (std::uint32_t i = 0; i < b->count; ++i) {
        float* ar = b.l.prims[i].area;
        if (i < 40) {
            ar[0] = x1 - 0.5f, ar[1] = y1 - 0.5f, ar[2] = x2 + 0.5f, ar[3] = y2 + 0.5f;
        } else {
            ar[0] = 0, ar[1] = 0, ar[2] = 8, ar[3] = 8;
        }
    }
    Placed p;
    p.params.reproject = 1;
    ASSERT_EQ(p.fit_lists(a, b), 1) << p.fit.message;
    p.place(b, 0.0);
    // Everything moves left (the older camera was 20 to the left): the
    // right edge is uncovered, the left one is not.
    std::size_t right = 0;
    for (std::size_t k = 0; k < 120; ++k) {
        if (b->prims[k / 3].sx[k % 3] == x2) right = k;
    }
    EXPECT_EQ(p.margins[0].left, 0.0f);
    EXPECT_NEAR(p.margins[0].right, x2 + 0.5f - p.xs[right], 1e-4);
    EXPECT_GT(p.margins[0].right, 0.5f);
    // The small view is fitted but stays put in reprojection mode.
    EXPECT_EQ(p.fit.view[1].ok, 1);
    for (std::size_t k = 120; k < p.xs.size(); ++k) ASSERT_EQ(p.xs[k], b->prims[k / 3].sx[k % 3]);
    EXPECT_LT(p.xs[0], b->prims[0].sx[0]);
}

// Flat primitives: content keys 1..3 shift by 10, 30 and 0 pixels; key 4
// is larger than a HUD part. Projected primitives in between are passed over.
TEST(FrameGenHud, MatchedFlatPrimitivesMoveWithinTolerance) {
    List older, newer;
    const float tri[6] = {100, 100, 110, 100, 100, 110};
    const float big[6] = {0, 0, 100, 0, 0, 100};
    auto shifted = [](const float(&xy)[6], float dx) {
        std::vector<float> v(xy, xy + 6);
        for (int i = 0; i < 6; i += 2) v[i] += dx;
        return v;
    };
    const float shifts[4] = {10, 30, 0, 10};
    const Vert proj[3] = {{7, {0, 0, 500}}, {8, {5, 0, 500}}, {9, {0, 5, 500}}};
    for (std::uint32_t key = 1; key <= 4; ++key) {
        const float(&base)[6] = key == 4 ? big : tri;
        newer.add(make_flat(3, key, base));
        const auto moved = shifted(base, shifts[key - 1]);
        float m6[6];
        std::copy(moved.begin(), moved.end(), m6);
        older.add(make_prim(3, proj));
        older.add(make_flat(3, key, m6));
    }
    std::vector<float> xs(12), ys(12);
    for (std::size_t k = 0; k < 12; ++k)
        xs[k] = newer->prims[k / 3].sx[k % 3], ys[k] = newer->prims[k / 3].sy[k % 3];
    fg_hud_lerp(newer, older, 0.25, xs.data(), ys.data(), 24.0f);
    EXPECT_FLOAT_EQ(xs[0], 102.5f);
    EXPECT_FLOAT_EQ(xs[1], 112.5f);
    EXPECT_FLOAT_EQ(ys[2], 110.0f);
    EXPECT_FLOAT_EQ(xs[3], 100.0f);  // 30 pixels: beyond the tolerance
    EXPECT_FLOAT_EQ(xs[6], 100.0f);  // did not move
    EXPECT_FLOAT_EQ(xs[9], 2.5f);    // large, but lerp moves it all the same

    std::vector<float> before = xs;
    fg_hud_lerp(newer, older, 1.0, xs.data(), ys.data(), 24.0f);
    fg_hud_lerp(newer, nullptr, 0.5, xs.data(), ys.data(), 24.0f);
    EXPECT_EQ(xs, before);

    std::uint8_t flags[4] = {9, 9, 9, 9};
    fg_hud_match(newer, older, 24.0f, flags);
    EXPECT_EQ(flags[0], 1);  // small and moving
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[2], 0);
    EXPECT_EQ(flags[3], 0);  // moving but not small
}

TEST(FrameGenHud, ScanGivesUpAfterEightOthers) {
    List newer, older;
    const float tri[6] = {0, 0, 8, 0, 0, 8};
    const float moved[6] = {4, 0, 12, 0, 4, 8};
    newer.add(make_flat(1, 99, tri));
    for (std::uint32_t i = 0; i < 8; ++i) older.add(make_flat(1, 200 + i, tri));
    older.add(make_flat(1, 99, moved));
    std::vector<float> xs(3, 0), ys(3, 0);
    fg_hud_lerp(newer, older, 0.5, xs.data(), ys.data(), 24.0f);
    EXPECT_EQ(xs[0], 0.0f);

    List near;
    for (std::uint32_t i = 0; i < 7; ++i) near.add(make_flat(1, 200 + i, tri));
    near.add(make_flat(1, 99, moved));
    fg_hud_lerp(newer, near, 0.5, xs.data(), ys.data(), 24.0f);
    EXPECT_EQ(xs[0], 2.0f);
}

}  // namespace

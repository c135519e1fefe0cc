// Reprojection helpers: which captures a closed frame list carries, the
// depth scale of precise depths, the self-moving-primitive test, and the
// list ring giving way when every list is in use.

#include <gtest/gtest.h>

#include <array>

#include <new>

#include "gpu/present/frame_gen_reproject.h"
#include "gpu/present/frame_gen_settings.h"
#include "gpu/present/frame_gen_state.h"
#include "gpu/present/frame_gen_step.h"

namespace {

FgRawCapture capture(std::uint32_t id, int x0, int y0, int x1, int y1) {
    FgRawCapture c{};
    c.id = id;
    c.sx[0] = float(x0), c.sy[0] = float(y0);
    c.sx[1] = float(x1), c.sy[1] = float(y0);
    c.sx[2] = float(x0), c.sy[2] = float(y1);
    c.box[0] = x0, c.box[1] = y0, c.box[2] = x1, c.box[3] = y1;
    c.area[0] = 0, c.area[1] = 240, c.area[2] = 319, c.area[3] = 479;
    return c;
}

TEST(FrameGenCapture, OnlyPrimitivesOverlappingTheDisplayAreCarried) {
    fg_capture_reset();
    // Display at (0, 240), 320 x 240.
    const FgRawCapture inside = capture(1, 10, 250, 40, 280);
    const FgRawCapture edge = capture(2, -20, 470, 0, 479);   // touches column 0
    const FgRawCapture above = capture(3, 10, 100, 40, 239);  // ends one row above
    const FgRawCapture right = capture(4, 320, 300, 360, 320);
    for (const FgRawCapture* c : {&inside, &edge, &above, &right}) ASSERT_EQ(fg_capture_add(c), 1);
    FgPrimList list{nullptr, 0, 0};
    ASSERT_EQ(fg_capture_convert(&list, 0, 240, 320, 240), 1);
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.prims[0].cmd_index, 1u);
    EXPECT_EQ(list.prims[1].cmd_index, 2u);
    // Positions and areas become relative to the display's origin; both
    // share a view.
    EXPECT_EQ(list.prims[0].sx[0], 10.0f);
    EXPECT_EQ(list.prims[0].sy[0], 10.0f);
    EXPECT_EQ(list.prims[0].area[1], 0.0f);
    EXPECT_EQ(list.prims[0].view_key, list.prims[1].view_key);
    fg_prims_free(&list);
    fg_capture_reset();
}

TEST(FrameGenReproject, DepthScaleNeedsSixteenSamples) {
    FgPrimList list{nullptr, 0, 0};
    FgPrim p{};
    for (int v = 0; v < 3; ++v) p.vpos[v][2] = 100.0f, p.depth[v] = 200.0f;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(fg_prims_add(&list, &p), 1);  // 15 samples
    EXPECT_EQ(rp_pz_scale(&list), 1.0);
    p.depth[0] = 300.0f;                    // 3.0
    p.depth[1] = 0.5f;                      // no precise depth
    ASSERT_EQ(fg_prims_add(&list, &p), 1);  // 17 samples: 16 at 2.0, one at 3.0
    EXPECT_EQ(rp_pz_scale(&list), 2.0);
    fg_prims_free(&list);
}

TEST(FrameGenReproject, AMoverMissesTheCameraMotionByMoreThanFourPercentOfDepth) {
    FgCamFit fit{};
    fit.ok = 1;
    fit.views = 1;
    fit.view[0].ok = 1;
    fit.view[0].q[0] = 1.0;
    fit.view[0].t[0] = 10.0;  // the camera carried everything 10 units along x
    const float older[3][3] = {{0, 0, 100}, {50, 0, 100}, {0, 50, 200}};
    const struct {
        double share;  // of |z| + 1, added to the third vertex's x
        int mover;
    } cases[] = {{0.0, 0}, {0.03, 0}, {0.05, 1}, {-0.05, 1}};
    for (const auto& c : cases) {
        float newer[3][3];
        for (int k = 0; k < 3; ++k)
            for (int r = 0; r < 3; ++r) newer[k][r] = older[k][r] + (r == 0 ? 10.0f : 0.0f);
        newer[2][0] += float(c.share * (200.0 + 1.0));
        EXPECT_EQ(rp_is_car(&fit, 0, older, newer), c.mover) << c.share;
    }
    // A view that was not fitted never makes a mover.
    float moved[3][3] = {{0, 0, 100}, {50, 0, 100}, {90, 50, 200}};
    fit.view[0].ok = 0;
    EXPECT_EQ(rp_is_car(&fit, 0, older, moved), 0);
    EXPECT_EQ(rp_is_car(&fit, 2, older, moved), 0);
}

TEST(FrameGenReproject, AnObjectMovingByItselfIsPlacedPerspectiveCorrectly) {
    FgCamFit fit{};  // the camera stood still
    fit.ok = 1;
    fit.views = 1;
    fit.view[0].ok = 1;
    fit.view[0].q[0] = 1.0;
    // Newer view positions: the object went 20 units along x since the
    // first frame, at depth 200 with projection distance 256.
    const auto make = [](float x0, float span) {
        FgPrim p{};
        const float pos[3][2] = {{x0, 0}, {x0 + span, 0}, {x0, 10}};
        for (int k = 0; k < 3; ++k) {
            p.src_id[k] = std::uint32_t(k + 1);
            p.vpos[k][0] = pos[k][0];
            p.vpos[k][1] = pos[k][1];
            p.vpos[k][2] = 200.0f;
            p.proj_h[k] = 256.0f;
            p.sx[k] = 160.0f + 256.0f * pos[k][0] / 200.0f;
            p.sy[k] = 120.0f + 256.0f * pos[k][1] / 200.0f;
        }
        return p;
    };
    const auto placements = [](const FgPrim& p, float dx, float z0) {
        std::array<FgPlacement, 3> pl{};
        for (int k = 0; k < 3; ++k) {
            pl[k].kind = kFgByObject;
            pl[k].view = 0;
            pl[k].first[0] = p.vpos[k][0] - dx;
            pl[k].first[1] = p.vpos[k][1];
            pl[k].first[2] = z0;
        }
        return pl;
    };
    float xs[3], ys[3];
    const FgPrim car = make(0, 10);
    auto pl = placements(car, 20, 200);
    ASSERT_EQ(rp_mover_place(&car, pl.data(), &fit, 0.5, xs, ys), 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(xs[k], car.sx[k] - 256.0f * 10.0f / 200.0f, 1e-3) << k;
        EXPECT_NEAR(ys[k], car.sy[k], 1e-3) << k;
    }
    // Not redrawn: it moved with the camera; a vertex carried by the
    // camera; wider than 96 pixels; a depth below 1 on the way.
    auto still = placements(car, 0, 200);
    EXPECT_EQ(rp_mover_place(&car, still.data(), &fit, 0.5, xs, ys), 0);
    auto mixed = pl;
    mixed[1].kind = kFgByCamera;
    EXPECT_EQ(rp_mover_place(&car, mixed.data(), &fit, 0.5, xs, ys), 0);
    const FgPrim wide = make(0, 80);  // 102 pixels on screen
    auto wide_pl = placements(wide, 20, 200);
    EXPECT_EQ(rp_mover_place(&wide, wide_pl.data(), &fit, 0.5, xs, ys), 0);
    auto behind = placements(car, 20, -100);
    EXPECT_EQ(rp_mover_place(&car, behind.data(), &fit, 0.2, xs, ys), 0);
}

int s_real = 0;
void count_real() { ++s_real; }

TEST(FrameGenLists, WithEveryListInUseTheRotationDropsThePendingGeneration) {
    for (FgListInfo& l : g_fg.list) fg_prims_free(&l.prims);
    g_fg.~FgState();
    new (&g_fg) FgState();
    s_real = 0;
    const FgRenderOps ops = {nullptr, nullptr, count_real, nullptr, nullptr};
    fg_set_render_ops(&ops);
    // Lists 0 and 1 are the pending pair; 2 closed since and 3 is being
    // recorded, so closing it leaves no list free.
    g_fg.pending = 1, g_fg.pa = 0, g_fg.pb = 1, g_fg.n = 2, g_fg.k = 2;
    g_fg.older = 1, g_fg.newer = 2, g_fg.cur = 3;
    g_fg.real_kept = 1;
    const FgStepEnv env = {0, 0, 0, 0, 0, 0};
    fg_rotate(env);
    EXPECT_EQ(g_fg.pending, 0);
    EXPECT_EQ(s_real, 1);
    EXPECT_EQ(g_fg.flushed, 1u);
    EXPECT_EQ(g_fg.older, 2);
    EXPECT_EQ(g_fg.newer, 3);
    EXPECT_EQ(g_fg.cur, 0);
    // With a list free the pending pair is kept.
    g_fg.pending = 1, g_fg.pa = 2, g_fg.pb = 3;
    fg_rotate(env);
    EXPECT_EQ(g_fg.pending, 1);
    EXPECT_EQ(g_fg.cur, 1);
    fg_set_render_ops(nullptr);
}

}  // namespace

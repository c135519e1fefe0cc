// The in-between frame drawn on OpenGL from recorded frames: records pass
// through the render thread's executor into the frame's command list with
// triangle captures, and a scene that slid sideways between two frames is
// replayed at the middle position into the generation surface, over the
// newer real picture. Also the command lists' own bookkeeping.

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/precondition.h"
#include "common/xvfb.h"
#include "frame_gen_step_env.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_pgxp_depth.h"
#include "gpu/gl/gl_post.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/present/frame_gen_cmdlist.h"
#include "gpu/present/frame_gen_gl.h"
#include "gpu/present/frame_gen_settings.h"
#include "gpu/present/frame_gen_state.h"
#include "gpu/present/frame_gen_step.h"
#include "gpu/present/gl_present_internal.h"
#include "gpu/present/host_ledger.h"
#include "gpu/present/screenshot.h"
#include "present_window.h"

namespace {

using namespace gl_detail;

using fg_step_test::kMs;
using fg_step_test::kQuiet;
constexpr std::uint16_t kRed = 0x001F, kGreen = 0x03E0;

void rec(int op, std::vector<std::int32_t> words) {
    RtCmdHeader h{};
    h.op = std::uint16_t(op);
    h.payload_bytes = std::uint32_t(words.size() * 4);
    gl_rth_exec(nullptr, &h, words.data());
}

class FrameGenReplay : public testing::Test {
protected:
    void SetUp() override {
        if (!test_common::shared_x_server()->ok()) TESSARY_MISSING("Xvfb could not start");
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_NO_FATAL_FAILURE(
            presenttest::open_present_window("frame gen replay test", 320, 240, scale_, &window_));
        for (FgListInfo& l : g_fg.list) fg_prims_free(&l.prims);
        g_fg.~FgState();
        new (&g_fg) FgState();
        setenv("PSX_FRAME_GEN_FORCE", "1", 1);
        frame_gen_attach_render_thread();
        gl_renderer_set_frame_generation(1);
        gl_renderer_frame_gen_configure(120.0, 59.94);
    }
    void TearDown() override {
        if (wide_) glb_wide_configure(0, 0);
        wide_ = false;
        if (window_) {
            gl_renderer_set_frame_generation(0);
            gl_rth_set_frame_gen_hooks(nullptr);
            fg_set_render_ops(nullptr);
            gl_renderer_shutdown();
            SDL_DestroyWindow(window_);
        }
        unsetenv("PSX_FRAME_GEN_FORCE");
        if (test_common::shared_x_server()->ok()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // One guest frame into the 320 x 240 buffer at row `by`: cleared to
    // black, then (unless left empty) a red wall of 8 x 4 quads, 120 x 120
    // pixels, whose left edge is at column `left`. The wall lies at depth
    // 256 with projection distance 256, so one view unit is one pixel; its
    // vertices keep their source ids from frame to frame.
    // With `projected` the wall's triangles are projected ones (clip-space
    // X, Y, W with W growing down the wall, textured from a red page at
    // VRAM x 512) instead of flat ones.
    // `hud` >= 0 adds a small green flat triangle (a HUD part) at that
    // column below the wall.
    // With `masked` a green block with the mask bit set (columns 104..107,
    // rows 60..99) is uploaded after the clear, not drawn, and the wall is
    // drawn with the mask check on; at the end the renderer's stencil is
    // brought up to date.
    static void frame(int by, int left, bool wall, bool menu = false, bool behind = false,
                      bool projected = false, int hud = -1, bool masked = false) {
        if (projected) rec(RT_OP_FILL, {512, 0, 256, 256, kRed});
        if (wide_) rec(RT_OP_WIDE_TARGET, {0});
        rec(RT_OP_DRAW_AREA, {0, by, 319, by + 239});
        rec(RT_OP_DRAW_OFFSET, {0, by});
        rec(RT_OP_FILL, {0, by, 320, 240, 0});
        if (masked) {
            for (int y = by + 60; y < by + 100; ++y)
                for (int x = 104; x < 108; ++x) vram[y * 1024 + x] = std::uint16_t(kGreen | 0x8000);
            up_add(104, by + 60, 107, by + 99);
            flush_cpu_upload();
            rec(RT_OP_MASK, {0, 1});
        }
        if (!wall) return;
        // A green triangle behind the wall, reaching past its right end.
        if (behind) {
            const int corner[3][2] = {{left + 50, 60}, {left + 200, 60}, {left + 50, 180}};
            std::vector<std::int32_t> note(21, 0), tri;
            for (int k = 0; k < 3; ++k) {
                note[k] = 2000 + k;
                note[3 + 2 * k] = corner[k][0];
                note[4 + 2 * k] = by + corner[k][1];
                note[9 + 3 * k] = corner[k][0] - 160;
                note[10 + 3 * k] = corner[k][1] - 120;
                note[11 + 3 * k] = 256;
                note[18 + k] = 256;
                tri.push_back(corner[k][0]);
                tri.push_back(by + corner[k][1]);
            }
            tri.push_back(kGreen);
            rec(RT_OP_FG_SOURCE, note);
            rec(RT_OP_FLAT_TRI, tri);
        }
        const auto vx = [&](int i) { return left + 15 * i; };
        const auto vy = [](int j) { return 60 + 30 * j; };
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 8; ++i) {
                const int corner[2][3][2] = {{{i, j}, {i + 1, j}, {i, j + 1}},
                                             {{i + 1, j}, {i + 1, j + 1}, {i, j + 1}}};
                for (const auto& t : corner) {
                    std::vector<std::int32_t> note(21, 0);
                    std::vector<std::int32_t> tri;
                    for (int k = 0; k < 3; ++k) {
                        const int x = vx(t[k][0]), y = vy(t[k][1]);
                        note[k] = 1000 + t[k][1] * 9 + t[k][0];
                        note[3 + 2 * k] = x;
                        note[4 + 2 * k] = by + y;
                        note[9 + 3 * k] = x - 160;
                        note[10 + 3 * k] = y - 120;
                        note[11 + 3 * k] = 256;
                        note[18 + k] = 256;
                        tri.push_back(x);
                        tri.push_back(by + y);
                    }
                    tri.push_back(kRed);
                    rec(RT_OP_FG_SOURCE, note);
                    if (projected)
                        rec(RT_OP_PROJECTED_TRI, projected_tri(tri, t));
                    else
                        rec(RT_OP_FLAT_TRI, tri);
                }
            }
        // A flat (sourceless) triangle over half the picture, as a menu.
        // The real stencil is then rebuilt where it went stale (a copy off
        // the display made it so): nothing of the wall is left stale.
        if (masked) {
            rec(RT_OP_MASK, {0, 0});
            rec(RT_OP_COPY, {600, 0, 608, 0, 8, 8});
            rec(RT_OP_MASK, {0, 1});
        }
        if (menu) rec(RT_OP_FLAT_TRI, {0, by, 319, by, 0, by + 239, 0x7C00});
        if (hud >= 0) rec(RT_OP_FLAT_TRI, {hud, by + 200, hud + 16, by + 200, hud, by + 216, kGreen});
    }
    // The op 28 payload of a wall triangle at screen positions xy (x, y
    // pairs) with grid corners t: W = 2 + 0.5 row, texel (16 col, 16 row).
    static std::vector<std::int32_t> projected_tri(const std::vector<std::int32_t>& xy, const int (*t)[2]) {
        double v[3][8];
        for (int k = 0; k < 3; ++k) {
            const double w = 2.0 + 0.5 * t[k][1];
            const double in[8] = {
                xy[2 * k] * w, xy[2 * k + 1] * w, w, 16.0 * t[k][0], 16.0 * t[k][1], 1, 1, 1};
            for (int j = 0; j < 8; ++j) v[k][j] = in[j];
        }
        std::vector<std::int32_t> out(54, 0);
        std::memcpy(out.data(), v, sizeof v);
        const std::int32_t tail[6] = {8 | (2 << 7), 0, 0, 1, -1, 1};  // 15-bit page at x 512, raw, opaque
        std::memcpy(out.data() + 48, tail, sizeof tail);
        return out;
    }
    static FgStepResult present(int by, std::uint64_t now) {
        if (wide_) {
            // A wide present of the 320 x 240 buffer: 426 wide with a
            // margin of 53 on each side.
            const std::uint32_t a[4] = {0, std::uint32_t(by), 240, 0};
            return fg_present_step(32, a, 4, nullptr, 0, 0, now, FgStepEnv{0, 0, 0, 426, 53, 0});
        }
        const std::uint32_t a[6] = {0, std::uint32_t(by), 320, 240, 0, 0};
        return fg_present_step(31, a, 6, nullptr, 0, 0, now, kQuiet);
    }
    static std::uint8_t red_at(int x, int y, int channel = 0) {
        GLuint tex = 0, fbo = 0;
        int S = 0;
        fg_gl_surface(&tex, &fbo, &S);
        if (!fbo) return 0;
        std::uint8_t px[4] = {};
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(x * S, y * S, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return px[channel];
    }
    SDL_Window* window_ = nullptr;
    // Frames draw into the wide surface of their buffer and are shown by
    // wide presents.
    static inline bool wide_ = false;
    // The internal scale the renderer comes up at.
    static inline int scale_ = 1;
};

// At an internal scale above 1 the mask stencil is rebuilt only where it
// went stale.
class FrameGenReplayScaled : public FrameGenReplay {
protected:
    void SetUp() override {
        scale_ = 2;
        FrameGenReplay::SetUp();
    }
    void TearDown() override {
        FrameGenReplay::TearDown();
        scale_ = 1;
    }
};

TEST_F(FrameGenReplay, ASidewaysSlideIsRedrawnAtTheMiddlePositionOverTheNewerPicture) {
    const std::uint64_t t = 1000 * kMs;
    // Two frames register the two buffers; the next two are compared.
    frame(0, 0, false);
    present(0, t);
    frame(240, 0, false);
    present(240, t + 17 * kMs);
    frame(0, 100, true);
    present(0, t + 33 * kMs);
    frame(240, 108, true);
    // At 120 Hz one in-between frame fits into a 59.94 Hz guest frame, at
    // its middle: the wall's left edge halfway between columns 100 and 108.
    // Bloom on: the post-effects chain runs once on the in-between frame,
    // reusing the mask of the real frame shown before it.
    gl_renderer_set_bloom(1.0f);
    postfx_note_source(s_hr_fbo, s_hr_tex, 1024, 512, 0, 0, 320, 240);
    postfx_present(1, 1, 0, 0, 320, 240);
    const std::uint64_t bloom_before = s_bloom_passes;
    // The real surface's depth bookkeeping is its own: no clear due, depth
    // in use, and its counts stay as they were.
    s_depth_need_clear = 0;
    s_depth_used = 1;
    s_depth_clears = 7;
    s_depth_clear_reason[kDepthClearPresent] = 3;
    std::uint64_t before[6], after[6];
    gl_detail::s_dyn_on = 1;  // the ledger is kept for dynamic resolution
    gl_renderer_host_ledger(before);
    const FgStepResult r = present(240, t + 50 * kMs);
    gl_renderer_host_ledger(after);
    gl_detail::s_dyn_on = 0;
    EXPECT_EQ(s_bloom_passes - bloom_before, 1u);
    EXPECT_EQ(s_depth_need_clear, 0);
    EXPECT_EQ(s_depth_used, 1);
    EXPECT_EQ(s_depth_clears, 7u);
    EXPECT_EQ(s_depth_clear_reason[kDepthClearPresent], 3u);
    // The real frame's drawing was packed into the raw VRAM texture before
    // the replay could sample it, and the replay's own drawing left no
    // pack behind.
    EXPECT_EQ(s_pack_dirty.valid, 0);
    gl_renderer_set_bloom(0.0f);
    // The in-between frame was swapped (the real one has no window route
    // here), and the swap's time went into the host ledger.
    EXPECT_EQ(after[kLedgerSwaps] - before[kLedgerSwaps], 1u);
    EXPECT_GT(after[kLedgerSwapTicks], before[kLedgerSwapTicks]);
    ASSERT_EQ(r.outcome, kFgArmed) << g_fg.noplan_why << " / " << g_fg.reject_why;
    EXPECT_EQ(g_fg.fit.ok, 1) << (g_fg.fit.message ? g_fg.fit.message : "");
    EXPECT_EQ(g_fg.generated.load(), 1u);
    const int row = 240 + 120;
    // Its cost reaches the estimator once, when its timing has come in.
    glFinish();
    fg_gl_real_shown(nullptr, -1);
    EXPECT_EQ(g_fg.gen_measured.load(), 1u);
    EXPECT_LT(red_at(103, row), 16);
    EXPECT_GT(red_at(104, row), 200);
    EXPECT_GT(red_at(106, row), 200);
    // The newer picture is the background: the wall's right part there.
    EXPECT_GT(red_at(226, row), 200);
    EXPECT_LT(red_at(229, row), 16);
    // The real picture in VRAM is untouched: its edge stays at 108.
    std::uint8_t px[4] = {};
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glReadPixels(105 * s_hr_scale, row * s_hr_scale, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_LT(px[0], 16);
}

TEST_F(FrameGenReplay, AProjectedSceneIsRedrawnAtTheMiddlePositionWithItsDepths) {
    const std::uint64_t t = 1000 * kMs;
    // The slide of the first case drawn with projected triangles: their
    // screen positions X/W are captured, and the replay rebuilds X and Y
    // from the moved positions with each vertex's own W.
    frame(0, 0, false);
    present(0, t);
    frame(240, 0, false);
    present(240, t + 17 * kMs);
    frame(0, 100, true, false, false, true);
    present(0, t + 33 * kMs);
    frame(240, 108, true, false, false, true);
    ASSERT_EQ(present(240, t + 50 * kMs).outcome, kFgArmed) << g_fg.noplan_why << " / " << g_fg.reject_why;
    EXPECT_EQ(g_fg.fit.ok, 1) << (g_fg.fit.message ? g_fg.fit.message : "");
    ASSERT_EQ(g_fg.generated.load(), 1u);
    ASSERT_EQ(g_fg.list[g_fg.newer].prims.count, 64u);
    // Rows near the top (W = 2) and the bottom (W = 3.5) of the wall.
    for (const int row : {240 + 75, 240 + 165}) {
        SCOPED_TRACE(row);
        EXPECT_LT(red_at(102, row), 16);
        EXPECT_GT(red_at(105, row), 200);
        EXPECT_GT(red_at(222, row), 200);
        EXPECT_GT(red_at(226, row), 200);  // the newer picture behind it
        EXPECT_LT(red_at(229, row), 16);
    }
}

TEST_F(FrameGenReplay, AWidePictureIsRedrawnInItsInBetweenWideSurface) {
    glb_wide_configure(426, 53);
    wide_ = true;
    const std::uint64_t t = 1000 * kMs;
    frame(0, 0, false);
    present(0, t);
    frame(240, 0, false);
    present(240, t + 17 * kMs);
    frame(0, 100, true);
    present(0, t + 33 * kMs);
    frame(240, 108, true);
    ASSERT_EQ(present(240, t + 50 * kMs).outcome, kFgArmed) << g_fg.noplan_why << " / " << g_fg.reject_why;
    ASSERT_EQ(g_fg.generated.load(), 1u);
    GLuint tex = 0, fbo = 0;
    int S = 0;
    fg_gl_wide_surface(&tex, &fbo, &S);
    ASSERT_NE(fbo, 0u);
    // Wide columns are buffer columns plus the margin of 53: the wall's
    // left edge halfway, at 104, is wide column 157; its right end shows
    // the newer picture up to 228 (wide 281).
    const auto red = [&](int x, int y) {
        std::uint8_t px[4] = {};
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(x * S, y * S, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return px[0];
    };
    const int row = 240 + 120;
    EXPECT_LT(red(156, row), 16);
    EXPECT_GT(red(157, row), 200);
    EXPECT_GT(red(159, row), 200);
    EXPECT_GT(red(279, row), 200);
    EXPECT_LT(red(282, row), 16);
}

// An in-between frame starts from the widescreen view its frame started
// with, and a view change replayed from the frame does not outlive it: the
// newer frame draws its wall and only then shifts the view by 8 columns, so
// the in-between wall stays where the unshifted wall is (as in the test
// above), and the view the real frames left is in force afterwards.
TEST_F(FrameGenReplay, AnInBetweenFrameStartsFromItsFramesView) {
    glb_wide_configure(426, 53);
    wide_ = true;
    const std::uint64_t t = 1000 * kMs;
    frame(0, 0, false);
    present(0, t);
    frame(240, 0, false);
    present(240, t + 17 * kMs);
    frame(0, 100, true);
    present(0, t + 33 * kMs);
    frame(240, 108, true);
    rec(RT_OP_WIDE_VIEW, {1, 8, 0, 0});
    ASSERT_EQ(present(240, t + 50 * kMs).outcome, kFgArmed) << g_fg.noplan_why << " / " << g_fg.reject_why;
    ASSERT_EQ(g_fg.generated.load(), 1u);
    EXPECT_EQ(gl_detail::s_view_enabled, 1);
    EXPECT_EQ(gl_detail::s_view_shift, 8);
    GLuint tex = 0, fbo = 0;
    int S = 0;
    fg_gl_wide_surface(&tex, &fbo, &S);
    ASSERT_NE(fbo, 0u);
    const auto red = [&](int x, int y) {
        std::uint8_t px[4] = {};
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(x * S, y * S, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return px[0];
    };
    const int row = 240 + 120;
    EXPECT_LT(red(156, row), 16);
    EXPECT_GT(red(157, row), 200);
    EXPECT_GT(red(279, row), 200);
    EXPECT_LT(red(282, row), 16);
    rec(RT_OP_WIDE_VIEW, {0, 0, 0, 0});
}

TEST_F(FrameGenReplay, AWidePictureIsReprojectedFromItsWideSurface) {
    gl_renderer_set_frame_generation_method(1);
    glb_wide_configure(426, 53);
    wide_ = true;
    const std::uint64_t t = 1000 * kMs;
    frame(0, 0, false);
    present(0, t);
    frame(240, 0, false);
    present(240, t + 17 * kMs);
    frame(0, 100, true, false, true);
    present(0, t + 33 * kMs);
    frame(240, 108, true, false, true);
    ASSERT_EQ(present(240, t + 50 * kMs).outcome, kFgArmed) << g_fg.noplan_why << " / " << g_fg.reject_why;
    EXPECT_EQ(g_fg.generated.load(), 1u);
    EXPECT_EQ(g_fg.reprojected, 1u);
    EXPECT_EQ(g_fg.reproject_fallback, 0u);
    GLuint tex = 0, fbo = 0;
    int S = 0;
    fg_gl_wide_surface(&tex, &fbo, &S);
    ASSERT_NE(fbo, 0u);
    // The wall's left edge moved halfway back, 53 columns in from the wide
    // surface's left.
    const auto red = [&](int x, int y, int channel = 0) {
        std::uint8_t px[4] = {};
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(x * S, y * S, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return px[channel];
    };
    const int row = 240 + 120;
    EXPECT_GT(red(106 + 53, row), 200);
    EXPECT_LT(red(101 + 53, row), 16);
    // Its right end too, uncovering the green triangle behind it: the
    // newer picture has the wall up to 227 + 53 and green after it.
    EXPECT_GT(red(226 + 53, row, 1), 200);
    EXPECT_LT(red(226 + 53, row), 16);
}

// With the centre mirror the wall is drawn in the full-VRAM surface, not
// the wide one: the last-shown copy takes its centre from there, and the
// reprojected centre reaches the wide surface after the objects' replay.
TEST_F(FrameGenReplay, AWidePictureWithTheCentreMirrorIsReprojectedToo) {
    gl_renderer_set_frame_generation_method(1);
    glb_wide_configure(426, 53);
    gl_renderer_set_wide_fast(1);
    wide_ = true;
    const std::uint64_t t = 1000 * kMs;
    frame(0, 0, false);
    present(0, t);
    frame(240, 0, false);
    present(240, t + 17 * kMs);
    frame(0, 100, true, false, true, false, 40);
    present(0, t + 33 * kMs);
    frame(240, 108, true, false, true, false, 48);
    const FgStepResult r = present(240, t + 50 * kMs);
    gl_renderer_set_wide_fast(0);
    ASSERT_EQ(r.outcome, kFgArmed) << g_fg.noplan_why << " / " << g_fg.reject_why;
    EXPECT_EQ(g_fg.generated.load(), 1u);
    EXPECT_EQ(g_fg.reprojected, 1u);
    EXPECT_EQ(g_fg.reproject_fallback, 0u);
    GLuint tex = 0, fbo = 0;
    int S = 0;
    fg_gl_wide_surface(&tex, &fbo, &S);
    ASSERT_NE(fbo, 0u);
    const auto px = [&](int x, int y, int channel) {
        std::uint8_t p[4] = {};
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(x * S, y * S, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return p[channel];
    };
    // The same picture as without the mirror: the wall's left edge moved
    // halfway back, and green behind its right end.
    const int row = 240 + 120;
    EXPECT_GT(px(106 + 53, row, 0), 200);
    EXPECT_LT(px(101 + 53, row, 0), 16);
    EXPECT_GT(px(226 + 53, row, 1), 200);
    EXPECT_LT(px(226 + 53, row, 0), 16);
    // The moved HUD part shows at its middle place 44 (newer picture: 48).
    EXPECT_GT(px(45 + 53, 240 + 202, 1), 200);
    EXPECT_LT(px(43 + 53, 240 + 202, 1), 16);
}

TEST_F(FrameGenReplay, RectanglesBecomePrimitivesOfThreeCornersWhenOnTheDisplay) {
    const std::uint64_t t = 1000 * kMs;
    frame(0, 0, false);
    present(0, t);
    frame(240, 0, false);
    present(240, t + 17 * kMs);
    frame(0, 0, false);
    rec(RT_OP_FLAT_RECT, {20, 30, 40, 20, kRed});
    rec(RT_OP_FLAT_RECT, {400, 30, 40, 20, kRed});  // right of the 320-wide display
    rec(RT_OP_TEX_RECT, {100, 200, 16, 8, 0, 0, 0, 0, 0});
    present(0, t + 33 * kMs);
    const FgPrimList& prims = g_fg.list[g_fg.newer].prims;
    ASSERT_EQ(prims.count, 2u);
    const struct {
        float x[3], y[3];
    } want[2] = {{{20, 60, 20}, {30, 30, 50}}, {{100, 116, 100}, {200, 200, 208}}};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(prims.prims[i].sx[k], want[i].x[k]) << i << " " << k;
            EXPECT_EQ(prims.prims[i].sy[k], want[i].y[k]) << i << " " << k;
            EXPECT_EQ(prims.prims[i].src_id[k], 0u);
        }
    // Linked to their entries, which the reprojection tells apart by opcode.
    const FgCmdList& cl = fg_cmd_list(g_fg.newer);
    EXPECT_EQ(cl.entries[prims.prims[0].cmd_index].op, RT_OP_FLAT_RECT);
    EXPECT_EQ(cl.entries[prims.prims[1].cmd_index].op, RT_OP_TEX_RECT);
}

TEST_F(FrameGenReplay, EdgesUncoveredByTheMotionKeepTheRealPicture) {
    const std::uint64_t t = 1000 * kMs;
    // The wall ends at the right edge in the newer frame, hiding a green
    // triangle behind it that reaches past the edge. Moved back to the
    // middle the wall leaves columns 316..319, where the real picture (the
    // wall's red) is kept rather than the green the replay uncovers.
    frame(0, 0, false);
    present(0, t);
    frame(240, 0, false);
    present(240, t + 17 * kMs);
    frame(0, 192, true, false, true);
    present(0, t + 33 * kMs);
    frame(240, 200, true, false, true);
    ASSERT_EQ(present(240, t + 50 * kMs).outcome, kFgArmed) << g_fg.noplan_why << " / " << g_fg.reject_why;
    ASSERT_EQ(g_fg.generated.load(), 1u);
    const int row = 240 + 120;
    for (int x = 316; x < 320; ++x) {
        EXPECT_GT(red_at(x, row), 200) << x;
        EXPECT_LT(red_at(x, row, 1), 16) << x;
    }
}

TEST_F(FrameGenReplay, ReprojectionWarpsTheLastShownCopyOfTheNewerFrame) {
    gl_renderer_set_frame_generation_method(1);
    const std::uint64_t t = 1000 * kMs;
    frame(0, 0, false);
    present(0, t);
    frame(240, 0, false);
    present(240, t + 17 * kMs);
    frame(0, 100, true);
    present(0, t + 33 * kMs);
    frame(240, 108, true);
    ASSERT_EQ(present(240, t + 50 * kMs).outcome, kFgArmed) << g_fg.noplan_why << " / " << g_fg.reject_why;
    EXPECT_EQ(g_fg.generated.load(), 1u);
    EXPECT_EQ(g_fg.reprojected, 1u);
    EXPECT_EQ(g_fg.reproject_fallback, 0u);
    // The warped picture sits at the newer frame's place in the generation
    // surface: the wall's left part moved halfway back.
    const int row = 240 + 120;
    EXPECT_GT(red_at(106, row), 200);
    EXPECT_LT(red_at(101, row), 16);
}

TEST_F(FrameGenReplay, InReprojectionAMovedHudPartIsDrawnAgainAtItsMiddlePlace) {
    gl_renderer_set_frame_generation_method(1);
    const std::uint64_t t = 1000 * kMs;
    frame(0, 0, false);
    present(0, t);
    frame(240, 0, false);
    present(240, t + 17 * kMs);
    frame(0, 100, true, false, false, false, 40);
    present(0, t + 33 * kMs);
    frame(240, 108, true, false, false, false, 48);
    ASSERT_EQ(present(240, t + 50 * kMs).outcome, kFgArmed) << g_fg.noplan_why << " / " << g_fg.reject_why;
    ASSERT_EQ(g_fg.reprojected, 1u);
    // Between columns 40 and 48 the HUD part is drawn at 44: its row 202
    // covers 44..57 there, while the newer picture has it from 48.
    const int row = 240 + 202;
    EXPECT_GT(red_at(45, row, 1), 200);
    EXPECT_LT(red_at(43, row, 1), 16);
}

TEST_F(FrameGenReplay, InReprojectionAMenuOverTheSceneSkipsTheFrame) {
    gl_renderer_set_frame_generation_method(1);
    const std::uint64_t t = 1000 * kMs;
    frame(0, 0, false);
    present(0, t);
    frame(240, 0, false);
    present(240, t + 17 * kMs);
    frame(0, 100, true, true);
    present(0, t + 33 * kMs);
    frame(240, 108, true, true);
    ASSERT_EQ(present(240, t + 50 * kMs).outcome, kFgArmed) << g_fg.noplan_why << " / " << g_fg.reject_why;
    EXPECT_EQ(g_fg.skip_unplaced, 1u);
    EXPECT_EQ(g_fg.generated.load(), 0u);
    EXPECT_EQ(g_fg.k, 2);  // the slot is used up all the same
    // and timed all the same.
    glFinish();
    fg_gl_real_shown(nullptr, -1);
    EXPECT_EQ(g_fg.gen_measured.load(), 1u);
}

// An in-between frame is swapped as a generated frame: a screenshot asked
// for generated frames only (PSX_PRESENT_SHOT_GENERATED) is taken of it.
TEST_F(FrameGenReplay, AnInBetweenFrameIsSwappedAsAGeneratedFrame) {
    setenv("PSX_PRESENT_SHOT_GENERATED", "1", 1);
    gl_present_detail::present_env_reset();
    const std::string shot = testing::TempDir() + "fg_generated_" + std::to_string(getpid()) + ".png";
    std::remove(shot.c_str());
    ASSERT_EQ(present_shot_request(shot.c_str()), 1);
    const std::uint64_t t = 1000 * kMs;
    frame(0, 0, false);
    present(0, t);
    frame(240, 0, false);
    present(240, t + 17 * kMs);
    frame(0, 100, true);
    present(0, t + 33 * kMs);
    frame(240, 108, true);
    ASSERT_EQ(present(240, t + 50 * kMs).outcome, kFgArmed) << g_fg.noplan_why << " / " << g_fg.reject_why;
    EXPECT_EQ(g_fg.generated.load(), 1u);
    EXPECT_EQ(present_shot_pending(), 0);
    EXPECT_EQ(present_shot_ok(), 1);
    std::FILE* f = std::fopen(shot.c_str(), "rb");
    EXPECT_NE(f, nullptr) << "the generated frame was shot";
    if (f) std::fclose(f);
    std::remove(shot.c_str());
    unsetenv("PSX_PRESENT_SHOT_GENERATED");
    gl_present_detail::present_env_reset();
}

// A letterboxed in-between frame gets the bezel in its bars when its
// picture is shown from VRAM, and black bars when it is a wide picture, as
// the real routes draw them.
TEST_F(FrameGenReplay, OnlyAnInBetweenFrameFromVramGetsTheBezel) {
    const std::uint8_t blue[4] = {0, 0, 255, 255};
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        TearDown();
        SetUp();
        if (wide) glb_wide_configure(426, 53);
        wide_ = wide;
        ASSERT_EQ(gl_renderer_set_bezel(blue, 1, 1), 1);
        gl_renderer_set_display_aspect(16, 9);  // a 320 x 180 picture, bars of 30 rows
        gl_present_set_services(&presenttest::kCapture);
        presenttest::g_drawn.clear();
        const std::uint64_t t = 1000 * kMs;
        frame(0, 0, false);
        present(0, t);
        frame(240, 0, false);
        present(240, t + 17 * kMs);
        frame(0, 100, true);
        present(0, t + 33 * kMs);
        frame(240, 108, true);
        const FgStepResult r = present(240, t + 50 * kMs);
        gl_present_set_services(nullptr);
        gl_renderer_set_display_aspect(4, 3);
        gl_renderer_set_bezel(nullptr, 0, 0);
        ASSERT_EQ(r.outcome, kFgArmed) << g_fg.noplan_why << " / " << g_fg.reject_why;
        ASSERT_EQ(g_fg.generated.load(), 1u);
        ASSERT_EQ(presenttest::g_drawn.size(), std::size_t(320 * 240 * 3));
        const std::uint8_t* bar = &presenttest::g_drawn[(std::size_t(5) * 320 + 160) * 3];
        EXPECT_EQ(bar[2], wide ? 0 : 255);
        EXPECT_EQ(bar[0], 0);
    }
}

// The mask check of the replayed wall sees the mask bits of the copied
// real picture: the masked block the wall's middle position covers stays.
TEST_F(FrameGenReplayScaled, AReplayedMaskCheckKeepsTheMaskedPixelsOfTheRealPicture) {
    const std::uint64_t t = 1000 * kMs;
    frame(0, 0, false);
    present(0, t);
    frame(240, 0, false);
    present(240, t + 17 * kMs);
    frame(0, 100, true);
    present(0, t + 33 * kMs);
    frame(240, 108, true, false, false, false, -1, true);
    ASSERT_EQ(present(240, t + 50 * kMs).outcome, kFgArmed) << g_fg.noplan_why << " / " << g_fg.reject_why;
    ASSERT_EQ(g_fg.generated.load(), 1u);
    const int row = 240 + 80;
    EXPECT_GT(red_at(105, row, 1), 200) << "masked block kept";
    EXPECT_LT(red_at(105, row, 0), 16);
    EXPECT_GT(red_at(110, row, 0), 200) << "the wall beside it";
}

// A projected triangle reaching behind the eye has no in-between place:
// the copied real picture keeps it, and it is not drawn over that copy
// again (which a semi-transparent one would show, added twice).
TEST_F(FrameGenReplay, ATriangleReachingBehindTheEyeIsLeftToTheRealPicture) {
    // A page of half-red texels with the semi-transparency bit, at VRAM x 768.
    for (int y = 0; y < 64; ++y)
        for (int x = 768; x < 832; ++x) vram[y * 1024 + x] = std::uint16_t(0x8000 | 15);
    up_add(768, 0, 831, 63);
    flush_cpu_upload();
    const std::uint64_t t = 1000 * kMs;
    frame(0, 0, false);
    present(0, t);
    frame(240, 0, false);
    present(240, t + 17 * kMs);
    frame(0, 100, true);
    present(0, t + 33 * kMs);
    frame(240, 108, true);
    // Two corners in front at row 440 (columns 20 and 80, W = 2), the third
    // behind the eye: what lies in front of the near plane (W = 1) is the
    // band of rows 434..440 above that edge. Additive, from the page.
    const double v[3][8] = {
        {40, 880, 2, 0, 0, 1, 1, 1}, {160, 880, 2, 16, 0, 1, 1, 1}, {-25, -235, -0.5, 0, 16, 1, 1, 1}};
    std::vector<std::int32_t> tri(54, 0);
    std::memcpy(tri.data(), v, sizeof v);
    const std::int32_t tail[6] = {12 | (2 << 7), 0, 0, 1, 1, 1};
    std::memcpy(tri.data() + 48, tail, sizeof tail);
    rec(RT_OP_PROJECTED_TRI, tri);
    ASSERT_EQ(present(240, t + 50 * kMs).outcome, kFgArmed) << g_fg.noplan_why << " / " << g_fg.reject_why;
    ASSERT_EQ(g_fg.generated.load(), 1u);
    const int once = red_at(50, 437);
    EXPECT_GT(once, 100);
    EXPECT_LT(once, 150);
}

// The replay leaves the renderer's split view as it found it: the view a
// replayed frame set is its own.
TEST_F(FrameGenReplay, TheReplayGivesTheSplitViewBack) {
    const std::uint64_t t = 1000 * kMs;
    frame(0, 0, false);
    present(0, t);
    frame(240, 0, false);
    present(240, t + 17 * kMs);
    frame(0, 100, true);
    present(0, t + 33 * kMs);
    frame(240, 108, true);
    rec(RT_OP_WIDE_VIEW, {1, 4, 2, 2});
    // What the renderer holds when the in-between frame is made.
    s_view_enabled = 0, s_view_shift = 0, s_view_pad_left = 0, s_view_pad_right = 0;
    ASSERT_EQ(present(240, t + 50 * kMs).outcome, kFgArmed) << g_fg.noplan_why << " / " << g_fg.reject_why;
    ASSERT_EQ(g_fg.generated.load(), 1u);
    EXPECT_EQ(s_view_enabled, 0);
    EXPECT_EQ(s_view_shift, 0);
    EXPECT_EQ(s_view_pad_left, 0);
    EXPECT_EQ(s_view_pad_right, 0);
}

TEST_F(FrameGenReplay, ARealFrameKeptBackIsSwappedWhenTheInBetweenFramesEnd) {
    std::uint64_t a[6], b[6], c[6];
    // The ledger counts swaps only while dynamic resolution is on.
    gl_renderer_host_ledger(a);
    gl_present_detail::gl_swap_now();
    gl_renderer_host_ledger(b);
    EXPECT_EQ(b[kLedgerSwaps], a[kLedgerSwaps]);
    gl_detail::s_dyn_on = 1;
    gl_renderer_host_ledger(a);
    fg_gl_capture_real(1);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    gl_present_detail::gl_swap_with_osd();
    fg_gl_capture_real(0);
    gl_renderer_host_ledger(b);
    EXPECT_EQ(g_fg.real_kept, 1);
    EXPECT_EQ(b[kLedgerSwaps], a[kLedgerSwaps]);
    // The last planned in-between frame was shown: the next tick ends the
    // schedule and shows the kept frame.
    g_fg.pending = 1;
    g_fg.n = 1;
    g_fg.k = 2;
    const std::uint64_t real = g_fg.real_presents.load();
    EXPECT_EQ(fg_tick(2000 * kMs, kQuiet), 0u);
    EXPECT_EQ(g_fg.real_presents.load() - real, 1u) << "the kept frame counts as a real present";
    gl_renderer_host_ledger(c);
    gl_detail::s_dyn_on = 0;
    EXPECT_EQ(c[kLedgerSwaps] - b[kLedgerSwaps], 1u);
    EXPECT_EQ(g_fg.real_kept, 0);
    EXPECT_EQ(g_fg.pending, 0);
}

TEST(FrameGenCmdList, KeepsDrawingRecordsLinksTheirPrimitivesAndRefusesPastItsLimit) {
    const FgDrawState start{};
    fg_cmd_open(3, start);
    const std::int32_t tri[7] = {0, 0, 10, 0, 0, 10, 0x1F};
    EXPECT_FALSE(fg_cmd_wanted(RT_OP_TRANSFER_IN));
    EXPECT_FALSE(fg_cmd_wanted(RT_OP_PRESENT_VRAM));
    ASSERT_TRUE(fg_cmd_wanted(RT_OP_FLAT_TRI));
    EXPECT_EQ(fg_cmd_add(3, RT_OP_DRAW_AREA, 0, tri, 16), 0);
    EXPECT_EQ(fg_cmd_add(3, RT_OP_FLAT_TRI, 1, tri, sizeof tri), 1);
    EXPECT_EQ(fg_cmd_add(3, RT_OP_FLAT_TRI, 0, tri, sizeof tri), 2);
    const FgCmdList& l = fg_cmd_list(3);
    EXPECT_EQ(fg_cmd_word(l, l.entries[1], 6), 0x1Fu);
    EXPECT_EQ(fg_cmd_word(l, l.entries[1], 7), 0u);  // past the payload

    // Only the second triangle was carried into the frame's primitives.
    FgPrimList prims{nullptr, 0, 0};
    FgPrim p{};
    p.cmd_index = 2;
    ASSERT_EQ(fg_prims_add(&prims, &p), 1);
    fg_cmd_link_prims(3, &prims);
    EXPECT_EQ(l.entries[0].prim, -1);
    EXPECT_EQ(l.entries[1].prim, -1);
    EXPECT_EQ(l.entries[2].prim, 0);
    fg_prims_free(&prims);

    // A record that does not fit makes the list unreplayable.
    std::vector<std::uint8_t> big(kFgCmdMaxBytes);
    EXPECT_EQ(fg_cmd_add(3, RT_OP_FILL, 0, big.data(), std::uint32_t(big.size())), -1);
    EXPECT_EQ(l.overflow, 1);
    EXPECT_EQ(fg_cmd_add(3, RT_OP_FLAT_TRI, 0, tri, sizeof tri), -1);
    fg_cmd_open(3, start);
    EXPECT_EQ(l.overflow, 0);
    EXPECT_TRUE(l.entries.empty());
}

}  // namespace

namespace {

// A list of triangles drawn in order: sourced (3D) or flat, with a screen
// box of w x h pixels at the origin; one fitted 320 x 240 view.
struct UnplacedCase {
    const char* name;
    std::vector<std::array<int, 3>> tris;  // sourced, w, h
    bool over_limit;
};

TEST(FrameGenUnplaced, FlatDrawingOverTheSceneCountsOnlyWhenLargeAndAfterIt) {
    const UnplacedCase cases[] = {
        {"full-screen menu after the scene", {{1, 40, 40}, {0, 320, 240}}, true},
        {"the same menu before any 3D triangle", {{0, 320, 240}, {1, 40, 40}}, false},
        {"20 x 200 is taller than 120", {{1, 40, 40}, {0, 20, 200}}, true},
        {"20 x 100 is small", {{1, 40, 40}, {0, 20, 100}}, false},
    };
    FgCamFit fit{};
    fit.views = 1;
    fit.view[0].ok = 1;
    fit.view[0].area[2] = 320.0f;
    fit.view[0].area[3] = 240.0f;
    for (const UnplacedCase& c : cases) {
        fg_cmd_open(0, FgDrawState{});
        FgPrimList prims{nullptr, 0, 0};
        for (const auto& t : c.tris) {
            const std::int32_t words[7] = {0, 0, t[1], 0, 0, t[2], 0};
            FgPrim p{};
            p.cmd_index = std::uint32_t(fg_cmd_add(0, RT_OP_FLAT_TRI, 0, words, sizeof words));
            p.src_id[0] = p.src_id[1] = p.src_id[2] = std::uint32_t(t[0]);
            p.sx[1] = float(t[1]);
            p.sy[2] = float(t[2]);
            ASSERT_EQ(fg_prims_add(&prims, &p), 1);
        }
        fg_cmd_link_prims(0, &prims);
        // A right triangle covers half its box; the limit is 2 % of the view.
        EXPECT_EQ(fg_unplaced_share(fg_cmd_list(0), prims, fit) > 0.02, c.over_limit) << c.name;
        fg_prims_free(&prims);
    }
}

}  // namespace

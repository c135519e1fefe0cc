// Changing the OpenGL renderer's internal scale while it runs: VRAM read
// back unchanged across live changes, the clamps of the live change and of
// a step, what a change refuses (render pass, window tiles, dual raster),
// the statistics it keeps, the areas it carries at high detail, and the
// timing line.

#include "gpu/gl/gl_dynres.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/byte_units.h"
#include "gl_parity.h"
#include "gpu/core/gpu.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/gl/gl_wide_slots.h"

namespace {

using namespace gl_detail;
using gl_parity::Image;

using test_common::kMiB;

// The cases fix the arithmetic of the clamp. VRAM is 1024 x 512, so a dimension limit allows limit
// / 1024: 8192 gives 8x, 4096 gives 4x. The memory needed is 4 MiB times the square of the scale,
// so 9x needs 4 * 81 = 324 MiB and falls to 8x at 323, while 8x needs exactly 256 MiB and is
// accepted there. A limit or budget of 0 sets no bound, which leaves the fixed range 1 to 32.
TEST(GlLiveScaleClamp, SizeLimitAndBudget) {
    struct Case {
        const char *name;
        int scale, max_dim;
        uint64_t budget;
        int out;
    };
    const Case cases[] = {
        {"0 acts as 1", 0, 0, 0, 1},
        {"negative acts as 1", -5, 8192, 0, 1},
        {"above 32 is 32", 40, 0, 0, 32},
        {"8192 limit: 16x gives 8x", 16, 8192, 0, 8},
        {"256 MiB: 16x gives 8x", 16, 0, 256 * kMiB, 8},
        {"9x needs 324 MiB", 9, 0, 323 * kMiB, 8},
        {"both limits, the tighter wins", 16, 4096, 256 * kMiB, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gl_live_scale_clamp(c.scale, c.max_dim, c.budget), c.out);
    }
}

TEST(GlDynresAreas, DisplayAndDrawArea) {
    struct Case {
        const char *name;
        // Display order is an off flag, then x, y, width and height.
        int disp[5];
        // Draw area as left, top, right, bottom with inclusive corners: 300 to 399 is 100 columns
        // wide, and a right edge left of the left edge (5 to 4) means no area at all.
        int area[4];
        int n;
        GlDynArea first, second;
    };
    // Areas are cut to 1024 x 512 before they are compared. A display at -8, 320 wide, keeps
    // columns 0 to 311, so w is 312; one at 900, 400 keeps 1024 - 900 = 124 by 512 - 400 = 112. A
    // draw area that lies wholly inside the display adds no second area.
    const Case cases[] = {
        {"draw area inside the display", {0, 0, 0, 320, 240}, {10, 10, 100, 100}, 1, {0, 0, 320, 240}, {}},
        {"draw area partly outside",
         {0, 0, 0, 320, 240},
         {300, 0, 399, 239},
         2,
         {0, 0, 320, 240},
         {300, 0, 100, 240}},
        {"display left of column 0", {0, -8, 0, 320, 240}, {-8, 0, 311, 239}, 1, {0, 0, 312, 240}, {}},
        {"display off, draw area only", {1, 0, 0, 320, 240}, {0, 256, 319, 495}, 1, {0, 256, 320, 240}, {}},
        {"display off, no draw area", {1, 0, 0, 320, 240}, {5, 5, 4, 4}, 0, {}, {}},
        {"empty display, draw area only", {0, 0, 0, 0, 240}, {0, 0, 63, 63}, 1, {0, 0, 64, 64}, {}},
        {"cut at the far edges", {0, 900, 400, 320, 240}, {950, 450, 960, 460}, 1, {900, 400, 124, 112}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GlDynArea out[2] = {};
        // An assertion, because the checks below index the output by the expected count.
        ASSERT_EQ(dyn_carried_areas(c.disp, c.area[0], c.area[1], c.area[2], c.area[3], out), c.n);
        if (c.n > 0) {
            EXPECT_EQ(out[0].x, c.first.x);
            EXPECT_EQ(out[0].y, c.first.y);
            EXPECT_EQ(out[0].w, c.first.w);
            EXPECT_EQ(out[0].h, c.first.h);
        }
        if (c.n > 1) {
            EXPECT_EQ(out[1].x, c.second.x);
            EXPECT_EQ(out[1].w, c.second.w);
            EXPECT_EQ(out[1].h, c.second.h);
        }
    }
}

// Shared start for the live-change tests: a known 1x renderer with GL-side VRAM full of noise, so
// that a shifted or lost texel shows up in a comparison.
class GlDynres : public gl_parity::GlParity {
protected:
    // The renderer at 1x holding a noise image of VRAM.
    Image seeded() {
        up(1);
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        gl_parity::reset_gl_side();
        const Image start = gl_parity::noise(0x5eed);
        std::memcpy(vram, start.data(), sizeof vram);
        // Marks the whole of VRAM as changed by the CPU, corners inclusive. Together with the
        // flush this moves the noise from the array into the GL surface; the memcpy alone changes
        // just the CPU copy.
        up_add(0, 0, 1023, 511);
        flush_cpu_upload();
        // The baseline is what GL gives back, not the noise itself, so later comparisons measure
        // the scale change and not the upload.
        return gl_parity::read_gl_vram();
    }
    GlDynresStats stats() {
        GlDynresStats s{};
        gl_renderer_dynres_stats(&s);
        return s;
    }
};

TEST_F(GlDynres, LiveChangesKeepVram) {
    const Image before = seeded();
    ASSERT_EQ(gl_renderer_internal_scale_live_capable(), 1);
    // One change up and two down, ending where it began. Each read-back is compared with the first
    // one, so losses cannot build up unnoticed from change to change.
    for (int scale : {4, 2, 1}) {
        SCOPED_TRACE(scale);
        // The live call returns the scale now in force, or 0 when it refuses.
        ASSERT_EQ(gl_renderer_set_internal_scale_live(scale), scale);
        EXPECT_EQ(s_hr_scale, scale);
        EXPECT_EQ(s_out_scale, scale);
        const gl_parity::Diff d = gl_parity::diff(gl_parity::read_gl_vram(), before);
        EXPECT_EQ(d.count, 0) << gl_parity::describe(d);
    }
    // Drawing after a change lands where the native copy expects it.
    glb_draw_flat_rect(16, 16, 8, 8, 0x7C1F);
    // Index of column 20, row 20, inside the rectangle that covers 16 to 23 both ways.
    EXPECT_EQ(gl_parity::read_gl_vram()[20 * 1024 + 20], 0x7C1F);
}

TEST_F(GlDynres, StepClampsAndEqualChangesNothing) {
    seeded();
    ASSERT_EQ(gl_renderer_set_internal_scale_live(3), 3);
    // The ceiling is the scale in force when dynamic resolution is switched on, so the change to
    // 3x has to come first.
    gl_renderer_set_dynamic_resolution(1);
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 3);
    const uint64_t steps = stats().steps;
    // Unlike the live call, a step returns 1 for accepted and not the scale reached.
    EXPECT_EQ(gl_renderer_step_internal_scale_now(0), 1);
    EXPECT_EQ(s_hr_scale, 1) << "a request of 0 acts as 1";
    EXPECT_EQ(gl_renderer_step_internal_scale_now(99), 1);
    EXPECT_EQ(s_hr_scale, 3) << "above the ceiling acts as the ceiling";
    const GlDynresStats s = stats();
    EXPECT_EQ(s.steps, steps + 2);
    EXPECT_EQ(s.last_from, 1);
    EXPECT_EQ(s.last_to, 3);
    EXPECT_EQ(s.level, 3);
    EXPECT_EQ(s.ceiling, 3);
    // Already at 3x: the step is accepted, but no counter moves and the last time stays, as no
    // change was made.
    EXPECT_EQ(gl_renderer_step_internal_scale_now(3), 1);
    const GlDynresStats same = stats();
    EXPECT_EQ(same.steps, s.steps);
    EXPECT_EQ(same.refused, s.refused);
    EXPECT_EQ(same.last_ms, s.last_ms);
    // Switched off below the ceiling, the next present goes back up.
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    gl_renderer_set_dynamic_resolution(0);
    EXPECT_EQ(stats().pending, 3);
    gl_renderer_apply_pending_scale();
    EXPECT_EQ(s_hr_scale, 3);
}

TEST_F(GlDynres, ARenderPassGenerationDoesNotOutliveTheScale) {
    seeded();
    // Cleared so that the first pass takes slot 0, the one looked at after the change.
    for (auto &g : s_pgen) g = RenderPassGeneration{};
    s_pgen_write = 0, s_pgen_cur = -1;
    // A pass of 16 x 16 at 1x opens a generation; the next pass over the
    // same rectangle may continue it while the scale stays.
    const auto begin = [](int open_gen) {
        GlPassCaptureInfo c{};
        // The capture size follows the scale, 16 x 16 at 1x and 32 x 32 at 2x, so each request
        // fits the scale it is made at.
        c.capture_w = 16 * s_hr_scale, c.capture_h = 16 * s_hr_scale;
        return transaction_begin(0, 0, 0, 0, 16, 16, open_gen, 1, 0, &c);
    };
    ASSERT_EQ(begin(1), 1);
    // The pass must be ended before the scale changes, since a live change is refused while one is
    // active.
    pass_end(0, 1);
    ASSERT_EQ(begin(0), 1) << "same scale: the generation continues";
    pass_end(0, 1);
    ASSERT_EQ(gl_renderer_set_internal_scale_live(2), 2);
    EXPECT_EQ(s_pgen[0].valid, 0);
    EXPECT_EQ(begin(0), 0) << "a generation captured at 1x is not continued at 2x";
    // A refused begin leaves no pass active, so it needs no matching end and the next begin can
    // follow directly.
    EXPECT_EQ(s_pass_active, 0);
    ASSERT_EQ(begin(1), 1) << "a new generation opens at the new scale";
    pass_end(0, 1);
}

TEST_F(GlDynres, RefusedDuringPassWindowTilesAndDualRaster) {
    seeded();
    // One flag is raised at a time, so each refusal has a single cause.
    for (int *flag : {&s_pass_active, &s_hiw, &s_cpu_auth_dual}) {
        *flag = 1;
        EXPECT_EQ(gl_renderer_set_internal_scale_live(2), 0);
        EXPECT_EQ(s_hr_scale, 1);
        *flag = 0;
    }
    // The same request now succeeds, which ties the refusals to the flags. It also leaves the
    // scale at 2x, so the steps to 1x below ask for a real change.
    ASSERT_EQ(gl_renderer_set_internal_scale_live(2), 2);
    gl_renderer_set_dynamic_resolution(1);
    const uint64_t refused = stats().refused;
    s_hiw = 1;
    EXPECT_EQ(gl_renderer_step_internal_scale_now(1), 0);
    s_hiw = 0;
    // Window tiles count as a refusal, whereas an active pass counts as a deferral and keeps the
    // request pending.
    EXPECT_EQ(stats().refused, refused + 1);
    s_pass_active = 1;
    const uint64_t deferred = stats().deferred;
    EXPECT_EQ(gl_renderer_step_internal_scale_now(1), 0);
    s_pass_active = 0;
    EXPECT_EQ(stats().deferred, deferred + 1);
    EXPECT_EQ(stats().pending, 1) << "a step during a render pass waits for the next present";
}

TEST_F(GlDynres, BudgetForOldAndNewSurfaces) {
    const Image before = seeded();
    // 1x + 4x surfaces need 68 MiB together.
    s_vram_budget = 64 * kMiB;
    testing::internal::CaptureStdout();
    // The 4x surfaces alone would fit, at 4 * 16 = 64 MiB. The refusal comes from the 4 MiB of the
    // 1x surfaces, which must still exist while their contents are copied over.
    EXPECT_EQ(gl_renderer_set_internal_scale_live(4), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    s_vram_budget = 0;
    EXPECT_NE(out.find("tessary: dynamic resolution 1x -> 4x refused"), std::string::npos) << out;
    EXPECT_EQ(s_hr_scale, 1);
    EXPECT_EQ(gl_parity::diff(gl_parity::read_gl_vram(), before).count, 0);
}

TEST_F(GlDynres, TimingLineOnlyWhenAsked) {
    seeded();
    setenv("PSX_DYNRES_TIMING", "1", 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(gl_renderer_set_internal_scale_live(2), 2);
    ASSERT_EQ(gl_renderer_set_internal_scale_live(1), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("PSX_DYNRES_TIMING");
    size_t lines = 0;
    // Searching on from p + 1 counts each occurrence, giving one line for each of the two changes.
    for (size_t p = out.find("tessary: dynamic resolution "); p != std::string::npos;
         p = out.find("tessary: dynamic resolution ", p + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << out;
    EXPECT_NE(out.find("1x -> 2x in "), std::string::npos) << out;
}

// A wide surface keeps its picture across a change: a left-margin colour
// drawn at 1x reads back at 3x from the new surface, which is counted.
TEST_F(GlDynres, WideSurfaceCarriedToTheNewScale) {
    seeded();
    glb_wide_configure(400, 40);
    const int slot = wide_fbo_for(0);
    ASSERT_GE(slot, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_wide_slots[slot].fbo);
    glEnable(GL_SCISSOR_TEST);
    // The scissor confines the clear to columns 0 to 39, the left margin at 1x.
    glScissor(0, 0, 40, 512);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const uint64_t reallocs = stats().wide_reallocs;
    ASSERT_EQ(gl_renderer_set_internal_scale_live(3), 3);
    EXPECT_EQ(stats().wide_reallocs, reallocs + 1);
    ASSERT_NE(s_wide_slots[slot].fbo, 0u);
    EXPECT_EQ(s_wide_slots[slot].scale, 3);
    uint32_t px[2] = {};
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_slots[slot].fbo);
    // At 3x the 40 margin columns become 0 to 119, so this pair straddles the edge: 119 is margin,
    // 120 is centre. Row 1500 is native row 500, inside the 1536 rows of the new surface.
    glReadPixels(119, 1500, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Opaque red as bytes FF 00 00 FF, read as a little-endian word.
    EXPECT_EQ(px[0], 0xFF0000FFu) << "the margin's last column at 3x";
    EXPECT_NE(px[1], 0xFF0000FFu) << "the first centre column was not painted";
    glb_wide_configure(0, 0);
}

// With the render thread running a step goes to it as a ring record (a
// repeat of the scale already sent queues nothing), and the render thread
// applies it with VRAM intact; under a 24-bit display the step is made at
// once under exclusive access instead.
TEST_F(GlDynres, StepsGoToTheRenderThread) {
    const Image before = seeded();
    ASSERT_EQ(gl_renderer_set_internal_scale_live(3), 3);
    gl_renderer_set_dynamic_resolution(1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    RtStats a{};
    rt_get_stats(&a);
    // Accepted means queued here: the call returns 1 before the render thread has made the change.
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    RtStats b{};
    rt_get_stats(&b);
    EXPECT_EQ(b.records, a.records + 1) << "one record for one new scale";
    EXPECT_EQ(stats().level, 2) << "the level sent, as the emulation thread sees it";
    gl_renderer_render_thread_frame_boundary();
    // Waits for the render thread, which owns the scale while it runs; without this the next check
    // could still see 3x.
    gl_renderer_render_thread_sync("test read-back");
    EXPECT_EQ(s_hr_scale, 2);
    EXPECT_EQ(gl_parity::diff(gl_parity::read_gl_vram(), before).count, 0);
    gl_renderer_render_thread_frame_boundary();
    g_gpu.display_depth = 1;
    EXPECT_EQ(gl_renderer_step_internal_scale_now(1), 1);
    g_gpu.display_depth = 0;
    // Read with no sync in between, so it holds just because the change was finished before the
    // step returned.
    EXPECT_EQ(s_hr_scale, 1) << "made at once while the display is 24-bit";
    gl_renderer_render_thread_stop();
}

}  // namespace

// The render thread's frame-generation present step and deadline tick, run
// on a fake clock with fake drawing: buffer registration, flips and
// repeats, the pair check, planning refusals, flushed schedules, the tick's
// stops and the cadence of a forced run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "frame_gen_step_env.h"
#include "gpu/present/frame_gen_settings.h"
#include "gpu/present/frame_gen_state.h"
#include "gpu/present/frame_gen_step.h"

namespace {

int s_shown = 0, s_made = 0, s_real_held = 0;
void fake_show(int, const void*, std::uint32_t) { ++s_shown; }
int fake_make(int, int, double) { return ++s_made, 1; }
void fake_real() { ++s_real_held; }
int fake_scale() { return 1; }
const FgRenderOps kOps = {fake_show, fake_make, fake_real, nullptr, fake_scale};

using fg_step_test::kMs;
using fg_step_test::kQuiet;

struct FrameGenStep : ::testing::Test {
    void SetUp() override {
        for (FgListInfo& l : g_fg.list) fg_prims_free(&l.prims);
        g_fg.~FgState();
        new (&g_fg) FgState();
        fg_set_render_ops(&kOps);
        s_shown = s_made = s_real_held = 0;
        unsetenv("PSX_FRAME_GEN_FORCE");
        gl_renderer_set_frame_generation(1);
    }
    void TearDown() override {
        gl_renderer_set_frame_generation(0);
        unsetenv("PSX_FRAME_GEN_FORCE");
        fg_set_render_ops(nullptr);
    }
    static FgStepResult present(int x, int y, int w, int h, std::uint64_t now, int stale = 0,
                                const FgStepEnv& env = kQuiet) {
        const std::uint32_t a[6] = {
            std::uint32_t(x), std::uint32_t(y), std::uint32_t(w), std::uint32_t(h), 0, 0};
        return fg_present_step(31, a, 6, a, sizeof a, stale, now, env);
    }
    static FgListInfo list(int x, int y, int w, int h) {
        return FgListInfo{1, 0, x, y, w, h, 0, 0, 1, {0, 0}, {nullptr, 0, 0}};
    }
};

TEST_F(FrameGenStep, RealFrameAndSwapCostsAreSmoothedATenthPerSample) {
    fg_note_real_cost(4000000, 0);  // the first sample is taken as it is
    EXPECT_DOUBLE_EQ(g_fg.real_ema, 0.004);
    EXPECT_EQ(g_fg.real_gpu_ema, 0.0);  // no GPU time yet
    fg_note_real_cost(14000000, 6000000);
    EXPECT_DOUBLE_EQ(g_fg.real_ema, 0.005);
    EXPECT_DOUBLE_EQ(g_fg.real_gpu_ema, 0.006);
    fg_note_swap(1000000);
    fg_note_swap(2000000);
    EXPECT_DOUBLE_EQ(g_fg.swap_ema, 0.0011);
}

TEST_F(FrameGenStep, AContextHandedAwayEndsTheScheduleAndBreaksTheRecordedFrames) {
    g_fg.pending = 1;
    g_fg.n = 2;
    g_fg.k = 2;
    g_fg.real_kept = 1;
    fg_context_released();
    EXPECT_EQ(g_fg.pending, 0);
    EXPECT_EQ(g_fg.flushed, 1u);
    EXPECT_EQ(s_real_held, 1);
    EXPECT_EQ(g_fg.real_kept, 0);
    // The next present forgets every list but the one being recorded.
    for (FgListInfo& l : g_fg.list) l.valid = 1;
    present(0, 0, 320, 240, 10 * kMs);
    for (int i = 0; i < 4; ++i)
        if (i != g_fg.cur) EXPECT_EQ(g_fg.list[i].valid, 0) << i;
    EXPECT_EQ(g_fg.have_last, 1);
}

TEST_F(FrameGenStep, AFifthRectangleEvictsTheOldestAndForgetsTheCurrentBuffer) {
    for (int i = 0; i < 4; ++i) present(0, 240 * (i % 2) + i, 320, 240, (i + 1) * 16 * kMs);
    fg_note_draw_target(0, 241);
    ASSERT_EQ(g_fg.cur_buf, 1);
    // The same place with a new size updates the entry in place.
    present(0, 241, 256, 240, 80 * kMs);
    EXPECT_EQ(g_fg.nbuf, 4);
    EXPECT_EQ(g_fg.buf[1][2], 256);
    fg_note_draw_target(0, 2);
    ASSERT_EQ(g_fg.cur_buf, 2);
    present(320, 0, 320, 240, 96 * kMs);
    ASSERT_EQ(g_fg.nbuf, 4);
    EXPECT_EQ(g_fg.cur_buf, -1);
    const int want[4][2] = {{0, 241}, {0, 2}, {0, 243}, {320, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g_fg.buf[i][0], want[i][0]) << i;
        EXPECT_EQ(g_fg.buf[i][1], want[i][1]) << i;
    }
}

TEST_F(FrameGenStep, ARepeatIsShownWhenIdleAndConsumedWhileInBetweenFramesAreDue) {
    present(0, 0, 320, 240, 16 * kMs);
    EXPECT_EQ(present(0, 0, 320, 240, 32 * kMs).outcome, kFgShown);
    EXPECT_EQ(g_fg.dups, 1u);
    EXPECT_EQ(g_fg.flips, 1u);
    EXPECT_EQ(s_shown, 2);
    g_fg.pending = 1;
    EXPECT_EQ(present(0, 0, 320, 240, 48 * kMs).outcome, kFgConsumed);
    EXPECT_EQ(s_shown, 2);
}

TEST_F(FrameGenStep, ADisplaySizeChangeNamesBothRectanglesAndPlansNothing) {
    g_fg.list[g_fg.older] = list(0, 0, 320, 240);
    g_fg.list[g_fg.newer] = list(0, 0, 640, 480);
    const FgStepResult r = present(0, 0, 640, 480, 16 * kMs);
    EXPECT_EQ(r.outcome, kFgShown);
    EXPECT_EQ(r.deadline, 0u);
    EXPECT_STREQ(g_fg.noplan_why, "display size changed 320x240@0,0 -> 640x480@0,0");
    EXPECT_EQ(g_fg.last_n, 0);
    // A newer list at another place is not compared.
    g_fg.list[g_fg.newer] = list(0, 240, 320, 240);
    g_fg.have_last = 0;
    present(0, 0, 320, 240, 48 * kMs);
    EXPECT_STREQ(g_fg.noplan_why, "newer list is another buffer");
}

TEST_F(FrameGenStep, PlanningRefusalsCountTheirReason) {
    gl_renderer_frame_gen_configure(144.0, 59.94);
    g_fg.list[g_fg.older] = list(0, 0, 320, 240);
    g_fg.list[g_fg.newer] = list(0, 0, 320, 240);
    // Breaker blocked and the present stale: dropped, counted as the breaker.
    fg_breaker_trip(fg_breaker(), 0.016, "guest late");
    EXPECT_EQ(present(0, 0, 320, 240, 16 * kMs, 1).outcome, kFgDropped);
    EXPECT_EQ(g_fg.np_brk, 1u);
    EXPECT_EQ(g_fg.np_stale, 0u);
    EXPECT_EQ(s_shown, 0);
    // Long after the pause a hold in force refuses planning.
    g_fg.have_last = 0;
    g_fg.hold_until.store(20000 * kMs);
    EXPECT_EQ(present(0, 0, 320, 240, 10000 * kMs).outcome, kFgShown);
    EXPECT_EQ(g_fg.np_held, 1u);
    EXPECT_EQ(g_fg.skipped_plan, 2u);
    // Past the hold, a fit without shared geometry is refused.
    g_fg.have_last = 0;
    EXPECT_EQ(present(0, 0, 320, 240, 30000 * kMs).outcome, kFgShown);
    EXPECT_EQ(g_fg.rejected, 1u);
    EXPECT_EQ(g_fg.pending, 0);
}

TEST_F(FrameGenStep, AFlipBeforeTheScheduleEndsCountsOneFlushedFlip) {
    g_fg.pending = 1;
    g_fg.n = 3;
    g_fg.k = 3;  // two of three shown
    g_fg.real_kept = 1;
    g_fg.have_last = 1;
    g_fg.last_dx = 0, g_fg.last_dy = 240;
    present(0, 0, 320, 240, 16 * kMs);
    EXPECT_EQ(g_fg.flushed, 1u);
    EXPECT_EQ(g_fg.pending, 0);
    EXPECT_EQ(s_real_held, 1);
}

TEST_F(FrameGenStep, TickStopsAndWaits) {
    const auto arm = [] {
        g_fg.pending = 1;
        g_fg.n = 3;
        g_fg.k = 1;
        g_fg.t0 = 1000 * kMs;
        g_fg.flip_ns = 40 * kMs;
        g_fg.step_ns = 10 * kMs;
        g_fg.due = 1010 * kMs;
    };
    // Before the deadline: the same deadline, nothing changes.
    arm();
    EXPECT_EQ(fg_tick(1005 * kMs, kQuiet), 1010 * kMs);
    EXPECT_EQ(g_fg.k, 1);
    EXPECT_EQ(s_made, 0);
    // Due: one frame at the clock's phase, the next deadline a step later.
    EXPECT_EQ(fg_tick(1010 * kMs, kQuiet), 1020 * kMs);
    EXPECT_EQ(s_made, 1);
    EXPECT_EQ(g_fg.generated.load(), 1u);
    // A phase at 0.985 of the guest frame or later ends the schedule.
    EXPECT_EQ(fg_tick(1030 * kMs, kQuiet), 0u);
    EXPECT_EQ(g_fg.end_phase, 1u);
    EXPECT_EQ(g_fg.pending, 0);
    // Two real frames queued ahead and a frame shown 0.3 s ago: a trip
    // behind lowers the ceiling and ends the schedule.
    arm();
    g_fg.last_gen_ns.store(700 * kMs);
    const FgStepEnv ahead = {0, 0, 2, 0, 0, 0};
    EXPECT_EQ(fg_tick(1010 * kMs, ahead), 0u);
    EXPECT_EQ(g_fg.trip_behind, 1u);
    EXPECT_EQ(g_fg.ceiling.current, 2);
    EXPECT_EQ(g_fg.end_ahead, 1u);
    EXPECT_EQ(g_fg.pending, 0);
    // Back-pressure since the schedule began ends it too.
    arm();
    const FgStepEnv pushed = {1, 0, 0, 0, 0, 0};
    EXPECT_EQ(fg_tick(1010 * kMs, pushed), 0u);
    EXPECT_EQ(g_fg.end_bp, 1u);
}

TEST_F(FrameGenStep, AForcedRunGeneratesOneFramePerRealFrameAtTwiceTheGuestRate) {
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    gl_renderer_set_frame_generation(1);
    gl_renderer_frame_gen_configure(120.0, 59.94);
    // A double-buffered guest presenting a new picture every 2 vblanks.
    const double period_ns = 2.0 / 59.94 * 1e9;
    std::uint64_t deadline = 0;
    for (int i = 0; i < 600; ++i) {
        const std::uint64_t t = std::uint64_t(1e9 + i * period_ns);
        while (deadline && deadline <= t) deadline = fg_tick(deadline, kQuiet);
        const int y = (i % 2) * 240;
        fg_note_draw_target(0, y);
        const FgStepResult r = present(0, y, 320, 240, t);
        if (r.deadline) deadline = r.deadline;
    }
    const std::uint64_t gen = g_fg.generated.load(), real = g_fg.real_presents.load();
    EXPECT_EQ(real, 600u);
    EXPECT_NEAR(double(gen), double(real), 0.1 * double(real));
    EXPECT_EQ(g_fg.last_slots, 2);
}

}  // namespace

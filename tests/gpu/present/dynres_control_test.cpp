// The dynamic-resolution controllers driven with injected load samples and
// a fake clock: gaps hold, failed down steps are undone with doubling
// down-blocks that restart, quick relapses block up steps longer each time,
// the render-thread controller's fast descent, thin windows and forcing.

#include "gpu/present/dynres_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double kPeriod = 1.0 / 60.0;

// Feeds the vblank controller `seconds` of frames that keep the emulation
// thread busy for `busy` of each period, late (1.2 periods apart) or not.
struct Vblank {
    DynresState s{};
    double t = 0.0;
    void run(double seconds, double busy, bool late, const std::function<void()> &each = nullptr) {
        for (double end = t + seconds; t < end - 1e-9;) {
            t += kPeriod;
            const DynresSample smp{kPeriod, late ? 1.2 * kPeriod : kPeriod, busy * kPeriod, 0};
            dynres_sample(&s, t, &smp);
            if (each) each();
        }
    }
};

TEST(DynresControl, StallHoldsInsteadOfSteppingDown) {
    Vblank v;
    dynres_init(&v.s, nullptr, 1, 4, 4);
    v.run(0.2, 0.5, false);
    const DynresSample stall{kPeriod, 5 * kPeriod, kPeriod, 0};
    v.t += 5 * kPeriod;
    EXPECT_EQ(dynres_sample(&v.s, v.t, &stall), 4);
    EXPECT_STREQ(v.s.last_reason, "gap");
    EXPECT_DOUBLE_EQ(v.s.hold_until, v.t + 1.0);
    EXPECT_EQ(v.s.held_windows, 1u);
    EXPECT_EQ(v.s.downs, 0u);
}

TEST(DynresControl, FailedDownStepsAreUndoneWithDoublingBlocks) {
    Vblank v;
    dynres_init(&v.s, nullptr, 1, 4, 4);
    std::vector<double> blocks;
    double failed_at = -1.0;
    uint64_t downs = 0;
    const auto watch = [&] {
        if (v.s.last_relapse_t == v.t && v.s.last_decision_t == v.t && v.s.undo_level == 4) {
            blocks.push_back(v.s.down_block_until - v.t);
            failed_at = v.t;
        }
        if (v.s.undos > downs) {
            downs = v.s.undos;
            // At the first window end 1 s after the failed check (windows
            // are 0.5 s; the fake clock's sums may land just short).
            EXPECT_GE(v.t - failed_at, 1.0 - 1e-6);
            EXPECT_LE(v.t - failed_at, 1.5 + 1e-6);
            EXPECT_EQ(v.s.level, 4);
        }
    };
    // A load that does not follow the resolution: every down step fails.
    v.run(960.0, 0.95, true, watch);
    const std::vector<double> want = {30, 60, 120, 240, 480, 30};  // 480 s later it starts over
    ASSERT_EQ(blocks.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(blocks[i], want[i], 1e-6) << i;
    EXPECT_EQ(v.s.undos, blocks.size());
}

TEST(DynresControl, QuickRelapsesBlockUpStepsLongerEachTime) {
    Vblank v;
    dynres_init(&v.s, nullptr, 1, 4, 3);
    std::vector<double> blocks;
    for (int round = 0; round < 6; ++round) {
        // Headroom until the controller steps up into 4, then a load that
        // sends it straight back down.
        for (int i = 0; i < 20000 && v.s.level != 4; ++i) v.run(kPeriod, 0.2, false);
        ASSERT_EQ(v.s.level, 4) << "round " << round;
        const uint64_t downs = v.s.downs;
        for (int i = 0; i < 2000 && v.s.downs == downs; ++i) v.run(kPeriod, 0.98, true);
        ASSERT_EQ(v.s.downs, downs + 1);
        blocks.push_back(dynres_up_blocked_s(&v.s, 4, v.t));
    }
    const std::vector<double> want = {10, 20, 40, 80, 160, 160};
    ASSERT_EQ(blocks.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(blocks[i], want[i], 1e-6) << i;
    EXPECT_EQ(v.s.relapses, 6u);
    EXPECT_EQ(dynres_up_blocked_s(&v.s, 33, v.t), 0.0);
}

TEST(DynresControl, ForcedControllerKeepsItsLevel) {
    Vblank v;
    dynres_init(&v.s, nullptr, 2, 6, 6);
    EXPECT_EQ(dynres_force(&v.s, 1), 2) << "clamped to the floor";
    v.run(5.0, 0.99, true);
    EXPECT_EQ(v.s.level, 2);
    EXPECT_EQ(v.s.windows, 0u);
    EXPECT_EQ(dynres_force(&v.s, 0), 2);
    EXPECT_EQ(v.s.forced, 0);
}

// The render-thread controller with `frames_every` vblanks per rendered
// frame whose GPU cost is `load` periods.
void feed_rt(DynrtState *s, double *t, double seconds, double load, int frames_every) {
    int k = 0;
    for (double end = *t + seconds; *t < end - 1e-9; ++k) {
        *t += kPeriod;
        const int frames = (k % frames_every) == 0 ? 1 : 0;
        const DynrtSample smp{kPeriod, kPeriod, frames, frames * load * kPeriod, 0.0, 0, 0.0};
        dynrt_sample(s, *t, &smp);
    }
}

TEST(DynrtControl, FastDescentAndThinWindows) {
    DynrtState s{};
    double t = 100.0;
    dynrt_init(&s, nullptr, 1, 8, 8);
    ASSERT_EQ(s.descent_armed, 1);
    // 36/64 x 1.2 = 0.675 fits 0.78; level 7 would give 0.919.
    EXPECT_EQ(dynrt_descent_target(&s, 1.2, 8), 6);
    feed_rt(&s, &t, 0.25, 1.2, 1);
    EXPECT_EQ(s.level, 6);
    EXPECT_EQ(s.fast_downs, 1u);
    EXPECT_STREQ(s.last_reason, "fast descent (predicted from area)");

    DynrtState thin{};
    dynrt_init(&thin, nullptr, 1, 8, 8);
    feed_rt(&thin, &t, 0.25 * 4, 1.5, 3);
    EXPECT_EQ(thin.level, 8) << "a third of the vblanks rendered decides nothing";
    EXPECT_EQ(thin.thin_windows, 4u);
    EXPECT_EQ(thin.downs, 0u);
}

TEST(DynrtControl, PredictionUsesTheAreaShare) {
    DynrtState s{};
    dynrt_init(&s, nullptr, 1, 4, 4);
    // share 0.8: (4/16 x 0.8 + 0.2) = 0.4 of the cost at half the scale.
    EXPECT_DOUBLE_EQ(dynrt_predict(&s, 1.0, 4, 2), 0.4);
    EXPECT_DOUBLE_EQ(dynrt_predict(&s, 1.0, 0, 2), 1.0);
    DynresState r{};
    dynres_init(&r, nullptr, 1, 4, 4);
    EXPECT_DOUBLE_EQ(dynres_predict(&r, 1.0, 2, 4), 4 * 0.6 + 0.4);
}

}  // namespace

// The emulation thread's work in one vblank leaves out the renderer's host
// costs: the interpolation source interval, render passes, all but one of
// the interpolated pairs, and a swap unless the frame came late without a
// render pass (that swap was waiting for the display).
TEST(DynresControl, VblankWorkLeavesOutTheRenderersHostCosts) {
    DynresParams p;
    dynres_default_params(&p);  // late: an interval above 1.1 periods
    const double ms = 0.001;
    struct Case {
        const char *name;
        double interval;
        DynresHostCosts costs;
        double busy_ms;
    } cases[] = {
        {"nothing on the ledger", kPeriod, {0, 0, 0, 0, 0}, kPeriod / ms - 1.5},
        {"on time: every cost",
         kPeriod,
         {1 * ms, 2 * ms, 4 * ms, 3 * ms, 2},
         kPeriod / ms - 1.5 - 1 - 2 - 2 - 3},
        {"one pair is the frame itself", kPeriod, {0, 0, 4 * ms, 0, 1}, kPeriod / ms - 1.5},
        {"three of four pairs", kPeriod, {0, 0, 8 * ms, 0, 4}, kPeriod / ms - 1.5 - 6},
        {"late without a pass: the swap waited",
         1.2 * kPeriod,
         {0, 0, 0, 5 * ms, 0},
         1.2 * kPeriod / ms - 1.5},
        {"late with a pass: the swap worked",
         1.2 * kPeriod,
         {0, 2 * ms, 0, 5 * ms, 0},
         1.2 * kPeriod / ms - 1.5 - 2 - 5},
        {"just on time: the swap worked", 1.1 * kPeriod, {0, 0, 0, 5 * ms, 0}, 1.1 * kPeriod / ms - 1.5 - 5},
    };
    for (const Case &c : cases) {
        // 1 ms of pacer waits and 0.5 ms of scale steps in every case.
        EXPECT_NEAR(dynres_vblank_busy(&p, kPeriod, c.interval, 1 * ms, 0.5 * ms, &c.costs) / ms, c.busy_ms,
                    1e-9)
            << c.name;
    }
    EXPECT_NEAR(dynres_vblank_busy(&p, kPeriod, kPeriod, 1 * ms, 0.5 * ms, nullptr) / ms, kPeriod / ms - 1.5,
                1e-9);
}

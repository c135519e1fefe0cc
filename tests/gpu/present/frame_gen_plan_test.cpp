// Frame-generation planning: slots per guest frame, the in-between plan,
// step and due times, clock phase, and the breaker, cost estimator, pace
// tracker and ceiling.

#include <gtest/gtest.h>

#include <cstdint>

#include "gpu/present/frame_gen_plan.h"

namespace {

TEST(FrameGenPlan, SlotsPerGuestFrame) {
    struct Case {
        double frame_s, refresh_hz;
        std::int32_t slots;
    };
    const Case cases[] = {
        {1.0 / 60, 60, 1},    {1.0 / 60, 120, 2},   {1.0 / 60, 144, 3},   {1.0 / 60, 165, 3},
        {1.0 / 60, 240, 4},   {1.0 / 60, 121.8, 2}, {1.0 / 60, 121.9, 3}, {1.0 / 50, 60, 2},
        {1.0 / 60, 4000, 64}, {0, 120, 0},          {1.0 / 60, 0, 0},     {-1, 120, 0},
        {1.0 / 60, -60, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fg_slots(c.frame_s, c.refresh_hz), c.slots)
            << c.frame_s << " s at " << c.refresh_hz << " Hz";
    }
    EXPECT_DOUBLE_EQ(fg_plan_hz(1.0 / 60, 144), 180.0);
    EXPECT_DOUBLE_EQ(fg_plan_hz(1.0 / 60, 4000), 64 * 60.0);
    EXPECT_EQ(fg_plan_hz(0, 144), 144.0);
    EXPECT_EQ(fg_plan_hz(1.0 / 60, -5), -5.0);
}

TEST(FrameGenPlan, InBetweenFramesThatFit) {
    struct Case {
        double plan_hz, real, gen;
        std::int32_t ceiling, plan;
    };
    const Case cases[] = {
        {180, 0.005, 0.002, 15, 2},  // room for 4, only 2 slots between real frames
        {180, 0.005, 0.0, 15, 1},    // unknown cost: try one
        {180, 0.011, 0.0, 15, 0},    // unknown cost, room below a third of the budget
        {180, 0.005, 0.002, 0, 0},   // no ceiling
        {60, 0.0, 0.001, 15, 0},     // one slot: nothing between real frames
        {600, 0.005, 0.002, 15, 4},  // ten slots, room for 4
        {600, 0.005, 0.002, 3, 3},   // ceiling limits
        {600, 0.015, 0.002, 15, 0},  // real frame eats the budget
        {600, 0.005, 0.02, 15, 0},   // one generated frame costs more than the room
        {600, -1.0, 0.004, 15, 3},   // a negative real cost counts as 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fg_plan(1.0 / 60, c.plan_hz, c.real, c.gen, 0.85, c.ceiling), c.plan)
            << c.plan_hz << " Hz, real " << c.real << ", gen " << c.gen << ", ceiling " << c.ceiling;
    }
    EXPECT_EQ(fg_plan(0, 180, 0.005, 0.002, 0.85, 15), 0);
    EXPECT_EQ(fg_plan(1.0 / 60, 0, 0.005, 0.002, 0.85, 15), 0);
}

TEST(FrameGenPlan, StepDueTimeAndPhase) {
    EXPECT_DOUBLE_EQ(fg_step_s(1.0 / 60, 144, 2), 1.0 / 144);
    EXPECT_DOUBLE_EQ(fg_step_s(0.03, 0, 0), 0.03);
    EXPECT_DOUBLE_EQ(fg_step_s(0.03, 0, 2), 0.01);
    EXPECT_EQ(fg_step_s(0, 0, 2), 0.0);
    EXPECT_EQ(fg_step_s(-1, 0, 0), 0.0);

    const std::uint64_t step = 1000;
    EXPECT_EQ(fg_next_due(0, 5000, step), 6000u);     // no due time yet
    EXPECT_EQ(fg_next_due(5200, 5000, step), 6000u);  // due in the future
    EXPECT_EQ(fg_next_due(4500, 5000, step), 6000u);  // half a step late
    EXPECT_EQ(fg_next_due(4000, 5000, step), 6000u);  // a whole step late
    EXPECT_EQ(fg_next_due(4501, 5000, step), 5501u);  // less than half late keeps the phase
    EXPECT_EQ(fg_next_due(5000, 5000, step), 6000u);  // exactly due

    EXPECT_EQ(fg_clock_phase(100, 100, 0), 0.0);
    EXPECT_DOUBLE_EQ(fg_clock_phase(0, 8333333, 16666666), 8333333.0 / 16666666.0);
    EXPECT_DOUBLE_EQ(fg_clock_phase(500, 400, 1000), 0.9);
    EXPECT_EQ(fg_clock_phase(585, 400, 1000), 0.0);  // 0.985: no further frame fits
    EXPECT_EQ(fg_clock_phase(700, 400, 1000), 0.0);
}

TEST(FrameGenBreaker, PausesDoubleOnRepeatsUpToTheCap) {
    FgBreaker b;
    fg_breaker_init(&b, 0.1, 0.3, 1.0);
    EXPECT_EQ(b.blocked_until, -1e30);
    EXPECT_EQ(b.backoff_end, -1e30);
    EXPECT_EQ(b.reason, nullptr);
    EXPECT_EQ(fg_breaker_open(&b, 0.0), 1);

    fg_breaker_trip(&b, 10.0, "guest late");
    EXPECT_DOUBLE_EQ(b.blocked_until, 10.1);
    EXPECT_EQ(fg_breaker_open(&b, 10.05), 0);
    EXPECT_EQ(fg_breaker_open(&b, 10.1), 1);

    fg_breaker_trip(&b, 10.6, "queue backed up");  // within the window after the pause
    EXPECT_DOUBLE_EQ(b.backoff, 0.2);
    EXPECT_DOUBLE_EQ(b.blocked_until, 10.8);

    fg_breaker_trip(&b, 10.7, "guest late");  // while blocked: only counted
    EXPECT_EQ(b.trips, 3);
    EXPECT_STREQ(b.reason, "guest late");
    EXPECT_DOUBLE_EQ(b.blocked_until, 10.8);

    fg_breaker_trip(&b, 11.0, "guest late");
    EXPECT_DOUBLE_EQ(b.backoff, 0.3);  // 0.4 capped
    EXPECT_DOUBLE_EQ(b.blocked_until, 11.3);
    fg_breaker_trip(&b, 11.5, "guest late");
    EXPECT_DOUBLE_EQ(b.backoff, 0.3);

    fg_breaker_trip(&b, 20.0, "guest late");  // long after: back to the first pause
    EXPECT_DOUBLE_EQ(b.backoff, 0.1);
    EXPECT_DOUBLE_EQ(b.blocked_until, 20.1);
    EXPECT_EQ(b.trips, 6);
}

TEST(FrameGenCost, ColdSamplesAndClamping) {
    FgCost c;
    fg_cost_init(&c, 2.0, 16.0);
    EXPECT_EQ(c.over_since, -1.0);
    EXPECT_EQ(c.hold, 2.0);
    fg_cost_cold(&c, 3);
    fg_cost_cold(&c, 2);  // keeps the larger count
    fg_cost_add(&c, 0.0, 0.01);
    fg_cost_add(&c, -0.001, 0.01);
    EXPECT_EQ(c.cold_left, 3);
    for (int i = 0; i < 3; ++i) fg_cost_add(&c, 0.005, 0.01);
    EXPECT_EQ(c.cold_dropped, 3);
    EXPECT_EQ(c.samples, 0);
    EXPECT_EQ(fg_cost_estimate(&c, 0.0, 0.01), 0.0);

    fg_cost_add(&c, 0.002, 0.01);  // first sample becomes the estimate
    EXPECT_EQ(c.samples, 1);
    EXPECT_DOUBLE_EQ(c.ema, 0.002);

    FgCost plain = c;
    c.clamp_outliers = 1;
    fg_cost_add(&c, 0.020, 0.01);
    EXPECT_NEAR(c.ema, 0.0032, 1e-12);  // 0.2 x 8 ms + 0.8 x 2 ms
    fg_cost_add(&plain, 0.020, 0.01);
    EXPECT_NEAR(plain.ema, 0.0056, 1e-12);
}

TEST(FrameGenCost, OverBudgetEstimateIsProbedAfterTheHold) {
    FgCost c;
    fg_cost_init(&c, 2.0, 16.0);
    fg_cost_add(&c, 0.008, 0.005);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 100.0, 0.005), 0.008);  // over budget from now
    EXPECT_EQ(c.over_since, 100.0);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 101.9, 0.005), 0.008);
    EXPECT_EQ(fg_cost_estimate(&c, 102.0, 0.005), 0.0);  // given up once: try a frame
    EXPECT_EQ(c.probes, 1);
    EXPECT_EQ(c.probe_pending, 1);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 103.0, 0.005), 0.008);

    fg_cost_add(&c, 0.009, 0.005);  // the probe is still over: replaces, hold doubles
    EXPECT_DOUBLE_EQ(c.ema, 0.009);
    EXPECT_EQ(c.probe_pending, 0);
    EXPECT_EQ(c.hold, 4.0);
    EXPECT_EQ(c.over_since, 102.0);
    EXPECT_EQ(fg_cost_estimate(&c, 106.0, 0.005), 0.0);  // 4 s after it first went over
    EXPECT_EQ(c.probes, 2);
    fg_cost_add(&c, 0.003, 0.005);  // within budget: hold back to base
    EXPECT_DOUBLE_EQ(c.ema, 0.003);
    EXPECT_EQ(c.hold, 2.0);
    EXPECT_EQ(c.over_since, -1.0);

    // A probe whose frame never comes is given up after the hold.
    c.ema = 0.008;
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 200.0, 0.005), 0.008);
    EXPECT_EQ(fg_cost_estimate(&c, 202.0, 0.005), 0.0);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 204.5, 0.005), 0.008);
    EXPECT_EQ(c.probe_pending, 0);
    EXPECT_EQ(c.over_since, 204.5);
    // Back within budget clears the stretch.
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 205.0, 0.01), 0.008);
    EXPECT_EQ(c.over_since, -1.0);
}

TEST(FrameGenCost, HoldDoublingStopsAtTheCap) {
    FgCost c;
    fg_cost_init(&c, 2.0, 5.0);
    fg_cost_add(&c, 0.008, 0.005);
    double now = 0;
    for (int i = 0; i < 3; ++i) {
        fg_cost_estimate(&c, now, 0.005);
        now += c.hold;
        ASSERT_EQ(fg_cost_estimate(&c, now, 0.005), 0.0);
        fg_cost_add(&c, 0.008, 0.005);
    }
    EXPECT_EQ(c.hold, 5.0);
}

TEST(FrameGenPace, LateAndEarlyBoundaries) {
    FgPace p{};
    EXPECT_EQ(fg_pace_note(&p, 1.0, 0.0, 0.1), 0);
    EXPECT_EQ(p.armed, 0);
    EXPECT_EQ(fg_pace_note(&p, 1.0, 0.1, 0.2), 0);  // arms
    EXPECT_DOUBLE_EQ(p.due, 1.1);
    EXPECT_EQ(fg_pace_note(&p, 1.1, 0.1, 0.2), 0);
    EXPECT_DOUBLE_EQ(p.due, 1.2);
    EXPECT_EQ(fg_pace_note(&p, 1.39, 0.1, 0.2), 0);  // within the slack
    EXPECT_DOUBLE_EQ(p.due, 1.3);
    EXPECT_EQ(fg_pace_note(&p, 1.6, 0.1, 0.2), 1);  // late
    EXPECT_DOUBLE_EQ(p.due, 1.7);
    EXPECT_EQ(fg_pace_note(&p, 1.55, 0.1, 0.2), 0);  // more than a period early
    EXPECT_DOUBLE_EQ(p.due, 1.65);
}

TEST(FrameGenCeiling, DropsOnTripsAndRecoversOneStepPerPeriod) {
    FgCeiling c;
    fg_ceiling_init(&c, 15, 2.0);
    EXPECT_EQ(fg_ceiling_get(&c, 0.0), 15);
    fg_ceiling_trip(&c, 0, 1.0);  // no plan: ignored
    EXPECT_EQ(c.current, 15);
    EXPECT_EQ(c.last_step, -1e30);

    FgCeiling one = c;
    fg_ceiling_trip(&one, 1, 1.0);
    EXPECT_EQ(one.current, 1);

    fg_ceiling_trip(&c, 5, 10.0);
    EXPECT_EQ(c.current, 4);
    fg_ceiling_trip(&c, 8, 11.0);  // higher plan: ceiling stays, clock restarts
    EXPECT_EQ(c.current, 4);
    EXPECT_EQ(fg_ceiling_get(&c, 12.9), 4);
    EXPECT_EQ(fg_ceiling_get(&c, 13.0), 5);
    EXPECT_EQ(fg_ceiling_get(&c, 19.5), 8);  // three more steps after a quiet spell
    EXPECT_DOUBLE_EQ(c.last_step, 19.0);
    EXPECT_EQ(fg_ceiling_get(&c, 1000.0), 15);  // never above the max
}

}  // namespace

// The in-between present schedule of frame interpolation on a 10 MHz
// counter: presents and weights across a source interval, continuing or
// restarting the next interval, a late presenter skipping missed presents,
// and the rates it refuses.

#include <gtest/gtest.h>

#include <cmath>

#include "gpu/present/frame_interpolation.h"

namespace {

constexpr double kUnit = 10'000'000.0;  // ticks per second
constexpr double kSi = kUnit / 29.97;   // source interval
constexpr double kPi = kUnit / 59.94;   // present interval

TEST(FrameSchedule, TwoPresentsPerSourceFrameThenContinuation) {
    FrameInterpolationSchedule s{};
    const double t0 = 1'000'000.0;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, t0, kUnit, 29.97, 59.94), 1);
    uint64_t at = 0;
    float w = -1;
    ASSERT_EQ(frame_interpolation_schedule_next(&s, t0, &at, &w), 1);
    EXPECT_EQ(at, uint64_t(std::llround(t0 + kPi)));
    EXPECT_FLOAT_EQ(w, 0.5f);
    ASSERT_EQ(frame_interpolation_schedule_next(&s, t0 + kPi, &at, &w), 1);
    EXPECT_NEAR(double(at), t0 + kSi, 1.0);
    EXPECT_NEAR(w, 1.0f, 1e-6);
    EXPECT_EQ(frame_interpolation_schedule_next(&s, t0 + kSi, &at, &w), 0);
    EXPECT_EQ(frame_interpolation_schedule_end(&s), uint64_t(std::llround(t0 + kSi)));

    // The next frame arrives a little late: its interval still starts at
    // the previous end and the first present stays half-way into it.
    const double t1 = t0 + kSi + 20'000;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, t1, kUnit, 29.97, 59.94), 1);
    EXPECT_NEAR(s.src_start, t0 + kSi, 1e-3);
    EXPECT_NEAR(s.src_end, t0 + 2 * kSi, 1e-3);
    ASSERT_EQ(frame_interpolation_schedule_next(&s, t1, &at, &w), 1);
    EXPECT_NEAR(double(at), t0 + kSi + kPi, 1.0);
    EXPECT_NEAR(w, 0.5f, 1e-6);
}

TEST(FrameSchedule, AFrameMoreThanFourIntervalsLateRestartsAtNow) {
    FrameInterpolationSchedule s{};
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1000.0, kUnit, 29.97, 59.94), 1);
    const double late = 1000.0 + kSi + 4 * kSi + 10;  // past the end by more than four intervals
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, late, kUnit, 29.97, 59.94), 1);
    EXPECT_DOUBLE_EQ(s.src_start, late);
    EXPECT_DOUBLE_EQ(s.next_due, late + kPi);
    // A frame exactly four intervals after the end still continues.
    FrameInterpolationSchedule c{};
    frame_interpolation_schedule_begin(&c, 1000.0, kUnit, 29.97, 59.94);
    const double end = c.src_end;
    ASSERT_EQ(frame_interpolation_schedule_begin(&c, end + 4 * kSi, kUnit, 29.97, 59.94), 1);
    EXPECT_DOUBLE_EQ(c.src_start, end);
}

TEST(FrameSchedule, ALatePresenterSkipsTheMissedPresents) {
    // 30 source frames a second shown at 240 presents a second: eight per
    // interval. The first interval is presented in full; the next frame
    // comes five presents late.
    FrameInterpolationSchedule s{};
    const double si = kUnit / 30, pi = kUnit / 240;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1.0, kUnit, 30, 240), 1);
    uint64_t at = 0;
    float w = 0;
    int first = 0;
    while (frame_interpolation_schedule_next(&s, 1.0 + (first + 1) * pi, &at, &w)) ++first;
    EXPECT_EQ(first, 8);
    const double now = 1 + si + 5 * pi + 100;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, now, kUnit, 30, 240), 1);
    EXPECT_NEAR(s.src_start, 1 + si, 1e-6);
    ASSERT_EQ(frame_interpolation_schedule_next(&s, now, &at, &w), 1);
    EXPECT_EQ(at, uint64_t(std::llround(now)));  // clamped to now, not the missed deadline
    EXPECT_NEAR(w, (5 * pi + 100) / si, 1e-6);
    // Only the presents still ahead follow: at 6, 7 and 8 intervals.
    int more = 0;
    while (frame_interpolation_schedule_next(&s, now, &at, &w)) ++more;
    EXPECT_EQ(more, 3);

    // The render-pass cadence skips up to the limit, never past it.
    FrameInterpolationSchedule r{};
    frame_interpolation_schedule_begin(&r, 1.0, kUnit, 30, 240);
    EXPECT_EQ(frame_interpolation_schedule_due(&r, 1.0, 1e12, &at), 0);  // first present still ahead
    ASSERT_EQ(frame_interpolation_schedule_due(&r, 1 + 5 * pi + 100, 1 + 3 * pi, &at), 1);
    EXPECT_EQ(at, uint64_t(std::llround(1 + 3 * pi)));
    ASSERT_EQ(frame_interpolation_schedule_due(&r, 1 + 5 * pi + 100, 1e12, &at), 1);
    EXPECT_EQ(at, uint64_t(std::llround(1 + 5 * pi)));
    frame_interpolation_schedule_consume(&r);
    EXPECT_EQ(frame_interpolation_schedule_due(&r, 1 + 5 * pi + 100, 1e12, &at), 0);
}

TEST(FrameSchedule, PhasesAreClampedAndBadRatesReset) {
    FrameInterpolationSchedule s{};
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, 10.0, kUnit, 30, 60, 0.5, 3.0), 1);
    EXPECT_DOUBLE_EQ(s.phase_from, 0.5);
    EXPECT_DOUBLE_EQ(s.phase_to, 1.0);
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, 10.0, kUnit, 30, 60, 0.75, 0.25), 1);
    EXPECT_DOUBLE_EQ(s.phase_to, 0.75);  // never below the start
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, 10.0, kUnit, 30, 60, -1, 0), 1);
    EXPECT_DOUBLE_EQ(s.phase_from, 0.0);
    EXPECT_DOUBLE_EQ(s.phase_to, 0.0);

    struct Bad {
        double unit, source, present;
    } bad[] = {{kUnit, 0.5, 60}, {kUnit, 60, 30},       {kUnit, 30, 1200}, {0, 30, 60},
               {kUnit, NAN, 60}, {kUnit, 30, INFINITY}, {100, 30, 200}};  // last: under a tick apart
    for (const Bad& b : bad) {
        FrameInterpolationSchedule x{};
        frame_interpolation_schedule_begin(&x, 10.0, kUnit, 30, 60);
        EXPECT_EQ(frame_interpolation_schedule_begin(&x, 10.0, b.unit, b.source, b.present), 0)
            << b.unit << " " << b.source << " " << b.present;
        EXPECT_EQ(x.present_interval, 0.0);
        EXPECT_EQ(x.anchor_end, 0.0);
        uint64_t at = 0;
        float w = 0;
        EXPECT_EQ(frame_interpolation_schedule_next(&x, 10.0, &at, &w), 0);
    }
    // Null schedules are ignored.
    EXPECT_EQ(frame_interpolation_schedule_begin(nullptr, 1, kUnit, 30, 60), 0);
    EXPECT_EQ(frame_interpolation_schedule_next(nullptr, 1, nullptr, nullptr), 0);
    EXPECT_EQ(frame_interpolation_schedule_end(nullptr), 0u);
}

}  // namespace

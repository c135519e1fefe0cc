// The stereo shed policy: streaks bounded by count and by time, the probe
// pair that replaces the average, the hysteresis band, the counters kept
// across a reset, and the environment settings with their clamps.

#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu/present/stereo_shed_policy.h"

namespace {

StereoShedPolicy policy_with_budget(double budget) {
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);
    stereo_shed_policy_set_budget(&p, budget);
    return p;
}

// Budget 10 ms, pairs of 12 ms, a check every 16 ms: nothing is shed
// before the first note, then 8 pairs are skipped, the ninth check asks
// for a probe, and a probe of 8 ms ends the over-budget state.
TEST(StereoShedPolicy, OverBudgetShedsEightPairsThenRendersAProbe) {
    StereoShedPolicy p = policy_with_budget(10.0);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 0), 0);
    stereo_shed_policy_note_pair(&p, 12.0, 0, 1);
    EXPECT_DOUBLE_EQ(stereo_shed_policy_avg_ms(&p), 12.0);
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(stereo_shed_policy_should_shed(&p, uint64_t(16 * i)), 1) << i;
        EXPECT_EQ(stereo_shed_policy_streak_sheds(&p), uint32_t(i));
    }
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 128), 112u);  // streak began at 16
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 144), 0);
    EXPECT_EQ(p.resample, 1);
    EXPECT_EQ(p.streak_sheds, 0u);
    EXPECT_EQ(p.total_sheds, 8u);
    stereo_shed_policy_note_pair(&p, 8.0, 150, 1);
    EXPECT_DOUBLE_EQ(stereo_shed_policy_avg_ms(&p), 8.0);
    EXPECT_EQ(p.over_budget, 0);
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 160), 0u);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 160), 0);
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 170), 20u);
}

// A probe that is still over budget keeps the state, and the next streak
// is measured from the check that asked for the probe.
TEST(StereoShedPolicy, SlowProbeStartsTheNextStreak) {
    StereoShedPolicy p = policy_with_budget(10.0);
    p.max_streak = 2;
    stereo_shed_policy_note_pair(&p, 20.0, 0, 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 10), 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 20), 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 30), 0);  // probe
    stereo_shed_policy_note_pair(&p, 11.0, 35, 1);
    EXPECT_DOUBLE_EQ(p.avg_ms, 11.0);  // replaced, not blended
    EXPECT_EQ(p.over_budget, 1);
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 40), 10u);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 40), 1);
}

// The streak also ends once it has lasted the probe time, truncated to
// whole milliseconds.
TEST(StereoShedPolicy, StreakEndsAfterTheProbeTime) {
    StereoShedPolicy p = policy_with_budget(10.0);
    p.probe_ms = 50.9;
    stereo_shed_policy_note_pair(&p, 30.0, 0, 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 100), 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 149), 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 150), 0);
    EXPECT_EQ(p.resample, 1);
    // A clock that went backwards counts as no time elapsed.
    p.resample = 0;
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 120), 1);
}

// Between budget x hysteresis and the budget the state holds: a running
// streak goes on, and a policy in the normal state starts none.
TEST(StereoShedPolicy, HysteresisBandKeepsTheState) {
    StereoShedPolicy running = policy_with_budget(10.0);
    stereo_shed_policy_note_pair(&running, 12.0, 0, 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&running, 16), 1);
    // Two failed pairs timed below zero count as 0 ms: 12 -> 10.8 -> 9.72.
    stereo_shed_policy_note_pair(&running, -5.0, 20, 0);
    stereo_shed_policy_note_pair(&running, 0.0, 24, 0);
    EXPECT_NEAR(running.avg_ms, 9.72, 1e-9);
    EXPECT_EQ(stereo_shed_policy_should_shed(&running, 32), 1);
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&running, 32), 32u);  // failed pairs are not the last pair

    StereoShedPolicy normal = policy_with_budget(10.0);
    stereo_shed_policy_note_pair(&normal, 9.5, 0, 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&normal, 16), 0);
    EXPECT_EQ(normal.over_budget, 0);

    // Below the band the streak ends at once.
    stereo_shed_policy_note_pair(&running, 0.0, 40, 0);  // 8.748
    EXPECT_EQ(stereo_shed_policy_should_shed(&running, 48), 0);
    EXPECT_EQ(running.over_budget, 0);
    EXPECT_EQ(running.streak_sheds, 0u);
}

TEST(StereoShedPolicy, ResetKeepsLastPairAndTotalSheds) {
    StereoShedPolicy p = policy_with_budget(10.0);
    stereo_shed_policy_note_pair(&p, 12.0, 5, 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 16), 1);
    stereo_shed_policy_reset(&p);
    EXPECT_EQ(p.avg_ms, 0.0);
    EXPECT_EQ(p.over_budget, 0);
    EXPECT_EQ(p.streak_sheds, 0u);
    EXPECT_EQ(p.pairs_noted, 0u);
    EXPECT_EQ(p.total_sheds, 1u);
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 25), 20u);
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 4), 0u);
    // The first note after a reset is stored unblended.
    stereo_shed_policy_note_pair(&p, 3.0, 30, 1);
    EXPECT_DOUBLE_EQ(p.avg_ms, 3.0);
}

TEST(StereoShedPolicy, DisabledBudgetAndNullCases) {
    StereoShedPolicy p = policy_with_budget(-3.0);
    EXPECT_EQ(p.budget_ms, 0.0);
    p.enabled = 0;
    stereo_shed_policy_note_pair(&p, 50.0, 0, 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 16), 0);
    p.enabled = 1;
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 16), 1);  // a zero budget makes any time too slow

    EXPECT_EQ(stereo_shed_policy_should_shed(nullptr, 0), 0);
    EXPECT_EQ(stereo_shed_policy_streak_sheds(nullptr), 0u);
    EXPECT_EQ(stereo_shed_policy_streak_ms(nullptr, 9), 0u);
    EXPECT_EQ(stereo_shed_policy_avg_ms(nullptr), 0.0);
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(nullptr, 9), 0u);
    stereo_shed_policy_init(nullptr);
    stereo_shed_policy_configure_from_env(nullptr);
    stereo_shed_policy_note_pair(nullptr, 1.0, 0, 1);
    stereo_shed_policy_reset(nullptr);
}

TEST(StereoShedPolicy, StreakTimeIsCappedAtThirtyTwoBits) {
    StereoShedPolicy p = policy_with_budget(10.0);
    stereo_shed_policy_note_pair(&p, 12.0, 0, 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1), 1);
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 0x200000000ull), 4294967295u);
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 0), 0u);
}

struct ShedEnvGuard {
    ShedEnvGuard() { clear(); }
    ~ShedEnvGuard() { clear(); }
    static void clear() {
        unsetenv("PSX_STEREO_SHED");
        unsetenv("PSX_STEREO_SHED_PROBE_MS");
        unsetenv("PSX_STEREO_SHED_MAX_STREAK");
        unsetenv("PSX_STEREO_SHED_HYSTERESIS");
    }
};

TEST(StereoShedPolicy, EnvironmentSettingsAreClamped) {
    ShedEnvGuard guard;
    struct Case {
        const char *var, *text;
        int enabled;
        double probe;
        unsigned streak;
        double hysteresis;
    };
    const Case cases[] = {
        {"PSX_STEREO_SHED", "", 0, 250.0, 8, 0.9},
        {"PSX_STEREO_SHED", "0ff", 0, 250.0, 8, 0.9},
        {"PSX_STEREO_SHED", "yes", 1, 250.0, 8, 0.9},
        {"PSX_STEREO_SHED_PROBE_MS", "abc", 1, 10.0, 8, 0.9},
        {"PSX_STEREO_SHED_PROBE_MS", "3", 1, 10.0, 8, 0.9},
        {"PSX_STEREO_SHED_PROBE_MS", "99.5", 1, 99.5, 8, 0.9},
        {"PSX_STEREO_SHED_PROBE_MS", "9000", 1, 5000.0, 8, 0.9},
        {"PSX_STEREO_SHED_MAX_STREAK", "0x20", 1, 250.0, 32, 0.9},
        {"PSX_STEREO_SHED_MAX_STREAK", "010", 1, 250.0, 8, 0.9},
        {"PSX_STEREO_SHED_MAX_STREAK", "0", 1, 250.0, 1, 0.9},
        {"PSX_STEREO_SHED_MAX_STREAK", "-4", 1, 250.0, 1, 0.9},
        {"PSX_STEREO_SHED_MAX_STREAK", "999", 1, 250.0, 240, 0.9},
        {"PSX_STEREO_SHED_HYSTERESIS", "2", 1, 250.0, 8, 1.0},
        {"PSX_STEREO_SHED_HYSTERESIS", "0.2", 1, 250.0, 8, 0.5},
        {"PSX_STEREO_SHED_HYSTERESIS", "nan", 1, 250.0, 8, 0.5},
        {"PSX_STEREO_SHED_HYSTERESIS", "0.75", 1, 250.0, 8, 0.75},
    };
    for (const Case &c : cases) {
        ShedEnvGuard::clear();
        setenv(c.var, c.text, 1);
        StereoShedPolicy p;
        stereo_shed_policy_init(&p);
        stereo_shed_policy_configure_from_env(&p);
        EXPECT_EQ(p.enabled, c.enabled) << c.var << "=" << c.text;
        EXPECT_DOUBLE_EQ(p.probe_ms, c.probe) << c.var << "=" << c.text;
        EXPECT_EQ(p.max_streak, c.streak) << c.var << "=" << c.text;
        EXPECT_DOUBLE_EQ(p.hysteresis, c.hysteresis) << c.var << "=" << c.text;
    }
    // Unset variables leave the fields as they were.
    ShedEnvGuard::clear();
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);
    p.enabled = 0, p.probe_ms = 40.0, p.max_streak = 3, p.hysteresis = 0.6;
    stereo_shed_policy_configure_from_env(&p);
    EXPECT_EQ(p.enabled, 0);
    EXPECT_EQ(p.probe_ms, 40.0);
    EXPECT_EQ(p.max_streak, 3u);
    EXPECT_EQ(p.hysteresis, 0.6);
}

}  // namespace

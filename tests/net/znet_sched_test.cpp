// The frame scheduler on a fake clock: the boot-tip wait, the prediction-cap
// freeze, time-sync debt paid a few milliseconds per wire tick, the
// automatic delay's target, and the diagnostic lines that explain its
// decisions (runway and phase control, wire holes, the cushion, admission
// statistics, the scorecard).

#include <gtest/gtest.h>

#include <string>

#include "net/znet_sched.h"

namespace {

// The clock only moves forward, also from one test to the next: the
// scheduler's line rate limits live as long as the process.
uint64_t g_now = 1000;
int g_lockstep = 0;
uint32_t g_episodes = 0;
uint64_t g_replayed = 0;

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct SchedFixture : ::testing::Test {
    int32_t delay = 2, prediction = 4, seat = 0;
    ZNetSession* session = nullptr;
    void SetUp() override {
        g_now += 1000000;
        g_lockstep = 0;
        g_episodes = 0;
        g_replayed = 0;
        ZNetSchedHooks h{};
        h.session = &session;
        h.delay = &delay;
        h.prediction = &prediction;
        h.local_seat = &seat;
        h.now_ms = [](void*) { return g_now; };
        h.lockstep_no_invent = [](void*) { return g_lockstep; };
        h.lockstep_reason = [](void*) { return "fmv_lockstep"; };
        h.episode_count = [](void*) { return g_episodes; };
        h.replayed_ticks = [](void*) { return g_replayed; };
        znet_sched_bind(&h);
    }
    void TearDown() override { znet_sched_bind(nullptr); }
    static ZNetSessionStats stats(uint32_t tip, int32_t lead) {
        ZNetSessionStats s{};
        s.highest_remote_tip = tip;
        s.remote_lead = lead;
        return s;
    }
};

TEST_F(SchedFixture, BootTipWaitHoldsUntilThePeerIsPastTheDelay) {
    const char* reason = nullptr;
    ZNetSessionStats st = stats(2, 0);
    EXPECT_EQ(znet_sched_on_remote_miss(1, 3, 3, &st, 4, &reason), 1);
    EXPECT_STREQ(reason, "boot_tip_wait");
    EXPECT_STREQ(znet_sched_admit_stall_tag(), "boot_tip_wait");
    st = stats(3, 0);
    znet_sched_on_remote_miss(1, 4, 4, &st, 4, &reason);
    ASSERT_NE(reason, nullptr);
    EXPECT_STRNE(reason, "boot_tip_wait");
}

TEST_F(SchedFixture, PredictionCapFreezesBeyondTheWindowAndPostAdmitEndsIt) {
    const char* reason = nullptr;
    ZNetSessionStats st = stats(100, -5);
    EXPECT_EQ(znet_sched_on_remote_miss(1, 105, 105, &st, 4, &reason), 1);
    EXPECT_STREQ(reason, "pcap_freeze");
    znet_sched_post_admit(0);
    EXPECT_STREQ(znet_sched_admit_stall_tag(), "");
    znet_sched_on_remote_miss(1, 104, 104, &st, 4, &reason);
    ASSERT_NE(reason, nullptr);
    EXPECT_STRNE(reason, "pcap_freeze");
}

TEST_F(SchedFixture, TimesyncDebtIsPaidAsSixSixTwo) {
    znet_sched_set_timesync_debt_ms(14);
    const ZNetSessionStats st = stats(50, 0);
    const uint32_t expect[] = {6, 6, 2};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t wire = 10 + i;
        EXPECT_EQ(znet_sched_pre_admit(wire, wire, &st), 1) << i;
        EXPECT_STREQ(znet_sched_admit_stall_tag(), "timesync_pace");
        // Held exactly the shaved amount: one millisecond before its end
        // still held, at its end free.
        g_now += expect[i] - 1;
        EXPECT_EQ(znet_sched_pre_admit(wire, wire, &st), 1) << i;
        g_now += 1;
        EXPECT_EQ(znet_sched_pre_admit(wire, wire, &st), 0) << i;
        g_now += 16;
    }
    EXPECT_EQ(znet_sched_timesync_debt_ms(), 0u);
    EXPECT_EQ(znet_sched_pre_admit(13, 13, &st), 0);
}

// The runway and phase-control lines come at most once a second; the
// phase line reports the leads seen since the previous one.
TEST_F(SchedFixture, RunwayAndPhaseLinesAtMostOnceASecond) {
    testing::internal::CaptureStderr();
    ZNetSessionStats st = stats(14, 4);
    znet_sched_pre_admit(10, 10, &st);
    g_now += 500;
    st = stats(13, 2);
    znet_sched_pre_admit(11, 11, &st);
    g_now += 500;
    st = stats(18, 6);
    znet_sched_pre_admit(12, 12, &st);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "rbe: runway "), 2u) << err;
    EXPECT_EQ(count(err, "rbe: phase ctrl "), 2u) << err;
    EXPECT_NE(err.find("rbe: runway sim=10 wire=10 remote_tip=14 D=2 P=4 pred_depth=0 remote_lead=4 "
                       "runway_rem=4 cushion=0 rtt=8 rtt_raw=0\n"),
              std::string::npos)
        << err;
    // The second line: leads 4 and 2 since the first (the third tick's own
    // lead is counted after its line).
    EXPECT_NE(err.find("rbe: phase ctrl slot=0 sim=12 lead=6 lead_avg=3 lead_min=2 lead_max=4 "),
              std::string::npos)
        << err;
}

// A new session counts its first tick in the lead window even when the
// session before it ended on the same tick number.
TEST_F(SchedFixture, NewSessionCountsItsFirstTickWhateverTheLastEndedOn) {
    testing::internal::CaptureStderr();
    ZNetSessionStats st = stats(20, 4);
    znet_sched_pre_admit(10, 10, &st);
    znet_sched_reset_session();
    g_now += 2000;
    znet_sched_pre_admit(10, 10, &st);
    g_now += 1000;
    st = stats(21, 2);
    znet_sched_pre_admit(11, 11, &st);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("rbe: phase ctrl slot=0 sim=11 lead=2 lead_avg=4 lead_min=4 lead_max=4 "),
              std::string::npos)
        << err;
}

// A needed wire tick below the remote tip is a hole: the stall keeps its
// reason, its tag names the hole, and the hole's line repeats at most once
// a second for the same need and tip.
TEST_F(SchedFixture, WireHoleNamesTheMissingTick) {
    g_lockstep = 1;
    const char* reason = nullptr;
    const ZNetSessionStats st = stats(20, 5);
    testing::internal::CaptureStderr();
    EXPECT_EQ(znet_sched_on_remote_miss(1, 15, 15, &st, 4, &reason), 1);
    EXPECT_STREQ(reason, "fmv_lockstep");
    EXPECT_STREQ(znet_sched_admit_stall_tag(), "wire_hole");
    g_now += 500;
    znet_sched_on_remote_miss(1, 15, 15, &st, 4, &reason);
    g_now += 500;
    znet_sched_on_remote_miss(1, 15, 15, &st, 4, &reason);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "rbe: WIRE_HOLE "), 2u) << err;
    EXPECT_NE(err.find("rbe: WIRE_HOLE slot=1 sim=15 need=15 tip=20 hole_end=20 hole_span=6 first_present=-1 "
                       "lead=5 red_win_lo≈18 need_in_red_win=0 stall=fmv_lockstep"),
              std::string::npos)
        << err;
    // At or past the tip nothing is missing behind it.
    const ZNetSessionStats at_tip = stats(15, 0);
    znet_sched_on_remote_miss(1, 16, 16, &at_tip, 4, &reason);
    EXPECT_STREQ(znet_sched_admit_stall_tag(), "fmv_lockstep");
}

// After an episode an absurd lead is no rebuilt cushion: invention waits
// (KEEP) unless a catch-up was armed (CATCHUP, for 2.5 s); a lead inside
// D..D+P rebuilds it.
TEST_F(SchedFixture, CushionKeepsAnAbsurdLeadUntilACatchupIsArmed) {
    const char* reason = nullptr;
    const ZNetSessionStats absurd = stats(110, 10);  // D 2, P 4: absurd above 6
    testing::internal::CaptureStderr();
    znet_sched_note_episode_boundary();
    znet_sched_pre_admit(100, 100, &absurd);
    EXPECT_EQ(znet_sched_on_remote_miss(1, 111, 111, &absurd, 4, &reason), 1);
    EXPECT_STREQ(reason, "cushion_rebuild");
    znet_sched_arm_absurd_invent_catchup();
    g_now += 1000;
    znet_sched_pre_admit(101, 101, &absurd);
    znet_sched_on_remote_miss(1, 111, 111, &absurd, 4, &reason);
    EXPECT_STRNE(reason, "cushion_rebuild");
    g_now += 2000;
    znet_sched_pre_admit(102, 102, &absurd);
    EXPECT_EQ(znet_sched_on_remote_miss(1, 112, 112, &absurd, 4, &reason), 1);
    EXPECT_STREQ(reason, "cushion_rebuild");
    const ZNetSessionStats rebuilt = stats(105, 3);
    znet_sched_pre_admit(103, 103, &rebuilt);
    const std::string err = testing::internal::GetCapturedStderr();
    const size_t keep =
        err.find("rbe: cushion KEEP (absurd lead=10 > 6 — not a rebuilt cushion; refuse invent)");
    const size_t catchup =
        err.find("rbe: cushion CATCHUP (absurd lead=10 > 6 — invent allowed until catchup expires)");
    ASSERT_NE(keep, std::string::npos) << err;
    ASSERT_NE(catchup, std::string::npos) << err;
    EXPECT_LT(keep, catchup);
    EXPECT_NE(err.find("rbe: cushion KEEP", catchup), std::string::npos) << err;
    EXPECT_NE(err.find("rbe: cushion rebuilt FULL remote_lead=3 D=2"), std::string::npos) << err;
}

// An invention past the runway grace counts by its gap and reason; the
// statistics line follows an invented admission at most every 5 seconds.
TEST_F(SchedFixture, AdmitStatsCountInventionsByGapAndReason) {
    const char* reason = nullptr;
    const ZNetSessionStats st = stats(97, -3);  // wire 100 is 3 past the tip
    testing::internal::CaptureStderr();
    EXPECT_EQ(znet_sched_on_remote_miss(1, 100, 100, &st, 4, &reason), 1);
    EXPECT_STREQ(reason, "depth_stale_wait");
    g_now += 41;
    EXPECT_EQ(znet_sched_on_remote_miss(1, 100, 100, &st, 4, &reason), 1);
    EXPECT_STREQ(reason, "runway_grace");
    g_now += 13;
    EXPECT_EQ(znet_sched_on_remote_miss(1, 100, 100, &st, 4, &reason), 0);
    EXPECT_STREQ(reason, "RUNWAY_EMPTY");
    znet_sched_post_admit(1);
    g_now += 100;
    znet_sched_post_admit(1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "rbe: admit stats "), 1u) << err;
    EXPECT_NE(err.find("rbe: admit stats invent_gap1=0 gap2=0 gap3+=1 "), std::string::npos) << err;
    EXPECT_NE(err.find(" invent_runway_empty=1 invent_tip_stale=0 invent_gap1_legacy=0 cushion_wait=0 "),
              std::string::npos)
        << err;
}

// Every 30 seconds the scorecard sums up the episodes, their depth and the
// leads of its window.
TEST_F(SchedFixture, ScorecardEveryThirtySeconds) {
    testing::internal::CaptureStderr();
    ZNetSessionStats st = stats(10, 2);
    znet_sched_pre_admit(8, 8, &st);
    g_now += 15000;
    st = stats(13, 4);
    znet_sched_pre_admit(9, 9, &st);
    g_episodes = 2;
    g_replayed = 18;
    g_now += 15000;
    st = stats(14, 4);
    znet_sched_pre_admit(10, 10, &st);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "rbe: scorecard "), 1u) << err;
    EXPECT_NE(err.find("rbe: scorecard dt=30.0s ep=+2 depth_avg=9.0 gap1=+0 tip_stale=+0 miss_need=0 lead "
                       "avg=3.33 min=2 max=4 "),
              std::string::npos)
        << err;
}

TEST(SchedAutoDelay, TargetsFromTheWindow) {
    struct Case {
        int d;
        uint32_t ticks, misses, late_n, late_sum, tick_ms;
        int lead_min, relay, want;
    };
    const Case cases[] = {
        {2, 119, 3, 3, 90, 17, 0, 0, 2},       // too short a window changes nothing
        {2, 120, 3, 3, 90, 17, 0, 0, 4},       // 25 per thousand, 30 ms late: D + 2
        {5, 120, 3, 3, 90, 17, 0, 0, 7},       // the same from D = 5
        {5, 120, 0, 0, 0, 17, 5, 0, 3},        // nothing missed, lead >= 3: lowered, floor 3
        {2, 120, 0, 0, 0, 17, 1, 0, 3},        // a computed 2 becomes 3
        {2, 120, 0, 0, 0, 17, 1, 1, 6},        // 6 with a forced relay
        {15, 120, 12, 12, 400, 17, 0, 0, 16},  // 20 clamps to 16 (bump at most 2, then 16)
    };
    for (const Case& c : cases)
        EXPECT_EQ(znet_sched_auto_delay_target(c.d, c.ticks, c.misses, c.late_n, c.late_sum, c.tick_ms,
                                               c.lead_min, c.relay),
                  c.want)
            << c.d << " " << c.ticks << " " << c.misses;
}

}  // namespace

// The frame scheduler on a fake clock: the boot-tip wait, the prediction-cap
// freeze, time-sync debt paid a few milliseconds per wire tick, and the
// automatic delay's target.

#include <gtest/gtest.h>

#include <string>

#include "net/znet_sched.h"

namespace {

uint64_t g_now = 1000;

struct SchedFixture : ::testing::Test {
    int32_t delay = 2, prediction = 4, seat = 0;
    ZNetSession* session = nullptr;
    void SetUp() override {
        g_now = 1000;
        ZNetSchedHooks h{};
        h.session = &session;
        h.delay = &delay;
        h.prediction = &prediction;
        h.local_seat = &seat;
        h.now_ms = [](void*) { return g_now; };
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

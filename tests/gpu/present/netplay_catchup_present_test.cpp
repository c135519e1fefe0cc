// The vblank present during a netplay rollback replay: frames already shown
// keep the last picture unless the replay is long (25 ticks or more to its
// confirmed frontier), then at most one live picture every 150 ms with one
// log line per tick; new ticks present unless movie media plays; the
// highest presented tick only grows, as a signed count.

#include <gtest/gtest.h>

#include "gpu/present/netplay_catchup_present.h"

namespace {

TEST(NetplayCatchupPresent, ReplayedFramesHoldUnlessTheReplayIsLong) {
    NetplayCatchupPresent st;
    int log = 0;
    // Live play up to tick 100.
    EXPECT_EQ(netplay_catchup_hold(&st, 0, 100, 0, 0, 1000, &log), 0);
    EXPECT_EQ(st.highest, 100);
    struct Step {
        std::uint32_t sim, remaining;
        int fmv;
        std::uint64_t now;
        int hold, log;
    } steps[] = {
        {90, 24, 0, 1010, 1, 0},  // near the frontier: hold
        {91, 25, 1, 1020, 1, 0},  // movie media: hold
        {92, 25, 0, 1030, 0, 1},  // long replay: a live picture, logged
        {92, 40, 0, 1179, 1, 0},  // 149 ms later: hold
        {93, 40, 0, 1180, 0, 1},  // 150 ms: live again
        {93, 40, 0, 1400, 0, 0},  // the same tick is logged once
        {0, 10, 0, 2000, 1, 0},   // no tick yet counts as one already shown
        {101, 0, 0, 2010, 0, 0},  // a new tick presents
        {102, 0, 1, 2020, 1, 0},  // unless movie media plays
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.sim);
        EXPECT_EQ(netplay_catchup_hold(&st, 1, s.sim, s.remaining, s.fmv, s.now, &log), s.hold);
        EXPECT_EQ(log, s.log);
    }
    EXPECT_EQ(st.highest, 101);
    // Held frames never raise it; presenting ones do, as signed counts.
    EXPECT_EQ(netplay_catchup_hold(&st, 0, 0xFFFFFFFFu, 0, 0, 3000, &log), 0);
    EXPECT_EQ(netplay_catchup_hold(&st, 0, 0x80000001u, 0, 0, 3000, &log), 0);
    EXPECT_EQ(st.highest, 101);
    EXPECT_EQ(netplay_catchup_hold(&st, 0, 150, 0, 0, 3000, &log), 0);
    EXPECT_EQ(st.highest, 150);
}

}  // namespace

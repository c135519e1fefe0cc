// Root counters: clock sources, target and wrap events, pulse and toggle
// interrupts, one-shot, mode-read clearing, the interrupt distance, the
// section format, and the NTSC/PAL timing words.

#include <gtest/gtest.h>

#include <cstring>

#include "device_test_util.h"
#include "devices/timers.h"
#include "devices/video_timing.h"

namespace {

using devices_test::irq_log;
using devices_test::IrqRecorder;

constexpr uint32_t kCount = 0x1F801100u, kMode = 0x1F801104u, kTarget = 0x1F801108u;
uint32_t reg(int counter, uint32_t base) { return base + 0x10u * uint32_t(counter); }

// Advances in slices of `step` cycles, keeping the recorder's clock.
void run(uint32_t cycles, uint32_t step = 1) {
    while (cycles > 0) {
        uint32_t k = cycles < step ? cycles : step;
        irq_log().now += k;
        timers_advance(k);
        cycles -= k;
    }
}

struct TimersTest : ::testing::Test {
    IrqRecorder rec;
    void SetUp() override {
        timers_init();
        psx_video_timing_set_pal(0);
    }
};

TEST_F(TimersTest, Counter2DividedBy8WithTargetResetFiresTwelveTimesIn10000Cycles) {
    // Source 2 (system clock / 8), reset at target, interrupt on target, repeat.
    timers_write(reg(2, kTarget), 100);
    timers_write(reg(2, kMode), 0x0200u | 0x08u | 0x10u | 0x40u);
    run(10000, 7);
    ASSERT_EQ(irq_log().count(6), 12);
    // Each one lands on a multiple of 800 cycles (100 ticks of 8 cycles).
    for (size_t k = 0; k < irq_log().raises.size(); ++k) {
        const uint64_t due = 800u * (k + 1);
        EXPECT_GE(irq_log().raises[k].cycle, due);
        EXPECT_LT(irq_log().raises[k].cycle, due + 7);
    }
}

TEST_F(TimersTest, SliceSizeDoesNotChangeTheResult) {
    // Dot clock on counter 0 (1 tick per 5 cycles), hblank on counter 1.
    for (uint32_t step : {1u, 3u, 4u, 5u, 2145u, 2146u, 0x4000u}) {
        timers_init();
        timers_write(reg(0, kMode), 0x100u);
        timers_write(reg(1, kMode), 0x100u);
        timers_write(reg(2, kMode), 0x200u);
        run(100003, step);
        EXPECT_EQ(timers_read(reg(0, kCount)), 100003u / 5) << step;
        EXPECT_EQ(timers_read(reg(1, kCount)), 100003u / 2146) << step;
        EXPECT_EQ(timers_read(reg(2, kCount)), 100003u / 8) << step;
    }
}

TEST_F(TimersTest, SystemClockSourcesTickEveryCycle) {
    timers_write(reg(0, kMode), 0x200u);  // bit 8 clear: system clock
    timers_write(reg(1, kMode), 0x200u);
    timers_write(reg(2, kMode), 0x100u);  // source 1: system clock
    run(1234, 100);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(timers_read(reg(i, kCount)), 1234u);
}

TEST_F(TimersTest, HblankDividerFollowsTheStandardFromTheNextCall) {
    timers_write(reg(1, kMode), 0x100u);
    run(2146 + 1000);  // one NTSC line and 1000 cycles of remainder
    EXPECT_EQ(timers_read(reg(1, kCount)), 1u);
    ASSERT_EQ(psx_video_timing_set_pal(1), 1);
    run(1156);  // 1000 + 1156 = 2156, one short of a PAL line
    EXPECT_EQ(timers_read(reg(1, kCount)), 1u);
    run(1);
    EXPECT_EQ(timers_read(reg(1, kCount)), 2u);
}

TEST_F(TimersTest, TargetEqualToCountWaitsAFullPeriod) {
    timers_write(reg(0, kMode), 0x10u | 0x40u);  // irq on target, repeat
    timers_write(reg(0, kTarget), 0);            // count is 0 after the mode write
    EXPECT_EQ(timers_cycles_to_irq(0x10u), 0x10000u);
    run(0xFFFF, 0x4000);
    EXPECT_EQ(irq_log().count(4), 0);
    run(1);
    EXPECT_EQ(irq_log().count(4), 1);
}

TEST_F(TimersTest, TargetZeroWithBothInterruptsPulseAndToggle) {
    // Pulse mode: target then wrap, two raises per wrap.
    timers_write(reg(0, kTarget), 0);
    timers_write(reg(0, kMode), 0x10u | 0x20u | 0x40u);
    run(0x10000 * 2, 0x4000);
    EXPECT_EQ(irq_log().count(4), 4);
    EXPECT_EQ(g_timer_irq_fired[0] >= 4u, true);
    // Toggle mode: every other event raises, so one per wrap.
    irq_log().raises.clear();
    timers_write(reg(0, kMode), 0x10u | 0x20u | 0x40u | 0x80u);
    run(0x10000 * 2, 0x4000);
    EXPECT_EQ(irq_log().count(4), 2);
}

TEST_F(TimersTest, ToggleModeHoldsTheRequestBitLowBetweenEvents) {
    timers_write(reg(1, kTarget), 10);
    timers_write(reg(1, kMode), 0x08u | 0x10u | 0x40u | 0x80u);
    EXPECT_TRUE(timers_read(reg(1, kMode)) & 0x400u);
    run(10);
    EXPECT_EQ(irq_log().count(5), 1);
    EXPECT_FALSE(timers_read(reg(1, kMode)) & 0x400u);
    run(10);
    EXPECT_EQ(irq_log().count(5), 1);
    EXPECT_TRUE(timers_read(reg(1, kMode)) & 0x400u);
    run(10);
    EXPECT_EQ(irq_log().count(5), 2);
}

TEST_F(TimersTest, PulseModeLeavesTheRequestBitHigh) {
    timers_write(reg(2, kTarget), 5);
    timers_write(reg(2, kMode), 0x08u | 0x10u | 0x40u);
    run(5);
    EXPECT_EQ(irq_log().count(6), 1);
    EXPECT_TRUE(timers_read(reg(2, kMode)) & 0x400u);
}

TEST_F(TimersTest, OneShotClearsItsInterruptEnables) {
    timers_write(reg(0, kTarget), 3);
    timers_write(reg(0, kMode), 0x08u | 0x10u | 0x20u);  // no repeat
    run(3);
    EXPECT_EQ(irq_log().count(4), 1);
    EXPECT_EQ(timers_read(reg(0, kMode)) & 0x30u, 0u);
    run(0x20000, 0x4000);
    EXPECT_EQ(irq_log().count(4), 1);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu);
}

TEST_F(TimersTest, ModeReadReturnsAndClearsTheReachedBits) {
    timers_write(reg(0, kTarget), 2);
    timers_write(reg(0, kMode), 0);
    run(0x10000, 0x4000);  // passes the target and wraps
    EXPECT_EQ(timers_read(reg(0, kMode)) & 0x1800u, 0x1800u);
    EXPECT_EQ(timers_read(reg(0, kMode)) & 0x1800u, 0u);
    run(2);
    EXPECT_EQ(timers_read(reg(0, kMode)) & 0x1800u, 0x0800u);
}

// Billions of cycles with no interrupt enabled, as a game that never looks
// at its counters leaves them: the view another thread takes and the
// register reads both land on the count the period gives, with the
// reached flags a counter sets on its way.
TEST_F(TimersTest, LongRunsWithoutInterruptsLandOnThePeriod) {
    struct Case {
        uint32_t mode, target, period, reached;
    };
    const Case cases[] = {
        {0x08u, 1000u, 1000u, 0x0800u},    // reset at the target
        {0x08u, 0u, 0x10000u, 0x1800u},    // reset at a target of 0: full period, both events
        {0x00u, 300u, 0x10000u, 0x1800u},  // free running past the target
    };
    const uint64_t cycles = 3ull * 0xFFFFFFF0ull + 12345u;
    for (const Case &c : cases) {
        timers_init();
        timers_write(reg(2, kTarget), c.target);
        timers_write(reg(2, kMode), c.mode);
        for (int i = 0; i < 3; ++i) timers_advance(0xFFFFFFF0u);
        timers_advance(12345u);
        const uint16_t expected = uint16_t(cycles % c.period);
        uint16_t count = 0, target = 0;
        uint32_t mode = 0;
        timers_get_debug(2, &count, &target, &mode, nullptr);
        EXPECT_EQ(count, expected) << c.mode << " " << c.target;
        EXPECT_EQ(mode & 0x1800u, c.reached) << c.mode << " " << c.target;
        EXPECT_EQ(timers_read(reg(2, kCount)), expected) << c.mode << " " << c.target;
        EXPECT_EQ(timers_read(reg(2, kMode)) & 0x1800u, c.reached) << c.mode << " " << c.target;
    }
}

TEST_F(TimersTest, ModeWriteResetsCountRemainderAndToggle) {
    timers_write(reg(0, kMode), 0x100u);
    run(13);  // count 2, remainder 3
    EXPECT_EQ(timers_read(reg(0, kCount)), 2u);
    timers_write(reg(0, kMode), 0x1900u | 0x100u);  // bits 11 and 12 are dropped
    EXPECT_EQ(timers_read(reg(0, kCount)), 0u);
    EXPECT_EQ(timers_read(reg(0, kMode)), 0x500u);
    run(4);
    EXPECT_EQ(timers_read(reg(0, kCount)), 0u);
    run(1);
    EXPECT_EQ(timers_read(reg(0, kCount)), 1u);
}

TEST_F(TimersTest, RegisterDecoding) {
    timers_write(reg(1, kCount), 0x12345u);
    timers_write(reg(1, kTarget), 0xABCDEu);
    EXPECT_EQ(timers_read(reg(1, kCount)), 0x2345u);
    EXPECT_EQ(timers_read(reg(1, kTarget)), 0xBCDEu);
    EXPECT_EQ(timers_read(reg(1, kCount) + 2), 0u);
    EXPECT_EQ(timers_read(reg(1, kCount) + 0xC), 0u);
    EXPECT_EQ(timers_read(0x1F801130u), 0u);
    timers_write(0x1F801130u, 5);  // outside: ignored
    EXPECT_EQ(timers_read(reg(2, kCount)), 0u);
}

TEST_F(TimersTest, CyclesToIrqAccountsForDividerRemainderAndMask) {
    timers_write(reg(2, kTarget), 10);
    timers_write(reg(2, kMode), 0x200u | 0x10u | 0x40u);
    run(3);  // remainder 3 of 8
    EXPECT_EQ(timers_cycles_to_irq(0x40u), 80u - 3u);
    EXPECT_EQ(timers_cycles_to_irq(0x30u), 0xFFFFFFFFu);
    run(76);
    EXPECT_EQ(irq_log().count(6), 0);
    EXPECT_EQ(timers_cycles_to_irq(0x40u), 1u);
    run(1);
    EXPECT_EQ(irq_log().count(6), 1);
    // Wrap sooner than target: the wrap distance counts.
    timers_write(reg(0, kCount), 0);
    timers_write(reg(0, kMode), 0x10u | 0x20u | 0x40u);
    timers_write(reg(0, kCount), 0xFFF0u);
    timers_write(reg(0, kTarget), 0x0005u);
    EXPECT_EQ(timers_cycles_to_irq(0x10u), 0x10u);
    // Counter 1 on hblank multiplies by the line length.
    timers_write(reg(1, kTarget), 2);
    timers_write(reg(1, kMode), 0x100u | 0x10u);
    EXPECT_EQ(timers_cycles_to_irq(0x20u), 2u * 2146u);
}

// The device service steps the counters up to each event and no further,
// in slices of whatever size; the counters may put the stepping off between
// events, but a request still fires in the slice that reaches it, the
// distance shrinks by exactly the cycles given, and every look at a counter
// (count, mode, snapshot) sees it as stepped cycle by cycle.
TEST_F(TimersTest, SlicesBetweenEventsFireAndReadAsIfSteppedAtOnce) {
    timers_write(reg(0, kTarget), 1000);
    timers_write(reg(0, kMode), 0x08u | 0x10u | 0x40u);  // system clock, reset and request at target, repeat
    timers_write(reg(2, kMode), 0x200u);                 // system clock / 8, free-running
    uint64_t now = 0;
    auto serve = [&](uint64_t until) {
        while (now < until) {
            uint64_t k = until - now;
            if (k > 300) k = 300;
            const uint32_t d = timers_cycles_to_irq(0xFFFFFFFFu);
            if (k > d) k = d;
            now += k;
            irq_log().now = now;
            timers_advance(uint32_t(k));
        }
    };
    serve(700);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFFu), 300u);
    serve(2500);
    ASSERT_EQ(irq_log().count(4), 2);
    EXPECT_EQ(irq_log().raises[0].cycle, 1000u);
    EXPECT_EQ(irq_log().raises[1].cycle, 2000u);
    EXPECT_EQ(timers_read(reg(0, kCount)), 500u);
    EXPECT_EQ(timers_read(reg(2, kCount)), 2500u / 8);
    EXPECT_EQ(timers_cycles_to_irq(0x10u), 500u);
    serve(2999);
    EXPECT_EQ(timers_read(reg(0, kMode)) & 0x0800u, 0x0800u);  // target reached since the mode was set
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFFu), 1u);
    serve(3000);
    EXPECT_EQ(irq_log().count(4), 3);
    EXPECT_EQ(irq_log().raises[2].cycle, 3000u);
    serve(3456);
    uint16_t count[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    timers_get_snapshot(count, mode, target, toggle, frac);
    EXPECT_EQ(count[0], 456u);
    EXPECT_EQ(count[2], 3456u / 8);
    EXPECT_EQ(frac[2], 3456u % 8);
    // A snapshot put back drops whatever was still to be stepped.
    serve(3500);
    timers_set_snapshot(count, mode, target, toggle, frac);
    EXPECT_EQ(timers_read(reg(0, kCount)), 456u);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFFu), 1000u - 456u);
}

TEST_F(TimersTest, SnapshotIs48BytesInTheDocumentedOrder) {
    timers_write(reg(0, kTarget), 0x1111);
    timers_write(reg(1, kTarget), 0x2222);
    timers_write(reg(2, kTarget), 0x3333);
    timers_write(reg(0, kMode), 0x100u);
    timers_write(reg(1, kMode), 0x100u | 0x10u | 0x40u | 0x80u);
    timers_write(reg(2, kMode), 0x200u);
    timers_write(reg(1, kCount), 0x2220);
    run(2146 * 2 + 7);  // counter 1 reaches its target once: toggle becomes 1
    uint8_t a[TIMERS_SNAPSHOT_BYTES];
    timers_snapshot_write(a);
    const uint32_t n = 2146 * 2 + 7;
    EXPECT_EQ(a[0] | a[1] << 8, int(n / 5));
    EXPECT_EQ(a[2] | a[3] << 8, 0x2222);
    EXPECT_EQ(a[4] | a[5] << 8, int(n / 8));
    EXPECT_EQ(a[6] | a[7] << 8, 0x500);  // request bit reads 1
    EXPECT_EQ(a[18] | a[19] << 8, 0x1111);
    EXPECT_EQ(a[24 + 4], 1);  // toggle of counter 1
    EXPECT_EQ(a[36], n % 5);
    EXPECT_EQ(a[40] | a[41] << 8, 7);
    EXPECT_EQ(a[44], n % 8);

    timers_init();
    EXPECT_EQ(timers_snapshot_read(a, 47), 0);
    EXPECT_EQ(timers_snapshot_read(a, 49), 0);
    EXPECT_EQ(timers_read(reg(1, kTarget)), 0u);
    ASSERT_EQ(timers_snapshot_read(a, 48), 1);
    uint8_t b[TIMERS_SNAPSHOT_BYTES];
    timers_snapshot_write(b);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
}

TEST_F(TimersTest, SnapshotWithImpossibleRemainderOrToggleIsRefused) {
    uint8_t a[TIMERS_SNAPSHOT_BYTES] = {};
    a[36] = 5;  // dot-clock remainder must be below 5
    EXPECT_EQ(timers_snapshot_read(a, 48), 0);
    a[36] = 0;
    a[44] = 8;
    EXPECT_EQ(timers_snapshot_read(a, 48), 0);
    a[44] = 0;
    a[24] = 2;
    EXPECT_EQ(timers_snapshot_read(a, 48), 0);
    a[24] = 1;
    EXPECT_EQ(timers_snapshot_read(a, 48), 1);
}

TEST_F(TimersTest, CoarseFrameTick) {
    timers_write(reg(0, kMode), 0x100u);  // dot clock: not stepped here
    timers_write(reg(1, kMode), 0x100u);  // hblank: one frame of lines
    timers_write(reg(2, kMode), 0x200u);  // divide by 8
    timers_tick(20);
    EXPECT_EQ(timers_read(reg(0, kCount)), 0u);
    EXPECT_EQ(timers_read(reg(1, kCount)), 263u);
    EXPECT_EQ(timers_read(reg(2, kCount)), 2u);
    timers_write(reg(0, kMode), 0);
    timers_write(reg(2, kMode), 0);
    timers_tick(7);
    EXPECT_EQ(timers_read(reg(0, kCount)), 7u);
    EXPECT_EQ(timers_read(reg(2, kCount)), 7u);
}

TEST(VideoTiming, StandardsAndGeneration) {
    psx_video_timing_set_pal(0);
    const uint32_t gen = psx_video_timing_generation();
    EXPECT_EQ(psx_video_timing_set_pal(0), 0);
    EXPECT_EQ(psx_video_timing_generation(), gen);
    EXPECT_EQ(g_psx_lines_per_frame, 263);
    EXPECT_EQ(g_psx_hblank_cycles, 2146);
    EXPECT_EQ(g_psx_vblank_cycles, 564480);
    EXPECT_EQ(psx_video_timing_set_pal(7), 1);
    EXPECT_EQ(psx_video_timing_is_pal(), 1);
    EXPECT_EQ(psx_video_timing_generation(), gen + 1);
    EXPECT_EQ(g_psx_lines_per_frame, 314);
    EXPECT_EQ(g_psx_hblank_cycles, 2157);
    EXPECT_EQ(g_psx_vblank_cycles, 677376);
    EXPECT_EQ(psx_video_timing_set_pal(1), 0);
    EXPECT_EQ(psx_video_timing_set_pal(0), 1);
    EXPECT_EQ(g_psx_vblank_cycles, 564480);
}

}  // namespace

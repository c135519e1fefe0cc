// Wall-clock pacer against a fake counter (waits, late deadlines, re-anchor
// after a session reset), the deadline wait's limits, and the cadence
// derivation from a host panel refresh, and the display-timing fragment's
// swap timing.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/spu_shadow.h"
#include "fake_clock.h"
#include "gpu/gl/gl_state.h"
#include "gpu/present/frame_pacing.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/host_time.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/vblank_present.h"

using presenttest::FakeClock;

namespace {

class FramePacing : public ::testing::Test {
protected:
    void SetUp() override { FakeClock::install(); }
    void TearDown() override { FakeClock::remove(); }
};

// 10 ms period at 1 MHz = 10000 ticks.
constexpr double kPeriodMs = 10.0;
constexpr std::uint64_t kPeriodTicks = 10000;

TEST_F(FramePacing, UnanchoredDeadlineAnchorsWithoutWaiting) {
    std::uint64_t deadline = 0;
    const std::uint64_t start = FakeClock::now;
    EXPECT_EQ(frame_pacer_wait(&deadline, kPeriodMs), 0u);
    EXPECT_EQ(deadline, start + kPeriodTicks);
    EXPECT_EQ(FakeClock::sleeps, 0);
}

TEST_F(FramePacing, FutureDeadlineIsWaitedForThenAdvancedByOnePeriod) {
    std::uint64_t deadline = FakeClock::now + 4000;
    const std::uint64_t target = deadline;
    const std::uint64_t waited = frame_pacer_wait(&deadline, kPeriodMs);
    EXPECT_GE(FakeClock::now, target);
    EXPECT_GE(waited, 3990u);  // less the counter reads before the wait
    EXPECT_LE(waited, 4300u);  // the last stretch is a spin on the counter
    EXPECT_EQ(deadline, target + kPeriodTicks);
}

TEST_F(FramePacing, LateDeadlinesAdvanceUntilTwelvePeriodsThenReAnchor) {
    struct Case {
        std::uint64_t late_periods;
        bool reanchors;
    } cases[] = {{1, false}, {11, false}, {12, true}, {40, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.late_periods);
        const std::uint64_t start = FakeClock::now;
        std::uint64_t deadline = start - c.late_periods * kPeriodTicks;
        EXPECT_EQ(frame_pacer_wait(&deadline, kPeriodMs), 0u);
        EXPECT_EQ(FakeClock::sleeps, 0);
        if (c.reanchors) {
            EXPECT_EQ(deadline, start + kPeriodTicks);
        } else {
            EXPECT_EQ(deadline, start - (c.late_periods - 1) * kPeriodTicks);
        }
    }
}

TEST_F(FramePacing, ALateScheduleCatchesUpWithoutWaitingThenWaitsAgain) {
    const std::uint64_t start = FakeClock::now;
    std::uint64_t deadline = start - 3 * kPeriodTicks;
    for (int i = 0; i < 4; ++i) frame_pacer_wait(&deadline, kPeriodMs);
    EXPECT_EQ(FakeClock::sleeps, 0);
    EXPECT_EQ(deadline, start + kPeriodTicks);
    frame_pacer_wait(&deadline, kPeriodMs);
    EXPECT_GT(FakeClock::sleeps, 0);
    EXPECT_GE(FakeClock::now, start + kPeriodTicks);
    EXPECT_EQ(deadline, start + 2 * kPeriodTicks);
}

TEST_F(FramePacing, SessionResetMakesTheNextPacerCallReAnchor) {
    s_frame_pacer = FakeClock::now + 5 * kPeriodTicks;  // stale deadline far ahead
    present_session_reset();
    EXPECT_EQ(s_frame_pacer, 0u);
    const std::uint64_t start = FakeClock::now;
    frame_pacer_wait(&s_frame_pacer, kPeriodMs);
    EXPECT_EQ(FakeClock::sleeps, 0);
    EXPECT_EQ(s_frame_pacer, start + kPeriodTicks);
}

TEST_F(FramePacing, WaitIsLimitedToMaxWaitAndIgnoresPastOrZeroDeadlines) {
    const std::uint64_t f = FakeClock::frequency();
    const std::uint64_t frame = f / 60;
    const std::uint64_t start = FakeClock::now;
    const std::uint64_t waited = psx_host_wait_until(start + 3 * f, f, frame);
    EXPECT_GE(waited, frame);
    EXPECT_LT(waited, frame + 1000);  // within the spin margin of one frame
    EXPECT_EQ(psx_host_wait_until(FakeClock::now - 1, f, frame), 0u);
    EXPECT_EQ(psx_host_wait_until(0, f, frame), 0u);
    EXPECT_EQ(psx_host_wait_until(FakeClock::now + 10, 0, frame), 0u);
    EXPECT_EQ(psx_host_wait_until(FakeClock::now + 10, f, 0), 0u);
}

// The kernel wakes a sleeper late by some scatter around a usual delay: a
// wait learns the delay and ends its sleep that much before the deadline,
// so its spin on the counter is short, while a wake-up far later than
// 200 us leaves the wait spinning no more than the 200 us it began with.
struct LateWakeClock {
    static inline std::uint64_t late_us = 0;
    static inline std::uint64_t woke = 0;
    static void sleep(unsigned us) {
        FakeClock::sleep(us);
        FakeClock::now += late_us;
        woke = FakeClock::now;
    }
};

TEST_F(FramePacing, AWaitSleepsToItsDeadlineLessTheUsualWakeUpDelay) {
    static const PresentClockOps ops = {FakeClock::counter, FakeClock::frequency, LateWakeClock::sleep};
    present_clock_override(&ops);
    const std::uint64_t f = FakeClock::frequency(), frame = f / 60;
    struct Case {
        std::uint64_t late_us;
        std::uint64_t spin_at_most, late_at_most;  // ticks, after 64 frames
    } cases[] = {{80, 12, 12}, {0, 12, 12}, {150, 12, 12}, {5000, 210, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.late_us);
        LateWakeClock::late_us = c.late_us;
        for (int i = 0; i < 64; ++i) psx_host_wait_until(FakeClock::now + frame, f, frame);
        const std::uint64_t deadline = FakeClock::now + frame;
        psx_host_wait_until(deadline, f, frame);
        EXPECT_GE(FakeClock::now, deadline);
        EXPECT_LE(FakeClock::now - LateWakeClock::woke, c.spin_at_most);
        EXPECT_LE(FakeClock::now - deadline, c.late_at_most);
    }
    LateWakeClock::late_us = 0;
}

TEST_F(FramePacing, LongSleepsAreCappedAtOneMillionMilliseconds) {
    psx_host_sleep_ms(2000000);
    EXPECT_EQ(FakeClock::slept_us, 1000000ull * 1000ull);
}

// Cadence from a panel refresh: within 2 % of the guest rate the pacer
// follows the panel, otherwise it keeps the guest's period.
TEST(PresentCadence, PanelRefreshWithinTwoPercentPacesAtThePanelRate) {
    struct Case {
        double guest_period, panel;
        double want_period;
        const char* line;
    } cases[] = {
        {1000.0 / 59.94, 60.0, 1000.0 / 60.0, "sync-to-host-refresh: pacing to 60.0 Hz panel"},
        {1000.0 / 59.94, 144.0, 1000.0 / 59.94,
         "host panel 144.0 Hz does not match guest cadence; keeping 59.94 Hz pacing"},
        {20.0, 50.0, 20.0, "sync-to-host-refresh: pacing to 50.0 Hz panel"},
        {20.0, 0.0, 20.0, "host refresh unknown; keeping 50.00 Hz pacing"},
    };
    const double keep_guest = g_guest_frame_period_ms, keep_frame = g_frame_period_ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel);
        g_guest_frame_period_ms = c.guest_period;
        testing::internal::CaptureStdout();
        present_cadence_apply_refresh(c.panel);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NEAR(g_frame_period_ms, c.want_period, 1e-9);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
    g_guest_frame_period_ms = keep_guest;
    g_frame_period_ms = keep_frame;
    g_host_refresh_hz = 0;
}

TEST(PresentCadence, DriverVsyncNeedsAPanelAtLeast98PercentOfThePacerRate) {
    const double keep = g_frame_period_ms;
    const int keep_vsync = g_video_vsync;
    g_frame_period_ms = 20.0;  // 50 Hz pacer
    g_video_vsync = 1;
    g_host_refresh_hz = 49.0;  // exactly 0.98 x 50
    EXPECT_EQ(present_effective_swap_interval(), 1);
    g_host_refresh_hz = 48.99;
    EXPECT_EQ(present_effective_swap_interval(), 0);
    g_host_refresh_hz = 60.0;
    g_video_vsync = 2;  // variable refresh: the pacer alone
    EXPECT_EQ(present_effective_swap_interval(), 0);
    g_video_vsync = -1;
    EXPECT_EQ(present_effective_swap_interval(), -1);
    g_frame_period_ms = 0;
    EXPECT_EQ(present_effective_swap_interval(), 0);
    EXPECT_EQ(present_should_wall_pace(), 0);
    g_frame_period_ms = keep;
    g_video_vsync = keep_vsync;
    g_host_refresh_hz = 0;
}

// The chosen interval reaches the OpenGL presenter: vsync on a matching
// panel, none once netplay has forced vsync off.
TEST(PresentCadence, TheIntervalReachesTheOpenGlPresenter) {
    const double keep = g_frame_period_ms;
    const int keep_vsync = g_video_vsync, keep_gl = g_gl_active, keep_forced = g_netplay_vsync_forced_off;
    const int keep_interval = gl_detail::s_swap_interval;
    g_gl_active = 1;
    g_frame_period_ms = 1000.0 / 60.0;
    g_host_refresh_hz = 60.0;
    g_video_vsync = 1;
    g_netplay_vsync_forced_off = 0;
    gl_detail::s_swap_interval = 7;
    apply_present_cadence();
    EXPECT_EQ(gl_detail::s_swap_interval, 1);
    g_netplay_vsync_forced_off = 1;
    apply_present_cadence();
    EXPECT_EQ(gl_detail::s_swap_interval, 0);
    g_netplay_vsync_forced_off = keep_forced;
    g_gl_active = keep_gl;
    g_video_vsync = keep_vsync;
    g_frame_period_ms = keep;
    g_host_refresh_hz = 0;
    gl_detail::s_swap_interval = keep_interval;
}

// The display-timing fragment ends with the swap timing: no swap measured
// yet (64 zero counters). Wrapped in braces it is a JSON object; a buffer
// too small for the whole text gets nothing rather than a text cut short.
TEST(PresentCadence, DisplayTimingCarriesTheSwapTiming) {
    std::string zeros;
    for (int i = 0; i < 64; ++i) zeros += i ? ",0" : "0";
    char buf[4096];
    const int n = psx_display_timing_json(buf, sizeof buf);
    const std::string text(buf, size_t(n));
    EXPECT_EQ(text.rfind("\"pal\":", 0), 0u) << text;
    const std::string tail = ",\"swaps\":{\"measured\":0,\"gap_ms\":[" + zeros + "]}";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;

    const std::string path = testing::TempDir() + "display_timing.json";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "{%s}", buf);
        std::fclose(f);
    }
    const std::string check =
        "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); s=d['swaps']; "
        "sys.exit(0 if s['measured'] in (0,1) and len(s['gap_ms'])==64 else 1)\" " +
        path;
    EXPECT_EQ(std::system(check.c_str()), 0);
    std::remove(path.c_str());

    struct Case {
        int size;
        bool whole;
    } cases[] = {{64, false}, {int(tail.size()) - 11, false}, {int(tail.size()) - 10, true}, {1, false}};
    // The fragment is tail without its leading ,"swaps":{ and closing }.
    for (const Case& c : cases) {
        std::vector<char> small(size_t(c.size), 'x');
        const int m = gl_renderer_swap_timing_json(small.data(), c.size);
        const std::string frag = tail.substr(10, tail.size() - 11);
        if (c.whole) {
            EXPECT_EQ(m, int(frag.size()));
            EXPECT_EQ(std::string(small.data()), frag);
        } else {
            EXPECT_EQ(m, 0) << c.size;
            EXPECT_EQ(small[0], '\0');
        }
    }
    char tiny[100];
    EXPECT_EQ(psx_display_timing_json(tiny, sizeof tiny), 0);
    EXPECT_EQ(tiny[0], '\0');
}

// The timing report carries the high-quality SPU mix's state as the shadow
// mix reports it, after the fast-forward flag.
TEST(PresentCadence, DisplayTimingReportsTheHighQualitySpuMix) {
    auto fragment = [] {
        char buf[4096];
        const int n = psx_display_timing_json(buf, sizeof buf);
        const std::string text(buf, size_t(n > 0 ? n : 0));
        const size_t from = text.find("\"spu_hq_enabled\"");
        const size_t to = text.find(",\"fast_forward_target\":");
        return from == std::string::npos || to == std::string::npos || to < from
                   ? text
                   : text.substr(from, to - from);
    };
    spu_shadow_set_enabled(1);
    ASSERT_TRUE(spu_shadow_enabled());
    spu_shadow_reset();  // on, not proven yet, unit gain
    EXPECT_EQ(fragment(),
              "\"spu_hq_enabled\":1,\"spu_hq_proven\":0,\"spu_hq_reverts\":0,\"spu_hq_correlation\":0.000000,"
              "\"spu_hq_level_ratio\":0.000000,\"spu_hq_gain\":1.000000");
    spu_shadow_set_enabled(0);
    spu_shadow_reset();
    EXPECT_EQ(fragment().substr(0, 19), "\"spu_hq_enabled\":0,");
}

// The manual fast-forward speed and whether its inputs latch come from the
// host, after the SPU mix and before the swap timing: 1.0 and 0 with no
// host, -1.0 for maximum speed.
TEST(PresentCadence, DisplayTimingReportsTheFastForwardTargetAndToggleMode) {
    static double s_mult;
    static int s_toggle;
    static const PresentHostHooks hooks = {
        nullptr, nullptr, [] { return s_mult; }, nullptr, nullptr, nullptr, nullptr, [] { return s_toggle; },
    };
    auto members = [] {
        char buf[4096];
        const int n = psx_display_timing_json(buf, sizeof buf);
        const std::string text(buf, size_t(n > 0 ? n : 0));
        const size_t from = text.find("\"spu_hq_gain\":");
        const size_t at = text.find(",\"fast_forward_target\":", from);
        const size_t to = text.find(",\"swaps\":{", at);
        return at == std::string::npos || to == std::string::npos ? text : text.substr(at + 1, to - at - 1);
    };
    present_set_host_hooks(nullptr);
    EXPECT_EQ(members(), "\"fast_forward_target\":1.0,\"fast_forward_toggle_mode\":0");
    present_set_host_hooks(&hooks);
    struct Case {
        double mult;
        int toggle;
        const char* want;
    } cases[] = {{2.5, 1, "\"fast_forward_target\":2.5,\"fast_forward_toggle_mode\":1"},
                 {-1.0, 0, "\"fast_forward_target\":-1.0,\"fast_forward_toggle_mode\":0"},
                 {5.0, 1, "\"fast_forward_target\":5.0,\"fast_forward_toggle_mode\":1"}};
    for (const Case& c : cases) {
        s_mult = c.mult;
        s_toggle = c.toggle;
        EXPECT_EQ(members(), c.want);
    }
    present_set_host_hooks(nullptr);
}

}  // namespace

// Fast-forward factor rules, the stored preference and the toggle latch.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "host/host_fast_forward.h"
#include "host/host_osd.h"

namespace {

struct FastForward : testing::Test {
    void SetUp() override {
        unsetenv("PSX_FAST_FORWARD_SPEED");
        g_fast_forward_preference = 4.0;
        g_manual_turbo_latched = 0;
        g_fast_forward_toggle_mode = false;
        fast_forward_poll_inputs(false, false);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(FastForward, EnvironmentSpeedOrThePreference) {
    g_fast_forward_preference = 3.0;
    struct Case {
        const char* env;
        double want;
    };
    for (const Case c : {Case{"12", 12.0}, Case{"20", 3.0}, Case{"abc", 3.0}, Case{"0", -1.0},
                         Case{"max", -1.0}, Case{"16", 16.0}, Case{"1.25", 1.3}, Case{"", 3.0}}) {
        setenv("PSX_FAST_FORWARD_SPEED", c.env, 1);
        EXPECT_DOUBLE_EQ(manual_fast_forward_multiplier(), c.want) << c.env;
    }
    unsetenv("PSX_FAST_FORWARD_SPEED");
    struct Pref {
        double pref, want;
    };
    for (const Pref p : {Pref{2.25, 2.3}, Pref{7.0, 5.0}, Pref{0.5, 1.0},
                         Pref{std::numeric_limits<double>::quiet_NaN(), 4.0}}) {
        g_fast_forward_preference = p.pref;
        EXPECT_DOUBLE_EQ(manual_fast_forward_multiplier(), p.want) << p.pref;
    }
}

TEST_F(FastForward, PreferenceIsClampedAndRounded) {
    struct Case {
        double in, want;
    };
    for (const Case c : {Case{2.349, 2.3}, Case{2.35, 2.4}, Case{7.0, 5.0}, Case{0.5, 1.0}, Case{1.0, 1.0}}) {
        EXPECT_DOUBLE_EQ(psx_fast_forward_preference(c.in), c.want) << c.in;
    }
}

TEST_F(FastForward, ToggleModeFlipsOncePerPress) {
    g_fast_forward_toggle_mode = true;
    for (int frame = 0; frame < 5; ++frame) fast_forward_poll_inputs(true, false);  // Tab held
    EXPECT_EQ(g_manual_turbo_latched, 1);
    EXPECT_EQ(fast_forward_active(), 1);
    fast_forward_poll_inputs(false, false);
    fast_forward_poll_inputs(true, false);
    EXPECT_EQ(g_manual_turbo_latched, 0);
    EXPECT_EQ(fast_forward_active(), 0);  // holding does nothing by itself in toggle mode
    fast_forward_poll_inputs(false, false);
    // The toggle shortcut pressed with Tab held flips once, not twice.
    fast_forward_poll_inputs(true, true);
    EXPECT_EQ(g_manual_turbo_latched, 1);
    fast_forward_poll_inputs(true, true);
    EXPECT_EQ(g_manual_turbo_latched, 1);
}

TEST_F(FastForward, HoldModeAndTheLatchText) {
    fast_forward_poll_inputs(true, false);
    EXPECT_EQ(g_manual_turbo_latched, 0);
    EXPECT_EQ(fast_forward_active(), 1);
    fast_forward_poll_inputs(false, false);
    EXPECT_EQ(fast_forward_active(), 0);
    fast_forward_toggle_flip();
    EXPECT_STREQ(host_osd_message(), "Fast forward: 4.0x (locked)");
    fast_forward_toggle_flip();
    EXPECT_STREQ(host_osd_message(), "Fast forward: off");
    setenv("PSX_FAST_FORWARD_SPEED", "max", 1);
    fast_forward_toggle_flip();
    EXPECT_STREQ(host_osd_message(), "Fast forward: max (locked)");
}

}  // namespace

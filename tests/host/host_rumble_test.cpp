// Motor output against a fake device table: JogCon force levels and
// springs, the invert switch, DualShock rumble renewed every frame and
// stopped once, a mod's rumble request, and the switch's messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_input_config.h"
#include "host/host_rumble.h"

namespace {

// Defaulted equality lets a whole list of recorded calls be compared with an expected list in one
// check.
struct Call {
    int slot;
    std::uint16_t low, high;
    std::uint32_t ms;
    bool operator==(const Call&) const = default;
};
// Inputs and recordings of the fake devices. A test sets the types, command and motor bytes, runs
// frames, then checks what was played, stopped or rumbled.
struct Fake {
    int type[2] = {1, 1};
    std::uint8_t command = 0, strength = 0, small = 0, large = 0;
    int gamepad[2] = {1, 0};
    std::vector<PsxJogconFfb> plays;
    int stops = 0, opens = 0;
    std::vector<Call> rumbles;
};
// The lambdas in the table capture nothing, so they reach the current test's fake through this
// pointer. SetUp must set it before a frame runs.
Fake* f;

HostRumbleOps fake_ops() {
    return HostRumbleOps{
        [](int s) { return f->type[s]; },
        [](int, std::uint8_t* c, std::uint8_t* s) { *c = f->command, *s = f->strength; },
        [](int s, std::uint8_t* sm, std::uint8_t* lg) {
            *sm = s == 0 ? f->small : 0;
            *lg = s == 0 ? f->large : 0;
            return 1;
        },
        [](int s) { return f->gamepad[s]; },
        [](int, int* c, int* sp) {
            ++f->opens;
            *c = *sp = 1;
            return 1;
        },
        [](int) { return 1; },
        [](int, PsxJogconFfb cmd, std::uint32_t ms) {
            // Checked on every play, so each force in any test must ask for 120 ms.
            EXPECT_EQ(ms, 120u);
            f->plays.push_back(cmd);
        },
        [](int) { ++f->stops; },
        [](int s, std::uint16_t lo, std::uint16_t hi, std::uint32_t ms) {
            f->rumbles.push_back({s, lo, hi, ms});
            return 0;
        },
        [] { return "no"; },
    };
}

class Rumble : public ::testing::Test {
protected:
    void SetUp() override {
        f = &fake;
        host_rumble_reset();
        // These flags sit in the global players, so one test's values would otherwise carry over
        // into the next.
        for (auto& p : g_players)
            p.rumble_small_sent = p.rumble_large_sent = p.rumble_begun = p.rumble_error_logged = 0;
    }
    // Runs while the fixture's fake still exists, since members are destroyed only after TearDown.
    void TearDown() override { host_rumble_reset(); }
    void frame() { host_rumble_update(ops); }
    Fake fake;
    HostRumbleOps ops = fake_ops();
};

TEST_F(Rumble, JogconCommandsBecomeForces) {
    testing::internal::CaptureStdout();
    psx_jogcon_ffb_set_player_enabled(1);
    testing::internal::GetCapturedStdout();
    fake.type[0] = 2;
    // Strength 15 is full force, 32767, and lower values scale with truncation: 32767 * 8 / 15 =
    // 17475. Commands 1 and 2 push in opposite directions, which invert swaps, while 3 and 9 give
    // a spring and no constant force. The last row, 0x21 with 0x1F, must act like 1 with 15, its
    // low four bits.
    const struct {
        std::uint8_t command, strength;
        bool invert;
        int constant;
        unsigned spring;
    } cases[] = {
        {1, 15, false, 32767, 0},      {2, 15, false, -32767, 0}, {1, 15, true, -32767, 0},
        {2, 15, true, 32767, 0},       {3, 8, false, 0, 17475},   {9, 8, false, 0, 17475},
        {0x21, 0x1F, false, 32767, 0},
    };
    for (const auto& c : cases) {
        psx_jogcon_ffb_set_invert(c.invert);
        fake.command = c.command, fake.strength = c.strength;
        // Emptied for each row, so a size of 1 means that this frame alone played exactly one
        // force.
        fake.plays.clear();
        testing::internal::CaptureStdout();
        frame();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(fake.plays.size(), 1u);
        EXPECT_EQ(fake.plays[0].constant, c.constant) << int(c.command) << "/" << int(c.strength);
        EXPECT_EQ(fake.plays[0].spring, c.spring);
    }
    EXPECT_EQ(fake.opens, 1);  // once per device

    // Strength 0 or command 0 stops the playing force and plays nothing.
    for (const auto& [cmd, str] : {std::pair<int, int>{1, 0}, {0, 15}}) {
        // A full force has to be playing first, or there would be nothing to stop. Stops are
        // compared with the count taken just before, as earlier rounds add to it.
        fake.command = 1, fake.strength = 15;
        frame();
        fake.plays.clear();
        const int stops = fake.stops;
        fake.command = std::uint8_t(cmd), fake.strength = std::uint8_t(str);
        frame();
        EXPECT_TRUE(fake.plays.empty());
        EXPECT_EQ(fake.stops, stops + 1);
    }
}

TEST_F(Rumble, SwitchingOffStopsTheForceAndPrintsOnce) {
    testing::internal::CaptureStdout();
    psx_jogcon_ffb_set_player_enabled(1);
    // The repeated call changes nothing and must print nothing, so the text holds a single line.
    psx_jogcon_ffb_set_player_enabled(1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "tessary: EXPERIMENTAL JogCon wheel force feedback on (player setting)\n");
    fake.type[0] = 2;
    fake.command = 1, fake.strength = 15;
    testing::internal::CaptureStdout();
    frame();
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    psx_jogcon_ffb_set_player_enabled(0);
    psx_jogcon_ffb_set_player_enabled(0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "tessary: EXPERIMENTAL JogCon wheel force feedback off (player setting)\n");
    EXPECT_EQ(psx_jogcon_ffb_player_enabled(), 0);
    // The live table's stop ran (no device there); the next frame plays nothing.
    fake.plays.clear();
    // Command 1 at strength 15 is still set in the fake, so only the switch keeps this frame
    // quiet.
    frame();
    EXPECT_TRUE(fake.plays.empty());
}

TEST_F(Rumble, SmallMotorRenewedEveryFrameThenOneStop) {
    fake.small = 1;
    for (int i = 0; i < 3; ++i) frame();
    // The small motor is on or off: 1 gives the full 0xFFFF on the high side, for 100 ms.
    const Call on{0, 0, 0xFFFF, 100};
    EXPECT_EQ(fake.rumbles, (std::vector<Call>{on, on, on}));
    fake.small = 0;
    frame();
    frame();
    // Three renewals and one stop make 4; the second idle frame adds nothing.
    EXPECT_EQ(fake.rumbles.size(), 4u);
    EXPECT_EQ(fake.rumbles.back(), (Call{0, 0, 0, 0}));

    fake.rumbles.clear();
    fake.large = 2;
    frame();
    // The large motor is proportional and drives the low side: 2 * 257 = 514.
    EXPECT_EQ(fake.rumbles, (std::vector<Call>{{0, 514, 0, 100}}));
}

TEST_F(Rumble, ModRequestCountsForSevenUpdates) {
    // Slot 2 is out of range and is refused with 0.
    EXPECT_EQ(psx_mod_set_host_rumble(2, 1, 10), 0);
    ASSERT_EQ(psx_mod_set_host_rumble(0, 1, 300), 1);
    // Nine frames give seven renewals, one stop and one silent frame, hence 8 calls. The size 300
    // is held to the maximum, 0xFFFF, rather than wrapping.
    for (int i = 0; i < 9; ++i) frame();
    const Call on{0, 0xFFFF, 0xFFFF, 100};
    ASSERT_EQ(fake.rumbles.size(), 8u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(fake.rumbles[i], on) << i;
    EXPECT_EQ(fake.rumbles[7], (Call{0, 0, 0, 0}));

    // A request the previous session left does not reach the next one.
    fake.rumbles.clear();
    ASSERT_EQ(psx_mod_set_host_rumble(0, 1, 300), 1);
    host_rumble_mod_session_reset();
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(fake.rumbles.empty());
}

TEST_F(Rumble, RejectedRumbleReportedOncePerDevice) {
    // Replaces the entry in this fixture's own table, so other tests keep the accepting one.
    ops.rumble = [](int, std::uint16_t, std::uint16_t, std::uint32_t) { return -1; };
    fake.small = 1;
    testing::internal::CaptureStderr();
    frame();
    frame();
    const std::string err = testing::internal::GetCapturedStderr();
    // Two failing frames yield one line. Slot 0 is shown as 1, and "no" is the text from the
    // table's error entry.
    EXPECT_EQ(err, "tessary runtime: controller for slot 1 rejected rumble: no\n");
}

}  // namespace

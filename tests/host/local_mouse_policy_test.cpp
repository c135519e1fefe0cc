// The local mouse policy's state machine with fake platform callbacks and
// nanosecond time stamps chosen by the test: capture and its end, the
// 250 ms window, suspension of a persistent capture, the consumed clicks
// and keys, and the notices; and the SDL layer's refusals.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/keybinds.h"
#include "devices/device_hooks.h"
#include "gpu/present/present_globals.h"
#include "host/host_loops.h"
#include "host/local_mouse_policy.h"
#include "host/local_mouse_sdl.h"
#include "psx_memory.h"

namespace {

// The policy takes nanoseconds, so 1000 * kMs is 1,000,000,000. The ull suffix keeps such products
// in 64 bits even when the other factor is an int.
constexpr std::uint64_t kMs = 1000000ull;

// The first four fields log what the callbacks received; capture_ok and active are answers the
// callbacks give back. As the tests below show, the kinds are 0 for a reset, 1 for the capturing
// click, 2 for motion, and 3 and 4 for the start and end of a hold.
struct Record {
    std::vector<std::uint32_t> kinds;
    std::vector<int> suppressed;
    std::vector<std::string> notices;
    std::vector<bool> captures;
    bool capture_ok = true;
    std::uint32_t active = 1;
};
// The callbacks are plain function pointers, so their lambdas can't capture the fixture and reach
// its Record through this pointer. It must be set before the policy makes any callback.
Record* r;

// 32 is the struct size that install expects. The sample callback answers 0xF0 and 0x10, both away
// from the 0x80 that a test passes in, so an overwritten axis is easy to tell from an untouched
// one.
PSXModMousePolicy mod_policy(std::uint32_t mode = 1) {
    return PSXModMousePolicy{
        32, mode, [](std::uint32_t) { return r->active; },
        [](const PSXModMouseEvent* ev) { r->kinds.push_back(ev->kind); },
        [](std::uint64_t, PSXModMouseSample* s) { s->valid = 1, s->x = 0xF0, s->y = 0x10; }};
}

class MousePolicy : public ::testing::Test {
protected:
    // Gives each test a host on which capture is possible and an installed mod policy. The clear
    // drops any event sent during installation, so the tests compare kinds from an empty list.
    void SetUp() override {
        r = &rec;
        host.live = host.focused = host.connected = host.analog = 1;
        const PSXModMousePolicy p = mod_policy();
        ASSERT_TRUE(policy.install(&p));
        rec.kinds.clear();
    }
    void update(std::uint64_t at) { policy.update(at, host); }
    // Passes one time for both time arguments, so a click made through this helper is never stale
    // or ahead of its own clock.
    bool click(std::uint64_t at) { return policy.control(at, at, psx::kMouseLeft, true, false); }
    // Declared before policy and so destroyed after it: a callback made while the policy is torn
    // down would still find a live Record.
    Record rec;
    psx::LocalMouseHost host;
    psx::LocalMousePolicy policy{LocalMouseCallbacks{nullptr,
                                                     [](void*, bool on) {
                                                         r->captures.push_back(on);
                                                         // Just the request to capture can fail; a request to
                                                         // let go reports success whatever capture_ok says.
                                                         return on ? r->capture_ok : true;
                                                     },
                                                     [](void*, int c) { r->suppressed.push_back(c); },
                                                     [](void*, const char* t) { r->notices.push_back(t); }}};
};

TEST_F(MousePolicy, InstallRefusals) {
    // The fixture's own policy already has a mod installed and would refuse for that reason,
    // hiding the one under test. The success at the end also shows that a refused install leaves
    // nothing behind.
    psx::LocalMousePolicy fresh;
    PSXModMousePolicy p = mod_policy();
    EXPECT_FALSE(fresh.install(nullptr));
    p.struct_size = 31;
    EXPECT_FALSE(fresh.install(&p));
    p = mod_policy(3);
    EXPECT_FALSE(fresh.install(&p));
    p = mod_policy();
    p.sample = nullptr;
    EXPECT_FALSE(fresh.install(&p));
    p = mod_policy();
    EXPECT_TRUE(fresh.install(&p));
    EXPECT_FALSE(fresh.install(&p));  // one is already installed
}

TEST_F(MousePolicy, CaptureClickAndReleaseAreConsumedAndEscapeEndsIt) {
    update(1000 * kMs);
    ASSERT_TRUE(click(1000 * kMs));
    EXPECT_TRUE(policy.captured());
    EXPECT_EQ(rec.kinds.back(), 1u);
    // Exactly one control is suppressed, the button that made the capture, so the game doesn't see
    // the click that was spent on it.
    EXPECT_EQ(rec.suppressed, std::vector<int>{psx::kMouseLeft});
    // Without persistence the capture lasts while the button is held.
    EXPECT_TRUE(policy.control(1010 * kMs, 1010 * kMs, psx::kMouseLeft, false, false));
    EXPECT_FALSE(policy.captured());

    // Persistent: one click captures; a second press is not consumed.
    ASSERT_TRUE(policy.persistent_capture(true));
    update(1020 * kMs);
    ASSERT_TRUE(click(1030 * kMs));
    // This release belongs to the press that captured, so it is consumed too. The next press and
    // release both return false and go on to the game, while the capture stays.
    EXPECT_TRUE(policy.control(1040 * kMs, 1040 * kMs, psx::kMouseLeft, false, false));
    EXPECT_TRUE(policy.captured());
    EXPECT_FALSE(click(1050 * kMs));
    EXPECT_FALSE(policy.control(1060 * kMs, 1060 * kMs, psx::kMouseLeft, false, false));
    EXPECT_TRUE(policy.captured());

    rec.kinds.clear();
    EXPECT_TRUE(policy.control(1070 * kMs, 1070 * kMs, psx::kMouseEscape, true, false));
    EXPECT_FALSE(policy.captured());
    EXPECT_EQ(rec.suppressed.back(), psx::kMouseEscape);
    // Ending the capture sends the mod one reset, and the platform callback is told to let go.
    EXPECT_EQ(rec.kinds, std::vector<std::uint32_t>{0});
    EXPECT_EQ(rec.captures.back(), false);
    // Escape while not captured is the game's.
    EXPECT_FALSE(policy.control(1080 * kMs, 1080 * kMs, psx::kMouseEscape, true, false));
}

TEST_F(MousePolicy, UpdatesMoreThanTheWindowApartEndOrSuspendTheCapture) {
    update(1000 * kMs);
    ASSERT_TRUE(click(1000 * kMs));
    rec.kinds.clear();
    // 300 ms have passed since the last update, more than the 250 ms window, so the capture ends
    // with a reset.
    update(1300 * kMs);
    EXPECT_FALSE(policy.captured());
    EXPECT_EQ(rec.kinds, std::vector<std::uint32_t>{0});

    ASSERT_TRUE(policy.persistent_capture(true));
    ASSERT_TRUE(policy.capture_across_transitions(true));
    // Reports the release of the button that has been down since the first click, so the click at
    // 1400 ms is a new press.
    policy.control(1350 * kMs, 1350 * kMs, psx::kMouseLeft, false, false);
    update(1400 * kMs);
    ASSERT_TRUE(click(1400 * kMs));
    rec.kinds.clear();
    // The same 300 ms gap now suspends the capture instead of ending it: captured stays true, and
    // the mod still gets a reset.
    update(1700 * kMs);
    EXPECT_TRUE(policy.captured());
    EXPECT_TRUE(policy.suspended());
    EXPECT_EQ(rec.kinds, std::vector<std::uint32_t>{0});
    update(1710 * kMs);
    EXPECT_FALSE(policy.suspended());
    EXPECT_EQ(rec.kinds.size(), 1u);  // resuming sends nothing
    // Motion stamped before the resume is stale and ignored, later motion
    // reaches the mod; zero motion sends nothing.
    policy.motion(1705 * kMs, 1712 * kMs, 3, 4);
    policy.motion(1711 * kMs, 1712 * kMs, 0, 0);
    policy.motion(1712 * kMs, 1712 * kMs, 3, 4);
    // The 0 comes from the suspension and the 2 from the third motion. The first was stamped 1705
    // ms, before the resume at 1710 ms, and the second had no movement.
    EXPECT_EQ(rec.kinds, (std::vector<std::uint32_t>{0, 2}));
}

TEST_F(MousePolicy, InactiveStateSendsResetEveryFrameAndNeverCaptures) {
    rec.active = 0;
    // The updates fall at 1000, 1016 and 1032 ms, well inside the window, so the three resets come
    // from the inactive answer and not from a gap.
    for (int i = 0; i < 3; ++i) update((1000 + 16 * i) * kMs);
    EXPECT_EQ(rec.kinds, (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_FALSE(click(1050 * kMs));
    EXPECT_FALSE(policy.captured());
    policy.motion(1050 * kMs, 1050 * kMs, 5, 5);
    EXPECT_EQ(std::count(rec.kinds.begin(), rec.kinds.end(), 2u), 0);
}

TEST_F(MousePolicy, RightStickMovedOrBadSampleOrStaleEventReleases) {
    update(1000 * kMs);
    ASSERT_TRUE(click(1000 * kMs));
    std::uint8_t x = 0x80, y = 0x80;
    // While captured, the mod's sample replaces both centred axis values in place.
    policy.sample(1001 * kMs, x, y);
    EXPECT_EQ(x, 0xF0);
    EXPECT_EQ(y, 0x10);
    host.stick_moved = 1;
    update(1010 * kMs);
    EXPECT_FALSE(policy.captured());

    host.stick_moved = 0;
    // The stick ended the capture with the button still down; its release is reported before the
    // next click is tried. The later cases do the same.
    policy.control(1015 * kMs, 1015 * kMs, psx::kMouseLeft, false, false);
    update(1020 * kMs);
    ASSERT_TRUE(click(1020 * kMs));
    policy.motion(1030 * kMs, 1030 * kMs, 1e10, 0);  // huge
    EXPECT_FALSE(policy.captured());

    policy.control(1031 * kMs, 1031 * kMs, psx::kMouseLeft, false, false);
    ASSERT_TRUE(click(1040 * kMs));
    // The event is stamped 60 ms ahead of the current time, which ends the capture instead of
    // being ignored.
    policy.motion(1100 * kMs, 1040 * kMs, 1, 1);  // stamped after now
    EXPECT_FALSE(policy.captured());

    policy.control(1041 * kMs, 1041 * kMs, psx::kMouseLeft, false, false);
    update(1100 * kMs);
    ASSERT_TRUE(click(1100 * kMs));
    // 1360 - 1101 is 259 ms, just past the 250 ms window.
    policy.motion(1101 * kMs, 1360 * kMs, 1, 1);  // older than the window
    EXPECT_FALSE(policy.captured());
}

TEST_F(MousePolicy, HoldBoundNoticeOnceAndFailedCaptureNoticeOnce) {
    host.hold_bound = 1;
    update(1000 * kMs);
    update(1010 * kMs);
    ASSERT_TRUE(click(1010 * kMs));
    EXPECT_FALSE(policy.control(1011 * kMs, 1011 * kMs, psx::kMouseRight, true, false));
    EXPECT_FALSE(policy.hold_active());
    host.hold_bound = 0;
    update(1020 * kMs);
    host.hold_bound = 1;
    update(1030 * kMs);
    // Two updates in a row with the control bound give one notice. Unbinding it at 1020 ms arms
    // the notice again, so binding it at 1030 ms gives the second.
    EXPECT_EQ(rec.notices, (std::vector<std::string>{"Mouse hold disabled: control is bound to P1",
                                                     "Mouse hold disabled: control is bound to P1"}));

    rec.notices.clear();
    host.hold_bound = 0;
    policy.control(1040 * kMs, 1040 * kMs, psx::kMouseLeft, false, false);
    rec.capture_ok = false;
    update(1050 * kMs);
    // The click is consumed even though the capture fails. The second failed attempt is consumed
    // as well but adds no further notice.
    EXPECT_TRUE(click(1050 * kMs));
    policy.control(1060 * kMs, 1060 * kMs, psx::kMouseLeft, false, false);
    EXPECT_TRUE(click(1070 * kMs));
    EXPECT_FALSE(policy.captured());
    EXPECT_EQ(rec.notices, std::vector<std::string>{"Mouse capture failed; native controls remain active"});
}

TEST_F(MousePolicy, HoldBeginsAndEndsWhileCaptured) {
    update(1000 * kMs);
    ASSERT_TRUE(click(1000 * kMs));
    // The press starts the hold yet returns false, so unlike the capturing click it isn't
    // consumed; the release behaves the same way.
    EXPECT_FALSE(policy.control(1005 * kMs, 1005 * kMs, psx::kMouseRight, true, false));
    EXPECT_TRUE(policy.hold_active());
    EXPECT_FALSE(policy.control(1006 * kMs, 1006 * kMs, psx::kMouseRight, false, false));
    EXPECT_EQ(rec.kinds, (std::vector<std::uint32_t>{1, 3, 4}));
}

TEST(LocalMouseSdl, RefusalsAndSuppressedKeysWithoutAPolicy) {
    // Removes any policy left by an earlier test in this process, so the refusals below don't
    // depend on test order.
    psx_local_mouse_clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_local_mouse_policy(nullptr), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find("tessary: local mouse policy rejected (null/invalid, struct_size 0 expected 32, or one is "
                 "already registered)"),
        std::string::npos);
    EXPECT_EQ(psx_mod_set_local_mouse_persistent_capture(1), 0);  // nothing installed

    // A key the policy suppressed stays the policy's until released.
    psx_keybinds_suppress_control(1, SDL_SCANCODE_ESCAPE);
    SDL_Event up{};
    up.type = SDL_KEYUP;
    up.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    // The first key-up is consumed and lifts the suppression, so an identical second one is no
    // longer the policy's.
    EXPECT_TRUE(psx_local_mouse_event(up));
    EXPECT_FALSE(psx_local_mouse_event(up));
}

// The frame's facts that keep the mouse from the game: each one alone turns
// local mouse input off.
TEST(LocalMouseSdl, EachHostReasonTurnsMouseInputOff) {
    g_headless = 0;
    g_savestate_input_guard_max_until = 0;
    // Input must be live to begin with, or the zeros expected in the loop would prove nothing
    // about the reasons.
    ASSERT_EQ(local_mouse_live(), 1);
    const auto resim = g_device_hooks.psx_selfcheck_resim_active;
    const struct {
        const char* name;
        void (*set)(int on);
    } reasons[] = {
        {"headless", [](int on) { g_headless = on; }},
        {"render pass", [](int on) { g_psx_render_pass_active = on; }},
        {"save-state menu", [](int on) { savestate_menu_open = on; }},
        {"self-check resimulation",
         [](int on) {
             // The hook takes a function without captures, so the value has to live in a static
             // that the inner lambda can read.
             static int s_on = 0;
             s_on = on;
             g_device_hooks.psx_selfcheck_resim_active = [] { return s_on; };
         }},
    };
    for (const auto& reason : reasons) {
        reason.set(1);
        EXPECT_EQ(local_mouse_live(), 0) << reason.name;
        // Clearing each reason before the next one is set shows that a single reason is enough,
        // and that input comes back once it is gone.
        reason.set(0);
        EXPECT_EQ(local_mouse_live(), 1) << reason.name;
    }
    // The hook table is global, so the entry replaced in the loop is put back for later tests.
    g_device_hooks.psx_selfcheck_resim_active = resim;
}

}  // namespace

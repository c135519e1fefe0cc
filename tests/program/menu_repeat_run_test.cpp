// Menu keys as a player presses them (real key presses in a window): in the
// save-state menu a tap of an arrow moves one slot, and only a key held past
// the first delay repeats, as the rewind strip does.

#include <gtest/gtest.h>

#include <string>

#include "common/xvfb.h"
#include "program/demo_window_run.h"

namespace {

TEST(MenuRepeatRun, ATapMovesOneSlotAndAHeldKeyRepeatsAfterTheFirstDelay) {
    if (!demo_window::have_demo_game()) GTEST_SKIP() << "demo game not built";
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool");
    test_common::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    demo_window::DemoRun run;
    ASSERT_TRUE(run.start(x.display(), "software")) << run.child().output();
    ASSERT_TRUE(run.run_frames(10));
    run.press({"F7"});
    ASSERT_TRUE(demo_window::within(
        [&] { return run.ask("overlay_status").find("\"save_menu_open\":true") != std::string::npos; }));
    auto slot = [&] { return e2e::reply_int(run.ask("overlay_status"), "save_slot"); };
    long long at = slot();
    ASSERT_EQ(at, 0);
    // Taps of a tenth and a sixth of a second, the way a player picks the
    // next slot. The menu repeats a key held for 280 ms: a tap whose
    // xdotool run took longer than that (a busy machine) may have been a
    // hold, so it is made again.
    constexpr long kFirstRepeatMs = 280;
    for (const int hold_ms : {100, 100, 160, 100}) {
        for (const char* key : {"Right", "Left", "Right"}) {
            SCOPED_TRACE(std::string(key) + " held " + std::to_string(hold_ms) + " ms");
            const long step = std::string(key) == "Left" ? 11 : 1;
            long took = 0;
            for (int attempt = 0; attempt < 5; ++attempt) {
                at = slot();
                took = run.press({key}, hold_ms);
                ::usleep(200000);
                if (took < kFirstRepeatMs) break;
            }
            ASSERT_LT(took, kFirstRepeatMs) << "no tap shorter than the first repeat delay in five tries";
            EXPECT_EQ(slot(), (at + step) % 12);
            at = slot();
        }
    }
    // Held for a second, the key repeats.
    run.press({"Right"}, 1000);
    ::usleep(200000);
    EXPECT_GE((slot() - at + 12) % 12, 3) << "from slot " << at;
}

}  // namespace

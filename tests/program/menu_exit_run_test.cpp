// A copy asked to end (SIGTERM, as a desktop's log-out or a terminal sends
// it) while the player has a menu open ends as it does while the game
// runs: at once, with exit code 0.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "common/xvfb.h"
#include "program/demo_window_run.h"

namespace {

TEST(MenuExitRun, ASignalEndsTheProgramWhileAMenuIsOpen) {
    if (!demo_window::have_demo_game()) GTEST_SKIP() << "demo game not built";
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool");
    test_common::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    struct Menu {
        const char* name;
        std::vector<std::string> keys;
        const char* open_cmd;
        const char* open_reply;
    };
    const Menu menus[] = {
        {"save-state menu", {"F7"}, "overlay_status", "\"save_menu_open\":true"},
        {"disc menu", {"ctrl", "l"}, "runtime_menu", "\"open\":true"},
    };
    for (const Menu& m : menus) {
        SCOPED_TRACE(m.name);
        demo_window::DemoRun run;
        ASSERT_TRUE(run.start(x.display(), "software")) << run.child().output();
        ASSERT_TRUE(run.run_frames(10));
        run.press(m.keys);
        ASSERT_TRUE(
            demo_window::within([&] { return run.ask(m.open_cmd).find(m.open_reply) != std::string::npos; }));
        run.child().signal(SIGTERM);
        EXPECT_TRUE(run.child().wait_exit(30000)) << "still running";
        EXPECT_EQ(run.child().exit_code(), 0);
    }
}

}  // namespace

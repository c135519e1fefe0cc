// The debug server's view of the in-game menu host on a windowed run of the
// demo game: the built-in provider attached for its two discs, and what the
// player's F10, Escape and Alt+Return change in it.

#include <gtest/gtest.h>

#include <string>

#include "common/xvfb.h"
#include "program/demo_window_run.h"

namespace {

struct Field {
    const char* key;
    long long value;
};

// Every field of `want` holds its value in `reply`.
::testing::AssertionResult holds(const std::string& reply, std::initializer_list<Field> want) {
    for (const Field& f : want) {
        const long long got = e2e::reply_int(reply, f.key);
        if (got != f.value)
            return ::testing::AssertionFailure() << f.key << " is " << got << ", not " << f.value << ": " << reply;
    }
    return ::testing::AssertionSuccess();
}

TEST(MenuHostRun, TheDebugServerSeesTheProviderAndWhatThePlayerOpens) {
    if (!demo_window::have_demo_game()) GTEST_SKIP() << "demo game not built";
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool");
    test_common::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    demo_window::DemoRun run;
    ASSERT_TRUE(run.start(x.display(), "opengl")) << run.child().output();

    const std::string idle = run.ask("menu_host");
    // No provider was registered: the launcher library's own stands in.
    EXPECT_NE(idle.find("\"ok\":true,\"provider\":\"loom-kit\","), std::string::npos) << idle;
    EXPECT_EQ(idle.find("available"), std::string::npos) << idle;
    EXPECT_TRUE(holds(idle, {{"attached", 1},
                             {"default_selection", 1},
                             {"open", 0},
                             {"paused", 0},
                             {"pause_depth", 0},
                             {"ui_capture", 0},
                             {"netplay", 0},
                             {"fullscreen", 0},
                             {"frame_generation", 0},
                             {"disc_count", 2},
                             {"disc_mounted", 1}}));
    for (const char* key : {"internal_resolution", "render_thread"})
        EXPECT_NE(idle.find(std::string("\"") + key + "\":"), std::string::npos) << key << ": " << idle;

    // Open, the menu holds the game and takes the player's input.
    run.press({"F10"});
    ASSERT_TRUE(demo_window::within([&] { return e2e::reply_int(run.ask("menu_host"), "open") == 1; }));
    EXPECT_TRUE(demo_window::within([&] {
        return holds(run.ask("menu_host"), {{"open", 1}, {"paused", 1}, {"pause_depth", 1}, {"ui_capture", 1}});
    })) << run.ask("menu_host");
    run.press({"Escape"});
    EXPECT_TRUE(demo_window::within([&] {
        return holds(run.ask("menu_host"), {{"open", 0}, {"paused", 0}, {"pause_depth", 0}, {"ui_capture", 0}});
    })) << run.ask("menu_host");

    // Full screen is the borderless kind, and back.
    run.press({"alt", "Return"});
    EXPECT_TRUE(demo_window::within([&] { return holds(run.ask("menu_host"), {{"fullscreen", 1}}); }))
        << run.ask("menu_host");
    run.press({"alt", "Return"});
    EXPECT_TRUE(demo_window::within([&] { return holds(run.ask("menu_host"), {{"fullscreen", 0}}); }))
        << run.ask("menu_host");
}

}  // namespace

// The frame-rate readout in the window title, as a player meets it: turned
// on with its key, it shows once in the title, and stays once through the
// fast-forward latch, full screen and back, the in-game menu opened and
// closed, and a return to the launcher with PLAY; turned off, the title is
// the game's own again.

#include <gtest/gtest.h>

#include <string>

#include "common/xvfb.h"
#include "program/demo_window_run.h"

namespace {

int readouts(const std::string& title) {
    int n = 0;
    for (std::size_t at = title.find("[Game "); at != std::string::npos; at = title.find("[Game ", at + 1))
        ++n;
    return n;
}

TEST(FpsTitleRun, TheReadoutShowsOnceInTheTitleWhateverThePlayerDoes) {
    if (!demo_window::have_demo_game()) GTEST_SKIP() << "demo game not built";
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool");
    test_common::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    demo_window::DemoRun run;
    ASSERT_TRUE(run.start(x.display(), "opengl")) << run.child().output();
    const std::string plain = run.title();
    ASSERT_EQ(readouts(plain), 0) << plain;

    auto shows_once = [&] {
        // Each readout refresh rewrites the title: a second one would show
        // within a few refreshes.
        return demo_window::within([&] { return readouts(run.title()) == 1; }, 30) && run.run_frames(200) &&
               readouts(run.title()) == 1;
    };
    run.press({"f"});
    EXPECT_TRUE(shows_once()) << run.title();
    for (const auto& keys : {std::vector<std::string>{"F9"}, std::vector<std::string>{"alt", "Return"}}) {
        SCOPED_TRACE(keys.back());
        for (int i = 0; i < 2; ++i) {
            run.press(keys);
            EXPECT_TRUE(shows_once()) << run.title();
        }
    }

    // The in-game menu holds the game while it is open.
    auto menu_depth = [&] { return e2e::reply_int(run.ask("host_pause"), "depth"); };
    for (int i = 0; i < 2; ++i) {
        run.press({"F10"});
        ASSERT_TRUE(demo_window::within([&] { return menu_depth() == 1; }));
        run.press({"Escape"});
        ASSERT_TRUE(demo_window::within([&] { return menu_depth() == 0; }));
        EXPECT_TRUE(shows_once()) << run.title();
    }

    // "Return to launcher" in the in-game menu (System, its third row, a
    // second press confirms), then PLAY: Backspace puts the keyboard on
    // the play area's first button, Right moves on to PLAY.
    const std::size_t before = run.output_end();
    run.press({"F10"});
    ASSERT_TRUE(demo_window::within([&] { return menu_depth() == 1; }));
    for (const char* key : {"Down", "Return", "Down", "Down", "Return", "Return"}) run.press({key}, 30);
    ASSERT_TRUE(run.child().wait_for("tessary: in-game menu -> frontend loop", e2e::kWaitMs, before));
    ASSERT_TRUE(run.find_window("Skyrend.* - Launcher"));
    ASSERT_TRUE(demo_window::within(
        [&] {
            if (run.child().output().find("tessary runtime: executing from PC", before) != std::string::npos)
                return true;
            for (const char* key : {"BackSpace", "Right", "space"}) run.press({key});
            run.child().wait_for("tessary runtime: executing from PC", 2000, before);
            return false;
        },
        90))
        << run.child().output().substr(before);
    ASSERT_TRUE(run.find_window("^Skyrend[^-]*$"));
    EXPECT_TRUE(shows_once()) << run.title();

    run.press({"f"});
    EXPECT_TRUE(demo_window::within([&] { return run.title() == plain; }, 30)) << run.title();
}

}  // namespace

// Full screen from a window and back, as a player toggles it (Alt+Return
// in a real window): the window covers the whole screen from its top-left
// corner, and comes back where and as large as it was, each time, under a
// window manager that frames the window and without one.

#include <gtest/gtest.h>

#include <string>

#include "common/xvfb.h"
#include "program/demo_window_run.h"

namespace {

void toggle_twice_each_way(const std::string& display) {
    demo_window::DemoRun run;
    ASSERT_TRUE(run.start(display, "opengl")) << run.child().output();
    ASSERT_TRUE(run.run_frames(10));
    const demo_window::Geometry screen{0, 0, 1280, 1024};
    const demo_window::Geometry windowed = run.geometry();
    ASSERT_GT(windowed.w, 0);
    ASSERT_NE(windowed, screen);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        run.press({"alt", "Return"});
        EXPECT_TRUE(demo_window::within([&] { return run.geometry() == screen; }, 20)) << run.geometry();
        run.press({"alt", "Return"});
        EXPECT_TRUE(demo_window::within([&] { return run.geometry() == windowed; }, 20))
            << run.geometry() << ", was " << windowed;
    }
}

TEST(FullscreenRun, AltReturnFillsTheScreenFromItsCornerAndComesBackUnderAWindowManager) {
    if (!demo_window::have_demo_game()) GTEST_SKIP() << "demo game not built";
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool");
    if (::access("/usr/bin/openbox", X_OK) != 0) TESSARY_MISSING("openbox");
    test_common::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    demo_window::WindowManager wm;
    ASSERT_TRUE(wm.start(x.display()));
    toggle_twice_each_way(x.display());
}

TEST(FullscreenRun, AltReturnFillsTheScreenFromItsCornerAndComesBackWithoutAWindowManager) {
    if (!demo_window::have_demo_game()) GTEST_SKIP() << "demo game not built";
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool");
    test_common::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    toggle_twice_each_way(x.display());
}

}  // namespace

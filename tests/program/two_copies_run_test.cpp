// Two copies of the program in one folder, as a player may start them:
// the second one's windows open where the window manager puts a new
// window, not over the first, and everything it has to tell at start
// (each memory card the first copy holds, the missing audio device) is on
// its screen in turn, none hiding another.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/xvfb.h"
#include "program/demo_window_run.h"

namespace {

namespace fs = std::filesystem;

TEST(TwoCopiesRun, TheSecondCopyOpensElsewhereAndShowsEachOfItsNoticesOnItsScreen) {
    if (!demo_window::have_demo_game()) GTEST_SKIP() << "demo game not built";
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool");
    if (::access("/usr/bin/openbox", X_OK) != 0) TESSARY_MISSING("openbox");
    test_common::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    demo_window::WindowManager wm;
    ASSERT_TRUE(wm.start(x.display()));

    demo_window::DemoRun first;
    ASSERT_TRUE(first.start(x.display(), "software")) << first.child().output();
    ASSERT_TRUE(first.run_frames(10));
    // The second copy, in the same folder (its cards are the first's), on a
    // machine without sound.
    demo_window::DemoRun second;
    demo_window::DemoRun::Options o;
    o.same_folder_as = &first;
    o.audio_driver = "no-such-driver";
    ASSERT_TRUE(second.start(x.display(), "software", o)) << second.child().output();
    const demo_window::Geometry a = first.geometry(), b = second.geometry();
    EXPECT_FALSE(a.x == b.x && a.y == b.y) << "both at " << a;

    const std::vector<std::string> notices = {
        "Memory card card1.mcd is in use by another copy of Tessary",
        "Memory card card2.mcd is in use by another copy of Tessary",
        "No audio device: the game plays without sound",
    };
    std::vector<std::string> expected;
    for (const std::string& text : notices)
        expected.push_back(demo_window::osd_png_of(text, first.dir() / "expected.png"));
    std::vector<bool> seen(notices.size(), false);
    const fs::path shot = first.dir() / "osd.png";
    demo_window::within(
        [&] {
            std::error_code ec;
            fs::remove(shot, ec);
            // The debug server writes into its working folder (the two
            // copies' folder) by a plain name.
            if (second.ask("host_osd_shot", "\"path\":\"osd.png\"").find("\"ok\":true") !=
                std::string::npos) {
                const std::string png = e2e::slurp(shot);
                for (std::size_t i = 0; i < notices.size(); ++i) seen[i] = seen[i] || png == expected[i];
            }
            return std::find(seen.begin(), seen.end(), false) == seen.end();
        },
        40);
    for (std::size_t i = 0; i < notices.size(); ++i) EXPECT_TRUE(seen[i]) << notices[i];
    EXPECT_NE(second.child().output().find("memory card card1.mcd is in use by another running copy"),
              std::string::npos);
    // The first copy, which holds the cards, is told of the second too.
    for (const char* card : {"card1.mcd", "card2.mcd"}) {
        const std::string line = std::string("memory card ") + card + " is in use by another running copy";
        EXPECT_TRUE(first.child().wait_for(line)) << first.child().output();
    }
}

}  // namespace

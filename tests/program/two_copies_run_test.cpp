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
#include "debug/debug_png.h"
#include "host/host_osd.h"
#include "program/demo_window_run.h"

namespace {

namespace fs = std::filesystem;

// The bytes of the PNG the debug server writes for the on-screen message
// `text`, made here with the display's own text image.
std::string osd_png_of(const std::string& text, const fs::path& scratch) {
    host_osd_clear();
    host_osd_push(text.c_str(), 60000);
    std::uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (!host_osd_image(&px, &w, &h)) return {};
    std::vector<std::uint8_t> rgb(std::size_t(w) * std::size_t(h) * 3);
    for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i) {
        rgb[i * 3] = std::uint8_t(px[i] >> 16);
        rgb[i * 3 + 1] = std::uint8_t(px[i] >> 8);
        rgb[i * 3 + 2] = std::uint8_t(px[i]);
    }
    host_osd_clear();
    std::FILE* f = std::fopen(scratch.c_str(), "wb");
    if (!f) return {};
    png_write_channels(f, rgb.data(), std::uint32_t(w), std::uint32_t(h));
    std::fclose(f);
    return e2e::slurp(scratch);
}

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
        expected.push_back(osd_png_of(text, first.dir() / "expected.png"));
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

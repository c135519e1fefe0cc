// A save that fails is told where the player looks: on a real run of the
// demo game in a window, a state slot that is a folder is named on the
// game's screen with the reason, as well as in its one line.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/text_count.h"
#include "common/xvfb.h"
#include "program/demo_window_run.h"

namespace {

namespace fs = std::filesystem;

TEST(FailedSaveNoticeRun, AStateSlotThatIsAFolderIsNamedOnTheGamesScreen) {
    if (!demo_window::have_demo_game()) GTEST_SKIP() << "demo game not built";
    test_common::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    demo_window::DemoRun run;
    ASSERT_TRUE(run.start(x.display(), "software")) << run.child().output();
    ASSERT_TRUE(run.run_frames(10));

    // Slot 1 is saved to learn where the slots are; slot 2's file name is
    // then taken by a folder.
    const std::string head = "savestate: SAVED slot 1 @ pc=0x";
    run.ask("savestate", "\"op\":\"save\",\"slot\":0");
    ASSERT_TRUE(run.child().wait_for(head)) << run.child().output();
    ASSERT_TRUE(run.child().wait_for(".pst\n", e2e::kWaitMs, run.child().output().find(head)));
    const std::string& out = run.child().output();
    const std::size_t arrow = out.find(" -> ", out.find(head));
    std::string slot = out.substr(arrow + 4, out.find('\n', arrow) - arrow - 4);
    slot.replace(slot.rfind("_slot00.pst"), 11, "_slot01.pst");
    fs::create_directories(slot);

    const std::string expected = demo_window::osd_png_of("State not saved: it is a folder, not a file",
                                                         run.dir() / "expected.png");
    ASSERT_FALSE(expected.empty());
    run.ask("savestate", "\"op\":\"save\",\"slot\":1");
    const fs::path shot = run.dir() / "osd.png";
    const bool shown = demo_window::within(
        [&] {
            std::error_code ec;
            fs::remove(shot, ec);
            return run.ask("host_osd_shot", "\"path\":\"osd.png\"").find("\"ok\":true") != std::string::npos &&
                   e2e::slurp(shot) == expected;
        },
        40);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(fs::is_directory(slot));
    const std::string line =
        "tessary: save state " + slot + " could not be written (it is a folder, not a file), so the state is not saved\n";
    EXPECT_TRUE(run.child().wait_for(line)) << run.child().output();
    EXPECT_EQ(test_common::count_of(run.child().output(), line), 1u) << run.child().output();
}

}  // namespace

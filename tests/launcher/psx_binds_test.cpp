// The launcher's keyboard binding store: keybinds.ini created, read with the
// game's names and aliases, older layouts completed, the two slots of a
// control kept apart, and every change written through; each step checked
// against the whole file.

#include <gtest/gtest.h>

#include <string>

#include "bind_controls.h"
#include "binds_test_util.h"
#include "launcher/psx_binds.h"

namespace {

using namespace binds_test;

class PsxBinds : public ::testing::Test {
protected:
    std::string path() const { return (dir.path() / "keybinds.ini").string(); }
    int get(int player, int control, int slot = 0) const {
        return lmk_psx_binds_get_slot(path().c_str(), player, control, slot);
    }
    test_common::TempDir dir{"psx-binds"};
};

using bind_controls::kCross;
using bind_controls::kStart;
using bind_controls::kUp;

TEST_F(PsxBinds, AMissingFileIsCreatedWithTheDefaults) {
    lmk_psx_binds_init(path().c_str());
    EXPECT_EQ(read_file(path()), keybinds_text());
    EXPECT_EQ(get(0, kUp), 82);
    EXPECT_EQ(get(4, 15), 229);  // select: Right Shift
    EXPECT_EQ(get(2, 20), 0);    // rs_up
    EXPECT_EQ(get(0, kCross, 1), 0);
    EXPECT_EQ(get(5, kUp), 0);  // no sixth player
    EXPECT_EQ(get(0, 24), 0);
}

TEST_F(PsxBinds, LinesSetBothSlotsAndAKnownLayoutIsNotRewritten) {
    const std::string text =
        "; hand-written\n[player2]\ncross = K\n"
        "[player1]\n  CROSS = X, Mouse1\nstart = enter\n[player3]\nstart=RETURN\ncircle = mouse left, rmb\n"
        "[player1]\ncross = X\n[player9]\ncross = J\n";
    write_file(path(), text);
    lmk_psx_binds_init(path().c_str());
    EXPECT_EQ(read_file(path()), text);
    EXPECT_EQ(get(1, kCross), 14);  // K
    EXPECT_EQ(get(1, kUp), 82);
    // The later cross line without a comma cleared the alternate.
    EXPECT_EQ(get(0, kCross), 27);
    EXPECT_EQ(get(0, kCross, 1), 0);
    EXPECT_EQ(get(0, kStart), 40);
    EXPECT_EQ(get(2, kStart), 40);
    // The game's long mouse names read alike here.
    EXPECT_EQ(get(2, 5), 513);
    EXPECT_EQ(get(2, 5, 1), 515);
    EXPECT_EQ(get(3, kCross), 27);  // no player 9: player 4 untouched
}

TEST_F(PsxBinds, AnAlternateMouseButtonIsReadAndWrittenBack) {
    write_file(path(), "[player1]\ncross = X, Mouse1\n");
    lmk_psx_binds_init(path().c_str());
    EXPECT_EQ(get(0, kCross), 27);
    EXPECT_EQ(get(0, kCross, 1), 513);
    lmk_psx_binds_save(path().c_str());
    EXPECT_EQ(read_file(path()), keybinds_text({{{1, "cross"}, "cross     = X, Mouse1"}}));
}

// A file naming none of the counted controls keeps the lines it has and
// gains the missing ones; the player's other keys are not lost.
TEST_F(PsxBinds, AnOlderLayoutIsCompletedNotReplaced) {
    write_file(path(), "[player1]\nup = W\nstart = Space\n");
    lmk_psx_binds_init(path().c_str());
    EXPECT_EQ(get(0, kUp), 26);
    EXPECT_EQ(read_file(path()),
              keybinds_text({{{1, "up"}, "up        = W"}, {{1, "start"}, "start     = Space"}}));
}

TEST_F(PsxBinds, APlayerWithNothingBoundGetsTheDefaults) {
    std::string text = "[player3]\n";
    for (const auto& line : kDefaultKeyLines) text += std::string(line[0]) + " = None\n";
    write_file(path(), text);
    lmk_psx_binds_init(path().c_str());
    EXPECT_EQ(get(2, kCross), 27);
    EXPECT_EQ(get(2, 20), 0);
    EXPECT_EQ(read_file(path()), text);
}

TEST_F(PsxBinds, AKeyNeverStandsInBothSlotsOfAControl) {
    lmk_psx_binds_init(path().c_str());
    lmk_psx_binds_set_slot(path().c_str(), 0, kCross, 1, 27);  // alternate = the primary's X
    EXPECT_EQ(get(0, kCross), 0);
    EXPECT_EQ(get(0, kCross, 1), 27);
    EXPECT_EQ(read_file(path()), keybinds_text({{{1, "cross"}, "cross     = None, X"}}));
    lmk_psx_binds_set(path().c_str(), 0, kCross, 27);  // primary takes it back
    EXPECT_EQ(get(0, kCross, 1), 0);
    lmk_psx_binds_set_slot(path().c_str(), 1, kCross, 1, 517);
    lmk_psx_binds_set(path().c_str(), 1, kUp, 27);  // the same key on another control is fine
    EXPECT_EQ(read_file(path()),
              keybinds_text({{{2, "cross"}, "cross     = X, Mouse5"}, {{2, "up"}, "up        = X"}}));
    lmk_psx_binds_reset(path().c_str(), 1);
    EXPECT_EQ(read_file(path()), keybinds_text());
    lmk_psx_binds_set(path().c_str(), 5, kCross, 4);  // out of range: nothing
    lmk_psx_binds_reset(path().c_str(), 5);
    EXPECT_EQ(read_file(path()), keybinds_text());
}

TEST_F(PsxBinds, AFailedWriteKeepsTheChangeInMemoryOnly) {
    lmk_psx_binds_init(path().c_str());
    const std::string blocked = (dir.path() / "blocked.ini").string();
    std::filesystem::create_directory(blocked);
    lmk_psx_binds_set(blocked.c_str(), 0, kCross, 14);
    EXPECT_EQ(get(0, kCross), 14);
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    EXPECT_EQ(read_file(path()), keybinds_text());
}

}  // namespace

// The two-player keybinds.ini store: the file a first start writes, byte
// for byte; names and aliases; sections; and the joypad word.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/file_text.h"
#include "common/temp_dir.h"
#include "launcher/loomkit_keybinds.h"

namespace {

using test_common::read_text;

const char kDefaultFile[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n"
    "[player1]\n"
    "a       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\nstart   = Return\n"
    "select  = Right Shift\nup      = Up\ndown    = Down\nleft    = Left\nright   = Right\nl2      = Q\n"
    "r2      = E\nl3      = None\nr3      = None\n"
    "\n"
    "[player2]\n"
    "a       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\nstart   = Return\n"
    "select  = Right Shift\nup      = Up\ndown    = Down\nleft    = Left\nright   = Right\nl2      = Q\n"
    "r2      = E\nl3      = None\nr3      = None\n"
    "\n";

TEST(LoomkitKeybinds, FirstStartWritesTheDefaultsAndFilesAreRead) {
    test_common::TempDir dir("loomkit_keybinds");
    const std::string exe = (dir.path() / "snes_game").string();
    loomkit_keybinds_reset_player(1);
    loomkit_keybinds_reset_player(2);
    testing::internal::CaptureStdout();
    ASSERT_EQ(loomkit_keybinds_init(exe.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + (dir.path() / "keybinds.ini").string() + "\n");
    EXPECT_EQ(read_text(dir.path() / "keybinds.ini"), kDefaultFile);

    {
        std::ofstream out(dir.path() / "keybinds.ini", std::ios::binary);
        out << "ignored = Q\n[Player1]\na = M\n[player2]\n  Start = enter  \nselect=return\nup =\nb = Bogus\n"
               "nonsense\n";
    }
    testing::internal::CaptureStdout();
    ASSERT_EQ(loomkit_keybinds_init(exe.c_str()), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[Keybinds] Loaded"), std::string::npos);
    EXPECT_EQ(loomkit_keybinds_get_button(1, 0), 27);   // [Player1] is not a player section
    EXPECT_EQ(loomkit_keybinds_get_button(0, 0), 27);   // player 0 is the first block too
    EXPECT_EQ(loomkit_keybinds_get_button(2, 6), 40);   // alias "enter"
    EXPECT_EQ(loomkit_keybinds_get_button(2, 7), 40);   // SDL's "Return"
    EXPECT_EQ(loomkit_keybinds_get_button(2, 8), 0);    // empty key: unbound
    EXPECT_EQ(loomkit_keybinds_get_button(2, 1), 0);    // unknown name: unbound
    EXPECT_EQ(loomkit_keybinds_get_button(2, 0), 27);   // not mentioned: kept
    EXPECT_EQ(loomkit_keybinds_get_button(2, 16), 0);
    EXPECT_STREQ(loomkit_keybinds_button_name(16), "?");
}

// A file that is there but too large to read is the player's: it keeps
// its bytes and the store reports that nothing was loaded or written.
TEST(LoomkitKeybinds, AFileTooLargeToReadIsNotReplaced) {
    test_common::TempDir dir("loomkit_keybinds_big");
    const std::string exe = (dir.path() / "snes_game").string();
    const std::string big = "[player1]\na = M\n" + std::string((1u << 20) + 1, '#');
    std::ofstream(dir.path() / "keybinds.ini", std::ios::binary) << big;
    testing::internal::CaptureStdout();
    EXPECT_EQ(loomkit_keybinds_init(exe.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read_text(dir.path() / "keybinds.ini"), big);
}

TEST(LoomkitKeybinds, JoypadWord) {
    loomkit_keybinds_reset_player(1);
    std::uint8_t keys[512] = {};
    keys[27] = 1;  // X: "a"
    keys[82] = 1;  // Up
    EXPECT_EQ(loomkit_keybinds_read_player(keys, 1), 0x88);
    loomkit_keybinds_set_button(1, 8, 0);
    keys[0] = 1;  // an unbound button never reads as held
    EXPECT_EQ(loomkit_keybinds_read_player(keys, 1), 0x08);
    EXPECT_EQ(loomkit_keybinds_read_player(nullptr, 1), 0);
}

}  // namespace

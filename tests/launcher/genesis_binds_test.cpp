// The Genesis settings.ini store: defaults, reading (case-sensitive names,
// pad sources, section numbers), and rewriting one player's section with
// every other line kept in place.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/file_text.h"
#include "common/temp_dir.h"
#include "launcher/genesis_binds.h"

namespace {

using test_common::read_text;

// Runs the settings.ini functions on a file in a temporary folder and checks either the values
// they return or the whole text they leave. Each call takes the path, and players and buttons are
// counted from 0 while sections are counted from 1, so player 1 is [input.p2]. Reading leaves the
// disk alone; setting a key or resetting a player rewrites that player's section. The folder
// member has to stay above the path, which is built from it.
struct GenesisBinds : ::testing::Test {
    test_common::TempDir dir{"genesis_binds"};
    std::string path = (dir.path() / "settings.ini").string();
    void write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
};

TEST_F(GenesisBinds, FirstChangeOnAMissingFileWritesOnlyThatPlayer) {
    lmk_genesis_binds_init(path.c_str());
    EXPECT_FALSE(std::filesystem::exists(path));  // reading creates nothing
    // Button 7 is Start in the order Up, Down, Left, Right, A, B, C, Start, so 229 lands in
    // key.Start and the other lines carry player 2's defaults.
    lmk_genesis_binds_set_key(path.c_str(), 1, 7, 229);
    EXPECT_EQ(
        read_text(path),
        "[input.p2]\n"
        "key.Up = 12\nkey.Down = 14\nkey.Left = 13\nkey.Right = 15\nkey.A = 17\nkey.B = 16\nkey.C = 54\n"
        "key.Start = 229\nkey.X = 24\nkey.Y = 18\nkey.Z = 19\nkey.Mode = 56\n"
        "pad.Up = button:11\npad.Down = button:12\npad.Left = button:13\npad.Right = button:14\n"
        "pad.A = button:1\npad.B = button:0\npad.C = button:2\npad.Start = button:6\npad.X = button:3\n"
        "pad.Y = button:9\npad.Z = button:10\npad.Mode = button:4\n");
}

TEST_F(GenesisBinds, ReadingPadSourcesNamesAndSections) {
    write("[input.p1]\npad.A = axis:4:+\npad.B = axis:2:-\npad.C = trigger\nKey.Up = 5\nkey.up = 6\n"
          "[input.p5]\nkey.Up = 7\n[other]\nkey.Up = 8\n");
    lmk_genesis_binds_init(path.c_str());
    // Left unset, so the kind of 0 expected for an unbound source has to be stored by the call
    // itself.
    int kind, code, sign;
    EXPECT_EQ(lmk_genesis_binds_get_pad(path.c_str(), 0, 4, &kind, &code, &sign), 1);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(code, 4);
    lmk_genesis_binds_get_pad(path.c_str(), 0, 5, &kind, &code, &sign);
    EXPECT_EQ(sign, -1);
    lmk_genesis_binds_get_pad(path.c_str(), 0, 6, &kind, &code, &sign);
    EXPECT_EQ(kind, 0);  // unknown source: unbound
    // With no exact match in the player's own section the default 82 stands; 7 and 8 belong to
    // other sections.
    EXPECT_EQ(lmk_genesis_binds_get_key(path.c_str(), 0, 0), 82);  // capital K and lower-case name ignored
    // Buttons end at 11, Mode, so 12 is one past the last.
    EXPECT_EQ(lmk_genesis_binds_get_key(path.c_str(), 0, 12), 0);
    lmk_genesis_binds_get_pad(path.c_str(), 9, 0, &kind, &code, &sign);
    EXPECT_EQ(kind, 0);
}

TEST_F(GenesisBinds, RewriteKeepsOtherLinesAndInsertsMissingOnes) {
    std::string p1 = "[input.p1]\n# mine\n";
    for (const char* c : {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"})
        p1 += std::string("key.") + c + " = 1\n";
    // This list stops at Z, so pad.Mode is the one line the rewrite has to add.
    for (const char* c : {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z"})
        p1 += std::string("pad.") + c + " = none\n";
    write("top = 1\n" + p1 + "\n[video]\nscale = 2\n");
    lmk_genesis_binds_init(path.c_str());
    lmk_genesis_binds_set_key(path.c_str(), 0, 0, 82);
    const std::string text = read_text(path);
    EXPECT_EQ(text.rfind("top = 1\n[input.p1]\n# mine\nkey.Up = 82\nkey.Down = 1\n", 0), 0u) << text;
    // The added line goes after the section's last entry and before the blank line, so it cannot
    // end up under [video].
    EXPECT_NE(text.find("pad.Z = none\npad.Mode = button:4\n\n[video]\nscale = 2\n"), std::string::npos) << text;

    // Player 2 has no section yet, so [input.p3] is appended after a blank line, with default pad
    // buttons but no keys.
    lmk_genesis_binds_reset(path.c_str(), 2);
    const std::string reset = read_text(path);
    EXPECT_NE(reset.find("\n\n[input.p3]\nkey.Up = 0\n"), std::string::npos) << reset;
    EXPECT_NE(reset.find("key.Mode = 0\npad.Up = button:11\n"), std::string::npos) << reset;
}

}  // namespace

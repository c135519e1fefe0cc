// The INI key writer over a table of files, and the launcher's hotkeys: the
// values written for captured chords and the labels read back from
// config.ini.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "binds_test_util.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_ini.h"

namespace {

using namespace binds_test;

// Checks launcher_ini_kv_write first by itself and then through the hotkey functions built on it.
// A table gives the file before and after each write, and one loop replays it on disk. The Hotkeys
// fixture then captures chords into a model, compares config.ini byte for byte, and loads a fresh
// model to see that the file gives the same labels.
struct WriteCase {
    const char* name;
    const char* before;  // nullptr: no file
    const char* key;
    const char* value;
    const char* after;
};

// Every row writes to the section KeyMap, whose name and keys match in any letter case. A live
// line is preferred to a commented one. A new key goes after the section's last non-blank line:
// Pause lands under PauseDimmed, ahead of the two blank lines before [Next].
const WriteCase kWrites[] = {
    {"missing file", nullptr, "Rewind", "F8", "[KeyMap]\nRewind = F8\n"},
    {"empty file", "", "Rewind", "F8", "[KeyMap]\nRewind = F8\n"},
    {"section appended after a blank line", "[Video]\nscale = 2", "Rewind", "F8",
     "[Video]\nscale = 2\n\n[KeyMap]\nRewind = F8\n"},
    {"no second blank line", "[Video]\nscale = 2\n\n", "Rewind", "F8",
     "[Video]\nscale = 2\n\n[KeyMap]\nRewind = F8\n"},
    {"a longer name is another section", "[KeyMapX]\nRewind = F1\n", "Rewind", "F8",
     "[KeyMapX]\nRewind = F1\n\n[KeyMap]\nRewind = F8\n"},
    {"commented-out line made live", "[KeyMap]\n# Rewind = F5\nTurbo = Tab\n", "Rewind", "F8",
     "[KeyMap]\nRewind = F8\nTurbo = Tab\n"},
    {"live line before a commented one", "[KeyMap]\n#Rewind=F1\n  rewind\t= F2\n", "Rewind", "F8",
     "[KeyMap]\n#Rewind=F1\nRewind = F8\n"},
    {"lower case without blanks", "[keymap]\nfullscreen=Ctrl+F\n", "Fullscreen", "Alt+Return",
     "[keymap]\nFullscreen = Alt+Return\n"},
    {"a key is a whole word", "  [KeyMap]\nPauseDimmed = P\n\n\n[Next]\na = 1\n", "Pause", "Shift+P",
     "  [KeyMap]\nPauseDimmed = P\nPause = Shift+P\n\n\n[Next]\na = 1\n"},
    {"empty section", "[KeyMap]\n", "Rewind", "F8", "[KeyMap]\nRewind = F8\n"},
    {"only the first section and occurrence", "[keymap]\nTurbo = A\nTurbo = B\n[KEYMAP]\nRewind = F1\n",
     "Turbo", "C", "[keymap]\nTurbo = C\nTurbo = B\n[KEYMAP]\nRewind = F1\n"},
    {"CRLF written back LF", "; top\r\n[KeyMap]\r\nTurbo = Tab\r\n[Other]\r\nx = 1\r\n", "Turbo", "F1",
     "; top\n[KeyMap]\nTurbo = F1\n[Other]\nx = 1\n"},
    {"null value", "[KeyMap]\nRewind = F1\n", "Rewind", nullptr, "[KeyMap]\nRewind = \n"},
};

TEST(LauncherIni, WriterKeepsEveryOtherLine) {
    test_common::TempDir dir("launcher-ini");
    for (const WriteCase& c : kWrites) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / "config.ini";
        // Removes the previous row's file, so a row without a before text really starts with no
        // file.
        fs::remove(path);
        if (c.before) write_file(path, c.before);
        launcher_ini_kv_write(path.string().c_str(), "KeyMap", c.key, c.value);
        EXPECT_EQ(read_file(path), c.after);
    }
    // A path that cannot be replaced is left as it is.
    fs::create_directory(dir.path() / "blocked.ini");
    // A directory stands where the file should go, so the write cannot succeed and must leave it
    // alone.
    launcher_ini_kv_write((dir.path() / "blocked.ini").string().c_str(), "KeyMap", "Rewind", "F8");
    EXPECT_TRUE(fs::is_directory(dir.path() / "blocked.ini"));
}

class Hotkeys : public ::testing::Test {
protected:
    // Starts from an empty model, so after a second load the labels can come only from the files
    // and the defaults. The system id is wiped too and has to be set again before the binds are
    // loaded.
    void load() {
        model = LauncherModel{};
        std::strcpy(model.system.system_id, "psx");
        launcher_binds_load(&model, config.c_str(), binds.c_str());
    }
    test_common::TempDir dir{"launcher-hotkeys"};
    std::string config = (dir.path() / "config.ini").string();
    std::string binds = (dir.path() / "keybinds.ini").string();
    LauncherModel model{};
};

// SDL keycodes: Return is its character code, while F5 is scancode 0x3E with bit 30 set.
constexpr std::int32_t kReturn = 0x0D, kF5 = 0x4000003E;
// Left and right modifiers have separate bits, but both sides must give the same word in a label.
constexpr std::uint32_t kLShift = 0x0001, kRShift = 0x0002, kLCtrl = 0x0040, kRCtrl = 0x0080, kLAlt = 0x0100,
                        kRAlt = 0x0200, kCaps = 0x2000;

TEST_F(Hotkeys, CapturedChordsAreWrittenInTheGamesForm) {
    load();
    // There is no config.ini yet, so this is the default. A hotkey without a default has an empty
    // label.
    EXPECT_STREQ(model.hotkey_label[0], "Alt+Return");
    EXPECT_STREQ(model.hotkey_label[5], "");
    // Caps Lock is no part of a chord and must not reach the label or the file.
    launcher_binds_set_hotkey(&model, 0, kReturn, kLAlt | kCaps);
    EXPECT_STREQ(model.hotkey_label[0], "Alt+Return");
    EXPECT_EQ(read_file(config), "[KeyMap]\nFullscreen = Alt+Return\n");
    launcher_binds_set_hotkey(&model, 15, kF5, kRShift | kLCtrl);
    // The words come in the fixed order Ctrl, Alt, Shift, whatever the order of the bits.
    launcher_binds_set_hotkey(&model, 16, kF5, kLShift | kRAlt | kRCtrl);
    EXPECT_STREQ(model.hotkey_label[15], "Ctrl+Shift+F5");
    EXPECT_STREQ(model.hotkey_label[16], "Ctrl+Alt+Shift+F5");
    // Key 0 unbinds the hotkey even with a modifier held. The file says None where the label says
    // (unbound).
    launcher_binds_set_hotkey(&model, 14, 0, kLCtrl);
    EXPECT_STREQ(model.hotkey_label[14], "(unbound)");
    // Valid indexes run from 0 to 18, so 19 and -1 must change nothing in the file.
    launcher_binds_set_hotkey(&model, 19, kF5, 0);  // no such hotkey
    launcher_binds_set_hotkey(&model, -1, kF5, 0);
    // New keys are appended, so the lines follow the order of the calls, not the hotkey numbers.
    EXPECT_EQ(read_file(config),
              "[KeyMap]\nFullscreen = Alt+Return\nSaveStateMenu = Ctrl+Shift+F5\n"
              "OpenLauncher = Ctrl+Alt+Shift+F5\nRewind = None\n");
    // The labels read back alike.
    load();
    EXPECT_STREQ(model.hotkey_label[15], "Ctrl+Shift+F5");
    EXPECT_STREQ(model.hotkey_label[14], "(unbound)");
    EXPECT_STREQ(model.hotkey_label[1], "Ctrl+R");
}

TEST_F(Hotkeys, LabelsComeFromTheKeyMapSectionOnly) {
    // Both Reset lines lie outside the section, so Reset keeps its default Ctrl+R. Inside it, the
    // text after # is dropped, leaving F11. The words none and (UNBOUND), in any letter case, and
    // an empty value all unbind.
    write_file(
        config,
        "Reset = Q\n[Video]\nReset = X\n[ keymap]\n[KEYMAP]\r\n  fullscreen = F11 # mine\r\nrewind=none\n"
        "Pause=(UNBOUND)\nTurbo =\n# TurboToggle = F1\nWindowBigger = Ctrl+Keypad +\n");
    load();
    // An empty label means no binding was given, unlike "(unbound)", which the file asked for.
    const char* const want[19] = {"F11", "Ctrl+R",   "(unbound)", "P",  "(unbound)", "Ctrl+Keypad +",
                                  "",    "Keypad +", "Keypad -",  "F",  "R",         "",
                                  "",    "",         "(unbound)", "F7", "Ctrl+L",    "F9",
                                  "F6"};
    for (int i = 0; i < 19; ++i) EXPECT_STREQ(model.hotkey_label[i], want[i]) << launcher_binds_hotkey_key(i);
}

}  // namespace

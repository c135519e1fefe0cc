// The host hotkey map: config.ini's KeyMap section over the built-in chords,
// event and held-key matching by modifier group, menu labels, and player 1's
// gamepad shortcut codes on an SDL2 virtual gamepad.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/host_globals.h"
#include "host/host_input_config.h"
#include "host/host_keymap.h"
#include "host/host_osd.h"
#include "host/rewind.h"
#include "host_test_util.h"
#include "virtual_pad.h"

namespace {

using host_test::ScratchDir;
using host_test::write_file;

// The bits have SDL's KMOD values, so a test can pass a left or right key, or a lock key, as an
// SDL event would carry it.
constexpr std::uint16_t kLShift = 0x0001, kRShift = 0x0002, kLCtrl = 0x0040, kRCtrl = 0x0080, kLAlt = 0x0100,
                        kRAlt = 0x0200, kNum = 0x1000, kCaps = 0x2000;

// The key map is one table for the whole process, not an object, so a test in this group loads it
// before matching; otherwise it would see the chords an earlier test left.
void load_text(const ScratchDir& dir, const std::string& text) {
    write_file(dir / "config.ini", text);
    host_keymap_load((dir / "config.ini").string().c_str());
}

// The text is copied into the returned string while buf still exists, so no pointer to the local
// buffer escapes.
std::string label(std::uint32_t action) {
    char buf[64];
    return host_keymap_label(action, buf, sizeof buf);
}

// The built-in chords: keycode, scancode and the modifiers of one side.
struct Chord {
    std::uint32_t action;
    // The keycode follows the keyboard layout, the scancode the key's position. For a key without
    // a character SDL builds the keycode as the scancode plus 0x40000000: 0x40000057 is scancode
    // 87 (0x57). A character key uses the character itself, so 0x66 is 'f'.
    std::int32_t keycode, scancode;
    std::uint16_t mods;
};
// An action may appear twice, once for each chord that triggers it. Fullscreen and DisplayPerf
// share the F key and are told apart by Ctrl alone.
constexpr Chord kDefaultChords[] = {
    {kHotkeyFullscreen, 0x0D, 40, kLAlt},
    {kHotkeyFullscreen, 0x66, 9, kLCtrl},
    {kHotkeyTurbo, 0x09, 43, 0},
    {kHotkeyVolumeUp, 0x40000057, 87, 0},
    {kHotkeyVolumeDown, 0x40000056, 86, 0},
    {kHotkeyDisplayPerf, 0x66, 9, 0},
    {kHotkeyRewind, 0x40000041, 65, 0},
    {kHotkeySaveStateMenu, 0x40000040, 64, 0},
    {kHotkeyScanlines, 0x4000003F, 63, 0},
    {kHotkeyTurboToggle, 0x40000042, 66, 0},
    {kHotkeyCaptureMark, 0x6D, 16, kLCtrl},
    {kHotkeyOpenLauncher, 0x6C, 15, kLCtrl},
    {kHotkeyOpenLauncher, 0x40000043, 67, 0},
};

// Indexed by action number, so the order must follow the action constants. An action with several
// chords shows its first: fullscreen reads Alt+RETURN, not Ctrl+F. A new action needs an entry
// here, or its slot is a null pointer that cannot be compared with a string.
const char* const kDefaultLabels[kHostKeymapActions] = {
    "Alt+RETURN", "TAB", "KEYPAD +", "KEYPAD -", "F", "F8", "F7", "F6", "F9", "Ctrl+M", "Ctrl+L",
};

// Checks both ways of matching, by keycode with scancode and by keycode alone, and then the menu
// text, so a load that changes just one of them is noticed.
void expect_defaults() {
    for (const Chord& c : kDefaultChords) {
        EXPECT_EQ(host_keymap_match_event(c.action, c.keycode, c.scancode, c.mods), 1) << c.action;
        EXPECT_EQ(host_keymap_match(c.action, c.keycode, c.mods), 1) << c.action;
    }
    for (std::uint32_t a = 0; a < kHostKeymapActions; ++a) EXPECT_EQ(label(a), kDefaultLabels[a]) << a;
}

TEST(HostKeymap, MissingFileEmptySectionAndForeignSectionsGiveTheDefaults) {
    ScratchDir dir;
    host_keymap_load((dir / "absent.ini").string().c_str());
    expect_defaults();
    host_keymap_load(nullptr);
    expect_defaults();
    // The section is present but holds no line, and the Rewind line belongs to another section, so
    // it must not count.
    load_text(dir, "[KeyMap]\n\n[Other]\nRewind = F2\n");
    expect_defaults();
    // 0x4000003B is F2. The defaults matching would not show that F2 had been added beside F8, so
    // its absence is checked too.
    EXPECT_EQ(host_keymap_match(kHotkeyRewind, 0x4000003B, 0), 0);
}

TEST(HostKeymap, LinesReplaceUnbindAndKeepAtMostFourChords) {
    ScratchDir dir;
    // One text covers several parsing rules: a comment line, a lower-case section name, a CRLF
    // line end, leading blanks, two spellings for no key, a list of five chords and an action
    // given twice.
    load_text(dir,
              "; comment\n[keymap]\r\n  rewind = None\r\n"
              "SaveStateMenu = F5, Ctrl+F5, F4, Shift+F4, F3\n"
              "fullscreen = alt+return\n"
              "Turbo = F2\nTurbo = F1\n"
              "Scanlines = (unbound)\n");
    // 0x40000041 is F8, the built-in chord, which None removes rather than leaving in place.
    EXPECT_EQ(host_keymap_match(kHotkeyRewind, 0x40000041, 0), 0);
    EXPECT_EQ(label(kHotkeyRewind), "");
    EXPECT_EQ(label(kHotkeyScanlines), "");
    // Four chords kept, the fifth (F3) dropped.
    EXPECT_EQ(host_keymap_match(kHotkeySaveStateMenu, 0x4000003E, 0), 1);
    // Right Ctrl satisfies the chord written as Ctrl+F5, since the file names a modifier group and
    // not a side.
    EXPECT_EQ(host_keymap_match(kHotkeySaveStateMenu, 0x4000003E, kRCtrl), 1);
    EXPECT_EQ(host_keymap_match(kHotkeySaveStateMenu, 0x4000003D, kLShift), 1);
    EXPECT_EQ(host_keymap_match(kHotkeySaveStateMenu, 0x4000003C, 0), 0);
    EXPECT_EQ(host_keymap_match(kHotkeySaveStateMenu, 0x40000040, 0), 0);  // F7 no longer
    // Names, modifier words and the section in any case; Ctrl+F is gone.
    EXPECT_EQ(host_keymap_match(kHotkeyFullscreen, 0x0D, kRAlt), 1);
    // A line replaces the whole default list of its action: naming Alt+Return again does not keep
    // Ctrl+F beside it.
    EXPECT_EQ(host_keymap_match(kHotkeyFullscreen, 0x66, kLCtrl), 0);
    // The last line for an action wins.
    EXPECT_EQ(host_keymap_match(kHotkeyTurbo, 0x4000003A, 0), 1);
    // F2 from the earlier Turbo line is gone, so repeated lines replace each other and do not add
    // up.
    EXPECT_EQ(host_keymap_match(kHotkeyTurbo, 0x4000003B, 0), 0);
    // Untouched actions keep their defaults.
    EXPECT_EQ(host_keymap_match(kHotkeyTurboToggle, 0x40000042, 0), 1);
}

TEST(HostKeymap, UnknownKeysAreReportedAndTheRestOfTheLineCounts) {
    ScratchDir dir;
    // Clears any older message, so the one read below must come from this load.
    host_osd_clear();
    ::testing::internal::CaptureStderr();
    // Both bad names go to stderr, while the on-screen message stays with the first one, although
    // VolumeUp's is read after it.
    load_text(dir, "[KeyMap]\nRewind = Bogus, F2\nVolumeUp = Nothing\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("host_keymap: unknown key 'Bogus'\n"), std::string::npos) << err;
    EXPECT_NE(err.find("host_keymap: unknown key 'Nothing'\n"), std::string::npos) << err;
    // On the game's screen too.
    EXPECT_STREQ(host_osd_message(), "config.ini: unknown key 'Bogus'");
    host_osd_clear();
    // Bogus is skipped by itself; F2 after the comma is still bound.
    EXPECT_EQ(host_keymap_match(kHotkeyRewind, 0x4000003B, 0), 1);
    // A line that bound nothing keeps the defaults away.
    EXPECT_EQ(host_keymap_match(kHotkeyVolumeUp, 0x40000057, 0), 0);
}

TEST(HostKeymap, ModifierGroupsMatchEitherSideAndIgnoreLockKeys) {
    host_keymap_load(nullptr);
    // A group counts as held or not held, whichever side is down, and the held groups must equal
    // the chord's. Left and right Ctrl together are still just Ctrl and match Ctrl+F; Ctrl with
    // Shift has one group too many and does not. Caps and Num Lock take no part.
    struct Case {
        std::int32_t keycode;
        std::uint16_t mods;
        int want;
    } cases[] = {
        {0x66, kLCtrl | kCaps, 1},  {0x66, kRCtrl | kNum, 1},
        {0x66, kLCtrl | kRCtrl, 1}, {0x66, kLCtrl | kLShift, 0},
        {0x66, kLCtrl | kLAlt, 0},  {0x0D, kLAlt | kRAlt | kCaps, 1},
        {0x0D, kRAlt | kRShift, 0}, {0x0D, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host_keymap_match(kHotkeyFullscreen, c.keycode, c.mods), c.want)
            << c.keycode << " " << c.mods;
    // The scancode matches when the keycode differs (another layout).
    ScratchDir dir;
    // Q has keycode 'q' and scancode 20. On a layout where that position types 'a', the event
    // carries 'a' with 20.
    load_text(dir, "[KeyMap]\nRewind = Q\n");
    EXPECT_EQ(host_keymap_match_event(kHotkeyRewind, 'a', 20, 0), 1);
    // Without a scancode there is just the keycode to go by, so the same key press no longer
    // matches.
    EXPECT_EQ(host_keymap_match(kHotkeyRewind, 'a', 0), 0);
    EXPECT_EQ(host_keymap_match_event(kHotkeyRewind, 'q', 0, 0), 1);
    // kHostKeymapActions is one past the last action; it gives no match even with the right key.
    EXPECT_EQ(host_keymap_match_event(kHostKeymapActions, 'q', 20, 0), 0);
}

TEST(HostKeymap, HeldKeysMatchByScancodeWithTheirModifiers) {
    host_keymap_load(nullptr);
    // Indexed by scancode and sized for SDL's 512 of them, like the array from
    // SDL_GetKeyboardState.
    bool keys[512] = {};
    EXPECT_EQ(host_keymap_down(kHotkeyTurbo, keys, 0), 0);
    keys[43] = true;  // Tab
    EXPECT_EQ(host_keymap_down(kHotkeyTurbo, keys, kCaps), 1);
    // Turbo's chord has no modifier, so holding Shift blocks it although Tab is still down.
    EXPECT_EQ(host_keymap_down(kHotkeyTurbo, keys, kLShift), 0);
    keys[16] = true;  // M
    EXPECT_EQ(host_keymap_down(kHotkeyCaptureMark, keys, kRCtrl), 1);
    EXPECT_EQ(host_keymap_down(kHotkeyCaptureMark, keys, 0), 0);
    // A missing key array reads as nothing held.
    EXPECT_EQ(host_keymap_down(kHotkeyTurbo, nullptr, 0), 0);
    EXPECT_EQ(host_keymap_down(kHostKeymapActions, keys, 0), 0);
}

TEST(HostKeymap, LabelsNamePunctuationAndUpperCaseTheKey) {
    ScratchDir dir;
    load_text(dir,
              "[KeyMap]\nRewind = /\nCaptureMark = ctrl+m\nTurbo = Shift+Alt+Ctrl+.\nScanlines = [\n"
              "DisplayPerf = '\n");
    EXPECT_EQ(label(kHotkeyRewind), "SLASH");
    EXPECT_EQ(label(kHotkeyCaptureMark), "Ctrl+M");
    // Modifiers are written in the fixed order Ctrl, Alt, Shift, whatever order the file used.
    EXPECT_EQ(label(kHotkeyTurbo), "Ctrl+Alt+Shift+DOT");
    // A lone bracket after the equals sign is a key name and does not start a section.
    EXPECT_EQ(label(kHotkeyScanlines), "LBRK");
    EXPECT_EQ(label(kHotkeyDisplayPerf), "APOS");
    EXPECT_EQ(label(kHotkeyVolumeUp), "KEYPAD +");
    // Room for three characters and the terminator, so Ctrl+M is cut to Ctr.
    char small[4];
    EXPECT_STREQ(host_keymap_label(kHotkeyCaptureMark, small, sizeof small), "Ctr");
    // Without a buffer the result is an empty string, not null, so a caller can print it directly.
    EXPECT_STREQ(host_keymap_label(kHotkeyRewind, nullptr, 8), "");
    EXPECT_EQ(label(kHostKeymapActions), "");
}

// Player 1's gamepad on a virtual pad: button 4 is Back, 0 South, 3 North,
// 8 the right stick click, axis 0 the left stick's X.
class PadShortcut : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdl.ok());
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            // SDL opens a controller by device index but the virtual pad knows its instance id, so
            // the index is searched for. Taking index 0 could open a real pad plugged into the
            // machine.
            if (SDL_JoystickGetDeviceInstanceID(i) == pad.id()) gc = SDL_GameControllerOpen(i);
        }
        ASSERT_NE(gc, nullptr) << SDL_GetError();
        g_players[0].gamepad = gc;
        g_direct_shortcut_allowed = 0;
    }
    // Runs after a failed SetUp too, hence the check on gc. The player's pointer is cleared before
    // the controller is closed, so it never refers to a closed handle.
    void TearDown() override {
        g_players[0].gamepad = nullptr;
        g_direct_shortcut_allowed = 0;
        if (gc) SDL_GameControllerClose(gc);
    }
    // Releases buttons 0 to 14 before pressing the wanted ones, so a call replaces what the last
    // one held. The stick is left as it was.
    void hold(std::initializer_list<int> buttons) {
        for (int b = 0; b < 15; ++b) pad.button(b, false);
        for (int b : buttons) pad.button(b, true);
    }

    // Declared before pad, so it is built first and destroyed after it.
    input_test::SdlGamepads sdl;
    input_test::VirtualPad pad{"Shortcut Pad"};
    SDL_GameController* gc = nullptr;
};

TEST_F(PadShortcut, CodesNameButtonsSetsAndStickDirections) {
    // From 1000 up, the rest of the code is a bit set of buttons that must be down together: 1009
    // is 1000 + 1 + 8, buttons 0 and 3, and 1272 is 1000 + 16 + 256, buttons 4 and 8. Code 1 is
    // button 0 with Back, and 100 and 101 are the two directions of axis 0, where 16000 is too
    // small a push and 20000 is enough. Codes 0 and 1000 name no button and never fire here.
    struct Case {
        int kind;
        std::int32_t code;
        std::initializer_list<int> held;
        int axis;
        int want;
    } cases[] = {
        {kShortcutRewind, 1272, {4, 8}, 0, 1},
        {kShortcutRewind, 1272, {8}, 0, 0},
        {kShortcutRewind, 1272, {4}, 0, 0},
        {kShortcutRewind, 1001, {0}, 0, 0},
        {kShortcutRewind, 1001, {0, 4}, 0, 1},
        {kShortcutRewind, 1009, {0, 3}, 0, 1},
        {kShortcutRewind, 1009, {0}, 0, 0},
        {kShortcutRewind, 101, {4}, 20000, 1},
        {kShortcutRewind, 101, {}, 20000, 0},
        {kShortcutRewind, 101, {4}, 16000, 0},
        {kShortcutRewind, 100, {4}, -20000, 1},
        {kShortcutRewind, 100, {4}, 20000, 0},
        {kShortcutRewind, 112, {4}, 20000, 0},
        {kShortcutRewind, 1, {0, 4}, 0, 1},
        {kShortcutRewind, 1, {0}, 0, 0},
        {kShortcutRewind, 27, {0, 4}, 0, 0},
        {kShortcutRewind, 0, {4}, 0, 0},
        {kShortcutRewind, 1000, {4}, 0, 0},
        {kShortcutFastForward, 1528, {4, 9}, 0, 1},
        {kShortcutSaveStateMenu, 2040, {4, 10}, 0, 1},
    };
    for (const Case& c : cases) {
        hold(c.held);
        // Set for each case, so a push from the previous case cannot carry over.
        pad.axis(0, c.axis);
        EXPECT_EQ(hotkey_shortcut_down(c.kind, c.code), c.want) << c.kind << " " << c.code;
    }
}

TEST_F(PadShortcut, ADirectKindTakesASingleButtonWithoutBack) {
    hold({0});
    EXPECT_EQ(hotkey_shortcut_down(kShortcutSaveStateMenu, 1001), 0);
    // One bit for each shortcut kind, so fast forward below still needs Back.
    g_direct_shortcut_allowed = 1u << kShortcutSaveStateMenu;
    EXPECT_EQ(hotkey_shortcut_down(kShortcutSaveStateMenu, 1001), 1);
    EXPECT_EQ(hotkey_shortcut_down(kShortcutFastForward, 1001), 0);
    // One-button codes below 1000 still need Back.
    EXPECT_EQ(hotkey_shortcut_down(kShortcutSaveStateMenu, 1), 0);
    // With no gamepad the allowed kind does not fire either. The fixture keeps its own handle in
    // gc and can still close it.
    g_players[0].gamepad = nullptr;
    EXPECT_EQ(hotkey_shortcut_down(kShortcutSaveStateMenu, 1001), 0);
}

// The rewind shortcut is direct only while rewind runs and the title does
// not block it.
TEST_F(PadShortcut, DirectRewindNeedsRewindRunning) {
    hold({0});
    g_direct_shortcut_allowed = 1u << kShortcutRewind;
    // Turns rewind off whatever an earlier test left, so the first check sees the direct bit
    // alone.
    psx_rewind_reset_for_tests();
    EXPECT_EQ(hotkey_shortcut_down(kShortcutRewind, 1001), 0);
    // The variable is set just around the configure call, because the environment is shared with
    // the tests that follow.
    setenv("PSX_REWIND", "1", 1);
    testing::internal::CaptureStderr();
    psx_rewind_configure(1, 0x80010000u);
    testing::internal::GetCapturedStderr();
    unsetenv("PSX_REWIND");
    EXPECT_EQ(hotkey_shortcut_down(kShortcutRewind, 1001), 1);
    psx_rewind_set_title_blocked(1);
    EXPECT_EQ(hotkey_shortcut_down(kShortcutRewind, 1001), 0);
    psx_rewind_reset_for_tests();
}

}  // namespace

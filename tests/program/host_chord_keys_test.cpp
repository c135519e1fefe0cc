// A key that completes a host chord belongs to the host: pressed as a
// player presses it (a tenth of a second, in a real window), it never
// reaches the game's pads, on press or on release, also when the chord's
// modifier is let go first. Every chord the game offers by default, each
// key also bound to a pad button, on the renderer with the in-game menu
// (OpenGL) and on one without (software). The same keys pressed alone do
// reach the pads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/xvfb.h"
#include "program/demo_window_run.h"

namespace {

// keybinds.ini for player 1: each chord key on a button of its own.
const char kChordKeybinds[] =
    "[player1]\n"
    "start = Return\n"  // Alt+Return
    "l1 = F\n"          // Ctrl+F, F
    "r1 = Tab\n"        // Tab
    "l2 = Keypad +\n"   // Keypad +
    "r2 = Keypad -\n"   // Keypad -
    "triangle = F8\n"   // F8
    "square = F7\n"     // F7
    "circle = F6\n"     // F6
    "l3 = F9\n"         // F9
    "r3 = M\n"          // Ctrl+M
    "select = L\n"      // Ctrl+L
    "cross = F10\n"     // F10
    "up = C\n"          // Ctrl+C
    "down = None\nleft = None\nright = None\n";

constexpr unsigned kStart = 0x0008, kL1 = 0x0400, kR1 = 0x0800, kL2 = 0x0100, kR2 = 0x0200,
                   kTriangle = 0x1000, kSquare = 0x8000, kCircle = 0x2000, kL3 = 0x0002, kR3 = 0x0004,
                   kSelect = 0x0001, kCross = 0x4000, kUp = 0x0010;

// What a chord leaves behind that the row undoes before the next one.
enum class Undo {
    None,
    PressAgain,  // a toggle: pressed a second time
    Escape,      // the in-game menu: closed with Escape
};

struct ChordRow {
    const char* name;
    std::vector<std::string> keys;  // xdotool key names, modifier first
    unsigned button;                // the pad button bound to the chord's key
    Undo undo;
};

std::vector<ChordRow> chord_rows(bool in_game_menu) {
    const Undo menu = in_game_menu ? Undo::Escape : Undo::PressAgain;
    return {
        {"Fullscreen Alt+Return", {"alt", "Return"}, kStart, Undo::PressAgain},
        {"Fullscreen Ctrl+F", {"ctrl", "f"}, kL1, Undo::PressAgain},
        {"Turbo Tab", {"Tab"}, kR1, Undo::None},
        {"VolumeUp Keypad +", {"KP_Add"}, kL2, Undo::None},
        {"VolumeDown Keypad -", {"KP_Subtract"}, kR2, Undo::None},
        {"DisplayPerf F", {"f"}, kL1, Undo::PressAgain},
        {"Rewind F8", {"F8"}, kTriangle, Undo::PressAgain},
        {"SaveStateMenu F7", {"F7"}, kSquare, Undo::PressAgain},
        {"Scanlines F6", {"F6"}, kCircle, Undo::PressAgain},
        {"TurboToggle F9", {"F9"}, kL3, Undo::PressAgain},
        {"CaptureMark Ctrl+M", {"ctrl", "m"}, kR3, Undo::None},
        {"OpenLauncher Ctrl+L", {"ctrl", "l"}, kSelect, menu},
        {"OpenLauncher F10", {"F10"}, kCross, menu},
        {"Disc re-insert Ctrl+C", {"ctrl", "c"}, kUp, Undo::None},
    };
}

// Frames of the run from `from` on in which the button was down.
int frames_with(demo_window::DemoRun& run, long long from, unsigned button) {
    int n = 0;
    for (unsigned word : run.pad_words(from, run.frame())) n += (word & button) == 0 ? 1 : 0;
    return n;
}

void play_every_chord(const std::string& display, const char* renderer) {
    SCOPED_TRACE(renderer);
    demo_window::DemoRun run;
    demo_window::DemoRun::Options o;
    o.files = {{"keybinds.ini", kChordKeybinds}};
    ASSERT_TRUE(run.start(display, renderer, o)) << run.child().output();
    const bool in_game_menu = std::string(renderer) == "opengl";
    ASSERT_TRUE(run.run_frames(30));
    auto menus_closed = [&] {
        return e2e::reply_int(run.ask("host_pause"), "depth") == 0 &&
               run.ask("runtime_menu").find("\"open\":false") != std::string::npos &&
               run.ask("overlay_status").find("\"save_menu_open\":false") != std::string::npos &&
               run.ask("rewind_status").find("\"open\":false") != std::string::npos;
    };
    for (const ChordRow& row : chord_rows(in_game_menu)) {
        for (const bool modifier_first : {false, true}) {
            if (modifier_first && row.keys.size() < 2) continue;
            SCOPED_TRACE(std::string(row.name) + (modifier_first ? ", modifier let go first" : ""));
            const long long from = run.frame();
            run.press(row.keys, 120, modifier_first);
            if (row.undo == Undo::PressAgain) run.press(row.keys, 120, modifier_first);
            if (row.undo == Undo::Escape) run.press({"Escape"});
            ASSERT_TRUE(demo_window::within(menus_closed)) << run.child().output();
            ASSERT_TRUE(run.run_frames(20));
            EXPECT_EQ(frames_with(run, from, row.button), 0) << "the chord's key reached the pad";
        }
    }
    // The same keys alone, where they complete no chord, press their
    // buttons: what the pads get is seen.
    for (const auto& [key, button] : std::vector<std::pair<std::string, unsigned>>{
             {"Return", kStart}, {"l", kSelect}, {"m", kR3}, {"c", kUp}}) {
        SCOPED_TRACE(key + " alone");
        const long long from = run.frame();
        run.press({key}, 200);
        ASSERT_TRUE(run.run_frames(20));
        EXPECT_GT(frames_with(run, from, button), 0);
    }
}

TEST(HostChordKeys, AKeyThatCompletesAHostChordNeverReachesThePads) {
    if (!demo_window::have_demo_game()) GTEST_SKIP() << "demo game not built";
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool");
    test_common::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    for (const char* renderer : {"opengl", "software"}) play_every_chord(x.display(), renderer);
}

}  // namespace

// The 24 controls of an emulated PlayStation pad as the binding files name
// them, one table for the game's readers (keybinds.ini, input.ini) and the
// launcher's binding stores: key, label, pad bit, default key and default
// gamepad source; and the grammar of gamepad source names in input.ini.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int kPsxPadControlCount = 24;

struct PsxPadControl {
    const char* key;             // the key in the files, lower case
    const char* label;           // shown to the player
    std::uint16_t pad_mask;      // active-low pad bit; 0 for stick directions
    std::uint16_t fold_mask;     // d-pad bit a stick direction presses on a digital read
    std::int32_t default_key;    // SDL scancode bound by default (0 unbound)
    const char* default_source;  // gamepad source bound by default
};

// In the order of the game's readers: d-pad, face buttons, shoulders, stick
// clicks, start, select, then the stick directions. Keys: arrows, X S Z A,
// Q W E R, T Y, Return, Right Shift, arrows again for the left stick.
inline constexpr PsxPadControl kPsxPadControls[kPsxPadControlCount] = {
    {"up", "Up", 0x0010, 0, 82, "dpup"},
    {"down", "Down", 0x0040, 0, 81, "dpdown"},
    {"left", "Left", 0x0080, 0, 80, "dpleft"},
    {"right", "Right", 0x0020, 0, 79, "dpright"},
    {"cross", "Cross (X)", 0x4000, 0, 27, "a"},
    {"circle", "Circle (O)", 0x2000, 0, 22, "b"},
    {"square", "Square", 0x8000, 0, 29, "x"},
    {"triangle", "Triangle", 0x1000, 0, 4, "y"},
    {"l1", "L1", 0x0400, 0, 20, "leftshoulder"},
    {"r1", "R1", 0x0800, 0, 26, "rightshoulder"},
    {"l2", "L2", 0x0100, 0, 8, "lefttrigger"},
    {"r2", "R2", 0x0200, 0, 21, "righttrigger"},
    {"l3", "L3 (stick)", 0x0002, 0, 23, "leftstick"},
    {"r3", "R3 (stick)", 0x0004, 0, 28, "rightstick"},
    {"start", "Start", 0x0008, 0, 40, "start"},
    {"select", "Select", 0x0001, 0, 229, "back"},
    {"ls_up", "L-Stick Up", 0, 0x0010, 82, "lefty-"},
    {"ls_down", "L-Stick Down", 0, 0x0040, 81, "lefty+"},
    {"ls_left", "L-Stick Left", 0, 0x0080, 80, "leftx-"},
    {"ls_right", "L-Stick Right", 0, 0x0020, 79, "leftx+"},
    {"rs_up", "R-Stick Up", 0, 0, 0, "righty-"},
    {"rs_down", "R-Stick Down", 0, 0, 0, "righty+"},
    {"rs_left", "R-Stick Left", 0, 0, 0, "rightx-"},
    {"rs_right", "R-Stick Right", 0, 0, 0, "rightx+"},
};

// Index of a control key (ASCII case ignored), or -1.
int psx_pad_control_index(std::string_view key);

// One gamepad source: a button, or an axis in one direction.
struct PsxPadSource {
    std::int32_t kind;   // kPsxSourceButton, kPsxSourceAxisPos or kPsxSourceAxisNeg
    std::int32_t index;  // SDL gamepad button or axis number
};
inline constexpr std::int32_t kPsxSourceButton = 1;
inline constexpr std::int32_t kPsxSourceAxisPos = 2;
inline constexpr std::int32_t kPsxSourceAxisNeg = 3;

// True for a source text that binds nothing: empty (after trimming), "none"
// or "disabled" in any case.
bool psx_pad_source_unbound(std::string_view text);

// Reads one source name (trimmed, any case): SDL's button and axis names
// and their aliases ("lb", "dpadup", "lsleft" ...), an axis with '+' or '-'
// ("leftx-"), a trigger with or without '+'. False for an unbound or
// unknown name, and for a stick axis without a sign.
bool psx_pad_source_parse(std::string_view text, PsxPadSource* out);

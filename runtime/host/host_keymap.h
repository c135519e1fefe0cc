// The host's hotkeys: eleven actions, each bound to up to four key chords
// from the "KeyMap" section of config.ini (built-in defaults for the actions
// the file leaves alone), matched against key events or the held keyboard
// ignoring Caps Lock and the side of a modifier; the short labels of menu
// key hints; and the gamepad shortcut codes of player 1's gamepad.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

enum HostKeymapAction : std::uint32_t {
    kHotkeyFullscreen = 0,
    kHotkeyTurbo = 1,
    kHotkeyVolumeUp = 2,
    kHotkeyVolumeDown = 3,
    kHotkeyDisplayPerf = 4,
    kHotkeyRewind = 5,
    kHotkeySaveStateMenu = 6,
    kHotkeyScanlines = 7,
    kHotkeyTurboToggle = 8,
    kHotkeyCaptureMark = 9,
    kHotkeyOpenLauncher = 10,
    kHostKeymapActions = 11,
};

// The action's name in the file ("Fullscreen" ...); "" out of range.
const char* host_keymap_action_name(std::uint32_t action);

// Reads the KeyMap section of the file at `path` (null or empty: defaults
// only). A line naming an action replaces that action's chords (the last
// line wins); a line that binds nothing leaves the action unbound; actions
// the file does not name keep their defaults. An unknown key name is
// reported ("host_keymap: unknown key '...'") and skipped.
void host_keymap_load(const char* path);

// Bring-up: config.ini in the executable's folder when that is a regular
// file, else in the current folder when that is one, else defaults only.
void host_keymap_load_for_session(const std::filesystem::path& exe_dir);

// 1 when a chord of the action matches a key event: the same Ctrl, Alt and
// Shift groups (either side; other modifiers such as Caps Lock ignored) and
// the same keycode, or the same scancode when one is given (above 0).
int host_keymap_match_event(std::uint32_t action, std::int32_t keycode, std::int32_t scancode,
                            std::uint16_t modifiers);
int host_keymap_match(std::uint32_t action, std::int32_t keycode, std::uint16_t modifiers);
// 1 when a chord's key is held in the keyboard state (indexed by scancode)
// with the chord's modifier groups.
int host_keymap_down(std::uint32_t action, const bool* keyboard_state, std::uint16_t modifiers);
// The first chord's label ("Ctrl+M", "F8", "SLASH"), cut to size - 1
// characters; empty for an unbound action. Returns buf, or "" when buf is
// null or size is 0.
const char* host_keymap_label(std::uint32_t action, char* buf, std::size_t size);

// Gamepad shortcut kinds.
enum : int {
    kShortcutRewind = 0,
    kShortcutSaveStateMenu = 1,
    kShortcutFastForward = 2,
    kShortcutFastForwardToggle = 3,
};
// 1 when player 1's gamepad holds the shortcut `code` of that kind: 0
// none; 1..26 one button (code - 1) with Back; 100..111 a stick or trigger
// direction with Back (axis code / 2 - 50, odd codes positive); above 1000
// the buttons of the mask code - 1000, a single one needing Back as well
// unless the kind is direct.
int hotkey_shortcut_down(int kind, std::int32_t code);
// Whether `code` is one of the forms above (0 included); and each kind's
// default code, which stands in for an invalid one.
bool hotkey_shortcut_code_valid(std::int32_t code);
inline constexpr std::int32_t kShortcutDefaultCodes[4] = {1272, 2040, 1528, 0};

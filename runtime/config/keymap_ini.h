// config.ini's "KeyMap" section, read alike by the game's hotkey map and the
// launcher's hotkey page: the section's "name = value" lines, the value form
// of a key chord ("Ctrl+Alt+Shift+" and an SDL key name, "None" for
// nothing) and the text the launcher writes for a captured chord.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The hotkeys of the KeyMap section, one table for the launcher's writer and
// the game's reader. The first kKeymapLauncherHotkeys entries are the
// launcher's hotkey page in its order; the rest are keys only the game
// reads (written by hand). `launcher_label` is the launcher's label before
// the file names the key (empty: no default); `game_action` the game's
// hotkey action the key binds (the host's action number), -1 when the game
// has no such action, and the launcher then never offers it for this game.
struct KeymapHotkey {
    const char* name;
    const char* launcher_label;
    int game_action;
};
inline constexpr int kKeymapLauncherHotkeys = 19;
inline constexpr int kKeymapHotkeyCount = 20;
extern const KeymapHotkey kKeymapHotkeys[kKeymapHotkeyCount];
// The entry whose name matches `name` in any case; -1 when none does.
int keymap_hotkey_index(std::string_view name);
// The entry binding the game's action `action`; -1 when none does.
int keymap_hotkey_of_action(int action);

// Modifier groups of a chord, as SDL's modifier bits (left or right key).
inline constexpr std::uint32_t kKeymapShift = 0x0003;
inline constexpr std::uint32_t kKeymapCtrl = 0x00C0;
inline constexpr std::uint32_t kKeymapAlt = 0x0300;

// Calls fn(name, value, user) for every "name = value" line of the file's
// "KeyMap" sections, in file order. Lines are cut at '\n'; leading blanks
// and tabs are skipped and trailing blanks, tabs and carriage returns cut;
// lines starting with '#' or ';' are comments; a header's name runs from
// '[' to the first ']' (or the line's end) and matches "KeyMap" in any
// case; lines before the first header are outside every section. The name
// is the text before '=' and the value the text after it up to a '#'
// (a remark), both without surrounding blanks and tabs; a value is at most
// 255 characters.
void keymap_ini_entries(std::string_view text,
                        void (*fn)(std::string_view name, std::string_view value, void*), void* user);

// True for a value piece that binds nothing: empty, "None" or "(unbound)"
// in any case (surrounding blanks and tabs ignored).
bool keymap_value_unbound(std::string_view piece);

// One key chord.
struct KeymapChord {
    std::uint32_t keycode;   // SDL keycode
    std::uint32_t scancode;  // SDL scancode (0 when the name has none)
    std::uint32_t mods;      // kKeymapShift | kKeymapCtrl | kKeymapAlt
};

// Reads one comma-free piece: modifier words "Shift+", "Ctrl+", "Alt+" in
// any order and case (repeats allowed), then an SDL key name. 1 with the
// chord; 0 when the piece binds nothing (unbound, or no key name after the
// modifiers); -1 when SDL knows no key of that name (the name, cut to
// name_size - 1 characters, in name_out when given).
int keymap_chord_parse(std::string_view piece, KeymapChord* out, char* name_out = nullptr,
                       std::size_t name_size = 0);

// The launcher's value of a captured key: "Ctrl+" for either Ctrl bit,
// "Alt+" for either Alt, "Shift+" for either Shift, in that order, then
// SDL's name of the keycode, cut to 63 characters; "None" for keycode 0 or
// a key SDL cannot name. Writes at most size - 1 characters and returns out.
const char* keymap_chord_text(std::int32_t keycode, std::uint32_t sdl_mods, char* out, std::size_t size);

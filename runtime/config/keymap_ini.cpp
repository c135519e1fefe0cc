// The KeyMap section's line walk, chord reading and the launcher's chord text, one copy for
// the game's hotkey map and the launcher's hotkey page.

#include "config/keymap_ini.h"
#include "base/ascii_text.h"

#include "config/sdl_names.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Only the back sheds '\r' and '\n', so a line of a CRLF file loses its carriage return here. The
// result is a view into the same characters, not a copy.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

bool istarts(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && psx::ascii_iequal(s.substr(0, prefix.size()), prefix);
}

constexpr std::size_t kMaxValue = 255;

}  // namespace

// The name and value handed to fn are views into `text`: they are not NUL-terminated and last only
// as long as the caller's buffer.
void keymap_ini_entries(std::string_view text, void (*fn)(std::string_view, std::string_view, void*),
                        void* user) {
    if (fn == nullptr) return;
    bool in_keymap = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without '\n' ends at the text's end; pos then becomes size + 1, which ends
        // the loop.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim_blanks(text.substr(pos, end - pos));
        pos = end + 1;
        // Tested after trimming, so an indented '#' or ';' line is a comment too.
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            std::string_view name = line.substr(1);
            if (const std::size_t close = name.find(']'); close != std::string_view::npos)
                name = name.substr(0, close);
            // Any other header switches the section off, and a later KeyMap header switches it on
            // again, so repeated sections are read as one.
            in_keymap = psx::ascii_iequal(name, "KeyMap");
            continue;
        }
        if (!in_keymap) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = trim_blanks(line.substr(0, eq));
        std::string_view value = line.substr(eq + 1);
        // The remark goes before the trim, so the blanks in front of it are cut too: "Ctrl+P  #
        // note" gives "Ctrl+P". A value therefore cannot contain '#'.
        if (const std::size_t remark = value.find('#'); remark != std::string_view::npos)
            value = value.substr(0, remark);
        value = trim_blanks(value);
        // The cut can land just behind a blank, hence the second trim.
        if (value.size() > kMaxValue) value = trim_blanks(value.substr(0, kMaxValue));
        fn(name, value, user);
    }
}

bool keymap_value_unbound(std::string_view piece) {
    piece = trim_blanks(piece);
    return piece.empty() || psx::ascii_iequal(piece, "None") || psx::ascii_iequal(piece, "(unbound)");
}

int keymap_chord_parse(std::string_view piece, KeymapChord* out, char* name_out, std::size_t name_size) {
    piece = trim_blanks(piece);
    if (keymap_value_unbound(piece)) return 0;
    std::uint32_t mods = 0;
    // Passes repeat until one strips nothing, which is what allows any order. "Alt+Shift+F" loses
    // "Alt+" in the first pass and "Shift+" in the second, leaving "F" with mods 0x0303.
    for (bool more = true; more;) {
        more = false;
        static constexpr struct {
            std::string_view word;
            std::uint32_t mask;
        } kWords[] = {{"Shift+", kKeymapShift}, {"Ctrl+", kKeymapCtrl}, {"Alt+", kKeymapAlt}};
        for (const auto& w : kWords) {
            if (istarts(piece, w.word)) {
                mods |= w.mask;
                piece.remove_prefix(w.word.size());
                more = true;
            }
        }
    }
    // A blank ends the modifier words: "Ctrl+ P" still yields "P", but in "Ctrl+ Alt+P" the rest,
    // "Alt+P", is looked up whole as a key name.
    piece = trim_blanks(piece);
    if (piece.empty()) return 0;
    // The SDL lookups take a C string, and the view need not end in a NUL.
    const std::string name(piece);
    const std::int32_t keycode = psx_sdl_key_from_name(name.c_str());
    if (keycode == 0) {
        if (name_out && name_size > 0) std::snprintf(name_out, name_size, "%s", name.c_str());
        return -1;
    }
    // The chord is written only on success; results 0 and -1 leave `out` as it was. A null `out`
    // merely checks the piece.
    if (out) {
        out->keycode = static_cast<std::uint32_t>(keycode);
        out->scancode = static_cast<std::uint32_t>(psx_sdl_scancode_from_name(name.c_str()));
        out->mods = mods;
    }
    return 1;
}

const char* keymap_chord_text(std::int32_t keycode, std::uint32_t sdl_mods, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return "";
    const char* key = keycode != 0 ? psx_sdl_key_name(keycode) : "";
    if (key == nullptr || *key == '\0') {
        std::snprintf(out, size, "%s", "None");
        return out;
    }
    char text[96];
    // Each mask covers the left and right bit, and one of them is enough: mods 0x0041 with key
    // "F5" gives "Ctrl+Shift+F5".
    std::snprintf(text, sizeof text, "%s%s%s%s", (sdl_mods & kKeymapCtrl) ? "Ctrl+" : "",
                  (sdl_mods & kKeymapAlt) ? "Alt+" : "", (sdl_mods & kKeymapShift) ? "Shift+" : "", key);
    // The limit of 63 counts the modifier words as well and applies however large the caller's
    // buffer is.
    text[63] = '\0';
    std::snprintf(out, size, "%s", text);
    return out;
}

// The game's actions by number: 0 Fullscreen, 1 Turbo, 2 VolumeUp,
// 3 VolumeDown, 4 DisplayPerf, 5 Rewind, 6 SaveStateMenu, 7 Scanlines,
// 8 TurboToggle, 9 CaptureMark, 10 OpenLauncher.
const KeymapHotkey kKeymapHotkeys[kKeymapHotkeyCount] = {
    {"Fullscreen", "Alt+Return", 0},
    {"Reset", "Ctrl+R", -1},
    {"Pause", "Shift+P", -1},
    {"PauseDimmed", "P", -1},
    {"Turbo", "Tab", 1},
    {"WindowBigger", "", -1},
    {"WindowSmaller", "", -1},
    {"VolumeUp", "Keypad +", 2},
    {"VolumeDown", "Keypad -", 3},
    {"DisplayPerf", "F", 4},
    {"ToggleRenderer", "R", -1},
    {"SolarBrighter", "", -1},
    {"SolarDimmer", "", -1},
    {"SolarLive", "", -1},
    {"Rewind", "F8", 5},
    {"SaveStateMenu", "F7", 6},
    {"OpenLauncher", "Ctrl+L", 10},
    {"TurboToggle", "F9", 8},
    {"Scanlines", "F6", 7},
    {"CaptureMark", "", 9},
};

int keymap_hotkey_index(std::string_view name) {
    for (int i = 0; i < kKeymapHotkeyCount; ++i)
        if (psx::ascii_iequal(kKeymapHotkeys[i].name, name)) return i;
    return -1;
}

// Without the sign test, action -1 would match "Reset", the first entry marked as having no game
// action.
int keymap_hotkey_of_action(int action) {
    for (int i = 0; i < kKeymapHotkeyCount; ++i)
        if (action >= 0 && kKeymapHotkeys[i].game_action == action) return i;
    return -1;
}

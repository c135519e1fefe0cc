// The host hotkey map: the eleven actions with their default chords, loading config.ini's KeyMap
// section, matching key events and held keys, menu labels, and player 1's gamepad shortcuts.

#include "host/host_keymap.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "base/messages.h"
#include "base/regular_file.h"
#include "config/keymap_ini.h"
#include "config/sdl_names.h"
#include "host/host_globals.h"
#include "host/host_input_config.h"
#include "host/host_osd.h"
#include "host/host_sdl.h"
#include "host/rewind.h"

namespace fs = std::filesystem;

namespace {

// Turns key chords from the configuration, or built-in defaults, into answers to whether a hotkey
// is pressed. Loading clears one table of actions, lets each configuration entry replace the
// chords of its action, then fills the actions no entry touched with defaults. The event, held-key
// and label functions only read that table, so a load has to come before them. Gamepad shortcuts
// are separate: they decode a number and poll player 1's gamepad directly, without the table.
constexpr int kMaxChords = 4;

// All zeroes means the action was not named, which is what lets the loader clear the table with
// memset. A count of 0 with explicit_none set means deliberately unbound, and the defaults must
// then stay out.
struct Action {
    KeymapChord binding[kMaxChords];
    std::int32_t count;
    std::int32_t explicit_none;  // the file named the action but bound nothing
};

Action s_actions[kHostKeymapActions];

struct DefaultChords {
    int count;
    KeymapChord chords[2];
};

// Keycode, scancode and modifier mask of every action's defaults.
constexpr DefaultChords kDefaults[kHostKeymapActions] = {
    {2, {{0x0D, 40, kKeymapAlt}, {0x66, 9, kKeymapCtrl}}},  // Alt+Return; Ctrl+F
    {1, {{0x09, 43, 0}}},                                   // Tab
    {1, {{0x40000057, 87, 0}}},                             // Keypad +
    {1, {{0x40000056, 86, 0}}},                             // Keypad -
    {1, {{0x66, 9, 0}}},                                    // F
    {1, {{0x40000041, 65, 0}}},                             // F8
    {1, {{0x40000040, 64, 0}}},                             // F7
    {1, {{0x4000003F, 63, 0}}},                             // F6
    {1, {{0x40000042, 66, 0}}},                             // F9
    {1, {{0x6D, 16, kKeymapCtrl}}},                         // Ctrl+M
    {2, {{0x6C, 15, kKeymapCtrl}, {0x40000043, 67, 0}}},    // Ctrl+L; F10
};

// A file larger than this is no configuration anyone wrote.
constexpr std::uint64_t kMaxConfigBytes = 1u << 20;

// Ctrl, Alt and Shift as three bits, whichever side was pressed.
unsigned groups(std::uint32_t mods) {
    // Left Ctrl with right Alt gives 1 + 2 = 3, the same as right Ctrl with left Alt. Caps Lock
    // adds nothing.
    return ((mods & kKeymapCtrl) ? 1u : 0u) | ((mods & kKeymapAlt) ? 2u : 0u) |
           ((mods & kKeymapShift) ? 4u : 0u);
}

// The action a KeyMap name binds, from the table the launcher writes by;
// -1 for a name the game has no action for.
int action_of(std::string_view name) {
    const int index = keymap_hotkey_index(name);
    return index < 0 ? -1 : kKeymapHotkeys[index].game_action;
}

void apply_line(std::string_view name, std::string_view value, void*) {
    const int a = action_of(name);
    if (a < 0) return;
    Action& act = s_actions[a];
    // Starting again from zero makes a later line for the same action replace the earlier one
    // instead of adding to it.
    act.count = 0;
    bool bound = false;
    std::size_t pos = 0;
    while (true) {
        // Splits at commas. After a trailing comma pos equals the length, so the last piece is
        // empty and the loop still ends.
        const std::size_t comma = value.find(',', pos);
        const std::string_view piece =
            value.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        KeymapChord chord{};
        char unknown[256];
        const int r = keymap_chord_parse(piece, &chord, unknown, sizeof unknown);
        if (r < 0) {
            psx_message("host_keymap: unknown key '%s'", unknown);
            // The hotkey the player wrote does nothing: said where they look.
            char text[64];
            // The name is cut to 30 characters so that the closing quote survives: 25 characters
            // before it, 30 of name and the quote make 56, within the 64-byte buffer.
            std::snprintf(text, sizeof text, "config.ini: unknown key '%.30s'", unknown);
            host_osd_notice(text, 5000);
        } else if (r > 0) {
            bound = true;
            // Chords after the fourth are parsed, and reported if unknown, but not kept.
            if (act.count < kMaxChords) act.binding[act.count++] = chord;
        }
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    // A line that binds nothing keeps the defaults away.
    if (!bound) act.explicit_none = 1;
}

// The word shown for a key whose name is one punctuation character.
const char* punctuation_word(char c) {
    switch (c) {
        case '"':
        case '\'':
            return "APOS";
        case '+':
            return "PLUS";
        case ',':
        case '<':
            return "COMMA";
        case '-':
        case '_':
            return "MINUS";
        case '.':
        case '>':
            return "DOT";
        case '/':
        case '?':
            return "SLASH";
        case ':':
        case ';':
            return "SEMI";
        case '=':
            return "EQUAL";
        case '[':
        case '{':
            return "LBRK";
        case '\\':
        case '|':
            return "BSLH";
        case ']':
        case '}':
            return "RBRK";
        case '`':
        case '~':
            return "GRAVE";
        default:
            // Letters, digits and other characters without a word keep their own name.
            return nullptr;
    }
}

bool chord_matches(const KeymapChord& c, std::int32_t keycode, std::int32_t scancode,
                   std::uint16_t modifiers) {
    // The groups must be equal, not merely included: with the defaults, Ctrl+F toggles only the
    // first action and not the one bound to plain F.
    if (groups(c.mods) != groups(modifiers)) return false;
    if (c.keycode == static_cast<std::uint32_t>(keycode)) return true;
    // The scancode is a second chance when the keycode differs, as on another keyboard layout. A
    // scancode of 0 or less means none was given.
    return scancode > 0 && c.scancode == static_cast<std::uint32_t>(scancode);
}

constexpr int kButtonBack = 4;
constexpr int kShortcutMaxButton = 25;
// Roughly half of an axis's 32767 range, so a slight tilt does not count.
constexpr int kAxisThreshold = 16000;

}  // namespace

const char* host_keymap_action_name(std::uint32_t action) {
    // The range check comes first, so the cast to int cannot turn a huge number into a valid
    // index.
    const int index = action < kHostKeymapActions ? keymap_hotkey_of_action(int(action)) : -1;
    return index < 0 ? "" : kKeymapHotkeys[index].name;
}

void host_keymap_load(const char* path) {
    // An earlier load leaves no trace. If the file cannot be read, the table stays empty and every
    // action gets its defaults below.
    std::memset(s_actions, 0, sizeof s_actions);
    if (path != nullptr && *path != '\0') {
        std::string text;
        if (psx::read_regular_file(path, kMaxConfigBytes, text))
            keymap_ini_entries(text, apply_line, nullptr);
    }
    for (int a = 0; a < kHostKeymapActions; ++a) {
        Action& act = s_actions[a];
        if (act.count != 0 || act.explicit_none != 0) continue;
        act.count = kDefaults[a].count;
        for (int i = 0; i < act.count; ++i) act.binding[i] = kDefaults[a].chords[i];
    }
}

void host_keymap_load_for_session(const fs::path& exe_dir) {
    std::error_code ec;
    fs::path chosen;
    // The overload with an error code does not throw; a path that cannot be examined counts as not
    // being a regular file.
    if (!exe_dir.empty() && fs::is_regular_file(exe_dir / "config.ini", ec)) {
        chosen = exe_dir / "config.ini";
    } else if (fs::is_regular_file("config.ini", ec)) {
        chosen = "config.ini";
    }
    // The temporary string lives until the call returns, so the pointer is valid for the whole
    // load but must not be kept after it.
    host_keymap_load(chosen.empty() ? nullptr : chosen.string().c_str());
}

int host_keymap_match_event(std::uint32_t action, std::int32_t keycode, std::int32_t scancode,
                            std::uint16_t modifiers) {
    if (action >= kHostKeymapActions) return 0;
    const Action& act = s_actions[action];
    for (int i = 0; i < act.count; ++i) {
        if (chord_matches(act.binding[i], keycode, scancode, modifiers)) return 1;
    }
    return 0;
}

int host_keymap_match(std::uint32_t action, std::int32_t keycode, std::uint16_t modifiers) {
    // Scancode 0 switches off the scancode comparison, leaving the keycode alone to decide.
    return host_keymap_match_event(action, keycode, 0, modifiers);
}

int host_keymap_down(std::uint32_t action, const bool* keyboard_state, std::uint16_t modifiers) {
    if (keyboard_state == nullptr || action >= kHostKeymapActions) return 0;
    const Action& act = s_actions[action];
    for (int i = 0; i < act.count; ++i) {
        const KeymapChord& c = act.binding[i];
        // The bounds keep the index inside SDL's 512-entry keyboard state and skip chords without
        // a scancode. The caller's array must therefore have 512 entries.
        if (c.scancode >= 1 && c.scancode <= 511 && keyboard_state[c.scancode] &&
            groups(c.mods) == groups(modifiers))
            return 1;
    }
    return 0;
}

const char* host_keymap_label(std::uint32_t action, char* buf, std::size_t size) {
    if (buf == nullptr || size == 0) return "";
    buf[0] = '\0';
    if (action >= kHostKeymapActions) return buf;
    const Action& act = s_actions[action];
    if (act.count == 0) {
        // Reached only before the first load, since a load gives every action that was not named
        // at least one chord. The two texts agree with those actions' defaults.
        if (act.explicit_none == 0 && action == kHotkeyRewind) std::snprintf(buf, size, "F8");
        if (act.explicit_none == 0 && action == kHotkeySaveStateMenu) std::snprintf(buf, size, "F7");
        return buf;
    }
    const KeymapChord& c = act.binding[0];
    const char* name = psx_sdl_key_name(static_cast<std::int32_t>(c.keycode));
    if (name == nullptr || *name == '\0') name = "?";
    if (name[0] != '\0' && name[1] == '\0') {
        if (const char* word = punctuation_word(name[0])) name = word;
    }
    char text[128];
    int n = std::snprintf(text, sizeof text, "%s%s%s", (c.mods & kKeymapCtrl) ? "Ctrl+" : "",
                          (c.mods & kKeymapAlt) ? "Alt+" : "", (c.mods & kKeymapShift) ? "Shift+" : "");
    // Lower case becomes upper case and bytes outside the range from space to Z become question
    // marks, one per byte of a multi-byte character. The bound leaves room for the terminator.
    for (const char* p = name; *p && n < static_cast<int>(sizeof text) - 1; ++p) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        char out = '?';
        if (ch >= 'a' && ch <= 'z') {
            out = static_cast<char>(ch - 'a' + 'A');
        } else if (ch >= ' ' && ch <= 'Z') {
            out = static_cast<char>(ch);
        }
        text[n++] = out;
    }
    text[n] = '\0';
    std::snprintf(buf, size, "%s", text);
    return buf;
}

bool hotkey_shortcut_code_valid(std::int32_t code) {
    if (code >= 0 && code <= 26) return true;
    if (code >= 100 && code <= 111) return true;
    // Testing for more than 1000 first keeps the subtraction from overflowing on very negative
    // codes. The mask may use bits 0 to 25, so the largest valid code is 67109863.
    return code > 1000 && code - 1000 < (1 << 26);
}

int hotkey_shortcut_down(int kind, std::int32_t code) {
    // This check also keeps the shift by kind below within range.
    if (kind < 0 || kind > 3) return 0;
    // The rewind shortcut is direct only while rewind runs for this title.
    const bool direct = ((g_direct_shortcut_allowed >> kind) & 1u) != 0 &&
                        (kind != kShortcutRewind || (psx_rewind_enabled() && !psx_rewind_title_blocked()));
    // Code 1000 would be an empty mask, for which the button loop at the end would find nothing
    // missing and report a press.
    if (code <= 0 || code == 1000) return 0;
    SDL_GameController* pad = g_players[0].gamepad;
    if (pad == nullptr) return 0;
    const bool back = host_sdl_gamepad_button(pad, kButtonBack);
    if (code < 1000) {
        if (!back) return 0;
        if (code >= 100 && code <= 111) {
            // Two codes share an axis: 100 and 101 give 0, 110 and 111 give 5. The odd one is the
            // positive direction.
            const int axis = code / 2 - 50;
            const int v = host_sdl_gamepad_axis(pad, axis);
            return (code & 1) ? (v > kAxisThreshold ? 1 : 0) : (v < -kAxisThreshold ? 1 : 0);
        }
        if (code >= 1 && code <= 26) return host_sdl_gamepad_button(pad, code - 1) ? 1 : 0;
        return 0;
    }
    const std::uint32_t mask = static_cast<std::uint32_t>(code - 1000);
    if (mask >> (kShortcutMaxButton + 1)) return 0;
    // Clearing the lowest set bit leaves zero only for a single button. The default 1272 gives
    // mask 272 = 256 + 16, buttons 8 and 4, so it is not single and skips the extra test; Back is
    // button 4 and already part of it.
    const bool single = (mask & (mask - 1)) == 0;
    if (single && !direct && !back) return 0;
    for (int b = 0; b <= kShortcutMaxButton; ++b) {
        // Every button of the mask must be held; other buttons held at the same time do not
        // matter.
        if (((mask >> b) & 1u) && !host_sdl_gamepad_button(pad, b)) return 0;
    }
    return 1;
}

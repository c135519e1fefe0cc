// The two-player keybinds.ini store.

#include "launcher/loomkit_keybinds.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/host_paths.h"
#include "base/player_files.h"
#include "base/regular_file.h"
#include "launcher/key_names.h"
#include "launcher/launcher_ini.h"
#include "launcher_file_limits.h"

namespace {

using launcher_file_limits::kMaxFileBytes;

// Holds the key bindings of two players as scancodes in s_binds and mirrors them in a text file.
// loomkit_keybinds_init chooses the path and loads the file, or writes a new one when none exists,
// so it should run before a save. The setters change memory only, and a change lasts beyond this
// run only after loomkit_keybinds_save. loomkit_keybinds_read_player turns a keyboard state into a
// joypad word through the same table. The order of these names is the button index used by the
// defaults, the bindings and that bit mapping.
const char* const kButtonNames[kLoomkitButtons] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                                   "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// A 0 means unbound, so l3 and r3 start without a key.
constexpr int kDefaults[kLoomkitButtons] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

// Starts out as the defaults, so a button that the file does not mention keeps its default key on
// the first load.
int s_binds[2][kLoomkitButtons] = {{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0},
                                   {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}};
char s_ini_path[512] = "keybinds.ini";

const char* const kKeybindsHeader[] = {
    "# Controller Keybinds",
    "# Edit values to customize. Restart the game to apply.",
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.",
    "#",
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than",
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.",
    "#",
    "# Both players default to the same keys. Only a player whose Input",
    "# source is Keyboard reads them, so this is not a conflict unless you",
    "# put BOTH players on the keyboard -- rebind one if you do.",
    "",
};

// Only 2 selects the second block; any other number falls to the first, so the index stays within
// s_binds.
int block(int player) { return player == 2 ? 1 : 0; }

void parse_line(std::string_view line, int* section) {
    line = launcher_ini_trim(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') return;
    if (line.front() == '[') {
        const std::size_t close = line.find(']');
        // A missing ']' is tolerated: "[player1" still opens the first section. The name is
        // compared exactly, so "[Player1]" gives -1 and the lines under it are skipped.
        const std::string_view name = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        *section = name == "player1" ? 0 : name == "player2" ? 1 : -1;
        return;
    }
    if (*section < 0) return;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    std::string name(launcher_ini_trim(line.substr(0, eq)));
    // Button names match in any case. The cast matters because tolower is undefined for a negative
    // char, which a byte above 127 can be.
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string key(launcher_ini_trim(line.substr(eq + 1)));
    for (int i = 0; i < kLoomkitButtons; ++i) {
        if (name != kButtonNames[i]) continue;
        // An empty value unbinds the button, and when a button is listed twice in a section the
        // later line wins.
        s_binds[*section][i] = key.empty() ? 0 : launcher_key_from_name(key.c_str());
        return;
    }
}

// False when the file is not read; *missing tells whether nothing is there.
bool load_keybinds(const char* path, bool* missing) {
    std::string text;
    std::string reason;
    psx::FileRefusal refusal = psx::FileRefusal::kNone;
    *missing = false;
    if (!psx::read_regular_file(path, kMaxFileBytes, text, &reason, &refusal)) {
        *missing = refusal == psx::FileRefusal::kMissing;
        if (!*missing) std::fprintf(stderr, "tessary: %s is not read (%s); it is left as it is\n", path, reason.c_str());
        return false;
    }
    int section = -1;  // lines before the first section are ignored
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Lines of up to 255 characters; a longer one is read in pieces.
        std::size_t end = text.find('\n', pos);
        // Worked out before end is replaced below, while npos still tells that the last line has
        // no newline.
        std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        if (end - pos > 255) {
            end = pos + 255;
            // Continues at the cut instead of after a newline, so no character is dropped: 300
            // characters are parsed as 255 and then 45.
            next = end;
        }
        parse_line(std::string_view(text).substr(pos, end - pos), &section);
        pos = next;
    }
    return true;
}

// Builds the whole file from s_binds, so comments or unknown lines a player added are not carried
// over by a save.
std::string format_file() {
    std::string out;
    for (const char* line : kKeybindsHeader) {
        out += line;
        out += '\n';
    }
    for (int p = 0; p < 2; ++p) {
        out += p == 0 ? "[player1]\n" : "[player2]\n";
        for (int i = 0; i < kLoomkitButtons; ++i) {
            char line[128];
            // The padding only aligns the '=' signs; parse_line trims it off again.
            std::snprintf(line, sizeof line, "%-7s = %s\n", kButtonNames[i], launcher_key_name(s_binds[p][i]));
            out += line;
        }
        out += '\n';
    }
    return out;
}

}  // namespace

int loomkit_keybinds_init(const char* exe_path) {
    std::snprintf(s_ini_path, sizeof s_ini_path, "keybinds.ini");
    if (exe_path) {
        const char* slash = std::strrchr(exe_path, '/');
        const char* back = std::strrchr(exe_path, '\\');
        // With both kinds of separator present the later one ends the folder part. "/opt/game/run"
        // gives a dir of 10 and the path "/opt/game/keybinds.ini".
        if (back && (!slash || back > slash)) slash = back;
        if (slash) {
            const std::size_t dir = std::size_t(slash - exe_path) + 1;
            // 498 characters plus the 12 of "keybinds.ini" and the NUL fit the 512 bytes. A longer
            // folder keeps the plain name set above, which resolves in the working folder.
            if (dir <= 498) std::snprintf(s_ini_path, sizeof s_ini_path, "%.*skeybinds.ini", int(dir), exe_path);
        }
    }
    bool missing = false;
    if (load_keybinds(s_ini_path, &missing)) {
        std::printf("[Keybinds] Loaded %s\n", s_ini_path);
        return 1;
    }
    // A file that is there but cannot be read is the player's: never
    // replaced by the defaults.
    return missing ? loomkit_keybinds_save() : 0;
}

// Hands out the live table, so writes through it take effect at once and skip the index checks of
// the setter.
int (*loomkit_keybinds_get())[kLoomkitButtons] { return s_binds; }

int loomkit_keybinds_button_count() { return kLoomkitButtons; }

const char* loomkit_keybinds_button_name(int index) {
    return index >= 0 && index < kLoomkitButtons ? kButtonNames[index] : "?";
}

int loomkit_keybinds_get_button(int player, int index) {
    return index >= 0 && index < kLoomkitButtons ? s_binds[block(player)][index] : 0;
}

// An index out of range is ignored, but the scancode is stored unchecked;
// loomkit_keybinds_read_player passes over values it cannot look up.
void loomkit_keybinds_set_button(int player, int index, int scancode) {
    if (index >= 0 && index < kLoomkitButtons) s_binds[block(player)][index] = scancode;
}

void loomkit_keybinds_reset_player(int player) {
    std::memcpy(s_binds[block(player)], kDefaults, sizeof kDefaults);
}

int loomkit_keybinds_save() {
    if (psx::save_player_file(s_ini_path, format_file(), psx::kKeyBindingsFile) != psx::PlayerFileWrite::kWritten)
        return 0;
    std::printf("[Keybinds] Wrote %s\n", s_ini_path);
    return 1;
}

std::uint16_t loomkit_keybinds_read_player(const std::uint8_t* key_state, int player) {
    if (!key_state) return 0;
    // Bit order of a SNES joypad word, from bit 11 down to bit 0.
    static constexpr int kBits[12] = {1, 3, 7, 6, 8, 9, 10, 11, 0, 2, 4, 5};
    const int* b = s_binds[block(player)];
    std::uint16_t word = 0;
    for (int i = 0; i < 12; ++i) {
        // Entry i of kBits is the button reported in bit 11 - i. Button b (index 1) comes first
        // and sets 0x800, and r (index 5) comes last and sets 0x001, so both held give 0x801. The
        // l2, r2, l3 and r3 bindings have no bit in this word.
        const int code = b[kBits[i]];
        // Skips unbound buttons and keeps the lookup below 512, so key_state must hold at least
        // 512 entries.
        if (code > 0 && code < 512 && key_state[code]) word |= std::uint16_t(1u << (11 - i));
    }
    return word;
}

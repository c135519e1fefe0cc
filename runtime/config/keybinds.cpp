// Keyboard and mouse bindings: the control table and defaults, keybinds.ini reading and writing,
// rebinding, session and suppressed bindings, and the pad word and sticks from held keys.

#include "config/keybinds.h"

#include "base/host_paths.h"
#include "base/player_files.h"
#include "base/messages.h"
#include "base/regular_file.h"
#include "config/pad_controls.h"
#include "config/sdl_names.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Each control's field of a binding set, in the order of the shared control
// table (names, labels, pad bits and default keys live there).
constexpr std::int32_t PsxKeybinds::*kFields[kPsxKeybindsControls] = {
    &PsxKeybinds::up,    &PsxKeybinds::down,    &PsxKeybinds::left,    &PsxKeybinds::right,
    &PsxKeybinds::cross, &PsxKeybinds::circle,  &PsxKeybinds::square,  &PsxKeybinds::triangle,
    &PsxKeybinds::l1,    &PsxKeybinds::r1,      &PsxKeybinds::l2,      &PsxKeybinds::r2,
    &PsxKeybinds::l3,    &PsxKeybinds::r3,      &PsxKeybinds::start,   &PsxKeybinds::select,
    &PsxKeybinds::ls_up, &PsxKeybinds::ls_down, &PsxKeybinds::ls_left, &PsxKeybinds::ls_right,
    &PsxKeybinds::rs_up, &PsxKeybinds::rs_down, &PsxKeybinds::rs_left, &PsxKeybinds::rs_right,
};
// kFields and the shared control table are indexed by the same number, so a control added to only
// one of them has to stop the build. The count is all this checks; the order must be kept by hand.
static_assert(kPsxKeybindsControls == kPsxPadControlCount);

// Positions in kFields and kPsxPadControls of the directions that the stick and D-pad functions
// ask for by name. Reordering the tables means changing these numbers too.
enum ControlIndex {
    kUp = 0,
    kDown = 1,
    kLeft = 2,
    kRight = 3,
    kLsUp = 16,
    kLsDown = 17,
    kLsLeft = 18,
    kLsRight = 19,
    kRsUp = 20,
    kRsDown = 21,
    kRsLeft = 22,
    kRsRight = 23,
};

constexpr PsxKeybinds default_binds() {
    PsxKeybinds b{};
    for (int i = 0; i < kPsxKeybindsControls; ++i) b.*kFields[i] = kPsxPadControls[i].default_key;
    return b;
}
constexpr PsxKeybinds s_default_binds = default_binds();

// Mouse buttons share one code space with the keyboard: 1 to 511 are SDL scancodes, and button n
// is 512 + n, so 513 is button 1 and 517 is button 5.
constexpr int kMouseFirst = 513;
constexpr int kMouseLast = 517;
constexpr std::size_t kMaxPath = 1023;
// A bindings file is a few kilobytes; anything far larger is not one.
constexpr std::uint64_t kKeybindsMaxBytes = 65536;
const char* const mouse_names[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

// Players are numbered from 1 in the public functions and from 0 in these arrays.
PsxKeybinds s_binds[kPsxKeybindsPlayers] = {s_default_binds, s_default_binds, s_default_binds,
                                            s_default_binds, s_default_binds};
// Code 0 means unbound, so no control has a second binding until a file or a rebind gives it one.
PsxKeybinds s_alt_binds[kPsxKeybindsPlayers] = {};
// While a player's active flag is set, this set stands in for both the primary and the alternate
// one. It is kept apart so that saving never writes it out.
PsxKeybinds s_session_binds[kPsxKeybindsPlayers] = {};
bool s_session_active[kPsxKeybindsPlayers] = {};
// Indexed by the code itself, hence the extra element. A true entry makes that key or button read
// as up for that player.
bool s_suppressed[kPsxKeybindsPlayers][kPsxKeybindsMaxCode + 1] = {};
std::string s_ini_path;

bool valid_player(int player) { return player >= 1 && player <= kPsxKeybindsPlayers; }
// The cast turns a negative index into a huge one, so a single comparison covers both ends.
bool valid_control(int i) { return static_cast<unsigned>(i) < static_cast<unsigned>(kPsxKeybindsControls); }

// Returns a reference, so the same accessor serves reads and writes; the index must already be
// valid.
std::int32_t& code_of(PsxKeybinds& set, int i) { return set.*kFields[i]; }

// The casts to unsigned char matter because std::isspace is undefined for negative char values,
// which bytes outside ASCII can be.
std::string trim(const std::string& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Finds the folder to hold keybinds.ini. "/games/run" gives "/games/keybinds.ini" when run is a
// file and "/games/run/keybinds.ini" when it is a folder; a bare file name leaves the path
// relative to the working directory.
std::string derive_ini_path(const char* exe_path) {
    if (exe_path == nullptr || *exe_path == '\0') return "keybinds.ini";
    std::string arg = exe_path;
    std::string folder;
    const char last = arg.back();
    std::error_code ec;
    if (last == '/' || last == '\\') {
        folder = arg;
    } else if (std::filesystem::is_directory(arg, ec)) {
        folder = arg + "/";
    } else {
        const std::size_t sep = arg.find_last_of("/\\");
        if (sep != std::string::npos) folder = arg.substr(0, sep + 1);
    }
    if (folder.size() > kMaxPath) folder.resize(kMaxPath);
    std::string path = folder + "keybinds.ini";
    if (path.size() > kMaxPath) path.resize(kMaxPath);
    return path;
}

// Covers a save made before psx_keybinds_init has set the path.
const std::string& ini_path() {
    if (s_ini_path.empty()) s_ini_path = "keybinds.ini";
    return s_ini_path;
}

// Builds the full text from the primary and alternate sets in memory, then saves it in one call.
// Returns 1 only when the file was written.
int write_ini(const std::string& path) {
    std::string text =
        "# Tessary Keyboard Keybinds (keyboard -> DualShock).\n"
        "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
        "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
        "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
        "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
        "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
        "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
        "# Each input accepts an optional SECOND binding after a comma - both\n"
        "# assert the input:  cross = X, Mouse1\n"
        "#\n"
        "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
        "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
        "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
        "#\n"
        "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
        "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
        "\n";
    char line[320];
    for (int p = 0; p < kPsxKeybindsPlayers; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        text += line;
        for (int i = 0; i < kPsxKeybindsControls; ++i) {
            const int primary = code_of(s_binds[p], i);
            const int alt = code_of(s_alt_binds[p], i);
            // An alternate of 0 leaves out the comma part, which the parser reads back as no
            // alternate. A primary of 0 is still written, as None, so each control keeps its line.
            if (alt != 0) {
                std::snprintf(line, sizeof line, "%-9s = %s, %s\n", kPsxPadControls[i].key,
                              psx_keybinds_code_name(primary), psx_keybinds_code_name(alt));
            } else {
                std::snprintf(line, sizeof line, "%-9s = %s\n", kPsxPadControls[i].key,
                              psx_keybinds_code_name(primary));
            }
            text += line;
        }
        text += "\n";
    }
    std::string error;
    const psx::PlayerFileWrite wrote = psx::save_player_file(path, text, psx::kKeyBindingsFile, &error);
    if (wrote != psx::PlayerFileWrite::kWritten) {
        // Only an outright failure is reported from here; other results that are not a write just
        // return 0.
        if (wrote == psx::PlayerFileWrite::kFailed)
            psx_message("could not write %s: %s", path.c_str(), error.c_str());
        return 0;
    }
    std::printf("[Keybinds] Wrote %s\n", path.c_str());
    std::fflush(stdout);
    return 1;
}

// Bit 0 of the SDL button mask is button 1, so code 515 tests bit 2. The code must be in the mouse
// range, or the shift count is wrong; held_sc checks that first.
bool mouse_held(int code) { return (psx_sdl_mouse_buttons() >> (code - kMouseFirst)) & 1u; }

// One code of one player (index 0..4), after suppression.
bool held_sc(const bool* keys, int p, int code) {
    bool down = false;
    // The keys array must reach index 511, as its length is not passed in.
    if (code >= 1 && code <= 511) {
        down = keys[code];
    } else if (code >= kMouseFirst && code <= kMouseLast) {
        down = mouse_held(code);
    } else {
        return false;
    }
    // A suppressed code reads as up until it is really seen up, and that sighting lifts the
    // suppression. A key held while suppressed therefore does nothing until it is let go and
    // pressed again. This makes the query change state: a code that is not polled stays
    // suppressed.
    if (s_suppressed[p][code]) {
        if (!down) s_suppressed[p][code] = false;
        return false;
    }
    return down;
}

bool held(const bool* keys, int p, int control) {
    if (s_session_active[p]) return held_sc(keys, p, code_of(s_session_binds[p], control));
    // Both codes are read before they are combined. With a short-circuit, a held primary would
    // hide the alternate from held_sc, and a suppressed alternate let go meanwhile would not be
    // released.
    const bool primary = held_sc(keys, p, code_of(s_binds[p], control));
    const bool alt = held_sc(keys, p, code_of(s_alt_binds[p], control));
    return primary || alt;
}

}  // namespace

int psx_keybinds_name_to_code(const char* name) {
    if (name == nullptr || *name == '\0') return 0;
    // SDL's own names win; the aliases below only help with spellings it does not know, such as
    // "lshift" for "Left Shift".
    if (const int sc = psx_sdl_scancode_from_name(name); sc != 0) return sc;
    std::string text(name);
    // Each alias is far shorter than 31 characters, so a name cut here cannot turn into one of
    // them.
    if (text.size() > 31) text.resize(31);
    text = lower(text);
    struct Alias {
        const char* name;
        int code;
    };
    static constexpr Alias kAliases[] = {
        {"enter", 40},        {"return", 40},      {"tab", 43},       {"space", 44},         {"lshift", 225},
        {"rshift", 229},      {"lctrl", 224},      {"rctrl", 228},    {"lalt", 226},         {"ralt", 230},
        {"backslash", 49},    {"escape", 41},      {"esc", 41},       {"backspace", 42},     {"none", 0},
        {"lmb", 513},         {"mouse left", 513}, {"mmb", 514},      {"mouse middle", 514}, {"rmb", 515},
        {"mouse right", 515}, {"mouse x1", 516},   {"mouse x2", 517},
    };
    for (const Alias& a : kAliases) {
        if (text == a.name) return a.code;
    }
    // "mouse4" gives 512 + 4 = 516, matching kMouseFirst for button 1.
    if (text.size() == 6 && text.compare(0, 5, "mouse") == 0 && text[5] >= '1' && text[5] <= '5') {
        return 512 + (text[5] - '0');
    }
    // An unknown name gives the same 0 as "none", so a misspelt binding ends up unbound.
    return 0;
}

const char* psx_keybinds_code_name(int code) {
    if (code == 0) return "None";
    if (code >= kMouseFirst && code <= kMouseLast) return mouse_names[code - kMouseFirst];
    const char* name = psx_sdl_scancode_name(code);
    // A code without an SDL name is shown the same way as an unbound one.
    return (name && *name) ? name : "None";
}

// Makes one pass over the text and calls fn for each usable line as it is met, storing nothing
// itself. A control given twice produces two calls, so with a callback that assigns, the last one
// wins. Lines it does not understand are skipped silently.
void psx_keybinds_parse(std::string_view text, void (*fn)(const PsxKeybindsEntry&, void*), void* user) {
    if (fn == nullptr) return;
    int player = 0;  // 0: no valid section yet
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Lines of up to 255 characters; a longer line continues as a new one.
        std::size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        if (end - pos > 255) end = pos + 255;
        const std::string line = trim(std::string(text.substr(pos, end - pos)));
        pos = end;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            std::string header = line.substr(1);
            const std::size_t close = header.find(']');
            if (close != std::string::npos) header.resize(close);
            // Cleared before the header is examined, so that the lines below an unknown section or
            // [player9] are dropped and do not land on the previous player.
            player = 0;
            // "player" in lower case only, then a number read like atoi.
            if (header.compare(0, 6, "player") == 0) {
                // A header with no number gives 0, which valid_player rejects.
                const int n = std::atoi(header.c_str() + 6);
                if (valid_player(n)) player = n;
            }
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || player == 0) continue;
        const int control = psx_pad_control_index(trim(line.substr(0, eq)));
        if (control < 0) continue;
        const std::string value = trim(line.substr(eq + 1));
        const std::size_t comma = value.find(',');
        // Without a comma the position is npos and substr takes the whole value. "X, Mouse1" gives
        // "X" here and "Mouse1" for the alternate.
        const std::string primary = trim(value.substr(0, comma));
        PsxKeybindsEntry e{player, control, psx_keybinds_name_to_code(primary.c_str()), 0};
        if (comma != std::string::npos)
            e.alt = psx_keybinds_name_to_code(trim(value.substr(comma + 1)).c_str());
        fn(e, user);
    }
}

// Sets the path, then loads the file into the primary and alternate sets. When nothing exists at
// the path, the bindings in memory are written there as a starting file; in the other failure
// cases both memory and disk are left alone.
void psx_keybinds_init(const char* exe_path) {
    s_ini_path = derive_ini_path(exe_path);
    const std::string& path = s_ini_path;
    std::string why;
    psx::FileRefusal refusal = psx::FileRefusal::kNone;
    std::FILE* f = psx::fopen_regular_file(path, kKeybindsMaxBytes, &why, &refusal);
    if (f == nullptr) {
        std::error_code ec;
        // symlink_status looks at the link itself, so a link with a missing target is not mistaken
        // for an absent file and does not lead to a new one being written.
        const auto st = std::filesystem::symlink_status(path, ec);
        if (st.type() == std::filesystem::file_type::not_found) {
            write_ini(path);
            return;
        }
        std::filesystem::path to;
        std::string link_why;
        if (!psx::follow_file_link(path, to, link_why)) {
            // A link that leads nowhere or round in a loop: the same line a
            // save through it gives, told once for both.
            psx::tell_broken_link(path, link_why, psx::kKeyBindingsFile);
            return;
        }
        // A refusal of kMissing passes through with f still null and is reported by the read_ok
        // check further down.
        if (refusal != psx::FileRefusal::kMissing) {
            psx_message("cannot read %s: %s; keeping the current key bindings", path.c_str(), why.c_str());
            return;
        }
    }
    std::string text;
    bool read_ok = f != nullptr;
    if (f != nullptr) {
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        // fread returns 0 both at the end of the file and on an error, so only ferror tells them
        // apart, and it has to be asked before the file is closed.
        read_ok = std::ferror(f) == 0;
        std::fclose(f);
    }
    if (!read_ok) {
        // The file is there but cannot be read right now: never replace the
        // player's bindings (in memory or on disk) because of that.
        psx_message("cannot read %s; keeping the current key bindings", path.c_str());
        return;
    }
    // Parsing starts only once the whole file has been read, so a read error cannot leave half of
    // the bindings applied. Controls the file does not mention keep their current codes.
    psx_keybinds_parse(
        text,
        [](const PsxKeybindsEntry& e, void*) {
            code_of(s_binds[e.player - 1], e.control) = e.primary;
            // Assigned even when it is 0, so a line without a comma removes an earlier alternate.
            code_of(s_alt_binds[e.player - 1], e.control) = e.alt;
        },
        nullptr);
    // Only primary codes count here: a player whose primaries are all None gets the default map
    // back, while the alternates stay as parsed.
    for (PsxKeybinds& set : s_binds) {
        bool any = false;
        for (int i = 0; i < kPsxKeybindsControls; ++i) any = any || code_of(set, i) != 0;
        if (!any) set = s_default_binds;
    }
    std::printf("[Keybinds] Loaded %s\n", path.c_str());
    std::fflush(stdout);
}

int psx_keybinds_save() { return write_ini(ini_path()); }

// Hands out the live array, player 1 first. Writes through it take effect at once and bypass the
// duplicate clearing done by the setters.
PsxKeybinds* psx_keybinds_get() { return s_binds; }

int psx_keybinds_button_count() { return kPsxKeybindsControls; }

const char* psx_keybinds_button_name(int i) { return valid_control(i) ? kPsxPadControls[i].key : "?"; }

const char* psx_keybinds_button_label(int i) { return valid_control(i) ? kPsxPadControls[i].label : "?"; }

int psx_keybinds_get_button(int player, int i) {
    if (!valid_player(player) || !valid_control(i)) return 0;
    return code_of(s_binds[player - 1], i);
}

// Takes the code away from the player's other controls before assigning it, so one key does not
// drive two of them. Other players may use the same code. The change stays in memory until
// psx_keybinds_save.
void psx_keybinds_set_button(int player, int i, int code) {
    if (!valid_player(player) || !valid_control(i)) return;
    PsxKeybinds& primary = s_binds[player - 1];
    PsxKeybinds& alt = s_alt_binds[player - 1];
    if (code != 0) {
        for (int j = 0; j < kPsxKeybindsControls; ++j) {
            if (j != i && code_of(primary, j) == code) code_of(primary, j) = 0;
            // There is no exception for control i here: if its alternate already holds this code,
            // the code moves to the primary instead of being listed twice.
            if (code_of(alt, j) == code) code_of(alt, j) = 0;
        }
    }
    code_of(primary, i) = code;
}

int psx_keybinds_get_button_alt(int player, int i) {
    if (!valid_control(i)) return 0;
    // A player out of range is read as player 1, unlike in psx_keybinds_get_button, which returns
    // 0.
    const int p = valid_player(player) ? player - 1 : 0;
    return code_of(s_alt_binds[p], i);
}

void psx_keybinds_set_button_alt(int player, int i, int code) {
    if (!valid_control(i)) return;
    if (!valid_player(player)) {
        code_of(s_alt_binds[0], i) = code;
        return;
    }
    PsxKeybinds& primary = s_binds[player - 1];
    PsxKeybinds& alt = s_alt_binds[player - 1];
    if (code != 0) {
        for (int j = 0; j < kPsxKeybindsControls; ++j) {
            // The mirror of the primary setter: a code already used as this control's own primary
            // moves to the alternate, leaving the primary unbound.
            if (code_of(primary, j) == code) code_of(primary, j) = 0;
            if (j != i && code_of(alt, j) == code) code_of(alt, j) = 0;
        }
    }
    code_of(alt, i) = code;
}

// Restores the saved sets in memory only; session bindings, suppressions and the file are not
// touched.
void psx_keybinds_reset_player(int player) {
    if (!valid_player(player)) return;
    s_binds[player - 1] = s_default_binds;
    s_alt_binds[player - 1] = PsxKeybinds{};
}

int psx_keybinds_set_session_player(int player, const PsxKeybinds* binds) {
    if (!valid_player(player) || binds == nullptr) return 0;
    // The set is copied, so the caller's object need not outlive the call.
    s_session_binds[player - 1] = *binds;
    s_session_active[player - 1] = true;
    return 1;
}

void psx_keybinds_clear_session_players() {
    // Dropping the flags is enough, since a session set is not read while its flag is false.
    for (bool& active : s_session_active) active = false;
}

// Ends in one of two ways: held_sc sees the code up, or psx_keybinds_release_control is called. A
// code bound to none of the player's controls is not polled, so only the second way works for it.
void psx_keybinds_suppress_control(int player, int code) {
    if (valid_player(player) && code >= 1 && code <= kPsxKeybindsMaxCode)
        s_suppressed[player - 1][code] = true;
}

void psx_keybinds_release_control(int player, int code) {
    if (valid_player(player) && code >= 1 && code <= kPsxKeybindsMaxCode)
        s_suppressed[player - 1][code] = false;
}

int psx_keybinds_control_suppressed(int player, int code) {
    if (!valid_player(player) || code < 1 || code > kPsxKeybindsMaxCode) return 0;
    return s_suppressed[player - 1][code] ? 1 : 0;
}

// The word is active low: it starts as -1, all bits set, and each held control clears its own. A
// mask of 0x4000 turns 0xFFFFFFFF into 0xFFFFBFFF. Bad arguments also give -1, the same as nothing
// pressed.
int psx_keybinds_pad_word(const bool* keys, int player) {
    if (keys == nullptr || !valid_player(player)) return -1;
    int word = -1;
    for (int i = 0; i < kPsxKeybindsControls; ++i) {
        // Controls with no pad bit are passed over before held is called, so they are not polled
        // here.
        if (kPsxPadControls[i].pad_mask != 0 && held(keys, player - 1, i))
            word &= ~static_cast<int>(kPsxPadControls[i].pad_mask);
    }
    return word;
}

// Writes only the axes that have a held direction, so the caller must fill out with resting or
// gamepad values first. The order is left X, left Y, right X, right Y.
void psx_keybinds_sticks(const bool* keys, int player, unsigned char out[4]) {
    if (keys == nullptr || out == nullptr || !valid_player(player)) return;
    const int p = player - 1;
    const int axes[4][2] = {{kLsLeft, kLsRight}, {kLsUp, kLsDown}, {kRsLeft, kRsRight}, {kRsUp, kRsDown}};
    for (int a = 0; a < 4; ++a) {
        if (held(keys, p, axes[a][0])) out[a] = 0;
        // Tested second, so with opposite directions held, right or down wins with 255.
        if (held(keys, p, axes[a][1])) out[a] = 255;
    }
}

int psx_keybinds_dpad_active(const bool* keys, int player) {
    if (keys == nullptr || !valid_player(player)) return 0;
    const int p = player - 1;
    bool any = false;
    // held comes first in the expression so that all four directions are polled even after one is
    // found; each poll may lift a suppression.
    for (int c : {kUp, kDown, kLeft, kRight}) any = held(keys, p, c) || any;
    return any ? 1 : 0;
}

void psx_keybinds_host_keys(const bool* src, bool* dst) {
    if (dst == nullptr) return;
    if (src == nullptr) {
        std::memset(dst, 0, kPsxKeybindsKeyboardKeys * sizeof(bool));
        return;
    }
    std::memcpy(dst, src, kPsxKeybindsKeyboardKeys * sizeof(bool));
    for (int code = 1; code < kPsxKeybindsKeyboardKeys; ++code) {
        // Only player 1's suppressions are applied. They are read and not cleared here, so the
        // order of this call and the pad queries can change what the host sees in the frame when a
        // key is let go.
        if (s_suppressed[0][code]) dst[code] = false;
    }
}

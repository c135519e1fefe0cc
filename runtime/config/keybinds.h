// Keyboard and mouse bindings of up to five players (keybinds.ini): each
// of 24 pad controls has a primary and an optional alternate binding.
//
// Binding codes: 0 unbound, 1..511 an SDL scancode (index into the
// keyboard state array), 512 reserved (never held), 513..517 mouse
// buttons 1..5 (left, middle, right, first side, second side).
//
// Plain file-level state, used from the thread that polls input.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int kPsxKeybindsPlayers = 5;
inline constexpr int kPsxKeybindsControls = 24;
inline constexpr int kPsxKeybindsMaxCode = 517;
inline constexpr int kPsxKeybindsKeyboardKeys = 512;

// One player's binding set, in the order of the control list.
struct PsxKeybinds {
    std::int32_t up, down, left, right;
    std::int32_t cross, circle, square, triangle;
    std::int32_t l1, r1, l2, r2, l3, r3;
    std::int32_t start, select;
    std::int32_t ls_up, ls_down, ls_left, ls_right;
    std::int32_t rs_up, rs_down, rs_left, rs_right;
};

// Loads "keybinds.ini" from the folder of `exe_path` (or the folder itself
// when the argument ends in a separator or names a folder). A missing file
// is created from the current bindings; an existing file that cannot be
// read is left alone and the current bindings stay in force.
void psx_keybinds_init(const char* exe_path);
// Writes the current bindings (atomically); 0 on failure.
int psx_keybinds_save();

// The primary bindings of players 1..5.
PsxKeybinds* psx_keybinds_get();

int psx_keybinds_button_count();
const char* psx_keybinds_button_name(int i);   // "?" out of range
const char* psx_keybinds_button_label(int i);  // "?" out of range

// Players are 1..5, controls 0..23.
int psx_keybinds_get_button(int player, int i);
void psx_keybinds_set_button(int player, int i, int code);
int psx_keybinds_get_button_alt(int player, int i);
void psx_keybinds_set_button_alt(int player, int i, int code);
void psx_keybinds_reset_player(int player);

// A whole binding set imposed on a player slot (primaries only), in place
// of the slot's own bindings; never written to the file.
int psx_keybinds_set_session_player(int player, const PsxKeybinds* binds);
void psx_keybinds_clear_session_players();

// A suppressed code reads as not held until it is next seen released.
void psx_keybinds_suppress_control(int player, int code);
void psx_keybinds_release_control(int player, int code);
int psx_keybinds_control_suppressed(int player, int code);

// `keys` is SDL's keyboard state (512 entries). The pad word starts with
// every bit set and clears the pad mask of each held digital control
// (active low); -1 for a bad player or null keys.
int psx_keybinds_pad_word(const bool* keys, int player);
// Stick bytes of held directions: out[0] left X, out[1] left Y, out[2]
// right X, out[3] right Y (0 for left/up, 255 for right/down; bytes of
// unheld axes are left alone).
void psx_keybinds_sticks(const bool* keys, int player, unsigned char out[4]);
int psx_keybinds_dpad_active(const bool* keys, int player);
// Copies the keyboard state and clears the keys player 1 has suppressed.
void psx_keybinds_host_keys(const bool* src, bool* dst);

// One binding line of keybinds.ini: player 1..5, control 0..23 (in the order
// of the shared control table, config/pad_controls.h) and the codes of its
// primary and alternate values (the alternate 0 when the line has no comma).
struct PsxKeybindsEntry {
    int player;
    int control;
    int primary;
    int alt;
};
// Calls fn with every binding line of a keybinds.ini text, in file order, as
// the game and the launcher both read the file: "[player1]".."[player5]"
// sections (lower-case "player", number read like atoi), '#' and ';'
// comment lines, control keys in any case, key names and aliases through
// psx_keybinds_name_to_code; lines of up to 255 characters (a longer line
// continues as a new one).
void psx_keybinds_parse(std::string_view text, void (*fn)(const PsxKeybindsEntry&, void*), void* user);

// Code of a key or mouse name as written in the file (0 when unknown): an
// SDL scancode name, or one of the aliases ("enter", "esc", "lshift",
// "Mouse1".."Mouse5", "lmb", "mouse left", "mouse x2" ...).
int psx_keybinds_name_to_code(const char* name);
// Name written for a code: "None", "Mouse1".."Mouse5" or SDL's key name.
const char* psx_keybinds_code_name(int code);

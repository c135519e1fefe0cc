// The launcher's generic keyboard store for two players of a console with
// up to sixteen digital buttons, kept in keybinds.ini beside the
// executable: sections [player1] and [player2], one "button = key" line per
// button with SDL key names. The binding editor uses it for consoles that
// have no store of their own (the PlayStation build reads its richer format
// of the same name instead). Player 2 addresses the second block, every
// other player number the first.
#pragma once

#include <cstdint>

constexpr int kLoomkitButtons = 16;

int loomkit_keybinds_init(const char* exe_path);
// The live record: two players x 16 scancodes (0 unbound).
int (*loomkit_keybinds_get())[kLoomkitButtons];
int loomkit_keybinds_button_count();
const char* loomkit_keybinds_button_name(int index);  // "?" out of range
int loomkit_keybinds_get_button(int player, int index);
void loomkit_keybinds_set_button(int player, int index, int scancode);
void loomkit_keybinds_reset_player(int player);
// Publishes the file; 0 when it cannot be written.
int loomkit_keybinds_save();
// The player's held buttons in a SNES joypad word from a keyboard state
// indexed by scancode; 0 for a null array.
std::uint16_t loomkit_keybinds_read_player(const std::uint8_t* key_state, int player);

// The launcher's copy of keybinds.ini: which keys or mouse buttons press
// each of the 24 controls of the five PlayStation players' pads, a primary
// and an alternate slot each. Read once (and again through
// lmk_psx_binds_init), written through at every change, published
// atomically. The file's grammar, key names and aliases are the game's own
// (config/keybinds.h); the control order is the launcher's pages'.
//
// Players are 0..4, controls 0..23 in kPsxKbKeyName's order, slot 1 the
// alternate and any other slot the primary. Codes: 0 unbound, an SDL
// scancode 1..511, 513..517 mouse buttons 1..5. The UI thread only.
#pragma once

inline constexpr int kPsxBindsPlayers = 5;
inline constexpr int kPsxBindsControls = 24;

extern const char* const kPsxKbKeyName[kPsxBindsControls];

void lmk_psx_binds_init(const char* path);
int lmk_psx_binds_get(const char* path, int player, int control);
void lmk_psx_binds_set(const char* path, int player, int control, int code);
int lmk_psx_binds_get_slot(const char* path, int player, int control, int slot);
void lmk_psx_binds_set_slot(const char* path, int player, int control, int slot, int code);
void lmk_psx_binds_save(const char* path);
void lmk_psx_binds_reset(const char* path, int player);

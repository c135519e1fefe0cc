// The launcher's binding editor: the operations through which the controller
// page shows and changes the players' controls. It loads the binding stores
// when the launcher starts, keeps the model's labels in step with them,
// writes every change through to keybinds.ini, input.ini and config.ini,
// matches the players' gamepads to the attached ones every frame, and
// records each gamepad player's profile in input.ini before the game starts.
//
// Players are numbered 1..8 unless said otherwise, controls 0..23 in the
// order of the launcher's pages. Every call looks at the model's console
// family and uses that family's stores: the PlayStation's keybinds.ini and
// input.ini; N64 input.cfg with its input.ini; the NES keybinds.ini; the
// Genesis settings.ini; the Game Boy runtime_prefs.ini; the two-player
// keybinds.ini (SNES, GBA and any other) with the SNES gamepad list in
// config.ini. Out-of-range arguments, a null model or a player without the
// gamepad a call needs change nothing. The launcher's UI thread only.
#pragma once

#include <cstdint>

#include "launcher_model.h"

// Remembers both paths (kept by reference: the strings must outlive the
// launcher; null or empty: "config.ini" and "keybinds.ini" in the working
// folder), loads the keyboard and gamepad stores (input.ini beside the
// keybinds file), names the players' gamepads, and fills every label.
void launcher_binds_load(LauncherModel* model, const char* config_path, const char* binds_path);
void launcher_binds_refresh(LauncherModel* model);

// Keyboard codes: SDL scancodes, 0 to unbind, 512 + n for mouse button n.
void launcher_binds_set_button_slot(LauncherModel* model, int player, int control, int slot, int code);
void launcher_binds_set_button(LauncherModel* model, int player, int control, int code);
// kind 1: SDL gamepad button `code`; kind 2: SDL axis `code` with `sign`;
// any other kind unbinds.
void launcher_binds_set_pad_button(LauncherModel* model, int player, int control, int kind, int code,
                                   int sign);
void launcher_binds_reset_player(LauncherModel* model, int player);

void launcher_binds_save_psx_keyboard(LauncherModel* model, int player);
void launcher_binds_save_psx_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel* model, int player, const char* new_name);
void launcher_binds_delete_psx_gamepad(LauncherModel* model, int player);
// player_index 0..7 (clamped): after the user picked a remembered gamepad.
void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int player_index);
void launcher_binds_hydrate_psx_pad_names(LauncherModel* model);
int launcher_binds_psx_known_count();
int launcher_binds_psx_known_at(int index, char* key_out, int key_len, char* name_out, int name_len);
int launcher_binds_psx_name_is_custom(const char* key);

// Every launcher frame, with the gamepads attached now: gives each gamepad
// player a gamepad and follows them being plugged and unplugged. Touches the
// files only when an attached gamepad's name changes.
void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const PadAttached* pads, int count);
// Once before the game starts: writes every gamepad player's profile (name,
// dead zone, mapping) into input.ini for the game to find.
void launcher_binds_prepare_psx_launch(LauncherModel* model, const PadAttached* pads, int count);

// The other families' own operations (each does nothing for another
// family). N64: one slot of an input (field = the store's kind; the key
// device for field 1, else the player's device), the named gamepads.
void launcher_binds_set_field(LauncherModel* model, int player, int control, int slot, int field, int value);
void launcher_binds_save_n64_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_n64_gamepad(LauncherModel* model, int player);
// SNES: the per-gamepad profile sections of config.ini (players 1..2).
int launcher_binds_snes_profile_exists(LauncherModel* model, int player);
void launcher_binds_save_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player);
// Every frame: gives the SNES gamepad players an attached gamepad and names.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const PadAttached* pads, int count);
// NES: the light-gun flags (used by the model's toggles when the host keeps
// no bindings of its own) and the twelve camera keys.
void launcher_binds_set_zapper(int mouse, int crosshair);
void launcher_binds_set_camera(LauncherModel* model, int index, int code);
void launcher_binds_reset_camera(LauncherModel* model);
void launcher_binds_refresh_camera(LauncherModel* model);

// Hotkeys 0..18: binds `index` to the key with the SDL modifier bits held
// at capture (keycode 0 clears it), written into config.ini's KeyMap
// section, and shows it.
void launcher_binds_set_hotkey(LauncherModel* model, int index, std::int32_t keycode,
                               std::uint32_t modifiers);
// The hotkey's key in the KeyMap section ("Fullscreen" ...); "" out of range.
const char* launcher_binds_hotkey_key(int index);

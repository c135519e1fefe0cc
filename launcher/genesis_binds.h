// The Genesis binding store: the keyboard key and gamepad source of the
// twelve controls of up to four pads, kept in settings.ini, one section
// "[input.p%d]" per player ("key.<control> = <scancode>", "pad.<control> =
// button:<n> | axis:<n>:<+|-> | none"). Each change rewrites only the
// changed player's section; every other line keeps its place. Players 0..3,
// controls 0..11. The launcher's UI thread only.
#pragma once

constexpr int kGenesisPlayers = 4;
constexpr int kGenesisControls = 12;

void lmk_genesis_binds_init(const char* path);
int lmk_genesis_binds_get_key(const char* path, int player, int control);
// kind 0 unbound, 1 button, 2 axis (sign -1 or +1); returns the sign.
int lmk_genesis_binds_get_pad(const char* path, int player, int control, int* kind, int* code, int* sign);
void lmk_genesis_binds_set_key(const char* path, int player, int control, int scancode);
void lmk_genesis_binds_set_pad(const char* path, int player, int control, int kind, int code, int sign);
void lmk_genesis_binds_reset(const char* path, int player);

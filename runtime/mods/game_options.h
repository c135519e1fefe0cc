// Game options persistence: game settings that live only in guest RAM
// (declared by the game description) are read back from a small key=value
// file when the host arms the module, offered to the game's own stores, and
// written from guest RAM when the process exits.
#pragma once

#include <stdint.h>

#include "mods/game_options_debug.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GAME_OPTIONS_MAX 32

// Arms the module for up to 32 options (a second call starts over) and
// loads the remembered values of `path`. Sizes other than 2 count as 1; a
// null name is kept as "f"; null ranges accept every int32 value.
void game_options_configure(const char *path, const int32_t *addrs, const uint8_t *sizes,
                            const char *const *names, const int32_t *mins, const int32_t *maxs, int count);
// The value a game store to `address` should write: the remembered value
// of the first option at that address (any segment), else `value`.
uint32_t psx_game_option_store(uint32_t address, uint32_t value);
// Publishes the options' current guest values to the file (atomically).
// Nothing is written while disarmed, when every value is 0 and no file
// was read, or when the file is of a newer format.
void game_options_save_now(void);

#ifdef __cplusplus
}
#endif

// The game options' debug report while the mod runtime's game options are
// not part of this build: an empty object. The game options of the mod
// runtime replace this file.

#include "mods/game_options_debug.h"

extern "C" void game_options_debug_json(char *out, size_t n) {
    if (out && n > 2) out[0] = '{', out[1] = '}', out[2] = '\0';
}

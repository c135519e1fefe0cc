// The game options' report to the debug server.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes the game options as one JSON object into out (n bytes).
void game_options_debug_json(char *out, size_t n);

#ifdef __cplusplus
}
#endif

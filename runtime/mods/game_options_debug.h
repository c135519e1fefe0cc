// The game options' report to the debug server.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes the game options as one JSON object into out (n bytes; options
// that do not fit are left out whole, so the text stays valid JSON when n
// holds at least its head). Returns the length of the whole report, which
// is n or more when something was left out.
int game_options_debug_json(char *out, size_t n);

#ifdef __cplusplus
}
#endif

// Text translation's report to the debug server.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Writes one JSON value for the command `sub` ("stats" when null; "reload",
// "vpatch", "glyph", "todo", anything else lists every captured string)
// into out (n bytes, NUL-terminated) and returns its length. A result of n
// or more means even the smallest whole answer did not fit; 0 when out is
// null or n <= 0.
int text_xlate_debug_json(const char *sub, char *out, int n);

#ifdef __cplusplus
}
#endif

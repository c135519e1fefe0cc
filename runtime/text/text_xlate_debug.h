// Text translation's report to the debug server.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Writes the JSON of report `sub` ("stats", ...) into out (n bytes) and
// returns its length, or -1 when there is nothing to report.
int text_xlate_debug_json(const char *sub, char *out, int n);

#ifdef __cplusplus
}
#endif

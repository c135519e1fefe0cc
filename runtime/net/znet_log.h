// Diagnostic lines of the znet_ library on standard error; each format
// carries its own prefix ("znet: ", "zell-net: ", "znet_ice: ").
#pragma once

#include <stdarg.h>
#include <stdint.h>

// Formats the line and writes it to standard error in one write (a newline
// is added when the text has none), flushing buffered output first.
void znet_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Reads an environment variable as a whole decimal number; false (and *out
// untouched) when it is unset, empty, not decimal or above 4294967295.
bool znet_env_u32(const char* name, uint32_t* out);

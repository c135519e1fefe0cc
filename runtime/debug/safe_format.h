#pragma once
// printf-style formatting that is safe inside a signal handler: no locale,
// no heap, no stdio. Supports %% %c %s %p and d i u x X with the length
// modifiers l, ll and z, the '0' flag and a field width.

#include <stdarg.h>
#include <stddef.h>

// Writes at most cap - 1 characters and a NUL (when cap > 0); returns the
// length the whole text would have.
size_t safe_vformat(char *out, size_t cap, const char *fmt, va_list ap);
size_t safe_format(char *out, size_t cap, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

#pragma once
// One-line messages for the player and the maintainer: "tessary: " and the
// text, written to standard error as one whole line.

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

// Formats "tessary: <fmt...>" and ends it with one newline (added when the
// text has none). Buffered standard output and error are flushed first so
// the line lands after what was printed before it, and the line goes out
// in one write so lines from two threads or two streams never interleave.
// Text beyond 2 KiB is cut.
void psx_message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void psx_message_v(const char *fmt, va_list ap);

#ifdef __cplusplus
}
#endif

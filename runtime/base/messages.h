#pragma once
// One-line messages for the player and the maintainer: "tessary: " and the
// text, written to standard error as one whole line; the standard-output
// forms serve the lines that a driving script reads there.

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

// psx_message for a line that more than one reader of the same file may
// reach (a refused disc image read by the disc check, the mount and the
// fingerprint): the line is written the first time only. Returns 1 when it
// was written.
int psx_message_once(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The same line on standard output.
void psx_message_out(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// A whole line on standard output exactly as formatted, without the prefix
// (for lines with a prefix of their own, such as "tessary runtime: ").
void psx_line_out(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The same on standard error.
void psx_line_err(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

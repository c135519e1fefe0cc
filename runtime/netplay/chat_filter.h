// The local chat word filter and the chat report text. Received chat lines
// pass through the filter, which folds look-alike characters (case,
// accents, Greek and Cyrillic variants, full-width forms, digits and symbols
// used as letters) and replaces listed words with asterisks, tolerating
// repeated letters and separators inside longer words. Called only from the
// thread that owns the lobby clients: the word list and work arrays are
// module statics without a lock, and nothing is allocated per call.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The built-in word list (one entry per line, "~" for anywhere words).
extern const char* const k_words_text;

// Rewrites text (UTF-8, zero-terminated within cap bytes) in place with
// listed words replaced by asterisks; the number of words replaced. Returns
// 0 and leaves the text alone when the filter is off, the text is malformed
// UTF-8 or longer than 1024 code points, or nothing matched.
int znet_chat_filter_apply(char* text, size_t cap);

// Copies src into dst (at most cap - 1 bytes; empty for a null src) and
// filters the copy; the number of words replaced.
int znet_chat_filter_copy(const char* src, char* dst, size_t cap);

// 1 when the filter is on and has words. ZNET_CHAT_FILTER whose first
// character is 0, f, F, n or N turns it off, read once at the first use.
int znet_chat_filter_enabled();
int znet_chat_filter_word_count();

// A chat text as a player is shown it, copied from src into dst (at most
// cap - 1 bytes, whole characters only): line breaks, tabs and the line and
// paragraph separators become spaces; other control characters (C0, DEL,
// C1) and the marks and overrides that change the text's direction are
// left out; a byte that does not start valid UTF-8 becomes U+FFFD. The
// stored line keeps its text as sent (a report names it by its id). The
// number of characters changed.
int znet_chat_display_copy(const char* src, char* dst, size_t cap);

// The form a code point is compared in.
uint32_t fold(uint32_t code_point);

// The chat report a player sends to the lobby server: its JSON text in buf,
// its length, or 0 when it does not fit, cap is below 64 or no message id
// is given. context: game, game version, platform, server, lobby, scope
// (null entries and a null context count as empty). At most 16 ids are
// sent; the note is cut to 500 bytes.
int znet_chat_report_build(char* buf, size_t cap, const char* const* mids, int mid_count, const char* reason,
                           const char* note, const char* const* context);

// Reading values out of lobby JSON text by key, and escaping texts for
// insertion into JSON written with format strings. A key is found at its
// first occurrence in document order at any depth, but only where the text
// holds a key (a string followed by ':'): text inside string values never
// matches, so a chat line cannot carry keys of its own. Whole messages are
// checked with a real JSON parser first (lobby_message_check).
#pragma once

#include <stddef.h>

// The first character of key's value (white space skipped), or null when
// the text holds no such key.
const char* json_key_value(const char* json, const char* key);

// The end of the JSON string starting at p ('"'): the position after its
// closing quote, or null when the text ends first.
const char* json_string_end(const char* p);

// Checks a whole server message with a JSON parser: one object, the fields
// the client reads of the right kind (texts are strings, counts, slots,
// ports and the like integers in their range). 1 when it may be acted on;
// 0 with a short reason in why (cap bytes) otherwise.
int lobby_message_check(const char* text, char* why, size_t cap);

// The string value of key, unescaped (the JSON escapes, \uXXXX to UTF-8; a
// backslash before any other character gives that character), cut to at
// most cap - 1 bytes without splitting a UTF-8 sequence.
// Returns out, or null: a missing key empties out; a missing ':' or a value
// that is not a string leaves out unchanged.
char* json_get_str(const char* json, const char* key, char* out, size_t cap);

// The integer after the key's ':' (a non-numeric value gives 0); def when
// the key is missing or the number is not an integer within int's range.
int json_get_int(const char* json, const char* key, int def);

// 1 for a value starting "true", 0 for "false", else def.
int json_get_bool(const char* json, const char* key, int def);

// Strict string reading for mod package fields: 1 with the value (or an
// empty value for a missing key), 0 with out emptied for anything else (no
// ':', not a string, longer than cap - 1, a control character, an escape
// other than \" \\ \/ \n \r \t, no closing quote).
int json_get_mod_str(const char* json, const char* key, char* out, size_t cap);

// Size of json_extract_object's output buffer.
constexpr size_t kJsonObjectCap = 512;

// Copies the object value of key, braces included, into out (kJsonObjectCap
// bytes). 1 when its braces balance within 511 characters, else 0 with out
// emptied. Braces inside strings do not count.
int json_extract_object(const char* json, const char* key, char* out);

// Like json_extract_object without a length limit: a malloc'd copy of the
// object the caller frees with free(), or null.
char* handoff_object(const char* json, const char* key);

// Copies src into dst (cap bytes, always terminated when cap > 0) for use
// between double quotes: '"' and '\\' get a backslash, newline, carriage
// return and tab become \n \r \t, other control characters are dropped,
// everything else (UTF-8 included) is copied. Stops before an escape pair
// would reach cap - 2 characters and when cap - 2 characters are written.
void json_escape(const char* src, char* dst, size_t cap);

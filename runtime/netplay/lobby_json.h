// Reading values out of lobby JSON text by key search, and escaping texts
// for insertion into JSON written with format strings. A key is found at its
// first quoted occurrence anywhere in the text (any depth, even inside a
// string); the value is read after the next ':' that follows. The lobby
// protocol is laid out for this rule, so these readers are protocol
// behaviour, not a general JSON parser.
#pragma once

#include <stddef.h>

// The string value of key, unescaped ("\n", "\r", "\t"; a backslash before
// any other character gives that character), cut to cap - 1 characters.
// Returns out, or null: a missing key empties out; a missing ':' or a value
// that is not a string leaves out unchanged.
char* json_get_str(const char* json, const char* key, char* out, size_t cap);

// The decimal number after the key's ':' (a non-numeric value gives 0);
// def only when the key or its ':' is missing.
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

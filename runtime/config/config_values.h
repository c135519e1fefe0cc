// Internal to the configuration readers: the text of a value as the file
// wrote it, integers that the TOML library capped, and the one-line
// warning for a value a reader did not take as written. Includes toml11,
// so only the readers' own .cpp files (and their tests) include it.
#pragma once

#include "config/toml_reader.h"

#include <string>

namespace TessaryV4::config_detail {

// The value's text exactly as written in its file (cut to 60 characters),
// or "?" when its place in the file is unknown.
std::string value_text(const toml::value& v);

// True for an integer the file wrote beyond the 64-bit range, which the
// TOML library reads as the nearest 64-bit limit.
bool integer_overflowed(const toml::value& v);

// One line on standard error: "tessary: <file>: <key> = <text> <what>",
// with the file the value was read from and its text as written. `key`
// names the table and the key ("[video] window_width"); `what` says what
// is wrong and what is used instead.
void warn_value(const toml::value& v, const std::string& key, const std::string& what);
// The same line's text, without the "tessary: " prefix, for a reader that
// says each line once.
std::string value_warning(const toml::value& v, const std::string& key, const std::string& what);

// Warns about every integer of a parsed file that does not fit in 64 bits
// (table and key named, the 64-bit value it reads as stated), walking
// nested tables and arrays.
void warn_capped_integers(const toml::value& root);

}  // namespace TessaryV4::config_detail

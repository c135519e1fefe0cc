// The caps every TOML file meets before it is parsed: whole size, line
// length, nesting depth and the parser's work. The TOML parser recurses once
// per nesting level and copies a value's whole line while it reads the value,
// so a file beyond these caps could exhaust the stack or take minutes; it is
// refused as a whole instead, the way a syntax error is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace TessaryV4 {

// At these two caps the slowest shape of file for the parser (lines of small
// inline tables) takes about 0.4 s; every real file takes milliseconds.
inline constexpr std::size_t kConfigMaxBytes = 131072;
inline constexpr std::size_t kConfigMaxLineBytes = 2048;
// Levels of tables, arrays and inline tables, counting every part of a
// dotted key as one level.
inline constexpr int kConfigMaxDepth = 32;

// The parser's work on a text, estimated before it runs in units of about a
// nanosecond of a current desktop processor: every byte of a line (its line
// feed included) costs 170, every key or table header 10000, every array
// element or inline table 2500 and every key inside an inline table 5000,
// and each of these once more the length of its line in bytes (the parser
// copies the line for each; a key inside an inline table and a text value
// twice). A dotted key or table name costs this once for each of its parts
// (`a.b.c` three times): the parser reads, looks up and makes a table for
// every part.
// The estimate runs above the time measured for every shape of file, so a
// text within the default budget parses in under half a second. Real
// configuration files use a small part of it; of the files the two caps
// above allow, only the densest (every line packed with empty arrays or
// small inline tables) go past it.
inline constexpr std::uint64_t kTomlParseBudget = 400000000;

enum class ConfigFileRead {
    kOk,
    kMissing,     // nothing at the path
    kUnreadable,  // not a regular file, or the read failed
    kOverLimit,   // read, but beyond one of the caps (a syntax error)
};

// Reads a configuration file whole (a regular file only) and checks it
// against the caps. Anything but kOk leaves a one-clause reason naming the
// limit or the fault, e.g. "200000 bytes, over the 131072-byte limit for
// configuration files" or "nesting deeper than 32 levels at line 3".
ConfigFileRead read_config_file(const std::filesystem::path& path, std::string& text, std::string& reason);

// The UTF-8, line-length, nesting and parser-work caps on text already in
// memory; false with the reason. Readers of TOML files other than the
// configuration (whose values may be long, such as hex pixel data) give a
// line cap and a work budget of their own.
bool config_text_within_limits(std::string_view text, std::string& reason,
                               std::size_t max_line_bytes = kConfigMaxLineBytes,
                               std::uint64_t max_parse_work = kTomlParseBudget);

// Well-formed UTF-8 throughout: no stray continuation byte, overlong
// form, surrogate, code point above U+10FFFF or cut-short sequence.
bool config_text_is_utf8(std::string_view text);

}  // namespace TessaryV4

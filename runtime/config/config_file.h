// The caps every TOML configuration file meets before it is parsed: whole
// size, line length and nesting depth. The TOML parser recurses once per
// nesting level and spends time in proportion to a line's length for every
// value on it, so a file beyond these caps could exhaust the stack or take
// minutes; it is refused as a whole instead, the way a syntax error is.
#pragma once

#include <cstddef>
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

// The UTF-8, line-length and nesting caps on text already in memory; false
// with the reason. Readers of TOML files other than the configuration (whose
// values may be long, such as hex pixel data) give a line cap of their own.
bool config_text_within_limits(std::string_view text, std::string& reason,
                               std::size_t max_line_bytes = kConfigMaxLineBytes);

}  // namespace TessaryV4

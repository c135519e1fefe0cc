// The one way the program parses TOML. The text is read as a regular file
// within a size cap and checked before the parser sees it (UTF-8 throughout,
// line length, nesting depth and an estimate of the parser's work, see
// config/config_file.h); failures, the parser's own included, are one line
// without an excerpt of the file. The parser itself is instantiated in this
// reader's .cpp only; callers include this header for the value types.
#pragma once

#include "config/config_file.h"

#include <toml.hpp>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace TessaryV4 {

// A parsed document whose tables keep their keys in byte order (the mod
// package files); toml::value keeps the library's own hashed tables.
using TomlOrderedValue = toml::basic_value<toml::discard_comments, std::map, std::vector>;

// What one kind of file may hold; the defaults are the configuration caps.
struct TomlLimits {
    std::uint64_t max_bytes = kConfigMaxBytes;
    std::size_t max_line_bytes = kConfigMaxLineBytes;
    std::uint64_t max_parse_work = kTomlParseBudget;
};

// A file or text that was not parsed. what() is "<name>: <reason>" on one
// line; reason() is the reason alone, such as "no such file", "200000
// bytes, over the 131072-byte limit", "nesting deeper than 32 levels at
// line 3" or "missing key-value separator `=` (should be `=`) at line 2".
class TomlReadError : public std::runtime_error {
public:
    enum class Kind {
        kMissing,     // nothing at the path
        kUnreadable,  // not a regular file, too large, or the read failed
        kOverLimit,   // read, but beyond a cap on its text
        kSyntax,      // the parser refused it
    };
    TomlReadError(Kind kind, const std::string& name, std::string reason)
        : std::runtime_error(name + ": " + reason), kind_(kind), reason_(std::move(reason)) {}
    Kind kind() const { return kind_; }
    const std::string& reason() const { return reason_; }

private:
    Kind kind_;
    std::string reason_;
};

// Parses text already in memory; `name` names it in messages. Throws
// TomlReadError (kOverLimit or kSyntax).
toml::value toml_parse_text(std::string_view text, const std::string& name, const TomlLimits& limits = {});
TomlOrderedValue toml_parse_ordered_text(std::string_view text, const std::string& name,
                                         const TomlLimits& limits = {});

// Reads the regular file at `path` within limits.max_bytes and parses it;
// messages name the path. Throws TomlReadError.
toml::value toml_read_file(const std::filesystem::path& path, const TomlLimits& limits = {});
TomlOrderedValue toml_read_ordered_file(const std::filesystem::path& path, const TomlLimits& limits = {});

// Any failure met while reading a TOML document as one line without the
// file's name or an excerpt of it: the reason of a TomlReadError, the TOML
// library's key and type errors as "<what> (<detail>) at line <n>" (for
// instance "expected array (the actual type is integer) at line 1"), and
// the text of anything else with its lines joined.
std::string toml_error_line(const std::exception& e);

}  // namespace TessaryV4

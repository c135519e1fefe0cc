// The one TOML reader: the regular-file read within the size cap, the text
// caps, the parse, and the library's multi-line reports made one line.

#include "config/toml_reader.h"

#include "base/regular_file.h"

#include <cctype>
#include <sstream>
#include <unordered_map>

namespace TessaryV4 {

namespace {

// Brings TOML from a file or from memory through one checked path: the file read within its byte
// cap, then the text limits, then the library's parse. The public functions differ only in their
// source and in the map type that holds the tables. Failures on the way leave as a TomlReadError
// whose kind tells which stage refused. Messages are cut down to one line that carries no source
// text, so they can be shown without quoting the file.
std::string trimmed_toml_text(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The library's report: "[error] <function>: <what>", then for each place
// it points at a line " <n> | <source text>" and a line "   | ^--- <detail>"
// (or "~~~ <detail>").
// Only the first line, the last detail and the last line number are kept;
// the source text (the file's own bytes) never is.
std::string toml_report_line(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    std::string what = trimmed_toml_text(line.substr(8));
    // Drops the library's function name. Searching for a colon with a blank after it skips the
    // "::" inside the name, so "toml::parse_x: bad key" becomes "bad key".
    if (what.rfind("toml::", 0) == 0) {
        const std::size_t colon = what.find(": ");
        if (colon != std::string::npos) what = what.substr(colon + 2);
    }
    // The prefix is 12 characters long, so "bad_cast to array" becomes "expected array".
    if (what.rfind("bad_cast to ", 0) == 0) what = "expected " + what.substr(12);
    std::string detail;
    std::string number;
    while (std::getline(lines, line)) {
        // The first bar is the one after the line number, so a " | " inside the quoted source text
        // cannot shift the split.
        const std::size_t bar = line.find(" | ");
        if (bar == std::string::npos) continue;
        const std::string head = trimmed_toml_text(std::string_view(line).substr(0, bar));
        const std::string tail = trimmed_toml_text(std::string_view(line).substr(bar + 3));
        // A non-empty head marks a line of source text: its number is kept and the text dropped.
        // An underline has an empty head and goes on to the marker test below.
        if (!head.empty()) {
            bool digits = true;
            for (const char c : head) digits = digits && std::isdigit(static_cast<unsigned char>(c));
            if (digits) number = head;
            continue;
        }
        // The place is underlined with '^' or '~', then "--- " or a blank.
        const std::size_t text = tail.find_first_not_of("^~");
        // Skips a tail that does not start with a marker, and one with nothing after its markers.
        if (text == 0 || text == std::string::npos) continue;
        std::string_view rest = std::string_view(tail).substr(text);
        if (rest.substr(0, 3) == "---") rest.remove_prefix(3);
        detail = trimmed_toml_text(rest);
    }
    std::string out = what;
    // A detail with "here" in it points at the excerpt, which is not shown, so it is left out.
    if (!detail.empty() && detail.find("here") == std::string::npos) out += " (" + detail + ")";
    if (!number.empty()) out += " at line " + number;
    return out;
}

template <template <typename...> class Table>
toml::basic_value<toml::discard_comments, Table, std::vector> toml_parse_checked(std::string_view text,
                                                                                 const std::string& name,
                                                                                 const TomlLimits& limits) {
    std::string reason;
    // Runs before the parser, so text beyond a cap costs no parsing and is told apart from a
    // syntax error.
    if (!config_text_within_limits(text, reason, limits.max_line_bytes, limits.max_parse_work))
        throw TomlReadError(TomlReadError::Kind::kOverLimit, name, reason);
    std::istringstream in{std::string(text)};
    try {
        return toml::parse<toml::discard_comments, Table, std::vector>(in, name);
    } catch (const std::exception& e) {
        throw TomlReadError(TomlReadError::Kind::kSyntax, name, toml_error_line(e));
    }
}

template <template <typename...> class Table>
toml::basic_value<toml::discard_comments, Table, std::vector> toml_read_checked(
    const std::filesystem::path& path, const TomlLimits& limits) {
    std::string text;
    std::string reason;
    psx::FileRefusal refusal = psx::FileRefusal::kNone;
    if (!psx::read_regular_file(path, limits.max_bytes, text, &reason, &refusal)) {
        // Only an absent file is kMissing; one over max_bytes counts as kUnreadable, because
        // kOverLimit is kept for text that was read.
        throw TomlReadError(refusal == psx::FileRefusal::kMissing ? TomlReadError::Kind::kMissing
                                                                  : TomlReadError::Kind::kUnreadable,
                            path.string(), reason);
    }
    return toml_parse_checked<Table>(text, path.string(), limits);
}

}  // namespace

toml::value toml_parse_text(std::string_view text, const std::string& name, const TomlLimits& limits) {
    return toml_parse_checked<std::unordered_map>(text, name, limits);
}

TomlOrderedValue toml_parse_ordered_text(std::string_view text, const std::string& name,
                                         const TomlLimits& limits) {
    return toml_parse_checked<std::map>(text, name, limits);
}

toml::value toml_read_file(const std::filesystem::path& path, const TomlLimits& limits) {
    return toml_read_checked<std::unordered_map>(path, limits);
}

TomlOrderedValue toml_read_ordered_file(const std::filesystem::path& path, const TomlLimits& limits) {
    return toml_read_checked<std::map>(path, limits);
}

std::string toml_error_line(const std::exception& e) {
    // Must come first: what() of this type starts with the file's name, which callers of this
    // function do not expect.
    if (const auto* read = dynamic_cast<const TomlReadError*>(&e)) return read->reason();
    const std::string text = e.what();
    if (text.rfind("[error]", 0) == 0) return toml_report_line(text);
    std::string out;
    std::istringstream lines(text);
    std::string line;
    // Joins the trimmed, non-blank lines with single blanks: "a", "" and " b" give "a b".
    while (std::getline(lines, line)) {
        const std::string part = trimmed_toml_text(line);
        if (part.empty()) continue;
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

}  // namespace TessaryV4

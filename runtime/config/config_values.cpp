// Value texts as written, overflowed integers and the readers' warning line.

#include "config/config_values.h"

#include <cstdint>
#include <limits>

#include "base/messages.h"

namespace TessaryV4::config_detail {

namespace {

constexpr std::size_t kTextMax = 60;

// The file name a parsed value carries.
std::string file_of(const toml::value& v) {
    const std::string name = v.location().file_name();
    return name.empty() ? std::string("?") : name;
}

// A written integer's magnitude fits in 64 bits (the sign aside): TOML's
// decimal, 0x, 0o and 0b forms with '_' between digits.
bool digits_fit(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    // A '+' is stepped over as well, but only '-' selects the larger limit.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned base = 10;
    if (text.size() >= i + 2 && text[i] == '0' &&
        (text[i + 1] == 'x' || text[i + 1] == 'o' || text[i + 1] == 'b')) {
        base = text[i + 1] == 'x' ? 16 : text[i + 1] == 'o' ? 8 : 2;
        i += 2;
    }
    // The largest magnitude each sign allows.
    const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : std::uint64_t(INT64_MAX);
    std::uint64_t n = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') continue;
        unsigned d;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = unsigned(c - 'A' + 10);
        else
            break;
        // Tested before the multiplication, since n * base + d could itself wrap. In decimal with
        // n = 922337203685477580, a last digit 7 gives a quotient equal to n and fits, while 8
        // gives one less than n and is refused.
        if (n > (limit - d) / base) return false;
        n = n * base + d;
    }
    return true;
}

void walk(const toml::value& v, const std::string& where) {
    if (v.is_table()) {
        for (const auto& [key, item] : v.as_table()) walk(item, where.empty() ? key : where + "." + key);
    } else if (v.is_array()) {
        std::size_t i = 0;
        for (const toml::value& item : v.as_array()) walk(item, where + "[" + std::to_string(i++) + "]");
    } else if (integer_overflowed(v)) {
        // The last dot parts the table from the key: "video.window_width" is shown as "[video]
        // window_width". A key at the top level has no dot and is shown bare.
        const std::size_t dot = where.rfind('.');
        const std::string key =
            dot == std::string::npos ? where : "[" + where.substr(0, dot) + "] " + where.substr(dot + 1);
        warn_value(v, key, "does not fit in 64 bits; it reads as " + std::to_string(v.as_integer()));
    }
}

}  // namespace

std::string value_text(const toml::value& v) {
    const toml::source_location loc = v.location();
    const std::string line = loc.line_str();
    // Columns count from 1, so 0 means no known place. A region that runs past the end of the line
    // is cut there by substr.
    if (loc.column() == 0 || loc.column() > line.size()) return "?";
    std::string text = line.substr(loc.column() - 1, loc.region());
    if (text.size() > kTextMax) text = text.substr(0, kTextMax) + "...";
    return text;
}

// A capped integer can only be one of the two 64-bit limits, so other values return early. For
// those two the written text decides: 9223372036854775807 is a real value, 9223372036854775808 was
// capped. An unknown text counts as not overflowed.
bool integer_overflowed(const toml::value& v) {
    if (!v.is_integer()) return false;
    const std::int64_t n = v.as_integer();
    if (n != std::numeric_limits<std::int64_t>::max() && n != std::numeric_limits<std::int64_t>::min())
        return false;
    const std::string text = value_text(v);
    return text != "?" && !digits_fit(text);
}

std::string value_warning(const toml::value& v, const std::string& key, const std::string& what) {
    return file_of(v) + ": " + key + " = " + value_text(v) + " " + what;
}

void warn_value(const toml::value& v, const std::string& key, const std::string& what) {
    // The line goes through "%s" because it holds text from the file, where a '%' would otherwise
    // be taken as a format directive.
    psx_message("%s", value_warning(v, key, what).c_str());
}

// The empty starting path keeps the top-level keys free of a leading dot.
void warn_capped_integers(const toml::value& root) { walk(root, ""); }

}  // namespace TessaryV4::config_detail

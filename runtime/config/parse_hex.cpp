// The configuration hex-word parser: optional sign and 0x prefix, 32 bits at most, and the error
// that names the field.

#include "config/parse_hex.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string>

namespace TessaryV4 {

namespace {

// The conversion's reason text, as the standard string-to-unsigned
// conversion names itself in its exceptions.
constexpr const char* kReason = "stoul";

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

[[noreturn]] void reject_hex(std::string_view text, std::string_view field) {
    throw std::runtime_error(
        fmt::format("config field '{}': expected hex string, got '{}' ({})", field, text, kReason));
}

}  // namespace

std::uint32_t parse_hex(std::string_view text, std::string_view field) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && is_space(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The prefix counts only when a hex digit follows it; "0x" alone is
    // the digit 0 followed by the stray text "x".
    if (i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hex_digit(text[i + 2]) >= 0) {
        i += 2;
    }
    const std::size_t first_digit = i;
    std::uint64_t value = 0;
    bool overflow = false;
    while (i < n) {
        const int d = hex_digit(text[i]);
        if (d < 0) break;
        if (!overflow) {
            value = value * 16 + static_cast<std::uint64_t>(d);
            overflow = value > 0xFFFFFFFFull;
        }
        ++i;
    }
    if (i == first_digit || overflow || i != n) reject_hex(text, field);
    std::uint32_t word = static_cast<std::uint32_t>(value);
    if (negative) word = static_cast<std::uint32_t>(0u - word);
    return word;
}

}  // namespace TessaryV4

// Hex byte texts, value encodings and the LUI/ORI guard of mod patches.
#include "mods/mod_patch_values.h"

namespace TessaryV4 {

namespace {

// The -1 result marks a character that is no hex digit; parse_hex_bytes tests for it with d < 0,
// so a real digit must stay in 0 to 15.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool skipped(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '_';
}

// Largest sum an encoding can hold. Encodings other than u8 and u16le take the full 32-bit range,
// the LUI/ORI pair included, since its two immediates carry 16 bits each.
std::uint64_t largest_value(ModValueEncoding encoding) {
    switch (encoding) {
        case ModValueEncoding::u8:
            return 0xFF;
        case ModValueEncoding::u16le:
            return 0xFFFF;
        default:
            return 0xFFFFFFFFull;
    }
}

std::uint32_t word_at(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

bool parse_hex_bytes(std::string_view text, std::vector<std::uint8_t>& out) {
    std::size_t digits = 0;
    for (const char c : text) {
        if (!skipped(c)) ++digits;
    }
    // Counts anything that is not skipped, so "4g" passes here and fails later at the "g". An even
    // count also means the loop below cannot end with a lone high digit.
    if (digits % 2 != 0) return false;
    out.clear();
    out.reserve(digits / 2);
    // Holds the first digit of a pair until its partner arrives, and -1 between pairs. In "3_C"
    // the 3 waits across the skipped "_" and the C completes 0x3C.
    int high = -1;
    for (const char c : text) {
        if (skipped(c)) continue;
        const int d = hex_digit(c);
        if (d < 0) return false;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    return true;
}

bool option_range_fits_encoding(std::int64_t min, std::int64_t max, ModValueEncoding encoding,
                                std::int64_t addend) {
    std::int64_t low = 0;
    std::int64_t high = 0;
    if (__builtin_add_overflow(min, addend, &low) || __builtin_add_overflow(max, addend, &high)) return false;
    const auto top = static_cast<std::int64_t>(largest_value(encoding));
    // Both ends are tested against both limits, so the answer does not rely on min being the
    // smaller. For u8 with max 250 and addend 6, high is 256, above 255, and the range is refused.
    return low >= 0 && high >= 0 && low <= top && high <= top;
}

bool is_linked_lui_ori(const std::uint8_t* bytes) {
    const std::uint32_t w0 = word_at(bytes);
    const std::uint32_t w1 = word_at(bytes + 4);
    // The register the LUI writes, which the ORI must both read and write. For the words
    // 0x3C088001 and 0x35081234 the opcodes are 15 and 13 and the register fields all give 8, so
    // the pair counts as linked.
    const std::uint32_t reg = (w0 >> 16) & 31;
    return (w0 >> 26) == 15 && ((w0 >> 21) & 31) == 0 && reg != 0 && (w1 >> 26) == 13 &&
           ((w1 >> 21) & 31) == reg && ((w1 >> 16) & 31) == reg;
}

bool write_encoded_value(ModValueEncoding encoding, std::int64_t value, std::int64_t addend,
                         std::vector<std::uint8_t>& bytes, std::uint64_t offset) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(value, addend, &sum)) return false;
    if (sum < 0 || static_cast<std::uint64_t>(sum) > largest_value(encoding)) return false;
    const std::uint64_t width = mod_encoding_width(encoding);
    // The offset is compared with the size first, so the subtraction cannot wrap; adding offset
    // and width instead could overflow for a huge offset.
    if (offset > bytes.size() || bytes.size() - offset < width) return false;
    const auto v = static_cast<std::uint32_t>(sum);
    std::uint8_t* p = bytes.data() + offset;
    // For 0x80011234 the LUI immediate becomes 01 80 and the ORI immediate 34 12. ORI zero-extends
    // its immediate, so the high half needs no carry correction when bit 15 of the low half is
    // set.
    if (encoding == ModValueEncoding::mips_lui_ori_u32) {
        p[0] = static_cast<std::uint8_t>(v >> 16);
        p[1] = static_cast<std::uint8_t>(v >> 24);
        p[4] = static_cast<std::uint8_t>(v);
        p[5] = static_cast<std::uint8_t>(v >> 8);
        return true;
    }
    for (std::uint64_t i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return true;
}

}  // namespace TessaryV4

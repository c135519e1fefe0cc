// Canonical Huffman tables and symbol decoding for the DEFLATE decoder of
// the mod archive reader (RFC 1951, section 3.2.2). Codes of up to
// kDeflateFastBits bits are found with one table look-up; longer codes are
// walked one bit at a time through the code counts.
#include "mods/mod_archive.h"

namespace TessaryV4 {

namespace {

constexpr int kMaxBits = 15;
constexpr std::uint32_t kFastMask = (1u << kDeflateFastBits) - 1;

std::uint32_t reverse_bits(std::uint32_t code, int length) {
    std::uint32_t out = 0;
    for (int i = 0; i < length; ++i) {
        out = (out << 1) | (code & 1);
        code >>= 1;
    }
    return out;
}

}  // namespace

bool build_huffman(const std::vector<std::uint8_t>& lengths, DeflateHuffman& table) {
    table.code_counts.fill(0);
    table.symbols.clear();
    table.fast.fill(0);
    if (lengths.empty() || lengths.size() > 65536) return false;
    for (const std::uint8_t length : lengths) {
        if (length > kMaxBits) return false;
        ++table.code_counts[length];
    }
    if (table.code_counts[0] == lengths.size()) return false;

    // The code space: one code of length 0, doubled per length.
    std::int64_t left = 1;
    for (int length = 1; length <= kMaxBits; ++length) {
        left = left * 2 - table.code_counts[length];
        if (left < 0) return false;
    }

    std::array<std::uint32_t, kMaxBits + 1> offsets{};
    std::array<std::uint32_t, kMaxBits + 1> next_code{};
    std::uint32_t code = 0;
    for (int length = 1; length <= kMaxBits; ++length) {
        if (length < kMaxBits) offsets[length + 1] = offsets[length] + table.code_counts[length];
        code = (code + (length > 1 ? table.code_counts[length - 1] : 0)) << 1;
        next_code[length] = code;
    }
    table.symbols.resize(lengths.size() - table.code_counts[0]);
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        const int length = lengths[symbol];
        if (length == 0) continue;
        table.symbols[offsets[length]++] = static_cast<std::uint16_t>(symbol);
        const std::uint32_t c = next_code[length]++;
        if (length > kDeflateFastBits) continue;
        // Stream order puts the first code bit lowest: index by the code
        // reversed, for every value of the bits after it.
        const std::uint32_t entry =
            static_cast<std::uint32_t>(symbol) << 4 | static_cast<std::uint32_t>(length);
        for (std::uint32_t i = reverse_bits(c, length); i <= kFastMask; i += 1u << length)
            table.fast[i] = entry;
    }
    return true;
}

bool decode_symbol(DeflateBits& bits, const DeflateHuffman& table, std::uint16_t& symbol) {
    // Top the buffer up so a short code is found with one look-up; the bytes
    // taken ahead stay in bit_buffer for the decoder's next reads.
    while (bits.bit_count <= 56 && bits.next != bits.end) {
        bits.bit_buffer |= static_cast<std::uint64_t>(*bits.next++) << bits.bit_count;
        bits.bit_count += 8;
    }
    const std::uint32_t entry = table.fast[bits.bit_buffer & kFastMask];
    const int fast_length = static_cast<int>(entry & 15);
    if (entry != 0 && fast_length <= bits.bit_count) {
        bits.bit_buffer >>= fast_length;
        bits.bit_count -= fast_length;
        symbol = static_cast<std::uint16_t>(entry >> 4);
        return true;
    }

    std::int64_t code = 0;   // code bits read so far, first bit highest
    std::int64_t first = 0;  // first code of the current length
    std::int64_t index = 0;  // position in `symbols` of that code's symbol
    for (int length = 1; length <= kMaxBits; ++length) {
        if (bits.bit_count == 0) {
            if (bits.next == bits.end) return false;
            bits.bit_buffer = *bits.next++;
            bits.bit_count = 8;
        }
        code |= static_cast<std::int64_t>(bits.bit_buffer & 1);
        bits.bit_buffer >>= 1;
        --bits.bit_count;
        const std::int64_t count = table.code_counts[length];
        if (code - first < count) {
            const std::int64_t position = index + (code - first);
            if (position < 0 || position >= static_cast<std::int64_t>(table.symbols.size())) return false;
            symbol = table.symbols[static_cast<std::size_t>(position)];
            return true;
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return false;
}

}  // namespace TessaryV4

// The raw DEFLATE decoder (RFC 1951) of the mod archive installer: stored,
// fixed and dynamic Huffman blocks decoded into exactly the size the ZIP
// directory declares, never reading past the payload.
#include "mods/mod_archive_inflate.h"

#include <cstring>

namespace TessaryV4 {

namespace {

// Turns a bit stream into bytes through one shared cursor, DeflateBits, and one output position,
// `produced`, which both run on from block to block. inflate_deflate sizes the output first, then
// reads each block's header and hands the block to stored_block or inflate_block. The latter
// decodes with the constant tables of fixed_tables or with those read_dynamic_tables has just read
// from the stream. Blocks must be decoded in order, since a match may copy from output that an
// earlier block wrote. A false from any helper ends the whole decode.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
// Extra bits per length symbol, indexed like kLengthBase by symbol - 257. Symbol 266 gives index
// 9: base 13 and one extra bit, so a length of 13 or 14.
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                             33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
// Distance symbol 10 has base 33 and 4 extra bits, so it covers 33 to 48, and symbol 11 goes on
// from 49.
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Takes `count` bits (0 to 32), least significant first; false when the
// input ends first.
inline bool take_bits(DeflateBits& bits, int count, std::uint32_t& value) {
    // Loads whole bytes above the bits already held, and only as many as are needed. A count of 0
    // loads nothing and gives 0, even at the end of the input, so callers need no special case for
    // symbols without extra bits.
    while (bits.bit_count < count) {
        if (bits.next == bits.end) return false;
        bits.bit_buffer |= static_cast<std::uint64_t>(*bits.next++) << bits.bit_count;
        bits.bit_count += 8;
    }
    // With 10110 in the buffer and a count of 3, the value is 110 (6) and 10 stays for the next
    // call. The 64-bit one keeps the shift defined for a count of 32.
    value = static_cast<std::uint32_t>(bits.bit_buffer & ((std::uint64_t{1} << count) - 1));
    bits.bit_buffer >>= count;
    bits.bit_count -= count;
    return true;
}

struct Tables {
    DeflateHuffman literal;
    DeflateHuffman distance;
};

const Tables& fixed_tables() {
    // Built on the first call and shared by every later one. The 288 literal and 32 distance
    // lengths include symbols that have a code but no meaning (286, 287, 30 and 31), which
    // inflate_block has to refuse.
    static const Tables tables = [] {
        Tables t;
        std::vector<std::uint8_t> lengths(288);
        for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        build_huffman(lengths, t.literal);
        build_huffman(std::vector<std::uint8_t>(32, 5), t.distance);
        return t;
    }();
    return tables;
}

bool read_dynamic_tables(DeflateBits& bits, Tables& tables) {
    std::uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!take_bits(bits, 5, hlit) || !take_bits(bits, 5, hdist) || !take_bits(bits, 4, hclen)) return false;
    // The stored counts are offsets from a minimum: 0 means 257 literal lengths, 1 distance length
    // and 4 code length lengths. The last count is at most 15 + 4 = 19, so kOrder is never indexed
    // past its end.
    hlit += 257;
    hdist += 1;
    hclen += 4;
    std::vector<std::uint8_t> code_lengths(19, 0);
    for (std::uint32_t i = 0; i < hclen; ++i) {
        std::uint32_t length = 0;
        if (!take_bits(bits, 3, length)) return false;
        code_lengths[kOrder[i]] = static_cast<std::uint8_t>(length);
    }
    DeflateHuffman code_length_code;
    if (!build_huffman(code_lengths, code_length_code)) return false;

    const std::uint32_t total = hlit + hdist;
    std::vector<std::uint8_t> lengths;
    lengths.reserve(total);
    // Literal and distance lengths form one run of `total` values, so a repeat may start among the
    // literals and end among the distances. They are split only afterwards.
    while (lengths.size() < total) {
        std::uint16_t symbol = 0;
        if (!decode_symbol(bits, code_length_code, symbol)) return false;
        if (symbol < 16) {
            lengths.push_back(static_cast<std::uint8_t>(symbol));
            continue;
        }
        std::uint32_t repeat = 0;
        std::uint8_t value = 0;
        if (symbol == 16) {
            // Symbol 16 repeats the previous length, so it cannot come first.
            if (lengths.empty() || !take_bits(bits, 2, repeat)) return false;
            value = lengths.back();
            repeat += 3;
        } else if (symbol == 17) {
            if (!take_bits(bits, 3, repeat)) return false;
            repeat += 3;
        } else if (symbol == 18) {
            if (!take_bits(bits, 7, repeat)) return false;
            repeat += 11;
        } else {
            return false;
        }
        // Keeps the run at exactly `total`. With 250 of 258 lengths read, a repeat of 11 would
        // make 261 and is refused. The split below relies on this.
        if (lengths.size() + repeat > total) return false;
        lengths.insert(lengths.end(), repeat, value);
    }
    const std::vector<std::uint8_t> literal(lengths.begin(), lengths.begin() + hlit);
    const std::vector<std::uint8_t> distance(lengths.begin() + hlit, lengths.end());
    return build_huffman(literal, tables.literal) && build_huffman(distance, tables.distance);
}

bool inflate_block(DeflateBits& bits, const Tables& tables, std::uint8_t* out, std::uint64_t expected,
                   std::uint64_t& produced) {
    for (;;) {
        std::uint16_t symbol = 0;
        if (!decode_symbol(bits, tables.literal, symbol)) return false;
        if (symbol < 256) {
            // Refuses a literal once the output is full, which also keeps `produced` from passing
            // `expected`.
            if (produced >= expected) return false;
            out[produced++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        if (symbol == 256) return true;
        if (symbol > 285) return false;
        std::uint32_t extra = 0;
        if (!take_bits(bits, kLengthExtra[symbol - 257], extra)) return false;
        const std::uint64_t length = kLengthBase[symbol - 257] + extra;
        std::uint16_t distance_symbol = 0;
        // The distance arrays have 30 entries, so symbols 30 and 31 must stop here before they are
        // used as an index.
        if (!decode_symbol(bits, tables.distance, distance_symbol) || distance_symbol > 29) return false;
        if (!take_bits(bits, kDistanceExtra[distance_symbol], extra)) return false;
        const std::uint64_t distance = kDistanceBase[distance_symbol] + extra;
        // A distance beyond `produced` would read before the start of the output. The subtraction
        // cannot wrap, because `produced` never exceeds `expected`.
        if (distance > produced || length > expected - produced) return false;
        std::uint8_t* to = out + produced;
        const std::uint8_t* from = to - distance;
        // memcpy needs ranges that do not overlap, which holds only when the distance is at least
        // the length. For distance 3 and length 10 after "abc", the byte loop writes "abcabcabca".
        if (distance >= length) {
            std::memcpy(to, from, static_cast<std::size_t>(length));
        } else {
            // An overlapping match repeats what it has just written.
            for (std::uint64_t i = 0; i < length; ++i) to[i] = from[i];
        }
        produced += length;
    }
}

bool stored_block(DeflateBits& bits, std::uint8_t* out, std::uint64_t expected, std::uint64_t& produced) {
    std::uint32_t value = 0;
    // Drops what is left of the current byte, as a stored block's length starts on a byte
    // boundary. With 13 bits held, 5 go and one whole byte stays.
    if (!take_bits(bits, bits.bit_count % 8, value)) return false;
    std::uint32_t len = 0, nlen = 0;
    // The second number must be the bitwise complement of the first, which for two 16-bit values
    // is the same as a sum of 0xFFFF.
    if (!take_bits(bits, 16, len) || !take_bits(bits, 16, nlen) || len + nlen != 0xFFFF) return false;
    if (len > expected - produced) return false;
    // Whole bytes already loaded into the bit buffer come first.
    while (len > 0 && bits.bit_count >= 8) {
        out[produced++] = static_cast<std::uint8_t>(bits.bit_buffer);
        bits.bit_buffer >>= 8;
        bits.bit_count -= 8;
        --len;
    }
    // If bytes are still wanted here, the bit buffer has been emptied, so `next` points at the
    // first of them.
    if (static_cast<std::uint64_t>(bits.end - bits.next) < len) return false;
    if (len > 0) std::memcpy(out + produced, bits.next, len);
    bits.next += len;
    produced += len;
    return true;
}

}  // namespace

bool inflate_deflate(const std::uint8_t* data, std::uint64_t size, std::uint64_t expected,
                     std::vector<std::uint8_t>& out) {
    out.clear();
    // Sized once, before decoding, so out.data() stays valid for all blocks. After a failure the
    // vector still has this size, with only part of it decoded.
    out.resize(static_cast<std::size_t>(expected));
    DeflateBits bits;
    bits.next = data;
    bits.end = data + size;
    std::uint64_t produced = 0;
    Tables dynamic;
    std::uint32_t last = 0;
    while (last == 0) {
        std::uint32_t type = 0;
        if (!take_bits(bits, 1, last) || !take_bits(bits, 2, type)) return false;
        bool ok = false;
        if (type == 0) {
            ok = stored_block(bits, out.data(), expected, produced);
        } else if (type == 1) {
            ok = inflate_block(bits, fixed_tables(), out.data(), expected, produced);
        } else if (type == 2) {
            // Type 3 matches no branch and leaves `ok` false.
            ok = read_dynamic_tables(bits, dynamic) &&
                 inflate_block(bits, dynamic, out.data(), expected, produced);
        }
        if (!ok) return false;
    }
    return produced == expected;
}

}  // namespace TessaryV4

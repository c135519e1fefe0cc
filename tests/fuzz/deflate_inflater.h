// A small raw DEFLATE (RFC 1951) inflater for tests, built on the mod
// archive reader's Huffman helpers: stored, fixed and dynamic blocks, with
// an output cap. With cross_check set, every symbol is also decoded by a
// plain one-bit-at-a-time walk of the canonical code and the two must
// agree on the symbol and on the bits consumed (the fuzz target's oracle).
#pragma once

#include "mods/mod_archive.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace deflate_test {

using TessaryV4::DeflateBits;
using TessaryV4::DeflateHuffman;

// Tops up the buffer until it holds at least n bits. Each new byte goes above the bits already
// waiting, so the lowest bit is the next one in the stream. On running out of input it returns
// false, but the bytes it did load stay in the buffer.
inline bool need_bits(DeflateBits& b, int n) {
    while (b.bit_count < n) {
        if (b.next == b.end) return false;
        b.bit_buffer |= static_cast<std::uint64_t>(*b.next++) << b.bit_count;
        b.bit_count += 8;
    }
    return true;
}

// Takes n bits from the low end, the order DEFLATE uses for plain numbers. If too few bits are
// left, out is not written and no bits are consumed.
inline bool read_bits(DeflateBits& b, int n, std::uint32_t& out) {
    if (n == 0) {
        out = 0;
        return true;
    }
    if (!need_bits(b, n)) return false;
    out = static_cast<std::uint32_t>(b.bit_buffer & ((1ull << n) - 1));
    b.bit_buffer >>= n;
    b.bit_count -= n;
    return true;
}

// Bits consumed so far from a stream that started at `start`.
inline std::uint64_t consumed(const DeflateBits& b, const std::uint8_t* start) {
    // Bytes fetched minus bits still waiting: 3 bytes fetched with 5 bits left gives 19. Two
    // decoders that refill by different amounts can still be compared this way, which their next
    // pointers alone would not allow.
    return static_cast<std::uint64_t>(b.next - start) * 8 - static_cast<std::uint64_t>(b.bit_count);
}

// The canonical walk, one bit at a time, with no table but the counts.
inline bool reference_decode(DeflateBits& b, const DeflateHuffman& t, std::uint16_t& symbol) {
    // first is the lowest code of the current length, and index counts the symbols with shorter
    // codes. In the fixed literal table 24 codes have 7 bits, so at length 8 first is 48 and index
    // is 24; code 48 then lands on position 24, literal 0.
    int code = 0, first = 0, index = 0;
    for (int length = 1; length <= 15; ++length) {
        std::uint32_t bit = 0;
        if (!read_bits(b, 1, bit)) return false;
        // Huffman codes arrive highest bit first, so each bit enters at the bottom and the code
        // shifts up after every miss.
        code |= static_cast<int>(bit);
        const int count = t.code_counts[length];
        if (code - first < count) {
            const int position = index + code - first;
            if (position >= static_cast<int>(t.symbols.size())) return false;
            symbol = t.symbols[static_cast<std::size_t>(position)];
            return true;
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    // No code of up to 15 bits matched, which happens when the table leaves some bit patterns
    // unassigned.
    return false;
}

// Bit reader state for one stream. start must point at the first byte of the input, because decode
// measures positions from it.
struct Inflater {
    const std::uint8_t* start = nullptr;
    DeflateBits bits;
    bool cross_check = false;

    bool decode(const DeflateHuffman& table, std::uint16_t& symbol) {
        if (!cross_check) return TessaryV4::decode_symbol(bits, table, symbol);
        // The reference walk runs on a copy, so only the table-driven decoder moves the real
        // position.
        DeflateBits copy = bits;
        std::uint16_t expected = 0;
        const bool expected_ok = reference_decode(copy, table, expected);
        const bool ok = TessaryV4::decode_symbol(bits, table, symbol);
        // Success must agree in every case, but symbol and position are compared only when both
        // succeed. Aborting makes a mismatch a crash that a fuzzer reports.
        if (ok != expected_ok ||
            (ok && (symbol != expected || consumed(bits, start) != consumed(copy, start)))) {
            std::abort();
        }
        return ok;
    }
};

// Reads literal and distance code lengths as one run, since a repeat may cross from the first
// group into the second. On success lengths holds exactly count entries.
inline bool inflate_lengths(Inflater& in, const DeflateHuffman& code_lengths, std::uint32_t count,
                            std::vector<std::uint8_t>& lengths) {
    lengths.clear();
    while (lengths.size() < count) {
        std::uint16_t sym = 0;
        if (!in.decode(code_lengths, sym)) return false;
        std::uint32_t repeat = 0;
        std::uint8_t value = 0;
        if (sym < 16) {
            lengths.push_back(static_cast<std::uint8_t>(sym));
            continue;
        }
        if (sym == 16) {
            // Symbol 16 repeats the previous length 3 to 6 times, so it cannot come first.
            if (lengths.empty() || !read_bits(in.bits, 2, repeat)) return false;
            value = lengths.back();
            repeat += 3;
        } else if (sym == 17) {
            if (!read_bits(in.bits, 3, repeat)) return false;
            repeat += 3;
        } else {
            if (!read_bits(in.bits, 7, repeat)) return false;
            repeat += 11;
        }
        // A repeat that would overshoot count is refused, not cut short.
        if (lengths.size() + repeat > count) return false;
        lengths.insert(lengths.end(), repeat, value);
    }
    return true;
}

// Inflates a raw DEFLATE stream into `out` (at most max_out bytes).
inline bool inflate(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                    std::size_t max_out, bool cross_check = false) {
    static const std::uint16_t length_base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const std::uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const std::uint16_t dist_base[30] = {
        1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const std::uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    static const std::uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

    Inflater in;
    in.start = data;
    in.bits.next = data;
    in.bits.end = data + size;
    in.cross_check = cross_check;
    // Output is cleared once, not per block, since matches may reach back into earlier blocks.
    // After a failure, out keeps what was decoded up to then.
    out.clear();
    std::uint32_t final_block = 0;
    while (final_block == 0) {
        std::uint32_t type = 0;
        if (!read_bits(in.bits, 1, final_block) || !read_bits(in.bits, 2, type)) return false;
        if (type == 0) {
            std::uint32_t drop = 0, len = 0, nlen = 0;
            // Drops only the rest of the current byte. With 13 bits buffered it discards 5 and
            // keeps the whole byte that was fetched ahead.
            if (!read_bits(in.bits, in.bits.bit_count % 8, drop)) return false;
            // The length is followed by its one's complement, which must match.
            if (!read_bits(in.bits, 16, len) || !read_bits(in.bits, 16, nlen) || (len ^ 0xFFFF) != nlen)
                return false;
            if (out.size() + len > max_out) return false;
            for (std::uint32_t i = 0; i < len; ++i) {
                std::uint32_t byte = 0;
                if (!read_bits(in.bits, 8, byte)) return false;
                out.push_back(static_cast<std::uint8_t>(byte));
            }
            continue;
        }
        DeflateHuffman literals, distances;
        bool have_distances = true;
        if (type == 1) {
            // Symbols 286 and 287 get lengths too, as they are part of the fixed code, but the
            // symbol loop refuses them.
            std::vector<std::uint8_t> lengths(288, 8);
            for (int i = 144; i < 256; ++i) lengths[i] = 9;
            for (int i = 256; i < 280; ++i) lengths[i] = 7;
            if (!TessaryV4::build_huffman(lengths, literals)) return false;
            if (!TessaryV4::build_huffman(std::vector<std::uint8_t>(30, 5), distances)) return false;
        } else if (type == 2) {
            std::uint32_t hlit = 0, hdist = 0, hclen = 0;
            if (!read_bits(in.bits, 5, hlit) || !read_bits(in.bits, 5, hdist) ||
                !read_bits(in.bits, 4, hclen)) {
                return false;
            }
            hlit += 257;
            hdist += 1;
            hclen += 4;
            // The 5-bit fields can reach 288 and 32, more than the symbols DEFLATE defines.
            if (hlit > 286 || hdist > 30) return false;
            std::vector<std::uint8_t> cl(19, 0);
            // Lengths come in the sequence given by order; those not sent stay zero, meaning
            // unused.
            for (std::uint32_t i = 0; i < hclen; ++i) {
                std::uint32_t v = 0;
                if (!read_bits(in.bits, 3, v)) return false;
                cl[order[i]] = static_cast<std::uint8_t>(v);
            }
            DeflateHuffman code_lengths;
            if (!TessaryV4::build_huffman(cl, code_lengths)) return false;
            std::vector<std::uint8_t> all;
            if (!inflate_lengths(in, code_lengths, hlit + hdist, all)) return false;
            const std::vector<std::uint8_t> lit(all.begin(), all.begin() + hlit);
            const std::vector<std::uint8_t> dist(all.begin() + hlit, all.end());
            // Without a code for symbol 256 the block could never end.
            if (lit[256] == 0 || !TessaryV4::build_huffman(lit, literals)) return false;
            // A block of literals only may declare no distance code at all.
            have_distances = TessaryV4::build_huffman(dist, distances);
            // A failed build is accepted only if every distance length is zero; a later length
            // symbol is then refused.
            if (!have_distances) {
                for (const std::uint8_t l : dist) {
                    if (l != 0) return false;
                }
            }
        } else {
            return false;
        }
        for (;;) {
            std::uint16_t sym = 0;
            if (!in.decode(literals, sym)) return false;
            if (sym < 256) {
                if (out.size() >= max_out) return false;
                out.push_back(static_cast<std::uint8_t>(sym));
                continue;
            }
            if (sym == 256) break;
            if (sym > 285 || !have_distances) return false;
            std::uint32_t extra = 0;
            if (!read_bits(in.bits, length_extra[sym - 257], extra)) return false;
            // Symbol 266 has base 13 and one extra bit, so it means a length of 13 or 14.
            const std::uint32_t length = length_base[sym - 257] + extra;
            std::uint16_t dsym = 0;
            if (!in.decode(distances, dsym) || dsym >= 30) return false;
            if (!read_bits(in.bits, dist_extra[dsym], extra)) return false;
            const std::uint32_t distance = dist_base[dsym] + extra;
            if (distance > out.size() || out.size() + length > max_out) return false;
            // Copying byte by byte lets a match overlap its own output: distance 1 and length 5
            // after "a" append five more.
            for (std::uint32_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
        }
    }
    return true;
}

}  // namespace deflate_test

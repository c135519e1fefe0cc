// The .chd bit reader and canonical Huffman tables: building the decode lookup, and importing
// code lengths stored run-length or Huffman coded.

#include "disc/chd_huffman.h"

#include <algorithm>

namespace PS1 {

uint32_t ChdBitReader::peek(int bits) const {
    if (bits <= 0) return 0;
    const uint64_t byte = pos >> 3;
    const int offset = static_cast<int>(pos & 7);
    uint64_t window = 0;
    for (int k = 0; k < 5; ++k) {
        const uint64_t at = byte + static_cast<uint64_t>(k);
        window = (window << 8) | (at < size ? data[at] : 0u);
    }
    const uint64_t mask = bits >= 32 ? 0xFFFFFFFFull : ((uint64_t{1} << bits) - 1);
    return static_cast<uint32_t>((window >> (40 - offset - bits)) & mask);
}

uint32_t ChdBitReader::read(int bits) {
    const uint32_t v = peek(bits);
    skip(bits);
    return v;
}

void ChdHuffman::reset(int codes, int bits) {
    num_codes = codes;
    max_bits = bits;
    std::fill(std::begin(lengths), std::end(lengths), uint8_t{0});
    lookup.clear();
}

bool ChdHuffman::build() {
    if (num_codes <= 0 || num_codes > 256 || max_bits <= 0 || max_bits > 16) return false;
    uint32_t histo[17] = {};
    for (int i = 0; i < num_codes; ++i) {
        if (lengths[i] > max_bits) return false;
        if (lengths[i]) ++histo[lengths[i]];
    }
    // Hand out the first code of each length from the longest length up:
    // the codes of one length pair up into the next shorter one, so their
    // count (with the pairs carried up) must be even below length 1, and
    // length 1 holds at most two.
    uint32_t start[17] = {};
    uint32_t carried = 0;
    for (int len = max_bits; len >= 1; --len) {
        const uint32_t nodes = carried + histo[len];
        if (len > 1 && (nodes & 1)) return false;
        if (len == 1 && nodes > 2) return false;
        start[len] = carried;
        carried = nodes >> 1;
    }
    lookup.assign(std::size_t{1} << max_bits, 0);
    for (int sym = 0; sym < num_codes; ++sym) {
        const int len = lengths[sym];
        if (!len) continue;
        const uint32_t code = start[len]++;
        if (code >= (1u << len)) return false;
        const int shift = max_bits - len;
        const uint32_t first = code << shift;
        const uint32_t last = (code + 1) << shift;
        const uint32_t entry = static_cast<uint32_t>(sym) << 5 | static_cast<uint32_t>(len);
        for (uint32_t k = first; k < last; ++k) {
            if (lookup[k]) return false;
            lookup[k] = entry;
        }
    }
    return true;
}

int ChdHuffman::decode(ChdBitReader& in) const {
    const uint32_t entry = lookup[in.peek(max_bits)];
    if (!entry) return -1;
    in.skip(static_cast<int>(entry & 31));
    return static_cast<int>(entry >> 5);
}

bool chd_huffman_import_rle(ChdBitReader& in, ChdHuffman& h) {
    const int field = h.max_bits >= 16 ? 5 : h.max_bits >= 8 ? 4 : 3;
    int i = 0;
    while (i < h.num_codes) {
        uint32_t len = in.read(field);
        if (len == 1) {
            // 1 escapes: 1 again is a literal 1, anything else is a length
            // repeated (next field + 3) times.
            len = in.read(field);
            if (len != 1) {
                const int repeat = static_cast<int>(in.read(field)) + 3;
                if (i + repeat > h.num_codes) return false;
                for (int k = 0; k < repeat; ++k) h.lengths[i++] = static_cast<uint8_t>(len);
                continue;
            }
        }
        h.lengths[i++] = static_cast<uint8_t>(len);
    }
    return !in.overrun() && h.build();
}

bool chd_huffman_import_coded(ChdBitReader& in, ChdHuffman& h) {
    // A 24-symbol table of 3-bit lengths: entry 0, then a first used entry,
    // then lengths until the value 7 ends the list.
    ChdHuffman small;
    small.reset(24, 6);
    small.lengths[0] = static_cast<uint8_t>(in.read(3));
    int i = static_cast<int>(in.read(3)) + 1;
    while (i < 24) {
        const uint32_t v = in.read(3);
        if (v == 7) break;
        small.lengths[i++] = static_cast<uint8_t>(v);
    }
    if (in.overrun() || !small.build()) return false;

    // The large table's lengths in that code: symbol n > 0 is length n - 1;
    // symbol 0 repeats the previous length 2..8 times, or 9 + an 8-bit count.
    int last = 0;
    i = 0;
    while (i < h.num_codes) {
        const int v = small.decode(in);
        if (v < 0 || in.overrun()) return false;
        if (v != 0) {
            last = v - 1;
            if (last > 16) return false;
            h.lengths[i++] = static_cast<uint8_t>(last);
        } else {
            int count = static_cast<int>(in.read(3)) + 2;
            if (count == 9) count += static_cast<int>(in.read(8));
            for (; count > 0 && i < h.num_codes; --count) h.lengths[i++] = static_cast<uint8_t>(last);
        }
    }
    return !in.overrun() && h.build();
}

}  // namespace PS1

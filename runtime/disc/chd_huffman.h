// Bit reading and the canonical Huffman codes of .chd images: the hunk
// map's type codes and the "huff" codec's byte codes. Bits are read most
// significant first; a code table is stored as code lengths only, and the
// codes are handed out from the longest length down (so lengths 1, 2, 2
// give the codes 1, 00, 01).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PS1 {

// Reads a big-endian bit stream. Bits past the end read as zero and mark
// the reader overrun, which callers treat as damaged data.
struct ChdBitReader {
    const uint8_t* data = nullptr;
    std::size_t size = 0;  // bytes
    uint64_t pos = 0;      // bits consumed

    ChdBitReader(const uint8_t* d, std::size_t n) : data(d), size(n) {}
    uint32_t peek(int bits) const;  // 0..32 bits
    uint32_t read(int bits);        // 0..32 bits
    void skip(int bits) { pos += static_cast<uint64_t>(bits); }
    bool overrun() const { return pos > uint64_t{size} * 8; }
    std::size_t bytes_used() const { return static_cast<std::size_t>((pos + 7) / 8); }
};

struct ChdHuffman {
    int num_codes = 0;
    int max_bits = 0;
    uint8_t lengths[256] = {};
    // Indexed by the next max_bits bits: symbol << 5 | code length, or 0
    // for a bit pattern that starts no code.
    std::vector<uint32_t> lookup;

    // num_codes <= 256, max_bits <= 16.
    void reset(int codes, int bits);
    // Builds the lookup table from lengths; false for an over-full tree or
    // a length above max_bits.
    bool build();
    // The next symbol, or -1 for a pattern that starts no code.
    int decode(ChdBitReader& in) const;
};

// The hunk map's table: a run-length list of 4-bit code lengths.
bool chd_huffman_import_rle(ChdBitReader& in, ChdHuffman& h);

// The "huff" codec's table: code lengths coded with a small Huffman table
// of their own.
bool chd_huffman_import_coded(ChdBitReader& in, ChdHuffman& h);

}  // namespace PS1

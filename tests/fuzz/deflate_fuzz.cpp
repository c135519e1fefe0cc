// Fuzz target over the mod archive reader's Huffman tables and symbol
// decoding, driven by a small inflater: any input either inflates or is
// refused, and every symbol the table-driven decoder returns matches a
// plain bit-by-bit walk of the canonical code.
#include "deflate_inflater.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out;
    deflate_test::inflate(data, size, out, std::size_t(1) << 20, true);
    return 0;
}

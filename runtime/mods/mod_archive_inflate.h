// The mod archive installer's raw DEFLATE decoder, apart so that tests and
// the benchmark can drive it on streams of their own.
#pragma once

#include "mods/mod_archive.h"

#include <cstdint>
#include <vector>

namespace TessaryV4 {

// Decodes one raw DEFLATE stream (no zlib or gzip wrapper) of `size` bytes
// into exactly `expected` bytes in `out`; false on any fault, on input that
// ends early and on output of another length. Input after the last block
// is ignored.
bool inflate_deflate(const std::uint8_t* data, std::uint64_t size, std::uint64_t expected,
                     std::vector<std::uint8_t>& out);

}  // namespace TessaryV4

// One run of bytes at an absolute position of a target, as the resolution
// checks and the conflict finder walk a resolution's writes.
#pragma once

#include <cstdint>

namespace TessaryV4::mod_byte_span {

struct Span {
    std::uint64_t start = 0;
    const std::uint8_t* bytes = nullptr;
    std::uint64_t size = 0;
};

}  // namespace TessaryV4::mod_byte_span

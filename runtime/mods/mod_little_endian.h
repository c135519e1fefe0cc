// Little-endian fields of the disc and media formats the mod files read.
#pragma once

#include <cstdint>

namespace TessaryV4::mod_little_endian {

inline std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace TessaryV4::mod_little_endian

// Big-endian (network order) fields of the wire formats the network code
// reads.
#pragma once

#include <cstdint>

namespace znet_be {

inline uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace znet_be

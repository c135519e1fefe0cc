// A GP0 vertex word: x in the low half, y in the high half, 11 bits each.
#pragma once

#include <cstdint>

namespace bench_gp0 {

constexpr std::uint32_t vertex(int x, int y) {
    return (std::uint32_t(x) & 0x7FF) | ((std::uint32_t(y) & 0x7FF) << 16);
}

}  // namespace bench_gp0

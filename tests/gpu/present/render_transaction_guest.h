// Where the render transaction tests place their guest code, and a digest
// of the whole of guest RAM to show a transaction left it as it was.
#pragma once

#include <array>
#include <cstdint>

#include "base/psx_sha256.h"
#include "psx_memory.h"

namespace render_transaction_test {

constexpr uint32_t kCode = 0x80100000u;

inline std::array<uint8_t, 32> ram_sha() {
    std::array<uint8_t, 32> out{};
    psx_sha256_compute(memory_get_ram_ptr(), memory_get_ram_bytes(), out.data());
    return out;
}

}  // namespace render_transaction_test

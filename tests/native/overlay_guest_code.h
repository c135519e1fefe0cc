#pragma once
// Small guest functions placed in RAM for the native dispatch tests, and the
// manifest lines that describe them by their bytes in RAM.

#include <zlib.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "core/core_harness.h"
#include "core/dirty_ram.h"
#include "psx_memory.h"

namespace overlay_test {

// Guest words at a KSEG0 address, their pages marked as modified code.
inline void put_code(uint32_t address, std::initializer_list<uint32_t> words) {
    uint32_t a = address;
    for (uint32_t w : words) {
        core_test::put_ram_word(a, w);
        a += 4;
    }
    dirty_ram_mark_executable_range(address & 0x1FFFFFu, a - address);
}

// "F"/"R" manifest lines of one function of len bytes at address.
inline std::string manifest_entry(uint32_t address, uint32_t len) {
    const uint32_t crc = uint32_t(crc32(0, memory_get_ram_ptr() + (address & 0x1FFFFFu), len));
    char line[96];
    snprintf(line, sizeof line, "F %08X %08X\nR %08X %X\n", address, crc, address, len);
    return line;
}

}  // namespace overlay_test

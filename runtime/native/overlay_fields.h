// Small field checks the overlay cache names, manifest and dispatcher share.
#pragma once

#include <cstdint>

// The value of one hexadecimal digit, or -1.
inline int overlay_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether an address's segment bits name KUSEG, KSEG0 or KSEG1.
inline bool overlay_segment_ok(uint32_t seg) { return seg == 0u || seg == 0x80000000u || seg == 0xA0000000u; }

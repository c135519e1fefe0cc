#pragma once
// Fixed-point building blocks shared by the GTE commands: 44-bit accumulator
// checks, IR saturation, the colour FIFO push and matrix entry access.

#include <stdint.h>

#include "devices/gte_state.h"

namespace Tessary::GTE {

constexpr int64_t kMacMax = (int64_t(1) << 43) - 1;
constexpr int64_t kMacMin = -(int64_t(1) << 43);

inline uint32_t cmd_shift(uint32_t command) { return (command & (1u << 19)) ? 12u : 0u; }
inline bool cmd_lm(uint32_t command) { return (command & (1u << 10)) != 0; }

// Entry i (0..8, row by row) of a matrix stored two entries to a word.
inline int32_t mat(const uint32_t *m, int i) { return int16_t(uint16_t(m[i >> 1] >> ((i & 1) * 16))); }

// Whether v lies outside the 44-bit accumulator range (one unsigned test).
inline bool mac_out_of_range(int64_t v) {
    return uint64_t(v) - uint64_t(kMacMin) > uint64_t(kMacMax - kMacMin);
}

// Range test of an accumulation feeding MAC1..3 (row 1..3), flags only.
inline void mac_test(GTEState &s, int row, int64_t v) {
    if (__builtin_expect(mac_out_of_range(v), 0)) s.flag |= v > 0 ? 1u << (31 - row) : 1u << (28 - row);
}

// Range test, then wrap to 44 bits (sign-extended from bit 43); a value in
// range is its own wrap.
inline int64_t mac_wrap(GTEState &s, int row, int64_t v) {
    if (__builtin_expect(!mac_out_of_range(v), 1)) return v;
    mac_test(s, row, v);
    return int64_t(uint64_t(v) << 20) >> 20;
}

// IR1..3 saturation of a MAC value; lm selects the lower bound 0.
inline int16_t ir_sat(GTEState &s, int row, int32_t mac, bool lm) {
    const int32_t lo = lm ? 0 : -0x8000;
    if (mac < lo) {
        s.flag |= 1u << (25 - row);
        return int16_t(lo);
    }
    if (mac > 0x7FFF) {
        s.flag |= 1u << (25 - row);
        return 0x7FFF;
    }
    return int16_t(mac);
}

// MAC1..3 from a 64-bit sum, then IR1..3 by saturation.
inline void set_mac_ir(GTEState &s, int row, int64_t sum, uint32_t sh, bool lm) {
    s.mac[row] = int32_t(sum >> sh);
    s.ir[row] = ir_sat(s, row, s.mac[row], lm);
}

inline uint32_t color_sat(GTEState &s, int32_t mac, uint32_t bit) {
    const int32_t c = mac >> 4;
    if (c < 0) {
        s.flag |= bit;
        return 0;
    }
    if (c > 255) {
        s.flag |= bit;
        return 255;
    }
    return uint32_t(c);
}

// Colour FIFO push from MAC1..3, CODE from RGBC.
inline void push_rgb_from_mac(GTEState &s) {
    const uint32_t r = color_sat(s, s.mac[1], GTE_FLAG_COLOR_R);
    const uint32_t g = color_sat(s, s.mac[2], GTE_FLAG_COLOR_G);
    const uint32_t b = color_sat(s, s.mac[3], GTE_FLAG_COLOR_B);
    s.rgb[0] = s.rgb[1];
    s.rgb[1] = s.rgb[2];
    s.rgb[2] = r | (g << 8) | (b << 16) | (s.rgbc & 0xFF000000u);
}

inline void flag_summary(GTEState &s) {
    if (s.flag & GTE_FLAG_ERROR_MASK) s.flag |= GTE_FLAG_ERROR;
}

}  // namespace Tessary::GTE

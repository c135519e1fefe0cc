#pragma once
// The geometry coprocessor's unpacked register file and the accessors that
// work on it. A command never touches CPUState directly: the dispatcher
// unpacks the slots into a GTEState (for the commonest commands only the
// registers they read), runs the command and packs the registers back,
// every slot left in canonical form.

#include <stdint.h>

#include "cpu_state.h"

namespace Tessary::GTE {

struct GTEState {
    int16_t v[9];     // VX0, VY0, VZ0, VX1, VY1, VZ1, VX2, VY2, VZ2 (vector n at 3n)
    uint32_t sxy[4];  // SXY0, SXY1, SXY2, SXYP (screen Y in the high half)
    uint16_t sz[4];   // SZ0..SZ3
    uint32_t rgbc;    // R, G, B, CODE
    uint32_t rgb[3];  // colour FIFO RGB0..RGB2
    uint32_t res1;
    uint32_t rt[5];    // rotation matrix, two 4.12 entries a word
    int32_t tr[3];     // TRX, TRY, TRZ
    uint32_t llm[5];   // light direction matrix
    int32_t bk[3];     // RBK, GBK, BBK
    uint32_t lcm[5];   // light colour matrix
    int32_t fc[3];     // RFC, GFC, BFC
    int32_t ofx, ofy;  // screen offset, 16.16
    uint16_t h;        // projection plane distance, unsigned
    int16_t dqa;
    int32_t dqb;
    int16_t zsf3, zsf4;
    int16_t ir[4];   // IR0..IR3
    int32_t mac[4];  // MAC0..MAC3
    uint16_t otz;
    uint32_t lzcs, flag;  // LZCR is derived from LZCS when read
};

// Register numbers used outside the accessors.
enum : uint32_t {
    GTE_D_SXY0 = 12,
    GTE_D_SXY1 = 13,
    GTE_D_SXY2 = 14,
    GTE_D_SXYP = 15,
    GTE_D_IRGB = 28,
    GTE_D_ORGB = 29,
    GTE_D_LZCS = 30,
    GTE_D_LZCR = 31,
    GTE_C_FLAG = 31,
};

// FLAG bits.
enum : uint32_t {
    GTE_FLAG_ERROR = 1u << 31,
    GTE_FLAG_MAC1_POS = 1u << 30,
    GTE_FLAG_MAC2_POS = 1u << 29,
    GTE_FLAG_MAC3_POS = 1u << 28,
    GTE_FLAG_MAC1_NEG = 1u << 27,
    GTE_FLAG_MAC2_NEG = 1u << 26,
    GTE_FLAG_MAC3_NEG = 1u << 25,
    GTE_FLAG_IR1 = 1u << 24,
    GTE_FLAG_IR2 = 1u << 23,
    GTE_FLAG_IR3 = 1u << 22,
    GTE_FLAG_COLOR_R = 1u << 21,
    GTE_FLAG_COLOR_G = 1u << 20,
    GTE_FLAG_COLOR_B = 1u << 19,
    GTE_FLAG_SZ3_OTZ = 1u << 18,
    GTE_FLAG_DIVIDE = 1u << 17,
    GTE_FLAG_MAC0_POS = 1u << 16,
    GTE_FLAG_MAC0_NEG = 1u << 15,
    GTE_FLAG_SX2 = 1u << 14,
    GTE_FLAG_SY2 = 1u << 13,
    GTE_FLAG_IR0 = 1u << 12,
    GTE_FLAG_ERROR_MASK = 0x7F87E000u,
    GTE_FLAG_WRITE_MASK = 0x7FFFF000u,
};

// Packed 5:5:5 colour of IR1..IR3 (each 0 when not positive, else
// min(IR >> 7, 31)).
uint32_t gte_orgb(const GTEState &s);
// Leading-bit count of a value: 32 for 0 and ~0, else the run of bits equal
// to bit 31, bit 31 included.
inline uint32_t gte_count_leading(uint32_t value) {
    if (value == 0 || value == 0xFFFFFFFFu) return 32;
    const uint32_t x = (value & 0x80000000u) ? ~value : value;
    return uint32_t(__builtin_clz(x));
}

// Slots of CPUState -> GTEState, the whole file (devices/gte_slots.h moves
// groups of registers either way).
void gte_unpack(const CPUState *cpu, GTEState &s);

// Register accessors on an unpacked file (index taken modulo 256; indices of
// 32 or more read 0 and ignore writes). A write to IRGB sets IR1..IR3 only;
// writes to ORGB and LZCR are ignored.
void gte_mtc2(GTEState &s, uint32_t index, uint32_t value);
uint32_t gte_mfc2(const GTEState &s, uint32_t index);
void gte_ctc2(GTEState &s, uint32_t index, uint32_t value);
uint32_t gte_cfc2(const GTEState &s, uint32_t index);

}  // namespace Tessary::GTE

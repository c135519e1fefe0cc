// The SPU reverb unit: reflections, four combs and two all-pass stages over a
// work area that runs from the reverb base register to the end of sound RAM,
// addressed relative to a position that advances one halfword per step.

#include <string.h>

#include "devices/spu.h"
#include "devices/spu_state.h"

namespace {

// Reverb register halfword indices.
enum : uint32_t {
    APF1_OFF = 0x1C0 / 2,
    APF2_OFF,
    IIR_VOL,
    COMB1_VOL,
    COMB2_VOL,
    COMB3_VOL,
    COMB4_VOL,
    WALL_VOL,
    APF1_VOL,
    APF2_VOL,
    SAME_L,
    SAME_R,
    COMB1_L,
    COMB1_R,
    COMB2_L,
    COMB2_R,
    SAME_SRC_L,
    SAME_SRC_R,
    DIFF_L,
    DIFF_R,
    COMB3_L,
    COMB3_R,
    COMB4_L,
    COMB4_R,
    DIFF_SRC_L,
    DIFF_SRC_R,
    APF1_L,
    APF1_R,
    APF2_L,
    APF2_R,
    IN_VOL_L,
    IN_VOL_R,
};

constexpr uint32_t kReverbRegs = 32;

// The work area of one reverb step: its first byte, its size and the
// position, the reverb registers, and whether accesses are IRQ-tested.
// Addresses wrap within the area; a position restored below the base stays
// outside it until the step moves it back in. The registers are a copy: the
// step's byte stores into sound RAM would otherwise make every register
// read after them a fresh load.
struct RevArea {
    int32_t base;
    int32_t size;
    int32_t cur;
    bool irq;
    uint16_t regs[kReverbRegs];
    int32_t vol(uint32_t reg) const { return int16_t(regs[reg - APF1_OFF]); }
    int32_t unit(uint32_t reg) const { return int32_t(regs[reg - APF1_OFF]); }
};

__attribute__((always_inline)) inline uint32_t rev_address(const RevArea &area, uint32_t reg,
                                                           int32_t offset) {
    const int32_t base = area.base, size = area.size;
    // Every term is within sound RAM's size, so the sum fits 32 bits; nearly
    // always it lies within one wrap of the area, which spares the division.
    int32_t rel = area.cur - base + area.unit(reg) * 8 + offset;
    if (rel >= size) {
        rel -= size;
        if (rel >= size) rel %= size;
    } else if (rel < 0) {
        rel += size;
        if (rel < 0) {
            rel %= size;
            if (rel < 0) rel += size;
        }
    }
    return uint32_t(base + rel) & 0x7FFFEu;
}

__attribute__((always_inline)) inline int32_t rev_read(const RevArea &area, uint32_t reg, int32_t offset) {
    const uint32_t a = rev_address(area, reg, offset);
    if (area.irq) spu_irq_match(a, 2);
    return int16_t(uint16_t(g_spu.spu_ram[a] | (g_spu.spu_ram[a + 1] << 8)));
}

__attribute__((always_inline)) inline void rev_write(const RevArea &area, uint32_t reg, int32_t offset,
                                                     int32_t value) {
    const uint32_t a = rev_address(area, reg, offset);
    if (area.irq) spu_irq_match(a, 2);
    const uint16_t v = uint16_t(spu_clamp16(value));
    g_spu.spu_ram[a] = uint8_t(v);
    g_spu.spu_ram[a + 1] = uint8_t(v >> 8);
}

// One reflection: reads the halfword before its write address, then its
// source, and writes the filtered sum when writes are enabled.
__attribute__((always_inline)) inline void reflection(const RevArea &area, uint32_t dst, uint32_t src,
                                                      int32_t input, bool write) {
    const int32_t a = rev_read(area, dst, -2);
    const int32_t b = rev_read(area, src, 0);
    if (!write) return;
    const int32_t wall = (b * area.vol(WALL_VOL)) >> 15;
    rev_write(area, dst, 0, a + (((input + wall - a) * area.vol(IIR_VOL)) >> 15));
}

__attribute__((always_inline)) inline int32_t combs(const RevArea &area, uint32_t c1, uint32_t c2,
                                                    uint32_t c3, uint32_t c4) {
    int32_t sum = (area.vol(COMB1_VOL) * rev_read(area, c1, 0)) >> 15;
    sum += (area.vol(COMB2_VOL) * rev_read(area, c2, 0)) >> 15;
    sum += (area.vol(COMB3_VOL) * rev_read(area, c3, 0)) >> 15;
    sum += (area.vol(COMB4_VOL) * rev_read(area, c4, 0)) >> 15;
    return sum;
}

__attribute__((always_inline)) inline int32_t all_pass(const RevArea &area, int32_t x, uint32_t reg,
                                                       uint32_t vol_reg, uint32_t off_reg, bool write) {
    const int32_t offset = -area.unit(off_reg) * 8;
    const int32_t v = area.vol(vol_reg);
    x -= (v * rev_read(area, reg, offset)) >> 15;
    if (write) rev_write(area, reg, 0, x);
    return rev_read(area, reg, offset) + ((spu_clamp16(x) * v) >> 15);
}

}  // namespace

void spu_reverb_step(int32_t in_l, int32_t in_r, bool write) {
    const int32_t base = int32_t(g_spu.spu_regs[SPU_R_REV_BASE]) * 8;
    RevArea area{base, int32_t(SPU_RAM_BYTES) - base, int32_t(g_spu.rev_cur), false, {}};
    area.irq = (g_spu.spu_regs[SPU_R_CONTROL] & SPU_CTRL_IRQ_ENABLE) != 0;
    memcpy(area.regs, &g_spu.spu_regs[APF1_OFF], sizeof area.regs);
    const int32_t lin = (area.vol(IN_VOL_L) * in_l) >> 15;
    const int32_t rin = (area.vol(IN_VOL_R) * in_r) >> 15;

    reflection(area, SAME_L, SAME_SRC_L, lin, write);
    reflection(area, SAME_R, SAME_SRC_R, rin, write);
    reflection(area, DIFF_L, DIFF_SRC_R, lin, write);
    reflection(area, DIFF_R, DIFF_SRC_L, rin, write);

    int32_t l = combs(area, COMB1_L, COMB2_L, COMB3_L, COMB4_L);
    int32_t r = combs(area, COMB1_R, COMB2_R, COMB3_R, COMB4_R);

    l = all_pass(area, l, APF1_L, APF1_VOL, APF1_OFF, write);
    r = all_pass(area, r, APF1_R, APF1_VOL, APF1_OFF, write);
    l = all_pass(area, l, APF2_L, APF2_VOL, APF2_OFF, write);
    r = all_pass(area, r, APF2_R, APF2_VOL, APF2_OFF, write);

    g_spu.rev_out_l = (spu_clamp16(l) * int16_t(g_spu.spu_regs[SPU_R_REV_OUT_VOL_L])) >> 15;
    g_spu.rev_out_r = (spu_clamp16(r) * int16_t(g_spu.spu_regs[SPU_R_REV_OUT_VOL_R])) >> 15;

    g_spu.rev_cur = spu_reverb_next_position(g_spu.rev_cur, uint32_t(base));
}

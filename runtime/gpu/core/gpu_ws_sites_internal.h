#pragma once
// What the widescreen site files share among themselves: the angle, cone
// and NCLIP site answers the engine record points at, and whether their
// tables hold anything.

#include <stdint.h>

#include "cpu_state.h"

namespace ws_sites_detail {

// Site addresses are compared as physical addresses.
inline constexpr uint32_t kSiteMask = 0x1FFFFFFFu;

// The low halfword of v, sign-extended.
inline int32_t s16(uint32_t v) { return int32_t(int16_t(v & 0xFFFFu)); }

int angle_site(uint32_t pc, uint32_t insn, int *out);
int aspect_cone_site(CPUState *cpu, uint32_t pc, uint32_t insn, int game_result, int *out);
int nclip_branch(uint32_t pc, uint32_t insn, uint32_t value, int taken);

bool angle_cone_present();
bool nclip_present();

// Marks a site address in the interpreter's 4096-bit site filter.
inline void filter_add(uint64_t *filter, uint32_t address) {
    const uint32_t k = (address >> 2) & 4095u;
    filter[k >> 6] |= uint64_t(1) << (k & 63u);
}
void angle_cone_filter(uint64_t *filter);
void nclip_filter(uint64_t *filter);

// Rounds p / d half away from zero (d > 0), with a 64-bit product p.
inline int64_t div_round_away(int64_t p, int64_t d) { return p >= 0 ? (p + d / 2) / d : -((d / 2 - p) / d); }

}  // namespace ws_sites_detail

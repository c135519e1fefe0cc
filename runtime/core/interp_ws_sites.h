#pragma once
// The interpreter's widescreen and backdrop sites: where interpreted code
// consults the widescreen engine so that it culls, bounds and scrolls like
// translated code generated with the same site tables. Each helper takes
// the plain result of one instruction kind and returns the one to use.
// The two code analyses (automatic screen-cull detection and the backdrop
// scroll recognition) are cached per instruction address; an entry holds
// only while the dirty-RAM code generation and the word at its pc are
// unchanged.

#include <stdint.h>

#include "core/interp_ws_engine.h"
#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 while a widescreen engine with its site tables is installed and
// widescreen is on; the interpreter consults none of the helpers below
// while it is 0.
extern int g_interp_ws_sites_live;
// Installs the engine that holds the site tables (null removes it) and
// recomputes g_interp_ws_sites_live.
void interp_ws_set_sites(const PsxWsEngine *engine, int widescreen_on);

// 1 when the code window around pc holds a screen cull (cached).
int ws_cull_site(uint32_t pc);
// The little-endian RAM word at a physical address; 0xFFFFFFFF above 8 MiB.
uint32_t sxy_fold_word(uint32_t phys);
// The automatic BLTZ analysis for a BLTZ at pc (cached).
int ws_auto_bltz_site(uint32_t pc);

// Backdrop analysis over the module's backdrop window (word 0 at `base`,
// a RAM offset). Constant and camera proofs walk upward from `index`.
int psx_ws_bd_constant(int index, int lower, uint32_t reg, int budget, int *value);
int psx_ws_bd_camera(int index, int lower, uint32_t reg, int budget);
int psx_ws_backdrop_kind_at(int n, uint32_t base, uint32_t pc, int *value);
// The backdrop kind (0 none, 1 or 2) and value tagged at pc (cached).
int ws_backdrop_site(uint32_t pc, int16_t *value);
// Reads the backdrop window around pc into the module buffer; returns the
// word count and stores the window's base RAM offset.
int ws_backdrop_window_read(uint32_t pc, uint32_t *base);

// Replacement helpers, one per instruction kind; r is the register file.
uint32_t interp_ws_sub_site(uint32_t pc, uint32_t insn, const uint32_t *r, uint32_t plain);
uint32_t interp_ws_and_site(uint32_t pc, uint32_t insn, const uint32_t *r, uint32_t plain);
uint32_t interp_ws_slt_site(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t plain);
uint32_t interp_ws_sltu_site(uint32_t pc, uint32_t insn, const uint32_t *r, uint32_t plain);
// BLTZ, BGEZ, BLTZAL, BGEZAL: the branch condition to use.
int interp_ws_regimm(uint32_t pc, uint32_t insn, const uint32_t *r);
int interp_ws_beq_site(uint32_t pc, int condition);
int interp_ws_bne_site(uint32_t pc, uint32_t insn, const uint32_t *r, int condition);
int interp_ws_blez_bgtz_site(uint32_t pc, uint32_t insn, const uint32_t *r, int condition);
uint32_t interp_ws_addi_site(uint32_t pc, uint32_t insn, const uint32_t *r);
uint32_t interp_ws_slti(CPUState *cpu, uint32_t pc, uint32_t insn);
uint32_t interp_ws_sltiu(uint32_t pc, uint32_t insn, const uint32_t *r);
// ORI with rs = r0 and rt != r0.
uint32_t interp_ws_ori_site(uint32_t pc, uint32_t insn, uint32_t plain);
uint32_t interp_ws_lui_site(uint32_t pc, uint32_t insn);
// LW (is_word) and LH/LHU: the loaded value to use.
uint32_t interp_ws_load_site(uint32_t pc, int is_word, uint32_t value);
uint16_t interp_ws_sh(uint32_t pc, uint16_t value);
// The backdrop preload for ADDI, ADDIU, ADDU and OR: 1 when the
// instruction was completed here (its destination holds the backdrop
// value), 0 when it runs normally.
int interp_ws_backdrop_preload_site(CPUState *cpu, uint32_t pc, uint32_t insn);

// The installed engine's site filter says no site can be at pc (see
// PsxWsEngine::site_filter); the interpreter then keeps the plain result
// without calling into the engine.
static inline int interp_ws_no_site(uint32_t pc) {
    const uint64_t *f = g_psx_ws_site_filter;
    if (!f) return 0;
    const uint32_t k = (pc >> 2) & 4095u;
    return ((f[k >> 6] >> (k & 63u)) & 1u) == 0;
}
// 1 while the installed engine answers the backdrop preload.
extern int g_psx_ws_backdrop_preload_hook;

// The helpers the interpreter calls: the filter first, then the site rules.
static inline uint32_t interp_ws_sub(uint32_t pc, uint32_t insn, const uint32_t *r, uint32_t plain) {
    return interp_ws_no_site(pc) ? plain : interp_ws_sub_site(pc, insn, r, plain);
}
static inline uint32_t interp_ws_and(uint32_t pc, uint32_t insn, const uint32_t *r, uint32_t plain) {
    return g_psx_ws_sxy_cull_n == 0 || interp_ws_no_site(pc) ? plain : interp_ws_and_site(pc, insn, r, plain);
}
static inline uint32_t interp_ws_slt(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t plain) {
    return interp_ws_no_site(pc) ? plain : interp_ws_slt_site(cpu, pc, insn, plain);
}
static inline uint32_t interp_ws_sltu(uint32_t pc, uint32_t insn, const uint32_t *r, uint32_t plain) {
    return interp_ws_no_site(pc) ? plain : interp_ws_sltu_site(pc, insn, r, plain);
}
static inline int interp_ws_beq(uint32_t pc, int condition) {
    return interp_ws_no_site(pc) ? condition : interp_ws_beq_site(pc, condition);
}
static inline int interp_ws_bne(uint32_t pc, uint32_t insn, const uint32_t *r, int condition) {
    return interp_ws_no_site(pc) ? condition : interp_ws_bne_site(pc, insn, r, condition);
}
static inline int interp_ws_blez_bgtz(uint32_t pc, uint32_t insn, const uint32_t *r, int condition) {
    return interp_ws_no_site(pc) ? condition : interp_ws_blez_bgtz_site(pc, insn, r, condition);
}
static inline uint32_t interp_ws_addi(uint32_t pc, uint32_t insn, const uint32_t *r) {
    if (interp_ws_no_site(pc)) return r[(insn >> 21) & 31u] + (uint32_t)(int32_t)(int16_t)(insn & 0xFFFFu);
    return interp_ws_addi_site(pc, insn, r);
}
static inline uint32_t interp_ws_ori(uint32_t pc, uint32_t insn, uint32_t plain) {
    return interp_ws_no_site(pc) ? plain : interp_ws_ori_site(pc, insn, plain);
}
static inline uint32_t interp_ws_lui(uint32_t pc, uint32_t insn) {
    return interp_ws_no_site(pc) ? (insn & 0xFFFFu) << 16 : interp_ws_lui_site(pc, insn);
}
static inline uint32_t interp_ws_load(uint32_t pc, int is_word, uint32_t value) {
    return interp_ws_no_site(pc) ? value : interp_ws_load_site(pc, is_word, value);
}
static inline int interp_ws_backdrop_preload(CPUState *cpu, uint32_t pc, uint32_t insn) {
    return g_psx_ws_backdrop_preload_hook ? interp_ws_backdrop_preload_site(cpu, pc, insn) : 0;
}

#ifdef __cplusplus
}
#endif

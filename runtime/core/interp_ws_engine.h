#pragma once
// What the interpreter's widescreen sites ask of the widescreen engine:
// site predicates, site evaluators and widened values. Each answer is the
// game's own while widescreen is inactive.

#include <stdint.h>

#include "cpu_state.h"
#include "psx_ws_sites.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int g_psx_ws_sxy_cull_n;
extern int g_ws_bd_from_interp;
extern uint32_t g_ws_backdrop_lo;
extern uint32_t g_ws_backdrop_hi;

typedef uint32_t (*PsxWsWordReader)(uint32_t phys);

int psx_ws_auto_cull_on(void);
int psx_ws_backdrop_preload(void);

int psx_ws_is_backdrop_site(uint32_t pc);
int psx_ws_is_cull_bgez_site(uint32_t pc);
int psx_ws_is_cull_bias_lower_site(uint32_t pc);
int psx_ws_is_cull_bias_site(uint32_t pc);
int psx_ws_is_cull_bltz_site(uint32_t pc);
int psx_ws_is_cull_branch_keep_site(uint32_t pc);
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc);
int psx_ws_is_cull_depth_site(uint32_t pc);
int psx_ws_is_cull_negsub_site(uint32_t pc);
int psx_ws_is_cull_plane_nx_site(uint32_t pc);
int psx_ws_is_cull_range_site(uint32_t pc);
int psx_ws_is_cull_screen_x_site(uint32_t pc);
int psx_ws_is_cull_slti_lower_site(uint32_t pc);
int psx_ws_is_cull_slti_site(uint32_t pc);
int psx_ws_is_cull_vxrange_site(uint32_t pc);
int psx_ws_is_cull_w_imm(uint32_t imm16);
int psx_ws_is_cull_xclip_load_site(uint32_t pc);
int psx_ws_is_local_viewport_width_site(uint32_t pc);
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t insn);

int psx_ws_angle_site(uint32_t pc, uint32_t insn, int *result);
int psx_ws_aspect_cone_site(CPUState *cpu, uint32_t pc, uint32_t insn, int result, int *out);
int psx_ws_cull_keep_site(uint32_t pc, uint32_t insn, int result, int *out);
int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t insn, uint32_t a, uint32_t b, int *out);
int psx_ws_cull_scale_site(uint32_t pc, uint32_t insn, uint32_t rs_value, uint32_t rt_value, int *out);
int psx_ws_masked_reject_site(uint32_t pc, uint32_t insn, uint32_t value, int condition);
int psx_ws_nclip_branch(uint32_t pc, uint32_t insn, uint32_t value, int condition);
int psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t insn, PsxWsWordReader read_word);

uint32_t psx_ws_cull_sxy_and(uint32_t mask, uint32_t packed_xy);
uint32_t psx_ws_local_viewport_width(uint32_t value);
uint16_t psx_ws_backdrop_x(uint16_t value);
uint32_t psx_ws_backdrop_value(uint32_t source, int second_kind, int16_t value);
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int value, uint32_t source, uint32_t result,
                               int16_t count, int16_t camera, uint8_t byte, uint32_t table, uint32_t base);

int psx_ws_func_has_screen_cull(const uint32_t *words, int n);
int psx_ws_cull_bltz_at(const uint32_t *words, int n, int index);

// An engine installed at run time: every member that is set answers for
// the operation of the same name (without the psx_ws_ prefix); a null
// member, or no engine at all, keeps the game's own answer.
typedef struct PsxWsEngine {
    int (*x_margin)(void);
    int (*activation_margin)(void);
    int (*auto_cull_on)(void);
    int (*backdrop_preload)(void);
    int (*is_backdrop_site)(uint32_t pc);
    int (*is_cull_bgez_site)(uint32_t pc);
    int (*is_cull_bias_lower_site)(uint32_t pc);
    int (*is_cull_bias_site)(uint32_t pc);
    int (*is_cull_bltz_site)(uint32_t pc);
    int (*is_cull_branch_keep_site)(uint32_t pc);
    int (*is_cull_clip_edge_x_load_site)(uint32_t pc);
    int (*is_cull_depth_site)(uint32_t pc);
    int (*is_cull_negsub_site)(uint32_t pc);
    int (*is_cull_plane_nx_site)(uint32_t pc);
    int (*is_cull_range_site)(uint32_t pc);
    int (*is_cull_screen_x_site)(uint32_t pc);
    int (*is_cull_slti_lower_site)(uint32_t pc);
    int (*is_cull_slti_site)(uint32_t pc);
    int (*is_cull_vxrange_site)(uint32_t pc);
    int (*is_cull_w_imm)(uint32_t imm16);
    int (*is_cull_xclip_load_site)(uint32_t pc);
    int (*is_local_viewport_width_site)(uint32_t pc);
    int (*is_signed_x_bound_site)(uint32_t pc, uint32_t insn);
    int (*angle_site)(uint32_t pc, uint32_t insn, int *result);
    int (*aspect_cone_site)(CPUState *cpu, uint32_t pc, uint32_t insn, int result, int *out);
    int (*cull_keep_site)(uint32_t pc, uint32_t insn, int result, int *out);
    int (*cull_packed_x_site)(uint32_t pc, uint32_t insn, uint32_t a, uint32_t b, int *out);
    int (*cull_scale_site)(uint32_t pc, uint32_t insn, uint32_t rs_value, uint32_t rt_value, int *out);
    int (*masked_reject_site)(uint32_t pc, uint32_t insn, uint32_t value, int condition);
    int (*nclip_branch)(uint32_t pc, uint32_t insn, uint32_t value, int condition);
    int (*sxy_cull_vertex_reg)(uint32_t pc, uint32_t insn, PsxWsWordReader read_word);
    int (*cull_bgez)(uint32_t x);
    int (*cull_bltz)(uint32_t x);
    int (*cull_bltz_hi)(uint32_t word);
    uint32_t (*cull_lui_hi)(uint32_t imm16);
    int (*cull_slti)(uint32_t x, uint32_t imm16);
    int (*cull_slti_lower)(uint32_t x, uint32_t imm16);
    int (*cull_sltiu)(uint32_t x, uint32_t imm16);
    int (*cull_sltu_band)(uint32_t a, uint32_t b);
    uint32_t (*cull_sxy_and)(uint32_t mask, uint32_t packed_xy);
    int (*cull_vxrange)(uint32_t x, uint32_t imm16);
    int (*depth_bound)(int imm);
    uint32_t (*screen_x_bound)(uint32_t imm);
    uint32_t (*player_x_bound)(uint32_t value);
    uint32_t (*local_viewport_width)(uint32_t value);
    uint32_t (*plane_nx)(uint32_t value);
    uint32_t (*xclip_bound)(uint32_t value);
    int (*clip_edge_width)(void);
    uint32_t (*clip_edge_x)(uint32_t value, int width);
    uint16_t (*backdrop_x)(uint16_t value);
    uint32_t (*backdrop_value)(uint32_t source, int second_kind, int16_t value);
    void (*backdrop_ring_note)(uint32_t pc, int kind, int value, uint32_t source, uint32_t result,
                               int16_t count, int16_t camera, uint8_t byte, uint32_t table, uint32_t base);
    int (*func_has_screen_cull)(const uint32_t *words, int n);
    int (*cull_bltz_at)(const uint32_t *words, int n, int index);
    // Optional filter of the interpreter's site lookups: a 4096-bit map,
    // bit ((pc >> 2) & 4095) set for every address at which any of the
    // engine's site lookups may answer yes (the automatic detection, the
    // SH backdrop sites and the backdrop preload are not filtered). Null
    // asks every lookup.
    const uint64_t *site_filter;
} PsxWsEngine;

// Installs `engine` (null restores the game's own answers). The record
// must outlive its installation.
void psx_ws_engine_install(const PsxWsEngine *engine);
// The installed engine's site filter (null when it has none).
extern const uint64_t *g_psx_ws_site_filter;
const PsxWsEngine *psx_ws_engine_installed(void);

#ifdef __cplusplus
}
#endif

// The widescreen engine's answers to the interpreter. Until an engine is
// installed (psx_ws_engine_install) there are no sites, no margin, and
// every widened value equals the game's own; an installed engine answers
// for each operation it sets.
#include "core/interp_ws_engine.h"

int g_psx_ws_sxy_cull_n = 0;
int g_ws_bd_from_interp = 0;
uint32_t g_ws_backdrop_lo = 0;
uint32_t g_ws_backdrop_hi = 0;

namespace {
const PsxWsEngine *s_engine = nullptr;
}  // namespace

extern "C" {

const uint64_t *g_psx_ws_site_filter = nullptr;
int g_psx_ws_backdrop_preload_hook = 0;

void psx_ws_engine_install(const PsxWsEngine *engine) {
    s_engine = engine;
    g_psx_ws_site_filter = engine ? engine->site_filter : nullptr;
    g_psx_ws_backdrop_preload_hook = engine && engine->backdrop_preload ? 1 : 0;
}
const PsxWsEngine *psx_ws_engine_installed(void) { return s_engine; }

int psx_ws_x_margin(void) {
    if (s_engine && s_engine->x_margin) return s_engine->x_margin();
    return 0;
}

int psx_ws_activation_margin(void) {
    if (s_engine && s_engine->activation_margin) return s_engine->activation_margin();
    return 0;
}

int psx_ws_auto_cull_on(void) {
    if (s_engine && s_engine->auto_cull_on) return s_engine->auto_cull_on();
    return 0;
}

int psx_ws_backdrop_preload(void) {
    if (s_engine && s_engine->backdrop_preload) return s_engine->backdrop_preload();
    return 0;
}

int psx_ws_is_backdrop_site(uint32_t pc) {
    if (s_engine && s_engine->is_backdrop_site) return s_engine->is_backdrop_site(pc);
    return 0;
}

int psx_ws_is_cull_bgez_site(uint32_t pc) {
    if (s_engine && s_engine->is_cull_bgez_site) return s_engine->is_cull_bgez_site(pc);
    return 0;
}

int psx_ws_is_cull_bias_lower_site(uint32_t pc) {
    if (s_engine && s_engine->is_cull_bias_lower_site) return s_engine->is_cull_bias_lower_site(pc);
    return 0;
}

int psx_ws_is_cull_bias_site(uint32_t pc) {
    if (s_engine && s_engine->is_cull_bias_site) return s_engine->is_cull_bias_site(pc);
    return 0;
}

int psx_ws_is_cull_bltz_site(uint32_t pc) {
    if (s_engine && s_engine->is_cull_bltz_site) return s_engine->is_cull_bltz_site(pc);
    return 0;
}

int psx_ws_is_cull_branch_keep_site(uint32_t pc) {
    if (s_engine && s_engine->is_cull_branch_keep_site) return s_engine->is_cull_branch_keep_site(pc);
    return 0;
}

int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc) {
    if (s_engine && s_engine->is_cull_clip_edge_x_load_site)
        return s_engine->is_cull_clip_edge_x_load_site(pc);
    return 0;
}

int psx_ws_is_cull_depth_site(uint32_t pc) {
    if (s_engine && s_engine->is_cull_depth_site) return s_engine->is_cull_depth_site(pc);
    return 0;
}

int psx_ws_is_cull_negsub_site(uint32_t pc) {
    if (s_engine && s_engine->is_cull_negsub_site) return s_engine->is_cull_negsub_site(pc);
    return 0;
}

int psx_ws_is_cull_plane_nx_site(uint32_t pc) {
    if (s_engine && s_engine->is_cull_plane_nx_site) return s_engine->is_cull_plane_nx_site(pc);
    return 0;
}

int psx_ws_is_cull_range_site(uint32_t pc) {
    if (s_engine && s_engine->is_cull_range_site) return s_engine->is_cull_range_site(pc);
    return 0;
}

int psx_ws_is_cull_screen_x_site(uint32_t pc) {
    if (s_engine && s_engine->is_cull_screen_x_site) return s_engine->is_cull_screen_x_site(pc);
    return 0;
}

int psx_ws_is_cull_slti_lower_site(uint32_t pc) {
    if (s_engine && s_engine->is_cull_slti_lower_site) return s_engine->is_cull_slti_lower_site(pc);
    return 0;
}

int psx_ws_is_cull_slti_site(uint32_t pc) {
    if (s_engine && s_engine->is_cull_slti_site) return s_engine->is_cull_slti_site(pc);
    return 0;
}

int psx_ws_is_cull_vxrange_site(uint32_t pc) {
    if (s_engine && s_engine->is_cull_vxrange_site) return s_engine->is_cull_vxrange_site(pc);
    return 0;
}

int psx_ws_is_cull_w_imm(uint32_t imm16) {
    if (s_engine && s_engine->is_cull_w_imm) return s_engine->is_cull_w_imm(imm16);
    return 0;
}

int psx_ws_is_cull_xclip_load_site(uint32_t pc) {
    if (s_engine && s_engine->is_cull_xclip_load_site) return s_engine->is_cull_xclip_load_site(pc);
    return 0;
}

int psx_ws_is_local_viewport_width_site(uint32_t pc) {
    if (s_engine && s_engine->is_local_viewport_width_site) return s_engine->is_local_viewport_width_site(pc);
    return 0;
}

int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t insn) {
    if (s_engine && s_engine->is_signed_x_bound_site) return s_engine->is_signed_x_bound_site(pc, insn);
    return 0;
}

int psx_ws_angle_site(uint32_t pc, uint32_t insn, int *result) {
    if (s_engine && s_engine->angle_site) return s_engine->angle_site(pc, insn, result);
    return 0;
}

int psx_ws_aspect_cone_site(CPUState *cpu, uint32_t pc, uint32_t insn, int result, int *out) {
    if (s_engine && s_engine->aspect_cone_site) return s_engine->aspect_cone_site(cpu, pc, insn, result, out);
    return 0;
}

int psx_ws_cull_keep_site(uint32_t pc, uint32_t insn, int result, int *out) {
    if (s_engine && s_engine->cull_keep_site) return s_engine->cull_keep_site(pc, insn, result, out);
    return 0;
}

int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t insn, uint32_t a, uint32_t b, int *out) {
    if (s_engine && s_engine->cull_packed_x_site) return s_engine->cull_packed_x_site(pc, insn, a, b, out);
    return 0;
}

int psx_ws_cull_scale_site(uint32_t pc, uint32_t insn, uint32_t rs_value, uint32_t rt_value, int *out) {
    if (s_engine && s_engine->cull_scale_site)
        return s_engine->cull_scale_site(pc, insn, rs_value, rt_value, out);
    return 0;
}

int psx_ws_masked_reject_site(uint32_t pc, uint32_t insn, uint32_t value, int condition) {
    if (s_engine && s_engine->masked_reject_site)
        return s_engine->masked_reject_site(pc, insn, value, condition);
    return condition;
}

int psx_ws_nclip_branch(uint32_t pc, uint32_t insn, uint32_t value, int condition) {
    if (s_engine && s_engine->nclip_branch) return s_engine->nclip_branch(pc, insn, value, condition);
    return condition;
}

int psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t insn, PsxWsWordReader read_word) {
    if (s_engine && s_engine->sxy_cull_vertex_reg) return s_engine->sxy_cull_vertex_reg(pc, insn, read_word);
    return 0;
}

int psx_ws_cull_bgez(uint32_t x) {
    if (s_engine && s_engine->cull_bgez) return s_engine->cull_bgez(x);
    return int32_t(x) >= 0;
}

int psx_ws_cull_bltz(uint32_t x) {
    if (s_engine && s_engine->cull_bltz) return s_engine->cull_bltz(x);
    return int32_t(x) < 0;
}

int psx_ws_cull_bltz_hi(uint32_t word) {
    if (s_engine && s_engine->cull_bltz_hi) return s_engine->cull_bltz_hi(word);
    return int32_t(word) < 0;
}

uint32_t psx_ws_cull_lui_hi(uint32_t imm16) {
    if (s_engine && s_engine->cull_lui_hi) return s_engine->cull_lui_hi(imm16);
    return (imm16 & 0xFFFFu) << 16;
}

int psx_ws_cull_slti(uint32_t x, uint32_t imm16) {
    if (s_engine && s_engine->cull_slti) return s_engine->cull_slti(x, imm16);
    return int32_t(x) < int32_t(int16_t(imm16));
}

int psx_ws_cull_slti_lower(uint32_t x, uint32_t imm16) {
    if (s_engine && s_engine->cull_slti_lower) return s_engine->cull_slti_lower(x, imm16);
    return int32_t(x) < int32_t(int16_t(imm16));
}

int psx_ws_cull_sltiu(uint32_t x, uint32_t imm16) {
    if (s_engine && s_engine->cull_sltiu) return s_engine->cull_sltiu(x, imm16);
    return x < uint32_t(int32_t(int16_t(imm16)));
}

int psx_ws_cull_sltu_band(uint32_t a, uint32_t b) {
    if (s_engine && s_engine->cull_sltu_band) return s_engine->cull_sltu_band(a, b);
    return a < b;
}

uint32_t psx_ws_cull_sxy_and(uint32_t mask, uint32_t packed_xy) {
    if (s_engine && s_engine->cull_sxy_and) return s_engine->cull_sxy_and(mask, packed_xy);
    return mask & packed_xy;
}

int psx_ws_cull_vxrange(uint32_t x, uint32_t imm16) {
    if (s_engine && s_engine->cull_vxrange) return s_engine->cull_vxrange(x, imm16);
    return x < uint32_t(int32_t(int16_t(imm16)));
}

int psx_ws_depth_bound(int imm) {
    if (s_engine && s_engine->depth_bound) return s_engine->depth_bound(imm);
    return imm;
}

uint32_t psx_ws_screen_x_bound(uint32_t imm) {
    if (s_engine && s_engine->screen_x_bound) return s_engine->screen_x_bound(imm);
    return imm;
}

uint32_t psx_ws_player_x_bound(uint32_t value) {
    if (s_engine && s_engine->player_x_bound) return s_engine->player_x_bound(value);
    return value;
}

uint32_t psx_ws_local_viewport_width(uint32_t value) {
    if (s_engine && s_engine->local_viewport_width) return s_engine->local_viewport_width(value);
    return value;
}

uint32_t psx_ws_plane_nx(uint32_t value) {
    if (s_engine && s_engine->plane_nx) return s_engine->plane_nx(value);
    return value;
}

uint32_t psx_ws_xclip_bound(uint32_t value) {
    if (s_engine && s_engine->xclip_bound) return s_engine->xclip_bound(value);
    return value;
}

int psx_ws_clip_edge_width(void) {
    if (s_engine && s_engine->clip_edge_width) return s_engine->clip_edge_width();
    return 320;
}

uint32_t psx_ws_clip_edge_x(uint32_t value, int width) {
    if (s_engine && s_engine->clip_edge_x) return s_engine->clip_edge_x(value, width);
    return value;
}

uint16_t psx_ws_backdrop_x(uint16_t value) {
    if (s_engine && s_engine->backdrop_x) return s_engine->backdrop_x(value);
    return value;
}

uint32_t psx_ws_backdrop_value(uint32_t source, int second_kind, int16_t value) {
    if (s_engine && s_engine->backdrop_value) return s_engine->backdrop_value(source, second_kind, value);
    return source;
}

void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int value, uint32_t source, uint32_t result,
                               int16_t count, int16_t camera, uint8_t byte, uint32_t table, uint32_t base) {
    if (s_engine && s_engine->backdrop_ring_note)
        s_engine->backdrop_ring_note(pc, kind, value, source, result, count, camera, byte, table, base);
}

int psx_ws_func_has_screen_cull(const uint32_t *words, int n) {
    if (s_engine && s_engine->func_has_screen_cull) return s_engine->func_has_screen_cull(words, n);
    return 0;
}

int psx_ws_cull_bltz_at(const uint32_t *words, int n, int index) {
    if (s_engine && s_engine->cull_bltz_at) return s_engine->cull_bltz_at(words, n, index);
    return 0;
}

}  // extern "C"

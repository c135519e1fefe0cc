#pragma once
// The widescreen value predicates that translated code calls at the guest
// code sites it was built with: operands in, the widened outcome or bound
// out. Each gives the game's own answer while the widescreen margin is 0 or
// less (4:3, or a frame shown at native 4:3).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The margin M (native pixels beyond 4:3 on each side) and the activation
// margin the bias and range sites add.
int psx_ws_x_margin(void);
int psx_ws_activation_margin(void);
int psx_ws_clip_edge_width(void);

int psx_ws_cull_bgez(uint32_t x);
int psx_ws_cull_bltz(uint32_t x);
int psx_ws_cull_bltz_hi(uint32_t word);
uint32_t psx_ws_cull_lui_hi(uint32_t imm16);
int psx_ws_cull_slti(uint32_t x, uint32_t imm16);
int psx_ws_cull_slti_lower(uint32_t x, uint32_t imm16);
int psx_ws_cull_sltiu(uint32_t x, uint32_t imm16);
int psx_ws_cull_sltu_band(uint32_t a, uint32_t b);
int psx_ws_cull_vxrange(uint32_t x, uint32_t imm16);
int psx_ws_depth_bound(int imm);
uint32_t psx_ws_screen_x_bound(uint32_t imm);
uint32_t psx_ws_player_x_bound(uint32_t value);
uint32_t psx_ws_plane_nx(uint32_t value);
uint32_t psx_ws_xclip_bound(uint32_t value);
uint32_t psx_ws_clip_edge_x(uint32_t value, int width);

// The forced outcome of a keep site, and a view half-angle (Q12) widened
// for the wide view (calls are counted for diagnostics).
int psx_ws_cull_keep_result(int game_result, int keep);
int psx_ws_angle_widen(int angle);

#ifdef __cplusplus
}
#endif

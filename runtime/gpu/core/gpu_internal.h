#pragma once
// Helpers shared by the GPU core's port, decoder and primitive executors.

#include <stdint.h>

#include "gpu/core/gpu.h"

// Decodes a vertex word of the command being executed: y bits 16-26
// sign-extended from 11 bits, x bits 0-10 likewise, or bits 0-15 sign-
// extended from 16 bits for a host backdrop packet and, in native-wide
// mode, a packet with a fresh world role (such vertices lie beyond +-1024).
// Returns x.
int parse_vertex(uint32_t word, int *x, int *y);
// Whether the command being executed takes the 16-bit x, and the decode
// with that already known (a command's vertices all share it).
bool vertex_wide_x();
int parse_vertex_as(uint32_t word, bool wide_x, int *x, int *y);
// The plain 11-bit decode, for packets other than the one being executed.
int parse_vertex11(uint32_t word, int *x, int *y);

// Non-zero when the triangle of decoded vertices i, 1 and j of the current
// command must not be drawn (quads test (0, 1, 2) and (2, 1, 3)).
int gpu_triangle_rejected(const int *xs, const int *ys, int i, int j);

// Per-triangle set-up run just before each triangle's draw call: word
// indices of the triangle's three vertex words and its final coordinates.
void prepare_precise_triangle(int wa, int wb, int wc, const int *xs, const int *ys);
void prepare_texture_triangle(int wa, int wb, int wc);
// A banked packet's own precise positions and weights, when its mod gives
// them; run after the two above.
void prepare_mod_packet_precision(void);

// Colour modulation and blending for a textured draw.
void setup_textured_draw(uint32_t colour_word, int semi, int raw);

// Drawing executors run from the dispatcher.
void gp0_exec_flat_triangle(void);
void gp0_exec_textured_triangle(void);
void gp0_exec_mono_quad(void);
void gp0_exec_textured_quad(void);
void gp0_exec_gouraud_triangle(void);
void gp0_exec_shaded_textured_tri(void);
void gp0_exec_gouraud_quad(void);
void gp0_exec_shaded_textured_quad(void);
void gp0_exec_line(void);
void gp0_exec_gouraud_line(void);
void gp0_exec_flat_rect(void);
void gp0_exec_textured_rect(void);
void gp0_exec_fixed_rect(uint8_t opcode);

// Overhang evidence of the decoder (frame stamps and counts).
extern uint32_t ws_ovh_frame, ws_ovh_count, ws_ovh_prev, ws_last_ovh_stamp, ws_sust_ovh_stamp;

// The display height used by full-screen tests: 240 when the display
// reports no visible lines.
int gpu_display_height_or_default(void);

inline uint16_t gpu_colour15(uint32_t word) {
    return uint16_t(((word >> 3) & 0x1F) | (((word >> 11) & 0x1F) << 5) | (((word >> 19) & 0x1F) << 10));
}

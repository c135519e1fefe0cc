// The direct OpenGL backend table (`GL_BACKEND`, name "opengl") and its
// state-setting operations, which keep the CPU rasteriser in step.
#pragma once

#include <stdint.h>

#include "gpu_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const GpuBackendOps GL_BACKEND;

void glb_init(uint16_t *vram);
void glb_set_scale(int scale);
int glb_scale(void);
void glb_set_texture_filter(int mode);
int glb_texture_filter(void);
void glb_set_semi_transparency(int enabled, int mode);
void glb_set_mask_bits(int set_mask, int check_mask);
void glb_set_texture_window(uint32_t word);
void glb_set_color_modulation(int r, int g, int b, int raw);
void glb_set_precise_triangle(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2);
void glb_set_perspective_triangle(int enabled, float q0, float q1, float q2);
void glb_set_dither(int enabled);
void glb_set_draw_area(int x1, int y1, int x2, int y2);
void glb_get_draw_area(int *x1, int *y1, int *x2, int *y2);
void glb_set_draw_offset(int x, int y);
void glb_set_depth_triangle(int enabled, float z0, float z1, float z2);

// Primitives (colours as the backend table gives them).
void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour15);
void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2);
void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                                int y2, int u2, int v2, int clut_x, int clut_y, int page);
void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                       int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                       int clut_x, int clut_y, int page, int raw);
void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour15);
void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page);
void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                   int clut_y, int page);
void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour15);
void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);

// VRAM operations the CPU copy serves: what they read is brought up to date
// with GL drawing first, what they write is queued for upload.
void glb_fill_rect(int x, int y, int w, int h, uint16_t colour15);
void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void glb_vram_write(int x, int y, uint16_t value);
uint16_t glb_vram_read(int x, int y);
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels);
void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t *pixels);
int glb_render_display(uint32_t *out, int pitch_bytes, int x, int y, int w, int h);
int glb_render_display_hires(uint32_t *out, int pitch_bytes, int x, int y, int w, int h);

// The requested scale (1..32) the next resolution change applies.
int glb_requested_scale(void);
// The textured batching key of a primitive (semi mode -1 opaque or 0..3,
// mask check, a selected texture bank allows batching): low 32 bits the
// batch's semi code (-1 opaque, 0..3 two draws, 4 dual-source), high 32
// bits 1 when the primitive is drawn alone. The HLE policy applies.
uint64_t gl_batch_classify(int semi, int mask_check, int bank_batchable);
uint64_t gl_batch_policy_lle(int semi, int mask_check, int bank_batchable);
uint64_t gl_batch_policy_hle(int semi, int mask_check, int bank_batchable);
// The textured batching policy's name.
const char *gl_batch_policy_name(void);

#ifdef __cplusplus
}
#endif

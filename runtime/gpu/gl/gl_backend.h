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

// The requested scale (1..32) the next resolution change applies.
int glb_requested_scale(void);
// The textured batching policy's name.
const char *gl_batch_policy_name(void);

#ifdef __cplusplus
}
#endif

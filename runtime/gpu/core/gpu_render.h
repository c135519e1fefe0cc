#pragma once
// The renderer front door: the only way the GPU core and the widescreen code
// reach a renderer. Each gr_ call forwards to the current backend table,
// tolerates operations the backend lacks, and tells the HD texture service
// about VRAM that changes and about textured draws worth dumping.

#include <stdint.h>

#include "gpu_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

// Backend numbers as gr_backend() reports them.
enum { GR_SOFTWARE = 0, GR_OPENGL = 1, GR_VULKAN = 2 };

// The software rasteriser's table; the initial backend.
extern const GpuBackendOps SW_BACKEND;

// Choice 1 OpenGL, 2 Vulkan, anything else software. An unavailable choice
// falls back to software with a message on standard output.
void gr_set_backend(int choice);
int gr_backend(void);
// Picks up the OpenGL table again (render thread started or stopped).
void gr_refresh_backend(void);
const GpuBackendOps *gr_current_ops(void);
// Points the front door at a table of the caller's own (test harnesses,
// replay and benchmark tools); effective is the backend number it reports.
void gr_install_backend(const GpuBackendOps *ops, int effective);

void gr_init(uint16_t *vram);

void gr_set_scale(int scale);
int gr_scale(void);
void gr_set_texture_filter(int mode);
int gr_texture_filter(void);
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set_mask, int check_mask);
void gr_set_texture_window(uint32_t value);
void gr_set_color_modulation(int r, int g, int b, int raw);
void gr_set_precise_triangle(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2);
void gr_set_perspective_triangle(int enabled, float q0, float q1, float q2);
void gr_set_depth_triangle(int enabled, float z0, float z1, float z2);
// 1 when the renderer is the software one (which keeps no depths) and its
// precise vertices and perspective weights are off, as the last
// gr_set_precise_triangle and gr_set_perspective_triangle with all
// arguments zero left them: setting them off again would change nothing.
int gr_triangle_extras_off(void);
// gr_set_perspective_triangle with all arguments zero, left out when it
// would change nothing.
void gr_clear_perspective_triangle(void);
void gr_set_dither(int enabled);

void gr_fill_rect(int x, int y, int w, int h, uint32_t colour15);
void gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour15);
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, int clut_x, int clut_y, int page);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                      int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                      int clut_x, int clut_y, int page, int raw);
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour15);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                  int clut_y, int page);
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour15);
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);

int gr_render_display(uint32_t *out, int pitch_bytes, int x, int y, int w, int h);
int gr_render_display_hires(uint32_t *out, int pitch_bytes, int x, int y, int w, int h);

void gr_vram_write(int x, int y, uint16_t value);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels);
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t *pixels);
void gr_vram_upload_begin(int x, int y, int w, int h);
void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t *pixels);
void gr_vram_upload_set_open(int open);

void gr_set_draw_area(int left, int top, int right, int bottom);
void gr_get_draw_area(int *left, int *top, int *right, int *bottom);
void gr_set_draw_offset(int x, int y);

void gr_wide_configure(int width, int margin);
void gr_wide_set_view(int enabled, int a, int b, int c);
void gr_wide_set_target(int base);
void gr_wide_disable_target(void);
void gr_wide_clear(int x, int y, int h, uint32_t colour);
void gr_wide_clear_margins(int x, int top, int height, uint32_t colour, int flags);
int gr_render_wide_display(uint32_t *out, int pitch_bytes, int base, int y, int h);
int gr_wide_dump_full(uint32_t *out, int capacity, int *out_w, int *out_h, int base);
int gr_wide_supported(void);
void gr_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b,
                           int raw, int blend_mode);

#ifdef __cplusplus
}
#endif

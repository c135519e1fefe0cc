#pragma once
// The software rasteriser: the renderer backend that needs no graphics
// device (table SW_BACKEND, name "software") and the CPU-side model of VRAM
// that the other renderers keep exact by mirroring VRAM-changing operations
// into it. Every coordinate already includes the drawing offset. One thread
// at a time; no locks, no allocation while drawing.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// State.
void sw_renderer_init(uint16_t *vram);
void sw_renderer_rebind_vram(uint16_t *vram);
void sw_renderer_set_scale(int scale);
int sw_renderer_scale(void);
// The enlarged copy of VRAM kept at scales above 1 (null at scale 1), and
// its size in pixels.
const uint16_t *sw_hires_surface(int *width, int *height);
void sw_set_faithful_authority(int on);
int sw_faithful_authority(void);
void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2);
void sw_set_perspective_triangle(int valid, float q0, float q1, float q2);
int sw_perspective_triangle_count(void);
void sw_set_texture_filter(int on);
int sw_texture_filter(void);
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set, int check);
void sw_set_texture_window(uint32_t word);
void sw_set_color_modulation(int r, int g, int b, int raw);
void sw_set_draw_area(int x1, int y1, int x2, int y2);
void sw_get_draw_area(int *x1, int *y1, int *x2, int *y2);
void sw_set_draw_offset(int x, int y);
// The bilinear clamp window last derived by a filtered primitive:
// u minimum, v minimum, u maximum, v maximum.
void sw_uv_limits(int out[4]);

// Triangles (colours of the first three: 15-bit; shaded textured: 24-bit).
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, int clut_x, int clut_y, int page);
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                      int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                      int clut_x, int clut_y, int page, int raw);

// Rectangles, lines, fills and copies.
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page);
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                  int clut_y, int page);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour);
void sw_copy_rect(int sx, int sy, int dx, int dy, int w, int h);

// Raw VRAM access and scan-out to 32-bit 0xFFRRGGBB pixels.
void sw_vram_write(int x, int y, uint16_t value);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t *pixels);
int sw_render_display(uint32_t *out, int pitch_bytes, int x, int y, int w, int h);
int sw_render_display_hires(uint32_t *out, int pitch_bytes, int x, int y, int w, int h);

#ifdef __cplusplus
}
#endif

// The Vulkan renderer's drawing and VRAM slots of its backend table.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Declares the C-linkage calls for drawing primitives, moving VRAM contents and rendering the
// display. Untextured shapes carry 16-bit colours, while textured ones carry texture coordinates,
// a CLUT position and a page value. Areas are given as an origin with a width and height, unlike
// the inclusive corners of VkVramRect, so x 32 with w 16 corresponds to x1 32 and x2 47 there.
void vkb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void vkb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2);
void vkb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void vkb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void vkb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
void vkb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                                int y2, int u2, int v2, int clut_x, int clut_y, int tpage);
// The vertex colours here are 32 bits wide, unlike the 16-bit ones of the untextured calls, so the
// two kinds of value are not interchangeable.
void vkb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                       int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                       int clut_x, int clut_y, int tpage, int raw);
void vkb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int tpage);
void vkb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                   int clut_y, int tpage);

void vkb_vram_write(int x, int y, uint16_t value);
uint16_t vkb_vram_read(int x, int y);
void vkb_fill_rect(int x, int y, int w, int h, uint16_t value);
void vkb_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void vkb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels);
void vkb_vram_transfer_out(int x, int y, int w, int h, uint16_t *out);
int vkb_render_display(uint32_t *out, int stride, int x, int y, int w, int h);
int vkb_render_display_hires(uint32_t *out, int stride, int x, int y, int w, int h);

#ifdef __cplusplus
}
#endif

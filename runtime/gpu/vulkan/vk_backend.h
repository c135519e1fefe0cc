// The Vulkan renderer's backend-table operations that only record render
// state (the drawing and VRAM slots come with the drawing pipelines).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void vkb_init(uint16_t *vram);
void vkb_set_scale(int scale);
int vkb_scale(void);
void vkb_set_texture_filter(int on);
int vkb_texture_filter(void);
void vkb_set_semi_transparency(int enabled, int mode);
void vkb_set_mask_bits(int set, int check);
void vkb_set_texture_window(uint32_t word);
void vkb_set_color_modulation(int r, int g, int b, int raw);
void vkb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2);
void vkb_set_perspective_triangle(int valid, float w0, float w1, float w2);
void vkb_set_draw_area(int x1, int y1, int x2, int y2);
void vkb_get_draw_area(int *x1, int *y1, int *x2, int *y2);
void vkb_set_draw_offset(int x, int y);

#ifdef __cplusplus
}
#endif

#pragma once
// Wide side-surface operations of the software rasteriser's table.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void sw_wide_configure(int width, int margin);
void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void sw_wide_set_target(int base);
void sw_wide_disable_target(void);
void sw_wide_clear(int x, int y, int h, uint16_t colour);
void sw_wide_clear_margins(int x, int top, int height, uint16_t colour, int flags);
// Width of every wide surface in VRAM pixels (0: none).
int sw_wide_width(void);
int sw_render_wide_display(uint32_t *out, int pitch_bytes, int base, int y, int h);
int sw_wide_dump_full(uint32_t *out, int capacity, int *out_w, int *out_h, int base);
// A 16 x 16 texel tile drawn straight into the current wide surface at
// VRAM position (x, y), limited to the 240 rows from `top` and to the
// surface (no draw area, no view pads). The modulation (24-bit colour),
// raw flag and blending it sets stay set.
void sw_wide_emit_tile(int top, int x, int y, int u, int v, int clut_x, int clut_y, int page, uint32_t colour,
                       int blend_on, int blend_mode, int raw);
void sw_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b,
                           int raw, int blend_mode);

#ifdef __cplusplus
}
#endif

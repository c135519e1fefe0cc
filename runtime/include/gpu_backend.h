#pragma once
// The renderer backend table. Every drawing, state, VRAM and display
// operation of the GPU core reaches a renderer through one of these tables;
// the software rasteriser, the OpenGL renderer (direct and render-thread)
// and the Vulkan renderer each fill one. Slot 0 is the backend's name and
// slots 1..44 are operations; a null operation means the backend lacks it.
// Coordinates are VRAM pixels with the drawing offset already applied;
// "colour15" is a 15-bit VRAM colour (bit 15 unused), "colour24" a command
// colour (red bits 0-7, green 8-15, blue 16-23).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuBackendOps {
    const char *name;  // "software", "opengl" or "vulkan"
    void (*init)(uint16_t *vram);
    void (*set_scale)(int scale);
    int (*scale)(void);
    void (*set_texture_filter)(int mode);
    int (*texture_filter)(void);
    void (*set_semi_transparency)(int enabled, int mode);
    void (*set_mask_bits)(int set_mask, int check_mask);
    void (*set_texture_window)(uint32_t value);
    void (*set_color_modulation)(int r, int g, int b, int raw);
    // Sub-pixel vertices in 16.16 fixed point, drawing offset included.
    void (*set_precise_triangle)(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                 int32_t y2);
    void (*set_perspective_triangle)(int enabled, float q0, float q1, float q2);
    void (*set_dither)(int enabled);
    void (*fill_rect)(int x, int y, int w, int h, uint16_t colour15);
    void (*copy_rect)(int sx, int sy, int dx, int dy, int w, int h);
    void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour15);
    void (*draw_gouraud_triangle)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                  uint16_t c2);
    void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                                   int y2, int u2, int v2, int clut_x, int clut_y, int page);
    void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                          int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                          int clut_x, int clut_y, int page, int raw);
    void (*draw_flat_rect)(int x, int y, int w, int h, uint16_t colour15);
    void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page);
    void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                      int clut_y, int page);
    void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t colour15);
    void (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
    // Scan-out of a VRAM rectangle to 32-bit pixels; returns pixels written.
    int (*render_display)(uint32_t *out, int pitch_bytes, int x, int y, int w, int h);
    int (*render_display_hires)(uint32_t *out, int pitch_bytes, int x, int y, int w, int h);
    void (*vram_write)(int x, int y, uint16_t value);
    uint16_t (*vram_read)(int x, int y);
    void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t *pixels);
    void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t *pixels);
    void (*set_draw_area)(int left, int top, int right, int bottom);
    void (*get_draw_area)(int *left, int *top, int *right, int *bottom);
    void (*set_draw_offset)(int x, int y);
    void (*wide_configure)(int width, int margin);
    void (*wide_set_view)(int enabled, int a, int b, int c);
    void (*wide_set_target)(int base);
    void (*wide_disable_target)(void);
    void (*wide_clear)(int x, int y, int h, uint16_t colour);
    void (*wide_clear_margins)(int x, int top, int height, uint16_t colour, int flags);
    int (*render_wide_display)(uint32_t *out, int pitch_bytes, int base, int y, int h);
    int (*wide_dump_full)(uint32_t *out, int capacity, int *out_w, int *out_h, int base);
    void (*set_depth_triangle)(int enabled, float z0, float z1, float z2);
    void (*hd_texture_note)(int kind, int a, int b, int c, int d, int e, int f);
    void (*vram_upload_open)(int open);
    void (*wide_feedback_rect)(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g,
                               int b, int raw, int blend_mode);
} GpuBackendOps;

// The table is exactly a name and 44 operation pointers.
#define GPU_BACKEND_SLOTS 45

// Kinds of HD texture notes (slot 42).
enum {
    GPU_HD_NOTE_INVALIDATE = 0,
    GPU_HD_NOTE_UPLOAD_DONE = 1,
    GPU_HD_NOTE_UPLOAD_BEGIN = 2,
    GPU_HD_NOTE_COPY_BEGIN = 3,
    GPU_HD_NOTE_COPY_END = 4,
};

#ifdef __cplusplus
}
static_assert(sizeof(GpuBackendOps) == GPU_BACKEND_SLOTS * sizeof(void *),
              "backend table must be a name and 44 operations");
#endif

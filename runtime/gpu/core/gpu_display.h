#pragma once
// What the display registers show: where the picture lies in VRAM, its
// width, lines and vertical placement, and its pixels as RGB (15-bit
// through the optional screen colour table, or 24-bit), plus staging of
// 24-bit pictures into 32-bit frames.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuDisplayInfo {
    int32_t display_x;        // VRAM column of the first pixel (16-bit units)
    int32_t display_y;        // VRAM row of the first line
    int32_t width;            // picture width in pixels
    int32_t height;           // picture lines shown
    int32_t frame_height;     // lines of the output frame
    int32_t picture_top;      // first output line of the picture
    int32_t source_top;       // VRAM lines skipped at the top
    int32_t screen_offset_y;  // offset from the standard screen's centre, lines
    int32_t depth24;
    int32_t disabled;
} GpuDisplayInfo;

void gpu_get_display_info(GpuDisplayInfo *info);

void gpu_display_pixel_rgb(const GpuDisplayInfo *info, int x, int y, uint8_t *r, uint8_t *g, uint8_t *b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo *info, int x, int y);
void gpu_display_pixel_rgb_in(const uint16_t *image, const GpuDisplayInfo *info, int x, int y, uint8_t *r,
                              uint8_t *g, uint8_t *b);
// Pixels 0..count-1 of picture line y as gpu_display_pixel_argb gives them,
// a whole line at a time.
void gpu_display_row_argb(const GpuDisplayInfo *info, int y, uint32_t *out, int count);

// Screen colour kind: 0 raw, 1 crt, 2 composite, 3 trinitron (4 and above: raw).
// Each call builds the table again, with PSX_SCREEN as it is then, even for
// the kind already set: a later bring-up in the same process gets the table
// its own settings ask for.
void gpu_set_screen_kind(int kind);
// "raw", "crt", "composite", "trinitron"; false (kind untouched) otherwise.
int screen_kind_from_name(const char *name, int *kind);

int gpu_depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *out, int out_width, int right_blank);
void gpu_depth24_present_row(const GpuDisplayInfo *info, int row, uint32_t *out, int out_width);
int gpu_depth24_rgb_limit(int x, int count);
void gpu_depth24_upload_span_reset(void);

#ifdef __cplusplus
}
#endif

// The OpenGL renderer's read-back services for the debug captures: bring
// the CPU's VRAM copy up to date, wait for the render thread, and read the
// displayed area at the renderer's resolution.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gl_renderer_sync_cpu(void);
void gl_renderer_render_thread_sync(const char *tag);
// Reads the display area (x, y, w, h in VRAM pixels) as 0xAARRGGBB at the
// internal resolution into out (capacity pixels); stores the size read and
// returns a positive value, or 0 when nothing was read.
int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t *out, int capacity, int *out_w,
                                   int *out_h);

#ifdef __cplusplus
}
#endif

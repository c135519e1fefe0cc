// The OpenGL renderer's VRAM coherence services for the rest of the
// program: upload flush, restage after a state load, the CPU-authority and
// HD-native authority switches with the upload window, the present-dirty
// cells, framebuffer peeks, the GL-against-CPU VRAM difference and the
// coherence diagnostics.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gl_renderer_flush_cpu_uploads(void);
// Uploads the whole CPU copy again (after a state or rewind load).
void gl_renderer_restage_vram_after_savestate(void);
void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
// HD-native authority; switching it on while an upload window is open
// waits for the window to close.
void gl_renderer_set_hd_texture_mode(int on);
// The upload-window operation of the render-thread backend table.
void rtb_vram_upload_open(int open);
// 1 when any 16 x 16 cell of the rectangle changed since the last present.
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);
// The rendered words of a rectangle inside VRAM; 0 when refused.
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t *out);
// The same for callers that may run beside the render thread: `out` is
// always filled before the call returns, never later through the pointer.
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t *out);
// GL VRAM against the CPU copy: the count of differing words, their box
// (min x, min y, max x, max y) and up to 8 samples (position; CPU word << 16
// | GL word). Returns 0 on failure, else 1 + the samples written.
int gl_renderer_vram_diff(uint32_t *count, int bbox[4], int xy[8][2], uint32_t values[8]);
// GL-dirty flag, pending uploads (count and union) and the pack box (valid,
// box); outputs may be null.
void gl_renderer_diag(int *gpu_dirty, int upload[5], int pack[5]);

#ifdef __cplusplus
}
#endif

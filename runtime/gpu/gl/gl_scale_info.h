// What the OpenGL renderer holds about its internal scale for a reader
// outside it: the requested, output and allocated scales, the limits that
// clamped them, the full-VRAM surface size and the high-resolution window
// tiles. No GL header is needed to use it.
#pragma once

#include <stdint.h>

typedef struct GlScaleInfo {
    int req_scale, out_scale, hr_scale, alloc_scale;
    int max_dim, max_scale, clamp_reason, alloc_retries;
    int budget_mib;
    int fbo_w, fbo_h;
    // High-resolution window mode: on; the first column, width and surface
    // size (width and 512 times the output scale) of the tile that holds
    // the span the last present asked for (else of the first tile); growth
    // and tile counts and the tiles' memory in MiB.
    int windowed, window_x, window_w, window_fbo_w, window_fbo_h;
    int window_grows, window_tiles, window_mib;
} GlScaleInfo;

#ifdef __cplusplus
extern "C" {
#endif

// 1 with *out filled while the renderer has a context; 0 (and *out zeroed)
// otherwise.
int gl_renderer_scale_info(GlScaleInfo *out);

#ifdef __cplusplus
}
#endif

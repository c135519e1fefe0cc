// Statistics of the upload flush (CPU-written VRAM rectangles moved onto the
// GL surfaces) for the runtime cadence report. Counted only while
// PSX_RUNTIME_PERF_DIAG is on; the flush may run on the render thread and
// the report reads from the emulation thread, so the counters are relaxed
// atomics and a read may straddle a flush.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GlUploadDiag {
    uint64_t flushes;        // flushes that uploaded at least one rectangle
    uint64_t rects;          // rectangles uploaded
    uint64_t pixels;         // native pixels uploaded
    uint64_t convert_ticks;  // converting the CPU copy to RGBA8
    uint64_t upload_ticks;   // texture uploads
    uint64_t blit_ticks;     // blits onto the surface and its window tiles
} GlUploadDiag;

// Copies the counters (times in performance-counter ticks); all zero when
// the OpenGL renderer never flushed with the report on.
void gl_renderer_runtime_diag(GlUploadDiag *out);

// Reads PSX_RUNTIME_PERF_DIAG for the counting; the context's bring-up
// calls it, so each session counts as its environment says.
void gl_renderer_runtime_diag_configure(void);

#ifdef __cplusplus
}
#endif

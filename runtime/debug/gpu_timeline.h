#pragma once
// GPU timeline: the GPU-side events of each frame (vblank, display start,
// drawing area, linked-list DMA, presents, fills) with the guest cycle and
// the host frame, in a 32,768-entry ring. Written and read on the
// emulation thread.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { GPU_TIMELINE_SIZE = 32768 };

typedef struct GpuTimelineEntry {
    uint64_t cycle;
    uint32_t frame;
    uint32_t a;
    uint32_t b;
    uint8_t kind;
} GpuTimelineEntry;

// Records an event unless the timeline is frozen.
void gpu_timeline_note(uint8_t kind, uint32_t a, uint32_t b);
void gpu_timeline_set_frozen(int frozen);
int gpu_timeline_frozen(void);
uint64_t gpu_timeline_total(void);
// 1 and the entry when seq is among the last 32,768 recorded.
int gpu_timeline_get(uint64_t seq, GpuTimelineEntry *out);
// "vblank", "disp_start", ... "fill"; "?" for others.
const char *gpu_timeline_kind_name(uint8_t kind);
// Empty and not frozen (tests).
void gpu_timeline_reset(void);

#ifdef __cplusplus
}
#endif

// Per-frame performance samples of the OpenGL renderer: GL timer queries
// (GPU timestamps, where the driver has them) measure the GPU time of the
// scene (from one present's end to the next present's start) and of the
// present itself; steady-clock stamps give the frame's wall time, the
// emulation time before the present and the present's own wall time; the
// GPU core gives the primitives drawn. The newest 600 frames are kept;
// the debug server reads them as averages over all frames, the wide ones
// and the 4:3 ones. Samples are taken on the emulation thread while neither
// the render thread nor the present thread runs. Emulation thread only.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GL_FRAME_PERF_SAMPLES 600

typedef struct GlPerfAggregate {
    uint32_t n;  // frames in the aggregate
    double total_ms_avg, total_ms_max;
    double emu_cpu_ms_avg, present_wall_ms_avg;
    double scene_gpu_ms_avg, scene_gpu_ms_max;
    double present_gpu_ms_avg, present_gpu_ms_max;
    double prims_avg, batches_avg;
} GlPerfAggregate;

// The present path's marks: the composition of a present starts, and the
// present has been swapped (wide: the frame was shown wide).
void gl_frame_perf_present_begin(void);
void gl_frame_perf_present_end(int wide);
// Forgets every sample and the frame in flight (context lost or changed).
void gl_frame_perf_reset(void);

// The aggregate of the held samples of a kind (-1 all, 1 wide, 0 4:3);
// returns its frame count (the record is zeroed when there is none).
uint32_t gl_renderer_perf_aggregate(int kind, GlPerfAggregate *out);
// Primitives of the held samples and, when given, their textured share
// (0 without primitives).
uint64_t gl_renderer_perf_prim_split(double *tex_share);
// The primitives drawn so far and how many of them were textured (each
// filled when given).
void gl_renderer_scene_prim_counts(uint64_t *prims, uint64_t *tex_prims);
// The textured flush total and the eight batch-break reason counters.
void gl_renderer_batch_diag(uint64_t out[9]);

#ifdef __cplusplus
}
#endif

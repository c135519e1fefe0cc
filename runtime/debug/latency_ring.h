#pragma once
// Input-to-present latency: each vblank opens a frame in a 4,096-slot ring
// and stamps its input time; the present stamps pacing done and the start
// and end of every buffer swap. Summaries give mean, minimum, maximum,
// median and 95th percentile in microseconds over the last frames.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { LATENCY_RING_SIZE = 4096 };

// Opens the next frame and stamps its input; returns the stamp.
uint64_t latency_ring_frame_begin(void);
// Stage 1 paced, 2 swap begin, 3 swap end of the newest frame = now.
void latency_ring_mark(uint32_t stage);
// Input of the newest frame = now (input sampled late).
void latency_ring_restamp_input(void);
void latency_ring_set_backend(const char *name);
void latency_ring_set_present_mode(int swap_interval);

// {"backend","present_mode","frames", frame_period, input_to_swap,
// swap_block, input_to_paced} over the last window frames (<= 0: 240).
int latency_ring_summary_json(char *buf, int size, int window);
// [{"f","input","paced","swap_begin","swap_end"},...] over the last window
// frames (<= 0: 120).
int latency_ring_dump_json(char *buf, int size, int window);

// Test seams: the counter and its ticks per second (null restores the
// performance counter), and an empty ring with the default backend.
void latency_ring_set_clock(uint64_t (*counter)(void), uint64_t frequency);
void latency_ring_reset(void);

#ifdef __cplusplus
}
#endif

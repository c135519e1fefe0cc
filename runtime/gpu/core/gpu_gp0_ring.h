#pragma once
// The GP0 command ring: while the debug server asks for it
// (gpu_gp0_ring_set_enabled), every GP0 command the processor runs is kept
// with the guest code that sent it, the frame it belongs to and its first
// words. Off, a command pays one test of g_gpu_gp0_ring_on. A capture can
// freeze the ring so that what it shows stays put. Emulation thread only.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPU_GP0_RING_LEN 65536u
#define GPU_GP0_RING_WORDS 12u

// One command, 104 bytes (26 words) as the dump hands it out: command
// words in w[0..11], the blend words of a VRAM copy in w[12..17] (0 when
// none) and the guest stack pointer in w[18].
typedef struct GpuGp0RingRecord {
    uint32_t seq, src, pc, func, ra;
    uint8_t op, n, ot, pad;
    uint32_t w[19];
    uint32_t reserved;
} GpuGp0RingRecord;

extern int32_t g_gpu_gp0_ring_on;

// Starts (1) or stops (0) keeping commands; starting empties the ring.
void gpu_gp0_ring_set_enabled(int on);
// Records the command now in the processor's buffer (called by the
// processor while the ring is on).
void gpu_gp0_ring_record(uint8_t op);
// Freezes (1) or thaws (0) the ring around a capture.
void gpu_gp0_ring_set_frozen(int on);
// The frames of the oldest and newest commands held (0 and 0 when empty);
// each pointer may be null.
void gpu_gp0_ring_frame_span(uint32_t *oldest, uint32_t *newest);
// Commands recorded since the ring started, and the commands it holds at
// most (0 while it has never started).
uint64_t gpu_gp0_ring_total(void);
uint32_t gpu_gp0_ring_capacity(void);
// Words of the longest GP0 command, the most one ring entry holds.
uint32_t gpu_gp0_ring_max_words(void);
// Copies the held commands of one frame, oldest first, as 26-word records
// into out (at most max_words words); returns the number of records copied.
uint32_t gpu_gp0_ring_dump_frame(uint32_t frame, uint32_t *out, uint32_t max_words);

#ifdef __cplusplus
}
#endif

// The Vulkan renderer's per-frame timing record: what one presented frame
// cost (queue waits, acquire and present calls, staging, submissions and
// the drawing work counted by the paths that do it), a ring of the last
// 256 records and their JSON form for the debug server.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct VkPerfRecord {
    uint32_t f;
    uint64_t qpc;
    uint32_t wait_us, acquire_us, present_us;
    uint32_t alloc, alloc_kb, oneshot, submit, sync;
    uint32_t pack, blit, upload, copy, geo, tex, wide, wclr;
} VkPerfRecord;

enum { VK_PERF_RING = 256 };

// The record of the frame being built. The widescreen code counts its
// passes and clears here and the presenter its acquire and present time;
// the drawing and coherence work (s_draw_counts) and the queue waits,
// staging, one-shot buffers, submissions and synchronisations (s_counters)
// are added for the frame when it closes.
extern VkPerfRecord s_perf_cur;
extern VkPerfRecord s_perf_ring[VK_PERF_RING];
extern uint64_t s_perf_head;  // records ever written
extern uint32_t s_present_idx;

// Closes the current record (one per presented frame) into the ring.
void vk_perf_close(void);
// Clears the ring, the count, the current record and the sequence number.
void vk_perf_reset(void);

#ifdef __cplusplus
extern "C" {
#endif

// "[" + the newest min(count, max_entries, 256) records oldest first + "]",
// always NUL-terminated inside `size` bytes; only whole records are written.
// Returns the characters written (0 when size is 0).
int vk_perf_json(char *buffer, size_t size, int max_entries);

#ifdef __cplusplus
}
#endif

// The present thread's slot queue: the render thread renders each finished
// frame into one of 2 to 4 present slots and queues it; the present thread,
// on a context of its own, presents the queued slots in order so that a
// swap that blocks on the display does not stall rendering.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PresentThreadConfig {
    int slots;  // 2..4
    // Makes the present context current on the calling thread (on = 1,
    // non-zero on success) or releases it (on = 0).
    int (*make_current)(void *ctx, int on);
    // Presents the slot; the result (a fence, say) is handed back to the
    // producer when the slot becomes the producer's again.
    uint64_t (*present)(void *ctx, int slot, uint64_t payload);
    // Releases a result that nobody collected (may be null).
    void (*dispose)(void *ctx, uint64_t result);
    void *ctx;
} PresentThreadConfig;

typedef struct PresentThreadStats {
    uint64_t submits, presents, waits, wait_ns, swap_ns_total, swap_ns_max;
    int32_t slots, queued_high;
} PresentThreadStats;

// 1 when the thread runs with its context current; 0 when a thread already
// runs, the config is incomplete, the slot count is outside 2..4, the
// thread cannot be created or it could not make its context current.
int pt_start(const PresentThreadConfig *cfg);
// Presents what is queued, then stops the thread. 0 when no thread ran;
// 1 once the thread has ended. A thread that has not ended within the stop
// limit (a hung swap) is left behind with a message, and 0 is returned so
// that shutdown goes on.
int pt_stop(void);
int pt_running(void);
// The slot the producer renders into, or -1 when no thread runs.
int pt_current(void);
// Queues the producer slot with its payload and returns the next producer
// slot (waiting for one to come free), or -1 when no thread runs.
// old_result receives the result last stored for the new producer slot
// (disposed instead when not given); wait_ns the time spent waiting.
int pt_submit(uint64_t payload, uint64_t *old_result, uint64_t *wait_ns);
// Waits until nothing is queued or being presented.
void pt_drain(void);
// The statistics (all zero before the first start); readable from any
// thread.
void pt_get_stats(PresentThreadStats *out);
// How long pt_stop waits for the thread (2000 ms; tests shorten it).
void pt_set_stop_limit_ms(uint32_t ms);

#ifdef __cplusplus
}
#endif

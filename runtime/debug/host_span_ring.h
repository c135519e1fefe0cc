#pragma once
// Host timing spans and frame stamps: two lock-free rings that line slow
// host work (disc reads, overlay capture and loading, compilation steps,
// the per-frame polls) up with presented frames. Any thread records; a
// writer never waits, so a record that meets a reader or another writer on
// its slot is lost.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostSpan {
    uint64_t start;     // host clock, microseconds
    uint32_t duration;  // microseconds, 0xFFFFFFFF when longer
    uint32_t frame;     // frame number of the last frame stamp
    uint32_t arg;       // the caller's value
    uint16_t kind;
    uint16_t on_frame_thread;  // 1 when recorded by the thread that stamps frames
} HostSpan;

enum {
    HOST_SPAN_RING_SIZE = 65536,
    HOST_FRAME_STAMP_RING_SIZE = 131072,
    HOST_SPAN_MIN_US = 50,
};

// Microseconds since the first call (monotonic).
uint64_t host_clock_us(void);

// The host clock now; hand it to host_span_end.
uint64_t host_span_begin(void);
// Records the span from start to now when it lasted 50 us or more; returns
// 1 when it was recorded. Nothing is recorded when now is below start.
int host_span_end(uint16_t kind, uint64_t start, uint32_t arg);
// Records a span the caller measured (same 50 us rule).
void host_span_record(uint16_t kind, uint64_t start, uint64_t duration, uint32_t arg);
// Spans that took a sequence number (recorded or lost).
uint64_t host_span_total(void);
// 1 and a copy of span seq while its slot still holds it; 0 when seq is not
// taken yet, older than the last 65,536, being written or replaced.
int host_span_get(uint64_t seq, HostSpan *out);
// "none", "autocapture_tick" ... "disc_read"; "?" above 16.
const char *host_span_kind_name(uint32_t kind);

// One stamp per presented frame: the host time, the caller's values and,
// while the counters are on, the process's page faults and KiB read (0 while
// they are off). The calling thread becomes the frame thread and frame the
// current frame number. Returns 1 when recorded.
int host_frame_stamp(uint32_t frame, uint32_t work, uint32_t extra);
// Turns the stamps' process counters on or off (off at start). The debug
// server, the rings' only reader, turns them on when it starts listening.
void host_frame_stamp_counters(int on);
uint64_t host_frame_stamp_total(void);
// 1 while the slot still holds stamp seq (any output may be null).
int host_frame_stamp_get(uint64_t seq, uint32_t *frame, uint64_t *time, uint32_t *work, uint32_t *extra,
                         uint32_t *page_faults, uint32_t *read_kib);

// Empties both rings and forgets the frame thread (tests).
void host_span_ring_reset(void);

#ifdef __cplusplus
}
#endif

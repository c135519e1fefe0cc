// The OpenGL render thread and its command ring: one producer (the
// emulation thread) writes opaque records into a byte ring, one consumer
// thread owns the GL context and executes them in order through a callback.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Header at the start of every record (16 bytes). size is the whole record
// (16 + payload rounded up to 16); op 0 marks the ring's own control records.
typedef struct RtCmdHeader {
    uint32_t size;
    uint16_t op;
    uint16_t arg;
    uint32_t payload_bytes;
    uint32_t seq;
} RtCmdHeader;

#define RT_FRAME_MARKER_ARG 0x8000u
#define RT_MIN_RING_BYTES 1048576ull

typedef void (*RtExecFn)(void *context, const RtCmdHeader *hdr, const void *payload);
typedef void (*RtContextFn)(void *context, int current);
typedef uint64_t (*RtTickFn)(void *context, uint64_t now_ns);

typedef struct RtConfig {
    uint64_t ring_bytes;     // power of two, at least 1 MiB
    int32_t frames_ahead;    // queued frame markers allowed; <= 0 means 1
    RtExecFn execute;        // required
    RtContextFn context_cb;  // required: make the GL context current (1) or release it (0)
    void *context;
    RtTickFn tick;  // optional
} RtConfig;

typedef struct RtStats {
    uint64_t records, bytes, frames_produced, frames_consumed, acquires, releases, oversize_drops,
        frame_waits, ring_full_waits, frame_wait_ns, ring_full_wait_ns, acquire_wait_ns, execute_ns, idle_ns,
        max_queued_bytes;
    int32_t frames_ahead_limit;
    uint32_t running;
    uint32_t held;
} RtStats;

typedef struct RtAcquireEvent {
    uint64_t frame;    // frames produced when the access was taken
    uint64_t wait_ns;  // from the request until the context was current
    const char *label;
} RtAcquireEvent;

// Record size for a payload: 16 header bytes plus the payload rounded up to
// 16, computed in 64 bits so no payload length can wrap it.
uint64_t rt_record_size(uint64_t payload_bytes);

int rt_start(const RtConfig *cfg);
void rt_stop(void);
int rt_running(void);
int rt_on_render_thread(void);
int rt_held(void);

void *rt_cmd_begin(uint16_t op, uint16_t arg, uint32_t payload_bytes);
void rt_cmd_commit(void);
void rt_frame_end(void);
int64_t rt_frames_ahead(void);
void rt_drain(void);
void rt_acquire(const char *label);
void rt_release(void);
void rt_tick_at(uint64_t deadline_ns);
uint64_t rt_now_ns(void);

void rt_get_stats(RtStats *out);
uint64_t rt_backpressure_events(void);
uint64_t rt_render_idle_ns(void);
int rt_acquire_events(RtAcquireEvent *out, int max);
// Whether the render thread sleeps waiting for work (diagnostics and tests).
int rt_consumer_sleeping(void);
// Milliseconds a drain or an acquisition waits before it reports a stall
// once and goes on waiting (default 5000; tests shorten it).
void rt_set_stall_report_ms(uint32_t ms);

#ifdef __cplusplus
}
#endif

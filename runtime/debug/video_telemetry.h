#pragma once
// Present-cadence telemetry: every finished present (OpenGL swap, SDL
// renderer present) reports its result; the microseconds between
// successful presents go into a 4,096-interval ring, summarised on demand
// as swaps, fps, mean, percentiles, maximum and hitches. Presents may be
// reported from any thread; readers use the ring's sequence counter and
// give up after three torn reads rather than wait.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { VIDEO_CADENCE_RING = 4096 };

typedef struct VideoCadenceStats {
    int valid;
    uint32_t swaps;  // intervals used
    uint32_t mean_us, p50_us, p95_us, p99_us, max_us;
    uint32_t hitches;  // intervals longer than 1.5 x the median
    double span_ms;
    double fps;
} VideoCadenceStats;

typedef struct VideoTelemetrySnapshot {
    uint64_t presents;
    uint64_t errors;
    int compose_valid;
    int32_t compose0, compose1;
    int status_available;
    int32_t compose[6];  // compose values 2..7
} VideoTelemetrySnapshot;

// A finished present (ok 0: failure) at the steady clock, or at time_us.
void psx_video_telemetry_present(uint32_t ok);
void psx_video_telemetry_present_at(uint32_t ok, uint64_t time_us);
// The present path's compose values (first: 1 software, 2 OpenGL, 3 Vulkan).
void psx_video_telemetry_compose(int32_t path, int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5,
                                 int32_t v6, int32_t v7);
// The newest intervals (window_ms >= 1: those that fit in the window);
// reset restarts the measurement at the next present.
void psx_video_telemetry_cadence(int window_ms, int reset, VideoCadenceStats *out);
// The same as JSON members without braces; returns the length.
int psx_video_telemetry_cadence_json(int window_ms, int reset, char *buf, int size);
void psx_video_telemetry_snapshot(VideoTelemetrySnapshot *out);
// Everything back to the start (tests).
void psx_video_telemetry_reset(void);

#ifdef __cplusplus
}
#endif

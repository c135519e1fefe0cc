#pragma once
// Resampling audio ring between the guest thread, which pushes 16-bit frames
// at the SPU's rate, and the host audio thread, which pulls frames at the
// device's rate through a polyphase windowed-sinc kernel. A rate controller
// stretches or compresses time by at most a fraction of a percent to hold
// the ring at its target fill. Playback waits for the target fill once,
// then fades in; an empty ring fades out on the last sample instead of
// clicking.
//
// Push and pull must not run at the same time: the producer holds the audio
// device's lock around rab_push, and the device holds it while it pulls.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RabConfig {
    int32_t channels;  // 1 or 2
    double in_rate;    // Hz
    double out_rate;   // Hz
    int32_t taps;      // even, at least 4
    int32_t phases;    // at least 16
    double target_ms;
    double max_ms;
    double kp;
    double ki;
    double max_dev;       // largest rate correction (fraction)
    double smoothing_ms;  // error smoothing time constant
    double slew_pct;      // correction change per second, percent
    double deadband_ms;
    double unused_a, unused_b;
} RabConfig;

typedef struct RabState {
    RabConfig cfg;
    int32_t half;
    float *table;  // phases x taps
    float *ring;   // frames x channels
    uint64_t frames;
    uint64_t write_pos;
    double read_pos;
    double step;
    double err_smooth;
    double correction;
    double integrator;
    double gain;
    int32_t started;
    float last_l, last_r;
    uint64_t pushed, pulled, underruns, overruns;
    double last_fill_ms;
    double last_correction;
} RabState;

typedef struct RabStats {
    uint64_t pushed, pulled, underruns, overruns;
    double last_fill_ms;
    double last_correction;
} RabStats;

enum {
    RAB_OK = 0,
    RAB_ERR_NULL = 1,
    RAB_ERR_CHANNELS = 2,
    RAB_ERR_TAPS = 3,
    RAB_ERR_PHASES = 4,
    RAB_ERR_RATE = 5,
    RAB_ERR_KERNEL_ALLOC = 6,
    RAB_ERR_RING_ALLOC = 7,
};

void rab_config_defaults(RabConfig *cfg);
int rab_init(RabState *s, const RabConfig *cfg);
void rab_free(RabState *s);
double rab_fill_ms(const RabState *s);
void rab_push(RabState *s, const int16_t *frames, int32_t n);
int32_t rab_pull(RabState *s, int16_t *out, int32_t n);
void rab_resume_after_sink(RabState *s);
void rab_get_stats(const RabState *s, RabStats *out);

#ifdef __cplusplus
}
#endif

#pragma once
// The guest cycle profile: every fixed number of guest cycles, where the
// guest is (block, function, return address, dispatch target, native
// overlay, phase, exception state) goes into a ring of 524,288 samples. The
// freeze watchdog's spin test reads it from its own thread.

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GCP_CAPACITY 524288u

typedef struct GcpSample {
    uint64_t cycle;
    uint32_t frame;
    uint32_t block;
    uint32_t fn;
    uint32_t ra;
    uint32_t native;
    uint32_t disp;
    uint32_t weight;
    uint8_t phase;
    uint8_t flags;  // bit 0: inside an exception
} GcpSample;

// Period from PSX_GCP_PERIOD (base 0; unset or empty: 4,096; 0 disables)
// and the sampling hook of the cycle accounting.
void guest_cycle_profile_install(void);
// The sampling hook: one sample of weight sample periods.
void gcp_record(uint64_t cycle, uint32_t weight);
uint32_t guest_cycle_profile_period(void);
uint64_t guest_cycle_profile_total(void);
uint64_t guest_cycle_profile_capacity(void);
uint64_t guest_cycle_profile_oldest(void);
int guest_cycle_profile_get(uint64_t seq, GcpSample *out);
// Empties the ring (the period and the hook stay).
void guest_cycle_profile_reset(void);
// CSV of the held samples taken in frames frame_from..frame_to; count and
// weight_sum (either may be null) get the lines written and their weights.
// Returns 1 on success, 0 when the file cannot be written.
int guest_cycle_profile_write_csv(const char *path, uint32_t frame_from, uint32_t frame_to, uint64_t *count,
                                  uint64_t *weight_sum);
// The same CSV written to an open file (left open); 1 unless a write failed.
int guest_cycle_profile_write_csv_stream(FILE *f, uint32_t frame_from, uint32_t frame_to, uint64_t *count,
                                         uint64_t *weight_sum);

#ifdef __cplusplus
}
#endif

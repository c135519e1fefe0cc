#pragma once
// Periodic overlay autocapture: once per emulated frame it watches how much
// code the interpreter and the dispatcher run in modified RAM and, when that
// is high, writes a whole-RAM capture on a background thread and asks the
// code provider to compile it, backing off when captures bring nothing new.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void overlay_autocapture_set_enabled(int flag);
// Once per emulated frame from the present routine, on the emulation thread.
void overlay_autocapture_tick(void);
// Waits for a running capture write and drops its job (host shutdown, after
// the background compiler stopped).
void overlay_autocapture_shutdown(void);

// Read-outs (every pointer may be null).
void overlay_autocapture_get_status(int *enabled, uint32_t *triggers, uint64_t *dispatch_delta);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(uint32_t *backoff, uint32_t *futile);
const char *overlay_autocapture_gate_name(void);
uint64_t overlay_autocapture_ms_since_sample(void);
void overlay_autocapture_get_gates(int *capture_active, int *write_state, int *job_held,
                                   uint32_t *job_attempts, int *provider_pending,
                                   uint32_t *provider_attempts);

#ifdef __cplusplus
}
#endif

// Tests: the millisecond clock (null restores the host's) and a fresh state.
void overlay_autocapture_set_clock_for_tests(uint64_t (*now_ms)(void));
void overlay_autocapture_reset_for_tests(void);

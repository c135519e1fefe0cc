#pragma once
// The serial-port starvation ring and watchdog. This build has neither: the
// hooks are called from their places (the serial protocol recorder, device
// servicing, the freeze dump's stack capture) and do nothing, and the ring
// always reads as empty.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The serial port's recorder calls it on every register access and pacing
// step (event code, two words, CTRL); nothing is kept.
void starvation_ring_record(uint32_t code, uint32_t a, uint32_t b, uint32_t ctrl);
void starvation_watchdog_heartbeat(void);
void starvation_watchdog_check(void);
void starvation_ring_dump(void);
void starvation_ring_reset(void);
void starvation_ring_pc_sample(void);
uint64_t starvation_ring_total(void);
// Copies nothing; returns the number of records copied (always 0).
uint32_t starvation_ring_get(void *out, uint32_t max);

#ifdef __cplusplus
}
#endif

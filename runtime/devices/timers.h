#pragma once
// The three 16-bit root counters at 0x1F801100-0x1F80112F: registers, clock
// sources, target and wrap events with their interrupts (I_STAT bits 4-6),
// the distance to the next interrupt, and the 48-byte save-state section.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TIMERS_SNAPSHOT_BYTES 48u

void timers_init(void);
uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t imask);
void timers_tick(uint32_t steps);

void timers_get_snapshot(uint16_t count[3], uint32_t mode[3], uint16_t target[3], uint32_t toggle[3],
                         uint32_t frac[3]);
void timers_set_snapshot(const uint16_t count[3], const uint32_t mode[3], const uint16_t target[3],
                         const uint32_t toggle[3], const uint32_t frac[3]);
// The section bytes, little-endian, in the layout of the five arrays above.
void timers_snapshot_write(uint8_t out[TIMERS_SNAPSHOT_BYTES]);
// Returns 1 and restores when len is exactly 48 and every remainder is below
// its divider's period; else 0 and nothing changes.
int timers_snapshot_read(const uint8_t *data, uint32_t len);

void timers_get_debug(uint32_t index, uint16_t *count, uint16_t *target, uint32_t *mode, uint64_t *fired);

extern uint64_t g_timer_irq_fired[3];

#ifdef __cplusplus
}
#endif

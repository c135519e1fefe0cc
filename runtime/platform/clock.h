#pragma once
// Monotonic time and sleeping.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A monotonic high-resolution counter (never goes back, unaffected by
// wall-clock changes) and its ticks per second.
uint64_t plat_clock_counter(void);
uint64_t plat_clock_frequency(void);

// The same monotonic clock in nanoseconds.
uint64_t plat_clock_now_ns(void);

// Sleeps at least ms milliseconds (coarse; the scheduler may add a little).
void plat_sleep_ms(uint32_t ms);

// Sleeps at least ns nanoseconds in the kernel alone: it may end late by the
// timer slack and scheduling, for callers that spin out their own deadline.
void plat_sleep_kernel_ns(uint64_t ns);

#ifdef __cplusplus
}
#endif

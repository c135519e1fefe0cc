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

// Sleeps at least ns nanoseconds and returns as close after that as it can:
// the kernel sleep ends a little early and the rest is spent spinning.
// Signals do not shorten either sleep.
void plat_sleep_ns(uint64_t ns);

// Sleeps until plat_clock_now_ns() reaches deadline_ns, precisely as
// plat_sleep_ns. Returns at once when the deadline has passed.
void plat_sleep_until_ns(uint64_t deadline_ns);

// Sleeps at least ns nanoseconds in the kernel alone, without the closing
// spin: it may end late by the timer slack and scheduling, for callers that
// spin out their own deadline.
void plat_sleep_kernel_ns(uint64_t ns);

#ifdef __cplusplus
}
#endif

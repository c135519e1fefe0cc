// Host time for pacing: a monotonic performance counter with its
// frequency, millisecond time, precise sleeps and the deadline wait that
// the frame pacer uses. Usable from any thread.
//
// Tests replace the clock with a fake one through present_clock_override,
// so that waits and late deadlines can be checked without real time.
#pragma once

#include <cstdint>

struct PresentClockOps {
    std::uint64_t (*counter)();    // ticks, monotonic
    std::uint64_t (*frequency)();  // ticks per second, 0 when unknown
    void (*sleep_micros)(unsigned us);
};

// Installs a clock (null restores the real one). Not thread-safe; meant for
// tests and set before the pacer runs.
void present_clock_override(const PresentClockOps* ops);

std::uint64_t psx_host_counter();
std::uint64_t psx_host_frequency();

// Milliseconds of the monotonic clock.
std::uint64_t psx_host_mono_ms();

// Sleeps `us` microseconds (0 returns at once).
void psx_host_sleep_micros(unsigned us);
// Sleeps `ms` milliseconds, at most 1,000,000.
void psx_host_sleep_ms(unsigned ms);

// Waits until the counter reaches `deadline`. Returns 0 at once when the
// frequency, max_wait or deadline is 0 or the deadline has passed; a
// deadline more than max_wait ahead is pulled in to now + max_wait. Sleeps
// in steps of at most a second, each ending early by the lateness this
// thread's sleeps showed lately (at most 200 us), and spins out what is
// left after the last one (and any remainder of at most 100 us more than
// that lateness). Returns the ticks from entry to the end.
std::uint64_t psx_host_wait_until(std::uint64_t deadline, std::uint64_t frequency, std::uint64_t max_wait);

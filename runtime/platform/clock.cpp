// Monotonic time on CLOCK_MONOTONIC in nanoseconds, and kernel sleeps.

#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr uint64_t kNsPerSec = 1000000000ull;

timespec to_timespec(uint64_t ns) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / kNsPerSec);
    ts.tv_nsec = static_cast<long>(ns % kNsPerSec);
    return ts;
}

// Kernel sleep until the absolute monotonic time, resumed after signals.
void sleep_until_kernel(uint64_t deadline_ns) {
    const timespec ts = to_timespec(deadline_ns);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace

extern "C" uint64_t plat_clock_now_ns(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * kNsPerSec + static_cast<uint64_t>(ts.tv_nsec);
}

// The counter is the nanosecond clock itself: the resolution is already as
// fine as the hardware gives, and callers need no conversion to compare.
extern "C" uint64_t plat_clock_counter(void) { return plat_clock_now_ns(); }

extern "C" uint64_t plat_clock_frequency(void) { return kNsPerSec; }

extern "C" void plat_sleep_ms(uint32_t ms) {
    sleep_until_kernel(plat_clock_now_ns() + static_cast<uint64_t>(ms) * 1000000ull);
}

extern "C" void plat_sleep_kernel_ns(uint64_t ns) {
    if (ns > 0) sleep_until_kernel(plat_clock_now_ns() + ns);
}

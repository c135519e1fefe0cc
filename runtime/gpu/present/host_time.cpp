// Host time for pacing over the platform clock (replaceable for tests): counter, milliseconds,
// chunked sleeps and the deadline wait.

#include "gpu/present/host_time.h"

#include <algorithm>

#include "platform/clock.h"

namespace {

std::uint64_t real_counter() { return plat_clock_counter(); }
std::uint64_t real_frequency() { return plat_clock_frequency(); }
// A plain kernel sleep: the deadline wait spins out its own last stretch,
// and a second spin inside the sleep would only burn the CPU twice.
void real_sleep_micros(unsigned us) { plat_sleep_kernel_ns(std::uint64_t(us) * 1000u); }

const PresentClockOps kRealClock = {real_counter, real_frequency, real_sleep_micros};
const PresentClockOps* s_present_clock = &kRealClock;

}  // namespace

void present_clock_override(const PresentClockOps* ops) { s_present_clock = ops ? ops : &kRealClock; }

std::uint64_t psx_host_counter() { return s_present_clock->counter(); }
std::uint64_t psx_host_frequency() { return s_present_clock->frequency(); }

std::uint64_t psx_host_mono_ms() {
    const std::uint64_t f = psx_host_frequency();
    const std::uint64_t c = psx_host_counter();
    if (f == 0) return plat_clock_now_ns() / 1000000u;
    // Split to keep the product inside 64 bits for long uptimes.
    return c / f * 1000u + c % f * 1000u / f;
}

void psx_host_sleep_micros(unsigned us) {
    if (us == 0) return;
    s_present_clock->sleep_micros(us);
}

void psx_host_sleep_ms(unsigned ms) {
    if (ms == 0) return;
    ms = std::min(ms, 1000000u);
    // Whole seconds at a time so the microsecond count cannot overflow.
    while (ms > 0) {
        const unsigned chunk = std::min(ms, 1000u);
        s_present_clock->sleep_micros(chunk * 1000u);
        ms -= chunk;
    }
}

namespace {

// How late this thread's sleeps have woken lately, in microseconds: a
// running average (weight 1/8) of each sleep's lateness, at most 200 us.
// A wait's sleep ends that much before the deadline, so that the spin
// after it covers only the scatter of the wake-up, not its usual delay.
thread_local unsigned t_oversleep_us = 200;

}  // namespace

std::uint64_t psx_host_wait_until(std::uint64_t deadline, std::uint64_t frequency, std::uint64_t max_wait) {
    if (frequency == 0 || max_wait == 0 || deadline == 0) return 0;
    const std::uint64_t start = psx_host_counter();
    if (start >= deadline) return 0;
    if (deadline - start > max_wait) deadline = start + max_wait;
    const std::uint64_t step = std::min(max_wait, frequency);
    std::uint64_t now = start;
    while (now < deadline) {
        const std::uint64_t left = std::min(deadline - now, step);
        const std::uint64_t us = left * 1000000u / frequency;
        const unsigned early = t_oversleep_us;
        if (us > early + 100u) {
            const unsigned ask = unsigned(us - early);
            const std::uint64_t before = now;
            psx_host_sleep_micros(ask);
            now = psx_host_counter();
            const std::uint64_t slept = (now - before) * 1000000u / frequency;
            const unsigned late = slept > ask ? unsigned(std::min<std::uint64_t>(slept - ask, 200u)) : 0u;
            t_oversleep_us = (7u * early + late) / 8u;
            continue;
        }
        now = psx_host_counter();
    }
    return now - start;
}

// Boot timing marks of the launcher and of the host's start-up, on the
// monotonic high-resolution clock.

#include "launcher_boot_timing.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

enum class TimingState { kUnknown, kOff, kOn };

TimingState g_state = TimingState::kUnknown;
double g_start_ms = 0.0;
double g_previous_ms = 0.0;

bool now_ms(double* out) {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
    *out = static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1.0e6;
    return true;
}

void decide() {
    const char* v = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
    if (!v || !*v) v = std::getenv("LNG_BOOT_TIMING");
    g_state = TimingState::kOff;
    if (!v || !*v || v[0] == '0') return;
    double t = 0.0;
    if (!now_ms(&t)) return;
    g_start_ms = g_previous_ms = t;
    g_state = TimingState::kOn;
}

}  // namespace

void launcher_boot_timing_mark(const char* label) {
    // Until the marks are switched on, each mark asks again: a launcher
    // window opened later in the process may be the one to time.
    if (g_state != TimingState::kOn) decide();
    if (g_state != TimingState::kOn) return;
    double t = 0.0;
    if (!now_ms(&t)) return;
    const double since_previous = t - g_previous_ms;
    g_previous_ms = t;
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", since_previous, t - g_start_ms,
                 label && *label ? label : "?");
    std::fflush(stderr);
}

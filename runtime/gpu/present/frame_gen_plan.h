// Frame-generation ("Smooth motion") decisions: display slots per guest
// frame, how many in-between frames fit, their spacing and due times, and
// the self-protecting trackers: the generated-frame cost estimator, the
// circuit breaker, the in-between ceiling and the guest pace tracker.
//
// Plain functions over caller-owned records: no allocation, no locks, no
// OpenGL. Times are seconds (double) except fg_next_due and fg_clock_phase,
// which take nanoseconds of one monotonic clock. The caller passes "now".
#pragma once

#include <cstdint>

// Estimator of the cost of one generated frame.
struct FgCost {
    double ema;                  // smoothed cost, 0 = no estimate yet
    std::int32_t samples;        // samples accepted
    std::int32_t cold_dropped;   // samples discarded while cold
    std::int32_t probes;         // estimates given up for a fresh measurement
    std::int32_t cold_left;      // samples still to discard
    std::int32_t probe_pending;  // next accepted sample replaces ema
    double over_since;           // first seen above budget in this stretch, -1 when not above
    double probe_at;             // when the last fresh measurement was asked for
    double hold;                 // time above budget before a probe starts
    double hold_base;
    double hold_cap;
    std::int32_t clamp_outliers;  // limit an accepted sample to 4 x ema
};

// Circuit breaker that pauses generation after trouble.
struct FgBreaker {
    double blocked_until;  // allowed when now >= this
    double backoff;        // pause of the last trip
    double backoff_end;    // end of the last pause
    double base;           // first pause
    double cap;            // largest pause
    double window;         // a trip this soon after a pause ends is a repeat
    std::int32_t trips;    // trip calls, including those while blocked
    const char* reason;    // reason of the last trip (not owned)
};

// Ceiling on in-between frames per guest frame; drops on trouble and climbs
// back one step per `recover` seconds.
struct FgCeiling {
    std::int32_t current;
    std::int32_t max;
    double last_step;  // -1e30 = never
    double recover;
};

// Guest frame-boundary tracker of the emulation thread.
struct FgPace {
    double due;
    std::int32_t armed;
};

// Display slots one guest frame spans (0..64); 0 when either input is <= 0.
std::int32_t fg_slots(double frame_s, double refresh_hz);
// Slots per second used for planning; refresh_hz when either input is <= 0.
double fg_plan_hz(double frame_s, double refresh_hz);
// In-between frames to make in this guest frame.
std::int32_t fg_plan(double frame_s, double plan_hz, double real_cost_s, double gen_cost_s,
                     double budget_share, std::int32_t ceiling);
// Seconds between consecutive shown frames.
double fg_step_s(double frame_s, double refresh_hz, std::int32_t n);
// Next due time: keeps the phase when less than half a step late, else
// re-anchors at now + step.
std::uint64_t fg_next_due(std::uint64_t due_ns, std::uint64_t now_ns, std::uint64_t step_ns);
// Where the next in-between frame lands as a fraction of the guest frame,
// in [0, 0.985); 0 when no further one fits.
double fg_clock_phase(std::uint64_t elapsed_ns, std::uint64_t step_ns, std::uint64_t frame_ns);

void fg_breaker_init(FgBreaker* b, double base, double cap, double window);
void fg_breaker_trip(FgBreaker* b, double now, const char* reason);
std::int32_t fg_breaker_open(const FgBreaker* b, double now);

void fg_cost_init(FgCost* c, double hold_base, double hold_cap);
void fg_cost_cold(FgCost* c, std::int32_t n);
void fg_cost_add(FgCost* c, double sample_s, double budget_s);
double fg_cost_estimate(FgCost* c, double now, double budget_s);

// 1 when this guest frame boundary came late.
std::int32_t fg_pace_note(FgPace* p, double now, double period, double slack);

void fg_ceiling_init(FgCeiling* c, std::int32_t n, double recover);
void fg_ceiling_trip(FgCeiling* c, std::int32_t planned, double now);
std::int32_t fg_ceiling_get(FgCeiling* c, double now);

// Frame-generation planning: display slots per guest frame, the number of
// in-between frames that fit the time left after the real frame, their
// spacing, due times and clock phase.
#include "gpu/present/frame_gen_plan.h"

#include <algorithm>
#include <cmath>

namespace {

// A whole refresh ratio n (or up to 1.5 % above it) gives n slots; anything
// larger rounds up. 64 when no count up to 63 covers the frame.
constexpr double kSlotCover = 0.985;

std::int32_t slot_count(double frame_s, double refresh_hz) {
    const double k = 1.0 / (frame_s * refresh_hz);
    for (std::int32_t i = 1; i <= 63; ++i) {
        if (i * k >= kSlotCover) return i;
    }
    return 64;
}

}  // namespace

std::int32_t fg_slots(double frame_s, double refresh_hz) {
    if (!(frame_s > 0.0) || !(refresh_hz > 0.0)) return 0;
    return slot_count(frame_s, refresh_hz);
}

double fg_plan_hz(double frame_s, double refresh_hz) {
    if (!(frame_s > 0.0) || !(refresh_hz > 0.0)) return refresh_hz;
    return slot_count(frame_s, refresh_hz) / frame_s;
}

std::int32_t fg_plan(double frame_s, double plan_hz, double real_cost_s, double gen_cost_s,
                     double budget_share, std::int32_t ceiling) {
    if (!(frame_s > 0.0) || !(plan_hz > 0.0) || ceiling <= 0) return 0;
    const double slots = std::floor(plan_hz * frame_s + 0.5);
    if (!(slots > 1.0)) return 0;  // no display slot between two real frames
    const double budget = frame_s * budget_share;
    const double room = budget - std::max(real_cost_s, 0.0);
    if (!(room > 0.0)) return 0;
    if (!(gen_cost_s > 0.0)) return room >= budget / 3.0 ? 1 : 0;  // unknown cost: try one
    const double fit = std::floor(room / gen_cost_s);
    const double limit = std::min(static_cast<double>(ceiling), slots - 1.0);
    if (fit >= limit) return static_cast<std::int32_t>(limit);
    return fit > 0.0 ? static_cast<std::int32_t>(fit) : 0;
}

double fg_step_s(double frame_s, double refresh_hz, std::int32_t n) {
    if (refresh_hz > 0.0) return 1.0 / refresh_hz;
    if (!(frame_s > 0.0)) return 0.0;
    if (n <= 0) return frame_s;
    return frame_s / (n + 1);
}

std::uint64_t fg_next_due(std::uint64_t due_ns, std::uint64_t now_ns, std::uint64_t step_ns) {
    if (due_ns != 0 && due_ns <= now_ns && now_ns - due_ns < step_ns / 2) return due_ns + step_ns;
    return now_ns + step_ns;
}

double fg_clock_phase(std::uint64_t elapsed_ns, std::uint64_t step_ns, std::uint64_t frame_ns) {
    if (frame_ns == 0) return 0.0;
    const double x =
        (static_cast<double>(elapsed_ns) + static_cast<double>(step_ns)) / static_cast<double>(frame_ns);
    return x < kSlotCover ? x : 0.0;
}

// Frame interpolation timing: the present schedule of in-between pictures
// across a source frame interval, and the guest frame-flip tracker (flips
// are new display origins or forced frames; the interval between two flips,
// in vblanks, sets the weight steps between them).

#include "gpu/present/frame_interpolation.h"

#include <algorithm>
#include <cmath>

// The interval starts at 1 because it is a divisor; zero flips seen means the first flip measures
// nothing.
void frame_flip_tracker_reset(FrameFlipTracker* t) {
    if (!t) return;
    t->vblanks_since_flip = 0;
    t->flip_interval = 1;
    t->flips_seen = 0;
}

int frame_flip_is_new_frame(int changed, int first, int forced, int x, int y, int prev_x, int prev_y) {
    return (changed || first || forced || x != prev_x || y != prev_y) ? 1 : 0;
}

// Call once per vblank. With an interval of 2, the flip gives weights 0 and 0.5, the next vblank
// 0.5 and 1, and a late third one 1 and 1. Returns the vblanks since the flip, 0 on the flip
// itself.
uint32_t frame_flip_tracker_vblank(FrameFlipTracker* t, int flipped, double* w_now, double* w_next) {
    if (!t) {
        if (w_now) *w_now = 0.0;
        if (w_next) *w_next = 1.0;
        return 0;
    }
    // Guards the division below against a tracker that was only zero-filled.
    if (t->flip_interval == 0) t->flip_interval = 1;
    uint32_t p = t->vblanks_since_flip;
    if (flipped) {
        // The counter was already advanced past the last vblank, so it equals the distance between
        // the flips. The first flip has no predecessor, and a long pause counts as 4.
        if (t->flips_seen > 0) t->flip_interval = std::clamp<uint32_t>(t->vblanks_since_flip, 1, 4);
        ++t->flips_seen;
        p = 0;
    }
    const double n = double(t->flip_interval);
    if (w_now) *w_now = std::clamp(double(p) / n, 0.0, 1.0);
    if (w_next) *w_next = std::clamp(double(p + 1) / n, 0.0, 1.0);
    // Stops at 65535 instead of wrapping, so a still picture never looks freshly flipped.
    if (p < 65535) t->vblanks_since_flip = p + 1;
    return p;
}

namespace {

// Negative times and NaN fail the comparison and give 0.
uint64_t round_ticks(double t) { return t > 0 ? uint64_t(std::llround(t)) : 0; }

}  // namespace

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s) {
    if (s) *s = FrameInterpolationSchedule{};
}

int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule* s, double now, double unit,
                                             double source_hz, double present_hz, double phase_from,
                                             double phase_to) {
    if (!s) return 0;
    const bool rates_ok = unit > 0 && std::isfinite(unit) && std::isfinite(source_hz) &&
                          std::isfinite(present_hz) && source_hz >= 1 && source_hz <= present_hz &&
                          present_hz <= 1000;
    const double si = rates_ok ? unit / source_hz : 0, pi = rates_ok ? unit / present_hz : 0;
    // An interval shorter than one tick cannot be scheduled, so the old schedule is dropped as
    // well.
    if (!rates_ok || si < 1 || pi < 1) {
        frame_interpolation_schedule_reset(s);
        return 0;
    }
    double start = now, end = now + si;
    // A frame arriving on time follows on from the previous interval, so
    // the presents keep their cadence across source frames.
    if (s->anchor_end > 0 && s->anchor_end <= now + si && now <= s->anchor_end + 4 * si) {
        // With an interval of 100 and an anchor at 500, arrivals from 400 to 900 continue with 500
        // to 600. next_due is left running.
        start = s->anchor_end;
        end = s->anchor_end + si;
    } else {
        s->next_due = now + pi;
    }
    s->anchor_end = s->src_end = end;
    s->src_start = start;
    s->present_interval = pi;
    // Phases are held to 0..1 and never run backwards: 0.5 to 0.25 becomes 0.5 to 0.5. NaN counts
    // as 0.
    s->phase_from = phase_from > 0 ? std::min(phase_from, 1.0) : 0.0;
    s->phase_to = phase_to > 0 ? std::max(s->phase_from, std::min(phase_to, 1.0)) : s->phase_from;
    // A late presenter drops the presents it missed.
    if (s->next_due + pi <= now) s->next_due += std::floor((now - s->next_due) / pi) * pi;
    return 1;
}

int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, double now, double unit,
                                       double source_hz, double present_hz) {
    return frame_interpolation_schedule_begin_phase(s, now, unit, source_hz, present_hz, 0.0, 1.0);
}

int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, double now, uint64_t* out_time,
                                      float* out_weight) {
    // Half a tick of slack keeps rounding from losing the present that falls on the interval's
    // end.
    if (!s || s->present_interval <= 0 || s->next_due > s->src_end + 0.5) return 0;
    const double t = std::min(s->src_end, std::max(now, s->next_due));
    // Advancing from the due time, not from now, keeps delays from adding up.
    s->next_due += s->present_interval;
    const double span = s->src_end - s->src_start;
    // With a source interval of 40 and presents every 10, a fresh schedule gives 0.25, 0.5, 0.75
    // and 1. An empty span counts as finished.
    const double f = span > 0 ? std::clamp((t - s->src_start) / span, 0.0, 1.0) : 1.0;
    if (out_time) *out_time = round_ticks(t);
    if (out_weight) *out_weight = float(s->phase_from + (s->phase_to - s->phase_from) * f);
    return 1;
}

// Reports without advancing, so it repeats until frame_interpolation_schedule_consume is called.
// Missed presents are skipped: due at 100 every 10, at time 125 with limit 200, it reports 120.
int frame_interpolation_schedule_due(FrameInterpolationSchedule* s, double now, double limit,
                                     uint64_t* out_time) {
    if (!s || s->present_interval <= 0 || s->next_due <= 0) return 0;
    const double pi = s->present_interval;
    while (s->next_due + pi <= now && s->next_due + pi <= limit) s->next_due += pi;
    if (s->next_due > now || s->next_due > limit) return 0;
    if (out_time) *out_time = round_ticks(s->next_due);
    return 1;
}

void frame_interpolation_schedule_consume(FrameInterpolationSchedule* s) {
    if (s) s->next_due += s->present_interval;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s) {
    return s ? round_ticks(s->src_end) : 0;
}

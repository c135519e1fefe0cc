// The stereo shed policy: average pair time, shed streaks bounded by count
// and time, probe pairs that resample the average, and its environment
// settings.
#include "gpu/present/stereo_shed_policy.h"

#include <cmath>
#include <cstdlib>

namespace {

// A decimal float from text; NaN when the text holds no number.
double parse_float(const char *text) {
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    // strtod returns 0 both for "0" and for text without a number; the end pointer tells them
    // apart.
    if (end == text) return NAN;
    return v;
}

// Ends a streak but keeps the average, which the next decision still needs.
void leave_over_budget(StereoShedPolicy *p) {
    p->over_budget = 0;
    p->streak_sheds = 0;
}

}  // namespace

extern "C" {

// The budget stays 0 until stereo_shed_policy_set_budget is called. A fresh policy sheds nothing,
// as its average is also 0.
void stereo_shed_policy_init(StereoShedPolicy *p) {
    if (!p) return;
    *p = StereoShedPolicy{};
    p->enabled = 1;
    p->probe_ms = 250.0;
    p->max_streak = 8;
    p->hysteresis = 0.9;
}

// Variables that are not set leave the current values alone.
void stereo_shed_policy_configure_from_env(StereoShedPolicy *p) {
    if (!p) return;
    // Only the first character counts: an empty value or a leading 0 turns shedding off.
    if (const char *v = std::getenv("PSX_STEREO_SHED")) p->enabled = (v[0] != '\0' && v[0] != '0') ? 1 : 0;
    if (const char *v = std::getenv("PSX_STEREO_SHED_PROBE_MS")) {
        const double ms = parse_float(v);
        // Clamped to 10..5000 ms: 7000 becomes 5000, and text without a number becomes 10.
        p->probe_ms = std::isnan(ms) || ms < 10.0 ? 10.0 : ms > 5000.0 ? 5000.0 : ms;
    }
    if (const char *v = std::getenv("PSX_STEREO_SHED_MAX_STREAK")) {
        // Base 0 also accepts hexadecimal, so 0x10 is 16. The result is held to 1..240.
        const long n = std::strtol(v, nullptr, 0);
        p->max_streak = n <= 0 ? 1u : n > 240 ? 240u : uint32_t(n);
    }
    if (const char *v = std::getenv("PSX_STEREO_SHED_HYSTERESIS")) {
        const double h = parse_float(v);
        // A factor above 1 would put the leaving threshold above the entering one.
        p->hysteresis = std::isnan(h) || h < 0.5 ? 0.5 : h > 1.0 ? 1.0 : h;
    }
}

void stereo_shed_policy_set_budget(StereoShedPolicy *p, double budget_ms) {
    if (!p) return;
    p->budget_ms = budget_ms > 0.0 ? budget_ms : 0.0;
}

// Forgets the measurements but keeps the settings, the budget, the shed total and the time of the
// last rendered pair.
void stereo_shed_policy_reset(StereoShedPolicy *p) {
    if (!p) return;
    p->avg_ms = 0.0;
    p->over_budget = 0;
    p->resample = 0;
    p->streak_sheds = 0;
    p->streak_start_ms = 0;
    p->pairs_noted = 0;
}

// Changes state as it answers, so call it once per candidate pair.
int stereo_shed_policy_should_shed(StereoShedPolicy *p, uint64_t now_ms) {
    if (!p || !p->enabled) return 0;
    uint64_t elapsed = 0;
    if (p->avg_ms > p->budget_ms) {
        if (!p->over_budget) {
            p->over_budget = 1;
            p->streak_start_ms = now_ms;
            p->streak_sheds = 0;
        } else {
            // A clock reading before the streak's start counts as no time elapsed.
            elapsed = now_ms >= p->streak_start_ms ? now_ms - p->streak_start_ms : 0;
        }
    } else if (p->avg_ms < p->budget_ms * p->hysteresis) {
        // With a budget of 20 ms and a factor of 0.9, shedding starts above 20 and stops below 18;
        // an average of 19 changes nothing.
        leave_over_budget(p);
        return 0;
    } else {
        // Between the two thresholds the state holds: no new streak, but a
        // running one goes on.
        if (!p->over_budget) return 0;
        elapsed = now_ms >= p->streak_start_ms ? now_ms - p->streak_start_ms : 0;
    }
    // Whichever limit comes first ends the streak. With the defaults and a call each 16 ms, eight
    // pairs are shed and the ninth is rendered, well before 250 ms.
    if (p->streak_sheds < p->max_streak && elapsed < uint64_t(p->probe_ms)) {
        p->streak_sheds += 1;
        p->total_sheds += 1;
        return 1;
    }
    // End of the streak: the next pair is rendered as a probe and its time
    // replaces the average.
    p->resample = 1;
    p->streak_sheds = 0;
    // over_budget stays set, so if the probe is still too slow the next streak counts from here.
    p->streak_start_ms = now_ms;
    return 0;
}

void stereo_shed_policy_note_pair(StereoShedPolicy *p, double pair_ms, uint64_t now_ms, int rendered) {
    if (!p) return;
    const double t = pair_ms > 0.0 ? pair_ms : 0.0;
    if (p->resample) {
        // Shed pairs yield no timings, so the old average may be stale and the probe's time
        // replaces it outright.
        p->avg_ms = t;
        p->resample = 0;
        // One probe within the budget ends shedding, without the stricter hysteresis threshold.
        if (t <= p->budget_ms) leave_over_budget(p);
    } else if (p->pairs_noted == 0) {
        // The first pair after a reset seeds the average, which would otherwise climb slowly from
        // 0.
        p->avg_ms = t;
    } else {
        // One 10 ms pair moves an average of 30 ms to 28 ms, so a single outlier has little
        // weight.
        p->avg_ms = 0.1 * t + 0.9 * p->avg_ms;
    }
    p->pairs_noted += 1;
    if (rendered) {
        p->last_pair_ms = now_ms;
        p->have_last_pair = 1;
    }
}

uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy *p) { return p ? p->streak_sheds : 0; }

uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy *p, uint64_t now_ms) {
    // Outside a streak, or with a clock behind its start, the length is 0; longer spans saturate
    // at the 32-bit maximum.
    if (!p || !p->over_budget || now_ms < p->streak_start_ms) return 0;
    const uint64_t d = now_ms - p->streak_start_ms;
    return d > 4294967295ull ? 4294967295u : uint32_t(d);
}

double stereo_shed_policy_avg_ms(const StereoShedPolicy *p) { return p ? p->avg_ms : 0.0; }

uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy *p, uint64_t now_ms) {
    // 0 also stands for no rendered pair yet, so it does not by itself mean a fresh one.
    if (!p || !p->have_last_pair || now_ms < p->last_pair_ms) return 0;
    return now_ms - p->last_pair_ms;
}

}  // extern "C"

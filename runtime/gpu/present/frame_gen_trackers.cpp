// Frame-generation trackers: the circuit breaker that pauses generation after
// trouble, the generated-frame cost estimator with its cold start and
// over-budget probes, the guest pace tracker and the in-between ceiling.
#include <algorithm>

#include "gpu/present/frame_gen_plan.h"

namespace {

constexpr double kNever = -1e30;
constexpr double kNeverBelow = -1e29;  // a "never" time compares below this
constexpr double kNotOver = -1.0;

}  // namespace

void fg_breaker_init(FgBreaker* b, double base, double cap, double window) {
    b->base = base;
    b->cap = cap;
    b->window = window;
    b->blocked_until = kNever;
    b->backoff_end = kNever;
    b->backoff = 0.0;
    b->trips = 0;
    b->reason = nullptr;
}

void fg_breaker_trip(FgBreaker* b, double now, const char* reason) {
    b->trips += 1;
    b->reason = reason;
    if (b->blocked_until > now) return;  // already paused: only counted
    if (b->backoff > 0.0 && now - b->backoff_end <= b->window) {
        b->backoff = std::min(b->backoff * 2.0, b->cap);  // a repeat soon after the last pause
    } else {
        b->backoff = b->base;
    }
    b->blocked_until = now + b->backoff;
    b->backoff_end = b->blocked_until;
}

std::int32_t fg_breaker_open(const FgBreaker* b, double now) { return now >= b->blocked_until ? 1 : 0; }

void fg_cost_init(FgCost* c, double hold_base, double hold_cap) {
    *c = FgCost{};
    c->over_since = kNotOver;
    c->probe_at = 0.0;
    c->hold = hold_base;
    c->hold_base = hold_base;
    c->hold_cap = hold_cap;
}

void fg_cost_cold(FgCost* c, std::int32_t n) { c->cold_left = std::max(c->cold_left, n); }

void fg_cost_add(FgCost* c, double sample_s, double budget_s) {
    if (!(sample_s > 0.0)) return;
    if (c->cold_left > 0) {
        c->cold_dropped += 1;
        c->cold_left -= 1;
        return;
    }
    c->samples += 1;
    if (c->probe_pending) {
        // The fresh measurement replaces the average; a probe still over
        // budget makes the next hold longer.
        c->probe_pending = 0;
        c->ema = sample_s;
        if (budget_s <= 0.0) {
            c->hold = c->hold_base;
            c->over_since = kNotOver;
        } else if (sample_s > budget_s) {
            c->hold = std::min(2.0 * c->hold, c->hold_cap);
        } else {
            c->hold = c->hold_base;
            c->over_since = kNotOver;
        }
        return;
    }
    if (c->ema > 0.0) {
        double s = sample_s;
        if (c->clamp_outliers) s = std::min(s, 4.0 * c->ema);
        c->ema = 0.2 * s + 0.8 * c->ema;
    } else {
        c->ema = sample_s;
    }
    if (budget_s <= 0.0 || budget_s >= c->ema) c->over_since = kNotOver;
}

double fg_cost_estimate(FgCost* c, double now, double budget_s) {
    if (!(c->ema > 0.0)) return 0.0;
    if (c->probe_pending) {
        if (now - c->probe_at < c->hold) return c->ema;
        c->probe_pending = 0;  // the probe frame never came: give it up
        c->over_since = now;
    }
    if (budget_s > 0.0 && c->ema > budget_s) {
        if (c->over_since < 0.0) {
            c->over_since = now;
            return c->ema;
        }
        if (now - c->over_since >= c->hold) {
            // Over budget for a whole hold: report an unknown cost once so the
            // planner tries one frame and measures it afresh.
            c->probes += 1;
            c->probe_pending = 1;
            c->over_since = now;
            c->probe_at = now;
            return 0.0;
        }
        return c->ema;
    }
    c->over_since = kNotOver;
    return c->ema;
}

std::int32_t fg_pace_note(FgPace* p, double now, double period, double slack) {
    if (!(period > 0.0)) return 0;
    if (!p->armed) {
        p->armed = 1;
        p->due = now + period;
        return 0;
    }
    if (now > p->due + slack) {
        p->due = now + period;
        return 1;
    }
    if (now < p->due - period) {
        p->due = now + period;  // far early: re-anchor without a verdict
        return 0;
    }
    p->due += period;
    return 0;
}

void fg_ceiling_init(FgCeiling* c, std::int32_t n, double recover) {
    c->current = n;
    c->max = n;
    c->last_step = kNever;
    c->recover = recover;
}

void fg_ceiling_trip(FgCeiling* c, std::int32_t planned, double now) {
    if (planned <= 0) return;
    const std::int32_t m = std::max(planned, 2) - 1;
    c->current = std::min(c->current, m);
    c->last_step = now;
}

std::int32_t fg_ceiling_get(FgCeiling* c, double now) {
    while (c->current < c->max && now - c->last_step >= c->recover) {
        c->current += 1;
        c->last_step = c->last_step < kNeverBelow ? now : c->last_step + c->recover;
    }
    return c->current;
}

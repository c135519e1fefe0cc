// Render-pass planning: the phases of a guest span that get a pass, picking
// between rendered phases and stored generations, and the pass cost
// estimator and budget.

#include "gpu/core/render_pass_plan.h"

#include <cmath>

namespace {

// Decides at which phases of a guest span to render passes, which of the rendered phases to show
// at a given time, and how many passes the time budget allows. Phases are fractions of the span,
// handed out as integers in units of 1/65536. The planner gathers the display refreshes that fall
// inside the span and thins them to the budget. Measured pass times feed the cost estimator, which
// warms up on three samples, then averages, and warms up again after a run of plans without a new
// sample.
constexpr double kMinPhase = 1.0 / 64;
constexpr std::uint32_t kMaxCandidates = 64;
// Slot validity is a 32-bit mask, so higher slots cannot be represented and are ignored.
constexpr std::uint32_t kMaxSlots = 32;
constexpr std::uint32_t kDefaultWindow = 30;

bool finite_positive(double v) { return std::isfinite(v) && v > 0; }

// Rounds to the nearest step and clamps to 1..65535, so neither end of the span is ever produced.
// A phase of 0.5 gives 32768.
std::uint32_t q16(double phase) {
    double v = std::floor(phase * 65536.0 + 0.5);
    if (v < 1) return 1;
    if (v > 65535) return 65535;
    return std::uint32_t(v);
}

// How many passes the budget allows, or UINT32_MAX when it does not limit.
std::uint32_t budget_allows(double budget, double cost) {
    if (!(budget >= 0)) return UINT32_MAX;  // negative: unlimited
    if (cost > 0) {
        // A budget of 10 with a cost of 3 allows 3 passes. The comparisons below also catch a NaN
        // quotient and one too large for the integer.
        double n = std::floor(budget / cost);
        if (!(n > 0)) return 0;
        return n >= double(UINT32_MAX) ? UINT32_MAX : std::uint32_t(n);
    }
    return budget > 0 ? 1 : 0;  // unknown cost: one measuring pass
}

// Expects ascending phases and gives the pair around x with the weight of the upper one. For
// phases 16384 and 49152, x = 0.5 gives indices 0 and 1 with weight 0.5. Before the first phase or
// after the last, that single phase is used.
int select_phases(const std::uint32_t *phases, std::uint32_t count, double x, bool limit, bool hold,
                  std::uint32_t *lower, std::uint32_t *upper, float *weight) {
    if (!phases || count == 0) return 0;
    if (limit && (std::isnan(x) || x > 4)) return 0;
    double X = x * 65536.0;
    std::uint32_t lo, hi;
    float w = 0;
    if (X <= phases[0]) {
        lo = hi = 0;
    } else {
        std::uint32_t i = 0;
        while (i + 1 < count && X >= phases[i + 1]) ++i;
        if (i + 1 == count) {
            lo = hi = count - 1;
        } else if (phases[i] >= phases[i + 1]) {
            lo = hi = i;
        } else {
            double t = (X - phases[i]) / double(phases[i + 1] - phases[i]);
            // Within 1/256 of either phase, only that phase is chosen and the weight stays 0.
            if (t <= 1.0 / 256) {
                lo = hi = i;
            } else if (t >= 255.0 / 256) {
                lo = hi = i + 1;
            } else {
                lo = i;
                hi = i + 1;
                w = float(t);
            }
        }
    }
    // Holding shows one phase without blending. It comes after the snapping, so a position almost
    // at the next phase already holds that next one.
    if (hold) {
        hi = lo;
        w = 0;
    }
    if (lower) *lower = lo;
    if (upper) *upper = hi;
    if (weight) *weight = w;
    return 1;
}

// Oldest valid slot below the limit other than skip (-1 for none).
int oldest_slot(std::uint32_t valid, const std::uint64_t *stamps, std::uint32_t count, int skip) {
    std::uint32_t n = count < kMaxSlots ? count : kMaxSlots;
    int best = -1;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (int(i) == skip || !(valid & (1u << i))) continue;
        // On equal stamps the lower index wins.
        if (best < 0 || stamps[i] < stamps[best]) best = int(i);
    }
    return best;
}

}  // namespace

std::uint32_t render_pass_plan_phases(const RenderPassPhaseRequest *req, std::uint32_t *out,
                                      std::uint32_t *candidates) {
    if (candidates) *candidates = 0;
    if (!req || !out || req->max_phases == 0) return 0;
    const double period = req->present_period, start = req->span_start, len = req->span_length;
    double next = req->next_present;
    if (!finite_positive(len) || !finite_positive(period) || !std::isfinite(next) || !std::isfinite(start))
        return 0;
    const double end = start + len;
    // Moves to the first refresh strictly after the start. With start 0 and period 1, a next of
    // -0.5 becomes 0.5 and a next of 0 becomes 1.
    if (next <= start) next += (std::floor((start - next) / period) + 1) * period;
    if (!(next < end)) return 0;

    // Refreshes are next + k * period. Refreshes whose phase is below the
    // minimum are skipped in one step, so a tiny period cannot spin here.
    double k = 0;
    double first = (start + len * kMinPhase - next) / period;
    // Starts one refresh early, so rounding in the division cannot lose a valid one; the loop
    // drops those still below the minimum.
    if (first > 1) k = std::floor(first) - 1;
    double found[kMaxCandidates];
    std::uint32_t n = 0;
    for (;; k += 1) {
        double t = next + k * period;
        if (!(t < end)) break;
        double phase = (t - start) / len;
        if (phase >= 1) break;
        if (phase < kMinPhase) continue;
        found[n++] = phase;
        if (n == kMaxCandidates) break;
    }
    if (n == 0) return 0;
    // Set before the limits apply, so the caller learns the number of usable refreshes even when
    // no pass is allowed.
    if (candidates) *candidates = n;

    std::uint32_t limit = n;
    if (limit > std::uint32_t(kRenderPassMaxPhases)) limit = kRenderPassMaxPhases;
    if (limit > req->max_phases) limit = req->max_phases;
    std::uint32_t allowed = budget_allows(req->budget, req->pass_cost);
    if (limit > allowed) limit = allowed;
    if (limit == 0) return 0;

    if (limit == n) {
        for (std::uint32_t i = 0; i < n; ++i) out[i] = q16(found[i]);
        return n;
    }
    std::uint32_t written = 0;
    std::uint32_t previous = UINT32_MAX;
    for (std::uint32_t j = 0; j < limit; ++j) {
        // Takes the middle of each of limit equal shares, which spreads the passes over the span:
        // 5 candidates with a limit of 2 give indices 1 and 3.
        std::uint32_t index = std::uint32_t(std::floor((j + 0.5) * n / limit));
        if (index > n - 1) index = n - 1;
        if (index == previous) continue;
        previous = index;
        out[written++] = q16(found[index]);
    }
    return written;
}

int render_pass_select(const std::uint32_t *phases, std::uint32_t count, double x, std::uint32_t *lower,
                       std::uint32_t *upper, float *weight) {
    return select_phases(phases, count, x, false, false, lower, upper, weight);
}

int render_pass_gen_select(const std::uint32_t *phases, std::uint32_t count, double x, std::uint32_t *lower,
                           std::uint32_t *upper, float *weight) {
    return select_phases(phases, count, x, true, false, lower, upper, weight);
}

int render_pass_gen_select_mode(const std::uint32_t *phases, std::uint32_t count, double x, int hold,
                                std::uint32_t *lower, std::uint32_t *upper, float *weight) {
    return select_phases(phases, count, x, true, hold != 0, lower, upper, weight);
}

int render_pass_generation_oldest(std::uint32_t valid, const std::uint64_t *stamps, std::uint32_t count) {
    if (count == 0 || !stamps) return -1;
    return oldest_slot(valid, stamps, count, -1);
}

// Picks the slot to overwrite, never the current one: first any invalid slot, then the oldest.
// With three valid slots stamped 5, 9 and 7 and slot 1 current, the result is 0. If the current
// slot is the only one, the result is -1.
int render_pass_generation_write(int current, std::uint32_t valid, const std::uint64_t *stamps,
                                 std::uint32_t count) {
    if (count == 0 || !stamps) return -1;
    std::uint32_t n = count < kMaxSlots ? count : kMaxSlots;
    for (std::uint32_t i = 0; i < n; ++i)
        if (int(i) != current && !(valid & (1u << i))) return int(i);
    return oldest_slot(0xFFFFFFFFu, stamps, count, current);
}

// The last three values have to agree in either case. The first two have to agree as a pair when
// shown is 0, and differ in at least one value when it is not.
int render_pass_gen_flip_matches(int shown, const std::int64_t a[5], const std::int64_t b[5]) {
    if (a[2] != b[2] || a[3] != b[3] || a[4] != b[4]) return 0;
    bool same = a[0] == b[0] && a[1] == b[1];
    return (shown ? !same : same) ? 1 : 0;
}

double render_pass_ema(double average, double sample) {
    if (!std::isfinite(sample) || sample < 0) return average;
    // The first usable sample sets the average directly; after that an average of 4 and a sample
    // of 8 give 5.
    return average > 0 ? 0.75 * average + 0.25 * sample : sample;
}

RenderPassCost *render_pass_cost_add(RenderPassCost *cost, double sample, int flagged) {
    if (!cost || !std::isfinite(sample) || sample < 0) return cost;
    // Skips at most eight flagged samples in a row and accepts the ninth, so constant flagging
    // cannot starve the estimate.
    if (flagged && cost->skipped <= 7) {
        ++cost->skipped;
        return cost;
    }
    cost->skipped = 0;
    cost->plans_since_sample = 0;
    if (cost->samples >= 3) {
        cost->estimate = cost->estimate > 0 ? 0.75 * cost->estimate + 0.25 * sample : sample;
        return cost;
    }
    cost->warm[cost->samples++] = sample;
    if (cost->samples < 3) return cost;
    double a = cost->warm[0], b = cost->warm[1], c = cost->warm[2];
    // The median keeps one outlying sample out of the estimate: 9, 4 and 6 give 6.
    double median = std::fmax(std::fmin(a, b), std::fmin(std::fmax(a, b), c));
    cost->estimate = median;
    // Runs only after a repeated warm-up. A cost at least a quarter lower returns to the default
    // window; otherwise the wait grows through 60, 120, 240 and 480 to 960 plans.
    if (cost->previous_estimate > 0) {
        double t = 0.75 * cost->previous_estimate;
        if (t >= median)
            cost->window = 0;
        else if (cost->window == 0)
            cost->window = 60;
        else
            cost->window = cost->window < 480 ? cost->window * 2 : 960;
        cost->previous_estimate = 0;
    }
    return cost;
}

// Reports 0 during a warm-up, even though the old estimate is still stored.
double render_pass_cost_estimate(const RenderPassCost *cost) {
    return cost && cost->samples >= 3 ? cost->estimate : 0;
}

int render_pass_cost_note_plan(RenderPassCost *cost) {
    if (!cost || cost->samples <= 2) return 0;
    std::uint32_t window = cost->window ? cost->window : kDefaultWindow;
    // Each accepted sample resets this count, so only a run of plans without one reaches the
    // window and restarts the warm-up.
    if (++cost->plans_since_sample < window) return 0;
    cost->samples = 0;
    cost->skipped = 0;
    cost->plans_since_sample = 0;
    cost->previous_estimate = cost->estimate;
    return 1;
}

// Slack 2 and a previous pass of 3 at fraction 0.5 give 2.5, unless the cap is lower. Unusable
// inputs count as 0, never as a negative budget, which budget_allows would take as unlimited.
double render_pass_budget(double slack, double previous_pass, double cap, double fraction) {
    if (!(cap > 0) || !(fraction > 0)) return 0;
    double s = slack > 0 ? slack : 0;
    double p = previous_pass > 0 ? previous_pass : 0;
    double b = (s + p) * (fraction < 1 ? fraction : 1);
    return b < cap ? b : cap;
}

int render_pass_stereo_pair_fresh(std::uint64_t pair, std::uint64_t now, std::uint32_t cycles_per_vblank) {
    // The order test comes first because the unsigned difference would wrap for a pair later than
    // now. The 24ull factor makes the product 64-bit.
    return now >= pair && now - pair <= 24ull * cycles_per_vblank ? 1 : 0;
}

// The dynamic-resolution controllers: window sums, the gap and hold rules,
// down and up steps with their prediction from the rendered area, the
// verification two windows after a step (undo, strikes and down-blocks),
// per-level up-blocks after relapses, and the render-thread controller's
// fast descent.

#include "gpu/present/dynres_control.h"

#include <algorithm>
#include <cstring>

namespace {

// Decides the internal resolution level from a stream of per-vblank samples, with one controller
// for a renderer on the emulation thread and one for a render thread. Samples are summed into
// windows; a finished window gives a load, which first checks the last step, then may cause a step
// down, and otherwise builds up headroom for a step up. A step records what it predicted, and its
// second window afterwards corrects the area share or counts against the step. Holds and gaps
// throw the current window away, so a verdict does not mix disturbed and normal time. Callers
// initialise the state first and pass a clock that does not run backwards.
constexpr double kDynresNever = -1e9;
// Slack for rounding: many small periods added up can end a hair below the window length, which
// would otherwise cost one more vblank.
constexpr double kEps = 1e-9;

// Scales just the part of the cost that grows with pixels; the rest stays fixed. With share 0.75,
// a cost of 0.8 going from level 4 to 3 has r = 9/16, giving 0.8 * (0.5625 * 0.75 + 0.25) = 0.54.
// A level of 0 or less returns the cost unchanged.
double predict(double share, double cost, int from, int to) {
    if (from <= 0 || to <= 0) return cost;
    const double r = double(to) * to / (double(from) * from);
    return cost * (r * share + (1.0 - share));
}

// The moving estimate of the area share from a verified step.
void update_share(double *share, double rate, double pre, double load, int from, int to) {
    // Equal levels would divide by zero below, and a tiny earlier load would make the ratio mostly
    // noise. Otherwise the share is solved from the measured change: 0.8 falling to 0.6 from level
    // 4 to 3 gives -0.25 / -0.4375 = 0.57, and the estimate moves towards that by `rate`.
    if (pre <= 0.05 || from == to) return;
    const double r =
        std::clamp((load / pre - 1.0) / (double(to) * to / (double(from) * from) - 1.0), 0.1, 0.95);
    *share += rate * (r - *share);
}

template <typename S>
void clamp_levels(S *s, int floor, int ceiling, int level) {
    // The order matters: the floor is limited by the finished ceiling, and the level by both, so
    // floor <= level <= ceiling holds from here on.
    s->ceiling = std::clamp(ceiling, 1, kDynresMaxLevel);
    s->floor = std::clamp(floor, 1, s->ceiling);
    s->level = std::clamp(level, s->floor, s->ceiling);
}

// The far past in these times makes the first spacing and relapse tests behave as if nothing had
// happened lately, whatever the clock starts at.
template <typename S>
void init_backoffs(S *s, double up_block_s, double relapse_backoff_s) {
    s->relapse_backoff = relapse_backoff_s;
    for (int i = 0; i <= kDynresMaxLevel; ++i) {
        s->up_block_backoff[i] = up_block_s;
        s->entered_t[i] = kDynresNever;
    }
    s->last_change_t = s->last_down_t = s->last_relapse_t = kDynresNever;
    s->last_reason = "start";
}

// Forgets a level's relapse history after it was held long enough.
template <typename S>
void forget_rule(S *s, double now) {
    // A level not entered by an up step has the far-past time and passes as well, which just sets
    // its block length to the starting value again.
    if (now - s->entered_t[s->level] >= s->p.up_block_forget_s) {
        s->entered_t[s->level] = kDynresNever;
        s->up_block_backoff[s->level] = s->p.up_block_s;
    }
}

// Leaving a level soon after entering it blocks up steps into it, longer
// each time.
template <typename S>
void relapse_rule(S *s, double now) {
    // Reads the level being left, so it must run before the caller changes it. Up steps alone set
    // the entry time, so a level reached on the way down is not punished. If blocks start at 30 s
    // with a maximum of 100 s, repeated relapses block for 30, 60 and then 100 s.
    const int l = s->level;
    if (now - s->entered_t[l] < s->p.relapse_window_s) {
        s->up_block_until[l] = now + s->up_block_backoff[l];
        s->up_block_backoff[l] = std::min(2.0 * s->up_block_backoff[l], s->p.up_block_max_s);
        s->relapses += 1;
    }
    s->entered_t[l] = kDynresNever;
}

// A down step that did not pay off blocks down steps, doubling.
template <typename S>
void down_block(S *s, double now) {
    // After a long enough time without a failed down step the doubling starts over. The time kept
    // here belongs to the down-blocks, not to the relapses counted in relapse_rule.
    if (now - s->last_relapse_t > s->p.relapse_reset_s) s->relapse_backoff = s->p.relapse_backoff_s;
    s->last_relapse_t = now;
    s->down_block_until = now + s->relapse_backoff;
    s->relapse_backoff = std::min(2.0 * s->relapse_backoff, s->p.relapse_backoff_max_s);
}

// Also drops the headroom and a pending check, since both rest on undisturbed windows. The
// previous load of -1 marks that there is none, so the two-window rule needs two fresh windows. An
// undo already scheduled is kept.
void reset_window(DynresState *s) {
    s->sum_period = s->sum_busy = s->sum_interval = 0.0;
    s->samples = s->late_count = 0;
    s->prev_load = -1.0;
    s->headroom_s = 0.0;
    s->up_ready = 0;
    s->verify_pending = 0;
}

// Strikes, blocks and an armed descent outlive this; they describe earlier steps, not the current
// window.
void reset_window(DynrtState *s) {
    s->sum_period = s->sum_interval = s->sum_gpu = s->sum_wait = s->sum_fg = 0.0;
    s->samples = s->frames = 0;
    s->over_windows_run = 0;
    s->headroom_s = 0.0;
    s->verify_pending = 0;
}

// Extends but does not shorten: with a hold until 12 s, a request at 10 s for 1 s leaves 12 s. The
// window counts as held if it had samples to lose.
template <typename S>
void hold(S *s, double now, double seconds) {
    s->hold_until = std::max(s->hold_until, now + std::max(0.0, seconds));
    if (s->samples > 0) s->held_windows += 1;
    reset_window(s);
}

template <typename S>
double up_blocked(const S *s, int level, double now) {
    if (level < 0 || level > kDynresMaxLevel) return 0.0;
    return std::max(0.0, s->up_block_until[level] - now);
}

}  // namespace

// The values are given by position, so their order must follow the member order of DynresParams; a
// member inserted there shifts the meaning of those after it.
void dynres_default_params(DynresParams *p) {
    *p = DynresParams{0.5,   1.1,   4.0,  1.0, 0.9, 2,   0.92, 0.8,  2.0,   6,    0.3, 1.0, 30.0,
                      480.0, 300.0, 0.75, 3.0, 3.0, 5.0, 10.0, 10.0, 160.0, 60.0, 0.6, 0.3, 0.004};
}

void dynrt_default_params(DynrtParams *p) {
    *p = DynrtParams{0.25,  0.15, 2,    1.0,  0.05,  0.01, 1.03, 0.9, 0.7, 3.0, 2.0, 0.3, 20.0, 320.0,
                     300.0, 2.0,  10.0, 10.0, 160.0, 60.0, 0.8,  0.3, 4.0, 1.0, 0.5, 6.0, 0.78};
}

// Everything not set below starts at zero, including blocks, hold and force. Because the wipe
// comes first, p must not point into s. Null selects the default parameters.
void dynres_init(DynresState *s, const DynresParams *p, int floor, int ceiling, int level) {
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    if (p)
        s->p = *p;
    else
        dynres_default_params(&s->p);
    s->share = s->p.share_init;
    s->step_cost_s = s->p.step_cost_init_s;
    init_backoffs(s, s->p.up_block_s, s->p.relapse_backoff_s);
    s->prev_load = -1.0;
    clamp_levels(s, floor, ceiling, level);
}

void dynrt_init(DynrtState *s, const DynrtParams *p, int floor, int ceiling, int level) {
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    if (p)
        s->p = *p;
    else
        dynrt_default_params(&s->p);
    s->share = s->p.share_init;
    init_backoffs(s, s->p.up_block_s, s->p.relapse_backoff_s);
    clamp_levels(s, floor, ceiling, level);
    // A new controller starts armed, so a start level far too high for the machine can be left in
    // one jump.
    s->descent_armed = s->p.descent_s > 0 ? 1 : 0;
}

double dynres_predict(const DynresState *s, double cost, int from, int to) {
    return predict(s->share, cost, from, to);
}

double dynrt_predict(const DynrtState *s, double cost, int from, int to) {
    return predict(s->share, cost, from, to);
}

// Returns the highest lower level whose load fits, scaling the whole load by area and ignoring the
// learned share. At level 6 with load 1.5 and a descent_load of 0.8, level 5 gives 1.04 and level
// 4 gives 0.67, so 4 is chosen. The floor is the answer when no higher level fits, whatever its
// predicted load.
int dynrt_descent_target(const DynrtState *s, double load, int level) {
    for (int n = level - 1; n >= s->floor + 1; --n)
        if (double(n) * n * load / (double(level) * level) <= s->p.descent_load) return n;
    return s->floor;
}

namespace {

// A forced level, or with level <= 0 the release of the force; true when a
// level was forced (the caller then drops its own pending step).
template <typename S>
bool force_level(S *s, int level) {
    // Release keeps the level as it is and starts a new window, so the controller moves on from
    // the forced level by its ordinary rules.
    if (level <= 0) {
        s->forced = 0;
        s->last_reason = "force released";
        reset_window(s);
        return false;
    }
    s->level = std::clamp(level, s->floor, s->ceiling);
    s->forced = s->level;
    s->verify_pending = 0;
    s->last_reason = "forced";
    reset_window(s);
    return true;
}

}  // namespace

void dynres_hold(DynresState *s, double now, double seconds) { hold(s, now, seconds); }
void dynrt_hold(DynrtState *s, double now, double seconds) { hold(s, now, seconds); }

int dynres_force(DynresState *s, int level) {
    // An undo left waiting would pull the level away after the force is released.
    if (force_level(s, level)) s->undo_level = 0;
    return s->level;
}

int dynrt_force(DynrtState *s, int level) {
    if (force_level(s, level)) s->strike = 0;
    return s->level;
}

double dynres_up_blocked_s(const DynresState *s, int level, double now) { return up_blocked(s, level, now); }
double dynrt_up_blocked_s(const DynrtState *s, int level, double now) { return up_blocked(s, level, now); }

void dynres_note_step_cost(DynresState *s, double seconds) {
    if (seconds <= 0) return;
    // A moving average, so one slow step does not dominate: an estimate of 4 ms and a step of 14
    // ms give 4 + 0.3 * 10 = 7 ms.
    s->step_cost_s += 0.3 * (seconds - s->step_cost_s);
}

// Deadline 0 means not started. The first usable window sets it, so time spent in a hold does not
// use up the descent period.
void dynrt_arm_descent(DynrtState *s) {
    if (s->p.descent_s <= 0) return;
    s->descent_armed = 1;
    s->descent_stepped = 0;
    s->descent_deadline = 0.0;
}

// Returns the level to draw at, which the caller applies. Force, hold and gap come first and leave
// without a decision; a prepared up step may happen on any vblank, while the other decisions wait
// for the end of a window.
int dynres_sample(DynresState *s, double now, const DynresSample *smp) {
    const DynresParams &p = s->p;
    if (s->forced || !smp || smp->period <= 0) return s->level;
    if (smp->suppress || now < s->hold_until) {
        if (s->samples > 0) s->held_windows += 1;
        reset_window(s);
        return s->level;
    }
    if (smp->interval > smp->period * p.gap_factor) {
        hold(s, now, p.gap_hold_s);
        s->last_reason = "gap";
        s->last_decision_t = now;
        return s->level;
    }
    // The host costs taken off the interval can add up to more than the interval itself, so a
    // negative result counts as no work.
    const double busy = std::max(0.0, smp->busy);
    // The step is made in a vblank with enough idle time to pay for it: period 16.7 ms, busy 11 ms
    // and step cost 4 ms leave 5.7 ms, so it goes ahead. The window under way is not restarted and
    // mixes both levels, which is acceptable because the check waits for the second window to end.
    if (s->up_ready && smp->period - busy >= s->step_cost_s && s->level < s->ceiling) {
        s->verify_pending = 1;
        s->verify_windows = 0;
        s->verify_from = s->level;
        s->verify_to = s->level + 1;
        s->verify_down = 0;
        s->verify_pre_load = s->load;
        s->verify_predicted = predict(s->share, s->load, s->level, s->level + 1);
        s->level += 1;
        s->entered_t[s->level] = now;
        s->ups += 1;
        s->last_change_up = 1;
        s->headroom_s = 0.0;
        s->up_ready = 0;
        s->prev_load = -1.0;
        s->last_reason = "headroom";
        s->last_change_t = s->last_decision_t = now;
        return s->level;
    }
    s->sum_period += smp->period;
    s->sum_busy += busy;
    s->sum_interval += smp->interval;
    s->samples += 1;
    if (smp->interval > smp->period * p.late_factor) s->late_count += 1;
    if (s->sum_period < p.window_s - kEps) return s->level;

    const double window_period = s->sum_period;
    s->late = s->late_count;
    s->load = s->sum_busy / s->sum_period;
    s->vblank_hz = s->sum_interval > 0 ? s->samples / s->sum_interval : 0.0;
    s->windows += 1;
    s->have_window = 1;
    s->sum_period = s->sum_busy = s->sum_interval = 0.0;
    s->samples = s->late_count = 0;

    // The verdict compares the saving with the predicted one: from load 1.0 to a predicted 0.6 the
    // saving is 0.4, so with a fraction of 0.5 at least 0.2 must be gone, and a load of 0.9 fails.
    // A failure blocks down steps and schedules the undo instead of making it at once. Otherwise,
    // including after up steps, the result refines the area share.
    if (s->verify_pending && ++s->verify_windows >= 2) {
        s->verify_pending = 0;
        const double d = s->verify_pre_load - s->verify_predicted;
        if (s->verify_down && d > 0 && s->verify_pre_load - s->load < d * p.verify_fraction) {
            down_block(s, now);
            s->undo_level = s->verify_from;
            s->undo_at = now + p.undo_delay_s;
            s->last_reason = "down step did not lower the load (not resolution-bound)";
            s->last_decision_t = now;
        } else {
            update_share(&s->share, p.share_rate, s->verify_pre_load, s->load, s->verify_from, s->verify_to);
        }
    }
    // Waits for the first finished window at or after its time. The undo counts as a change
    // upwards, so the spacing for a further up step is the one used after an up step.
    if (s->undo_level != 0 && now >= s->undo_at) {
        const int target = std::clamp(s->undo_level, s->floor, s->ceiling);
        s->undo_level = 0;
        if (target != s->level) {
            s->level = target;
            s->undos += 1;
            s->prev_load = -1.0;
            s->last_reason = "undo";
            s->last_change_up = 1;
            s->headroom_s = 0.0;
            s->up_ready = 0;
            s->last_change_t = s->last_decision_t = now;
            return s->level;
        }
    }
    forget_rule(s, now);
    const double prev = s->prev_load;
    // Stored before the early return below, so that the window after a check can still compare
    // with this one.
    s->prev_load = s->load;
    if (s->verify_pending || s->undo_level != 0) return s->level;

    // Two ways down: high load together with late vblanks in this window, or a higher load in two
    // windows running even without any. The missing-value mark of -1 cannot meet the second test.
    const bool down = (s->load >= p.down_load && s->late >= p.down_late) ||
                      (s->load > p.down_load_sustained && prev > p.down_load_sustained);
    if (down) {
        s->headroom_s = 0.0;
        s->up_ready = 0;
        // Down steps keep a minimum distance in time, which many late vblanks override; a
        // down-block is not overridden.
        if (s->level > s->floor && now >= s->down_block_until &&
            (now - s->last_down_t >= p.down_spacing_s || s->late >= p.down_urgent_late)) {
            // Takes the highest level predicted to fit, so one step can skip several; if none
            // fits, the floor is used.
            int target = s->floor;
            for (int n = s->level - 1; n >= s->floor; --n)
                if (predict(s->share, s->load, s->level, n) <= p.down_target_load) {
                    target = n;
                    break;
                }
            relapse_rule(s, now);
            s->verify_pending = 1;
            s->verify_windows = 0;
            s->verify_from = s->level;
            s->verify_to = target;
            s->verify_down = 1;
            s->verify_pre_load = s->load;
            s->verify_predicted = predict(s->share, s->load, s->level, target);
            s->downs += 1;
            s->level = target;
            s->prev_load = -1.0;
            s->last_change_up = 0;
            s->last_reason = s->late < p.down_late ? "busy for two windows" : "busy with late frames";
            s->last_change_t = s->last_down_t = s->last_decision_t = now;
        }
        return s->level;
    }
    if (s->level >= s->ceiling) {
        s->headroom_s = 0.0;
        s->up_ready = 0;
        return s->level;
    }
    // Headroom is time in unbroken windows without late vblanks in which the next level up is
    // predicted to fit; one window that fails starts it again from zero.
    if (s->late == 0 && predict(s->share, s->load, s->level, s->level + 1) <= p.up_load)
        s->headroom_s += window_period;
    else
        s->headroom_s = 0.0;
    const double spacing = s->last_change_up ? p.up_spacing_after_up_s : p.up_spacing_after_down_s;
    // Just marks the step as ready; the early branch above makes it on a later vblank. Indexing
    // level + 1 stays in the array because the level is below the ceiling here.
    s->up_ready = s->headroom_s >= p.up_headroom_s - kEps && now - s->last_change_t >= spacing &&
                  now >= s->up_block_until[s->level + 1];
    return s->level;
}

// Steps happen at the end of a window here, with no wait for an idle vblank, as the rendering cost
// is measured apart from the emulation thread's time. A window passes through the thin test, the
// check of the last step, the down rules and then the up rule.
int dynrt_sample(DynrtState *s, double now, const DynrtSample *smp) {
    const DynrtParams &p = s->p;
    if (s->forced || !smp || smp->period <= 0) return s->level;
    if (smp->suppress || now < s->hold_until) {
        if (s->samples > 0) s->held_windows += 1;
        reset_window(s);
        return s->level;
    }
    // Time spent waiting for the render thread is taken off first: a long interval caused by a
    // full queue is evidence of load and must not be discarded as a gap.
    if (smp->interval - std::max(0.0, smp->wait_s) > smp->period * p.gap_factor) {
        hold(s, now, p.gap_hold_s);
        s->last_reason = "gap";
        s->last_decision_t = now;
        return s->level;
    }
    s->sum_period += smp->period;
    s->sum_interval += smp->interval;
    s->samples += 1;
    // A tick without real frames still adds its period but no cost. The generated-frame part is
    // limited to the total, so the load without it cannot become negative.
    if (smp->frames > 0 && smp->gpu_s >= 0) {
        s->frames += smp->frames;
        s->sum_gpu += smp->gpu_s;
        s->sum_fg += std::min(smp->gpu_s, std::max(0.0, smp->fg_s));
    }
    if (smp->wait_s > 0) s->sum_wait += smp->wait_s;
    if (s->sum_period < p.window_s - kEps) return s->level;

    const double window_period = s->sum_period;
    const int samples = s->samples, frames = s->frames;
    const double sum_interval = s->sum_interval, sum_gpu = s->sum_gpu, sum_wait = s->sum_wait,
                 sum_fg = s->sum_fg;
    s->windows += 1;
    s->sum_period = s->sum_interval = s->sum_gpu = s->sum_wait = s->sum_fg = 0.0;
    s->samples = s->frames = 0;
    // Too few real frames make the mean cost unreliable: with a fraction of 0.1, a window of 60
    // vblanks needs at least 6. Zero is tested separately because the division below needs a
    // frame. The last load stays in place, and a pending check is given up.
    if (frames == 0 || frames < p.thin_fraction * samples) {
        s->thin_windows += 1;
        s->over_windows_run = 0;
        s->headroom_s = 0.0;
        s->verify_pending = 0;
        return s->level;
    }
    const double period = window_period / samples;
    // Cost per real frame, compared with one vblank period: 0.5 s spent on 50 frames is 10 ms, a
    // load of 0.5 at a period of 20 ms.
    const double g = sum_gpu / frames;
    s->load = g / period;
    s->bp_share = sum_interval > 0 ? sum_wait / sum_interval : 0.0;
    s->guest_hz = sum_interval > 0 ? samples / sum_interval : 0.0;
    s->load_without_fg = (sum_gpu - sum_fg) / frames / period;
    s->have_window = 1;

    if (s->descent_armed) {
        if (s->descent_deadline == 0.0)
            s->descent_deadline = now + p.descent_s;
        else if (now > s->descent_deadline)
            s->descent_armed = 0;
    }
    const double mean_interval = sum_interval / samples;
    // Vblanks come late, yet the emulation thread hardly waits for the renderer and a frame's cost
    // fits the longer interval. The slowness is then on the guest's side, and a lower resolution
    // would not cure it.
    s->guest_bound = s->bp_share < p.idle_share && mean_interval > p.guest_interval_factor * period &&
                     mean_interval * p.guest_cost_factor > g;
    if (s->guest_bound) s->guest_bound_windows += 1;

    if (s->verify_pending) {
        if (++s->verify_windows < 2) {
            forget_rule(s, now);
            return s->level;
        }
        s->verify_pending = 0;
        const double d = s->verify_pre_load - s->verify_predicted;
        // A queue that was full and has emptied counts as success even when the measured cost fell
        // less than predicted, since catching up was what the step had to achieve.
        const bool queue_cleared = s->verify_pre_bp >= p.queue_share && s->bp_share < p.idle_share;
        const bool ok =
            !s->verify_down || s->verify_pre_load - s->load >= d * p.verify_fraction || queue_cleared;
        if (ok) {
            update_share(&s->share, p.share_rate, s->verify_pre_load, s->load, s->verify_from, s->verify_to);
            if (s->verify_down) s->strike = 0;
        } else {
            s->descent_armed = 0;
            // One poor result may be chance, so the first just leaves a strike with its starting
            // level. A second goes back to the higher of the two starting levels: after 5 to 4 and
            // 4 to 3 both failed, the level returns to 5 and down steps are blocked.
            if (!s->strike) {
                s->strike = 1;
                s->strike_level = s->verify_from;
                s->strike_t = now;
                s->last_reason = "down step removed less than predicted (one strike)";
                s->last_decision_t = now;
            } else {
                s->strike = 0;
                down_block(s, now);
                const int target =
                    std::clamp(std::max(s->strike_level, s->verify_from), s->floor, s->ceiling);
                if (target != s->level) {
                    s->undos += 1;
                    s->level = target;
                }
                s->over_windows_run = 0;
                s->headroom_s = 0.0;
                s->last_reason = "two down steps did not lower the cost: undone, down steps blocked";
                s->last_decision_t = now;
                return s->level;
            }
        }
    }
    if (s->strike && now - s->strike_t > p.strike_expiry_s) s->strike = 0;
    forget_rule(s, now);

    bool step_down = false;
    const double budget = 1.0 - p.budget_margin;
    if (s->guest_bound) {
        s->over = 0;
        // The first window within budget after a descent step ends the fast descent; later
        // overloads go down level by level.
        if (s->descent_stepped) s->descent_armed = 0;
        s->last_reason = "guest-bound (no step)";
    } else if (s->load >= budget || s->bp_share >= p.queue_share) {
        s->over = 1;
        s->headroom_s = 0.0;
        s->over_windows_run += 1;
        if (s->level <= s->floor) {
            s->last_reason = "over budget at the floor";
            return s->level;
        }
        if (now < s->down_block_until) return s->level;
        // A load just over budget has to show up in over_windows windows before it counts, while a
        // cost beyond the interval limit or a full queue leads to a step at once.
        if (s->load >= budget && s->bp_share < p.queue_share) {
            if (s->load < p.over_interval_load) {
                if (s->over_windows_run < p.over_windows) return s->level;
                s->last_reason = "render cost over budget";
            } else {
                s->last_reason = "render cost over the interval";
            }
        } else {
            s->last_reason = "queue full (render thread behind)";
        }
        step_down = true;
    } else {
        s->over = 0;
        if (s->descent_stepped) s->descent_armed = 0;
    }

    if (step_down) {
        // One level at a time is the rule, as the check then judges a small change. While the
        // descent is armed and the overload is clear, the area estimate may pick a lower target.
        int target = s->level - 1;
        if (s->descent_armed && (s->load >= p.over_interval_load || s->over_windows_run >= p.over_windows)) {
            const int n = dynrt_descent_target(s, s->load, s->level);
            if (n != s->level - 1) {
                target = n;
                s->fast_downs += 1;
                s->last_reason = "fast descent (predicted from area)";
            }
            s->descent_stepped = 1;
        }
        s->verify_pending = 1;
        s->verify_windows = 0;
        s->verify_from = s->level;
        s->verify_to = target;
        s->verify_down = 1;
        s->verify_pre_load = s->load;
        s->verify_pre_bp = s->bp_share;
        s->verify_predicted = predict(s->share, s->load, s->level, target);
        // Must come before the level changes, because it blocks the level being left.
        relapse_rule(s, now);
        s->level = target;
        s->downs += 1;
        s->over_windows_run = 0;
        s->last_change_t = s->last_down_t = s->last_decision_t = now;
        return s->level;
    }

    if (s->level >= s->ceiling) {
        s->headroom_s = 0.0;
        return s->level;
    }
    // Waits count as well as cost: an emulation thread held up by the queue rules out headroom
    // however low the load is.
    if (s->bp_share < p.idle_share && predict(s->share, s->load, s->level, s->level + 1) <= p.up_load)
        s->headroom_s += window_period;
    else
        s->headroom_s = 0.0;
    if (s->headroom_s >= p.up_headroom_s - kEps && now - s->last_change_t >= p.up_spacing_s &&
        now >= s->up_block_until[s->level + 1]) {
        // Going up shows the descent is over, so a later overload is not answered with a jump.
        s->descent_armed = 0;
        s->verify_pending = 1;
        s->verify_windows = 0;
        s->verify_from = s->level;
        s->verify_to = s->level + 1;
        s->verify_down = 0;
        s->verify_pre_load = s->load;
        s->verify_pre_bp = s->bp_share;
        s->verify_predicted = predict(s->share, s->load, s->level, s->level + 1);
        s->entered_t[s->level + 1] = now;
        s->last_reason = "headroom";
        s->level += 1;
        s->ups += 1;
        s->headroom_s = 0.0;
        s->last_change_t = s->last_decision_t = now;
    }
    return s->level;
}

double dynres_vblank_busy(const DynresParams *p, double period, double interval, double pacer_s,
                          double step_s, const DynresHostCosts *costs) {
    // What remains after the given waits and costs is the emulation thread's own work, for example
    // 16 ms less 5 ms of pacing is 11 ms. The result may be negative, which dynres_sample handles.
    double busy = interval - pacer_s - step_s;
    if (!costs) return busy;
    // Takes off all but one of the pairs' equal parts: 9 ms over 3 pairs removes 6 ms and leaves 3
    // ms in the busy time. A single pair removes nothing.
    const double pair = costs->pair_count > 1
                            ? costs->pair_s * double(costs->pair_count - 1) / double(costs->pair_count)
                            : 0.0;
    // On a late vblank without a render pass the swap time stays in the busy figure, so the
    // lateness is not hidden from the controller; in the other cases it is taken off as waiting.
    const bool late_without_pass = interval > period * p->late_factor && costs->render_pass_s == 0.0;
    const double swap = late_without_pass ? 0.0 : costs->swap_s;
    return busy - costs->interpolation_source_s - swap - costs->render_pass_s - pair;
}

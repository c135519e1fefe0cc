// The two dynamic-resolution decision engines as pure code: the vblank-load
// controller (dynres_, fed how busy the emulation thread was each frame)
// and the render-thread controller (dynrt_, fed the render thread's GPU
// cost per frame and the back-pressure). Both decide at the end of short
// windows, verify each step two windows later and back off per level.
// Every time is passed in as seconds; nothing here calls the platform.
#pragma once

#include <stdint.h>

constexpr int kDynresMaxLevel = 32;

struct DynresParams {
    double window_s, late_factor, gap_factor, gap_hold_s, down_load;
    int down_late;
    double down_load_sustained, down_target_load, down_spacing_s;
    int down_urgent_late;
    double verify_fraction, undo_delay_s, relapse_backoff_s, relapse_backoff_max_s, relapse_reset_s, up_load,
        up_headroom_s, up_spacing_after_up_s, up_spacing_after_down_s, relapse_window_s, up_block_s,
        up_block_max_s, up_block_forget_s, share_init, share_rate, step_cost_init_s;
};

struct DynrtParams {
    double window_s, budget_margin;
    int over_windows;
    double over_interval_load, queue_share, idle_share, guest_interval_factor, guest_cost_factor, up_load,
        up_headroom_s, up_spacing_s, verify_fraction, relapse_backoff_s, relapse_backoff_max_s,
        relapse_reset_s, strike_expiry_s, relapse_window_s, up_block_s, up_block_max_s, up_block_forget_s,
        share_init, share_rate, gap_factor, gap_hold_s, thin_fraction, descent_s, descent_load;
};

struct DynresSample {
    double period, interval, busy;
    int suppress;
};

struct DynrtSample {
    double period, interval;
    int frames;
    double gpu_s, wait_s;
    int suppress;
    double fg_s;
};

struct DynresState {
    DynresParams p;
    int floor, ceiling, level, forced;
    double share;
    double sum_period, sum_busy, sum_interval;
    int samples, late_count;
    double load, vblank_hz;
    int late, have_window;
    double prev_load, hold_until, headroom_s;
    int up_ready;
    double last_change_t, last_down_t;
    int last_change_up;
    double entered_t[kDynresMaxLevel + 1], up_block_until[kDynresMaxLevel + 1],
        up_block_backoff[kDynresMaxLevel + 1];
    double down_block_until, relapse_backoff, last_relapse_t;
    int verify_pending, verify_from, verify_to, verify_windows, verify_down;
    double verify_pre_load, verify_predicted;
    int undo_level;
    double undo_at, step_cost_s;
    uint64_t downs, ups, undos, relapses, windows, held_windows;
    const char *last_reason;
    double last_decision_t;
};

struct DynrtState {
    DynrtParams p;
    int floor, ceiling, level, forced;
    double share;
    double sum_period, sum_interval, sum_gpu, sum_wait, sum_fg;
    int samples, frames;
    double load, bp_share, guest_hz, load_without_fg;
    int have_window, guest_bound, over, over_windows_run;
    double hold_until, headroom_s, last_change_t, last_down_t;
    double entered_t[kDynresMaxLevel + 1], up_block_until[kDynresMaxLevel + 1],
        up_block_backoff[kDynresMaxLevel + 1];
    double down_block_until, relapse_backoff, last_relapse_t;
    int verify_pending, verify_from, verify_to, verify_windows, verify_down;
    double verify_pre_load, verify_predicted, verify_pre_bp;
    int strike, strike_level;
    double strike_t;
    int descent_armed, descent_stepped;
    double descent_deadline;
    uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows,
        fast_downs;
    const char *last_reason;
    double last_decision_t;
};

// What the OpenGL renderer's host-time ledger grew by over one vblank, in
// seconds (pair_count: interpolated pairs shown).
struct DynresHostCosts {
    double interpolation_source_s, render_pass_s, pair_s, swap_s;
    uint64_t pair_count;
};
// How long the emulation thread worked in one vblank of `interval`
// seconds: the interval less the pacer's waits, the scale steps and the
// renderer's host costs, of which only all but one interpolated pair count
// and a swap counts only when the frame was on time or a render pass ran
// (a late frame's swap is waiting, not work).
double dynres_vblank_busy(const DynresParams *p, double period, double interval, double pacer_s,
                          double step_s, const DynresHostCosts *costs);

void dynres_default_params(DynresParams *p);
void dynrt_default_params(DynrtParams *p);
// Zeroes the state, takes the parameters (null: the defaults) and clamps
// the ceiling to 1..32, the floor to 1..ceiling and the level between them.
void dynres_init(DynresState *s, const DynresParams *p, int floor, int ceiling, int level);
void dynrt_init(DynrtState *s, const DynrtParams *p, int floor, int ceiling, int level);
// Feeds one vblank's sample; returns the level to use.
int dynres_sample(DynresState *s, double now, const DynresSample *sample);
int dynrt_sample(DynrtState *s, double now, const DynrtSample *sample);
// Suspends decisions until now + seconds and drops the window under way.
void dynres_hold(DynresState *s, double now, double seconds);
void dynrt_hold(DynrtState *s, double now, double seconds);
// Freezes the level (clamped to floor..ceiling); 0 or less releases.
int dynres_force(DynresState *s, int level);
int dynrt_force(DynrtState *s, int level);
// Seconds an up step into `level` stays blocked (0 above 32).
double dynres_up_blocked_s(const DynresState *s, int level, double now);
double dynrt_up_blocked_s(const DynrtState *s, int level, double now);
void dynres_note_step_cost(DynresState *s, double seconds);
// Arms the fast descent of the render-thread controller (after a state
// load, game entry or window resize).
void dynrt_arm_descent(DynrtState *s);
// A cost at level `from` predicted at level `to` with the area share.
double dynres_predict(const DynresState *s, double cost, int from, int to);
double dynrt_predict(const DynrtState *s, double cost, int from, int to);
// The level a fast descent from `level` at `load` lands on.
int dynrt_descent_target(const DynrtState *s, double load, int level);

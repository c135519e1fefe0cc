// The pair driver: argument and status checks, the time budget and shed
// geometry, the two eye transactions with their checkpoint checks, the
// publication of a sound pair, the capture of a pair into memory, and the
// statistics. Local pairs are never shed.

#include "gpu/present/stereo_pair.h"

#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "devices/video_timing.h"
#include "gpu/gl/gl_stereo.h"
#include "gpu/present/host_time.h"
#include "gpu/present/present_diag_hooks.h"
#include "gpu/present/stereo_shed_policy.h"
#include "native/overlay_loader.h"
#include "psx_cycles.h"
#include "psx_memory.h"

namespace {

// Draws one guest frame twice from the same machine state and publishes the two pictures together
// or not at all. A request passes argument and status checks, gets a time budget, and may be
// skipped by the shed policy. Otherwise each eye runs in its own render transaction, and the cycle
// and store counts are compared to show that the first eye left the machine unchanged. The
// measured time goes back to the policy and decides later skips. A capture uses the same
// transactions but reads the pair into memory. Both share the busy flag, the stage and the
// baseline, so they cannot overlap.
struct EyeContext {
    RenderPairDrawFn draw;
    void *user;
    int eye;
};

// The size and period the policy's average was measured for; valid is 0 until a pair request
// records them.
struct ShedGeometry {
    int valid;
    uint32_t width, height, period;
};

RenderStereoStats s_stereo_stats;
// Set while a pair or capture runs, so a draw callback that asks for another pair is turned away.
int s_busy = 0;
ShedGeometry s_geometry;
// Budget set by a mod; 0 means none, and the period's budget applies.
double s_mod_budget_ms = 0.0;
int s_env_budget_read = 0;
double s_env_budget_ms = 0.0;
// This flag and the next are raised just around a capture's two transactions, where the
// transaction code can query them.
int s_capture_only = 0;
int s_capture_pair = 0;
// When the previous pair request was made, for the frame trace's
// request-to-request interval.
uint64_t s_trace_prev_ms = 0;
int s_trace_have_prev = 0;

// Frame-trace stages the pair driver fills.
constexpr uint32_t kTraceRequestInterval = 0;
constexpr uint32_t kTracePairTime = 1;
constexpr uint32_t kTraceCaptureTotal = 18;
constexpr uint32_t kTraceCaptureEyes = 19;
constexpr uint32_t kTraceCaptureReadback = 20;
constexpr uint32_t kTraceShedFlags = 6;  // stale and shed

// Adapts the transaction's callback to a pair callback: the context supplies the eye, and the
// third argument is ignored.
int stereo_eye_draw(CPUState *cpu, void *user, uint32_t) {
    const EyeContext *c = static_cast<const EyeContext *>(user);
    return c->draw(cpu, c->user, c->eye);
}

// Returns 0 for a missing or rejected value, which callers treat as no budget.
double env_budget_ms() {
    if (!s_env_budget_read) {
        s_env_budget_read = 1;
        s_env_budget_ms = 0.0;
        if (const char *v = std::getenv("PSX_STEREO_SHED_BUDGET_MS")) {
            char *end = nullptr;
            const double ms = std::strtod(v, &end);
            // Text without a number, NaN and out-of-range values leave the 0 in place. Trailing
            // text is tolerated, so "12.5ms" gives 12.5.
            if (end != v && ms > 0.0 && ms < 1000.0) s_env_budget_ms = ms;
        }
    }
    return s_env_budget_ms;
}

// A zero tick frequency gives 0 rather than a division by zero.
double ms_since(uint64_t t0) {
    const uint64_t freq = gl_renderer_perf_frequency();
    return freq ? double(gl_renderer_perf_ticks() - t0) * 1000.0 / double(freq) : 0.0;
}

uint64_t us_since(uint64_t t0) { return uint64_t(ms_since(t0) * 1000.0); }

// Closes the pair's trace record with its outcome.
void trace_result(bool traced, int ok, uint64_t pair_id, int eye, const char *reason) {
    if (!traced) return;
    const PresentDiagHooks &h = g_present_diag_hooks;
    // Milliseconds to microseconds. last_pair_ms must already hold this pair's time when the
    // record is closed.
    h.frame_trace_add(kTracePairTime, uint64_t(s_stereo_stats.last_pair_ms * 1000.0));
    h.frame_trace_result(ok, pair_id, eye, reason);
    h.frame_trace_commit();
}

// Feeds one pair's time to the policy and then copies the policy's new state into the statistics,
// so the two agree after each pair.
void note_policy(StereoShedPolicy *p, double pair_ms, uint64_t now, int rendered) {
    stereo_shed_policy_note_pair(p, pair_ms, now, rendered);
    s_stereo_stats.avg_pair_ms = stereo_shed_policy_avg_ms(p);
    s_stereo_stats.last_pair_age_ms = stereo_shed_policy_pair_age_ms(p, now);
    s_stereo_stats.shedding = p->over_budget;
}

RenderPassStats pass_stats() {
    RenderPassStats s;
    render_pass_get_stats(&s);
    return s;
}

}  // namespace

extern "C" {

RenderStereoStats *render_stereo_stats(void) { return &s_stereo_stats; }

void render_stereo_set_failure(const char *reason) { s_stereo_stats.last_failure = reason; }

int render_stereo_capture_only(void) { return s_capture_only; }

int render_stereo_capture_pair(void) { return s_capture_pair; }

void render_stereo_reset_session(void) {
    s_stereo_stats = RenderStereoStats{};
    // 0 is a real eye, so -1 stands for none.
    s_stereo_stats.last_eye = -1;
    s_busy = 0;
    s_geometry = ShedGeometry{};
    s_capture_only = 0;
    s_capture_pair = 0;
    s_trace_prev_ms = 0;
    s_trace_have_prev = 0;
    // The environment budget is read once per process; reading it here
    // settles it when the first session starts.
    env_budget_ms();
}

double render_stereo_env_budget_ms(void) { return env_budget_ms(); }

// Drops just the flag; the next query reads the environment again and overwrites the cached value.
void render_stereo_forget_env_budget(void) { s_env_budget_read = 0; }

// Returns 1 only for a pair that was published. Refused, shed and failed requests all return 0,
// and the statistics tell them apart.
int render_pair(CPUState *cpu, const RenderPairRequest *req, RenderPairDrawFn draw, void *user, int local) {
    // Leaves before counting, because the running pair uses the attempt count as its id.
    if (s_busy) return 0;
    ++s_stereo_stats.attempts;
    s_stereo_stats.last_eye = -1;
    // The sums are computed as int, so they cannot wrap at 16 bits: x 1000 with w 100 gives 1100
    // and is refused.
    if (!cpu || !draw || !req || req->size < 16 || !req->w || !req->h || req->period < 1 || req->period > 8 ||
        req->x + req->w > 1024 || req->y + req->h > 512) {
        ++s_stereo_stats.refused;
        s_stereo_stats.last_failure = "arguments";
        return 0;
    }
    if (transaction_status(local ? 3 : 1)) {
        ++s_stereo_stats.refused;
        s_stereo_stats.last_failure = "status";
        return 0;
    }
    const uint64_t now = psx_host_mono_ms();
    const PresentDiagHooks &trace = g_present_diag_hooks;
    const bool traced = trace.frame_trace_enabled() && trace.frame_trace_open();
    if (traced) {
        // The first request after a session reset has no predecessor, so no interval is recorded.
        if (s_trace_have_prev) trace.frame_trace_add(kTraceRequestInterval, (now - s_trace_prev_ms) * 1000);
        s_trace_prev_ms = now;
        s_trace_have_prev = 1;
        trace.frame_trace_attempt(s_stereo_stats.attempts, 0, 0);
    }

    // The budget: the environment's, a mod's, else four fifths of the
    // period's guest time.
    double budget = env_budget_ms();
    s_stereo_stats.budget_source = 2;
    if (budget <= 0.0) {
        budget = s_mod_budget_ms;
        s_stereo_stats.budget_source = 1;
    }
    if (budget <= 0.0) {
        // Dividing by 33868.8 turns guest cycles into milliseconds. With 564,480 cycles per vblank
        // and a period of 2, the guest time is 33.3 ms and the budget 26.7 ms.
        budget = double(req->period) * double(g_psx_vblank_cycles) / 33868.8 * 0.8;
        s_stereo_stats.budget_source = 0;
    }
    s_stereo_stats.budget_ms = budget;

    StereoShedPolicy *policy = render_pass_stereo_shed_policy();
    // An average measured at another size or period says nothing about this one, so the policy
    // starts over. The first geometry recorded is not counted as a reset.
    if (!s_geometry.valid || s_geometry.period != req->period || s_geometry.width != req->w ||
        s_geometry.height != req->h) {
        if (s_geometry.valid) ++s_stereo_stats.budget_resets;
        s_geometry = ShedGeometry{1, req->w, req->h, req->period};
        stereo_shed_policy_reset(policy);
    }
    // Set on each request, since any of the three sources may have changed and a policy reset
    // leaves the budget alone.
    stereo_shed_policy_set_budget(policy, budget);

    // Read before the policy is asked, because the question itself can change over_budget.
    const int was_over = policy->over_budget;
    // The local test comes first, so a local pair does not advance a shed streak.
    if (!local && stereo_shed_policy_should_shed(policy, now)) {
        ++s_stereo_stats.shed;
        ++s_stereo_stats.stale_frames;
        s_stereo_stats.shed_streak = stereo_shed_policy_streak_sheds(policy);
        if (s_stereo_stats.shed_streak > s_stereo_stats.shed_streak_max)
            s_stereo_stats.shed_streak_max = s_stereo_stats.shed_streak;
        s_stereo_stats.shed_streak_ms = stereo_shed_policy_streak_ms(policy, now);
        s_stereo_stats.shedding = 1;
        if (traced) {
            trace.frame_trace_attempt(s_stereo_stats.attempts, uint32_t(s_stereo_stats.shed_streak),
                                      s_stereo_stats.shed_streak_ms);
            trace.frame_trace_flag(kTraceShedFlags);
            trace.frame_trace_commit();
        }
        return 0;
    }
    // The policy may already have zeroed its own count, so the message uses the figures saved at
    // the last shed.
    if (was_over)
        psx_message("stereo shed streak ended after %llu skipped, %u ms",
                    static_cast<unsigned long long>(s_stereo_stats.shed_streak),
                    s_stereo_stats.shed_streak_ms);
    s_stereo_stats.shedding = policy->over_budget;

    // The hook is optional. It runs before the counts are sampled, so cycles it settles are not
    // mistaken for a change made by an eye.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    // Reference values: both eyes must start at exactly these cycle and store counts.
    const uint64_t c0 = psx_cycle_count, s0 = g_guest_store_count;
    const RenderPassStats before = pass_stats();
    const RenderPassGlOps *gl = render_transaction_gl_ops();

    // Cleared so that the comparison after the loop cannot match figures left by an earlier pair.
    std::memset(s_stereo_stats.eye_cycles, 0, sizeof s_stereo_stats.eye_cycles);
    std::memset(s_stereo_stats.eye_hashes, 0, sizeof s_stereo_stats.eye_hashes);
    s_stereo_stats.last_failure = nullptr;
    gl->stereo_stage_reset();
    render_pass_plan_serial_advance();
    // Every return below this point has to clear the flag, or later pairs would be refused.
    s_busy = 1;
    render_pass_baseline_forget();  // the first eye takes the full checkpoint
    const uint64_t t0 = gl_renderer_perf_ticks();

    bool ok = true;
    for (int e = 0; e < 2 && ok; ++e) {
        s_stereo_stats.last_eye = e;
        // For the second eye this shows whether the first transaction put the machine back; if
        // not, the two pictures would come from different states.
        if (psx_cycle_count != c0 || g_guest_store_count != s0) {
            s_stereo_stats.last_failure = "checkpoint_changed";
            ok = false;
            break;
        }
        EyeContext ctx{draw, user, e};
        RenderPassRequest r{16, 0, req->x, req->y, req->w, req->h};
        // The last argument is 0 or 1 for stereo eyes and 2 or 3 for local players.
        if (!render_transaction(cpu, &r, stereo_eye_draw, &ctx, e + 2 * (local ? 1 : 0))) {
            // A reason set during the transaction is more precise and is kept. Otherwise a changed
            // abort count separates an abort from a refusal or discard.
            if (!s_stereo_stats.last_failure)
                s_stereo_stats.last_failure =
                    pass_stats().aborted == before.aborted ? "eye_refused_or_discarded" : "eye_abort";
            ok = false;
        }
    }
    if (ok) {
        // Both eyes must have used the same number of cycles without a new verification mismatch.
        // Hashes are compared only when verification is on.
        const bool sound = pass_stats().verify_mismatch == before.verify_mismatch &&
                           s_stereo_stats.eye_cycles[0] == s_stereo_stats.eye_cycles[1] &&
                           (!render_pass_verification_enabled() ||
                            s_stereo_stats.eye_hashes[0] == s_stereo_stats.eye_hashes[1]);
        if (!sound) {
            if (!s_stereo_stats.last_failure) s_stereo_stats.last_failure = "eye_checkpoint_mismatch";
            ok = false;
        }
    }
    // Taken before publishing, so the average the policy sees covers the two eyes and not the
    // hand-over.
    s_stereo_stats.last_pair_ms = ms_since(t0);
    // The attempt number becomes the pair's id, so ids of published pairs rise but may have gaps.
    if (ok && !gl->stereo_publish(s_stereo_stats.attempts, c0, &s_stereo_stats.eye_view[0][0])) {
        s_stereo_stats.last_failure = "pair_publish";
        ok = false;
    }
    if (ok) {
        ++s_stereo_stats.pairs;
        s_stereo_stats.last_pair_id = s_stereo_stats.attempts;
        s_stereo_stats.last_guest_cycle = c0;
        note_policy(policy, s_stereo_stats.last_pair_ms, now, 1);
        trace_result(traced, 1, s_stereo_stats.last_pair_id, -1, nullptr);
        s_busy = 0;
        return 1;
    }
    s_stereo_stats.last_failed_eye = s_stereo_stats.last_eye;
    // The last published pair is the one still standing after a failure.
    s_stereo_stats.retained_pair_id = s_stereo_stats.last_pair_id;
    ++s_stereo_stats.failed;
    s_stereo_stats.last_failed_attempt = s_stereo_stats.attempts;
    // Kept separately, because last_failure is cleared when the next pair starts drawing.
    s_stereo_stats.last_failed_reason = s_stereo_stats.last_failure;
    // Drops whatever one eye may have left staged, so it cannot be combined with a later pair.
    gl->stereo_stage_reset();
    // A failed pair's time still enters the average, but the final 0 keeps it from refreshing the
    // pair age.
    note_policy(policy, s_stereo_stats.last_pair_ms, now, 0);
    ++s_stereo_stats.stale_frames;
    trace_result(traced, 0, 0, s_stereo_stats.last_eye, s_stereo_stats.last_failure);
    s_busy = 0;
    return 0;
}

int psx_mod_render_stereo(CPUState *cpu, const RenderPairRequest *req, RenderPairDrawFn draw, void *user) {
    return render_pair(cpu, req, draw, user, 0);
}

int psx_mod_render_local_pair(CPUState *cpu, const RenderPairRequest *req, RenderPairDrawFn draw,
                              void *user) {
    return render_pair(cpu, req, draw, user, 1);
}

// Shares the pair driver's busy flag but bypasses the budget, the shed policy and the pair
// counters. Both user pointers must be non-null.
int psx_mod_render_capture_rgba_pair(CPUState *cpu, const RenderPassRequest *req, RenderPassDrawFn draw,
                                     void *left_user, void *right_user, uint8_t *dst, uint64_t capacity) {
    if (s_busy || !cpu || !req || !draw || !left_user || !right_user || !dst) return 0;
    if (req->size < 16 || !req->w || !req->h || req->x + req->w > 1024 || req->y + req->h > 512) return 0;
    // Four bytes per pixel for two eyes: a 320 x 240 request needs 614,400 bytes. The cast makes
    // the product 64-bit.
    if (capacity < uint64_t(req->w) * req->h * 8) return 0;
    if (transaction_status(1)) return 0;
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    const uint64_t t0 = gl_renderer_perf_ticks();
    const RenderPassGlOps *gl = render_transaction_gl_ops();
    render_pass_plan_serial_advance();
    s_busy = 1;
    gl->stereo_stage_reset();
    const uint64_t c0 = psx_cycle_count, s0 = g_guest_store_count;
    s_capture_only = 1;
    s_capture_pair = 1;
    render_pass_baseline_forget();
    RenderPassRequest r = *req;
    r.phase = 0;
    const int left = render_transaction(cpu, &r, draw, left_user, 0);
    // The right eye may build on the left eye's baseline only if the counts did not move;
    // otherwise it is dropped.
    if (psx_cycle_count != c0 || g_guest_store_count != s0) render_pass_baseline_forget();
    // Without a left eye there is no pair to read, so the right one is not drawn.
    const int right = left ? render_transaction(cpu, &r, draw, right_user, 1) : 0;
    // Cleared on failure too, or the next ordinary pair would run in capture mode.
    s_capture_only = 0;
    s_capture_pair = 0;
    // Keeps later transactions from reusing a baseline taken for this capture.
    render_pass_baseline_forget();
    const PresentDiagHooks &trace = g_present_diag_hooks;
    trace.frame_trace_add(kTraceCaptureEyes, us_since(t0));
    int result = 0;
    if (left && right) {
        const uint64_t r0 = gl_renderer_perf_ticks();
        result = gl->stereo_readback_pair(req->w, req->h, dst);
        trace.frame_trace_add(kTraceCaptureReadback, us_since(r0));
    }
    // Must follow the read-back, which needs both staged eyes.
    gl->stereo_stage_reset();
    s_busy = 0;
    trace.frame_trace_add(kTraceCaptureTotal, us_since(t0));
    return result;
}

int psx_mod_render_stereo_status(void) { return s_busy ? 6 : transaction_status(1); }

void render_stereo_get_stats(RenderStereoStats *out) {
    if (out) *out = s_stereo_stats;
}

void psx_mod_stereo_reset_budget(void) {
    stereo_shed_policy_reset(render_pass_stereo_shed_policy());
    ++s_stereo_stats.budget_resets;
    // Makes the next request record its geometry afresh without counting a second reset.
    s_geometry.valid = 0;
    s_mod_budget_ms = 0.0;
}

double psx_mod_stereo_set_budget_ms(double ms) {
    // NaN fails both comparisons and is stored as 0, which hands the choice back to the period's
    // budget.
    s_mod_budget_ms = ms > 0.0 && ms < 1000.0 ? ms : 0.0;
    return s_mod_budget_ms;
}

int psx_mod_set_stereo_presentation(int mode) {
    // Other modes return 0 without reaching the renderer.
    return mode == 0 || mode == 1 ? gl_renderer_stereo_set_presentation(mode) : 0;
}

int psx_mod_set_local_pair_presentation(int on) { return gl_renderer_local_pair_set_presentation(on); }

}  // extern "C"

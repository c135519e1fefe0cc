// Render passes joined to frame interpolation: the availability code of
// passes, the plan of one guest span from the idle time between presents
// and the learned pass cost, and the begin, end and cost of a render pass
// that fill the generation of the interpolation capture.

#include "gpu/present/gl_render_pass_plan.h"

#include <algorithm>
#include <cstdlib>

#include "gpu/core/render_pass_plan.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/present/gl_interpolation.h"
#include "gpu/present/gl_pass_generations.h"
#include "gpu/present/gl_present_hold.h"
#include "gpu/present/gl_present_internal.h"
#include "gpu/present/host_ledger.h"
#include "gpu/present/host_time.h"
#include "gpu/present/present_diag_hooks.h"
#include "gpu/present/render_transaction.h"
#include "gpu/present/vblank_present.h"
#include "psx_cycles.h"

using namespace gl_detail;
using namespace gl_present_detail;

namespace {

GlPassPlanDiag s_plan_diag;
// Valid only for the capture size held in s_pass_cost_w and s_pass_cost_h; a pass timed at another
// size starts the estimate again.
RenderPassCost s_pass_cost;
int s_pass_cost_w = 0, s_pass_cost_h = 0;
uint64_t s_pass_cost_rewarms = 0;
uint64_t s_early_presents = 0;
// Time accounting between plans.
uint64_t s_idle_ticks_accum = 0, s_present_ticks_accum = 0, s_pass_ticks_accum = 0;
// Zero makes the next plan refuse: without a noted present interval there is no measured idle time
// to budget from.
uint32_t s_intervals_since_plan = 0;
double s_present_cost_ema = 0.0;
// -1 means the environment has not been read yet; a session reset returns it to that.
int s_budget_pct = -1;

// The whole variable must be a decimal number from 5 to 100. Text such as "50%" or "200" leaves
// the default of 80, because the end pointer must reach the terminator and the range must hold.
int budget_percent() {
    if (s_budget_pct < 0) {
        s_budget_pct = 80;
        if (const char *v = std::getenv("PSX_RENDER_PASS_BUDGET")) {
            char *end = nullptr;
            const long n = std::strtol(v, &end, 10);
            if (end != v && *end == '\0' && n >= 5 && n <= 100) s_budget_pct = int(n);
        }
    }
    return s_budget_pct;
}

// Returns 0 when passes may run, otherwise the first code that applies in the order 1, 2, 6.
// Callers rely on 0 implying a positive s_interp_source_hz, which the plan divides by; the negated
// comparison also refuses NaN.
int unavailable() {
    const int refused = pass_force_refused();
    if (!s_ctx || !s_raster_ok || !s_interp_enabled || s_interp_suspended || s_interp_source != 1 ||
        !(s_interp_source_hz > 0))
        return 1;
    if ((s_cpu_auth_dual && !render_pass_netplay_enabled()) || refused || s_hiw) return 2;
    if (s_interp_valid <= 0) return 6;
    return 0;
}

GlPassCaptureInfo capture_info() {
    GlPassCaptureInfo c{};
    c.source_path = s_interp_source_path;
    c.capture_w = s_interp_w, c.capture_h = s_interp_h;
    c.crop_dx = s_present_crop_dx, c.crop_dy = s_present_crop_dy;
    c.crop_w = s_present_crop_w, c.crop_h = s_present_crop_h;
    c.guest_cycle = psx_cycle_count;
    return c;
}

// An unknown counter frequency gives 0 instead of a division by zero.
double ticks_ms(double ticks) {
    const double f = double(psx_host_frequency());
    return f > 0 ? ticks * 1000.0 / f : 0.0;
}

}  // namespace

extern "C" {

// Divides 268435456 by w * h * 12, caps the quotient at 17 and takes one off. 1920x1080 gives 10,
// so 9 images; 640x480 gives 72, so 16. A quotient of 0 or 1 returns -1, never 0, and an empty
// size returns 16.
int gl_renderer_pass_image_limit(int w, int h) {
    const uint64_t t = uint64_t(std::max(w, 0)) * uint64_t(std::max(h, 0)) * 12;
    if (t == 0) return 16;
    const uint64_t m = 268435456ull / t;
    if (m <= 1) return -1;
    return int(std::min<uint64_t>(m, 17)) - 1;
}

int gl_render_pass_budget_percent(void) { return budget_percent(); }

int gl_renderer_pass_unavailable(void) {
    live("pass_unavailable");
    return unavailable();
}

int gl_renderer_pass_ready(void) {
    live("pass_ready");
    return unavailable() == 0;
}

// Writes up to max phases to out and returns how many; candidates receives the number wanted, or 0
// when the plan is refused early.
uint32_t gl_renderer_pass_plan(uint32_t period, uint32_t offset, uint32_t *out, uint32_t max,
                               uint32_t *candidates) {
    live("pass_plan");
    uint32_t wanted = 0;
    if (candidates) *candidates = 0;
    const uint64_t idle = s_idle_ticks_accum, present = s_present_ticks_accum, prior = s_pass_ticks_accum;
    // Cleared before any refusal below, so time gathered ahead of a refused plan is dropped and
    // not credited to the next one.
    s_idle_ticks_accum = s_present_ticks_accum = s_pass_ticks_accum = 0;
    const uint32_t intervals = s_intervals_since_plan;
    s_intervals_since_plan = 0;
    const FrameInterpolationSchedule &sch = s_interp_schedule;
    if (unavailable() != 0 || intervals == 0 || !out || max == 0 || !(sch.present_interval > 0) ||
        !(sch.anchor_end > 0))
        return 0;
    const int pct = budget_percent();
    const int limit = gl_renderer_pass_image_limit(s_interp_w, s_interp_h);
    // Must come before the cast to uint32_t below, where -1 would become a huge phase limit.
    if (limit < 1) return 0;
    // Host ticks per source frame, the unit of period and offset. With a 10 MHz counter and a 60
    // Hz source it is about 166667, so a period of 2 spans about 333333 ticks.
    const double tps = double(psx_host_frequency()) / s_interp_source_hz;
    const bool cost_ours = s_pass_cost_w == s_interp_w && s_pass_cost_h == s_interp_h;
    RenderPassPhaseRequest req{};
    req.next_present = sch.next_due;
    req.present_period = sch.present_interval;
    req.span_start = sch.anchor_end + double(offset) * tps;
    req.span_length = double(period) * tps;
    // A cost learned at another capture size says nothing about this one, so it is passed as 0.
    req.pass_cost = cost_ours ? render_pass_cost_estimate(&s_pass_cost) : 0.0;
    req.max_phases = std::min<uint32_t>(max, uint32_t(limit));
    // Two average presents are held back from the measured time: 6 ms idle plus 3 ms presenting
    // with a 1 ms average leaves 7 ms. The clamp keeps an overrun from going negative.
    const double slack = std::max(0.0, double(idle) + double(present) - 2.0 * s_present_cost_ema);
    req.budget = render_pass_budget(slack, double(prior), req.span_length, pct / 100.0);
    uint32_t n = render_pass_plan_phases(&req, out, &wanted);
    // When the cost record asks for a fresh measurement, the plan is redone with zero cost and at
    // most one phase, replacing the first result in out. The record is consulted only if phases
    // were wanted and the cost belongs to this size.
    if (wanted > 0 && cost_ours && render_pass_cost_note_plan(&s_pass_cost)) {
        ++s_pass_cost_rewarms;
        req.pass_cost = 0.0;
        req.max_phases = 1;
        n = render_pass_plan_phases(&req, out, &wanted);
    }
    GlPassPlanDiag &d = s_plan_diag;
    ++d.plans;
    d.frame = s_frame_count;
    d.idle_ms = ticks_ms(double(idle));
    d.present_ms = ticks_ms(double(present));
    d.prior_pass_ms = ticks_ms(double(prior));
    d.present_reserve_ms = ticks_ms(2.0 * s_present_cost_ema);
    d.spare_ms = ticks_ms(slack);
    d.frame_ms = ticks_ms(req.span_length);
    d.cost_ms = ticks_ms(req.pass_cost);
    // Any negative budget is reported as exactly -1, apart from a real time in milliseconds.
    d.budget_ms = req.budget < 0 ? -1.0 : ticks_ms(req.budget);
    d.wanted = wanted;
    d.planned = n;
    if (n == 0 && wanted > 0 && req.budget <= 0) ++d.zero_credit_refusals;
    if (candidates) *candidates = wanted;
    return n;
}

void gl_renderer_pass_plan_diag(GlPassPlanDiag *out) {
    if (out) *out = s_plan_diag;
}

void gl_renderer_pass_plan_reset_session(void) {
    s_plan_diag = GlPassPlanDiag{};
    s_pass_cost = RenderPassCost{};
    s_pass_cost_w = s_pass_cost_h = 0;
    s_pass_cost_rewarms = 0;
    s_early_presents = 0;
    s_idle_ticks_accum = s_present_ticks_accum = s_pass_ticks_accum = 0;
    s_intervals_since_plan = 0;
    s_present_cost_ema = 0.0;
    s_budget_pct = -1;
}

// The availability code is handed on to the transaction along with the capture state read at this
// moment; nothing is refused here.
int gl_renderer_pass_begin(int x, int y, int w, int h, int open_generation, uint32_t plan_period, int reuse) {
    live("pass_begin");
    const GlPassCaptureInfo cap = capture_info();
    return transaction_begin(0, unavailable(), x, y, w, h, open_generation, plan_period, reuse, &cap);
}

void gl_renderer_pass_end(uint32_t phase, int ok) {
    live("pass_end");
    pass_end(phase, ok);
}

void gl_renderer_pass_note_cost(uint64_t ticks) {
    live("pass_note_cost");
    // Restart before adding, so samples from two capture sizes never mix in one estimate.
    if (s_pass_cost_w != s_interp_w || s_pass_cost_h != s_interp_h) {
        s_pass_cost = RenderPassCost{};
        s_pass_cost_w = s_interp_w, s_pass_cost_h = s_interp_h;
    }
    // The last argument tells the estimate whether the allocation count has moved from
    // s_pass_allocs_begin, so such a sample can be told apart.
    render_pass_cost_add(&s_pass_cost, double(ticks), s_pass_allocs != s_pass_allocs_begin);
    // The next plan takes this sum as its prior pass time.
    s_pass_ticks_accum += ticks;
    // Dynamic resolution takes the passes' host time off the emulation
    // thread's busy time.
    if (s_dyn_on) host_ledger_add(kLedgerPassTicks, ticks);
}

void gl_renderer_pass_service_presents(void) {
    live("pass_service_presents");
    if (gl_renderer_pass_ready() == 0 || s_pass_active) return;
    const double freq = double(psx_host_frequency());
    if (!(s_interp_source_hz > 0) || !(freq > 0)) return;
    // In-between presents already due after a pass, up to one source frame
    // after the interval's source time.
    const double limit = s_interp_schedule.src_start + freq / s_interp_source_hz;
    uint64_t due = 0;
    // An entry is consumed only after it was shown. If nothing could be shown the loop must stop,
    // since the same entry would still be due on the next turn.
    while (frame_interpolation_schedule_due(&s_interp_schedule, double(psx_host_counter()), limit, &due)) {
        g_present_diag_hooks.latency_ring_mark(2);
        const int shown = pass_gen_present(due);
        g_present_diag_hooks.latency_ring_mark(3);
        if (!shown) break;
        frame_interpolation_schedule_consume(&s_interp_schedule);
        ++s_early_presents;
    }
}

void gl_renderer_pass_diag(GlPassDiag *out) {
    live("pass_diag");
    if (!out) return;
    *out = GlPassDiag{};
    const PassGenCounters g = pass_gen_counters();
    out->promotions = g.promotions;
    out->pass_presents = g.presents;
    out->blended_presents = g.blends;
    out->expired = g.expired;
    out->unmatched_flips = g.unmatched;
    out->late_presents = g.late;
    out->early_presents = s_early_presents;
    const double f = double(psx_host_frequency());
    out->cost_us = f > 0 ? uint64_t(render_pass_cost_estimate(&s_pass_cost) * 1e6 / f) : 0;
    // Without a current generation the count keeps the zero set above.
    if (s_pgen_cur >= 0 && s_pgen_cur < kPassGenSlots) out->frame_images = s_pgen[s_pgen_cur].image_count;
    out->cost_rewarms = s_pass_cost_rewarms;
}

// Feeds the next plan: both times add up over the intervals until a plan takes them.
void gl_renderer_pass_note_present_interval(uint64_t idle_ticks, uint64_t present_ticks) {
    s_idle_ticks_accum += idle_ticks;
    s_present_ticks_accum += present_ticks;
    ++s_intervals_since_plan;
}

// Smoothed, so one slow present does not set the reserve alone; the plan subtracts twice this
// value.
void gl_renderer_pass_note_present_cost(uint64_t ticks) {
    s_present_cost_ema = render_pass_ema(s_present_cost_ema, double(ticks));
}

}  // extern "C"

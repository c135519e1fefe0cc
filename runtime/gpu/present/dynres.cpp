// Dynamic resolution in the running game: set-up, the per-vblank tick with
// its holds and mode switch, level changes through the OpenGL renderer, the
// CSV trace and the debug tools' summary, force and status JSON.

#include "gpu/present/dynres.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "core/neighbour_services.h"
#include "devices/mdec.h"
#include "gpu/core/gpu_display.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/present/dynres_control.h"
#include "gpu/present/frame_gen_settings.h"
#include "gpu/present/host_ledger.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/present_window.h"
#include "gpu/present/video_settings.h"
#include "native/overlay_backend.h"
#include "netplay/netplay_session.h"

namespace {

// Keeps two resolution controllers fed from the running game and carries the level they choose to
// the renderer. dynres_setup builds both with one floor and ceiling; dynres_tick then turns
// running totals into per-vblank differences, works out holds, samples the controller that matches
// the render thread's state and ends in dynres_apply_level. The state lives in the single
// g_dynres, which is used without locks, so the calls belong on one thread. Setup must come before
// the first tick, and the first enabled tick after it just records baselines.
struct DynresHost {
    bool enabled;
    // Supplies the floor and ceiling for both controllers: a rebuild of either one reads them from
    // here, even while the render-thread controller decides.
    DynresState vb;
    DynrtState rt;
    // Which controller the last tick used; a tick that finds the render thread in the other state
    // rebuilds the controller it switches to.
    bool rt_mode;
    // Zero means no baseline yet, so the next tick records totals and decides nothing.
    uint64_t last_counter;
    uint64_t pacer_total, last_pacer_total;
    // Time spent changing level since the last tick, taken off the vblank controller's next busy
    // figure so that a step does not look like load.
    uint64_t step_ticks;
    // The renderer's host-time ledger at the last tick.
    uint64_t ledger[6];
    int win_w, win_h;
    bool game_was_started;
    // Longest hold asked for since the last tick; the tick that applies it sets it back to zero.
    double pending_hold_s;
    // Points at string literals, so it is never freed. It keeps the cause until the hold has run
    // out, for the status JSON.
    const char *hold_reason;
    uint64_t last_windows;
    int step_from, step_to;
    double step_ms, interval_ms;
    // Set by a step and cleared by the following tick, which is the first that knows how long the
    // interval containing the step lasted.
    bool step_logged_pending;
    FILE *trace;
    double t0;
    bool rt_header_written;
    RtStats rt_base;
    // Generated-frame totals at the last render-thread sample, the last
    // known cost of one generated frame and the cost not yet sampled.
    uint64_t fg_gen_base, fg_measured_base, fg_cost_base;
    double fg_frame_s, fg_pending_s;
    double cpu_ms, gpu_ms;
    // The render thread's measured-frame totals at the last sample, and the
    // CPU and GPU milliseconds of the current window with their frames.
    uint64_t rtc_base[6];
    double cpu_acc_ms, gpu_acc_ms;
    uint64_t cpu_acc_n, gpu_acc_n;
};

DynresHost g_dynres{};

double seconds(uint64_t ticks) { return double(ticks) / double(SDL_GetPerformanceFrequency()); }

// Asks the renderer instead of a controller, because a controller's level runs ahead of the drawn
// one when the renderer refuses a step.
int renderer_level() {
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    return st.level;
}

// Returns 0 when video is not up or the mode cannot be read, which dynres_floor_for turns into
// floor 1 for the display codes. Density is drawable pixels per window unit: a window 1000 units
// high with a 2000 pixel drawable gives 2.0. A positive g_video_match_max_lines caps the result.
int display_lines_now() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return 0;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0) return 0;
    float density = 1.0f;
    if (SDL_Window *w = present_window()) {
        int lw = 0, lh = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(w, &lw, &lh);
        SDL_GL_GetDrawableSize(w, &pw, &ph);
        if (lh > 0 && ph > 0) density = float(ph) / float(lh);
    }
    int lines = video_display_lines(mode.h, density);
    if (g_video_match_max_lines > 0 && lines > g_video_match_max_lines) lines = g_video_match_max_lines;
    return lines;
}

// Exact equality of doubles works here because the controller stores the very `now` it was given;
// a decision from an earlier tick therefore leaves the trace column empty.
const char *decision(const char *reason, double decided_at, double now) {
    return decided_at == now ? reason : "";
}

// Appends to a bounded buffer; the count keeps growing past the end so a
// caller can tell it was cut.
struct Out {
    char *buf;
    int size, n;
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        // Once the buffer is full the room is 0 and vsnprintf gets a null pointer with size 0,
        // which the C library allows: it writes nothing and still returns the length that n needs.
        const int room = n < size ? size - n : 0;
        const int k = std::vsnprintf(room ? buf + n : nullptr, size_t(room), fmt, ap);
        va_end(ap);
        if (k > 0) n += k;
    }
};

// Writes the up-blocks still running as JSON members, such as "3":12.5,"4":40.0 for seconds left,
// and leaves an empty string when there are none. Stopping at 232 leaves at least 24 of the
// callers' 256 bytes for the next entry.
template <typename S>
void up_blocked_list(const S &s, double now, char *text, int cap) {
    int used = 0;
    text[0] = 0;
    for (int l = s.floor; l <= s.ceiling && used < 232; ++l) {
        const double left = s.up_block_until[l] - now;
        if (left <= 0) continue;
        const int k =
            std::snprintf(text + used, size_t(cap - used), "%s\"%d\":%.1f", used ? "," : "", l, left);
        if (k <= 0 || used + k >= cap) break;
        used += k;
    }
}

}  // namespace

// Turns the code into lines and the lines into a scale, rounded up so the result is not below the
// minimum. With 240 reference lines, 720 gives 3 and 1080 gives (1080 + 239) / 240 = 5; code -103
// gives 3 directly. A target at or under the reference gives 1, and the ceiling wins over a higher
// floor.
int dynres_floor_for(int min_code, int display_lines, int ref_lines, int ceiling) {
    const int ref = ref_lines > 0 ? ref_lines : 240;
    int floor = 1;
    if (min_code <= -101 && min_code >= -132) {
        floor = -100 - min_code;
    } else {
        long long target = 0;
        if (min_code == -1 || min_code == -2)
            target = display_lines;
        else if (min_code >= 2)
            target = min_code;
        if (target > ref) floor = int((target + ref - 1) / ref);
    }
    return std::clamp(floor, 1, std::max(1, ceiling));
}

void dynres_setup() {
    // A live resolution change runs this again, so the old trace is closed before its pointer is
    // wiped; opening it again with "w" starts the trace over.
    if (g_dynres.trace) std::fclose(g_dynres.trace);
    g_dynres = DynresHost{};
    g_dynres.hold_reason = "";
    const int c = g_gl_active ? gl_renderer_dynamic_resolution_ceiling() : 0;
    if (c > 1) {
        const int ref = g_video_ref_lines > 0 ? g_video_ref_lines : 240;
        int m = g_video_dynres_min_env != 0 ? g_video_dynres_min_env : g_video_dynres_min;
        // When the minimum is "the display" but a resolution is set, that resolution's code takes
        // its place, so the floor follows the setting and not the screen.
        if (m == -1 && effective_internal_resolution() != 0) m = effective_internal_resolution();
        const int floor = dynres_floor_for(m, display_lines_now(), ref, c);
        dynres_init(&g_dynres.vb, nullptr, floor, c, c);
        dynrt_init(&g_dynres.rt, nullptr, floor, c, c);
        // With floor and ceiling equal there is no level to choose, so the tick stays off.
        g_dynres.enabled = floor < c;
        // A forced start level turns the tick on even then. Both controllers receive it, because
        // which of them will run is not known until a tick looks at the render thread, and the
        // renderer gets the clamped level at once.
        if (const char *f = std::getenv("PSX_DYNRES_FORCE"); f && std::atoi(f) > 0) {
            g_dynres.enabled = true;
            dynrt_force(&g_dynres.rt, std::atoi(f));
            gl_renderer_step_internal_scale_now(dynres_force(&g_dynres.vb, std::atoi(f)));
        }
        if (const char *t = std::getenv("PSX_DYNRES_TRACE"); t && *t) {
            g_dynres.trace = std::fopen(t, "w");
            if (g_dynres.trace) {
                std::fputs("t_s,level,load,late,vblank_hz,decision\n", g_dynres.trace);
                std::fflush(g_dynres.trace);
            }
        }
        g_dynres.t0 = seconds(SDL_GetPerformanceCounter());
        psx_message_out("dynamic resolution %s: %dx..%dx (%d..%d lines)",
                        g_dynres.enabled ? "on" : "inert (floor = ceiling)", g_dynres.vb.floor, c,
                        g_dynres.vb.floor * g_video_ref_lines, c * g_video_ref_lines);
        std::fflush(stdout);
        return;
    }
    const int wanted = g_video_dynres_env >= 0 ? g_video_dynres_env : g_video_dynres;
    if (wanted && g_gl_active) {
        psx_message_out(
            "dynamic resolution off: the internal scale is fixed here (1x, the high-resolution "
            "window, or dual raster)");
        std::fflush(stdout);
    }
}

void dynres_add_pacer_ticks(std::uint64_t ticks) {
    if (g_dynres.enabled) g_dynres.pacer_total += ticks;
}

// Keeps the longest request, so calls for 2 s and then 1 s between two ticks still hold 2 s.
void dynres_note_hold(double s) { g_dynres.pending_hold_s = std::max(g_dynres.pending_hold_s, s); }

// A refused step changes no bookkeeping, and since the tick calls this again with the controller's
// level, the step is simply tried again. A successful one teaches the vblank controller what a
// step costs, which decides how much idle time it waits for before stepping up.
void dynres_apply_level(int level) {
    if (renderer_level() == level) return;
    const uint64_t a = SDL_GetPerformanceCounter();
    if (!gl_renderer_step_internal_scale_now(level)) return;
    const uint64_t ticks = SDL_GetPerformanceCounter() - a;
    dynres_note_step_cost(&g_dynres.vb, seconds(ticks));
    g_dynres.step_from = g_dynres.step_to;
    g_dynres.step_to = level;
    g_dynres.step_ticks += ticks;
    g_dynres.step_ms = seconds(ticks) * 1000.0;
    g_dynres.step_logged_pending = true;
}

void dynres_tick() {
    DynresHost &d = g_dynres;
    if (!d.enabled || !g_gl_active) return;
    const uint64_t now_ticks = SDL_GetPerformanceCounter();
    uint64_t ledger[6];
    gl_renderer_host_ledger(ledger);
    // The totals may have grown long before this point; taking them as one interval would give a
    // huge first sample.
    if (d.last_counter == 0) {
        d.last_counter = now_ticks;
        d.last_pacer_total = d.pacer_total;
        std::memcpy(d.ledger, ledger, sizeof ledger);
        d.step_to = renderer_level();
        return;
    }
    // The ledger holds running totals, so the differences are this interval's share. The first
    // four are ticks and become seconds; the fifth is a plain count.
    const DynresHostCosts costs{seconds(ledger[0] - d.ledger[0]), seconds(ledger[1] - d.ledger[1]),
                                seconds(ledger[2] - d.ledger[2]), seconds(ledger[3] - d.ledger[3]),
                                ledger[4] - d.ledger[4]};
    std::memcpy(d.ledger, ledger, sizeof ledger);
    const double now = seconds(now_ticks);
    const double dt = seconds(now_ticks - d.last_counter);
    const double period = g_frame_period_ms / 1000.0;
    const double pacer = seconds(d.pacer_total - d.last_pacer_total);
    // Read and then cleared before dynres_apply_level runs below: a step made at the end of this
    // tick falls after now_ticks, so its time belongs to the next interval.
    const double step = seconds(d.step_ticks);
    d.last_counter = now_ticks;
    d.last_pacer_total = d.pacer_total;
    d.step_ticks = 0;
    if (d.step_logged_pending) {
        d.interval_ms = dt * 1000.0;
        d.step_logged_pending = false;
        if (d.trace)
            std::fprintf(d.trace, "%.3f,%d,,,,step %d->%d %.2f ms interval %.2f ms\n", now - d.t0, d.step_to,
                         d.step_from, d.step_to, d.step_ms, d.interval_ms);
    }

    // Suppress throws away this tick's sample, while hold keeps the controller still for some
    // seconds. A later check replaces an earlier reason, which matters because the reason text
    // also decides below how the render-thread controller reacts.
    int suppress = 0;
    double hold = 0.0;
    const char *reason = nullptr;
    const bool started = fntrace_is_game_started();
    if (!started) suppress = 1, reason = "boot";
    if (started && !d.game_was_started) hold = 5.0, reason = "game entry";
    d.game_was_started = started;
    if (s_presentation_fast_forward) suppress = 1, hold = 1.0, reason = "fast-forward";
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // Renewed on each tick while the condition lasts, so the controller stays still until a second
    // after the last such tick.
    if (info.depth24 || info.disabled || mdec_recently_active(2))
        suppress = 1, hold = 1.0, reason = "FMV or no display";
    // A background compile takes cores the renderer's cost would be read on.
    const CodeProviderOps *provider = code_provider_active();
    if (provider && provider->busy && provider->busy()) suppress = 1, hold = 1.0, reason = "overlay compile";
    if (psx_netplay_is_resimulating()) suppress = 1, hold = 1.0, reason = "resim";
    int ww = 0, wh = 0;
    if (SDL_Window *w = present_window()) SDL_GetWindowSizeInPixels(w, &ww, &wh);
    // Zero sizes mean no size was recorded yet, so the first real one does not count as a resize.
    if (d.win_w || d.win_h) {
        if (ww != d.win_w || wh != d.win_h) hold = 1.0, reason = "window resize";
    }
    d.win_w = ww, d.win_h = wh;
    // Merged by maximum, so a requested hold cannot shorten one chosen above. It comes last of the
    // checks so that its reason is the one kept.
    if (d.pending_hold_s > 0) {
        hold = std::max(hold, d.pending_hold_s);
        d.pending_hold_s = 0;
        reason = "savestate load";
    }

    const bool rt = gl_renderer_render_thread_active() != 0;
    // The render-thread controller can drop several levels at once after these two events, so a
    // long wait is cut: a 5 s game entry hold becomes 0.5 s. A mode switch in the same tick raises
    // it to 1 s again.
    if (rt && !suppress && reason &&
        (!std::strcmp(reason, "game entry") || !std::strcmp(reason, "savestate load")))
        hold = std::min(hold, 0.5);
    // The controller taking over starts from the level now drawn, so the switch itself changes no
    // resolution. It is built afresh, losing learned shares and blocks, as its load is measured
    // differently from the other's.
    if (rt != d.rt_mode) {
        d.rt_mode = rt;
        const int level = renderer_level();
        if (rt) {
            gl_renderer_render_thread_measure(1);
            // Saved first because the rebuild wipes it; this is also how a level forced during
            // setup survives the first switch to the render thread.
            const int forced = d.rt.forced;
            dynrt_init(&d.rt, nullptr, d.vb.floor, d.vb.ceiling, level);
            if (forced) dynrt_force(&d.rt, forced);
            // The baselines are read again here, or work done before the switch would be charged
            // to the first sample.
            rt_get_stats(&d.rt_base);
            gl_renderer_render_thread_costs(d.rtc_base);
            d.cpu_acc_ms = d.gpu_acc_ms = 0.0;
            d.cpu_acc_n = d.gpu_acc_n = 0;
            gl_renderer_frame_gen_costs(&d.fg_gen_base, &d.fg_measured_base, &d.fg_cost_base);
            d.fg_pending_s = 0.0;
            hold = std::max(hold, 1.0);
            if (!reason) reason = "render thread started";
        } else {
            gl_renderer_render_thread_measure(0);
            const int forced = d.vb.forced;
            // Floor and ceiling go in as copies, so the wipe of the same struct inside the call
            // does not lose them.
            dynres_init(&d.vb, nullptr, d.vb.floor, d.vb.ceiling, level);
            if (forced) dynres_force(&d.vb, forced);
            hold = std::max(hold, 1.0);
            if (!reason) reason = "render thread stopped";
        }
    }
    // Stands after the mode switch, because a rebuild there would overwrite what is armed here.
    // These events can change the cost abruptly, so the controller may again descend by several
    // levels.
    if (rt && reason &&
        (!std::strcmp(reason, "savestate load") || !std::strcmp(reason, "game entry") ||
         !std::strcmp(reason, "window resize")))
        dynrt_arm_descent(&d.rt);
    if (hold > 0) {
        if (rt)
            dynrt_hold(&d.rt, now, hold);
        else
            dynres_hold(&d.vb, now, hold);
    }
    // The cause stays visible until the hold ends, although the event itself was seen on a single
    // tick.
    const double hold_until = rt ? d.rt.hold_until : d.vb.hold_until;
    if (reason)
        d.hold_reason = reason;
    else if (now >= hold_until)
        d.hold_reason = "";

    int level;
    if (!rt) {
        const DynresSample smp{period, dt, dynres_vblank_busy(&d.vb.p, period, dt, pacer, step, &costs),
                               suppress};
        level = dynres_sample(&d.vb, now, &smp);
        // Tested for inequality and not for growth, since a rebuilt controller counts its windows
        // from zero again.
        if (d.trace && d.vb.windows != d.last_windows) {
            d.last_windows = d.vb.windows;
            std::fprintf(d.trace, "%.3f,%d,%.3f,%d,%.2f,%s\n", now - d.t0, level, d.vb.load, d.vb.late,
                         d.vb.vblank_hz, decision(d.vb.last_reason, d.vb.last_decision_t, now));
            std::fflush(d.trace);
        }
    } else {
        // The measured real frames and their cost since the last vblank
        // (in-between frames are not in them), and the waits the emulation
        // thread felt.
        uint64_t c[6] = {};
        // Running totals again: entry 0 counts frames, 1 to 3 are nanoseconds of render, CPU and
        // GPU time, and 4 counts the frames that have a GPU time. CPU and GPU therefore need
        // separate divisors for their averages.
        gl_renderer_render_thread_costs(c);
        const int frames = int(c[0] - d.rtc_base[0]);
        const double render_s = double(c[1] - d.rtc_base[1]) * 1e-9;
        d.cpu_acc_ms += double(c[2] - d.rtc_base[2]) * 1e-6;
        d.cpu_acc_n += c[0] - d.rtc_base[0];
        d.gpu_acc_ms += double(c[3] - d.rtc_base[3]) * 1e-6;
        d.gpu_acc_n += c[4] - d.rtc_base[4];
        std::memcpy(d.rtc_base, c, sizeof c);
        RtStats st{};
        rt_get_stats(&st);
        // Both waits are time the emulation thread stood still for the render thread; the
        // controller reads their share of the interval as a sign that the queue is full.
        const double wait_s = double((st.frame_wait_ns - d.rt_base.frame_wait_ns) +
                                     (st.ring_full_wait_ns - d.rt_base.ring_full_wait_ns)) *
                              1e-9;
        d.rt_base = st;
        // In-between frames run on the render thread too: their cost joins
        // the real frames' and the controller learns how much it was.
        uint64_t gen = 0, measured = 0, cost = 0;
        gl_renderer_frame_gen_costs(&gen, &measured, &cost);
        // Not each generated frame need be measured, so the mean of the new measurements prices
        // the generated ones: 6 ms over 3 measured is 2 ms, and 4 generated then cost 8 ms.
        // Without a new measurement the last known price stays in use.
        if (measured > d.fg_measured_base)
            d.fg_frame_s = double(cost - d.fg_cost_base) * 1e-9 / double(measured - d.fg_measured_base);
        if (gen > d.fg_gen_base) d.fg_pending_s += double(gen - d.fg_gen_base) * d.fg_frame_s;
        d.fg_gen_base = gen, d.fg_measured_base = measured, d.fg_cost_base = cost;
        double fg_s = 0.0;
        if (frames > 0 && !suppress) fg_s = d.fg_pending_s;
        d.fg_pending_s = 0.0;
        const DynrtSample smp{period, dt, frames, render_s + fg_s, wait_s, suppress, fg_s};
        const int before = d.rt.level;
        level = dynrt_sample(&d.rt, now, &smp);
        // A resolution step down, or a render thread over budget without
        // the in-between frames, holds frame generation back a little.
        if (level < before)
            gl_renderer_frame_gen_hold(0, 0.25);
        else if (d.rt.over_windows_run > 0 && d.rt.load_without_fg >= 1.0 - d.rt.p.budget_margin)
            gl_renderer_frame_gen_hold(1, 0.1);
        if (d.rt.windows != d.last_windows) {
            d.last_windows = d.rt.windows;
            // Averages over the frames since the last finished window. Held ticks add to them too,
            // because nothing but a finished window clears the sums; a window with no measured
            // frame shows 0.
            d.cpu_ms = d.cpu_acc_n ? d.cpu_acc_ms / double(d.cpu_acc_n) : 0.0;
            d.gpu_ms = d.gpu_acc_n ? d.gpu_acc_ms / double(d.gpu_acc_n) : 0.0;
            d.cpu_acc_ms = d.gpu_acc_ms = 0.0;
            d.cpu_acc_n = d.gpu_acc_n = 0;
            if (d.trace) {
                // Written at the first render-thread row and not at opening, as the file starts
                // with the other controller's columns and one trace can hold both kinds of row.
                if (!d.rt_header_written)
                    std::fputs(
                        "# render thread: "
                        "t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n",
                        d.trace);
                d.rt_header_written = true;
                std::fprintf(d.trace, "%.3f,%d,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%s\n", now - d.t0, level,
                             d.rt.load, d.rt.bp_share, d.rt.guest_hz, d.cpu_ms, d.gpu_ms, d.rt.guest_bound,
                             decision(d.rt.last_reason, d.rt.last_decision_t, now));
                std::fflush(d.trace);
            }
        }
    }
    dynres_apply_level(level);
}

bool dynres_enabled() { return g_dynres.enabled; }

// Baselines stay as they were, and the tick does not refresh them while off. After a longer pause
// the first interval therefore spans all of it, which the controllers treat as a gap and answer
// with a hold.
void dynres_set_enabled(bool on) { g_dynres.enabled = on; }

double dynres_load() { return g_dynres.rt_mode ? g_dynres.rt.load : g_dynres.vb.load; }

extern "C" {

// Level and ceiling come from the renderer, the floor from the controller and 0 while off. Null
// pointers are skipped, so a caller can ask for just some of the values.
void psx_dynres_summary(int *enabled, int *level, int *floor, int *ceiling) {
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    if (enabled) *enabled = g_dynres.enabled ? 1 : 0;
    if (level) *level = st.level;
    if (floor) *floor = g_dynres.enabled ? g_dynres.vb.floor : 0;
    if (ceiling) *ceiling = st.ceiling;
}

// Goes to the controller in use, which clamps the request: with a ceiling of 4, asking for 9
// returns 4. The result is the controller's level even if the renderer refuses the step now; the
// following ticks ask again. A release keeps the current level and lets sampling resume from it.
int psx_dynres_force(int level) {
    if (!g_dynres.enabled) return -1;
    const int r = g_dynres.rt_mode ? dynrt_force(&g_dynres.rt, level) : dynres_force(&g_dynres.vb, level);
    if (r != renderer_level() && gl_renderer_step_internal_scale_now(r)) {
        g_dynres.step_from = g_dynres.step_to;
        g_dynres.step_to = r;
    }
    return r;
}

// Level and ceiling are the renderer's, the decisions those of the controller in use, and the two
// modes share many but not all keys. Remaining times are cut off at 0 so that a finished hold does
// not show as negative.
int psx_dynres_status_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    const DynresHost &d = g_dynres;
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    const double now = seconds(SDL_GetPerformanceCounter());
    const int requested = g_video_dynres_env >= 0 ? g_video_dynres_env : g_video_dynres;
    const auto u = [](uint64_t v) { return (unsigned long long)v; };
    char blocked[256];
    Out o{buf, size, 0};
    if (!d.rt_mode) {
        const DynresState &s = d.vb;
        up_blocked_list(s, now, blocked, sizeof blocked);
        o.add(
            "\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,\"internal_lines\":%d,",
            d.enabled ? 1 : 0, requested, st.ceiling, d.enabled ? s.floor : 0, st.level,
            st.level * g_video_ref_lines);
        o.add("\"forced\":%d,\"load\":%.3f,\"late\":%d,\"vblank_hz\":%.2f,\"scaled_share\":%.3f,", s.forced,
              s.load, s.late, s.vblank_hz, s.share);
        o.add("\"hold\":\"%s\",\"hold_s\":%.2f,\"last_reason\":\"%s\",", d.hold_reason ? d.hold_reason : "",
              std::max(0.0, s.hold_until - now), s.last_reason ? s.last_reason : "");
        o.add(
            "\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,\"windows\":%llu,\"held_windows\":%"
            "llu,",
            u(s.downs), u(s.ups), u(s.undos), u(s.relapses), u(s.windows), u(s.held_windows));
        o.add(
            "\"steps\":%llu,\"deferred\":%llu,\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,"
            "\"last_interval_ms\":%.3f,",
            u(st.steps), u(st.deferred), st.last_from, st.last_to, st.last_ms, d.interval_ms);
        o.add("\"last_prep_ms\":%.3f,\"last_seed_ms\":%.3f,\"last_rects_ms\":%.3f,\"last_wide_ms\":%.3f,",
              st.last_drain_ms, st.last_seed_ms, st.last_rects_ms, st.last_wide_ms);
        o.add(
            "\"hr_reallocs\":%llu,\"wide_reallocs\":%llu,\"step_cost_ms\":%.3f,\"down_blocked_s\":%.1f,"
            "\"up_blocked\":{%s}",
            u(st.hr_reallocs), u(st.wide_reallocs), s.step_cost_s * 1000.0,
            std::max(0.0, s.down_block_until - now), blocked);
    } else {
        const DynrtState &s = d.rt;
        up_blocked_list(s, now, blocked, sizeof blocked);
        GlRthExecStats ex{};
        gl_rth_exec_stats(&ex);
        o.add(
            "\"mode\":\"render_thread\",\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,"
            "\"level\":%d,"
            "\"internal_lines\":%d,",
            d.enabled ? 1 : 0, requested, st.ceiling, d.enabled ? s.floor : 0, st.level,
            st.level * g_video_ref_lines);
        o.add(
            "\"forced\":%d,\"load\":%.3f,\"budget\":%.3f,\"bp_share\":%.3f,\"guest_hz\":%.2f,\"cpu_ms\":%.3f,"
            "\"gpu_ms\":%.3f,",
            s.forced, s.load, 1.0 - s.p.budget_margin, s.bp_share, s.guest_hz, d.cpu_ms, d.gpu_ms);
        o.add(
            "\"guest_bound\":%d,\"over\":%d,\"scaled_share\":%.3f,\"hold\":\"%s\",\"hold_s\":%.2f,"
            "\"last_reason\":\"%s\",",
            s.guest_bound, s.over, s.share, d.hold_reason ? d.hold_reason : "",
            std::max(0.0, s.hold_until - now), s.last_reason ? s.last_reason : "");
        o.add(
            "\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,\"windows\":%llu,\"held_windows\":%"
            "llu,"
            "\"guest_bound_windows\":%llu,\"thin_windows\":%llu,",
            u(s.downs), u(s.ups), u(s.undos), u(s.relapses), u(s.windows), u(s.held_windows),
            u(s.guest_bound_windows), u(s.thin_windows));
        o.add(
            "\"steps\":%llu,\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,\"frames_measured\":%llu,"
            "\"gpu_frames\":%llu,\"frames_dropped\":%llu,",
            u(st.steps), st.last_from, st.last_to, st.last_ms, u(ex.frames_measured),
            u(ex.frames_measured - ex.frames_tainted), u(ex.frames_tainted));
        o.add("\"down_blocked_s\":%.1f,\"up_blocked\":{%s},\"fast_downs\":%llu,\"descent_armed\":%d",
              std::max(0.0, s.down_block_until - now), blocked, u(s.fast_downs), s.descent_armed);
    }
    // The count can exceed the buffer, so it is limited to what was really written, without the
    // closing zero: 900 bytes wanted in a buffer of 100 returns 99.
    return std::min(o.n, size - 1);
}

}  // extern "C"

// The render thread's frame-generation present step: display buffers and
// flip detection, list rotation, trips, the pair check, planning, the
// camera fit and the schedule of in-between frames.
#include "gpu/present/frame_gen_step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "gpu/present/frame_gen_cmdlist.h"
#include "gpu/present/frame_gen_reproject.h"
#include "gpu/present/frame_gen_state.h"

namespace {

// Decides at each present whether to show the real frame plainly or to follow it with in-between
// frames, then paces those frames from the tick. A flip rotates the recorded lists, settles trips,
// checks that the last two lists compare, plans a count, fits the camera and arms the schedule;
// failing a check falls back to a plain present. Draw targets must be noted before the flip, since
// rotation depends on knowing which registered buffer was drawn. The cost notes feed the averages
// that later plans use. Apart from the frame-boundary tracker, which passes lateness through an
// atomic flag, the work shares plain fields of g_fg without locks.
constexpr std::uint64_t kRecentNs = 500000000ull;  // "recently generated"

double fg_guest_rate() {
    const double hz = g_fg.guest_hz.load();
    return hz > 1.0 ? hz : 59.94;
}

bool recently_generated(std::uint64_t now) {
    const std::uint64_t last = g_fg.last_gen_ns.load();
    // Checking now >= last keeps the unsigned difference from wrapping when the clock reads
    // earlier than the last generation.
    return last != 0 && now >= last && now - last < kRecentNs;
}

// Work arrays of the fit and placement; they only grow.
std::vector<FgPlacement> s_verts;
std::vector<float> s_fit_px, s_fit_py;
FgMargin s_fit_margin[4];

void show(int op, const void* payload, std::uint32_t bytes) {
    const FgRenderOps& ops = fg_render_ops();
    if (ops.present_payload) ops.present_payload(op, payload, bytes);
    g_fg.real_presents.fetch_add(1);
}

// A stale record is dropped unshown and is not counted as a real present.
FgStepResult plain(int op, const void* payload, std::uint32_t bytes, int stale) {
    if (stale) return {kFgDropped, 0};
    show(op, payload, bytes);
    return {kFgShown, 0};
}

// A real frame that was held back is shown here, so ending a schedule early does not lose it. The
// flag is cleared first, and a second call does nothing more.
void stop_schedule() {
    g_fg.pending = 0;
    if (g_fg.real_kept) {
        g_fg.real_kept = 0;
        if (fg_render_ops().present_real) fg_render_ops().present_real();
    }
}

// The same origin with a new size updates the entry in place, so an origin appears once. With four
// entries the oldest falls out and the rest move down one; cur_buf is cleared because its index
// would now name another buffer.
void register_buffer(int x, int y, int w, int h) {
    FgState& s = g_fg;
    for (int i = 0; i < s.nbuf; ++i)
        if (s.buf[i][0] == x && s.buf[i][1] == y && s.buf[i][2] == w && s.buf[i][3] == h) return;
    for (int i = 0; i < s.nbuf; ++i)
        if (s.buf[i][0] == x && s.buf[i][1] == y) {
            s.buf[i][2] = w;
            s.buf[i][3] = h;
            return;
        }
    if (s.nbuf == 4) {
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k) s.buf[i][k] = s.buf[i + 1][k];
        s.nbuf = 3;
        s.cur_buf = -1;
    }
    const int r[4] = {x, y, w, h};
    for (int k = 0; k < 4; ++k) s.buf[s.nbuf][k] = r[k];
    s.nbuf += 1;
}

// The pair check; null when the lists compare.
const char* pair_problem(const FgListInfo& a, const FgListInfo& b) {
    if (!a.valid) return "older list invalid";
    if (!b.valid) return "newer list invalid";
    // Only the sizes must match. Origins may differ, as they do when the guest alternates between
    // two buffers.
    if (a.w != b.w || a.h != b.h) {
        std::snprintf(g_fg.noplan_text, sizeof g_fg.noplan_text,
                      "display size changed %dx%d@%d,%d -> %dx%d@%d,%d", a.w, a.h, a.x, a.y, b.w, b.h, b.x,
                      b.y);
        return g_fg.noplan_text;
    }
    if (a.wide_w != b.wide_w) return "wide width changed";
    if (a.scale == 0) return "no scale";
    return nullptr;
}

// The view with the most pairs of a fit, or -1.
int busiest_view(const FgCamFit& fit) {
    int best = -1;
    for (std::uint32_t v = 0; v < std::min<std::uint32_t>(fit.views, 4); ++v)
        if (best < 0 || fit.view[v].pairs > fit.view[best].pairs) best = int(v);
    return best;
}

// Fits the camera between the pair and places the base list at the first
// in-between fraction; 1 when the fit is usable.
int fit_camera(int plan, const FgStepEnv& env, std::uint64_t began) {
    FgState& s = g_fg;
    const FgListInfo& older = s.list[s.older];
    const FgListInfo& newer = s.list[s.newer];
    // Either list may become the base, so there must be room for three vertices per primitive of
    // the larger one.
    const std::size_t most = std::max(older.prims.count, newer.prims.count);
    if (s_verts.size() < most * 3) s_verts.resize(most * 3);
    FgCamParams p;
    fg_cam_defaults(&p);
    const int rp = s.reproject.load();
    p.allow_partial = rp;
    p.reproject = rp;
    if (rp) p.min_inlier_share = 0.3f;
    const FgListInfo* base = &newer;
    s.src_older = 0;
    int ok;
    if (rp) {
        // Reprojection fits in one direction and keeps the newer list as base.
        ok = fg_cam_fit(&older.prims, &newer.prims, &p, &s.fit, s_verts.data());
    } else {
        ok = fg_cam_fit(&newer.prims, &older.prims, &p, &s.fit, s_verts.data());
        const int v = ok ? busiest_view(s.fit) : -1;
        // The reverse fit is kept only when its busiest view has a positive third translation
        // component; then the older list is the base. Otherwise the forward fit overwrites both
        // s.fit and the placements, so the two stay consistent with the chosen base.
        if (ok && v >= 0 && s.fit.view[v].t[2] > 0.0) {
            base = &older;
            s.src_older = 1;
        } else {
            ok = fg_cam_fit(&older.prims, &newer.prims, &p, &s.fit, s_verts.data());
        }
    }
    if (ok && base->wide) {
        for (std::uint32_t v = 0; v < std::min<std::uint32_t>(s.fit.views, 4); ++v) {
            float* a = s.fit.view[v].area;
            // An area covering the full normal width is widened by the side margins. With a width
            // of 320 and an offset of 53, 0..319 becomes -53..372; narrower areas keep their
            // bounds.
            if (a[0] <= 0.0f && a[2] >= float(base->w - 1)) {
                a[0] -= float(env.wide_off);
                a[2] += float(env.wide_off);
            }
        }
    }
    if (ok) {
        const std::size_t n = std::size_t(base->prims.count) * 3;
        if (s_fit_px.size() < n) s_fit_px.resize(n), s_fit_py.resize(n);
        // Tries the placement at the first step: a plan of 3 in-between frames uses the fraction
        // 1/4. Any clamped result turns an otherwise good fit into a rejection.
        fg_cam_place(&base->prims, &s.fit, s_verts.data(), 1.0 / double(plan + 1), s_fit_px.data(),
                     s_fit_py.data(), s_fit_margin);
        if (s.fit.clamped > 0) {
            s.fit.ok = 0;
            s.fit.message = "camera passes through geometry";
            ok = 0;
        }
    }
    s.last_match_ms = double(fg_now_ns() - began) / 1e6;
    return ok;
}

}  // namespace

// Matches the origin alone. Drawing to an unregistered position leaves -1, and the next flip then
// does not rotate the lists.
void fg_note_draw_target(int x, int y) {
    FgState& s = g_fg;
    s.cur_buf = -1;
    for (int i = 0; i < s.nbuf; ++i)
        if (s.buf[i][0] == x && s.buf[i][1] == y) s.cur_buf = i;
}

// Closes the list being filled and makes it the newer one. From older 0, newer 1, cur 2 with
// nothing pending, the result is older 1, newer 2, cur 0. The captured drawing must be converted
// before the capture is reset.
void fg_rotate(const FgStepEnv& env) {
    FgState& s = g_fg;
    FgListInfo& c = s.list[s.cur];
    c.valid = 1;
    if (s.cur_buf >= 0) {
        c.x = s.buf[s.cur_buf][0];
        c.y = s.buf[s.cur_buf][1];
        c.w = s.buf[s.cur_buf][2];
        c.h = s.buf[s.cur_buf][3];
    }
    c.wide_w = env.wide_w;
    c.wide_off = env.wide_off;
    // Without a scale callback this is 0, which the pair check refuses as "no scale".
    c.scale = fg_render_ops().scale ? fg_render_ops().scale() : 0;
    // What was drawn inside the displayed rectangle becomes the list's
    // primitives; a list that cannot hold them, or a frame cut short by a
    // lost context, is not compared.
    fg_prims_reset(&c.prims);
    if (!fg_capture_convert(&c.prims, c.x, c.y, c.w, c.h) || s.partial) c.valid = 0;
    if (fg_cmd_list(s.cur).overflow) c.valid = 0;
    fg_cmd_link_prims(s.cur, &c.prims);
    s.partial = 0;
    fg_capture_reset();
    s.older = s.newer;
    s.newer = s.cur;
    auto in_use = [&](int i) {
        return i == s.older || i == s.newer || (s.pending && (i == s.pa || i == s.pb));
    };
    int next = -1;
    for (int i = 0; i < 4 && next < 0; ++i)
        if (!in_use(i)) next = i;
    if (next < 0) {
        // Every list is in use: the pending generation gives way to the
        // real frame.
        if (s.k <= s.n) s.flushed += 1;
        // Stopping clears pending, which frees the lists the schedule was drawing from; the second
        // search then has to avoid just the two newest.
        stop_schedule();
        for (int i = 0; i < 4 && next < 0; ++i)
            if (i != s.older && i != s.newer) next = i;
    }
    s.cur = next;
    FgListInfo& o = s.list[next];
    o.valid = 0;
    o.wide = 0;
    fg_prims_reset(&o.prims);
    if (fg_render_ops().list_open) fg_render_ops().list_open(next);
}

// The count is the size of the grown work array and can exceed what the last fit filled. A later
// fit may reallocate it, so the pointer should not be kept.
const FgPlacement* fg_fit_placements(std::size_t* count) {
    if (count) *count = s_verts.size();
    return s_verts.empty() ? nullptr : s_verts.data();
}

namespace {

// The first sample is taken as it is, later ones move the average a tenth
// of the way.
void smooth(double* avg, double sample) { *avg = *avg <= 0.0 ? sample : 0.1 * sample + 0.9 * *avg; }

}  // namespace

void fg_note_real_cost(std::uint64_t cpu_ns, std::uint64_t gpu_ns) {
    smooth(&g_fg.real_ema, double(cpu_ns) * 1e-9);
    // A GPU time of 0 counts as no measurement and leaves that average alone.
    if (gpu_ns) smooth(&g_fg.real_gpu_ema, double(gpu_ns) * 1e-9);
}

void fg_note_swap(std::uint64_t ns) { smooth(&g_fg.swap_ema, double(ns) * 1e-9); }

// The lists are not touched here; the next present step sees the broken mark and invalidates them.
void fg_context_released(void) {
    FgState& s = g_fg;
    if (!s.on.load()) return;
    if (s.pending) {
        if (s.k <= s.n) s.flushed += 1;
        stop_schedule();
    }
    s.broken = 1;
}

void fg_frames_stale(void) { g_fg.broken = 1; }

void fg_note_late(void) { g_fg.late.store(1); }

namespace {
// The emulation thread's own tracker of its frame boundaries.
FgPace s_pace{};
}  // namespace

void fg_frame_boundary(void) {
    const double hz = g_fg.guest_hz.load();
    if (!g_fg.on.load() || !(hz > 1.0)) {
        // Off (or no rate): the next boundary with it on starts afresh.
        s_pace = FgPace{};
        return;
    }
    // At 59.94 Hz the tracker gets a period of 16.7 ms and a limit of 33.4 ms.
    if (fg_pace_note(&s_pace, double(fg_now_ns()) * 1e-9, 1.0 / hz, 2.0 / hz)) fg_note_late();
}

void fg_cost_sample(std::uint64_t cpu_ns, std::uint64_t gpu_ns, double now_s) {
    FgState& s = g_fg;
    // The dearer of the two times counts, not their sum.
    const std::uint64_t ns = std::max(cpu_ns, gpu_ns);
    FgCost* c = fg_cost();
    fg_cost_add(c, double(ns) * 1e-9, s.fit_s);
    s.gen_estimate.store(fg_cost_estimate(c, now_s, s.fit_s));
    // The sequence is odd between the two increments, which tells a reader of the cost pair to
    // retry. Both counters must change inside this bracket.
    s.gen_cost_seq.fetch_add(1, std::memory_order_acq_rel);
    s.gen_measured.fetch_add(1, std::memory_order_release);
    s.gen_cost_ns.fetch_add(ns, std::memory_order_release);
    s.gen_cost_seq.fetch_add(1, std::memory_order_acq_rel);
    s.gen_cpu_ms = double(cpu_ns) / 1e6;
    s.gen_gpu_ms = double(gpu_ns) / 1e6;
}

FgStepResult fg_present_step(int op, const std::uint32_t* args, int nargs, const void* payload,
                             std::uint32_t bytes, int stale, std::uint64_t now, const FgStepEnv& env) {
    FgState& s = g_fg;
    // A record with too few arguments is shown without touching the flip or schedule state.
    if (nargs < (op == 32 ? 4 : 6)) return plain(op, payload, bytes, stale);
    const double now_s = double(now) / 1e9;
    // The presented rectangle.
    const int x = int(args[0]), y = int(args[1]);
    int w, h;
    if (op == 32) {
        // Takes the side margins off the wide width: 426 with an offset of 53 gives 320.
        w = env.wide_w - 2 * env.wide_off;
        if (w < 1) w = 320;
        h = int(args[2]);
    } else {
        w = int(args[2]);
        h = int(args[3]);
    }
    // Finished lists are invalid at once. The one being filled is marked partial so that its
    // rotation invalidates it too; comparing resumes after two frames recorded whole.
    if (s.broken) {
        s.broken = 0;
        for (int i = 0; i < 4; ++i)
            if (i != s.cur) s.list[i].valid = 0;
        s.have_last = 0;
        s.partial = 1;
    }
    register_buffer(x, y, w, h);

    // Flip or repeat.
    s.vblanks += 1;
    // While a schedule is pending, a repeat is swallowed, because showing it would put the real
    // frame over the in-between ones. Vblanks still accumulate: a flip followed by one repeat
    // makes the next flip span 2.
    if (s.have_last && x == s.last_dx && y == s.last_dy) {
        s.dups += 1;
        if (s.pending) return {kFgConsumed, 0};
        return plain(op, payload, bytes, stale);
    }
    // A new flip ends the old schedule before the lists rotate, and a held-back real frame is
    // shown before the new one.
    if (s.pending) {
        if (s.n >= s.k) s.flushed += 1;
        s.pending = 0;
        if (s.real_kept) stop_schedule();
    }
    s.flips += 1;
    s.flip_vb = s.have_last ? std::min(s.vblanks, 4) : 1;
    s.vblanks = 0;
    s.have_last = 1;
    s.last_dx = x;
    s.last_dy = y;
    if (s.cur_buf >= 0 && s.buf[s.cur_buf][0] == x && s.buf[s.cur_buf][1] == y) {
        fg_rotate(env);
        s.cur_buf = -1;
    }

    // The newer list is the one this present shows.
    FgListInfo& newer = s.list[s.newer];
    bool pair = false;
    // An invalid newer list passes here so that the pair check below can report the more exact
    // reason.
    if (!newer.valid || (newer.x == x && newer.y == y)) {
        newer.wide = op == 32 ? 1 : 0;
        newer.present_args[0] = op == 32 ? int(args[3]) : int(args[4]);
        newer.present_args[1] = op == 32 ? 0 : int(args[5]);
        pair = true;
    }

    // Trips.
    const bool recent = recently_generated(now);
    const int rp = s.reproject.load();
    // The exchange consumes the flag, so one late report causes at most one trip. Lateness is not
    // blamed on generation when none ran recently, or when reprojection took under 3 ms of CPU
    // time.
    if (s.late.exchange(0)) {
        if ((rp && s.gen_cpu_ms < 3.0) || !recent)
            s.ignored_late += 1;
        else
            fg_trip("guest late", now_s);
    }
    bool skip_behind = false;
    // A total that went backwards counts as no growth.
    const std::uint64_t bp_grew = env.bp_ns >= s.bp_ns_seen ? env.bp_ns - s.bp_ns_seen : 0;
    s.bp_ns_seen = env.bp_ns;
    if (bp_grew > 0) {
        // The limit is a quarter of the flip's duration: about 8.3 ms for 2 vblanks at 59.94 Hz.
        // Smaller waits are counted but do not trip.
        if (double(bp_grew) / 1e9 > double(s.flip_vb) * 0.25 / fg_guest_rate()) {
            if (recent) {
                fg_trip("queue backed up", now_s);
            } else {
                s.ignored_bp += 1;
                skip_behind = true;
            }
        } else {
            s.ignored_bp += 1;
        }
    }
    // Falling behind lowers the ceiling without tripping the breaker.
    if (!skip_behind && stale && recent) {
        s.trip_behind += 1;
        fg_ceiling_trip(fg_ceiling(), s.pending ? s.n : s.last_n, now_s);
    }
    if (const char* r = s.hold_reason.exchange(nullptr)) s.hold_why = r;

    // Frame timing.
    const double t = double(s.flip_vb) / fg_guest_rate();
    const double refresh = s.refresh_hz.load();
    s.last_slots = fg_slots(t, refresh);
    const double real_cost = double(s.flip_vb) * s.real_ema + s.swap_ema;
    // Time left for generating, in seconds. With a 33.33 ms frame, a 4 ms real average over 2
    // vblanks and a 0.5 ms swap: 28.33 - 8.5 - 0.5 = 19.33 ms. It can be negative.
    s.fit_s = 0.85 * t - real_cost - s.swap_ema;

    // Can the two frames be compared?
    const char* why = pair ? pair_problem(s.list[s.older], s.list[s.newer]) : "newer list is another buffer";
    if (why) {
        s.noplan_why = why;
        s.last_n = 0;
        return plain(op, payload, bytes, stale);
    }
    s.noplan_why = "";

    // Planning.
    int plan;
    // Forcing skips the breaker, staleness, holds and cost. One slot still plans 1 frame, and 4
    // slots plan 3.
    if (s.force.load()) {
        plan = std::max(1, s.last_slots - 1);
    } else {
        std::uint64_t* counter = nullptr;
        plan = 0;
        // A zero result is what blocks planning here. The checks run in order and just the first
        // that applies is counted.
        if (!fg_breaker_open(fg_breaker(), now_s)) {
            counter = &s.np_brk;
        } else if (stale) {
            counter = &s.np_stale;
        } else if (now < s.hold_until.load()) {
            counter = &s.np_held;
        } else {
            const double est = fg_cost_estimate(fg_cost(), now_s, s.fit_s);
            const int ceiling = fg_ceiling_get(fg_ceiling(), now_s);
            const double gen = est > 0.0 ? s.swap_ema + est : 0.0;
            plan = fg_plan(t, fg_plan_hz(t, refresh), real_cost, gen, 0.85, ceiling);
            if (plan <= 0) counter = &s.np_room;
        }
        if (counter) {
            s.skipped_plan += 1;
            s.last_n = 0;
            *counter += 1;
            return plain(op, payload, bytes, stale);
        }
    }
    s.last_n = plan;

    // Camera fit.
    if (!fit_camera(plan, env, now) && !s.force.load()) {
        s.rejected += 1;
        s.last_n = 0;
        s.reject_why = s.fit.message ? s.fit.message : "";
        return plain(op, payload, bytes, stale);
    }

    // Show the real frame and arm the schedule.
    s.real_kept = 0;
    const FgRenderOps& ops = fg_render_ops();
    if (ops.capture_real) ops.capture_real(1);
    show(op, payload, bytes);
    if (ops.capture_real) ops.capture_real(0);
    if (fg_render_ops().real_shown) fg_render_ops().real_shown(s.newer);
    s.pending = 1;
    s.k = 1;
    s.pa = s.older;
    s.pb = s.newer;
    s.n = plan;
    s.t0 = now;
    s.flip_ns = std::uint64_t(t * 1e9);
    s.step_ns = std::uint64_t(fg_step_s(t, refresh, plan) * 1e9);
    // A due time within the first step is kept, so pacing carries over from the previous schedule;
    // anything else restarts at this present.
    if (s.due < s.t0 || s.due > s.t0 + s.step_ns) s.due = s.t0;
    // Taken at arming so that earlier queue waits do not end the new schedule on its first tick.
    s.bp_seen = env.bp_events;
    return {kFgArmed, fg_tick(now, env)};
}

// Advances the schedule by at most one frame and returns the time of the next call, or 0 when
// nothing is pending. Arming calls it directly, so the first step may run within the present
// itself.
std::uint64_t fg_tick(std::uint64_t now, const FgStepEnv& env) {
    FgState& s = g_fg;
    if (!s.pending) return 0;
    const std::uint64_t bp = env.bp_events;
    if (!s.force.load()) {
        // A waiting guest frame ends the schedule. Two or more waiting without a new back-pressure
        // event, soon after generating, also lower the ceiling. The counters record a cut-short
        // schedule, not one whose steps were all done.
        if (env.frames_ahead >= 1) {
            if (bp == s.bp_seen && env.frames_ahead >= 2 && recently_generated(now)) {
                s.trip_behind += 1;
                fg_ceiling_trip(fg_ceiling(), s.n, double(now) / 1e9);
            }
            if (s.k <= s.n) {
                if (bp == s.bp_seen)
                    s.end_ahead += 1;
                else
                    s.end_bp += 1;
                s.flushed += 1;
            }
            s.bp_seen = bp;
            stop_schedule();
            return 0;
        }
        if (bp != s.bp_seen) {
            if (s.k <= s.n) {
                s.end_bp += 1;
                s.flushed += 1;
            }
            s.bp_seen = bp;
            stop_schedule();
            return 0;
        }
    }
    if (now < s.due) return s.due;
    // Tested after the due time, so a held-back real frame waits its full step behind the last
    // in-between frame. With 3 planned, the fourth due tick ends the schedule.
    if (s.k > s.n) {
        stop_schedule();
        return 0;
    }
    const double phase = fg_clock_phase(now - s.t0, s.step_ns, s.flip_ns);
    // A phase that is not positive, NaN included, leaves no usable position between the frames and
    // ends the schedule.
    if (!(phase > 0.0)) {
        s.flushed += 1;
        s.end_phase += 1;
        stop_schedule();
        return 0;
    }
    const FgRenderOps& ops = fg_render_ops();
    if (ops.make_frame && ops.make_frame(s.pa, s.pb, phase)) {
        s.generated.fetch_add(1);
        s.last_gen_ns.store(now);
    }
    // A frame that could not be made still uses up its step, so failures cannot prolong the
    // schedule.
    s.k += 1;
    s.due = fg_next_due(s.due, now, s.step_ns);
    return s.due;
}

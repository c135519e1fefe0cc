// Frame generation's switch, method, rates, source notes, holds, real-frame
// share and counters; the shared state and its lazily set-up trackers.
#include "gpu/present/frame_gen_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_hooks.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/render_thread.h"
#include "gpu/present/frame_gen_reproject.h"
#include "gpu/present/frame_gen_state.h"

// Holds the shared frame-generation state and turns outside requests into changes of it. The two
// switches enter exclusive access first, because forgetting the recorded frames touches plain
// fields that the present step also uses; the rates and holds go through atomics instead. Triangle
// source notes travel as ring commands, queued after any changed widescreen record. The trackers
// are initialised on first access, so code should reach them through their accessors and not
// through the struct fields.
FgState g_fg;

namespace {

FgClockFn s_clock = rt_now_ns;
FgRenderOps s_ops{};

// The caller records for the render thread: it runs, and the caller is
// neither it nor the holder of exclusive access.
bool recording_side() { return rt_running() && !rt_on_render_thread() && !rt_held(); }

void guard(const char* label) { gl_detail::rth_enter_exclusive(label, 0); }

// Re-sends the widescreen state record when any value changed.
void resend_wide_env() {
    using namespace gl_detail;
    if (s_rthm_wide_w <= 0) return;
    const int flat = gpu_ws_nw_flat_backdrop_enabled() != 0 ? 1 : 0;
    const int width = gpu_ws_netplay_local_viewport_width();
    const int full = gpu_ws_background_requires_full_composite() != 0 ? 1 : 0;
    if (flat == s_rthe_flat_bd && width == s_rthe_vp_w && full == s_rthe_bg_full) return;
    void* p = rt_cmd_begin(RT_OP_WS_ENV, 0, 12);
    // When the ring refuses the record, the remembered values stay as they were, so the next call
    // sees the difference and tries again.
    if (!p) return;
    const int32_t w[3] = {flat, width, full};
    std::memcpy(p, w, sizeof w);
    rt_cmd_commit();
    s_rthe_flat_bd = flat;
    s_rthe_vp_w = width;
    s_rthe_bg_full = full;
}

// NaN fails the comparison too and takes the fallback rate.
double guest_rate(double hz) { return hz > 1.0 ? hz : 59.94; }

}  // namespace

void fg_set_clock(FgClockFn fn) { s_clock = fn ? fn : rt_now_ns; }
std::uint64_t fg_now_ns(void) { return s_clock(); }

void fg_set_render_ops(const FgRenderOps* ops) { s_ops = ops ? *ops : FgRenderOps{}; }
const FgRenderOps& fg_render_ops(void) { return s_ops; }

// Registered display buffers stay known. With have_last at 0 the next present counts as a flip of
// one vblank, even at an unchanged position.
void fg_forget_frames(void) {
    for (FgListInfo& l : g_fg.list) {
        l.valid = 0;
        fg_prims_reset(&l.prims);
    }
    g_fg.have_last = 0;
    g_fg.cur_buf = -1;
    g_fg.partial = 0;
    g_fg.broken = 0;
    // The list being filled starts afresh.
    g_fg.list[g_fg.cur] = FgListInfo{0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0}, g_fg.list[g_fg.cur].prims};
    fg_capture_reset();
    if (s_ops.list_open) s_ops.list_open(g_fg.cur);
}

FgCeiling* fg_ceiling(void) {
    if (!g_fg.ceiling_ready) {
        fg_ceiling_init(&g_fg.ceiling, 15, 2.0);
        g_fg.ceiling_ready = 1;
    }
    return &g_fg.ceiling;
}

FgCost* fg_cost(void) {
    if (!g_fg.cost_ready) {
        fg_cost_init(&g_fg.cost, 2.0, 16.0);
        g_fg.cost_ready = 1;
    }
    // Refreshed on every access, so a method change takes effect without discarding the cost
    // samples.
    g_fg.cost.clamp_outliers = g_fg.reproject.load() ? 1 : 0;
    return &g_fg.cost;
}

FgBreaker* fg_breaker(void) {
    const int m = g_fg.reproject.load() ? 1 : 0;
    // breaker_method starts at -1, so the first call initialises the breaker; a later change of
    // method initialises it again with that method's values.
    if (g_fg.breaker_method != m) {
        if (m)
            fg_breaker_init(&g_fg.breaker, 0.1, 1.0, 1.0);
        else
            fg_breaker_init(&g_fg.breaker, 0.5, 8.0, 2.0);
        g_fg.breaker_method = m;
    }
    return &g_fg.breaker;
}

// Any reason other than "guest late" is counted as backed up. The ceiling is given the armed count
// while a schedule is pending, otherwise the count last planned.
void fg_trip(const char* reason, double now_s) {
    if (std::strcmp(reason, "guest late") == 0)
        g_fg.trips_late += 1;
    else
        g_fg.trips_backed_up += 1;
    fg_breaker_trip(fg_breaker(), now_s, reason);
    fg_ceiling_trip(fg_ceiling(), g_fg.pending ? g_fg.n : g_fg.last_n, now_s);
}

// Reserves 15% of the frame time, then takes off one generation plus swap for each slot but the
// first. With 2 vblanks at 60 Hz, 4 slots, a 2 ms estimate and a 0.5 ms swap: (28.33 - 3 * 2.5) /
// 33.33 = 0.625. Without a cost estimate, or with a flip on every vblank, the real frame keeps the
// whole share.
double fg_real_share(int flip_vb, double guest_hz, double refresh_hz, double gen_estimate, double swap_ema) {
    const double t = double(flip_vb) / guest_rate(guest_hz);
    if (!(t > 0.0) || !(refresh_hz > 0.0) || flip_vb <= 1 || !(gen_estimate > 0.0)) return 1.0;
    const int slots = fg_slots(t, refresh_hz);
    if (slots <= 1) return 1.0;
    double e = gen_estimate + swap_ema;
    if (e <= 0.0) e = 1.0;
    return std::clamp((0.85 * t - e * double(slots - 1)) / t, 0.35, 1.0);
}

namespace {

// PSX_FG_MAX_UNPLACED (a share, 0 or more; anything else keeps 0.02),
// PSX_RP_DEBUG (an integer) and PSX_RP_NOPREV (set when non-empty and not
// starting with '0').
void read_debug_environment() {
    double limit = 0.02;
    if (const char* v = std::getenv("PSX_FG_MAX_UNPLACED"); v && *v) {
        char* end = nullptr;
        const double d = std::strtod(v, &end);
        // The whole text must parse: "0.05x", "nan" and "-1" all leave the limit at 0.02.
        if (end && *end == 0 && std::isfinite(d) && d >= 0.0) limit = d;
    }
    g_fg.max_unplaced.store(limit);
    const char* dbg = std::getenv("PSX_RP_DEBUG");
    g_fg.rp_debug.store(dbg ? std::atoi(dbg) : 0);
    const char* np = std::getenv("PSX_RP_NOPREV");
    g_fg.rp_noprev.store(np && np[0] && np[0] != '0' ? 1 : 0);
}

}  // namespace

extern "C" {

// The environment is read again on each call, so a changed variable takes effect at the next
// switch. Recorded frames are forgotten when switching either way.
void gl_renderer_set_frame_generation(int on) {
    guard("frame_generation");
    g_fg.on.store(on != 0);
    const char* f = std::getenv("PSX_FRAME_GEN_FORCE");
    g_fg.force.store(f && f[0] == '1' ? 1 : 0);
    read_debug_environment();
    if (!on && s_ops.release) s_ops.release();
    fg_forget_frames();
}

int gl_renderer_frame_generation(void) { return g_fg.on.load(); }

void gl_renderer_set_frame_generation_method(int method) {
    guard("frame_generation_method");
    const int m = method == 1 ? 1 : 0;
    // Setting the method already in force keeps the recorded frames; a real change drops them.
    if (m == g_fg.reproject.load()) return;
    g_fg.reproject.store(m);
    if (!m && s_ops.release) s_ops.release();
    fg_forget_frames();
}

int gl_renderer_frame_generation_method(void) { return g_fg.reproject.load() ? 1 : 0; }

void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz) {
    g_fg.refresh_hz.exchange(refresh_hz);
    // A guest rate of 1 or less keeps the previous one, while the refresh rate is stored as given.
    if (guest_hz > 1.0) g_fg.guest_hz.exchange(guest_hz);
}

void gl_renderer_fg_source(const uint32_t ids[3], const int32_t vx[3], const int32_t vy[3],
                           const int32_t vz[3], const int32_t h[3], const int xs[3], const int ys[3]) {
    if (!g_fg.on.load() || !recording_side()) return;
    if (gpu_display_is_depth24()) {
        guard("depth24");
        return;
    }
    resend_wide_env();
    // Layout: ids in 0-2, screen x,y pairs in 3-8, view x,y,z triples in 9-17, projection
    // distances in 18-20. Vertex 1 thus uses words 1, 5-6, 12-14 and 19. The consumer of the
    // record depends on this order.
    int32_t w[21];
    for (int i = 0; i < 3; ++i) {
        w[i] = int32_t(ids[i]);
        w[3 + 2 * i] = xs[i];
        w[4 + 2 * i] = ys[i];
        w[9 + 3 * i] = vx[i];
        w[10 + 3 * i] = vy[i];
        w[11 + 3 * i] = vz[i];
        w[18 + i] = h[i];
    }
    void* p = rt_cmd_begin(RT_OP_FG_SOURCE, 0, sizeof w);
    if (!p) return;  // the ring refused it: the note is lost
    std::memcpy(p, w, sizeof w);
    rt_cmd_commit();
}

void gl_renderer_frame_gen_hold(int kind, double seconds) {
    if (!g_fg.on.load()) return;
    const bool rp = g_fg.reproject.load() != 0;
    double len = seconds;
    if (kind == 1) {
        if (rp) return;
        g_fg.hold_reason.store("dynres over budget");
    } else {
        g_fg.hold_reason.store("dynres stepped down");
        // A step down asking for 0.5 s holds for 50 ms under reprojection and the full 500 ms
        // otherwise.
        if (rp && len > 0.05) len = 0.05;
    }
    if (len <= 0.0) len = 0.1;
    const uint64_t until = fg_now_ns() + uint64_t(len * 1e9);
    uint64_t cur = g_fg.hold_until.load();
    // A hold can be lengthened but not shortened. A failed exchange reloads cur, so a longer hold
    // set meanwhile ends the loop.
    while (until > cur && !g_fg.hold_until.compare_exchange_weak(cur, until)) {
    }
}

double gl_renderer_frame_gen_real_share(void) {
    if (!g_fg.on.load() || !recording_side()) return 1.0;
    if (gpu_display_is_depth24()) {
        guard("depth24");
        return 1.0;
    }
    resend_wide_env();
    return fg_real_share(g_fg.flip_vb, g_fg.guest_hz.load(), g_fg.refresh_hz.load(), g_fg.gen_estimate.load(),
                         g_fg.swap_ema);
}

void gl_renderer_frame_gen_counts(uint64_t* generated, uint64_t* real) {
    if (generated) *generated = g_fg.generated.load();
    if (real) *real = g_fg.real_presents.load();
}

void gl_renderer_frame_gen_costs(uint64_t* generated, uint64_t* measured, uint64_t* cost_ns) {
    uint64_t m = 0, c = 0;
    // Retries until the sequence is even and unchanged around both reads, so count and cost belong
    // to the same sample. fg_cost_sample moves it from, say, 6 to 7 before its writes and to 8
    // after them. The generated count is read outside this pairing.
    for (;;) {
        const uint32_t s0 = g_fg.gen_cost_seq.load(std::memory_order_acquire);
        if (s0 & 1u) continue;
        m = g_fg.gen_measured.load(std::memory_order_acquire);
        c = g_fg.gen_cost_ns.load(std::memory_order_acquire);
        if (g_fg.gen_cost_seq.load(std::memory_order_acquire) == s0) break;
    }
    if (generated) *generated = g_fg.generated.load();
    if (measured) *measured = m;
    if (cost_ns) *cost_ns = c;
}

}  // extern "C"

void frame_gen_attach_machine_hooks(void) {
    g_gpu_renderer_hooks.gl_renderer_frame_generation = gl_renderer_frame_generation;
    g_gpu_renderer_hooks.gl_renderer_fg_source = gl_renderer_fg_source;
}

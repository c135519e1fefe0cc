// The vblank present routine: frame report, FPS and bench telemetry, turbo-load, movie-skip and
// fast-forward decisions, wall-clock pacing, the present itself and the session reset.

#include "gpu/present/vblank_present.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "base/messages.h"
#include "core/bios_hle.h"
#include "core/interp_diag.h"
#include "core/interpreter.h"
#include "core/neighbour_services.h"
#include "devices/audio_ring.h"
#include "devices/audio_trace.h"
#include "devices/mdec.h"
#include "devices/psx_sdl_audio.h"
#include "devices/sio.h"
#include "devices/video_timing.h"
#include "disc/cdrom.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_vblank.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_split.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_present_slots.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_renderer_vram.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_settings.h"
#include "gpu/gl/render_thread.h"
#include "gpu/present/dynres.h"
#include "gpu/present/frame_gen_settings.h"
#include "gpu/present/frame_pacing.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/gl_present_internal.h"
#include "gpu/present/host_time.h"
#include "gpu/present/netplay_catchup_present.h"
#include "gpu/present/post_load_probe.h"
#include "gpu/present/present_diag_hooks.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_neighbours.h"
#include "gpu/present/present_ring.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/present_window.h"
#include "gpu/present/runtime_cadence.h"
#include "gpu/present/sw_present.h"
#include "gpu/present/video_settings.h"
#include "gpu/vulkan/vk_present.h"
#include "gpu/vulkan/vk_renderer_sync.h"
#include "native/overlay_autocapture.h"
#include "native/overlay_backend.h"
#include "native/overlay_capture.h"
#include "native/overlay_diagnostics.h"
#include "native/overlay_loader.h"
#include "native/overlay_shadow.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_rb.h"
#include "netplay/netplay_selfcheck.h"
#include "netplay/netplay_session.h"
#include "platform/thread.h"
#include "psx_cycles.h"
#include "psx_memory.h"
#include "psx_scheduler.h"

std::uint64_t g_frame_report_wait_ticks = 0;

namespace {

const PresentHostHooks* s_hooks = nullptr;

// The netplay session's answers about this seat's view.
const PresentNetplayView kSessionView = {psx_netplay_active, psx_netplay_local_view, psx_netplay_local_port};
const PresentNetplayView* s_view = &kSessionView;

// The part of the frame this seat shows in a netplay session: a published
// local view (a crop in display pixels) or its half of a split screen.
struct SeatView {
    bool local_view = false;
    std::uint32_t x0 = 0, y0 = 0, w0 = 0, h0 = 0;
    int split_half = -1;  // 0 left, 1 right
};

SeatView seat_view(int width, int height, int deep) {
    SeatView v;
    if (!deep && s_view->local_view &&
        s_view->local_view(std::uint32_t(width), std::uint32_t(height), &v.x0, &v.y0, &v.w0, &v.h0)) {
        v.local_view = true;
        return v;
    }
    if (g_netplay_local_viewport == 1 && s_view->active() && gpu_last_frame_vertical_split_screen()) {
        const int port = s_view->local_port();
        if (port == 0 || port == 1) v.split_half = port;
    }
    return v;
}

// Keeps the columns [x, x + cw) of the rows [y, y + ch) of a w-wide image,
// packed to the front of the buffer.
void crop_in_place(std::uint32_t* buf, int w, int x, int y, int cw, int ch) {
    for (int r = 0; r < ch; ++r)
        std::memmove(buf + std::size_t(r) * std::size_t(cw),
                     buf + std::size_t(y + r) * std::size_t(w) + std::size_t(x),
                     std::size_t(cw) * sizeof(std::uint32_t));
}

// Skip and tracking state of the body.
unsigned turbo_skip = 0;
unsigned s_turbo_present_skip = 0;
unsigned s_fmv_skip_present_skip = 0;
bool turbo_was_down = false;
std::uint32_t load_run = 0;
int release_run = 0;
std::uint32_t s_fmv_skip_last_mdec = 0;
int s_fmv_skip_hold = 0;
int s_d24_prev_mdec = 0;
int s_d24_saw_gap = 0;
int s_disabled_frame_presented = 0;
int s_force_present_after_load = 0;
// The movie timeline's epoch for the HD movie lookup: every state or
// rollback load starts a new one.
std::uint64_t s_fmv_timeline_epoch = 0;

// Optional 50/50 blend with the previous frame (PSX_FRAME_BLEND).
std::vector<std::uint32_t> prev_buf;
std::size_t prev_px = 0;

std::atomic<std::uint64_t> s_stat_vblanks{0}, s_stat_presents{0}, s_stat_black{0}, s_stat_skipped{0};

void stat_add(std::atomic<std::uint64_t>& c) { c.fetch_add(1, std::memory_order_relaxed); }

bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && *v != '0';
}

// ---- runtime performance accounting and the bench window ----

struct RuntimePerf {
    int read = 0;
    int enabled = 0;
    unsigned interval_ms = 5000;
    std::uint64_t freq = 1;
    std::uint64_t vblank_end = 0;
    // Read by the periodic report and diagnostics on other threads.
    std::atomic<std::uint64_t> guest_work{0}, pacer{0}, autocapture{0}, provider{0};
    int bench = 0, bench_started = 0, bench_done = 0, bench_exit = 0;
    std::uint64_t bench_start = 0, bench_end = 0;
    RuntimePerfSnapshot start{};
    // The cadence line's previous report.
    bool have_last = false;
    RuntimeCadenceSample last{};
};
RuntimePerf g_runtime_perf;

RuntimePerfSnapshot runtime_perf_snapshot(std::uint64_t now) {
    RuntimePerfSnapshot s;
    s.counter = now;
    s.vblank = s_frame_count;
    s.guest_work = g_runtime_perf.guest_work.load(std::memory_order_relaxed);
    s.pacer = g_runtime_perf.pacer.load(std::memory_order_relaxed);
    s.autocapture = g_runtime_perf.autocapture.load(std::memory_order_relaxed);
    s.provider = g_runtime_perf.provider.load(std::memory_order_relaxed);
    s.dirty_insns = g_dirty_ram_insns_run;
    s.dirty_dispatches = g_dirty_window_dispatches;
    overlay_loader_dispatch_counters(&s.overlay);
    overlay_loader_take_hot_native(&s.hot_native_owner, &s.hot_native_activations);
    overlay_loader_get_shadow_summary(&s.shadow_compares, &s.shadow_divergences, &s.shadow_first_divergence);
    overlay_autocapture_get_status(nullptr, &s.capture_triggers, nullptr);
    s.captures = overlay_capture_count();
    return s;
}

void perf_add(std::atomic<std::uint64_t>& c, std::uint64_t v) { c.fetch_add(v, std::memory_order_relaxed); }

double ticks_ms(std::uint64_t t) { return double(t) * 1000.0 / double(g_runtime_perf.freq); }

void runtime_perf_tick() {
    RuntimePerf& p = g_runtime_perf;
    if (!p.read) runtime_perf_configure_from_env();
    if (!p.enabled) return;
    const std::uint64_t now = psx_host_counter();
    if (p.vblank_end != 0 && p.vblank_end <= now) perf_add(p.guest_work, now - p.vblank_end);
    if (!p.bench || p.bench_done) return;
    const std::uint64_t frame = s_frame_count;
    if (frame == p.bench_start) {
        p.start = runtime_perf_snapshot(now);
        p.bench_started = 1;
    } else if (p.bench_started && frame == p.bench_end) {
        const RuntimePerfSnapshot e = runtime_perf_snapshot(now);
        const RuntimePerfSnapshot& s = p.start;
        const OverlayDispatchCounters &so = s.overlay, &eo = e.overlay;
        std::uint64_t capture_dispatch_delta = 0;
        overlay_autocapture_get_status(nullptr, nullptr, &capture_dispatch_delta);
        std::printf(
            "[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f "
            "pacer_ms=%.3f autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu "
            "dirty_dispatches=+%llu overlay_native=+%llu overlay_interp=+%llu "
            "overlay_loads=+%u overlay_invalidations=+%u overlay_unregistered=+%u "
            "overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
            "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
            (unsigned long long)p.bench_start, (unsigned long long)p.bench_end,
            (unsigned long long)(e.vblank - s.vblank), ticks_ms(e.counter - s.counter),
            ticks_ms(e.guest_work - s.guest_work), ticks_ms(e.pacer - s.pacer),
            ticks_ms(e.autocapture - s.autocapture), ticks_ms(e.provider - s.provider),
            (unsigned long long)(e.dirty_insns - s.dirty_insns),
            (unsigned long long)(e.dirty_dispatches - s.dirty_dispatches),
            (unsigned long long)(eo.native - so.native), (unsigned long long)(eo.interp - so.interp),
            unsigned(eo.loads - so.loads), eo.invalidations - so.invalidations,
            unsigned(eo.unregistered - so.unregistered), (unsigned long long)(eo.stale - so.stale),
            eo.revalidations - so.revalidations, e.capture_triggers - s.capture_triggers,
            e.captures - s.captures, (unsigned long long)capture_dispatch_delta);
        std::fflush(stdout);
        p.bench_done = 1;
        if (p.bench_exit) {
            std::printf("[BENCH] self_exit=normal frame=%llu\n", (unsigned long long)frame);
            std::fflush(stdout);
            // The last-run report names the finished window as the exit's cause.
            if (s_hooks && s_hooks->prepare_exit) s_hooks->prepare_exit("finite_guest_frame_complete");
            std::fflush(nullptr);
            std::exit(0);
        }
    }
}

// The cadence line: the first call takes the baseline; afterwards, once
// every interval, one line of rates since the previous report.
void runtime_perf_diag_tick() {
    RuntimePerf& p = g_runtime_perf;
    if (!p.enabled) return;
    const std::uint64_t now = psx_host_counter();
    const std::uint64_t interval = std::uint64_t(p.interval_ms) * p.freq / 1000;
    if (p.have_last && now - p.last.perf.counter < interval) return;
    RuntimeCadenceSample c{};
    c.perf = runtime_perf_snapshot(now);
    AudioTraceStats audio{};
    audio_trace_get_stats(&audio);
    c.spu_frames = audio.tap[AUDIO_TRACE_TAP_SPU_OUT].frames;
    psx_audio_out_stats(&c.audio_fill_ms, nullptr, &c.audio_underruns, &c.audio_overflows,
                        &c.audio_correction, nullptr, nullptr);
    gl_renderer_runtime_diag(&c.gl);
    overlay_loader_get_load_timing(&c.load_total_us, &c.load_max_us, &c.load_last_us);
    overlay_autocapture_get_status(nullptr, nullptr, &c.capture_dispatch_delta);
    if (p.have_last) {
        char line[2048];
        runtime_cadence_format(line, sizeof line, p.last, c,
                               double(now - p.last.perf.counter) / double(p.freq), p.freq);
        std::fputs(line, stdout);
        std::fflush(stdout);
    }
    p.last = c;
    p.have_last = true;
}

// Autocapture's sampling and the code provider's per-frame poll (module
// publication and run completion), timed for the bench window.
void overlay_frame_work() {
    const bool timed = g_runtime_perf.enabled != 0;
    const std::uint64_t t0 = timed ? psx_host_counter() : 0;
    overlay_autocapture_tick();
    const std::uint64_t t1 = timed ? psx_host_counter() : 0;
    const CodeProviderOps* provider = code_provider_active();
    if (provider && provider->poll) provider->poll();
    if (!timed) return;
    perf_add(g_runtime_perf.autocapture, t1 - t0);
    perf_add(g_runtime_perf.provider, psx_host_counter() - t1);
}

void runtime_perf_vblank_end() {
    if (g_runtime_perf.enabled) g_runtime_perf.vblank_end = psx_host_counter();
}

// ---- frame report and FPS telemetry ----

struct FrameReport {
    int interval_ms = -1;
    std::uint64_t first_ms = 0, last_ms = 0, last_frames = 0, last_counter = 0, last_wait = 0;
    // The render thread's busy time and the emulation thread's waits on it
    // (frame end, ring space, exclusive access), in nanoseconds, and the
    // generated and real frame totals, at the last report.
    std::uint64_t last_rt_busy_ns = 0, last_rt_wait_ns = 0, last_generated = 0, last_real = 0;
};

std::uint64_t rt_emulation_wait_ns(const RtStats& st) {
    return st.frame_wait_ns + st.ring_full_wait_ns + st.acquire_wait_ns;
}
FrameReport s_report;

void frame_report_tick() {
    FrameReport& r = s_report;
    if (r.interval_ms < 0) {
        const char* v = std::getenv("PSX_FRAME_REPORT_MS");
        r.interval_ms = v ? std::max(0, std::atoi(v)) : 0;
        r.first_ms = r.last_ms = psx_host_mono_ms();
        r.last_frames = s_frame_count;
        r.last_counter = psx_host_counter();
        RtStats st{};
        rt_get_stats(&st);
        r.last_rt_busy_ns = st.execute_ns;
        r.last_rt_wait_ns = rt_emulation_wait_ns(st);
        gl_renderer_frame_gen_counts(&r.last_generated, &r.last_real);
        if (r.interval_ms > 0) {
            psx_message_out("frame report every %d ms", r.interval_ms);
            std::fflush(stdout);
        }
        return;
    }
    if (r.interval_ms <= 0) return;
    const std::uint64_t now = psx_host_mono_ms();
    if (now - r.last_ms < std::uint64_t(r.interval_ms)) return;
    const std::uint64_t counter = psx_host_counter();
    const double freq = double(std::max<std::uint64_t>(1, psx_host_frequency()));
    const double e = double(counter - r.last_counter) / freq;
    RtStats st{};
    rt_get_stats(&st);
    const std::uint64_t rt_wait_ns = rt_emulation_wait_ns(st);
    std::uint64_t generated = 0, real = 0;
    gl_renderer_frame_gen_counts(&generated, &real);
    double emu_busy = 0, render_busy = 0, gen_fps = 0, real_fps = 0;
    if (e > 0) {
        gen_fps = double(generated - r.last_generated) / e;
        real_fps = double(real - r.last_real) / e;
        if (st.running) render_busy = double(st.execute_ns - r.last_rt_busy_ns) * 100.0 * 1e-9 / e;
        const double waited = double(g_frame_report_wait_ticks - r.last_wait) / freq +
                              double(rt_wait_ns - r.last_rt_wait_ns) * 1e-9;
        emu_busy = (1.0 - waited / e) * 100.0;
    }
    GlDynresStats dyn{};
    gl_renderer_dynres_stats(&dyn);
    const double since_last = double(now - r.last_ms) / 1000.0;
    const double since_first = double(now - r.first_ms) / 1000.0;
    const double fps = since_last > 0 ? double(s_frame_count - r.last_frames) / since_last : 0;
    const double avg = since_first > 0 ? double(s_frame_count) / since_first : 0;
    psx_message_out(
        "frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f emu_busy=%.1f%% render_busy=%.1f%% dynres=%d "
        "load=%.2f gen_fps=%.1f real_fps=%.1f",
        (unsigned long long)s_frame_count, (unsigned long long)(now - r.first_ms), fps, avg, emu_busy,
        render_busy, int(dyn.level), dynres_load(), gen_fps, real_fps);
    std::fflush(stdout);
    r.last_ms = now;
    r.last_frames = s_frame_count;
    r.last_counter = counter;
    r.last_wait = g_frame_report_wait_ticks;
    r.last_rt_busy_ns = st.execute_ns;
    r.last_rt_wait_ns = rt_wait_ns;
    r.last_generated = generated;
    r.last_real = real;
}

// Where the readout begins in the window title.
constexpr char kFpsReadoutMark[] = "  [Game";
int s_fps_telemetry_enabled = -1;
char s_fps_base_title[200];

// The window's title without the readout: a presenter reset forgets the
// saved title while the readout may be showing, and the readout is never
// part of the title it follows.
void save_title_without_readout(SDL_Window* w) {
    const char* title = SDL_GetWindowTitle(w);
    const char* readout = std::strstr(title, kFpsReadoutMark);
    const int keep = readout ? int(readout - title) : int(std::strlen(title));
    std::snprintf(s_fps_base_title, sizeof s_fps_base_title, "%.*s", keep, title);
}
std::uint64_t s_fps_last_time = 0, s_fps_last_frame = 0;

void fps_telemetry_tick() {
    if (s_fps_telemetry_enabled < 0) s_fps_telemetry_enabled = env_on("PSX_FPS_TELEMETRY") ? 1 : 0;
    // A match's load barrier stalls the game on purpose: no rate is taken
    // across it.
    if (!s_fps_telemetry_enabled || psx_netplay_in_load_barrier()) return;
    const std::uint64_t now = psx_host_counter();
    SDL_Window* w = present_window();
    if (s_fps_last_time == 0) {
        s_fps_last_time = now ? now : 1;
        s_fps_last_frame = s_frame_count;
        if (w && !s_fps_base_title[0]) save_title_without_readout(w);
        return;
    }
    const double freq = double(std::max<std::uint64_t>(1, psx_host_frequency()));
    const double secs = double(now - s_fps_last_time) / freq;
    if (secs < 1.0) return;
    const double game = double(s_frame_count - s_fps_last_frame) / secs;
    const double ratio = game / (psx_video_timing_is_pal() ? 50.0 : 59.94);
    // Interpolated presents run at their own rate beside the game's.
    double display = 0.0;
    if (g_frame_interpolation && g_gl_active)
        display = g_frame_interpolation_fps >= 1 ? double(g_frame_interpolation_fps) : g_host_refresh_hz;
    if (!g_headless && w) {
        char head[256], title[256];
        if (display > 0)
            std::snprintf(head, sizeof head, "%s  [Game %.0f fps %.2fx | Display %.0f fps]", s_fps_base_title,
                          game, ratio, display);
        else
            std::snprintf(head, sizeof head, "%s  [Game %.0f fps %.2fx]", s_fps_base_title, game, ratio);
        PresentCadenceReadout c{};
        g_present_diag_hooks.video_telemetry_readout(&c);
        std::snprintf(title, sizeof title, "%s [Present %.1f fps, %u hitch, max %u ms]", head, c.fps,
                      c.hitches, c.max_us / 1000);
        SDL_SetWindowTitle(w, title);
    }
    if (!g_headless && s_hooks && s_hooks->osd_set_status) {
        char status[96];
        if (display > 0)
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", game, ratio,
                          display);
        else
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", game, ratio);
        s_hooks->osd_set_status(status);
    }
    NetplayAdmitTiming* np = netplay_admit_timing();
    if (np && np->frames > 0) {
        std::uint32_t gaps[128];
        const int n = present_gaps_take(gaps, 128);
        std::sort(gaps, gaps + n);
        const std::uint32_t gap_max = n > 0 ? gaps[n - 1] : 0;
        const std::uint32_t gap_p95 = n > 0 ? gaps[(95 * n - 95) / 100] : 0;
        const double frames = double(np->frames);
        std::fprintf(
            stderr,
            "[FPS] game: %.1f fps (%.2fx) | frames: %llu | guest=%.2f ms/f admit=%.2f ms/f replay=%.0f%% "
            "present_gap_p95=%u ms max=%u ms (n=%llu)\n",
            game, ratio, (unsigned long long)s_frame_count, double(np->guest_ticks) * 1000.0 / freq / frames,
            double(np->admit_ticks) * 1000.0 / freq / frames,
            double(psx_netplay_rb_take_replay_ticks()) * 100.0 / frames, gap_p95, gap_max,
            (unsigned long long)np->frames);
        np->frames = np->guest_ticks = np->admit_ticks = 0;
    } else {
        std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", game, ratio,
                     (unsigned long long)s_frame_count);
    }
    std::fflush(stderr);
    s_fps_last_time = now;
    s_fps_last_frame = s_frame_count;
}

}  // namespace

int present_fps_readout_toggle() {
    if (s_fps_telemetry_enabled < 0) s_fps_telemetry_enabled = env_on("PSX_FPS_TELEMETRY") ? 1 : 0;
    s_fps_telemetry_enabled = s_fps_telemetry_enabled ? 0 : 1;
    s_fps_last_frame = 0;
    s_fps_last_time = 0;
    if (!s_fps_telemetry_enabled) {
        SDL_Window* w = present_window();
        if (w && !s_fps_base_title[0]) save_title_without_readout(w);
        if (w && s_fps_base_title[0]) SDL_SetWindowTitle(w, s_fps_base_title);
    }
    s_fps_base_title[0] = '\0';
    return s_fps_telemetry_enabled;
}

namespace {

// ---- stack profile ----

void stack_profile_tick() {
    stack_profile_sample(s_frame_count, std::uint32_t(plat_thread_stack_in_use() / 1024));
}

// ---- turbo loads, movie skip and fast-forward ----

int hook_loading() {
    if (s_hooks && s_hooks->loading) return s_hooks->loading();
    return fntrace_is_game_started() && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active());
}

int turbo_load_step(int loading) {
    if (!g_turbo_loads_enabled || psx_netplay_active() || psx_selfcheck_resim_active()) {
        load_run = 0;
        release_run = 0;
        return 0;
    }
    if (loading) {
        if (load_run > 0xFFFFF) {
            release_run = g_turbo_load_release_frames;
            return 1;
        }
        load_run += 1;
        if (load_run > 3 || release_run >= 1) {
            release_run = g_turbo_load_release_frames;
            return 1;
        }
        return 0;
    }
    load_run = 0;
    if (release_run >= 1) {
        release_run -= 1;
        return 1;
    }
    return 0;
}

// Movie auto-skip: returns 1 when this vblank skips. A skip either writes
// the movie's end total into the game's table of frame totals (when the
// title names one) or holds START on pad 1.
int fmv_skip_step() {
    if (!g_auto_skip_fmv || psx_netplay_active() || psx_netplay_is_resimulating() ||
        psx_selfcheck_resim_active())
        return 0;
    const std::uint32_t count = mdec_get_decode_count();
    const int xa = cdrom_xa_stream_active();
    int skip = 0;
    if (count != s_fmv_skip_last_mdec) {
        s_fmv_skip_last_mdec = count;
        if (xa) {
            s_fmv_skip_hold = 4;
            skip = 1;
        } else if (g_fmv_skip_no_xa) {
            s_fmv_skip_hold = g_fmv_skip_no_xa_hold;
            skip = s_fmv_skip_hold > 0;
        } else if (s_fmv_skip_hold > 0) {
            s_fmv_skip_hold -= 1;
        }
    } else {
        const int was = s_fmv_skip_hold;
        if (s_fmv_skip_hold > 0) s_fmv_skip_hold -= 1;
        skip = was > 1 && (xa || g_fmv_skip_no_xa);
    }
    if (!skip) return 0;
    if (g_fmv_skip_total_table != 0) {
        const std::uint32_t movie = psx_guest_read_byte(g_fmv_skip_movie_id);
        psx_host_write_half(g_fmv_skip_total_table + 2u * movie, g_fmv_skip_end_total);
    } else {
        sio_set_pad_state_slot(0, 0xFFF7);
    }
    return 1;
}

// ---- netplay 24-bit movies ----

// In a match a 24-bit movie is shown on every n-th vblank only
// (PSX_NET_FMV_PRESENT_DIV, 1..8, default 2 for anything else).
int s_net_fmv_present_div = -1;
unsigned s_netplay_depth24_present_skip = 0;

int net_fmv_present_divider() {
    if (s_net_fmv_present_div < 0)
        s_net_fmv_present_div = net_fmv_present_div_parse(std::getenv("PSX_NET_FMV_PRESENT_DIV"));
    return s_net_fmv_present_div;
}

// True when this vblank shows nothing: a netplay 24-bit movie between its
// divided presents. The counter rests at 0 outside such a movie.
bool netplay_depth24_skip(int netplay) {
    const int d = net_fmv_present_divider();
    if (!netplay || !gpu_display_is_depth24() || !mdec_recently_active(8) || d <= 1) {
        s_netplay_depth24_present_skip = 0;
        return false;
    }
    if (s_netplay_depth24_present_skip > 0) {
        s_netplay_depth24_present_skip -= 1;
        return true;
    }
    s_netplay_depth24_present_skip = unsigned(d - 1);
    return false;
}

// ---- audio catch-up ----

AudioCatchup s_audio_catchup{};

// Reads the resampling ring under the audio lock (the device's thread pulls
// from it) and the pacer's deadline, and decides the catch-up sink.
int audio_catchup_sink(int fast) {
    if (!sdl_audio_device || !s_drc_ready) return 0;
    AudioCatchupInput in{};
    psx_sdl_audio_lock(sdl_audio_device);
    in.consumed = s_drc.pulled;
    in.write_pos = s_drc.write_pos;
    in.read_pos = s_drc.read_pos;
    in.rate = s_drc.cfg.in_rate;
    in.target_ms = s_drc.cfg.target_ms;
    psx_sdl_audio_unlock(sdl_audio_device);
    in.fast = fast;
    in.sink_was_active = g_turbo_audio_sink_active;
    in.paced = psx_audio_sync_enabled() && !psx_netplay_active() && present_should_wall_pace();
    in.now = psx_host_counter();
    in.deadline = s_frame_pacer;
    in.period =
        g_frame_period_ms > 0 ? std::uint64_t(g_frame_period_ms / 1000.0 * double(psx_host_frequency())) : 0;
    return audio_catchup_step(&s_audio_catchup, in);
}

// ---- the present ----

void present_decision() {
    // The OpenGL renderer presents its own picture when its context is up;
    // otherwise the software present shows the frame.
    const bool gl = g_gl_active && gr_backend() == GR_OPENGL;
    if (gl && s_force_present_after_load) gl_renderer_flush_cpu_uploads();
    // The Vulkan renderer presents through its own swapchain, at the
    // display aspect the settings, the adaptive view or a mod chose.
    const bool vk = !gl && g_vk_active && gr_backend() == GR_VULKAN;
    if (vk) vk_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int deep = info.depth24 ? 1 : 0;

    if (deep) {
        const int r3 = mdec_recently_active(3);
        int start;
        if (mdec_recently_active(30)) {
            start = r3 && s_d24_saw_gap;
        } else {
            s_d24_saw_gap = 1;
            start = r3;
        }
        if (start && !s_d24_prev_mdec) {
            s_d24_cutover_blank = 2;
            s_d24_saw_gap = 0;
        }
        s_d24_prev_mdec = r3;
    } else {
        s_d24_prev_mdec = 0;
        s_d24_cutover_blank = 0;
        s_d24_saw_gap = 1;
    }

    if (info.disabled || info.width <= 0 || info.height <= 0) {
        smooth_60_present(nullptr, 0, 0, false);
        present_ring_commit(PRESENT_MODE_BLANK, std::uint16_t(info.width), std::uint16_t(info.height), 0);
        if (!s_disabled_frame_presented || s_force_present_after_load) {
            s_disabled_frame_presented = 1;
            s_force_present_after_load = 0;
            if (gl) {
                gl_renderer_present_blank();
            } else if (vk) {
                vk_renderer_present_blank();
            } else {
                sw_present_blank();
            }
            stat_add(s_stat_black);
            stat_add(s_stat_presents);
        }
        return;
    }
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 0;
    const int width = info.width, height = info.height;
    const int ph = (deep && info.frame_height > 0) ? info.frame_height : height;

    // Native 4:3: a 24-bit frame, a frame the widescreen engine marks as
    // 4:3, or any frame before the widescreen projection is engaged.
    const int native43 = (deep || !g_ws_engaged || gpu_ws_present_native_43()) ? 1 : 0;
    // Netplay: this seat's crop or half. A native-wide split screen gives
    // the seat a wide local viewport: its half widened into the other's.
    const SeatView seat = seat_view(width, height, deep);
    const bool wide_local = g_ws_engaged && ws_native_wide_active() && gr_wide_supported() &&
                            gpu_ws_netplay_local_viewport_width() > 0;
    // Wide: the backend's wide surface of the displayed buffer is shown
    // instead of the display area.
    bool wide = !native43 && !deep && g_ws_engaged && ws_native_wide_active() && gr_wide_supported() &&
                !seat.local_view && (wide_local || seat.split_half < 0);
    int pw = !wide ? width : wide_local ? gpu_ws_netplay_local_viewport_width() : width + ws_nw_extra();
    const int wide_x = wide_local ? gpu_ws_netplay_local_viewport_base_x() : info.display_x;
    int lflag = g_ws_engaged ? g_ws_native_wide : 0;
    if (g_ws_engaged && g_netplay_local_viewport == 1 && !g_netplay_local_viewport_projection)
        lflag = g_ws_projection_mode == 2 ? 1 : 0;
    const int cpu43 = (lflag || native43) ? 1 : 0;
    if (gl) {
        // Interpolation stands aside for 24-bit and native 4:3 frames and
        // while a movie decodes.
        gl_renderer_set_interpolation_suspended(native43 || mdec_recently_active(2) ? 1 : 0);
    }

    const int s = std::max(gr_scale(), int(g_video_scale));
    const std::size_t factor = s <= 1 ? 1 : s <= 4 ? std::size_t(s) * std::size_t(s) : 16;
    if (!ensure_sdl_pixel_buf_capacity(factor * std::size_t(pw) * std::size_t(std::max(height, ph)))) {
        return;
    }
    PresentRingEntry* entry = present_ring_commit(native43 ? PRESENT_MODE_NATIVE43
                                                  : wide   ? PRESENT_MODE_WIDE
                                                           : PRESENT_MODE_CANONICAL,
                                                  std::uint16_t(width), std::uint16_t(ph), std::uint16_t(pw));

    if (gl && !deep) {
        if (g_gl_fbo_present) {
            // Straight from the renderer's VRAM surface, no CPU copy.
            bool shown = true;
            if (seat.local_view) {
                gl_renderer_present_vram(info.display_x + int(seat.x0), info.display_y + int(seat.y0),
                                         int(seat.w0), int(seat.h0), g_video_aa, 1);
            } else if (seat.split_half >= 0 && !wide_local) {
                gl_renderer_present_vram(info.display_x + (seat.split_half == 1 ? width - width / 2 : 0),
                                         info.display_y, width / 2, height, g_video_aa, 0);
            } else if (!wide) {
                gl_renderer_present_vram(info.display_x, info.display_y, pw, height, g_video_aa, cpu43);
            } else if (!gl_renderer_present_wide_fbo(wide_x, info.display_y, height, g_video_aa)) {
                // No wide surface for the displayed buffer: the CPU frame
                // below, wide when the backend can render it.
                gl_renderer_sync_cpu();
                shown = false;
            }
            if (shown) {
                stat_add(s_stat_presents);
                return;
            }
        } else {
            gl_renderer_sync_cpu();
        }
    }
    if (vk && !deep) {
        // Straight from the renderer's scaled VRAM image or wide target.
        bool shown = true;
        if (seat.local_view) {
            vk_renderer_present_vram(info.display_x + int(seat.x0), info.display_y + int(seat.y0),
                                     int(seat.w0), int(seat.h0), g_video_aa, 1);
        } else if (seat.split_half >= 0 && !wide_local) {
            vk_renderer_present_vram(info.display_x + (seat.split_half == 1 ? width - width / 2 : 0),
                                     info.display_y, width / 2, height, g_video_aa, 0);
        } else if (!wide) {
            vk_renderer_present_vram(info.display_x, info.display_y, pw, height, g_video_aa, cpu43);
        } else if (!vk_renderer_present_wide(wide_x, info.display_y, height, g_video_aa)) {
            // No wide target for the displayed buffer: the CPU frame below.
            shown = false;
        }
        if (shown) {
            stat_add(s_stat_presents);
            return;
        }
    }
    // The CPU frame below reads the CPU copy of VRAM.
    if (vk) vk_renderer_sync_cpu();

    // The wide read-back may cover less than the frame; every other frame
    // below is written whole.
    std::uint32_t* buf = sw_present_begin_staging(!wide);
    int w = pw, h = height, k = 1;
    const bool np_native = s_netplay_sw_gpu_locked || s_netplay_gl_present || s_netplay_sim_native_scale;
    if (wide) {
        // The wide frame at the backend's scale; without it the frame falls
        // back to the canonical one, and the ring entry says so.
        const int wk = std::max(1, gr_scale());
        const std::size_t want = std::size_t(wk) * wk * std::size_t(pw) * std::size_t(height);
        if (want <= sdl_pixel_buf_capacity() &&
            gr_render_wide_display(buf, pw * wk * 4, wide_x, info.display_y, height) > 0) {
            k = wk;
            w = pw * k;
            h = ph * k;
        } else {
            wide = false;
            pw = width;
            w = pw;
            if (entry) {
                entry->mode = PRESENT_MODE_CANONICAL;
                entry->wide_fallback = 1;
                entry->present_width = std::uint16_t(width);
            }
        }
    }
    if (wide) {
        // Drawn above.
    } else if (deep) {
        depth24_stage_scanout(&info, buf, pw);
        h = ph;
    } else {
        // The scaled scan-out comes from the backend at its own scale, at
        // most 4x; it is used only when the staging buffer holds it.
        // The backend reports the pixels it wrote; anything but the full
        // scaled image (no enlarged surface yet) takes the 1x path below.
        const int hk = std::min(gr_scale(), 4);
        const std::size_t want = std::size_t(hk) * hk * std::size_t(pw) * std::size_t(height);
        if (!gl && !np_native && g_video_scale >= 2 && hk >= 2 && want <= sdl_pixel_buf_capacity() &&
            std::size_t(gr_render_display_hires(buf, pw * hk * 4, info.display_x, info.display_y, pw,
                                                height)) == want) {
            k = hk;
        } else {
            for (int y = 0; y < height; ++y)
                gpu_display_row_argb(&info, y, buf + std::size_t(y) * std::size_t(pw), pw);
        }
        w = pw * k;
        h = height * k;
    }
    int flag43 = wide ? 0 : (cpu43 || deep) ? 1 : 0;
    if (seat.local_view) {
        const int cw = k * int(seat.w0), ch = k * int(seat.h0);
        crop_in_place(buf, w, k * int(seat.x0), k * int(seat.y0), cw, ch);
        w = cw;
        h = ch;
        flag43 = 1;
    } else if (seat.split_half >= 0 && !wide_local && w >= 2 && h >= 1) {
        const int half = w / 2;
        crop_in_place(buf, w, seat.split_half == 1 ? w - half : 0, 0, half, h);
        w = half;
        flag43 = 0;
    }
    smooth_60_present(buf, w, h, !gl && !vk && !deep && !native43);
    if (vk) {
        // 24-bit frames and the CPU fallbacks, scaled without filtering
        // for 24-bit movies as on the software path.
        vk_renderer_present_cpu(buf, w, h, deep ? 0 : g_video_aa, flag43);
        stat_add(s_stat_presents);
        return;
    }
    if (gl) {
        gl_renderer_set_fmv_filter(g_video_fmv_filter);
        gl_renderer_note_present_depth24(deep);
        gl_renderer_present(buf, w, h, g_video_aa, flag43, 0, psx_get_cycle_count(), s_frame_count,
                            s_fmv_timeline_epoch, cdrom_get_stream_generation(),
                            uint32_t(cdrom_get_stream_start_lba()), uint32_t(cdrom_get_delivered_lba()),
                            mdec_get_decode_count());
        stat_add(s_stat_presents);
        return;
    }

    static int s_frame_blend = -1;
    if (s_frame_blend < 0) {
        const char* v = std::getenv("PSX_FRAME_BLEND");
        s_frame_blend = (v && v[0] == '1') ? 1 : 0;
    }
    const std::size_t n = std::size_t(w) * std::size_t(h);
    if (s_frame_blend && !seat.local_view && !deep && k == 1 && !g_smooth_60fps && n <= 0x50000) {
        if (prev_px == n && prev_buf.size() >= n) {
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t cur = buf[i];
                buf[i] = 0xFF000000u | (((cur >> 1) & 0x7F7F7Fu) + ((prev_buf[i] >> 1) & 0x7F7F7Fu));
                prev_buf[i] = cur;
            }
        } else {
            if (prev_buf.size() < n) prev_buf.resize(n);
            std::copy(buf, buf + n, prev_buf.begin());
            prev_px = n;
        }
    }
    if (sw_present_image(buf, w, h, ph, flag43, deep)) stat_add(s_stat_presents);
}

void adaptive_aspect_step() {
    SDL_Window* win = present_window();
    if (!g_ws_adaptive_view || !win) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(win, &w, &h);
    if (w <= 0 || h <= 0) return;
    int num = 4, den = 3;
    present_adaptive_aspect(w, h, g_ws_adaptive_max_num, g_ws_adaptive_max_den, &num, &den);
    // The game draws the wide picture itself: no wider than the OpenGL
    // renderer's surfaces hold at its scale.
    if (g_ws_native_wide && num * 3 > den * 4)
        gl_renderer_fit_wide_aspect(gpu_ws_display_width(), &num, &den);
    if (num == g_video_aspect_num && den == g_video_aspect_den) return;
    g_video_aspect_num = num;
    g_video_aspect_den = den;
    gl_renderer_set_display_aspect(num, den);
    vk_renderer_set_display_aspect(num, den);
    if (SDL_Renderer* r = present_renderer()) {
        const int s = sw_present_scale();
        g_logical_w = s * num * 480 / den;
        SDL_RenderSetLogicalSize(r, g_logical_w, s * 480);
    }
    refresh_widescreen_projection();
}

}  // namespace

void present_adaptive_aspect(int w, int h, int max_num, int max_den, int* num, int* den) {
    *num = 4;
    *den = 3;
    if (w <= 0 || h <= 0) return;
    if (4LL * h < 3LL * (w - 1)) {
        if (max_num >= 1 && max_den >= 1 && 1LL * max_den * w >= 1LL * h * max_num) {
            *num = max_num;
            *den = max_den;
        } else {
            const int g = std::gcd(w, h);
            *num = w / g;
            *den = h / g;
        }
    }
}

void present_set_host_hooks(const PresentHostHooks* hooks) { s_hooks = hooks; }

double present_fast_forward_target() {
    return (s_hooks && s_hooks->fast_forward_multiplier) ? s_hooks->fast_forward_multiplier() : 1.0;
}

int present_fast_forward_toggle_mode() {
    return (s_hooks && s_hooks->fast_forward_toggle_mode) ? s_hooks->fast_forward_toggle_mode() : 0;
}

void present_set_netplay_view(const PresentNetplayView* view) { s_view = view ? view : &kSessionView; }

int present_netplay_active() { return s_view->active() ? 1 : 0; }

bool runtime_perf_parse_interval(const char* text, unsigned* ms) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (!end || *end != '\0') return false;
    *ms = unsigned(std::clamp<long long>(v, 250, 600000));
    return true;
}

bool runtime_perf_parse_bench_window(const char* text, std::uint64_t* start, std::uint64_t* end) {
    if (!text) return false;
    auto digits = [](const char*& p, std::uint64_t* out) {
        if (*p < '0' || *p > '9') return false;
        std::uint64_t v = 0;
        while (*p >= '0' && *p <= '9') {
            const std::uint64_t d = std::uint64_t(*p - '0');
            if (v > (UINT64_MAX - d) / 10) return false;
            v = v * 10 + d;
            ++p;
        }
        *out = v;
        return true;
    };
    const char* p = text;
    std::uint64_t a = 0, b = 0;
    if (!digits(p, &a) || *p++ != ':' || !digits(p, &b) || *p != '\0') return false;
    if (a < 1 || b <= a) return false;
    *start = a;
    *end = b;
    return true;
}

void runtime_perf_configure_from_env() {
    RuntimePerf& p = g_runtime_perf;
    p.read = 1;
    p.enabled = env_on("PSX_RUNTIME_PERF_DIAG") ? 1 : 0;
    p.bench = 0;
    p.bench_started = 0;
    p.bench_done = 0;
    p.have_last = false;
    p.interval_ms = 5000;
    if (!p.enabled) return;
    p.freq = std::max<std::uint64_t>(1, psx_host_frequency());
    if (const char* v = std::getenv("PSX_RUNTIME_PERF_DIAG_MS")) {
        unsigned ms = 0;
        if (runtime_perf_parse_interval(v, &ms)) {
            p.interval_ms = ms;
        } else {
            psx_message("ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'", v);
        }
    }
    if (const char* v = std::getenv("PSX_BENCH_WINDOW")) {
        if (runtime_perf_parse_bench_window(v, &p.bench_start, &p.bench_end)) {
            p.bench = 1;
        } else {
            psx_message(
                "ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > start)", v);
        }
    }
    const char* ex = std::getenv("PSX_BENCH_EXIT");
    p.bench_exit = (ex && std::strcmp(ex, "1") == 0) ? 1 : 0;
    char bench[64] = "";
    if (p.bench)
        std::snprintf(bench, sizeof bench, ", bench=%llu:%llu", (unsigned long long)p.bench_start,
                      (unsigned long long)p.bench_end);
    psx_message_out("runtime perf diagnostics enabled: interval=%u ms%s", p.interval_ms, bench);
}

VblankPresentStats vblank_present_stats() {
    return {s_stat_vblanks.load(std::memory_order_relaxed), s_stat_presents.load(std::memory_order_relaxed),
            s_stat_black.load(std::memory_order_relaxed), s_stat_skipped.load(std::memory_order_relaxed)};
}

// The OpenGL render thread: started on the first vblank when asked for,
// then one frame boundary per emulated frame. Frame generation runs only on
// the render thread; while it is asked for, every vblank hands it the
// display and guest rates.
static void render_thread_vblank() {
    if (!g_render_thread) return;
    static bool s_render_thread_tried = false;
    if (!s_render_thread_tried) {
        s_render_thread_tried = true;
        gl_renderer_set_present_thread(g_present_thread, g_present_thread_slots);
        gl_pt_set_window_swap([] { gl_present_detail::gl_window_swap(); });
        if (g_gl_active && gr_backend() == GR_OPENGL &&
            gl_renderer_render_thread_start(g_render_thread_frames)) {
            apply_present_cadence();
            log_present_cadence();
            psx_message_out("render thread on (OpenGL, %d frame(s) in flight)", g_render_thread_frames);
            if (g_frame_generation) {
                gl_renderer_set_frame_generation_method(g_frame_generation_method);
                gl_renderer_set_frame_generation(1);
                psx_message_out("Smooth motion (frame generation) on (render thread, from surplus only)");
            }
        } else {
            psx_message_out(
                "render thread requested but not started (needs the OpenGL backend without netplay, frame "
                "interpolation or a 24-bit display)");
            if (g_frame_generation)
                psx_message_out("Smooth motion (frame generation) needs the render thread; off");
        }
        std::fflush(stdout);
    }
    if (g_frame_generation && gl_renderer_frame_generation()) {
        // A variable-refresh panel takes frames up to its highest rate; the
        // guest's own rate is the video standard's, not the pacer's.
        const double display_hz =
            (g_video_vsync == 2 && g_host_refresh_max_hz > 0) ? g_host_refresh_max_hz : g_host_refresh_hz;
        gl_renderer_frame_gen_configure(display_hz,
                                        g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0.0);
    }
    gl_renderer_render_thread_frame_boundary();
}

VblankPresentResult sdl_vblank_present_body() {
    VblankPresentResult res{0, 0, -1};
    // A state restore resumes at top level until the first vblank after it.
    psx_scheduler_top_level_resume_clear();
    s_frame_count += 1;
    g_present_diag_hooks.frame_history_note();
    g_present_diag_hooks.latency_ring_frame_begin();
    g_present_diag_hooks.host_frame_stamp(std::uint32_t(s_frame_count), std::uint32_t(g_dirty_ram_insns_run),
                                          0);
    stat_add(s_stat_vblanks);
    frame_report_tick();
    runtime_perf_tick();
    runtime_perf_diag_tick();
    fps_telemetry_tick();
    stack_profile_tick();
    overlay_frame_work();

    int probe_turbo = 0, presented = 0;
    auto end = [&](int skipped) {
        if (skipped) {
            res.skipped = 1;
            stat_add(s_stat_skipped);
        }
        runtime_perf_vblank_end();
        post_load_probe_on_vblank(probe_turbo, presented);
        return res;
    };

    SDL_Window* window = present_window();
    if (!g_headless && s_hooks && s_hooks->drain_events && !s_hooks->drain_events()) return end(0);
    g_present_diag_hooks.latency_ring_restamp_input();

    res.netplay_active = psx_netplay_active();
    // The frame ends here, its input delivered, before anything of it is
    // shown: a match commits its tick and the self-check records or
    // compares it. (No more than two offline pads are ever configured, so
    // the self-check is never held for a multitap switch.)
    if (res.netplay_active) psx_netplay_finish_frame();
    psx_selfcheck_finish_frame(0);

    // The drive's quick catch-up after a state load lasts a number of
    // vblanks; a vblank the rollback or the self-check replays is not one.
    if (!psx_netplay_is_resimulating() && !psx_selfcheck_resim_active()) cdrom_savestate_boost_vblank();

    // Turbo loads.
    const int loading = hook_loading();
    // The shell skipped by the BIOS stand-in runs at turbo speed until the
    // game starts, as a load does.
    const int turbo = (turbo_load_step(loading) || psx_bios_hle_boot_turbo_active()) ? 1 : 0;
    probe_turbo = turbo;
    load_transition_note(std::uint32_t(s_frame_count), std::uint32_t(psx_host_mono_ms()), load_run,
                         cdrom_data_read_active(), loading, turbo);
    const int fmv_skip = fmv_skip_step();
    const int ff_held = (s_hooks && s_hooks->fast_forward_held) ? s_hooks->fast_forward_held() : 0;
    const double ff_mult =
        (s_hooks && s_hooks->fast_forward_multiplier) ? s_hooks->fast_forward_multiplier() : 1.0;

    // Audio: a mute while a movie is skipped; the sink while fast.
    int sink = 0;
    if (psx_audio_sync_enabled() && (psx_bios_hle_boot_turbo_active() || (ff_held && ff_mult != 1.0)))
        sink = 1;
    else if (turbo)
        sink = g_turbo_audio_sink_enabled;
    if (!psx_netplay_is_resimulating() && !psx_selfcheck_resim_active()) {
        // A fast period has no catch-up of its own.
        if (audio_catchup_sink(sink || fmv_skip)) sink = 1;
    }
    psx_audio_present_step(std::uint32_t(s_frame_count), fmv_skip, sink);

    s_presentation_fast_forward = (fmv_skip || turbo) ? 1 : 0;
    if (s_hooks && s_hooks->frame_hooks) s_hooks->frame_hooks();

    adaptive_aspect_step();
    if (g_ws_engaged) {
        refresh_widescreen_projection();
    } else if (fntrace_is_game_started()) {
        g_ws_engaged = 1;
        g_ws_projection_mode = -1;
        refresh_widescreen_projection();
    }

    if (g_headless) return end(1);
    if (window) refresh_host_display_cadence(0, 0);

    bool paced = false;
    if (ff_held) {
        s_presentation_fast_forward = 1;
        unsigned divisor = 4;
        if (ff_mult >= 0) {
            if (ff_mult >= 1 && g_frame_period_ms > 0) {
                const std::uint64_t t = frame_pacer_wait(&s_frame_pacer, g_frame_period_ms / ff_mult);
                perf_add(g_runtime_perf.pacer, t);
                dynres_add_pacer_ticks(t);
            }
            divisor = unsigned(std::max(1.0, std::ceil(ff_mult)));
        }
        turbo_was_down = true;
        turbo_skip = (turbo_skip + 1) % divisor;
        if (turbo_skip != 0) return end(1);
        paced = true;
    } else {
        turbo_skip = 0;
        turbo_was_down = false;
    }
    if (turbo) {
        g_turbo_loads_frames += 1;
        if (g_turbo_load_wall_multiplier > 1 && g_frame_period_ms > 0) {
            dynres_add_pacer_ticks(
                frame_pacer_wait(&s_frame_pacer, g_frame_period_ms / g_turbo_load_wall_multiplier));
            paced = true;
        }
        s_turbo_present_skip = (s_turbo_present_skip + 1) % 30;
        if (s_turbo_present_skip != 0) return end(1);
    }
    if (fmv_skip) {
        s_fmv_skip_present_skip = (s_fmv_skip_present_skip + 1) % 30;
        if (s_fmv_skip_present_skip != 0) return end(1);
    }

    // Not a skip by decision: the match's admission and pacing still run.
    if (netplay_depth24_skip(present_netplay_active())) return end(0);

    if (!res.netplay_active && !psx_selfcheck_resim_active() && !ff_held && !paced &&
        present_should_wall_pace()) {
        const std::uint64_t t = frame_pacer_wait(&s_frame_pacer, g_frame_period_ms);
        g_frame_report_wait_ticks += t;
        perf_add(g_runtime_perf.pacer, t);
        dynres_add_pacer_ticks(t);
    }

    g_present_diag_hooks.latency_ring_mark(1);
    if (gpu_depth24_present_hold_tick()) return end(0);

    // A rollback replay keeps the last picture, showing a live one now and
    // then only while far from its confirmed frontier.
    static NetplayCatchupPresent s_catchup;
    const std::uint32_t sim = psx_netplay_sim_tick();
    const int resim = psx_netplay_is_resimulating() ? 1 : 0;
    const std::uint32_t remaining = resim ? psx_netplay_rb_confirmed_remaining() : 0;
    int log_live = 0;
    if (netplay_catchup_hold(&s_catchup, resim, sim, remaining, resim ? psx_netplay_rb_fmv_media_active() : 0,
                             psx_host_mono_ms(), &log_live)) {
        netplay_hold_last_present_tick();
        return end(0);
    }
    if (log_live)
        psx_message("rb catchup frontier_rem=%u sim=%u target=%u present=live", remaining, sim,
                    psx_netplay_rb_episode_target());

    present_decision();
    presented = 1;
    return end(0);
}

void sdl_vblank_present() {
    sync_guest_cadence_to_video_standard();
    g_present_diag_hooks.frame_trace_present_begin();
    const VblankPresentResult r = sdl_vblank_present_body();
    g_present_diag_hooks.frame_trace_present_end(r.skipped ? 0 : 1);
    render_thread_vblank();
    // Presented or not, the frame's OpenGL work is fenced, so that a run
    // nothing paces stays a bounded number of frames ahead of the driver.
    gl_renderer_frame_end();
    psx_selfcheck_flush_load();
    // The vblank is measured whole, the render thread's boundary included.
    dynres_tick();
    if (!r.netplay_active) return psx_netplay_rb_flush_resume();
    // A match admits the next frame first (unless the session goes back to
    // the lobby), skipped vblanks too.
    if (!psx_return_to_lobby_requested() && s_hooks && s_hooks->netplay_admit) s_hooks->netplay_admit();
    psx_netplay_rb_flush_resume();
    // A replay runs unpaced, and so does a frame the match's catch-up
    // budget grants to a seat that fell behind (not while a 24-bit movie
    // shows).
    if (r.skipped || psx_return_to_lobby_requested() || psx_netplay_is_resimulating() ||
        psx_netplay_rb_tip_holding())
        return;
    if (!gpu_display_is_depth24() && psx_netplay_catchup_budget() > 0) {
        psx_netplay_catchup_consume_frame();
        return;
    }
    if (present_should_wall_pace())
        perf_add(g_runtime_perf.pacer, frame_pacer_wait(&s_frame_pacer, g_frame_period_ms));
    g_present_diag_hooks.latency_ring_mark(1);
}

void present_after_state_load() {
    ++s_fmv_timeline_epoch;
    dynres_note_hold(2.0);
    post_load_probe_arm_from_env();
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 1;
    smooth_60_reset();
    s_frame_pacer = 0;
    s_fps_last_time = 0;
    s_fps_last_frame = 0;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    s_d24_cutover_blank = 0;
    s_d24_saw_gap = 0;
    s_d24_prev_mdec = info.depth24 ? 1 : 0;
}

int present_after_rollback_load() {
    ++s_fmv_timeline_epoch;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const bool deep = info.depth24 != 0;
    const bool movie =
        deep || mdec_recently_active(8) || cdrom_fmv_stream_pending() || cdrom_xa_stream_active();
    g_audio_cycle_resync = 1;
    s_d24_cutover_blank = 0;
    if (!movie) return 0;
    s_d24_saw_gap = 0;
    s_d24_prev_mdec = (deep || mdec_recently_active(8)) ? 1 : 0;
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 1;
    return 1;
}

int present_forced_after_load() { return s_force_present_after_load; }

int audio_catchup_step(AudioCatchup* st, const AudioCatchupInput& in) {
    int fast = in.fast;
    // Leaving a sink the catch-up did not start counts as still fast.
    if (!fast && in.sink_was_active) fast = st->active ? 0 : 1;
    if (!in.paced) {
        st->active = 0;
    } else if (in.consumed < st->last_consumed || in.deadline == 0 || fast || in.period == 0 ||
               in.now < in.deadline) {
        st->active = 0;
    } else if (in.consumed > st->last_consumed && in.now - in.deadline >= in.period) {
        st->active = 1;
    }
    st->last_consumed = in.consumed;
    if (!st->active || !(in.target_ms > 0) || !(in.rate > 0)) return 0;
    const double queued = std::max(0.0, double(in.write_pos) - in.read_pos);
    return in.target_ms <= queued * 1000.0 / in.rate ? 1 : 0;
}

int net_fmv_present_div_parse(const char* text) {
    if (!text || *text < '0' || *text > '9') return 2;
    unsigned v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || v > 8) return 2;
        v = v * 10 + unsigned(*p - '0');
    }
    return (v >= 1 && v <= 8) ? int(v) : 2;
}

void present_session_reset() {
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 0;
    s_fps_base_title[0] = '\0';
    s_fps_last_time = 0;
    s_fps_last_frame = 0;
    s_frame_pacer = 0;
    s_turbo_present_skip = 0;
    s_fmv_skip_present_skip = 0;
    s_netplay_depth24_present_skip = 0;
    s_fmv_skip_hold = 0;
    s_fmv_skip_last_mdec = 0;
    s_d24_prev_mdec = 0;
    s_d24_saw_gap = 0;
    s_d24_cutover_blank = 0;
    psx_audio_present_reset();
    s_audio_catchup = AudioCatchup{};
    gpu_vblank_clear_deferred_present();
    sw_present_session_reset();
}

// Present cadence: the guest's NTSC or PAL period, the host panel's refresh probe, the swap
// interval, the cadence log line, the display-timing JSON and the wall-clock frame pacer.

#include "gpu/present/frame_pacing.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/messages.h"
#include "devices/spu_shadow.h"
#include "devices/video_timing.h"
#include "gpu/core/gpu_render.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/present/display_controls.h"
#include "gpu/present/gl_interpolation.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/host_time.h"
#include "gpu/present/present_diag_hooks.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_neighbours.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/present_window.h"
#include "gpu/present/vblank_present.h"
#include "gpu/present/video_settings.h"
#include "gpu/vulkan/vk_present.h"

namespace {

// Derives the rate at which frames are presented and waits out each frame against the host clock.
// A change of video standard or of panel refresh sets the shared periods in the globals, then the
// swap interval is computed from them and handed to the active presenters. The order matters:
// guest period and host refresh first, pacer period next, swap interval after that, since each
// step reads the previous one's result. The log line and the JSON report the same state through
// the same predicates.
constexpr double kNtscPeriodMs = 1000.0 / 59.94;

// Positive decimal override of a refresh rate, 0 when absent or invalid.
double env_refresh(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return 0.0;
    const double d = std::atof(v);
    return d > 0.0 ? d : 0.0;
}

// Only the first character is tested, so "0" and "01" both count as off while any other non-empty
// text, even "false", counts as on.
bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && *v != '0';
}

// Tests the setting and the OpenGL presenter only. A suspended interpolation or a running headset
// session still counts as on here; gl_renderer_interpolation_owns_cadence tells those apart.
bool interpolation_on() { return g_frame_interpolation != 0 && g_gl_active != 0; }

bool netplay_running() { return psx_netplay_active() != 0; }

double paced_guest_rate() { return g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0.0; }

// The tolerance is 2% of the guest rate. For 59.94 Hz that is about 1.2 Hz, so a 60 Hz panel
// matches and a 144 Hz one does not; for 50 Hz the panel must lie within 49 to 51 Hz.
bool refresh_matches_guest() {
    if (g_guest_frame_period_ms <= 0 || g_host_refresh_hz <= 0) return false;
    const double rate = paced_guest_rate();
    return std::fabs(g_host_refresh_hz - rate) <= 0.02 * rate;
}

}  // namespace

void sync_guest_cadence_to_video_standard() {
    const int gen = int(psx_video_timing_generation());
    if (gen == g_video_timing_generation_seen) return;
    g_video_timing_generation_seen = gen;
    // The generation is already recorded as seen, so while this flag is set a change of standard
    // is consumed without touching either period.
    if (g_mod_native_vblank_rate) return;
    const bool pal = psx_video_timing_is_pal() != 0;
    const double period = pal ? 20.0 : kNtscPeriodMs;
    // Exact comparison works because the period is assigned from these same two constants; a new
    // generation with the same standard stops here.
    if (period == g_guest_frame_period_ms) return;
    g_guest_frame_period_ms = period;
    g_frame_period_ms = period;
    psx_message_out("guest video standard %s: pacing %.2f Hz", pal ? "PAL" : "NTSC", pal ? 50.0 : 59.94);
    std::fflush(stdout);
    if (present_window()) {
        // Both overrides are needed: the panel itself has not changed, so an ordinary probe could
        // return early and leave the pacer on the plain guest period instead of the panel's.
        refresh_host_display_cadence(1, 1);
        log_present_cadence();
    }
    present_apply_interpolation();
}

void present_apply_interpolation() {
    if (!interpolation_on()) return;
    // The source rate comes from the pacer period, not the guest period, so this must run after
    // the pacer period is settled. With no pacer period the rate is 0, which makes the renderer
    // turn interpolation off.
    gl_renderer_set_interpolation(1, g_host_refresh_hz, g_frame_interpolation_fps,
                                  g_frame_period_ms > 0 ? 1000.0 / g_frame_period_ms : 0.0,
                                  g_frame_interpolation_blend);
    gl_renderer_set_interpolation_source(g_frame_interpolation_source);
}

void present_cadence_apply_refresh(double current) {
    g_host_refresh_hz = current;
    g_frame_period_ms = g_guest_frame_period_ms;
    const double rate = paced_guest_rate();
    if (current <= 0) {
        psx_message_out("host refresh unknown; keeping %.2f Hz pacing", rate);
    } else if (g_guest_frame_period_ms <= 0) {
        psx_message_out("host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing", current,
                        0.0);
    } else if (std::fabs(current - rate) <= 0.02 * rate) {
        // On a matching panel the pacer adopts the panel's period so the two do not drift apart:
        // at 60 Hz it becomes 16.6667 ms instead of 16.6834 ms, and the guest runs about 0.1%
        // fast.
        g_frame_period_ms = 1000.0 / current;
        psx_message_out("sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)", current,
                        g_frame_period_ms);
    } else {
        psx_message_out("host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing", current,
                        rate);
    }
    std::fflush(stdout);
    // Must follow the assignments above, because the swap interval is chosen from the new refresh
    // and pacer period.
    apply_present_cadence();
    // A target of 0 presents a second follows the panel.
    if (g_frame_interpolation_fps <= 0) present_apply_interpolation();
}

void refresh_host_display_cadence(int force_apply, int ignore_rate_limit) {
    SDL_Window* window = present_window();
    std::uint64_t now = psx_host_mono_ms();
    const int display = window ? SDL_GetWindowDisplayIndex(window) : -1;
    // Moving to another display bypasses the one-second limit, but force_apply alone does not. The
    // test against now keeps the unsigned subtraction from wrapping.
    if (!ignore_rate_limit && display == g_host_refresh_display_idx && g_host_refresh_last_probe_ms != 0 &&
        g_host_refresh_last_probe_ms <= now && now - g_host_refresh_last_probe_ms < 1000) {
        return;
    }
    // 0 means never probed, so a probe at clock value 0 is stored as 1.
    g_host_refresh_last_probe_ms = now ? now : 1;

    double current = 0.0, highest = 0.0;
    if (display >= 0) {
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
            current = mode.refresh_rate;
            highest = current;
            const int n = SDL_GetNumDisplayModes(display);
            for (int i = 0; i < n; ++i) {
                SDL_DisplayMode m;
                // Only modes of the current resolution count towards the highest refresh; a faster
                // mode at another size is ignored.
                if (SDL_GetDisplayMode(display, i, &m) == 0 && m.w == mode.w && m.h == mode.h &&
                    m.refresh_rate > highest) {
                    highest = m.refresh_rate;
                }
            }
        }
    }
    if (const double o = env_refresh("PSX_HOST_REFRESH_HZ"); o > 0) current = o;
    if (const double o = env_refresh("PSX_HOST_REFRESH_MAX_HZ"); o > 0) highest = o;
    // Keeps the maximum from falling below the current rate, for example when only the current
    // rate is overridden, to 144, on a 60 Hz panel.
    g_host_refresh_max_hz = highest > current ? highest : current;

    // Changes of up to 0.05 Hz are taken as the same refresh, so periodic probes neither print nor
    // reapply the cadence.
    if (display == g_host_refresh_display_idx && !force_apply &&
        std::fabs(current - g_host_refresh_hz) <= 0.05) {
        return;
    }
    g_host_refresh_display_idx = display;
    present_cadence_apply_refresh(current);
}

int host_driver_vsync_unreliable() {
    // Behind the OpenGL render thread, NVIDIA's driver leaves a window that
    // is not in exclusive fullscreen to the desktop compositor, and its
    // swaps are not synchronised: the wall-clock pacer alone paces them.
    // PSX_TRUST_DRIVER_VSYNC trusts the driver anyway.
    static const int trust = env_on("PSX_TRUST_DRIVER_VSYNC") ? 1 : 0;
    if (trust) return 0;
    return g_video_renderer == 1 && g_gl_active && gr_backend() == GR_OPENGL &&
                   present_window_fullscreen().mode != 2 && gl_renderer_render_thread_active() &&
                   gl_renderer_vendor_is_nvidia()
               ? 1
               : 0;
}

int present_effective_swap_interval() {
    if (g_netplay_vsync_forced_off || interpolation_on() || g_present_vsync_disabled || netplay_running() ||
        host_driver_vsync_unreliable()) {
        return 0;
    }
    if (g_frame_period_ms <= 0) return 0;
    // A panel slower than 98% of the pacer rate would hold the guest back if swaps blocked on it.
    // With the pacer at 59.94 Hz the floor is about 58.7 Hz: a 50 Hz panel gets interval 0, a 144
    // Hz one keeps the requested interval.
    if ((g_video_vsync == 1 || g_video_vsync == -1) && g_host_refresh_hz > 0 &&
        g_host_refresh_hz >= 0.98 * (1000.0 / g_frame_period_ms)) {
        return g_video_vsync;
    }
    return 0;
}

void apply_present_cadence() {
    const int interval = present_effective_swap_interval();
    // Every presenter in use swaps with the interval chosen here.
    if (g_gl_active) gl_renderer_set_swap_interval(interval);
    if (g_vk_active) vk_renderer_set_present_mode(interval);
    if (SDL_Renderer* r = present_renderer()) SDL_RenderSetVSync(r, interval != 0);
    g_present_diag_hooks.latency_ring_set_present_mode(interval);
}

int present_should_wall_pace() {
    // Interpolation waits for each in-between present itself.
    if (interpolation_on() && gl_renderer_interpolation_owns_cadence()) return 0;
    // Stays 1 even when driver vsync owns the cadence; the wall clock then acts as a cap.
    return g_frame_period_ms > 0 ? 1 : 0;
}

// Stricter than a nonzero swap interval: the panel must also match the guest rate. A 144 Hz panel
// can have synchronised swaps with a 59.94 Hz guest, yet the wall clock keeps the cadence.
int psx_present_vsync_owns_cadence() {
    return g_video_vsync != 0 && g_video_vsync != 2 && !g_present_vsync_disabled &&
           !host_driver_vsync_unreliable() && g_frame_period_ms > 0 && !interpolation_on() &&
           !g_netplay_vsync_forced_off && !netplay_running() && g_host_refresh_hz > 0 &&
           g_guest_frame_period_ms > 0 && refresh_matches_guest();
}

void log_present_cadence() {
    const double p = g_frame_period_ms;
    const char* prefix = "tessary: present cadence: ";
    auto uncapped = [&] { std::printf("%suncapped (no pacer, no vsync)\n", prefix); };
    // The order of the tests picks the reason printed. Interpolation and forced-off netplay come
    // first because they already force interval 0, whatever the driver or panel.
    auto pacer_lines = [&] {
        if (interpolation_on() || g_netplay_vsync_forced_off) {
            std::printf("%swall-clock pacer (%.4f ms/frame)\n", prefix, p);
        } else if (host_driver_vsync_unreliable()) {
            std::printf("%swall-clock pacer (%.4f ms/frame); driver vsync off (%s)\n", prefix, p,
                        "Windows GL, NVIDIA render thread: DWM composes");
        } else if (present_effective_swap_interval() != 0) {
            std::printf("%swall-clock pacer (%.4f ms/frame); synchronized swaps on %.0f Hz panel\n", prefix,
                        p, g_host_refresh_hz);
        } else if (g_host_refresh_hz > 0) {
            std::printf("%swall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n", prefix, p,
                        g_host_refresh_hz);
        } else {
            std::printf("%swall-clock pacer (%.4f ms/frame); driver vsync off (host refresh unknown)\n",
                        prefix, p);
        }
    };
    if (g_video_vsync == 0 || g_video_vsync == 2) {
        if (p <= 0)
            uncapped();
        else if (g_video_vsync == 0)
            std::printf("%swall-clock pacer (%.4f ms/frame)\n", prefix, p);
        else
            pacer_lines();
    } else if (g_present_vsync_disabled) {
        if (p <= 0)
            uncapped();
        else
            pacer_lines();
    } else {
        // An unknown host refresh needs no test of its own, since refresh_matches_guest is false
        // for it.
        if (!host_driver_vsync_unreliable() && p > 0 && !interpolation_on() && !g_netplay_vsync_forced_off &&
            !netplay_running() && refresh_matches_guest()) {
            std::printf("%sdriver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n", prefix,
                        g_host_refresh_hz, p);
        } else if (p <= 0) {
            uncapped();
        } else {
            pacer_lines();
        }
    }
    std::fflush(stdout);
}

int psx_display_timing_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    const int pal = psx_video_timing_is_pal() ? 1 : 0;
    char swaps[2048];
    gl_renderer_swap_timing_json(swaps, sizeof swaps);
    // The high-quality SPU mix: whether it runs, whether its output is in
    // use and how its verifier judged the last window.
    SpuShadowInfo spu{};
    spu_shadow_get_info(&spu);
    // guest_hz is the nominal rate of the video standard, while pacer_hz is the rate really paced,
    // 0 when uncapped. The swaps text is inserted between braces as it stands.
    const int n = std::snprintf(
        buf, std::size_t(size),
        "\"pal\":%d,\"guest_hz\":%.6f,\"pacer_hz\":%.6f,\"host_hz\":%.3f,\"vsync_requested\":%d,"
        "\"swap_requested\":%d,\"vsync_owns_clock\":%d,\"fast_forward\":%d,\"spu_hq_enabled\":%d,"
        "\"spu_hq_proven\":%d,\"spu_hq_reverts\":%llu,\"spu_hq_correlation\":%.6f,\"spu_hq_level_ratio\":%."
        "6f,"
        "\"spu_hq_gain\":%.6f,\"fast_forward_target\":%.1f,\"fast_forward_toggle_mode\":%d,\"swaps\":{%s}",
        pal, pal ? 50.0 : 59.94, g_frame_period_ms > 0 ? 1000.0 / g_frame_period_ms : 0.0, g_host_refresh_hz,
        g_video_vsync, present_effective_swap_interval(), psx_present_vsync_owns_cadence(),
        s_presentation_fast_forward, spu.active ? 1 : 0, spu.proven ? 1 : 0, (unsigned long long)spu.reverts,
        double(spu.last_correlation), double(spu.last_level_ratio), double(spu.gain),
        present_fast_forward_target(), present_fast_forward_toggle_mode(), swaps);
    // A text cut short would not parse: too small a buffer gets nothing.
    if (n < 0 || n >= size) {
        buf[0] = '\0';
        return 0;
    }
    return n;
}

std::uint64_t frame_pacer_wait(std::uint64_t* deadline, double period_ms) {
    // Written as a negated comparison so that a NaN period is rejected too.
    if (!deadline || !(period_ms > 0)) return 0;
    const std::uint64_t freq = psx_host_frequency();
    const std::uint64_t period = std::uint64_t(period_ms / 1000.0 * double(freq));
    const std::uint64_t now = psx_host_counter();
    // Re-anchoring after a long stall avoids a burst of unpaced catch-up frames. With a period of
    // 100 ticks and a deadline of 1000, a call at 2200 sets the deadline to 2300, while a call at
    // 1050 returns at once and sets 1100.
    if (*deadline == 0 || now >= *deadline + 12 * period) {
        *deadline = now + period;
        return 0;
    }
    std::uint64_t waited = 0;
    // The next deadline is counted from the old one, not from the time of waking, so a late
    // wake-up shortens the following wait instead of lowering the average rate.
    if (now < *deadline) waited = psx_host_wait_until(*deadline, freq, period);
    *deadline += period;
    return waited;
}

// Video settings while a game runs: internal-resolution scale, live resolution changes,
// scanlines, native-wide, the widescreen projection, and the window's fullscreen mode and size.

#include "gpu/present/video_settings.h"

#include <SDL.h>
#include <SDL_vulkan.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numeric>

#include "base/messages.h"
#include "core/neighbour_services.h"
#include "devices/gte_projection.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_split.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/present/dynres.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/present_window.h"
#include "gpu/present/vblank_present.h"
#include "mods/host_enhancements.h"

namespace {

std::mutex g_video_res_applied_mutex;
std::atomic<std::uint8_t> g_video_res_live_capable{0};
std::atomic<std::uint8_t> g_video_res_live_failed{0};

int ceil_div(long long a, long long b) { return int((a + b - 1) / b); }

// ceil(lines x milli / 1000).
long long supersampled(long long lines, int milli) { return (lines * milli + 999) / 1000; }

int primary_display_lines() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return 0;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0) return 0;
    return video_display_lines(mode.h, 1.0f);
}

int window_display_lines() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return 0;
    SDL_Window* w = present_window();
    int idx = w ? SDL_GetWindowDisplayIndex(w) : 0;
    if (idx < 0) idx = 0;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(idx, &mode) != 0) return 0;
    int lines = mode.h;
    if (w) {
        // Pixel density of the window's drawable against its logical size.
        int lw = 0, lh = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(w, &lw, &lh);
        SDL_GL_GetDrawableSize(w, &pw, &ph);
        lines = video_display_lines(mode.h, lh > 0 && ph > 0 ? float(ph) / float(lh) : 1.0f);
    }
    if (g_video_match_max_lines > 0 && lines > g_video_match_max_lines) {
        lines = g_video_match_max_lines;
    }
    return lines;
}

// Only the OpenGL renderer can change its internal scale in place.
bool live_capable() { return gl_renderer_internal_scale_live_capable() != 0; }

}  // namespace

std::int32_t requested_internal_resolution() {
    if (g_video_internal_res_env) return g_video_internal_res_env;
    // A mod asks in lines (0 when it does not ask).
    if (const std::uint32_t lines = psx_mod_internal_resolution_request()) return std::int32_t(lines);
    return g_video_internal_res;
}

int video_display_lines(int mode_height, float density) {
    if (mode_height <= 0) return 0;
    if (density <= 0) density = 1.0f;
    return int(double(mode_height) * double(density) + 0.5);
}

std::int32_t effective_internal_resolution() {
    std::int32_t code = requested_internal_resolution();
    return code == -2 ? -1 : code;
}

int psx_resolve_internal_scale_ss_cap(int request, int ref_lines, int display_lines, int max_scale,
                                      int ss_milli, int match_max_lines) {
    if (max_scale < 1) max_scale = 1;
    const int ref = ref_lines > 0 ? ref_lines : 240;
    if (request <= -101 && request >= -132) return std::min(-100 - request, max_scale);
    const int factor = ss_milli > 1000 ? std::min(ss_milli, 4000) : 1000;
    long long target = 0;
    if (request == -1) {
        if (display_lines <= 0) return 1;
        target = supersampled(display_lines, factor);
    } else if (request >= 2) {
        target = std::min(supersampled(request, factor), 34560LL);
    } else {
        return 1;
    }
    int scale = target <= ref ? 1 : std::clamp(ceil_div(target, ref), 1, max_scale);
    if (request == -1 && match_max_lines > 0) {
        const int cap = (match_max_lines == 1 || match_max_lines <= ref)
                            ? 1
                            : std::clamp(ceil_div(match_max_lines, ref), 1, max_scale);
        scale = std::min(scale, cap);
    }
    return scale;
}

void apply_internal_resolution(int display_lines) {
    std::int32_t request = requested_internal_resolution();
    if (request == 0) return;
    if (request == -2) request = -1;
    const int max_scale = g_video_renderer == 1 ? 32 : 4;
    int ss = g_video_ss_milli;
    if (g_video_ss_disable_at_lines > 0 && primary_display_lines() >= g_video_ss_disable_at_lines) {
        ss = 1000;
    }
    g_video_scale = psx_resolve_internal_scale_ss_cap(request, g_video_ref_lines, display_lines, max_scale,
                                                      ss, g_video_match_max_lines);
}

namespace {

// After a live resolution change, whatever its outcome: dynamic resolution
// follows what is wanted now (the environment's choice first). When it was
// already wanted and runs, it is left as it is; otherwise it is rebuilt,
// and switched on when the renderer's surfaces leave room to step.
int apply_live_scale(int code, int dynres, int ss_milli);

void dynres_follow_up(int was_requested, bool rebuilt) {
    const int wanted = g_video_dynres_env >= 0 ? g_video_dynres_env : g_video_dynres;
    if (!wanted) {
        dynres_set_enabled(false);
        return;
    }
    if (was_requested && dynres_enabled()) return;
    // A scale the renderer took has rebuilt it already.
    if (!rebuilt) dynres_setup();
    if (!dynres_enabled() && gl_renderer_dynamic_resolution_ceiling() > 1) dynres_set_enabled(true);
}

}  // namespace

int video_resolution_note_live_capable() {
    const bool capable = g_gl_active && g_video_scale_applies && live_capable();
    g_video_res_live_capable.exchange(capable ? 1 : 0);
    return capable ? 1 : 0;
}

void psx_video_config_telemetry(PsxVideoConfigTelemetry* out) {
    if (!out) return;
    *out = PsxVideoConfigTelemetry{};
    out->renderer = g_headless ? 0 : g_gl_active ? 2 : g_vk_active ? 3 : 1;
    out->internal_resolution = effective_internal_resolution();
    out->aspect_num = g_video_aspect_num;
    out->aspect_den = g_video_aspect_den;
    out->widescreen = g_ws_engaged && g_video_aspect_num * 3 != g_video_aspect_den * 4 ? 1 : 0;
}

int video_resolution_apply_live(int code, int dynres, int ss_milli) {
    const int was_requested = g_video_dynres;
    const int live = apply_live_scale(code, dynres, ss_milli);
    dynres_follow_up(was_requested, live != 0);
    return live;
}

namespace {

// The scale part of a live change: 1 when the renderer took the new scale.
int apply_live_scale(int code, int dynres, int ss_milli) {
    g_video_internal_res = code;
    g_video_dynres = dynres ? 1 : 0;
    if (ss_milli >= 1000 && ss_milli <= 4000) g_video_ss_milli = ss_milli;
    const int kept_scale = g_video_scale;
    if (video_resolution_note_live_capable()) {
        if (requested_internal_resolution() == 0) g_video_scale = g_title_scale;
        apply_internal_resolution(window_display_lines());
        const int s = gl_renderer_set_internal_scale_live(g_video_scale);
        if (s <= 0) {
            g_video_scale = kept_scale;
            g_video_res_live_failed.exchange(1);
            psx_message_out("internal resolution change needs a relaunch (live change unavailable)");
            std::fflush(stdout);
            return 0;
        }
        g_video_scale = s;
        gl_renderer_set_dynamic_resolution(
            (g_video_dynres_env >= 0 ? g_video_dynres_env : g_video_dynres) ? 1 : 0);
        dynres_setup();
        psx_message_out("internal scale %dx (live)", s);
        std::fflush(stdout);
        {
            std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
            g_video_res_applied_ir = dynres ? -2 : code;
            g_video_res_applied_ss = g_video_ss_milli;
        }
        g_video_res_live_failed.exchange(0);
        return 1;
    }
    g_video_scale = kept_scale;
    g_video_res_live_failed.exchange(1);
    psx_message_out("internal resolution change needs a relaunch (live change unavailable)");
    std::fflush(stdout);
    return 0;
}

}  // namespace

void psx_video_resolution_applied(int* ir, int* ss, int* capable, int* failed) {
    {
        std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
        if (ir) *ir = g_video_res_applied_ir;
        if (ss) *ss = g_video_res_applied_ss;
    }
    if (capable) *capable = g_video_res_live_capable.load();
    if (failed) *failed = g_video_res_live_failed.load();
}

void psx_video_resolution_record_applied(int ir, int ss) {
    std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
    g_video_res_applied_ir = ir;
    g_video_res_applied_ss = ss;
}

void video_resolution_session_reset() {
    {
        std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
        g_video_res_applied_ir = 0;
        g_video_res_applied_ss = 1000;
    }
    g_video_res_live_capable.exchange(0);
    g_video_res_live_failed.exchange(0);
}

int psx_video_set_scanlines(int on, float strength) {
    // A strength outside 0..1 keeps the one in force. Scanlines are drawn
    // by the OpenGL presenter only.
    const float in_force = strength >= 0.0f && strength <= 1.0f ? strength : g_video_scanline_strength;
    return gl_renderer_set_scanlines(on, in_force);
}

int psx_video_get_scanlines(float* strength) { return gl_renderer_get_scanlines(strength); }

void psx_ws_set_native_wide(int on) {
    g_ws_projection_mode = -1;
    g_ws_native_wide = on ? 1 : 0;
    refresh_widescreen_projection();
}

int psx_ws_get_native_wide() { return g_ws_native_wide; }

void psx_video_resolution_info(PsxVideoResolutionInfo* out) {
    *out = PsxVideoResolutionInfo{};
    out->preset = effective_internal_resolution();
    out->reference_lines = g_video_ref_lines;
    out->requested_scale = g_video_requested_scale;
    SDL_Window* window = present_window();
    if (!window) return;
    SDL_GetWindowSize(window, &out->window_w, &out->window_h);
    if (g_video_renderer == 1)
        SDL_GL_GetDrawableSize(window, &out->drawable_w, &out->drawable_h);
    else if (g_video_renderer == 2)
        SDL_Vulkan_GetDrawableSize(window, &out->drawable_w, &out->drawable_h);
    else
        out->drawable_w = out->window_w, out->drawable_h = out->window_h;
    out->hidpi_window = (SDL_GetWindowFlags(window) & SDL_WINDOW_ALLOW_HIGHDPI) != 0;
}

void refresh_widescreen_projection() {
    if (g_ws_engaged && !fntrace_is_game_started()) {
        g_ws_engaged = 0;
        g_ws_projection_mode = -1;
        gte_set_display_aspect(4, 3);
        gpu_ws_configure(4, 3, g_ws_anchor_addr, 0, 0);
    }
    if (g_fov_scale > 0 && g_fov_scale != 1.0) {
        gte_set_fov_scale(1000, std::max(1, int(g_fov_scale * 1000.0 + 0.5)));
    } else {
        gte_set_fov_scale(1, 1);
    }
    if (!g_ws_engaged) return;
    const int num = g_video_aspect_num, den = g_video_aspect_den;
    const bool wider = num * 3 > den * 4;
    // A split-screen title shows each seat of a match its own view. Unless
    // the title draws that view through the projection renderer, the game
    // renders native-wide only while it draws the split screen.
    const bool own_view = g_netplay_local_viewport == 1;
    const bool own_view_projection = own_view && g_netplay_local_viewport_projection;
    const bool in_match = own_view && present_netplay_active();
    const bool split = in_match && gpu_last_frame_vertical_split_screen();
    const bool native_wide = in_match && !own_view_projection ? split : g_ws_native_wide != 0;
    int mode, pnum = num, pden = den;
    if (num * 3 == den * 4) {
        mode = 0;
    } else if (!own_view_projection && native_wide) {
        mode = 2;
    } else if (gpu_ws_local_view_only()) {
        mode = 0;
    } else {
        mode = 1;
        // Each half of a split screen gets the whole aspect: the projection
        // of the full display is twice as wide.
        GpuDisplayInfo info{};
        if (split && wider) gpu_get_display_info(&info);
        if (split && wider && !info.depth24 && !info.disabled && info.width > 1 && info.height != 0) {
            const int g = std::gcd(2 * num, den);
            pnum = 2 * num / g;
            pden = den / g;
        }
    }
    if (mode == g_ws_projection_mode && pnum == g_ws_projection_num && pden == g_ws_projection_den) {
        return;
    }
    g_ws_projection_mode = mode;
    g_ws_projection_num = pnum;
    g_ws_projection_den = pden;
    if (mode == 1)
        gte_set_display_aspect(pnum, pden);
    else
        gte_set_display_aspect(4, 3);
    gpu_ws_configure(pnum, pden, g_ws_anchor_addr, g_ws_hud_sprt, mode);
}

PsxWindowFullscreen& present_window_fullscreen() {
    static PsxWindowFullscreen s_window_fullscreen{};
    return s_window_fullscreen;
}

namespace {

// SDL2 has no call that waits for the window manager, and positions a
// window by the frame it last heard of: moved while its frame is still
// coming or going, the window lands off by the frame's size (under a
// window manager a borderless window at the display's origin ended up at
// (-2, -44)). These steps pump the window's events until what was asked
// shows, for a short while at most; without a window manager everything
// shows at once.
constexpr Uint32 kSettleMs = 500;

template <typename Done>
bool settle(Done done) {
    const Uint32 start = SDL_GetTicks();
    for (;;) {
        SDL_PumpEvents();
        if (done()) return true;
        if (SDL_GetTicks() - start >= kSettleMs) return false;
        SDL_Delay(4);
    }
}

// Whether the window manager has put a frame around the window (its frame
// extents, as SDL knows them, are not all zero).
bool framed(SDL_Window* w) {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0) return false;
    return (top | left | bottom | right) != 0;
}

// Sets the border and waits until the frame has come (only when the window
// had one before: without a window manager none comes) or gone.
void set_border(SDL_Window* w, bool bordered, bool frame_expected) {
    SDL_SetWindowBordered(w, bordered ? SDL_TRUE : SDL_FALSE);
    if (bordered && frame_expected)
        settle([w] { return framed(w); });
    else if (!bordered)
        settle([w] { return !framed(w); });
}

// Moves and sizes the window and waits until it shows there; a window
// manager that placed it elsewhere meanwhile gets the move once more, now
// that SDL knows the window's frame.
void place(SDL_Window* w, int x, int y, int width, int height) {
    auto there = [&] {
        int px = 0, py = 0, pw = 0, ph = 0;
        SDL_GetWindowPosition(w, &px, &py);
        SDL_GetWindowSize(w, &pw, &ph);
        return px == x && py == y && (width <= 0 || (pw == width && ph == height));
    };
    if (width > 0 && height > 0) SDL_SetWindowSize(w, width, height);
    SDL_SetWindowPosition(w, x, y);
    if (settle(there)) return;
    SDL_SetWindowPosition(w, x, y);
    settle(there);
}

}  // namespace

int psx_window_fullscreen_set(SDL_Window* w, PsxWindowFullscreen* st, int mode) {
    if (!w || !st || mode < 0 || mode > 2) return -1;
    if (mode == st->mode) return 0;
    if (st->mode == 0) {
        const Uint32 flags = SDL_GetWindowFlags(w);
        st->maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
        st->resizable = (flags & SDL_WINDOW_RESIZABLE) != 0;
        st->bordered = (flags & SDL_WINDOW_BORDERLESS) == 0;
        if (st->maximized) SDL_RestoreWindow(w);
        SDL_GetWindowPosition(w, &st->x, &st->y);
        SDL_GetWindowSize(w, &st->w, &st->h);
        st->cursor_visible = SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
        st->framed = framed(w);
    }
    if (mode == 1) {
        const int idx = SDL_GetWindowDisplayIndex(w);
        SDL_Rect b;
        if (idx < 0 || SDL_GetDisplayBounds(idx, &b) != 0) return -1;
        if (SDL_SetWindowFullscreen(w, 0) != 0) return -1;
        SDL_RestoreWindow(w);
        set_border(w, false, false);
        SDL_SetWindowResizable(w, SDL_FALSE);
        place(w, b.x, b.y, b.w, b.h);
        st->mode = 1;
        SDL_ShowCursor(SDL_DISABLE);
        return 0;
    }
    SDL_DisplayMode chosen{};
    if (mode == 2) {
        const int idx = SDL_GetWindowDisplayIndex(w);
        SDL_DisplayMode desk;
        if (idx < 0 || SDL_GetDesktopDisplayMode(idx, &desk) != 0) return -1;
        if (!SDL_GetClosestDisplayMode(idx, &desk, &chosen)) return -1;
        if (const char* hz = std::getenv("PSX_EXCLUSIVE_REFRESH_HZ"); hz && *hz) {
            const double asked = std::atof(hz);
            if (asked >= 30.0 && asked <= 1000.0) {
                SDL_DisplayMode want = desk, got;
                want.refresh_rate = int(asked + 0.5);
                if (SDL_GetClosestDisplayMode(idx, &want, &got) && got.w == desk.w && got.h == desk.h &&
                    std::abs(got.refresh_rate - asked) <= asked * 0.002) {
                    chosen = got;
                }
            }
        }
    }
    if (SDL_SetWindowFullscreen(w, 0) != 0) return -1;
    if (mode == 2 && SDL_SetWindowDisplayMode(w, &chosen) != 0) return -1;
    SDL_RestoreWindow(w);
    set_border(w, st->bordered, st->framed);
    SDL_SetWindowResizable(w, st->resizable ? SDL_TRUE : SDL_FALSE);
    place(w, st->x, st->y, st->w, st->h);
    if (mode == 0) {
        if (st->maximized) SDL_MaximizeWindow(w);
        st->mode = 0;
        SDL_ShowCursor(st->cursor_visible ? SDL_ENABLE : SDL_DISABLE);
        return 0;
    }
    if (SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN) != 0) return -1;
    st->mode = 2;
    SDL_ShowCursor(SDL_DISABLE);
    return 0;
}

extern "C" int psx_debug_window_size(int width, int height) {
    SDL_Window* w = present_window();
    if (!w || width < 64 || height < 64 || width > 16384 || height > 16384) return 0;
    SDL_SetWindowSize(w, width, height);
    return 1;
}

// Renderer choice, internal resolution and supersampling, the game window's size, and the headless
// and windowed front ends with their per-frame host hooks.

#include "host/host_video.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "config/video_values.h"
#include "debug/crash_trace.h"
#include "debug/video_telemetry.h"
#include "devices/audio_ring.h"
#include "devices/audio_trace.h"
#include "devices/spu.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_triangle_setup.h"
#include "gpu/core/gpu_vblank.h"
#include "gpu/core/gpu_ws_ui.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_post.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_renderer_vram.h"
#include "gpu/gl/gl_settings.h"
#include "gpu/present/dynres.h"
#include "gpu/present/frame_pacing.h"
#include "gpu/present/gl_interpolation.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/present_window.h"
#include "gpu/present/sw_present.h"
#include "gpu/present/vblank_present.h"
#include "gpu/present/video_settings.h"
#include "gpu/vulkan/vk_present.h"
#include "gpu/vulkan/vk_renderer.h"
#include "host/host_bezel.h"
#include "host/host_card_claim.h"
#include "host/host_config_load.h"
#include "host/host_diag.h"
#include "host/host_events.h"
#include "host/host_fast_forward.h"
#include "host/host_globals.h"
#include "host/host_loops.h"
#include "host/host_menu_present.h"
#include "host/host_mod_services.h"
#include "host/host_netplay_link.h"
#include "host/host_osd.h"
#include "host/host_pad_delivery.h"
#include "host/host_pause.h"
#include "host/host_player_devices.h"
#include "host/host_rumble.h"
#include "host/host_runtime_files.h"
#include "host/host_sdl.h"
#include "host/host_shutdown.h"
#include "host/host_video_look.h"
#include "host/host_window_icon.h"
#include "host/psx_host_menu.h"
#include "host/psx_menu_host.h"
#include "host/rewind.h"
#include "host/savestate_menu_overlay.h"
#include "mods/mod_netplay.h"
#include "psx_interrupts.h"

namespace {

const char* backend_name(int b) { return b == GR_VULKAN ? "vulkan" : b == GR_OPENGL ? "opengl" : "software"; }

// The OpenGL renderer on the game window, with the configured swap
// interval.
bool host_gl_context_init() {
    gl_renderer_set_swap_interval(g_video_vsync != 0 ? 1 : 0);
    return gl_renderer_init_context(host_sdl_window()) != 0;
}

// The Vulkan renderer on the game window (made with Vulkan support). A
// failed bring-up has printed its one line; what it made so far is
// released and the caller switches to the software renderer.
bool host_vk_context_init() {
    // Vsync off asks for immediate presentation, on for mailbox.
    vk_renderer_set_present_mode(g_video_vsync != 0 ? 1 : 0);
    if (vk_renderer_init_context(host_sdl_window()) != 0) return true;
    vk_renderer_shutdown();
    return false;
}

// After a failed OpenGL bring-up the software rasteriser draws, at the
// requested scale within its own limit.
void host_gl_fall_back_to_software() {
    gr_set_backend(GR_SOFTWARE);
    gl_renderer_set_cpu_auth_dual(0);
    g_gl_fbo_present = 0;
    s_netplay_gl_present = 0;
    // A match's simulation (and so its picture) stays at the console's
    // own resolution.
    const bool netplay = host_netplay_config().enabled != 0;
    if (netplay) s_netplay_sim_native_scale = 1;
    gr_set_scale(netplay ? 1 : std::min<int>(std::max<int>(g_video_requested_scale, 1), 4));
    g_video_scale = gr_scale();
}

// Before an exit from inside a frame: the exit's origin for the last-run
// report, then the shutdown path (the renderer and SDL are left to the
// process exit).
void host_prepare_exit(const char* origin) {
    psx_crash_trace_set_exit_origin(origin);
    shutdown_runtime();
}

// The host's overlays (on-screen display, rewind strip, save-state menu)
// and the mods' draw hooks, drawn by the OpenGL present over its picture.
const GlPresentServices kGlPresentServices = {host_osd_needs_present, host_osd_image,
                                              host_osd_volume_image,  psx_rewind_overlay_image,
                                              psx_rewind_slide,       psx_host_menu_overlay_image,
                                              psx_host_hud_draw,      psx_host_overlay_draw,
                                              host_osd_present_done,  nullptr};

// The same overlays copied by the Vulkan presenter over its frame, and the
// video telemetry it reports each frame to.
const VkPresentServices kVkPresentServices = {host_osd_image,
                                              host_osd_volume_image,
                                              psx_rewind_overlay_image,
                                              psx_rewind_slide,
                                              psx_host_menu_overlay_image,
                                              host_osd_present_done,
                                              psx_video_telemetry_compose,
                                              psx_video_telemetry_present};

// The HUD hook of the mods, which the OpenGL renderer clears when it shuts
// down.
const GlHostServices kGlHostServices = {psx_host_set_hud_draw_cb};

const PresentHostHooks kPresentHooks = {host_frame_step,
                                        fast_forward_active,
                                        manual_fast_forward_multiplier,
                                        nullptr,
                                        host_prepare_exit,
                                        mod_frame_hooks_run,
                                        host_osd_set_status,
                                        [] { return g_fast_forward_toggle_mode ? 1 : 0; },
                                        host_netplay_frame_barrier};

// Every emulated frame, windowed or headless: an exit asked for by a
// signal or the debug server's quit takes the normal shutdown path here,
// on the emulation thread, so memory cards are flushed and reports written.
void host_vblank() {
    if (psx_exit_requested()) {
        shutdown_runtime();
        std::fflush(nullptr);
        std::exit(0);
    }
    // Headless runs hold still for the runtime menu and the pause stack,
    // both opened through the debug server.
    if (g_headless) {
        runtime_menu_host_loop();
        host_pause_loop();
    }
    host_pads_vblank(g_headless != 0, sdl_vblank_present);
    update_controller_rumble();
    openxr_ready_report_tick(s_frame_count);
    // A second copy started on this copy's cards is told at its start;
    // this one learns of it here, about once a second.
    if (s_frame_count % 60 == 0) host_card_claims_look();
}

// Audio without a device: the trace runs and the SPU's output is drained.
void headless_audio_start() {
    audio_trace_init();
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    spu_set_output_gate(spu_output_suppressed);
}

int headless_front_end() {
    headless_audio_start();
    if (!g_headless_opengl) {
        psx_message_out("headless frontend enabled");
        return 0;
    }
    std::string err;
    if (!host_sdl_init_video_only(&err)) {
        psx_message("hidden OpenGL SDL init failed: %s", err.c_str());
        return 1;
    }
    configure_core_gl_context_attributes();
    if (!host_sdl_create_window("tessary hidden OpenGL validation", 640, 480,
                                HOST_WIN_OPENGL | HOST_WIN_HIDDEN, &err)) {
        psx_message("hidden OpenGL window failed: %s", err.c_str());
        return 1;
    }
    // The hidden context never waits for a display: no swap interval.
    gl_renderer_set_swap_interval(0);
    if (gl_renderer_init_context(host_sdl_window()) == 0) {
        gl_renderer_shutdown();
        host_sdl_destroy_window();
        psx_message("hidden OpenGL validation unavailable; refusing fallback");
        return 1;
    }
    g_gl_active = 1;
    g_video_scale = gr_scale();
    gl_renderer_set_post_aa(g_video_post_aa);
    gl_renderer_set_bloom(g_video_bloom);
    gl_renderer_set_post_shader(g_video_post_shader);
    gl_renderer_set_interpolation(0, 59.94, 0.0, 0.0, 0);
    host_bezel_apply(exe_dir_from_argv(g_main_argc > 0 ? g_main_argv[0] : nullptr));
    psx_message_out("hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)");
    return 0;
}

// An internal resolution that follows the display (or drops supersampling
// on large displays) is measured on the display the OpenGL window opened
// on, at its pixel density: that is the height the picture is shown at.
void host_measure_internal_resolution() {
    const std::int32_t ir = effective_internal_resolution();
    if (!g_video_scale_applies || ir == 0 || (ir != -1 && g_video_ss_disable_at_lines <= 0)) return;
    const int display = host_sdl_window_display_pixel_height();
    int height = display;
    if (g_video_match_max_lines > 0 && height > g_video_match_max_lines) height = g_video_match_max_lines;
    const int ss =
        g_video_ss_disable_at_lines > 0 && g_video_ss_disable_at_lines <= display ? 1000 : g_video_ss_milli;
    const int scale =
        psx_resolve_internal_scale_ss_cap(ir, g_video_ref_lines, height, 32, ss, g_video_match_max_lines);
    gr_set_scale(scale);
    g_video_scale = gr_scale();
    g_video_requested_scale = scale;
    psx_message_out("internal resolution %s: %d px -> %dx requested (supersample %.3gx)",
                    host_internal_resolution_label(ir).c_str(), height, scale, ss / 1000.0);
}

int windowed_front_end(const HostConfig& cfg);

}  // namespace

HostWindowSize host_game_window_size(bool have_bounds, int uw, int uh, int configured_w, int num, int den) {
    HostWindowSize s;
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    int width = 0;
    if (have_bounds) {
        int wanted = 0;
        if (configured_w >= 1) {
            wanted = std::max(configured_w, 640);
        } else {
            const int k = uh >= 720 ? uh / 360 : 2;
            wanted = std::max(num * k * 240 / den, 640);
        }
        width = std::min(uw, wanted);
        if (uh < width * den / num) width = num * uh / den;
    } else {
        width = configured_w >= 1 ? std::max(configured_w, 640) : std::max(num * 480 / den, 640);
    }
    s.w = width;
    s.h = width * den / num;
    return s;
}

bool host_parse_supersample(const char* text, int* milli) {
    if (!text) return false;
    const char* p = text;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long whole = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        whole = whole * 10 + (*p - '0');
        if (whole > 100000) return false;
        ++p;
    }
    long frac = 0;
    int digits = 0;
    if (*p == '.') {
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            if (digits < 3) {
                frac = frac * 10 + (*p - '0');
                ++digits;
            }
            ++p;
        }
    }
    while (digits < 3) {
        frac *= 10;
        ++digits;
    }
    if (*p == 'x' || *p == 'X') ++p;
    if (*p != '\0') return false;
    const long value = whole * 1000 + frac;
    if (value < 1000 || value > 4000) return false;
    *milli = static_cast<int>(value);
    return true;
}

bool host_select_renderer(int configured) {
    // A title whose netplay needs the OpenGL renderer's retained texture
    // banks plays a match on no other renderer.
    const int renderer = g_headless_opengl ? 1 : configured;
    const bool netplay = host_netplay_config().enabled != 0;
    s_netplay_gl_present = 0;
    s_netplay_sim_native_scale = 0;
    gl_renderer_set_cpu_auth_dual(0);
    if (netplay && !psx_mod_netplay_renderer_allowed(renderer)) {
        psx_message(
            "this title's netplay profile requires OpenGL retained textures; select the OpenGL renderer");
        return false;
    }
    int backend = GR_SOFTWARE;
    if (netplay) {
        // Every copy of a match simulates with the software rasteriser as
        // the authority over VRAM; OpenGL, when chosen (and there is a
        // window or a hidden context for it), only presents that picture.
        const bool opengl = renderer == 1 && (!g_headless || g_headless_opengl);
        if (opengl) {
            gl_renderer_set_cpu_auth_dual(1);
            s_netplay_gl_present = 1;
            g_gl_fbo_present = 1;
            backend = GR_OPENGL;
            psx_message_out(
                "netplay \xE2\x80\x94 dual-raster (SW@1x CPU-auth + OpenGL present quality; no FBO "
                "readback)");
            psx_message_out("renderer backend requested: opengl (netplay dual-raster)");
        } else {
            if (renderer == 2)
                psx_message_out(
                    "netplay \xE2\x80\x94 Vulkan present not yet CPU-auth; using software window (was "
                    "vulkan)");
            psx_message_out("renderer backend requested: software (netplay sim)");
        }
        s_netplay_sim_native_scale = 1;
    } else {
        const char* suffix = "";
        if (g_headless_opengl) {
            backend = GR_OPENGL;
            suffix = " (hidden context)";
        } else if (g_headless) {
            backend = GR_SOFTWARE;
            if (configured != 0) suffix = " (headless)";
        } else {
            backend = configured == 2 ? GR_VULKAN : configured == 1 ? GR_OPENGL : GR_SOFTWARE;
        }
        psx_message_out("renderer backend requested: %s%s", backend_name(backend), suffix);
    }
    std::fflush(stdout);
    gr_set_backend(backend);
    gpu_init();
    return true;
}

std::string host_internal_resolution_label(std::int32_t code) {
    for (const PsxIrPreset& row : k_psx_ir_presets) {
        if (row.code == code) return row.label;
    }
    if (code >= 2 && code <= 8640) return std::to_string(code) + " lines";
    return "custom";
}

void host_apply_video_options(const HostConfig& cfg) {
    host_enh_take_resolution();
    g_video_scale = g_title_scale;
    g_video_ss_milli = g_title_ss_milli;
    if (const char* ir = std::getenv("PSX_INTERNAL_RESOLUTION"); ir && *ir) {
        std::int32_t code = 0;
        if (psx_ir_parse(ir, &code)) {
            g_video_internal_res_env = code;
        } else {
            psx_message_out(
                "PSX_INTERNAL_RESOLUTION=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, "
                "or lines)",
                ir);
        }
    }
    if (const char* ss = std::getenv("PSX_SUPERSAMPLE"); ss && *ss) {
        int milli = 0;
        if (host_parse_supersample(ss, &milli)) {
            g_video_ss_milli = milli;
        } else {
            psx_message_out("PSX_SUPERSAMPLE=%s not understood (1.0..4.0)", ss);
        }
    }
    if (const char* aa = std::getenv("PSX_AA_MODE"); aa && *aa) {
        if (std::strcmp(aa, "off") == 0)
            g_video_post_aa = 0;
        else if (std::strcmp(aa, "fxaa") == 0)
            g_video_post_aa = 1;
        else if (std::strcmp(aa, "fxaa_hq") == 0)
            g_video_post_aa = 2;
        else
            psx_message_out("PSX_AA_MODE=%s not understood (off, fxaa, fxaa_hq)", aa);
    }
    const int display_lines = host_sdl_display_pixel_height();
    const bool ss_kept = g_video_ss_disable_at_lines < 1 || g_video_ss_disable_at_lines > display_lines;
    if (ss_kept && g_video_ss_milli != 1000) {
        psx_message_out("supersample %.3gx on the internal-resolution target", g_video_ss_milli / 1000.0);
    }
    int lines = display_lines;
    if (g_video_match_max_lines >= 1 && lines > g_video_match_max_lines) lines = g_video_match_max_lines;
    apply_internal_resolution(lines);
    if (const char* d = std::getenv("PSX_DYNRES"); d && *d) g_video_dynres_env = d[0] != '0' ? 1 : 0;
    if (const char* m = std::getenv("PSX_DYNRES_MIN"); m && *m) {
        std::int32_t code = 0;
        if (psx_ir_parse(m, &code)) {
            g_video_dynres_min_env = code;
        } else {
            psx_message_out(
                "PSX_DYNRES_MIN=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or "
                "lines)",
                m);
        }
    }
    int scale = std::max(1, g_video_scale);
    const int active = gr_backend();
    const int limit = active == GR_OPENGL ? 32 : 4;
    if (scale > limit) {
        psx_message_out("supersampling %dx clamped to %dx (%s maximum)", scale, limit, backend_name(active));
        scale = limit;
    }
    g_video_requested_scale = scale;
    // Every copy of a match simulates at the console's own resolution; with
    // OpenGL (dual raster) only the picture it presents keeps the scale.
    const bool netplay = host_netplay_config().enabled != 0;
    const bool dual_raster = netplay && active == GR_OPENGL;
    if (netplay && scale >= 2) {
        if (dual_raster)
            psx_message_out("netplay GL present supersampling %dx (SW authority stays 1x)", scale);
        else
            psx_message_out("netplay sim supersampling clamped to 1x (settings %dx kept for offline)", scale);
    }
    gr_set_scale(netplay && !dual_raster ? 1 : scale);
    g_video_scale = gr_scale();
    g_video_scale_applies = !netplay || dual_raster ? 1 : 0;

    host_enh_apply_at_bring_up();
    host_apply_title_renderer_options(cfg);
    host_video_env_overrides();

    gl_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    vk_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    if (g_video_aspect_num * 3 != g_video_aspect_den * 4) {
        psx_message_out("widescreen %d:%d (%s%s%s; engages at game entry)", g_video_aspect_num,
                        g_video_aspect_den,
                        g_ws_native_wide ? "native-wide, present 1:1" : "GTE X-squash + stretched present",
                        ws_auto_ui_squash ? " + HUD squash" : "", g_ws_hud_sprt ? " + sprite tags" : "");
    }
    gpu_set_screen_kind(g_video_screen);
    const std::int32_t ir = effective_internal_resolution();
    if (ir != 0) {
        const std::string label = host_internal_resolution_label(ir);
        if (ir == -1 && scale < 2) {
            psx_message_out(
                "internal resolution %s (reference %d lines): measured when the game window opens",
                label.c_str(), g_video_ref_lines);
        } else {
            psx_message_out("internal resolution %s (reference %d lines): %dx requested", label.c_str(),
                            g_video_ref_lines, scale);
        }
    }
    if (scale >= 2 || g_video_texfilter != 0) {
        psx_message_out("supersampling %dx (antialiasing %s, texture filter %s)", scale,
                        g_video_aa ? "on" : "off", g_video_texfilter != 0 ? "bilinear" : "nearest");
    }
    static const char* const kScreenNames[4] = {"raw", "crt", "composite", "trinitron"};
    psx_message_out("screen-colour model %s",
                    kScreenNames[g_video_screen >= 0 && g_video_screen < 4 ? g_video_screen : 0]);
}

PsxWindowFullscreen& host_window_fullscreen() { return present_window_fullscreen(); }

bool host_audio_start(const HostConfig& cfg) {
    // A chosen device that is gone falls back to the default device.
    psx_audio_set_output_device(cfg.audio_device.c_str());
    if (psx_audio_session_start(cfg.audio_target_ms)) return true;
    host_osd_notice("No audio device: the game plays without sound", 5000);
    return false;
}

int host_front_end_start(const HostConfig& cfg) {
    const int rc = g_headless ? headless_front_end() : windowed_front_end(cfg);
    if (rc != 0) return rc;
    present_set_host_hooks(&kPresentHooks);
    sw_present_set_overlays(host_overlays_draw_sdl, host_osd_needs_present);
    gl_present_set_services(&kGlPresentServices);
    gl_renderer_set_host_services(&kGlHostServices);
    vk_present_set_services(&kVkPresentServices);
    gpu_set_vblank_callback(host_vblank);
    return 0;
}

void host_front_end_stop() {
    gl_renderer_shutdown();
    vk_renderer_shutdown();
    g_gl_active = 0;
    g_vk_active = 0;
    present_attach_window(nullptr);
    // The gamepads are SDL's: closed while it still runs.
    close_player(g_players[0]);
    close_player(g_players[1]);
    // The audio device the front end opened is closed before SDL goes: left
    // open in name only, the next session could not open one.
    psx_audio_session_shutdown();
    host_sdl_quit();
    // What the window showed goes with it: the next session's window
    // starts without this one's messages.
    host_osd_clear();
}

namespace {

int windowed_front_end(const HostConfig& cfg) {
    host_sdl_set_window_hints(g_video_aa != 0);
    std::string err;
    if (!host_sdl_init_video(&err)) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", err.c_str());
        return 1;
    }

    host_input_front_end_start(g_main_argv ? g_main_argv[0] : nullptr, cfg.global_deadzone);

    host_audio_start(cfg);

    const int backend = gr_backend();
    unsigned flags = HOST_WIN_RESIZABLE;
    if (backend == GR_OPENGL) {
        configure_core_gl_context_attributes();
        flags |= HOST_WIN_OPENGL;
        if (g_video_scale_applies && (g_video_requested_scale >= 2 || effective_internal_resolution() == -1))
            flags |= HOST_WIN_HIGH_DPI;
    } else if (backend == GR_VULKAN) {
        flags |= HOST_WIN_VULKAN;
    }
    if (g_hidden_window) {
        flags |= HOST_WIN_HIDDEN;
        g_fullscreen = 0;
    }

    int uw = 0, uh = 0;
    const bool bounds = host_sdl_usable_bounds(&uw, &uh);
    const HostWindowSize size =
        host_game_window_size(bounds, uw, uh, g_video_win_w, g_video_aspect_num, g_video_aspect_den);
    bool created = host_sdl_create_window(cfg.window_title.c_str(), size.w, size.h, flags, &err);
    if (!created && (flags & HOST_WIN_VULKAN)) {
        // Without a usable Vulkan driver SDL refuses a Vulkan window. The
        // window is made without Vulkan support; the Vulkan bring-up below
        // then reports the missing driver and the session runs on software.
        created =
            host_sdl_create_window(cfg.window_title.c_str(), size.w, size.h, flags & ~HOST_WIN_VULKAN, &err);
    }
    if (!created) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", err.c_str());
        return 1;
    }
    psx_apply_window_icon(host_sdl_window(), g_main_argc > 0 ? g_main_argv[0] : nullptr);
    PsxWindowFullscreen& fullscreen = present_window_fullscreen();
    fullscreen = PsxWindowFullscreen{};
    if (psx_window_fullscreen_set(host_sdl_window(), &fullscreen, g_fullscreen) != 0) {
        std::fprintf(stderr, "Fullscreen setup failed: %s\n", host_sdl_last_error().c_str());
    }

    g_gl_active = 0;
    g_vk_active = 0;
    if (backend == GR_OPENGL) {
        // Bring-up allocates the dynamic-resolution steps and says so.
        gl_renderer_set_dynamic_resolution(g_video_dynres_env >= 0 ? g_video_dynres_env : g_video_dynres);
        host_measure_internal_resolution();
        if (host_gl_context_init()) {
            g_gl_active = 1;
            g_video_scale = gr_scale();
            gl_renderer_set_post_aa(g_video_post_aa);
            gl_renderer_set_bloom(g_video_bloom);
            gl_renderer_set_post_shader(g_video_post_shader);
            dynres_setup();
            host_bezel_apply(exe_dir_from_argv(g_main_argc > 0 ? g_main_argv[0] : nullptr));
            present_apply_interpolation();
            dodero_overlay_setup(g_main_argc > 0 ? g_main_argv[0] : nullptr,
                                 cfg.game_name.empty() ? cfg.window_title.c_str() : cfg.game_name.c_str());
        } else {
            host_gl_fall_back_to_software();
        }
    } else if (backend == GR_VULKAN) {
        if (host_vk_context_init()) {
            g_vk_active = 1;
            g_video_scale = gr_scale();
        } else {
            gr_set_backend(GR_SOFTWARE);
        }
    }

    const int s = std::clamp(g_video_scale, 1, 4);
    if (!g_gl_active && !g_vk_active) {
        if (!host_sdl_create_renderer(g_video_vsync != 0, &err)) {
            std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", err.c_str());
            return 1;
        }
        const int num = g_video_aspect_num > 0 ? g_video_aspect_num : 4;
        const int den = g_video_aspect_den > 0 ? g_video_aspect_den : 3;
        g_logical_w = s * num * 480 / den;
        host_sdl_set_logical_size(g_logical_w, s * 480);
    }
    // The present path draws into the window through the renderer made here.
    present_attach_window(host_sdl_window());
    if (!ensure_sdl_pixel_buf_capacity(static_cast<std::size_t>(s) * s * 368640u)) {
        std::fprintf(stderr, "failed to allocate %dx staging buffer\n", s);
        return 1;
    }
    if (!g_gl_active && !g_vk_active && ensure_sw_sdl_present() != 0) {
        std::fprintf(stderr, "SDL_CreateTexture failed: %s\n", host_sdl_last_error().c_str());
        return 1;
    }
    // A title whose match draws from the OpenGL renderer's retained texture
    // banks cannot play one on a renderer without them.
    if (host_netplay_config().enabled && psx_mod_netplay_requires_texture_banks() &&
        !psx_mod_texture_banks_supported()) {
        psx_message(
            "this title's netplay profile requires OpenGL retained texture banks; the backend is "
            "unavailable");
        return 1;
    }
    return 0;
}

}  // namespace

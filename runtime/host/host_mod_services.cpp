// Host services for mods: each setter validates its arguments, stores the
// value for the bring-up or the frame to apply, and reports a refusal in
// one line; the frame-hook list; and the per-session reset.

#include "host/host_mod_services.h"

#include <cstdio>
#include <vector>

#include "base/messages.h"
#include "config/keybinds.h"
#include "core/cycle_scale.h"
#include "core/draw_distance_clamps.h"
#include "core/imm_patch_sites.h"
#include "core/mod_arenas.h"
#include "debug/starvation_hooks.h"
#include "devices/audio_ring.h"
#include "devices/memcard.h"
#include "devices/pgxp.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_triangle_setup.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/present/display_controls.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "host/host_bezel.h"
#include "host/host_globals.h"
#include "host/host_pause.h"
#include "host/host_rumble.h"
#include "host/rewind.h"
#include "host/savestate_requests.h"
#include "mods/host_enhancements.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_seams.h"
#include "mods/mod_texture_banks.h"

std::int32_t g_mod_load_wall_multiplier = -1;
std::int32_t g_mod_load_release_frames = -1;
std::int32_t g_mod_disc_speed_divisor = -1;
std::int32_t g_mod_disc_instant_rate = -1;
std::int32_t g_mod_controller_mode_override[2] = {-1, -1};

namespace {

std::vector<void (*)(void)>& frame_hooks() {
    static std::vector<void (*)(void)> hooks;
    return hooks;
}

// What the player chose before any mod ran, taken at the first session
// start: the presentation and pacing a mod may change for its session.
struct ModOwnedBaseline {
    bool saved = false;
    std::int32_t vsync = 0;
    std::int32_t interpolation = 0;
    std::int32_t interpolation_fps = 0;
    std::int32_t auto_skip_fmv = 0;
    double host_period_ms = 0.0;
    double guest_period_ms = 0.0;
    int turbo_audio_sink = 0;
    // The player's adaptive view (a setting of its own) and its limit.
    int adaptive_view = 0;
    int adaptive_max_num = 0;
    int adaptive_max_den = 0;
};
ModOwnedBaseline s_baseline;

// Every session starts from the player's presentation: the first saves it,
// each later one puts back what the previous session's mods changed (the
// frame periods only when a mod paced the guest vblank itself).
void restore_mod_owned_baseline(bool hud_size_proportional) {
    if (!s_baseline.saved) {
        s_baseline.saved = true;
        s_baseline.vsync = g_video_vsync;
        s_baseline.interpolation = g_frame_interpolation;
        s_baseline.interpolation_fps = g_frame_interpolation_fps;
        s_baseline.auto_skip_fmv = g_auto_skip_fmv;
        s_baseline.host_period_ms = g_frame_period_ms;
        s_baseline.guest_period_ms = g_guest_frame_period_ms;
        s_baseline.turbo_audio_sink = g_turbo_audio_sink_enabled;
        s_baseline.adaptive_view = g_ws_adaptive_view;
        s_baseline.adaptive_max_num = g_ws_adaptive_max_num;
        s_baseline.adaptive_max_den = g_ws_adaptive_max_den;
    } else {
        g_video_vsync = s_baseline.vsync;
        g_frame_interpolation = s_baseline.interpolation;
        g_frame_interpolation_fps = s_baseline.interpolation_fps;
        g_auto_skip_fmv = s_baseline.auto_skip_fmv;
        if (g_mod_native_vblank_rate) {
            g_frame_period_ms = s_baseline.host_period_ms;
            g_guest_frame_period_ms = s_baseline.guest_period_ms;
        }
    }
    g_mod_native_vblank_rate = 0;
    g_mod_texfilter = -1;
    gr_set_texture_filter(g_video_texfilter);
    g_ws_adaptive_view = s_baseline.adaptive_view;
    g_ws_adaptive_max_num = s_baseline.adaptive_max_num;
    g_ws_adaptive_max_den = s_baseline.adaptive_max_den;
    gpu_ws_set_auto_ui_proportional(hud_size_proportional ? 1 : 0);
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_mod_set_world_scene_predicate(nullptr);
    psx_mod_set_retained_scene_predicate(nullptr);
    psx_mod_set_native_wide_projection_correction(0);
    gpu_ws_set_adaptive_backdrop_preload(0);
    psx_guest_cycle_scale_gate_open(0);
    g_frame_interpolation_blend = 0;
    g_frame_interpolation_source = 0;
}

}  // namespace

extern "C" int psx_mod_allow_direct_shortcut(unsigned n) {
    if (n > 3) return 0;
    g_direct_shortcut_allowed |= 1u << n;
    return 1;
}

extern "C" int psx_mod_set_rewind_blocked(int blocked) {
    return psx_rewind_set_title_blocked(blocked ? 1 : 0);
}

extern "C" int psx_mod_set_savestate_blocked(int blocked) {
    savestate_set_title_blocked(blocked ? 1 : 0);
    return 0;
}

extern "C" int psx_mod_set_auto_skip_fmv(unsigned value) {
    if (value > 1) {
        psx_message("mod rejected invalid auto-skip-FMV value %d", static_cast<int>(value));
        return 0;
    }
    g_auto_skip_fmv = static_cast<std::int32_t>(value);
    psx_message_out("mod %s automatic FMV skipping", value ? "enabled" : "disabled");
    return 1;
}

extern "C" int psx_mod_set_load_acceleration(unsigned multiplier, unsigned release_frames) {
    if (multiplier > 1024 || release_frames > 60) {
        psx_message("mod rejected load acceleration (multiplier %u, release frames %u)", multiplier,
                    release_frames);
        return 0;
    }
    g_mod_load_wall_multiplier = static_cast<std::int32_t>(multiplier);
    g_mod_load_release_frames = static_cast<std::int32_t>(release_frames);
    return 1;
}

extern "C" int psx_mod_set_disc_speed(unsigned divisor, unsigned instant_budget) {
    if (divisor >= 1 && divisor <= 1024) {
        g_mod_disc_speed_divisor = static_cast<std::int32_t>(divisor);
        g_mod_disc_instant_rate = -1;
        return 1;
    }
    if (divisor == 0 && instant_budget >= 1 && instant_budget <= 256) {
        g_mod_disc_speed_divisor = 0;
        g_mod_disc_instant_rate = static_cast<std::int32_t>(instant_budget);
        return 1;
    }
    psx_message("mod rejected disc speed (divisor %u, instant budget %u)", divisor, instant_budget);
    return 0;
}

extern "C" int psx_mod_set_controller_mode_override(unsigned player, unsigned mode) {
    if (player > 1 || (mode != 1 && mode != 2)) {
        psx_message("mod rejected controller-mode override (player %u, mode %u)", player, mode);
        return 0;
    }
    g_mod_controller_mode_override[player] = static_cast<std::int32_t>(mode);
    return 1;
}

extern "C" int psx_mod_set_controller_presentation_policy(unsigned player, PSXModControllerPolicyFn callback,
                                                          unsigned initial_mode, int config_capable) {
    if (player > 1 || !callback || (initial_mode != 1 && initial_mode != 2)) {
        psx_message("mod rejected controller-presentation policy (player %u, initial mode %u)", player,
                    initial_mode);
        return 0;
    }
    g_mod_controller_policy[player].policy = callback;
    g_mod_controller_policy[player].initial_mode = static_cast<std::int32_t>(initial_mode);
    g_mod_controller_policy[player].config_capable = config_capable ? 1 : 0;
    return 1;
}

extern "C" void mod_register_frame_hook(void (*hook)(void)) {
    if (hook) frame_hooks().push_back(hook);
}

void mod_frame_hooks_run() {
    // Indexed: a hook may register another hook while the list runs.
    auto& hooks = frame_hooks();
    for (std::size_t i = 0; i < hooks.size(); ++i) hooks[i]();
}

void host_mod_services_attach() {
    mod_builtin_setters().set_load_acceleration = psx_mod_set_load_acceleration;
    mod_builtin_setters().set_disc_speed = psx_mod_set_disc_speed;
    mod_builtin_setters().set_bezel_artwork = psx_mod_set_bezel_artwork;
    mod_builtin_setters().set_fixed_display_aspect = psx_mod_set_fixed_display_aspect;
    mod_builtin_setters().set_adaptive_display_aspect = psx_mod_set_adaptive_display_aspect;
    TessaryV4::mod_runtime_seams().set_hud_draw_cb = psx_host_set_hud_draw_cb;
}

bool host_mod_services_session_reset(bool netplay, bool hud_size_proportional) {
    // Long disc-file reads of the plugins about to be activated keep the
    // watchdog fed; audio-paced sync is off until something turns it on.
    mod_runtime_set_progress_hook(starvation_watchdog_heartbeat);
    psx_audio_sync_set_enabled(0);
    psx_host_enh_reset();
    psx_mod_internal_resolution_reset();
    psx_mod_set_draw_distance_clamp(0);
    psx_mod_immediate_reset();
    psx_pgxp_session_reset();
    psx_keybinds_clear_session_players();
    g_direct_shortcut_allowed = 0;
    host_rumble_mod_session_reset();
    psx_rewind_set_title_blocked(0);
    savestate_set_title_blocked(0);
    restore_mod_owned_baseline(hud_size_proportional);
    // Turbo loads come only from a mod's load acceleration.
    g_turbo_loads_enabled = 0;
    g_turbo_load_wall_multiplier = 0;
    g_turbo_load_release_frames = 6;
    g_turbo_audio_sink_enabled = s_baseline.turbo_audio_sink;
    g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
    g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = -1;
    g_mod_controller_policy[0] = g_mod_controller_policy[1] = ModControllerPolicySlot{};
    g_bezel_path.clear();
    g_bezel_root.clear();
    // A card encoding a mod chose ends with its session.
    memcard_set_extension_codec(nullptr, nullptr);
    // Texture banks and packet arenas outlive a session; the resolver and
    // batching are settings of the previous session's plugins.
    static bool s_texture_banks_session_seen = false;
    if (s_texture_banks_session_seen) {
        psx_mod_set_texture_bank_resolver(nullptr);
        psx_mod_set_texture_bank_batching(0);
    }
    s_texture_banks_session_seen = true;
    if (!mod_texture_banks_begin_session(0) || !psx_mod_memory_begin_session(0)) {
        psx_message("cannot reset enhancement resources at session start");
        return false;
    }
    psx_mod_immediate_begin_session(netplay ? 1 : 0);
    return true;
}

bool host_mod_immediate_selectors_allowed() {
    if (psx_mod_immediate_session_valid()) return true;
    psx_message("immediate-selector enhancements are offline-only");
    return false;
}

const char* host_mod_load_acceleration_line(char* text, unsigned size) {
    if (!text || size == 0) return "";
    text[0] = '\0';
    if (g_mod_load_wall_multiplier < 0) return text;
    if (g_mod_load_wall_multiplier == 0)
        std::snprintf(text, size, "mod selected uncapped load acceleration (%d release frames)",
                      g_mod_load_release_frames);
    else
        std::snprintf(text, size, "mod selected %dx load acceleration (%d release frames)",
                      g_mod_load_wall_multiplier, g_mod_load_release_frames);
    return text;
}

void host_mod_apply_load_acceleration() {
    char line[96];
    if (!*host_mod_load_acceleration_line(line, sizeof line)) return;
    g_turbo_loads_enabled = 1;
    g_turbo_load_wall_multiplier = g_mod_load_wall_multiplier;
    g_turbo_load_release_frames = g_mod_load_release_frames;
    if (g_mod_load_wall_multiplier > 1) g_turbo_audio_sink_enabled = 1;
    psx_message_out("%s", line);
}

// Start-up configuration: finding and loading the game description, the player's settings, disc
// selection, direct shortcuts, environment overrides and the writable-state folder.

#include "host/host_config_load.h"
#include "host/host_game_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

#include "base/host_paths.h"
#include "base/messages.h"
#include "base/player_files.h"
#include "base/regular_file.h"
#include "config/config_ini_general.h"
#include "config/projection_scale_config.h"
#include "config/sdl_names.h"
#include "config/user_settings.h"
#include "core/idle_skip.h"
#include "devices/sio.h"
#include "disc/disc_choice.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "host/host_core_config.h"
#include "host/host_core_link.h"
#include "host/host_disc_choice.h"
#include "host/host_fast_forward.h"
#include "host/host_globals.h"
#include "host/host_input_config.h"
#include "host/host_keymap.h"
#include "host/host_launch_timing.h"
#include "host/host_launcher_link.h"
#include "host/host_mod_sites.h"
#include "host/host_mod_startup.h"
#include "host/host_player_folder.h"
#include "host/host_rumble.h"
#include "host/host_runtime_files.h"
#include "host/host_sdl.h"
#include "host/host_video_look.h"
#include "host/host_vsync_query.h"
#include "host/host_warning.h"
#include "text/text_xlate.h"

namespace fs = std::filesystem;

namespace {

// An empty path stays empty, since joining it would turn "not set" into the folder itself. A
// relative path is joined and tidied as text only, without looking at the disk: "../cards/a.mcd"
// on "/opt/game" gives "/opt/cards/a.mcd".
fs::path anchor_on(const fs::path& dir, const fs::path& p) {
    if (p.empty() || TessaryV4::host_path_is_absolute(p)) return p;
    return (dir / p).lexically_normal();
}

// Clamps while the value is still a long, so the narrowing to int cannot change it: 40000 becomes
// 32767 and -5 becomes 0.
int clamp_deadzone(long v) { return static_cast<int>(std::clamp<long>(v, 0, 32767)); }

// Players 3 to 5 and the multitap need a multitap, which this build does
// not emulate: settings that ask for one are named in one line.
void note_settings_without_a_port(const TessaryV4::UserSettings& s) {
    bool players = false;
    // Indexes count from 0, so 2 is player 3. A player's deadzone counts here only when the file
    // has no general deadzone as well; the general key alone is no request for a third player.
    for (int p = 2; p < TessaryV4::kSettingsPlayers; ++p)
        players =
            players || s.has_device[p] || s.has_pad_mode[p] || (s.has_player_deadzone[p] && !s.has_deadzone);
    const bool multitap = s.has_multitap && s.multitap;
    if (!players && !multitap) return;
    psx_message_out("settings.toml [controller] %s%s%s not used: two controller ports here, no multitap",
                    players ? "players 3 to 5" : "", players && multitap ? " and " : "",
                    multitap ? "multitap = true" : "");
}

}  // namespace

// Accepts a text only when the whole of it is one number, with trailing spaces allowed: "1.5 "
// passes, "1.5x" and "" do not. On failure *out keeps its old value. strtod also reads "inf" and
// "nan", so callers must still check the range, as the field-of-view override does.
bool host_parse_complete_double(const char* text, double* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would make a good number look out of range.
    errno = 0;
    const double v = std::strtod(text, &end);
    if (end == text || errno == ERANGE) return false;
    while (*end == ' ') ++end;
    if (*end != '\0') return false;
    *out = v;
    return true;
}

// Without a --game option the program looks for its own description. An absolute path is taken as
// given, and a relative one is resolved with the help of the program's folder. When nothing is
// found the text comes back unchanged, so the load that follows fails with a message that shows
// what the player typed.
std::string host_locate_game_description(const LaunchOptions& opts, const fs::path& exe_dir) {
    if (!opts.game_path) return find_own_game_description(exe_dir).string();
    const std::string& given = *opts.game_path;
    if (TessaryV4::host_path_is_absolute(given)) return given;
    const fs::path found = resolve_existing_runtime_path_in(given.c_str(), exe_dir);
    return found.empty() ? given : found.string();
}

// Binds one of four host actions to a gamepad button. Both names are checked before anything is
// written, so a bad kind or a bad button leaves the existing shortcut codes as they were and
// returns false.
bool host_apply_direct_shortcut(const std::string& kind, const std::string& button) {
    static const char* const kKinds[4] = {"rewind", "save_state_menu", "fast_forward", "fast_forward_toggle"};
    std::int32_t* const codes[4] = {&g_hotkey_pad_rewind, &g_hotkey_pad_save_state_menu,
                                    &g_hotkey_pad_fast_forward, &g_hotkey_pad_fast_forward_toggle};
    int k = -1;
    for (int i = 0; i < 4; ++i) {
        if (kind == kKinds[i]) k = i;
    }
    const int b = psx_sdl_gamepad_button_from_name(button.c_str());
    // The upper bound keeps the shift below within 32 bits. A shortcut code is 1000 plus the
    // button's bit: button 4 gives 1000 + 16 = 1016.
    if (k < 0 || b < 0 || b >= 26) {
        psx_message("[controller] direct_shortcut '%s' / button '%s' not recognised; ignored", kind.c_str(),
                    button.c_str());
        return false;
    }
    *codes[k] = 1000 + (1 << b);
    // The index into the four kinds is kept, along with the button number, so the order of kKinds
    // and codes must stay the same in both arrays.
    g_title_direct_shortcut = k;
    g_title_direct_button = b;
    return true;
}

// Loads the description and spreads it over cfg and the global options as the title's defaults. It
// has to run before the settings, which replace single values of it. The description is read into
// a local first, so a load that throws returns false with cfg and the globals untouched.
bool host_load_game_description(const std::string& path, HostConfig& cfg) {
    TessaryV4::GameConfig gc;
    try {
        gc = TessaryV4::load_game_config(path);
    } catch (const std::exception& e) {
        psx_message("failed to load --game %s: %s", path.c_str(), e.what());
        return false;
    }
    // A reference into gc, valid only until gc is moved into cfg near the end of this function.
    const TessaryV4::RuntimeConfig& rc = gc.runtime;
    cfg.game_name = gc.name;
    cfg.expected_serial = gc.id;
    if (rc.has_window_title) cfg.window_title = rc.window_title;
    // The pad count is held to the two ports there are: a description with 4 players gives 2, and
    // one with 0 gives 1.
    g_offline_pad_count = std::clamp(gc.players, 1, 2);
    cfg.audio_target_ms = static_cast<int>(rc.buffer_ms);
    cfg.discs = gc.discs;
    // The roster's serials and fingerprints by disc, and the required
    // digests: the launcher's disc checks read them before any session.
    host_disc_choice_configure(gc, false);
    cfg.language = rc.language;
    // The translation tables sit in "translations" beside the game description.
    text_xlate_init(std::filesystem::path(path).parent_path().string().c_str(), rc.language.c_str());

    // Either key alone is enough for the notice. The separator appears only when both are present,
    // so the message names exactly the keys found.
    if (rc.has_turbo_loads || rc.has_offer_turbo_loads) {
        const char* a = rc.has_turbo_loads ? "turbo_loads" : "";
        const char* sep = rc.has_turbo_loads && rc.has_offer_turbo_loads ? " / " : "";
        const char* b = rc.has_offer_turbo_loads ? "offer_turbo_loads" : "";
        psx_message_out(
            "game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless the "
            "player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.",
            a, sep, b);
    }
    if (rc.turbo_audio_sink) psx_message_out("turbo_audio_sink enabled (opt-in)");
    host_apply_idle_skip(rc);
    host_apply_precise_slicing();

    // Video choices of the title; the settings and the command line come later.
    g_video_renderer = rc.renderer;
    // A factor of 0 is raised to 1. The title's own scale is stored beside the active one, as is
    // done for the supersampling in thousandths below.
    g_title_scale = static_cast<std::int32_t>(std::max<std::uint32_t>(1, rc.supersampling));
    g_video_scale = g_title_scale;
    g_title_ss_milli = rc.supersample_permille;
    g_video_ss_milli = rc.supersample_permille;
    // A width of 0 means the description names none, and the present window width stays.
    if (rc.window_width > 0) g_video_win_w = static_cast<std::int32_t>(rc.window_width);
    g_video_internal_res = rc.internal_resolution;
    // An internal resolution of -2 is the automatic choice, which implies dynamic resolution even
    // when the description's own switch for it is off.
    g_video_dynres = rc.dynamic_resolution || rc.internal_resolution == -2 ? 1 : 0;
    g_title_resolution = {g_video_internal_res, g_video_dynres};
    g_video_ref_lines = static_cast<int>(rc.resolution_reference_lines);
    g_video_match_max_lines = static_cast<int>(rc.match_display_max_lines);
    g_video_ss_disable_at_lines = static_cast<int>(rc.supersample_disable_at_lines);
    g_video_aspect_num = rc.aspect_ratio_w;
    g_video_aspect_den = rc.aspect_ratio_h;
    g_video_aa = rc.antialiasing ? 1 : 0;
    // The title's look: the base the enhancement requests are laid over.
    g_title_look.screen = rc.crt_filter;
    g_title_look.scanlines = rc.scanlines ? 1 : 0;
    // Rounded rather than cut off, because a decimal fraction is rarely exact in binary: 0.29
    // times 100 can come out just under 29 and would be truncated to 28.
    g_title_look.strength_pct = static_cast<std::int32_t>(std::lround(rc.scanline_strength * 100.0));
    g_title_look.aa = g_video_aa;
    g_title_look.texfilter = rc.texture_filtering;
    g_title_look.fmv_filter = rc.fmv_filter;
    g_title_look.enhanced_audio = rc.spu_hq ? 1 : 0;
    g_video_post_aa = rc.antialiasing_mode;
    g_video_bloom = rc.bloom;
    // Copied into a fixed buffer; a longer path is cut to fit and still terminated.
    std::snprintf(g_video_post_shader, sizeof g_video_post_shader, "%s", rc.post_shader.string().c_str());
    g_video_vsync = rc.vsync;
    g_low_latency_input = rc.low_latency_input ? 1 : 0;
    g_render_thread = rc.render_thread ? 1 : 0;
    g_present_thread = rc.present_thread ? 1 : 0;
    g_frame_generation = rc.frame_generation ? 1 : 0;
    g_frame_generation_method = rc.frame_generation_method;
    g_frame_interpolation = rc.frame_interpolation ? 1 : 0;
    g_frame_interpolation_fps = rc.frame_interpolation_fps;
    g_auto_skip_fmv = rc.auto_skip_fmv ? 1 : 0;
    // How a movie is skipped once a mod turns auto-skip on.
    g_fmv_skip_no_xa = rc.fmv_skip_no_xa ? 1 : 0;
    g_fmv_skip_no_xa_hold = static_cast<int>(rc.fmv_skip_no_xa_hold);
    g_fmv_skip_total_table = rc.fmv_skip_total_table;
    g_fmv_skip_movie_id = rc.fmv_skip_movie_id;
    g_fmv_skip_end_total = rc.fmv_skip_end_total;
    // Movie skipping and frame interpolation are mod-owned here, so the
    // launcher never offers their rows: a title that asks it not to changes
    // nothing.
    if (!rc.offer_skip_fmv || !rc.offer_frame_interpolation) {
        psx_message_out(
            "game.toml [video] %s%s%s = false changes nothing: the launcher never offers them here "
            "(mod-owned)",
            rc.offer_skip_fmv ? "" : "offer_skip_fmv",
            !rc.offer_skip_fmv && !rc.offer_frame_interpolation ? " / " : "",
            rc.offer_frame_interpolation ? "" : "offer_frame_interpolation");
    }
    gl_renderer_set_fmv_chroma_smoothing(rc.fmv_chroma_smoothing ? 1 : 0);
    // The description's field-of-view scale; the settings and the
    // environment may replace it.
    g_fov_scale = psx_projection_scale_load_config(path);

    // These calls take the description while it is still held here, and they come before the
    // settings file is read, so they see the title's values and not the player's.
    host_apply_guest_cycle_scale(rc);
    host_install_mod_code_sites(gc);
    host_arm_vsync_query(gc);
    TessaryV4::host_link_mod_launch_timing();

    if (rc.experimental_jogcon_force_feedback) {
        psx_jogcon_ffb_set_title_default(true);
        psx_message_out(
            "EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the player setting "
            "overrides)");
    }
    psx_jogcon_ffb_set_invert(rc.experimental_jogcon_force_feedback_invert);

    if (!rc.direct_shortcut.empty())
        host_apply_direct_shortcut(rc.direct_shortcut, rc.direct_shortcut_button);

    if (rc.has_pad_modes) {
        // Kept twice: pad_mode may be changed by the player's settings, while desc_pad_mode stays
        // as the description gave it, so that a locked mode can be put back afterwards.
        cfg.pad_mode = {static_cast<int>(rc.p1_mode), static_cast<int>(rc.p2_mode)};
        cfg.desc_pad_mode = cfg.pad_mode;
    }
    if (rc.has_p1_device) cfg.player_source[0] = rc.p1_device;
    if (rc.has_p2_device) cfg.player_source[1] = rc.p2_device;
    cfg.desc_pad_modes_fixed = rc.lock_mode;
    // One value in the description serves as the general deadzone and as that of both players.
    // Each of the three can be replaced separately by the settings.
    if (rc.has_deadzone) {
        cfg.global_deadzone = clamp_deadzone(rc.deadzone);
        cfg.deadzone = {cfg.global_deadzone, cfg.global_deadzone};
    }
    if (rc.has_anti_deadzone) controller_anti_deadzone = static_cast<std::int32_t>(rc.anti_deadzone);
    if (rc.has_multitap_analog) cfg.multitap_analog = rc.multitap_analog;
    // The description counts ports from 1 and the serial port code from 0: port 2 becomes 1, and
    // any other number becomes 0.
    if (rc.has_multitap_port) sio_set_multitap_port(rc.multitap_port == 2 ? 1 : 0);
    // Passed on even when the description has no such key, so that the device follows cfg and not
    // a value left by an earlier load.
    sio_set_multitap_analog(cfg.multitap_analog ? 1 : 0);
    cfg.legacy_pad_config = rc.legacy_pad_config;
    sio_set_legacy_cfg(cfg.legacy_pad_config ? 1 : 0);
    cfg.fast_boot = rc.fast_boot;
    cfg.bios_hle = rc.bios_hle;
    cfg.hle_scheduler = rc.hle_scheduler;

    host_apply_text_layout(gc);

    // From here on gc is moved from and rc must not be read. The message below therefore uses the
    // copies made in cfg at the start.
    cfg.game = std::move(gc);
    cfg.has_game = true;
    psx_message_out("loaded game config %s (%s, %s)", path.c_str(), cfg.game_name.c_str(),
                    cfg.expected_serial.c_str());
    return true;
}

// Lays the player's settings over what the description set. Each value is taken only when its has_
// flag shows that the file holds the key, so a missing key keeps the title's choice instead of
// putting a general default in its place.
void host_load_settings(const fs::path& exe_dir, const LaunchOptions& opts, HostConfig& cfg) {
    const fs::path path = exe_dir / "settings.toml";
    // A save killed between writing its temporary and renaming it over the
    // file leaves "settings.toml.<pid>.tmp"; that writer is gone.
    psx::remove_stale_temporaries(exe_dir, "settings.toml");
    std::string problem;
    TessaryV4::UserSettings s = TessaryV4::load_user_settings(path, &problem);
    // Returning early leaves cfg and the options as the description set them. Moving the broken
    // file away also keeps it from being overwritten when the launcher writes a new one; the
    // warning tells the player where it is in either case.
    if (s.parse_failed) {
        // Set aside under a name no earlier broken copy holds: a copy kept
        // for the player is never replaced.
        fs::path bad;
        const bool moved = psx::move_aside(path, ".bad", bad);
        std::string text =
            "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run "
            "(renderer, BIOS/disc paths, everything).\n\n" +
            path.string() + ": " + problem + "\n\n";
        if (moved) {
            text += "The broken file was preserved as:\n" + bad.string();
        } else {
            text += "The broken file was left at:\n" + path.string();
        }
        text +=
            "\n\nFix the syntax error and restore the file, or set your options again from the "
            "launcher (a fresh settings.toml will be written).";
        launcher_warning("Settings file ignored", text);
        return;
    }
    // A file that could not be read holds only defaults, none flagged.

    if (s.has_skip_launcher) cfg.skip_launcher = s.skip_launcher;
    if (s.has_audio_device) cfg.audio_device = s.audio_device;
    if (s.has_renderer) {
        // Either of two places in the description can offer Vulkan. Without a description there is
        // no offer, so a stored renderer 2 falls back to 1, OpenGL, while other values pass
        // through unchanged.
        const bool offers_vulkan =
            cfg.has_game && (cfg.game.video_offer_vulkan || cfg.game.runtime.offer_vulkan);
        if (s.renderer == 2 && !offers_vulkan) {
            psx_message_out(
                "settings requested Vulkan, but this game does not offer Vulkan in the launcher; using "
                "OpenGL.");
            g_video_renderer = 1;
        } else {
            g_video_renderer = s.renderer;
        }
    }
    if (s.has_window_width) g_video_win_w = static_cast<std::int32_t>(s.window_width);
    if (s.has_fullscreen) g_fullscreen = s.fullscreen;
    if (s.has_fov_scale) {
        // The comparison is false for a value that is not a number, so that is refused as well,
        // and the scale set by the description stays.
        if (s.fov_scale > 0.0 && s.fov_scale <= 8.0) {
            g_fov_scale = s.fov_scale;
        } else {
            psx_message("settings.toml [video] fov_scale %g ignored (must be > 0 and <= 8)", s.fov_scale);
        }
    }
    // Read after the settings so that the environment wins over both the file and the description.
    // A text that is refused leaves the scale already chosen in place.
    if (const char* env = std::getenv("PSX_GTE_FOV_SCALE")) {
        double v = 0.0;
        if (host_parse_complete_double(env, &v) && v > 0.0 && v <= 8.0) {
            g_fov_scale = v;
        } else {
            psx_message("PSX_GTE_FOV_SCALE=\"%s\" ignored (must be a number > 0 and <= 8)", env);
        }
    }
    // The gamepad shortcuts; an invalid code gives the shortcut's default.
    const struct {
        bool has;
        std::int32_t value;
        std::int32_t* code;
    } shortcuts[4] = {{s.has_rewind_pad, s.rewind_pad, &g_hotkey_pad_rewind},
                      {s.has_save_state_menu_pad, s.save_state_menu_pad, &g_hotkey_pad_save_state_menu},
                      {s.has_fast_forward_pad, s.fast_forward_pad, &g_hotkey_pad_fast_forward},
                      {s.has_fast_forward_toggle_pad, s.fast_forward_toggle_pad, &g_hotkey_pad_fast_forward_toggle}};
    // A shortcut absent from the file keeps its present code, which may come from the
    // description's direct shortcut. Only a code that is present but invalid is replaced by the
    // default.
    for (int i = 0; i < 4; ++i) {
        if (shortcuts[i].has)
            *shortcuts[i].code =
                hotkey_shortcut_code_valid(shortcuts[i].value) ? shortcuts[i].value : kShortcutDefaultCodes[i];
    }
    if (s.has_fast_forward_speed)
        g_fast_forward_preference = psx_fast_forward_preference(s.fast_forward_speed);
    if (s.has_fast_forward_mode) g_fast_forward_toggle_mode = s.fast_forward_mode;
    if (s.has_auto_skip_fmv) g_auto_skip_fmv = s.auto_skip_fmv ? 1 : 0;
    // The legacy switch is taken to be switched off again with the other
    // mod-owned options below.
    if (s.has_turbo_loads) g_turbo_loads_enabled = s.turbo_loads ? 1 : 0;
    if (s.has_turbo_loads && s.turbo_loads) {
        psx_message_out(
            "settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast Loading "
            "(host pacing)\" mod instead. The stale key is dropped on the next settings save.");
    }
    if (s.has_fast_boot) cfg.fast_boot = s.fast_boot;
    if (s.has_bios_hle) cfg.bios_hle = s.bios_hle;
    // A BIOS given on the command line outranks the file, so the stored path is not even recorded
    // then. Relative paths here and below are taken from the folder that holds settings.toml, not
    // from the working directory.
    if (s.has_bios_path && !opts.bios_given) cfg.settings_bios_path = anchor_on(exe_dir, s.bios_path);
    if (s.has_disc_path) cfg.default_disc = anchor_on(exe_dir, s.disc_path);
    // With two or more discs, a stored number picks the path and replaces the stored disc path.
    // Without a number the stored path is looked up among the discs to find the number, which
    // counts from 1: a match at index 1 gives disc 2. A path that matches none leaves the
    // selection as it was.
    if (cfg.discs.size() >= 2) {
        if (s.has_disc_selected) {
            cfg.selected_disc = s.disc_selected;
            cfg.default_disc = normalize_disc_path_for_launch(
                resolve_selected_disc(cfg.discs, s.disc_selected, cfg.default_disc));
        } else if (!cfg.default_disc.empty()) {
            for (std::size_t i = 0; i < cfg.discs.size(); ++i) {
                if (cfg.discs[i] == cfg.default_disc) cfg.selected_disc = static_cast<int>(i) + 1;
            }
        }
    } else if (s.has_disc_selected) {
        cfg.selected_disc = s.disc_selected;
    }
    if (s.has_memcard_card1) cfg.memcard_path[0] = anchor_on(exe_dir, s.memcard_card1);
    if (s.has_memcard_card2) cfg.memcard_path[1] = anchor_on(exe_dir, s.memcard_card2);
    if (s.has_memcard_dir) cfg.card_dir = anchor_on(exe_dir, s.memcard_dir);
    if (s.has_memcard_enable1) cfg.memcard_enabled[0] = s.memcard_enable1;
    if (s.has_memcard_enable2) cfg.memcard_enabled[1] = s.memcard_enable2;
    if (s.has_multitap_analog) {
        cfg.multitap_analog = s.multitap_analog;
        // The description has already passed its own value to the device, so the player's has to
        // be passed again; changing cfg alone would not reach it.
        sio_set_multitap_analog(cfg.multitap_analog ? 1 : 0);
    }
    // The game's language the player chose in the launcher.
    if (s.has_language) cfg.language = s.language;
    for (int p = 0; p < 2; ++p) {
        if (s.has_device[p]) cfg.player_source[p] = s.device[p];
        if (s.has_pad_mode[p]) cfg.pad_mode[p] = s.pad_mode[p];
        if (s.has_player_deadzone[p]) cfg.deadzone[p] = clamp_deadzone(s.player_deadzone[p]);
    }
    if (s.has_deadzone) cfg.global_deadzone = clamp_deadzone(s.deadzone);
    if (s.has_low_latency_input) g_low_latency_input = s.low_latency_input ? 1 : 0;
    if (s.has_render_thread) g_render_thread = s.render_thread ? 1 : 0;
    if (s.has_present_thread) g_present_thread = s.present_thread ? 1 : 0;
    if (s.has_frame_generation) g_frame_generation = s.frame_generation ? 1 : 0;
    if (s.has_vsync) g_video_vsync = s.vsync;
    if (s.has_frame_interpolation) g_frame_interpolation = s.frame_interpolation ? 1 : 0;
    if (s.has_frame_interpolation_fps) g_frame_interpolation_fps = s.frame_interpolation_fps;
    // Width and height form one ratio and are replaced together. The value does not last:
    // apply_mod_owned_options puts the aspect back to 4:3 later in the same start-up.
    if (s.has_aspect_ratio) {
        g_video_aspect_num = s.aspect_ratio_w;
        g_video_aspect_den = s.aspect_ratio_h;
    }
    if (s.has_adaptive_view) g_ws_adaptive_view = s.adaptive_view ? 1 : 0;
    if (s.has_jogcon_force_feedback) psx_jogcon_ffb_set_player_enabled(s.jogcon_force_feedback ? 1 : 0);
    if (s.has_rewind_enabled) g_rewind_enabled = s.rewind_enabled ? 1 : 0;
    if (s.has_rewind_depth) g_rewind_depth = static_cast<std::int32_t>(s.rewind_depth);
    if (s.has_rewind_interval) g_rewind_interval = static_cast<std::int32_t>(s.rewind_interval);
    // The player's internal resolution replaces the title's; "auto" renders
    // at the display's resolution and steps down when frames would be missed.
    if (s.has_internal_resolution) {
        // The title's pair is updated as well as the active values, so both hold the player's
        // choice from here on. The dynamic switch follows the new resolution alone: a fixed
        // resolution turns it off even if the description had it on.
        g_video_internal_res = s.internal_resolution;
        g_video_dynres = s.internal_resolution == -2 ? 1 : 0;
        g_title_resolution = {g_video_internal_res, g_video_dynres};
    }
    note_settings_without_a_port(s);
}

namespace {

// Puts the description's pad modes back when it locks them, and so must run after the settings,
// which may have changed them.
void apply_fixed_pad_modes(HostConfig& cfg) {
    // Cleared first, so that a cfg used for an earlier game does not carry the flag into one that
    // leaves the modes open.
    cfg.force_digital_pads = false;
    if (!cfg.desc_pad_modes_fixed) return;
    cfg.pad_mode = cfg.desc_pad_mode;
    // Only when both ports are locked to mode 2 are the pads forced to digital. Analog through the
    // multitap is then switched off in cfg and in the device, since the two must agree.
    if (cfg.pad_mode[0] == 2 && cfg.pad_mode[1] == 2) {
        cfg.force_digital_pads = true;
        cfg.multitap_analog = false;
        sio_set_multitap_analog(0);
    }
}

// Takes back options that only a mod may turn on, whatever the description or the settings put
// there. The order around it matters: after the settings, so that their values are caught, and
// before the environment and the mods, so that what those set is kept.
void apply_mod_owned_options() {
    if (g_auto_skip_fmv) {
        psx_message_out("Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value");
        g_auto_skip_fmv = 0;
    }
    if (g_turbo_loads_enabled) {
        psx_message_out("Turbo loads is mod-owned on PSX; ignoring the legacy value");
        g_turbo_loads_enabled = 0;
    }
    // Either a switch or a rate left on its own is enough to clear both, so no rate remains behind
    // a switch that is off.
    if (g_frame_interpolation || g_frame_interpolation_fps) {
        psx_message_out(
            "Frame interpolation is mod-owned for this title; ignoring the legacy Settings value");
        g_frame_interpolation = 0;
        g_frame_interpolation_fps = 0;
    }
    if (g_video_aspect_num != 4 || g_video_aspect_den != 3) {
        psx_message_out("widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3",
                        g_video_aspect_num, g_video_aspect_den);
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
    }
}

// config.ini beside the program may set SkipLauncher; it wins over
// settings.toml, as the launcher's own note tells the player.
void apply_config_ini_general(const fs::path& exe_dir, HostConfig& cfg) {
    // One mebibyte, 1048576 bytes, is the largest file accepted.
    constexpr std::uint64_t kConfigIniMax = 1u << 20;
    std::string text, why;
    psx::FileRefusal refusal = psx::FileRefusal::kNone;
    // With an empty folder the path would be just "config.ini", looked up in the working
    // directory.
    if (exe_dir.empty()) return;
    const fs::path path = exe_dir / "config.ini";
    // A missing file is the normal case and passes without a word. Any other refusal is reported
    // with its reason, and skip_launcher keeps what the settings gave it.
    if (!psx::read_regular_file(path, kConfigIniMax, text, &why, &refusal)) {
        // One line at start-up: the keys and switches read later in the run
        // come from the same file.
        if (refusal != psx::FileRefusal::kMissing)
            psx_message(
                "%s is %s, so it is ignored and the built-in host keys are used; shorten or remove the "
                "file",
                path.string().c_str(), why.c_str());
        return;
    }
    const std::optional<bool> skip = config_ini_skip_launcher(text);
    // Records that the key is present, separately from its value: a SkipLauncher that is off still
    // counts as set and still replaces the value from settings.toml.
    cfg.skip_launcher_in_config_ini = skip.has_value();
    if (skip) cfg.skip_launcher = *skip;
}

// A game whose description names its discs starts on the selected one of
// them when nothing else names a disc (no --disc, no disc in the settings,
// none remembered in disc.cfg) and that disc is there, so a fresh copy of
// the program with its game plays at once.
void default_disc_from_roster(const LaunchOptions& opts, const fs::path& exe_dir, HostConfig& cfg) {
    if (opts.disc_path || !cfg.default_disc.empty() || cfg.discs.empty()) return;
    if (!read_cached_path_in(host_player_files_folder_in(exe_dir), "disc.cfg").empty()) return;
    const std::size_t n = cfg.discs.size();
    // The stored number counts from 1. With three discs, 2 gives index 1, while 0 and 4 are out of
    // range and give index 0, the first disc.
    const std::size_t i = cfg.selected_disc >= 1 && static_cast<std::size_t>(cfg.selected_disc) <= n
                              ? cfg.selected_disc - 1
                              : 0;
    // The error code keeps the check from throwing; a disc that is missing or cannot be examined
    // leaves default_disc empty.
    std::error_code ec;
    if (fs::is_regular_file(cfg.discs[i], ec))
        cfg.default_disc = normalize_disc_path_for_launch(cfg.discs[i]);
}

bool env_int(const char* name, long* out) {
    const char* v = std::getenv(name);
    // An empty variable counts as not set, and *out is then left alone. Parsing is lenient: "1abc"
    // reads as 1, and a text that does not begin with a number reads as 0 and still counts as set.
    if (!v || !*v) return false;
    *out = std::strtol(v, nullptr, 10);
    return true;
}

// Runs after the mod-owned options are cleared, so frame interpolation asked for here stays on
// although the same request in the settings is dropped.
void apply_environment() {
    long v = 0;
    if (env_int("PSX_LOW_LATENCY_INPUT", &v)) g_low_latency_input = v != 0;
    if (env_int("PSX_VSYNC", &v)) g_video_vsync = static_cast<std::int32_t>(v);
    if (env_int("PSX_SMOOTH_60FPS", &v)) g_smooth_60fps = v != 0;
    if (env_int("PSX_FRAME_INTERPOLATION", &v)) g_frame_interpolation = v != 0;
    // Only 0 or a rate of at least 90 is taken: 120 replaces the present rate, while 60 or a
    // negative number leaves it as it was.
    if (env_int("PSX_FRAME_INTERPOLATION_FPS", &v) && (v == 0 || v >= 90)) {
        g_frame_interpolation_fps = static_cast<std::int32_t>(v);
    }
}

}  // namespace

// Decides where the run keeps its files. It has to follow the settings, because it checks or
// discards the card paths they named. Only a --memcard-dir folder that cannot be used returns
// false; an unusable folder from the settings is reported and given up for writable_dir.
bool host_setup_writable_dir(const LaunchOptions& opts, const fs::path& exe_dir, HostConfig& cfg) {
    if (!opts.memcard_dir) {
        // The program's folder, or the folder of the player's own that takes
        // its place when it cannot be written.
        cfg.writable_dir = host_player_files_folder_in(exe_dir);
        // The one-shot disc check writes nothing.
        if (opts.launcher_disc_check || exe_dir.empty()) return true;
        if (!cfg.card_dir.empty()) {
            std::error_code ec;
            fs::create_directories(cfg.card_dir, ec);
            // A path that exists but is no folder does not have to show up as an error from the
            // creation step, so it is turned into one here and handled by the same message.
            if (!ec && !fs::is_directory(cfg.card_dir, ec))
                ec = std::make_error_code(std::errc::not_a_directory);
            if (ec) {
                psx_message(
                    "settings.toml [memcard] dir %s cannot hold the memory cards (%s), so they are kept "
                    "in %s; make the key name a folder, or remove it",
                    cfg.card_dir.string().c_str(), ec.message().c_str(), cfg.writable_dir.string().c_str());
                cfg.card_dir.clear();
            }
        }
        return true;
    }
    const fs::path dir = host_memcard_dir_option(opts, exe_dir);
    // The folder from the command line takes over completely: card files and a card folder named
    // in the settings are dropped, so that the run does not write to the player's usual cards.
    cfg.memcard_path = {};
    cfg.card_dir.clear();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec && !fs::is_directory(dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
        psx_message("cannot create --memcard-dir %s: %s", dir.string().c_str(), ec.message().c_str());
        // The player asked for this folder by name, so start-up stops here instead of quietly
        // using another one.
        return false;
    }
    cfg.writable_dir = dir;
    psx_message_out("CLI writable-state directory = %s", dir.string().c_str());
    return true;
}

// Builds the whole configuration from the weakest source to the strongest: description, settings,
// config.ini, locked and mod-owned values, then environment. Later steps overwrite earlier ones,
// so moving a call changes which source wins. Returns 0 on success and 1 when the description or
// the command line's folder fails.
int host_load_configuration(const LaunchOptions& opts, const fs::path& exe_dir, HostConfig& cfg) {
    // Decisions of an earlier configuration in this process give way to
    // this one's (or, without a game description, to the environment).
    psx_idle_skip_forget_decisions();
    present_video_choices_reset();
    host_reset_text_layout();
    // An empty path means a start without a game, which is no error: cfg keeps its defaults and
    // has_game is not set here.
    if (!g_active_config_path.empty() && !host_load_game_description(g_active_config_path, cfg)) {
        return 1;
    }
    host_boot_timing_mark("host:game_config_done");
    host_core_hle_scheduler_set_default(cfg.hle_scheduler);
    // The player's files: beside the program, or in the folder of the
    // player's own when the program's folder cannot be written.
    const fs::path player_files = host_player_files_folder_in(exe_dir);
    host_load_settings(player_files, opts, cfg);
    apply_config_ini_general(player_files, cfg);
    // Comes after the settings because it only fills in a disc they left empty and uses the disc
    // number they selected. It takes the program's folder and works out the player's folder
    // itself.
    default_disc_from_roster(opts, exe_dir, cfg);
    apply_fixed_pad_modes(cfg);
    apply_mod_owned_options();
    apply_environment();
    // Set on every load: a software fallback of an earlier run in this
    // process turned it off for that run only.
    g_gl_fbo_present = host_env_switch("PSX_GL_FORCE_CPU_PRESENT") ? 0 : 1;
    if (!host_setup_writable_dir(opts, exe_dir, cfg)) return 1;
    // These two come last because they receive cfg as the finished result, with the writable
    // folder already settled.
    host_arm_game_options(cfg, g_active_config_path);
    host_mods_initialize(cfg, player_files);
    return 0;
}

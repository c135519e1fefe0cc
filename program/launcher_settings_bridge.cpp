// Conversions between the run's configuration and the launcher's settings
// record, and the settings.toml snapshot written after the launcher.

#include "program/launcher_settings_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "config/game_toml_upsert.h"
#include "devices/sio.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "host/host_fast_forward.h"
#include "host/host_globals.h"
#include "host/host_keymap.h"
#include "host/host_mod_services.h"
#include "host/host_osd.h"
#include "host/host_sdl.h"
#include "host/host_video.h"
#include "host/host_video_look.h"
#include "program/field_text.h"
#include "program/launcher_game_info.h"
#include "program/launcher_media_checks.h"

namespace fs = std::filesystem;

namespace {

// Carries settings between the run's globals and HostConfig on one side and the launcher's flat
// record on the other. The calls build on each other: launcher_settings_fill loads the record, the
// launcher edits it, launcher_settings_take reads it back, and launcher_settings_snapshot lays the
// result over settings.toml. Fill also notes in file statics which window size and resolution it
// showed; take compares against them, and the snapshot writes those two settings only if take saw
// a change. The small converters between may round, so a value can come back slightly different.
constexpr const std::int32_t (&kShortcutDefaults)[4] = kShortcutDefaultCodes;
// Entry i here, entry i of kShortcutDefaults and shortcut_pads[i] in the record describe the same
// shortcut. Reordering one without the others would swap the players' buttons.
std::int32_t* const kShortcutCodes[4] = {&g_hotkey_pad_rewind, &g_hotkey_pad_save_state_menu,
                                         &g_hotkey_pad_fast_forward, &g_hotkey_pad_fast_forward_toggle};

using program_field_text::put_text;

template <std::size_t N>
std::string field_text(const char (&field)[N]) {
    // strnlen stops at the array's end, so a field filled to its last byte without a terminator
    // still reads as N characters and no further.
    return std::string(field, strnlen(field, N));
}

// A source text naming a device rather than a kind of input.
bool names_device(const std::string& source) {
    // The three general words are also classified as kind 2, so they are excluded by name. What
    // remains is text that picks out one particular device.
    const int kind = TessaryV4::launcher_source_from_device(source);
    return kind == 2 && source != "auto" && source != "gamepad" && source != "controller";
}

// What the launcher was shown of the two video choices whose default
// follows the display or the title: untouched, they stay automatic.
int s_shown_window_size = 0;
int s_shown_resolution = 0;
// Both flags are cleared by fill and set by take when the shown value was changed; the snapshot
// reads them to decide whether to write the setting at all.
bool s_window_size_chosen = false;
bool s_resolution_chosen = false;

// The native picture is 320 x 240; a window scale is a multiple of it.
constexpr int kNativeWidth = 320;

// The window widths the launcher's display controls offer.
constexpr int kWindowWidths[] = {960, 1280, 1600, 1920};

}  // namespace

int launcher_window_scale_of_width(int width) {
    // Adding half a picture width rounds to the nearest multiple: 1100 gives 1260 / 320 = 3, while
    // 1120 gives 1280 / 320 = 4. A width of 0 still yields 1.
    return std::clamp((width + kNativeWidth / 2) / kNativeWidth, 1, 6);
}

int launcher_window_size_of_width(int width) {
    int shown = kWindowWidths[0];
    // The last width that fits wins, which works only while kWindowWidths is in ascending order.
    // For 1500 the loop passes 960, settles on 1280 and skips 1600.
    for (const int w : kWindowWidths)
        if (w <= width) shown = w;
    return shown;
}

int launcher_deadzone_percent(int deadzone) { return (deadzone * 100 + 16383) / 32767; }

// Whole percents are coarser than the stored range and the division truncates: 8000 is shown as 24
// and returns as 7864, which again shows as 24.
int launcher_deadzone_from_percent(int percent) { return percent * 32767 / 100; }

bool launcher_shortcut_code_valid(int code) { return hotkey_shortcut_code_valid(code); }

int launcher_shortcut_code_or(int code, int fallback) {
    return launcher_shortcut_code_valid(code) ? code : fallback;
}

int launcher_vsync_shown(int runtime) {
    if (runtime == 0) return 2;
    if (runtime == -1) return 3;
    return 1;
}

int launcher_vsync_taken(int shown, int current) {
    if (shown == 2) return 0;
    if (shown == 3) return -1;
    // Variable refresh (2) is shown as plain on, so the current value is needed to tell them
    // apart. Any shown value other than 2 or 3 ends here and counts as on.
    return current == 2 ? 2 : 1;
}

int launcher_aspect_id(int num, int den) {
    // Cross-multiplying avoids a division and accepts equal ratios in other terms: 7:3 gives 63 on
    // both sides. The 16:9 test below needs those exact numbers.
    if (den * 21 == num * 9) return 2;
    if (num == 16 && den == 9) return 1;
    return 0;
}

// Any id other than 1 or 2 gives 4:3, so a ratio that launcher_aspect_id reports as 0, such as
// 16:10, comes back as 4:3.
void launcher_aspect_from_id(int id, int* num, int* den) {
    *num = id == 1 ? 16 : id == 2 ? 21 : 4;
    *den = id == 1 ? 9 : id == 2 ? 9 : 3;
}

int launcher_fast_forward_tenths(double factor) { return static_cast<int>(std::lround(factor * 10.0)); }

double launcher_fast_forward_factor(int tenths) {
    const double v = tenths / 10.0;
    return std::isfinite(v) ? psx_fast_forward_preference(v) : 4.0;
}

// Fields that are skipped here keep what the caller put there, hence the need for a zeroed record:
// an unwritten pad_guid must read as empty in launcher_settings_take.
void launcher_settings_fill(DoderoLauncherCSettings* s, const HostConfig& cfg, const fs::path& bios_path) {
    s->renderer = g_video_renderer;
    put_text(s->renderer_id, launcher_renderer_id_of(g_video_renderer));
    // An automatic window shows the scale it would open at on this display.
    int uw = 0, uh = 0;
    // The display is queried only when no window width is set. Otherwise bounds is false and the
    // configured width is used directly.
    const bool bounds = g_video_win_w <= 0 && host_sdl_usable_bounds(&uw, &uh);
    const int width = g_video_win_w > 0 ? g_video_win_w : host_game_window_size(bounds, uw, uh, 0, 4, 3).w;
    s->window_scale = launcher_window_scale_of_width(width);
    s->window_size = launcher_window_size_of_width(width);
    // Dynamic resolution has no field of its own in the record; -2 stands for it and hides the
    // fixed factor.
    s->internal_resolution = g_video_dynres ? -2 : g_video_internal_res;
    s_shown_window_size = s->window_size;
    s_shown_resolution = s->internal_resolution;
    // Each fill starts a new comparison, so a change made in an earlier launcher visit does not
    // count as a choice in this one.
    s_window_size_chosen = s_resolution_chosen = false;
    s->fullscreen = g_fullscreen;
    s->vsync = launcher_vsync_shown(g_video_vsync);
    s->render_thread = g_render_thread;
    s->present_thread = g_present_thread;
    s->frame_generation = g_frame_generation;
    s->frame_interpolation = g_frame_interpolation;
    s->interpolation_fps = g_frame_interpolation_fps;
    s->skip_fmv = g_auto_skip_fmv;
    s->display_aspect = launcher_aspect_id(g_video_aspect_num, g_video_aspect_den);
    s->audio_enabled = 1;
    s->audio_frequency = 44100;
    s->volume = host_volume_get();
    put_text(s->audio_device, cfg.audio_device);
    // A stored code that is not valid is shown as that slot's default. Take applies the same rule
    // on the way back, so an invalid code never reaches the globals through it.
    for (int i = 0; i < 4; ++i)
        s->shortcut_pads[i] = launcher_shortcut_code_or(*kShortcutCodes[i], kShortcutDefaults[i]);
    s->fast_forward_speed = launcher_fast_forward_tenths(g_fast_forward_preference);
    s->shortcut_mode = g_fast_forward_toggle_mode ? 1 : 0;
    s->skip_launcher = cfg.skip_launcher ? 1 : 0;
    for (int p = 0; p < 2; ++p) {
        const std::string& source = cfg.player_source[p];
        s->player_source[p] = TessaryV4::launcher_source_from_device(source);
        if (names_device(source)) put_text(s->pad_guid[p], source);
        s->pad_mode[p] = cfg.pad_mode[p];
        s->deadzone[p] = launcher_deadzone_percent(cfg.deadzone[p]);
    }
    s->multitap_analog = cfg.multitap_analog ? 1 : 0;
    const char* const defaults[2] = {"card1.mcd", "card2.mcd"};
    for (int c = 0; c < 2; ++c) {
        // An unset card is shown under its default name in card_dir, or in writable_dir if that is
        // empty too. Take then stores the shown path, so the default becomes an explicit setting.
        const fs::path card = cfg.memcard_path[c].empty()
                                  ? (cfg.card_dir.empty() ? cfg.writable_dir : cfg.card_dir) / defaults[c]
                                  : cfg.memcard_path[c];
        put_text(s->memcard_path[c], card.string());
        s->memcard_enabled[c] = cfg.memcard_enabled[c] ? 1 : 0;
    }
    put_text(s->bios_path, bios_path.string());
    // The record holds an index into the game's language list. A code that is not listed shows as
    // entry 0, and take will then store the first language's code.
    s->language = 0;
    const auto& langs = cfg.game.runtime.languages;
    for (std::size_t i = 0; i < langs.size(); ++i) {
        if (langs[i].code == cfg.language) {
            s->language = static_cast<std::int32_t>(i);
            break;
        }
    }
    s->selected_disc = cfg.selected_disc;
    s->rewind_enabled = g_rewind_enabled;
    s->rewind_depth = g_rewind_depth;
    s->rewind_interval = g_rewind_interval;
}

void launcher_settings_take(const DoderoLauncherCSettings& s, HostConfig& cfg, bool bios_choice_offered,
                            bool launched, const std::string& chosen_disc) {
    // The disc changes only when the player really launched with one; leaving the launcher keeps
    // the previous disc. The disc number matters only for games with two or more discs.
    if (launched && !chosen_disc.empty()) {
        cfg.default_disc = chosen_disc;
        if (cfg.discs.size() >= 2 && s.selected_disc >= 1) cfg.selected_disc = s.selected_disc;
    }
    launcher_aspect_from_id(s.display_aspect, &g_video_aspect_num, &g_video_aspect_den);
    for (int p = 0; p < 2; ++p) {
        // The gamepad picked in the launcher, by its device number.
        cfg.launcher_pad_device[p] = s.player_source[p] == 2 ? std::max(s.source_device[p], 0) : 0;
        if (s.player_source[p] == 2) {
            // A named device wins. With no name, a source that already means a gamepad, such as
            // "auto", is kept, and only a switch from keyboard or none becomes "gamepad".
            const std::string name = field_text(s.pad_guid[p]);
            if (!name.empty()) {
                cfg.player_source[p] = name;
            } else if (TessaryV4::launcher_source_from_device(cfg.player_source[p]) != 2) {
                cfg.player_source[p] = "gamepad";
            }
        } else {
            cfg.player_source[p] = s.player_source[p] == 1 ? "keyboard" : "none";
        }
        // A mod's override comes first, then a mode fixed by the game description, and the
        // player's choice counts only when neither applies.
        if (g_mod_controller_mode_override[p] >= 0) {
            cfg.pad_mode[p] = g_mod_controller_mode_override[p];
        } else if (cfg.desc_pad_modes_fixed) {
            cfg.pad_mode[p] = cfg.desc_pad_mode[p];
        } else {
            cfg.pad_mode[p] = s.pad_mode[p];
        }
        cfg.deadzone[p] = std::clamp(launcher_deadzone_from_percent(s.deadzone[p]), 0, 32767);
    }
    g_video_vsync = launcher_vsync_taken(s.vsync, g_video_vsync);
    for (int i = 0; i < 4; ++i)
        *kShortcutCodes[i] = launcher_shortcut_code_or(s.shortcut_pads[i], kShortcutDefaults[i]);
    g_fast_forward_preference = launcher_fast_forward_factor(s.fast_forward_speed);
    g_fast_forward_toggle_mode = s.shortcut_mode != 0;
    host_volume_set(s.volume);
    cfg.audio_device = field_text(s.audio_device);
    // A launcher that offers no BIOS choice leaves the settings' BIOS as it
    // was: the game ran on it and plays on it again.
    const std::string bios = field_text(s.bios_path);
    if (bios_choice_offered) {
        // Cleared before the text is looked at, so an empty choice removes the earlier BIOS
        // instead of keeping it.
        cfg.settings_bios_path.clear();
        if (!bios.empty()) {
            std::error_code ec;
            // The error_code overload reports failure without throwing but returns an empty path,
            // so the player's text is put back below.
            cfg.settings_bios_path = fs::weakly_canonical(bios, ec);
            if (ec) cfg.settings_bios_path = bios;
        }
    }
    // Forced digital pads switch this off for the run. The description file is not updated in that
    // case, so the player's remembered choice survives.
    cfg.multitap_analog = s.multitap_analog != 0 && !cfg.force_digital_pads;
    sio_set_multitap_analog(cfg.multitap_analog ? 1 : 0);
    // The game description remembers the player's multitap choice.
    if (cfg.has_game && !cfg.force_digital_pads && !g_active_config_path.empty())
        TessaryV4::upsert_game_toml_controller_bool(g_active_config_path, "multitap_analog",
                                                    cfg.multitap_analog);
    for (int c = 0; c < 2; ++c) {
        const std::string card = field_text(s.memcard_path[c]);
        // An empty field means no new path, not no card; memcard_enabled is what turns a slot off.
        if (!card.empty()) cfg.memcard_path[c] = card;
        cfg.memcard_enabled[c] = s.memcard_enabled[c] != 0;
    }
    const auto& langs = cfg.game.runtime.languages;
    if (s.language >= 0 && static_cast<std::size_t>(s.language) < langs.size())
        cfg.language = langs[s.language].code;
    // The renderer's text id takes precedence over the number. Only an unknown id falls back to
    // the number, held within 0..2.
    const int by_id = launcher_renderer_index_of(field_text(s.renderer_id).c_str());
    g_video_renderer = by_id >= 0 ? by_id : std::clamp(s.renderer, 0, 2);
    // The display controls size the window by its width.
    if (s.window_size != s_shown_window_size) {
        g_video_win_w = std::clamp(s.window_size, 640, 7680);
        s_window_size_chosen = true;
    }
    if (s.internal_resolution != s_shown_resolution && s.internal_resolution != 0) {
        g_video_internal_res = s.internal_resolution;
        // Both globals change together: picking -2 turns dynamic resolution on, and picking 4
        // later stores 4 and turns it off.
        g_video_dynres = s.internal_resolution == -2 ? 1 : 0;
        // The base the enhancement requests are laid over at bring-up.
        g_title_resolution = {g_video_internal_res, g_video_dynres};
        s_resolution_chosen = true;
    }
    g_render_thread = s.render_thread;
    g_present_thread = s.present_thread;
    g_frame_generation = s.frame_generation;
    g_frame_interpolation = s.frame_interpolation;
    g_fullscreen = s.fullscreen;
    cfg.skip_launcher = s.skip_launcher != 0;
    g_rewind_enabled = s.rewind_enabled != 0 ? 1 : 0;
    g_rewind_depth = s.rewind_depth;
    g_rewind_interval = s.rewind_interval;
}

TessaryV4::UserSettings launcher_settings_snapshot(const fs::path& settings_path, const HostConfig& cfg) {
    // Starting from the saved file preserves settings this function does not overwrite, including
    // a window width or resolution the player left alone.
    TessaryV4::UserSettings u = TessaryV4::load_user_settings(settings_path);
    // The failure marks describe the load, not the record being built, so they are not carried
    // along.
    u.parse_failed = false;
    u.read_failed = false;
    u.has_renderer = true;
    u.renderer = g_video_renderer;
    if (s_window_size_chosen) {
        // The file keeps widths of 640 and up; the window never opens narrower.
        u.has_window_width = true;
        u.window_width = static_cast<std::uint32_t>(std::clamp(g_video_win_w, 640, 7680));
    }
    if (s_resolution_chosen) {
        u.has_internal_resolution = true;
        u.internal_resolution = g_video_dynres ? -2 : g_video_internal_res;
    }
    u.has_fullscreen = true;
    u.fullscreen = g_fullscreen;
    u.has_vsync = true;
    u.vsync = g_video_vsync;
    u.has_render_thread = u.has_present_thread = u.has_frame_generation = true;
    u.render_thread = g_render_thread != 0;
    u.present_thread = g_present_thread != 0;
    u.frame_generation = g_frame_generation != 0;
    u.has_aspect_ratio = true;
    u.aspect_ratio_w = g_video_aspect_num;
    u.aspect_ratio_h = g_video_aspect_den;
    u.has_skip_launcher = true;
    u.skip_launcher = cfg.skip_launcher;
    u.has_rewind_pad = u.has_save_state_menu_pad = u.has_fast_forward_pad = u.has_fast_forward_toggle_pad =
        true;
    u.rewind_pad = g_hotkey_pad_rewind;
    u.save_state_menu_pad = g_hotkey_pad_save_state_menu;
    u.fast_forward_pad = g_hotkey_pad_fast_forward;
    u.fast_forward_toggle_pad = g_hotkey_pad_fast_forward_toggle;
    u.has_fast_forward_speed = u.has_fast_forward_mode = true;
    u.fast_forward_speed = g_fast_forward_preference;
    u.fast_forward_mode = g_fast_forward_toggle_mode;
    // An empty path also clears the mark, so a path loaded from the old file does not come back
    // after the player removed it.
    u.has_bios_path = !cfg.settings_bios_path.empty();
    u.bios_path = cfg.settings_bios_path;
    u.has_disc_path = !cfg.default_disc.empty();
    u.disc_path = cfg.default_disc;
    // With fewer than two discs the loaded disc number stays as it was in the file.
    if (cfg.discs.size() >= 2) {
        u.has_disc_selected = true;
        u.disc_selected = cfg.selected_disc;
    }
    u.has_memcard_card1 = !cfg.memcard_path[0].empty();
    u.memcard_card1 = cfg.memcard_path[0];
    u.has_memcard_card2 = !cfg.memcard_path[1].empty();
    u.memcard_card2 = cfg.memcard_path[1];
    u.has_memcard_enable1 = u.has_memcard_enable2 = true;
    u.memcard_enable1 = cfg.memcard_enabled[0];
    u.memcard_enable2 = cfg.memcard_enabled[1];
    for (int p = 0; p < 2; ++p) {
        u.has_device[p] = u.has_pad_mode[p] = u.has_player_deadzone[p] = true;
        u.device[p] = cfg.player_source[p];
        u.pad_mode[p] = cfg.pad_mode[p];
        u.player_deadzone[p] = static_cast<std::uint32_t>(cfg.deadzone[p]);
    }
    u.has_multitap_analog = true;
    u.multitap_analog = cfg.multitap_analog;
    u.has_language = true;
    u.language = cfg.language;
    u.has_audio_device = !cfg.audio_device.empty();
    u.audio_device = cfg.audio_device;
    u.has_rewind_enabled = u.has_rewind_depth = u.has_rewind_interval = true;
    u.rewind_enabled = g_rewind_enabled != 0;
    // Clamping comes before the unsigned cast, so a depth of -1 is saved as 1 and not as a huge
    // number.
    u.rewind_depth = static_cast<std::uint32_t>(std::clamp(g_rewind_depth, 1, 600));
    u.rewind_interval = static_cast<std::uint32_t>(std::clamp(g_rewind_interval, 1, 60));
    return u;
}

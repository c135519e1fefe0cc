// The launcher model's initialisation from the host's game description and
// settings, the settings normalisation, the commit back to the host, and
// the number of players shown.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/ascii_text.h"
#include "launcher_cards.h"
#include "launcher_display.h"
#include "launcher_netplay_table.h"
#include "launcher_model_internal.h"
#include "launcher_model_queries.h"

namespace {

// Keyboard names of player one's first twelve buttons.
const char* const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                     "S",  "A",    "D",    "C",     "Enter", "RShift"};

using launcher_model_queries::one_of;

// A count of zero or less finds nothing and never touches the pointer, so a null list is fine as
// long as its count is zero.
bool listed(int v, const std::int32_t* values, int count) {
    for (int i = 0; i < count; ++i)
        if (values[i] == v) return true;
    return false;
}

// Returns the host's own array, not a copy, so that array must outlive the model. Callers store
// the count first and pass its address, because a null list has to force that stored count to
// zero; otherwise later loops and index clamps would run over a null pointer.
template <typename T>
const T* list_or_null(const T* p, std::int32_t* count) {
    if (p == nullptr) *count = 0;
    return p;
}

void copy_game_info(LauncherModel* m, const DoderoLauncherCGameInfo& g) {
    m->title = g.title != nullptr ? g.title : "Unknown Game";
    m->subtitle = g.subtitle != nullptr ? g.subtitle : "";
    m->system_name = g.system_name;
    m->rom_cache_name = lm_empty(g.rom_cache_name) ? "rom.cfg" : g.rom_cache_name;
    // Zero means the host gave no number and becomes 2. Other values are clamped, so -3 becomes 1.
    // launcher_model_init narrows the result again once the system profile is known.
    m->player_count = g.player_count == 0 ? 2 : std::clamp(g.player_count, 1, kLauncherMaxPlayers);
    m->media_noun = g.media_noun != nullptr ? g.media_noun : "ROM";

    m->expected_crc32 = g.expected_crc32;
    m->has_expected_crc32 = g.has_expected_crc32 != 0;
    m->expected_sha256 = g.expected_sha256;
    // The digest lists follow the same rule as list_or_null: no list, no entries, whatever count
    // the host gave.
    m->expected_sha256_count = g.expected_sha256 != nullptr ? g.expected_sha256_count : 0;
    m->expected_sha1 = g.expected_sha1;
    m->expected_sha1_count = g.expected_sha1 != nullptr ? g.expected_sha1_count : 0;
    m->accepted_media_count = g.accepted_media_count;
    m->accepted_media = list_or_null(g.accepted_media, &m->accepted_media_count);
    m->dump_hint = g.dump_hint;
    m->dump_hint_user = g.dump_hint_user;
    m->requirement_note = g.requirement_note;

    m->disc_verify = g.disc_verify;
    m->memcard_inspect = g.memcard_inspect;
    m->bios_verify = g.bios_verify;
    m->bios_check = g.bios_verify_for_media;
    m->bios_check_user = g.bios_verify_for_media_user;
    m->bios_hint = g.bios_hint;
    m->persist_setup = g.persist_setup;
    m->persist_setup_discs = g.persist_setup_discs;
    m->persist_setup_user = g.persist_setup_user;
    m->host_keeps_sidecars = g.host_persists_setup != 0;
    m->prepare_media = g.prepare_media;
    m->prepare_generate = g.prepare_generate;
    m->bios_prepare = g.bios_prepare;
    m->bios_prepare_title = g.bios_prepare_title;
    m->bios_prepare_note = g.bios_prepare_note;
    m->bios_prepare_button = g.bios_prepare_button;
    m->bios_prepare_progress_text = g.bios_prepare_progress_text;
    m->bios_prepare_done_text = g.bios_prepare_done_text;
    m->rebuild_game = g.rebuild_game;
    m->pgo_optimize = g.pgo_optimize;
    m->fmv_timing_optimize = g.fmv_timing_optimize;
    m->toolchain_is_ready = g.toolchain_is_ready;
    m->ensure_toolchain = g.ensure_toolchain;
    m->toolchain_update_available = g.toolchain_update_available;
    m->toolchain_repair_note = g.toolchain_repair_note;
    m->pak_inspect = g.pak_inspect;
    m->netplay = g.netplay;
    m->set_netplay_lobby_view = g.set_netplay_lobby_view;
    m->mod_provider = g.mod_provider;
    m->generate_label = g.generate_label;
    m->generate_progress_text = g.generate_progress_text;
    m->generate_done_text = g.generate_done_text;
    m->setup_button_label = g.setup_button_label;
    m->setup_note = g.setup_note;
    m->rebuild_progress_text = g.rebuild_progress_text;
    m->rebuild_exit_text = g.rebuild_exit_text;
    m->pgo_progress_text = g.pgo_progress_text;
    m->pgo_exit_text = g.pgo_exit_text;
    m->fmv_timing_progress_text = g.fmv_timing_progress_text;
    m->fmv_timing_exit_text = g.fmv_timing_exit_text;

    m->codegen_host_present = g.codegen_host_present != 0;
    m->bios_selectable = g.bios_selectable != 0;
    // The flag implies a non-null callback table. launcher_model_init tests only the flag before
    // it calls resume_lan_room, which uses the table without a check of its own.
    m->netplay_available = g.netplay_available != 0 && g.netplay != nullptr;
    m->setup_required = g.setup_required != 0;
    m->sources_missing = g.sources_missing != 0;
    m->generate_offered = g.generate_offered != 0;
    m->toolchain_offered = g.toolchain_offered != 0;
    m->rebuild_offered = g.rebuild_offered != 0;
    m->rebuild_confirm = g.rebuild_confirm != 0;
    m->rom_patch_offered = g.rom_patch_offered != 0;
    m->pad_modes_offered = g.pad_modes_offered != 0;
    m->multitap_analog_offered = g.multitap_analog_offered != 0;
    m->widescreen_offered = g.widescreen_offered != 0;
    m->aspect_experimental = g.aspect_experimental != 0;
    m->aspect_row_label = g.aspect_row_label;
    m->aspect_tooltip = g.aspect_row_note;
    m->display_controls_offered = g.display_controls_offered != 0;
    m->renderer_offered = g.renderer_offered != 0;
    m->internal_resolution_offered = g.internal_resolution_offered != 0;
    m->antialiasing_offered = g.antialiasing_offered != 0;
    m->texture_quality_offered = g.texture_quality_offered != 0;
    m->screen_kind_offered = g.screen_kind_offered != 0;
    m->frame_interpolation_offered = g.frame_interpolation_offered != 0;
    m->audio_controls_offered = g.audio_controls_offered != 0;
    m->skip_fmv_offered = g.skip_fmv_offered != 0;
    m->deadzone_offered = g.deadzone_offered != 0;
    m->rewind_offered = g.rewind_offered != 0;
    m->vsync_offered = g.vsync_offered != 0;
    m->shader_offered = g.shader_offered != 0;
    m->fmv_filter_offered = g.fmv_filter_offered != 0;
    m->run_ahead_offered = g.run_ahead_offered != 0;
    m->frame_blend_offered = g.frame_blend_offered != 0;
    m->scanlines_offered = g.scanlines_offered != 0;
    m->scaling_filter_offered = g.scaling_filter_offered != 0;
    m->affine_filter_offered = g.affine_filter_offered != 0;
    m->gyro_offered = g.gyro_offered != 0;
    m->mouse_source_offered = g.mouse_source_offered != 0;
    m->zapper_offered = g.zapper_offered != 0;
    m->solar_sensor_offered = g.solar_sensor_offered != 0;
    m->virtual_stylus_offered = g.virtual_stylus_offered != 0;
    m->adaptive_view_offered = g.adaptive_view_offered != 0;
    m->integer_scale_offered = g.integer_scale_offered != 0;
    m->hd_pack_offered = g.hd_pack_offered != 0;
    m->controller_extra_offered = g.controller_extra_offered != 0;
    m->controller_view_extra_offered = g.controller_view_extra_offered != 0;
    m->shortcuts_offered = g.shortcuts_offered != 0;
    m->assist_tools_offered = g.assist_tools_offered != 0;
    m->assist_description = g.assist_tools_note;
    m->credits = g.credits_text;
    m->identity_offered = g.identity_offered != 0;
    m->aspect_offered = g.aspect_offered;
    m->render_pipeline_offered = g.render_pipeline_offered != 0;
    m->renderer_note = g.renderer_note;
    m->internal_resolution_note = g.internal_resolution_note;
    m->sram_path = g.sram_path;
    m->password_save_path = g.password_save_path;
    m->password_file_path = g.password_file_path;
    m->password_title = g.password_title;
    m->password_label = g.password_label;
    m->password_area_size = g.password_area_size;
    m->password_offset = g.password_offset;
    m->rom_patch_note = g.rom_patch_note;
    m->rom_patch_cache_dir = g.rom_patch_cache_dir;
    m->rom_patch_expected_sha1 = g.rom_patch_expected_sha1;
    m->msu1_offered = g.msu1_offered != 0;
    m->msu1_patch_path = g.msu1_patch_path;
    m->msu1_help = g.msu1_note;
    m->open_launcher_hotkey_offered = g.open_launcher_hotkey_offered != 0;
    m->identity_note = g.identity_label;
    m->audio_device_count = g.audio_device_count;
    m->audio_devices = list_or_null(g.audio_devices, &m->audio_device_count);
    m->spu_hq_offered = g.spu_hq_offered != 0;
    m->linear_filter_hidden = g.linear_filter_row_hidden != 0;
    // A host with its own display section sizes the window by width presets
    // (the stored width is kept to those presets below).
    m->window_size_mode = g.display_controls_offered != 0;

    // Without a codegen host the preparation, rebuild and toolchain entries are withdrawn, even if
    // the host filled them in. This must follow the copies above, which would otherwise put them
    // back. Clearing toolchain_offered also sends toolchain_step down its short path, where the
    // toolchain counts as present.
    if (!m->codegen_host_present) {
        m->prepare_media = nullptr;
        m->prepare_generate = nullptr;
        m->bios_prepare = nullptr;
        m->bios_prepare_title = m->bios_prepare_note = m->bios_prepare_button = nullptr;
        m->bios_prepare_progress_text = m->bios_prepare_done_text = nullptr;
        m->rebuild_game = nullptr;
        m->generate_label = m->generate_progress_text = m->generate_done_text = nullptr;
        m->setup_button_label = m->setup_note = nullptr;
        m->rebuild_progress_text = m->rebuild_exit_text = nullptr;
        m->toolchain_is_ready = nullptr;
        m->ensure_toolchain = nullptr;
        m->generate_offered = m->rebuild_offered = m->toolchain_offered = false;
    }

    m->language_count = g.language_count;
    m->languages = list_or_null(g.languages, &m->language_count);
    // Renderers are listed by labels, ids or both.
    m->renderer_count = g.renderer_labels != nullptr || g.renderer_ids != nullptr ? g.renderer_count : 0;
    // Either pointer may still be null while the count is above zero, so a reader has to check the
    // one it uses.
    m->renderer_labels = g.renderer_labels;
    m->renderer_ids = g.renderer_ids;
    m->internal_resolution_count = g.internal_resolution_count;
    m->internal_resolution_labels = g.internal_resolution_labels;
    // The count is tied to the values, not to the labels. That lets normalise_settings read
    // values[0] whenever the count is positive, while the labels may still be null.
    m->internal_resolution_values = list_or_null(g.internal_resolution_values, &m->internal_resolution_count);
    m->texture_filter_count = g.texture_filter_count;
    m->texture_filter_labels = g.texture_filter_labels;
    m->texture_filter_values = list_or_null(g.texture_filter_values, &m->texture_filter_count);
    m->aspect_count = g.aspect_count;
    m->aspect_labels = list_or_null(g.aspect_labels, &m->aspect_count);
    m->display_layout_count = g.display_layout_count;
    m->display_layout_labels = list_or_null(g.display_layout_labels, &m->display_layout_count);
    m->media_kind_count = g.media_kind_count;
    m->media_kinds = list_or_null(g.media_kinds, &m->media_kind_count);
    m->bios_filter_count = g.bios_filter_count;
    m->bios_filters = list_or_null(g.bios_filters, &m->bios_filter_count);
    // Clamped before the list check and before direct_shortcut is tested against it. The same
    // count bounds the loop over the stored keys and pads in normalise_settings, so it must not
    // grow past 8 without a look at those arrays.
    m->shortcut_count = std::clamp(g.shortcut_count, 0, 8);
    m->shortcut_labels = list_or_null(g.shortcut_labels, &m->shortcut_count);
    m->shortcut_key_defaults = g.shortcut_key_defaults;
    m->shortcut_pad_defaults = g.shortcut_pad_defaults;
    // The host counts from 1 and the model from 0, with -1 for none. With 4 shortcuts, 3 becomes
    // 2, while 0 and 5 both become -1.
    m->direct_shortcut =
        (g.direct_shortcut >= 1 && g.direct_shortcut <= m->shortcut_count) ? g.direct_shortcut - 1 : -1;
    m->multitap_analog_default = std::clamp(g.multitap_analog_default, 0, 2);
    m->pak_port_count = std::clamp(g.pak_port_count, 0, 4);
    // The minimum is settled first and the maximum is then raised to it, because std::clamp on the
    // stored speed needs a low bound that is not above the high one. A host that leaves both at
    // zero gets the range 2 to 2.
    m->fast_forward_min = g.fast_forward_min > 0 ? g.fast_forward_min : 2;
    m->fast_forward_max = std::max(g.fast_forward_max, m->fast_forward_min);
    m->fast_forward_scale =
        (g.fast_forward_scale >= 1 && g.fast_forward_scale <= 1000) ? g.fast_forward_scale : 1;
    m->netplay_mode_limit = std::clamp(g.netplay_mode_limit, 0, 16);

    m->discs = g.discs;
    // Only the unbroken run of discs from the start is counted: the first entry with an empty path
    // ends it, and later entries are ignored. With paths in entries 0, 1 and 3, the count is 2.
    m->disc_count = 0;
    if (g.discs != nullptr) {
        const int n = std::min(g.disc_count, kLauncherMaxDiscs);
        while (m->disc_count < n && !lm_empty(g.discs[m->disc_count].path)) ++m->disc_count;
    }
}

// Rules that need only the settings and the offers.
void normalise_settings(LauncherModel* m) {
    // Works in place on the model's copy of the settings. Many rules run only when the matching
    // feature is offered, so a value for a feature that is not offered passes through untouched
    // and returns to the host on commit. The ROM patch and adaptive view are exceptions: they are
    // cleared when not offered.
    DoderoLauncherCSettings& s = m->settings;
    // The limit is exclusive, so a host that leaves it at 0 gets mode 0 for each stored value.
    if (s.netplay_mode < 0 || s.netplay_mode >= m->netplay_mode_limit) s.netplay_mode = 0;
    if (!one_of(s.rewind_depth, {50, 100, 150, 200})) s.rewind_depth = 50;
    if (!one_of(s.rewind_interval, {1, 4, 8, 12, 15, 30})) s.rewind_interval = 15;
    if (m->rom_patch_offered) {
        // A patch cannot stay enabled without a path. The path itself is kept when the patch is
        // merely switched off.
        if (s.rom_patch_path[0] == '\0') s.rom_patch_enabled = 0;
    } else {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = '\0';
    }
    if (s.fast_forward_speed <= 0) s.fast_forward_speed = m->fast_forward_min;
    // With a range of 2 to 8, a stored 0 becomes 2 and a stored 12 becomes 8.
    s.fast_forward_speed = std::clamp(s.fast_forward_speed, m->fast_forward_min, m->fast_forward_max);
    for (int& e : s.memcard_enabled) e = e < 0 ? 0 : 1;
    s.adaptive_view = m->adaptive_view_offered ? (s.adaptive_view != 0) : 0;
    if (m->scaling_filter_offered) {
        s.scaling_filter = s.scaling_filter != 0;
        s.linear_filtering = s.linear_filtering != 0;
        // The two filters exclude each other, and linear filtering wins when both are stored as
        // on.
        if (s.linear_filtering) s.scaling_filter = 0;
    }
    if (m->frame_blend_offered) s.frame_blend = s.frame_blend != 0;
    if (m->run_ahead_offered) s.run_ahead = std::clamp(s.run_ahead, 0, 4);
    // A host's own list of aspects takes precedence, and the setting is then an index into it. The
    // bit mask in aspect_offered is read only when there is no such list.
    if (m->aspect_count > 0) {
        s.display_aspect = std::clamp(s.display_aspect, 0, m->aspect_count - 1);
    } else if (m->aspect_offered != 0) {
        // Here the setting is a mode from 0 to 2, and bit 1 << mode says whether the mode is
        // offered. Mode 0 needs no bit.
        int mode = s.display_aspect <= 0 ? 0 : std::min(s.display_aspect, 2);
        if (mode != 0 && (m->aspect_offered & (1 << mode)) == 0) {
            // Mode 2 falls back to mode 1 if that is offered, anything else to 0. With
            // aspect_offered at 2, a stored 2 tests bit 4, finds it clear and becomes 1. With
            // aspect_offered at 4, a stored 1 becomes 0 and does not move up to 2.
            mode = (mode == 2 && (m->aspect_offered & 2) != 0) ? 1 : 0;
        }
        s.display_aspect = mode;
    }
    s.display_layout =
        m->display_layout_count > 0 ? std::clamp(s.display_layout, 0, m->display_layout_count - 1) : 0;
    // Only the preset widths are accepted; a stored 1000 goes to 960 instead of the nearest
    // preset.
    if (m->display_controls_offered && !one_of(s.window_size, {960, 1280, 1600, 1920})) s.window_size = 960;
    if (m->internal_resolution_offered) {
        if (s.supersampling == 0) s.supersampling = 1;
        s.supersampling = std::clamp(s.supersampling, 1, 4);
        // The stored number is one of the host's values, not an index. A value missing from the
        // list falls back to the first entry, so the order of the host's list decides the default.
        if (m->internal_resolution_count > 0 &&
            !listed(s.internal_resolution, m->internal_resolution_values, m->internal_resolution_count)) {
            s.internal_resolution = m->internal_resolution_values[0];
        }
    }
    if (m->texture_quality_offered) {
        // With a host list the setting holds one of its values; without one it is a plain on or
        // off flag.
        if (m->texture_filter_count > 0) {
            if (!listed(s.texture_filter, m->texture_filter_values, m->texture_filter_count))
                s.texture_filter = m->texture_filter_values[0];
        } else {
            s.texture_filter = s.texture_filter != 0;
        }
    }
    // Valid values run from 1 to 4, so the 0 of a blank record counts as unset and becomes 4.
    if (m->fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
    if (m->frame_interpolation_offered && !one_of(s.interpolation_fps, {0, 90, 120, 144, 165, 240}))
        s.interpolation_fps = 0;
    // As with the FMV filter, 0 is not a choice here and becomes 1.
    if (m->vsync_offered && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
    if (m->language_count > 0) s.language = std::clamp(s.language, 0, m->language_count - 1);
    if (m->deadzone_offered) {
        // Rounded down to a step of 5 and then limited to 50: 23 becomes 20, and 58 becomes 55 and
        // then 50. Negative values end at 0. The second entry takes the first one's result, so its
        // own stored value is lost.
        int dz = std::clamp(s.deadzone[0] - s.deadzone[0] % 5, 0, 50);
        s.deadzone[0] = dz;
        s.deadzone[1] = dz;
    }
    if (m->mouse_source_offered) {
        // A sensitivity that is not above zero marks mouse settings that were never filled in, and
        // the whole group is then seeded together. The negated test also catches NaN, which a <= 0
        // test would let through to the clamp. Once the sensitivity is positive, the player's own
        // source and buttons are left alone.
        if (!(s.mouse_sensitivity > 0.0f)) {
            // apply_pad_modes reads this source later and gives a player with source 1 pad mode 2,
            // so the seeding has to come before it.
            s.player_source[0] = 1;
            s.mouse_player = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_binds[0] = 0;
            s.mouse_binds[1] = 1;
            s.mouse_binds[2] = 0;
        } else {
            s.mouse_sensitivity = std::clamp(s.mouse_sensitivity, 0.01f, 0.5f);
        }
    }
    if (m->gyro_offered) {
        // Zero, negative and NaN values all fail the comparison and give the neutral 1.0.
        s.gyro_sensitivity = s.gyro_sensitivity > 0.0f ? std::clamp(s.gyro_sensitivity, 0.25f, 4.0f) : 1.0f;
    }
    s.netplay_name[sizeof s.netplay_name - 1] = '\0';  // an over-long stored name is cut to 63
    for (int i = 0; i < m->shortcut_count; ++i) {
        // Zero means unbound in the record and takes the host's default, so a shortcut that has a
        // default cannot be stored as empty. Keys and pads are filled independently, as either
        // default list may be null.
        if (s.shortcut_keys[i] == 0 && m->shortcut_key_defaults != nullptr)
            s.shortcut_keys[i] = m->shortcut_key_defaults[i];
        if (s.shortcut_pads[i] == 0 && m->shortcut_pad_defaults != nullptr)
            s.shortcut_pads[i] = m->shortcut_pad_defaults[i];
    }
}

// Rules that need the profile or the lists chosen after the profile.
void normalise_with_profile(LauncherModel* m) {
    DoderoLauncherCSettings& s = m->settings;
    if (m->screen_kind_offered) {
        // A profile that gives no number of screen kinds is treated as having 4, which allows
        // settings 0 to 3.
        const int kinds = m->profile->screen_kind_count > 0 ? m->profile->screen_kind_count : 4;
        s.screen_kind = std::clamp(s.screen_kind, 0, kinds - 1);
    }
    // Zero stands for unset and becomes 8, while a negative value is clamped to 1.
    if (m->profile->widescreen_cells)
        s.widescreen_cells = std::clamp(s.widescreen_cells == 0 ? 8 : s.widescreen_cells, 1, 16);
    // The setting counts discs from 1 and the model from 0. With 3 discs, a stored 2 selects index
    // 1, a stored 0 selects index 0 and a stored 9 selects index 2. With no discs, disc_selected
    // keeps the -1 that launcher_model_init gave it just before.
    if (m->disc_count > 0) m->disc_selected = std::clamp(s.selected_disc - 1, 0, m->disc_count - 1);
}

const SystemProfile* choose_profile(const LauncherModel* m, const DoderoLauncherCGameInfo* g) {
    // A known system name decides at once. Otherwise the features the host offers hint at the
    // system, and the registered fallback comes last. The result is never null, which
    // launcher_model_init relies on when it reads the profile unchecked.
    if (const SystemProfile* p = system_profile_by_name(m->system_name)) return p;
    const bool psx_like =
        g != nullptr && (g->pad_modes_offered || g->display_controls_offered || g->renderer_offered ||
                         g->bios_selectable || g->internal_resolution_offered);
    if (psx_like || g_system_profiles.fallback == nullptr) return &kSystemProfilePsx;
    return g_system_profiles.fallback;
}

void apply_pad_modes(LauncherModel* m) {
    if (!m->pad_modes_offered) return;
    DoderoLauncherCSettings& s = m->settings;
    for (int p = 0; p < kLauncherMaxPlayers; ++p) {
        // Without the multitap choice the player has no say, so the host's default replaces the
        // stored mode for each player.
        if (!m->multitap_analog_offered) {
            s.pad_mode[p] = m->multitap_analog_default;
        } else if (m->profile->pad_mode_count > 0) {
            if (!listed(s.pad_mode[p], m->profile->pad_modes, m->profile->pad_mode_count))
                s.pad_mode[p] = m->profile->pad_modes[0];
        } else if (s.pad_mode[p] == 0) {
            s.pad_mode[p] = 1;
        }
        // Comes after the rules above because it overrides them all, including the host's default
        // and the profile's list.
        if (s.player_source[p] == 1) s.pad_mode[p] = 2;
    }
}

// The room size offered on the netplay pages: the host's own answer when it
// gives one, else the game's player count.
void choose_room_size(LauncherModel* m) {
    const DoderoLauncherCNetplayCallbacks* np = m->netplay;
    const int size = launcher_model_netplay_room_max_players(m, 0);
    m->room_max_players = size;
    if (np != nullptr && np->room_max_players_set != nullptr) {
        // The host is told the size and answers with its rollback state. A negative answer means
        // no opinion and keeps the current value, so the default of true must be set before this
        // function runs.
        const int rollback = np->room_max_players_set(np->user_data, size);
        if (rollback >= 0) m->rollback_enabled = rollback != 0;
    }
}

// A run that starts inside a LAN room picks up the room's address and the
// match options the netplay host already holds.
void resume_lan_room(LauncherModel* m, const DoderoLauncherCGameInfo* g) {
    const DoderoLauncherCNetplayCallbacks* np = m->netplay;
    // Without an active lobby nothing is changed, and the netplay defaults set by
    // launcher_model_init stay in force.
    if (np->in_lobby == nullptr || np->in_lobby(np->user_data) == 0) return;
    lm_copy(m->lan_join_address, g->lan_endpoint != nullptr ? g->lan_endpoint : "");
    // An empty address leaves no join pending, even though the host reports a lobby.
    m->lan_join_pending = m->lan_join_address[0] != '\0';
    if (np->rollback_get != nullptr) m->rollback_enabled = np->rollback_get(np->user_data) != 0;
    if (np->input_delay_get != nullptr) {
        const int delay = np->input_delay_get(np->user_data);
        // A delay of 1 or less is taken as not chosen and becomes 6, the same default
        // launcher_model_init uses.
        m->input_delay = delay <= 1 ? 6 : delay;
    }
}

void inspect_paks(LauncherModel* m) {
    for (int port = 0; port < 4; ++port) lm_inspect_tpak(m, port);
}

void choose_start_medium(LauncherModel* m, const DoderoLauncherCGameInfo* g, const char* start) {
    // A locked selection uses the start path as given, without testing that the file opens or
    // trying a remembered one.
    const bool locked = g != nullptr && g->disc_selection_locked != 0;
    if (locked) {
        launcher_model_set_rom(m, start);
    } else if (!lm_empty(start) && lm_file_opens(start)) {
        launcher_model_set_rom(m, start);
    } else {
        char cached[1024] = "";
        // The game's own cache file is tried first, then rom.cfg, then disc.cfg, and the first hit
        // wins. The name checks avoid reading one file twice: a game whose cache is rom.cfg goes
        // straight on to disc.cfg.
        bool found = lm_try_cached_rom_name(m->rom_cache_name, cached);
        if (!found && !lm_same_cache_name(m->rom_cache_name, "rom.cfg"))
            found = lm_try_cached_rom_name("rom.cfg", cached);
        if (!found && !lm_same_cache_name(m->rom_cache_name, "disc.cfg"))
            found = lm_try_cached_rom_name("disc.cfg", cached);
        // With no remembered path the start path is passed on after all, even if it is empty or
        // did not open.
        launcher_model_set_rom(m, found ? cached : start);
    }
    m->media_locked = locked;
    if (g != nullptr) {
        m->regional_artwork = g->regional_artwork;
        // The regional build's cover art is the folder the cover area lists.
        m->artwork_dir = g->regional_artwork;
        m->quick_controls = g->quick_controls != 0;
    }
}

void inspect_memcards(LauncherModel* m) {
    for (int slot = 0; slot < 2; ++slot) lm_inspect_memcard(m, slot);
}

void toolchain_step(LauncherModel* m) {
    // With no toolchain on offer it counts as present, so setup begins at step 1 and nothing later
    // waits for it. The callbacks are dropped so that none of them can be called.
    if (!m->toolchain_offered) {
        m->toolchain_is_ready = nullptr;
        m->ensure_toolchain = nullptr;
        m->toolchain_update_available = nullptr;
        m->toolchain_repair_note = nullptr;
        m->toolchain_present = true;
        m->setup_step = 1;
        return;
    }
    // A missing readiness callback counts as not present, which leads to step 0 when setup is
    // open.
    m->toolchain_present = m->toolchain_is_ready != nullptr && m->toolchain_is_ready() != 0;
    m->toolchain_has_update = false;
    if (!m->toolchain_present) {
        const char* note = m->toolchain_repair_note != nullptr ? m->toolchain_repair_note() : nullptr;
        if (!lm_empty(note)) lm_copy(m->prep_status, note);
    } else if (m->toolchain_update_available != nullptr) {
        // Both buffers start zeroed, so a callback that writes nothing leaves empty strings for
        // the tests below.
        char label[64] = {};
        char note[64] = {};
        if (m->toolchain_update_available(label, sizeof label, note, sizeof note) != 0) {
            m->toolchain_has_update = true;
            lm_copy(m->toolchain_update_label, label);
            lm_copy(m->toolchain_update_note, note);
        } else {
            // With no update, a text the callback still supplied is kept, but an empty one does
            // not wipe what the model holds.
            if (label[0] != '\0') lm_copy(m->toolchain_update_label, label);
            if (note[0] != '\0') lm_copy(m->toolchain_update_note, note);
        }
    }
    // Step 0 is the toolchain step and step 1 the one after it. Open setup starts at 0 when the
    // toolchain is missing or has an update that was not skipped. The result depends on
    // setup_open, so launcher_model_init has to decide that first.
    if (!m->setup_open) {
        m->setup_step = 1;
    } else if (!m->toolchain_present) {
        m->setup_step = 0;
    } else {
        m->setup_step = m->toolchain_has_update ? (m->toolchain_update_skipped ? 1 : 0) : 1;
    }
}

void binding_labels(LauncherModel* m) {
    // Bounded by the label table's width as well as the profile's button count.
    const int buttons =
        std::min(m->profile != nullptr ? m->profile->pad_button_count : 12, kLauncherControls);
    for (int t = 0; t < 4; ++t) {
        for (int b = 0; b < buttons; ++b) {
            // Only the first table gets keyboard names. The test on 12 also keeps the index inside
            // kP1Defaults when a profile has more buttons than that.
            lm_copy(m->binding_labels[t][b], (t == 0 && b < 12) ? kP1Defaults[b] : "(unbound)");
        }
    }
}

// The binding editor's player entries start from the settings record.
void mirror_players(LauncherModel* m) {
    for (int p = 0; p < kLauncherMaxPlayers; ++p) {
        const DoderoLauncherCSettings& s = m->settings;
        LauncherPlayer& pl = m->players[p];
        // The editor knows sources 0 to 2, so anything else is pulled to the nearest end here; the
        // settings record keeps its own value.
        pl.source_kind = std::clamp(s.player_source[p], 0, 2);
        lm_copy(pl.pad_key, s.pad_guid[p]);
        // The record counts devices from 1, with 0 for none, and the editor counts from 0. A
        // stored 3 becomes 2, while 0 and 1 both become 0.
        pl.pad_device = s.source_device[p] > 0 ? s.source_device[p] - 1 : 0;
        pl.deadzone = s.deadzone[p];
    }
}

}  // namespace

void launcher_model_init(LauncherModel* model, const DoderoLauncherCSettings* settings,
                         const DoderoLauncherCGameInfo* game_info, const char* start_media_path) {
    if (model == nullptr) return;
    // Everything not set below starts as zero, null or an empty string, and several steps rely on
    // that. It also means the model must stay a plain type: a member with a constructor, such as
    // std::string, would be broken by it.
    std::memset(model, 0, sizeof *model);
    // Paths are bytes on Linux: there is no process code page to check.
    static const DoderoLauncherCGameInfo kNoGame{};
    copy_game_info(model, game_info != nullptr ? *game_info : kNoGame);
    // With no settings the record stays all zero, and the normalisation turns those zeros into
    // usable defaults. It needs the offers and lists from copy_game_info, so the game description
    // is copied first.
    if (settings != nullptr) model->settings = *settings;
    normalise_settings(model);

    // Netplay page defaults.
    const DoderoLauncherCNetplayCallbacks* np = model->netplay;
    // A stored name wins; the netplay host is asked only when there is none.
    if (model->settings.netplay_name[0] == '\0' && np != nullptr && np->player_name != nullptr) {
        const char* name = np->player_name(np->user_data);
        if (name != nullptr) lm_copy(model->settings.netplay_name, name);
    }
    lm_copy(model->lobby_player_name, model->settings.netplay_name);
    if (np != nullptr && np->default_url != nullptr) {
        const char* url = np->default_url(np->user_data);
        if (url != nullptr) lm_copy(model->lobby_url, url);
    }
    // A player named P1 gets the room name "P1's Lobby". Without a name the room name stays empty.
    if (model->lobby_player_name[0] != '\0')
        std::snprintf(model->lobby_room_name, sizeof model->lobby_room_name, "%s's Lobby",
                      model->lobby_player_name);
    lm_copy(model->lan_port_text, "7777");
    lm_copy(model->external_address_text, "Detecting...");
    lm_copy(model->direct_address_text, "127.0.0.1");
    lm_copy(model->direct_port_text, "7777");
    model->room_selected = -1;
    model->input_delay = 6;
    model->input_prediction = 10;
    model->rollback_enabled = true;

    if (game_info != nullptr && game_info->default_settings != nullptr) {
        // Stored as the host gave it; the normalisation rules are not applied to this copy.
        model->defaults = *game_info->default_settings;
        model->has_defaults = true;
    }

    model->profile = choose_profile(model, game_info);
    // The inner maximum keeps the clamp's bounds in order for a profile that gives no player
    // limit.
    model->player_count = std::clamp(model->player_count, 1, std::max(model->profile->max_players, 1));
    lm_copy(model->system.system_id, model->profile->id);
    choose_room_size(model);
    // Set before normalise_with_profile, which replaces it only when there are discs. Left at
    // zero, it would look like a choice of the first disc.
    model->disc_selected = -1;

    apply_pad_modes(model);
    inspect_paks(model);
    normalise_with_profile(model);
    launcher_model_apply_renderer_settings(model);
    choose_start_medium(model, game_info, start_media_path);
    launcher_model_password_reload(model);
    inspect_memcards(model);

    model->view = kViewDashboard;
    model->setup_step = 1;
    model->toolchain_auto_download = true;
    model->prep_progress = -1.0f;
    launcher_model_refresh_bios_status(model);

    // Overrides the dashboard view chosen above. It also runs after choose_room_size, so the
    // rollback state of a lobby already joined has the last word.
    if (game_info != nullptr && game_info->join_lan_on_start != 0 && model->netplay_available) {
        if (model->set_netplay_lobby_view != nullptr) model->set_netplay_lobby_view(1);
        model->lobby_view_told = true;
        model->view = kViewNetplay;
        model->netplay_autostart = true;
        resume_lan_room(model, game_info);
    }

    if (model->codegen_host_present) {
        const bool bios_unready = lm_bios_applies(model) && !model->bios_usable && !model->bios_needs_prepare;
        // Any one of three reasons opens setup: the host demands it, the medium is not ready, or a
        // BIOS applies that is neither usable nor merely waiting for preparation. Without a
        // codegen host setup stays closed.
        model->setup_open = model->setup_required || !lm_media_ready(model) || bios_unready;
    }
    toolchain_step(model);
    binding_labels(model);
    // Runs after all the settings rules, so the editor starts from the corrected sources and dead
    // zones.
    mirror_players(model);
}

void launcher_model_commit(LauncherModel* model, DoderoLauncherCSettings* settings_out) {
    if (model == nullptr) return;
    // The host gets the normalised record, which can differ from the one it passed in. A null
    // target skips just this copy; the cartridge path is still saved.
    if (settings_out != nullptr) *settings_out = model->settings;
    lm_persist_cart_rom(model);
}

int launcher_model_visible_player_count(const LauncherModel* model) {
    if (model == nullptr) return 1;
    const int players = std::clamp<int>(model->player_count, 1, kLauncherMaxPlayers);
    // On the PSX more than two players need the multitap. A four-player game shows 2 with the
    // multitap off and 4 with it on; other systems show the full count.
    if (players > 2 && std::strcmp(model->system.system_id, "psx") == 0 && model->settings.multitap == 0) return 2;
    return players;
}

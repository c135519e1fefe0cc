// The launcher's game-information fill, the binding-file paths and the mod
// catalogue readers used by the lobby's capability text.

#include "program/launcher_game_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/video_values.h"
#include "devices/psx_sdl_audio.h"
#include "host/host_globals.h"
#include "host/host_regional.h"
#include "host/host_runtime_files.h"
#include "host/host_window_icon.h"
#include "mods/mod_netplay_commit.h"
#include "native/bios_backend.h"
#include "netplay/lan_lobby.h"
#include "program/launcher_media_checks.h"
#include "program/netplay_table.h"

std::string g_lmk_keybinds_path;
std::string g_lmk_config_ini_path;
bool g_launcher_quick_controls = false;
bool g_offer_render_pipeline = true;
int g_lnch_game_players = 2;
DoderoLauncherCNetplayCallbacks g_lnch_netplay_callbacks{};
const DoderoLauncherCModProvider* g_lnch_mod_provider = nullptr;

namespace {

constexpr int kShortcuts = 4;
constexpr std::size_t kOptionTextBytes = 384;
const char* const kPsxRendererLabels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
// The names settings.toml gives the three renderers, in the same order.
const char* const kPsxRendererIds[] = {"software", "opengl", "vulkan"};
// The internal resolutions the launcher offers: whole multiples of the
// console's picture, the display's own, and automatic (codes of
// config/video_values.h; the labels are the presets' own).
constexpr std::int32_t kLauncherResolutionCodes[] = {-101, -102, -103, -104, -106, -108, -1, -2};
constexpr int kLauncherResolutionCount =
    static_cast<int>(sizeof kLauncherResolutionCodes / sizeof kLauncherResolutionCodes[0]);
const char* s_resolution_labels[kLauncherResolutionCount] = {};

void offer_internal_resolutions(DoderoLauncherCGameInfo* info) {
    for (int i = 0; i < kLauncherResolutionCount; ++i) {
        s_resolution_labels[i] = "";
        for (const PsxIrPreset& p : k_psx_ir_presets)
            if (p.code == kLauncherResolutionCodes[i]) s_resolution_labels[i] = p.label;
    }
    info->internal_resolution_offered = 1;
    info->internal_resolution_labels = s_resolution_labels;
    info->internal_resolution_values = kLauncherResolutionCodes;
    info->internal_resolution_count = kLauncherResolutionCount;
}
const char* const kPsxHostShortcutLabels[kShortcuts] = {"Rewind", "Save states", "Fast-forward",
                                                        "Fast-forward toggle"};
const std::int32_t kShortcutKeyDefaults[kShortcuts] = {0, 0, 0, 0};
// Back + right stick, back + right shoulder, back + left shoulder, unbound.
constexpr std::int32_t kPadDefaults[kShortcuts] = {1272, 2040, 1528, 0};
std::int32_t pad_defaults[kShortcuts] = {1272, 2040, 1528, 0};

const char* or_null(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// The playback devices offered in the launcher's audio panel, listed once
// per fill; the record points into these.
std::vector<std::string> s_audio_device_names;
std::vector<const char*> s_audio_devices;

void keep_audio_device(const char* name, void*) { s_audio_device_names.emplace_back(name); }

void list_audio_devices(DoderoLauncherCGameInfo* info) {
    s_audio_device_names.clear();
    s_audio_devices.clear();
    psx_sdl_audio_list_devices(keep_audio_device, nullptr);
    for (const std::string& name : s_audio_device_names) s_audio_devices.push_back(name.c_str());
    info->audio_devices = s_audio_devices.empty() ? nullptr : s_audio_devices.data();
    info->audio_device_count = static_cast<std::int32_t>(s_audio_devices.size());
}
const char* or_null(const char* s) { return s && *s ? s : nullptr; }

// The launcher tells whether its netplay pages are shown: the mod runtime
// then lists a title's loading feature alone, as a match loads it.
void set_netplay_lobby_view(int showing) { TessaryV4::mod_runtime_set_netplay_lobby_view(showing != 0); }

}  // namespace

const std::int32_t* launcher_shortcut_pad_defaults() { return pad_defaults; }

void ae_fill_psx_launcher_game_info(DoderoLauncherCGameInfo* info, const char* title,
                                    const char* region_label, int players, bool vulkan_offered,
                                    bool pad_mode_fixed, int fixed_pad_mode, const DoderoLauncherCDisc* discs,
                                    int disc_count, bool lan_launch) {
    if (!info) return;
    info->system_name = "PLAYSTATION";
    info->system_id = "psx";
    info->media_noun = "Disc";
    info->renderer_offered = 1;
    // The regional catalog may fix the disc choice; its package holds the
    // launcher's artwork folder (the record points into this string).
    static std::string artwork;
    const std::filesystem::path& root = TessaryV4::regional::root;
    artwork = root.empty() ? std::string() : (root / "artwork").string();
    info->disc_selection_locked = TessaryV4::regional::disc_selection_locked ? 1 : 0;
    info->regional_artwork = artwork.empty() ? nullptr : artwork.c_str();
    info->quick_controls = g_launcher_quick_controls ? 1 : 0;
    info->title = or_null(title);
    info->subtitle = or_null(region_label);
    info->keybinds_path = or_null(g_lmk_keybinds_path);
    info->config_path = or_null(g_lmk_config_ini_path);

    info->player_count = players;
    info->bios_selectable = psx_bios_has_selectable() ? 1 : 0;
    info->pad_modes_offered = pad_mode_fixed ? 0 : 1;
    // Multitap analog needs more than two players and pads that are not
    // fixed to digital.
    info->multitap_analog_offered = players > 2 && !(pad_mode_fixed && fixed_pad_mode == 2) ? 1 : 0;
    // The pad mode the launcher starts the players' pads in: the one the
    // game fixes, else analog.
    info->multitap_analog_default = pad_mode_fixed ? std::clamp(fixed_pad_mode, 0, 2) : 1;
    // The display section sizes the window by its width; the picture's
    // filtering is the renderer's, so no plain linear-filtering row.
    info->display_controls_offered = 1;
    info->linear_filter_row_hidden = 1;
    // One stick dead zone, in steps of 5 percent.
    info->deadzone_offered = 1;

    info->renderer_labels = kPsxRendererLabels;
    info->renderer_ids = kPsxRendererIds;
    info->renderer_count = vulkan_offered ? 3 : 2;
    offer_internal_resolutions(info);
    info->shortcuts_offered = 1;
    // The game opens its runtime menu with the OpenLauncher key of config.ini.
    info->open_launcher_hotkey_offered = 1;
    info->shortcut_labels = kPsxHostShortcutLabels;
    info->shortcut_count = kShortcuts;
    info->fast_forward_min = 10;
    info->fast_forward_max = 50;
    info->fast_forward_scale = 10;

    // Only a shortcut of the four-entry table with a real button gets the
    // title's single-button default; anything else leaves the table alone.
    const int k = g_title_direct_shortcut;
    const int b = g_title_direct_button;
    if (k >= 0 && k < kShortcuts && b >= 0 && b < 26) {
        info->direct_shortcut = k + 1;
        std::memcpy(pad_defaults, kPadDefaults, sizeof pad_defaults);
        pad_defaults[k] = 1000 + (1 << b);
        info->shortcut_key_defaults = kShortcutKeyDefaults;
        info->shortcut_pad_defaults = pad_defaults;
    }

    info->render_pipeline_offered = g_offer_render_pipeline ? 1 : 0;
    if (discs && disc_count > 0) {
        info->discs = discs;
        info->disc_count = disc_count;
    } else {
        info->discs = nullptr;
        info->disc_count = 0;
    }
    info->disc_verify = ae_disc_verify;
    info->memcard_inspect = ae_memcard_inspect;
    info->bios_verify = ae_bios_verify;
    info->mod_provider = g_lnch_mod_provider;
    info->icon_path = psx_window_icon_path(g_lnch_argv0);
    info->vsync_offered = 1;
    info->rewind_offered = 1;

    g_lnch_game_players = players;
    g_lnch_netplay_available = players == 2;
    info->netplay_available = g_lnch_netplay_available ? 1 : 0;
    info->netplay = g_lnch_netplay_available ? &g_lnch_netplay_callbacks : nullptr;
    info->set_netplay_lobby_view = g_lnch_netplay_available ? set_netplay_lobby_view : nullptr;
    if (g_lnch_netplay_available)
        ae_np_fill_table(&g_lnch_netplay_callbacks, g_netplay_content_negotiation != 0);

    info->join_lan_on_start = lan_launch ? 1 : 0;
    info->lan_endpoint = lan_launch ? or_null(g_lnch_lan_endpoint) : nullptr;
    list_audio_devices(info);
}

const char* launcher_renderer_id_of(int index) {
    return index >= 0 && index < 3 ? kPsxRendererIds[index] : "";
}

int launcher_renderer_index_of(const char* id) {
    for (int i = 0; id && i < 3; ++i)
        if (std::strcmp(kPsxRendererIds[i], id) == 0) return i;
    return -1;
}

void ae_lmk_set_sidecar_paths(const char* argv0) {
    const std::filesystem::path dir = host_player_files_folder(argv0);
    g_lmk_keybinds_path = (dir / "keybinds.ini").string();
    g_lmk_config_ini_path = (dir / "config.ini").string();
}

int ae_mod_package_get_by_id(const char* id, DoderoLauncherCModPackage* out) {
    const DoderoLauncherCModProvider* p = g_lnch_mod_provider;
    if (!p || !p->package_count || !p->package_get || !id || !*id || !out) return 0;
    const int count = p->package_count(p->user_data);
    for (int i = 0; i < count; ++i) {
        DoderoLauncherCModPackage pkg;
        std::memset(&pkg, 0, sizeof pkg);
        if (!p->package_get(p->user_data, i, &pkg)) continue;
        if (std::strncmp(pkg.id, id, sizeof pkg.id) != 0) continue;
        std::memcpy(out, &pkg, sizeof pkg);
        return 1;
    }
    return 0;
}

void ae_append_feature_options(char* text, const DoderoLauncherCModProvider* provider,
                               const DoderoLauncherCModFeature& feature) {
    if (!text || feature.option_count <= 0 || !provider || !provider->feature_option_get) return;
    const std::size_t start = strnlen(text, kOptionTextBytes);
    std::string added;
    for (int i = 0; i < feature.option_count; ++i) {
        DoderoLauncherCModOption opt;
        std::memset(&opt, 0, sizeof opt);
        if (!provider->feature_option_get(provider->user_data, feature.package_id, feature.id, i, &opt))
            continue;
        if (opt.id[0] == '\0') continue;
        opt.id[sizeof opt.id - 1] = '\0';
        opt.value[sizeof opt.value - 1] = '\0';
        added += added.empty() ? "=" : "+";
        added += opt.id;
        added += '~';
        added += opt.value;
    }
    // All of the feature's options or none of them; the buffer is only
    // written when everything fits with its terminator.
    if (start + added.size() >= kOptionTextBytes) return;
    std::memcpy(text + start, added.c_str(), added.size() + 1);
}

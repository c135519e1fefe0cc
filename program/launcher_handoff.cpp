// The launcher stage of start-up: the decision, the records handed to the
// launcher window, its result (launch, quit, failure, relaunch after a
// rebuild, regional hand-off) and the choices written back; and the
// one-shot disc check.

#include "program/launcher_handoff.h"
#include "program/menu_link.h"
#include "program/netplay_rooms.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "base/messages.h"
#include "debug/crash_trace.h"
#include "disc/disc_choice.h"
#include "host/host_bios_choice.h"
#include "host/host_globals.h"
#include "host/host_overlay_worker.h"
#include "host/host_regional.h"
#include "host/host_runtime_files.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_ini.h"
#include "mods/mod_launcher_provider.h"
#include "mods/mod_runtime.h"
#include "native/bios_backend.h"
#include "native/bios_module.h"
#include "netplay/lan_lobby.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_requests.h"
#include "netplay/lobby_session_bios.h"
#include "program/codegen_link.h"
#include "program/launcher_game_info.h"
#include "program/launcher_match.h"
#include "program/launcher_media_checks.h"
#include "program/launcher_settings_bridge.h"
#include "program/netplay_start.h"
#include "program/netplay_table_internal.h"

namespace fs = std::filesystem;

namespace {

int real_sdl_init() { return SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) == 0 ? 1 : 0; }

void real_sdl_quit() { SDL_Quit(); }

// The code-generation host remembers the disc and BIOS and starts the
// rebuild helper or the rebuilt program.
int real_relaunch(const char* disc, const char*) { return psx_game_codegen_relaunch(disc); }

ProgramLauncherServices s_services = {real_sdl_init, real_sdl_quit, dodero_launcher_run_window, real_relaunch,
                                      ae_np_answer_query};

// The game description's facts the media checks compare against.
void set_launch_context(const HostLauncherStart& start) {
    const HostConfig& cfg = *start.cfg;
    g_lnch_exe_dir = start.exe_dir;
    g_lnch_expected_serial = cfg.expected_serial;
    g_lnch_has_crc = cfg.has_game && cfg.game.has_disc_crc;
    g_lnch_expected_crc = g_lnch_has_crc ? cfg.game.disc_crc : 0u;
}

bool file_exists(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

fs::path canonical_or_absolute(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    if (ec) c = fs::absolute(p, ec);
    return ec ? p : c;
}

// The BIOS the launcher starts from: the command line's when a choice is
// offered, else the settings', else the remembered one; kept only when the
// file exists.
fs::path launcher_bios(const LaunchOptions& opts, const HostConfig& cfg, bool bios_choice,
                       const fs::path& player_files, const char* argv0) {
    fs::path bios;
    if (bios_choice && opts.bios_given) {
        bios = opts.bios_path;
    } else if (!cfg.settings_bios_path.empty()) {
        bios = cfg.settings_bios_path;
    } else if (bios_choice) {
        std::error_code ec;
        if (fs::exists(player_files / "bios.cfg", ec)) {
            bios = read_cached_path_in(player_files, "bios.cfg");
        } else if (const fs::path found = discover_retail_bios_near(argv0); !found.empty()) {
            // A first run adopts a console BIOS it finds (none is looked
            // for in this program).
            write_cached_path_in(player_files, "bios.cfg", found);
            psx_message("setup adopted retail BIOS %s", found.string().c_str());
            bios = found;
        }
    }
    return file_exists(bios) ? canonical_or_absolute(bios) : fs::path();
}

// The match the launcher negotiated becomes the netplay start record.
// A SkipLauncher line in config.ini keeps saying what the player chose
// last, since it wins over settings.toml at the next start.
void keep_config_ini_skip(const HostConfig& cfg) {
    if (!cfg.skip_launcher_in_config_ini || g_lmk_config_ini_path.empty()) return;
    launcher_ini_kv_write(g_lmk_config_ini_path.c_str(), "General", "SkipLauncher",
                          cfg.skip_launcher ? "1" : "0");
}

void take_netplay_launch(const DoderoLauncherCNetplayLaunch& m, PsxNetplayConfig& net, int max_players,
                         HostConfig& cfg) {
    // The room's shared settings over the player's, for this match only.
    launcher_match_lay_room_settings(cfg);
    net.enabled = 1;
    // A match from a room goes back to that room when it ends.
    g_netplay_from_lobby = 1;
    net.local_slot = m.slot;
    net.session_id = m.session_id;
    std::snprintf(net.bind, sizeof net.bind, "%s", m.bind);
    std::snprintf(net.peer, sizeof net.peer, "%s", m.peer);
    net.delay = m.input_delay;
    net.input_player = m.input_player;
    net.force_turn = m.force_turn;
    net.host_relay = m.host_relay;
    net.host_relay_ice = ae_np_launch_is_ice_hub(&m);
    net.host_spectates = m.host_spectates;
    net.port_map_valid = m.seats_valid;
    for (int i = 0; i < 9; ++i) net.port_of_slot[i] = m.seats_valid ? m.seats[i] : -1;
    // The room's size, at least big enough for this seat, and at most the
    // two pads plus a spectating host.
    int room = m.slots >= 2 ? m.slots : std::max(max_players, 2);
    if (m.slot >= room) room = m.slot + 1;
    net.seat_count = std::min(2 + (m.host_spectates ? 1 : 0), room);
    net.player_count = m.participants >= 1 ? m.participants : net.seat_count;
    net.occupied_mask = m.participant_mask;
    psx_message_out("launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u", net.local_slot,
                    net.seat_count, net.occupied_mask, net.bind, net.peer, net.session_id);
}

// The launcher's room while a game runs: only a launcher that offered
// netplay can have left the player in one.
int program_lobby_launch_pending() { return g_lnch_netplay_available && ae_np_launch_pending() ? 1 : 0; }

void program_lobby_pump() {
    if (g_lnch_netplay_available) ae_np_pump();
}

}  // namespace

const ProgramLauncherServices kProgramLauncherServices = {
    real_sdl_init, real_sdl_quit, dodero_launcher_run_window, real_relaunch, ae_np_answer_query};

void program_set_launcher_services(const ProgramLauncherServices* services) {
    s_services = services ? *services : kProgramLauncherServices;
}

bool program_launcher_due(const LaunchOptions& opts, const HostConfig& cfg) {
    if (opts.force_launcher) return true;
    return std::getenv("PSX_NO_LAUNCHER") == nullptr && !opts.no_launcher && !cfg.skip_launcher;
}

int program_launcher_stage(const HostLauncherStart& start) {
    LaunchOptions& opts = *start.opts;
    HostConfig& cfg = *start.cfg;
    set_launch_context(start);
    // What the last match laid over the player's choices ends with it.
    launcher_match_restore_player(opts, cfg);
    if (!program_launcher_due(opts, cfg)) return -1;
    launcher_boot_timing_mark("host:before_sdl_init");
    // Without SDL there is no launcher window and no query answer.
    if (!s_services.sdl_init()) return -1;
    launcher_boot_timing_mark("host:after_sdl_init");
    dodero_launcher_set_preserve_sdl(1);
    // SIGINT and SIGTERM close the launcher as its window's close does.
    dodero_launcher_set_quit_probe(psx_exit_requested);

    const fs::path& exe_dir = start.exe_dir;
    const std::string exe_dir_text = exe_dir.string();
    const bool modules = psx_bios_module_supported(exe_dir_text.c_str()) != 0;
    const bool bios_choice = psx_bios_has_selectable() || psx_bios_registry_count == 0 || modules;
    const fs::path player_files = host_player_files_folder(start.argv0);
    const fs::path bios = launcher_bios(opts, cfg, bios_choice, player_files, start.argv0);
    // A --disc that is not there is named once and shown in the launcher in
    // the place of the disc it stands for, so the setup asks for it.
    fs::path missing_disc;
    if (opts.disc_path) {
        const fs::path given = normalize_disc_path_for_launch(fs::path(*opts.disc_path));
        if (file_exists(given)) {
            cfg.default_disc = given;
        } else {
            missing_disc = given;
            psx_message(
                "the disc image %s given with --disc does not exist; choose your disc in the launcher "
                "(Browse) or give its path with --disc",
                given.string().c_str());
        }
    }
    ae_lmk_set_sidecar_paths(start.argv0);
    dodero_launcher_set_files_folder(player_files.string().c_str());
    const std::string name = cfg.game_name.empty() ? "PSX" : cfg.game_name;
    const std::string title = name + " - Launcher";

    DoderoLauncherCSettings settings{};
    launcher_settings_fill(&settings, cfg, bios);

    DoderoLauncherCGameInfo info{};
    g_offer_render_pipeline = !cfg.has_game || cfg.game.runtime.offer_render_pipeline;
    g_launcher_quick_controls = cfg.has_game && cfg.game.runtime.quick_controls;
    const std::string region =
        !cfg.game.region.empty() ? cfg.game.region : region_label_from_serial(cfg.expected_serial);
    std::vector<std::string> roster_paths;
    std::vector<DoderoLauncherCDisc> roster;
    if (cfg.discs.size() >= 2) {
        for (const fs::path& d : cfg.discs)
            roster_paths.push_back(normalize_disc_path_for_launch(d).string());
        for (std::size_t i = 0; i < roster_paths.size(); ++i)
            roster.push_back({static_cast<std::int32_t>(i + 1), "", roster_paths[i].c_str()});
    }
    const int players = cfg.has_game ? cfg.game.players : 1;
    ae_fill_psx_launcher_game_info(&info, cfg.game_name.c_str(), region.c_str(), players,
                                   cfg.has_game && cfg.game.runtime.offer_vulkan, cfg.desc_pad_modes_fixed,
                                   cfg.desc_pad_mode[0], roster.empty() ? nullptr : roster.data(),
                                   static_cast<int>(roster.size()), false);
    // The game's languages by their names, and its controller column flag
    // ([controller] lock_device of its description).
    std::vector<const char*> languages;
    for (const auto& language : cfg.game.runtime.languages) languages.push_back(language.label.c_str());
    info.languages = languages.empty() ? nullptr : languages.data();
    info.language_count = static_cast<std::int32_t>(languages.size());
    info.controller_extra_offered = cfg.has_game && cfg.game.runtime.lock_device ? 1 : 0;
    if (!launcher_prepare_disc_script(exe_dir).empty()) {
        info.prepare_media = ae_prepare_disc;
        info.setup_button_label = "Convert 2448-byte dump\xe2\x80\xa6";
        info.setup_note =
            "If you have a 2448-byte/sector Vesk ISO dump, convert it to a MODE2/2352 .bin/.cue under vesk/ "
            "(same "
            "as tools/prepare_disc.py).";
    }

    DoderoLauncherCBiosVerify bios_check{};
    ae_bios_verify(bios.string().c_str(), &bios_check);
    // A default disc that is missing or does not identify is dropped for
    // this launcher run; the launcher then asks for the setup.
    fs::path launcher_disc = cfg.default_disc;
    if (!launcher_disc.empty()) {
        const DiscImageVerdict v = file_exists(launcher_disc)
                                       ? validate_disc_image(launcher_disc, cfg.expected_serial)
                                       : DiscImageVerdict{};
        if (!(v.opened && v.iso_header)) launcher_disc.clear();
    }
    info.setup_required = launcher_disc.empty() || !bios_check.accepted ? 1 : 0;
    if (bios_choice && modules) {
        info.bios_prepare = ae_bios_prepare;
        info.bios_prepare_title = "Prepare this BIOS";
        info.bios_prepare_note =
            "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on "
            "this "
            "machine, once (about a minute); no disc or rebuild is needed. Or use OpenBIOS to play now.";
        info.bios_prepare_button = "Prepare BIOS";
        info.bios_prepare_progress_text = "Compiling your BIOS for this build\xe2\x80\xa6";
        info.bios_prepare_done_text = "BIOS ready \xe2\x80\x94 continue to the launcher.";
    }
    psx_game_codegen_setup_apply(&info);
    launcher_boot_timing_mark("host:setup_checks_done");
    // Rooms opened from this launcher are listed under the game's name.
    g_lnch_netplay_game_name = name;
    psx_lobby_set_max_slots(players);

    const std::string disc_text = launcher_disc.string();
    if (opts.netplay_query_path) {
        const int rc =
            s_services.answer_netplay_query(opts.netplay_query_path->c_str(), &settings, disc_text.c_str());
        host_join_overlay_worker();
        s_services.sdl_quit();
        return rc;
    }
    if (!start.net->enabled && !settings.netplay_launch.valid)
        TessaryV4::mod_runtime_try_prepare_cached(launcher_disc);

    char chosen[1024] = {};
    launcher_boot_timing_mark("host:before_run_window");
    const std::string start_disc = missing_disc.empty() ? disc_text : missing_disc.string();
    const int result = s_services.run_window(title.c_str(), &settings, &info, nullptr, start_disc.c_str(),
                                             chosen, static_cast<int>(sizeof chosen));
    launcher_boot_timing_mark("host:after_run_window");
    chosen[sizeof chosen - 1] = '\0';
    const fs::path settings_path = player_files / "settings.toml";

    // Back from a game, only a launch, a close or a relaunch goes on: any
    // other result (the launcher could not run) ends the run instead of
    // starting the game nobody chose again.
    if (start.back_from_game && result != kLauncherLaunch && result != kLauncherQuit &&
        result != kLauncherRelaunch) {
        psx_lobby_disconnect();
        host_join_overlay_worker();
        s_services.sdl_quit();
        return 0;
    }

    switch (result) {
        case kLauncherRegional:
            // The disc check found the disc to be another release's and
            // prepared the hand-off; that release's executable takes over.
            host_join_overlay_worker();
            s_services.sdl_quit();
            return TessaryV4::regional::handoff();
        case kLauncherRelaunch: {
            const std::string text = chosen[0] ? std::string(chosen) : cfg.default_disc.string();
            psx_message_out("relaunch after generate/rebuild");
            host_join_overlay_worker();
            return s_services.relaunch_after_rebuild(text.c_str(), start.argv0);
        }
        case kLauncherQuit:
            launcher_settings_take(settings, cfg, bios_choice, false, "");
            keep_config_ini_skip(cfg);
            TessaryV4::save_user_settings(settings_path, launcher_settings_snapshot(settings_path, cfg));
            psx_message_out("launcher closed; exiting.");
            // Back from a game, the player who closes the launcher leaves
            // the room they sat in, and the lobby.
            if (start.back_from_game) {
                if (g_lnch_netplay_callbacks.leave)
                    g_lnch_netplay_callbacks.leave(g_lnch_netplay_callbacks.user_data);
                else
                    psx_lobby_leave();
                psx_lobby_disconnect();
            }
            host_join_overlay_worker();
            s_services.sdl_quit();
            return 0;
        case kLauncherLaunch:
            break;
        case kLauncherNoDisplay:
            // Nothing can be chosen without a window: the run ends here
            // rather than play a game nobody picked, or wait unseen.
            psx_message(
                "the launcher could not open: no display was found (DISPLAY and WAYLAND_DISPLAY name none "
                "reachable); start the program with --headless to play without a window, or with "
                "--no-launcher to open the game's window without the launcher");
            host_join_overlay_worker();
            s_services.sdl_quit();
            return 1;
        default:
            // The launcher could not run: the configuration from before it holds.
            return -1;
    }

    launcher_settings_take(settings, cfg, bios_choice, true, chosen);
    keep_config_ini_skip(cfg);
    const bool match = settings.netplay_launch.valid != 0;
    // A match plays on the BIOS its players agreed on; without a validated
    // dump of a required retail image it cannot start (the copies would
    // run different BIOS code).
    const LauncherMatchBios match_bios =
        match ? launcher_match_session_bios(opts, cfg, start.argv0, start.back_from_game)
              : LauncherMatchBios{};
    if (match_bios.kind == LauncherMatchBios::kMissing) {
        ae_np_set_session_bios_token("", 0);
        g_netplay_from_lobby = 0;
        host_join_overlay_worker();
        s_services.sdl_quit();
        return 1;
    }
    // The BIOS: the chosen one, else the built-in image; remembered either way.
    opts.bios_given = false;
    opts.bios_path = kDefaultBiosPath;
    write_cached_path_in(player_files, "bios.cfg", cfg.settings_bios_path);
    if (chosen[0]) {
        const fs::path disc = normalize_disc_path_for_launch(fs::path(chosen));
        cfg.default_disc = disc;
        // A match plays the disc the launcher verified as the run's own
        // disc, which netplay fingerprints; otherwise the default serves.
        if (settings.netplay_launch.valid)
            opts.disc_path = disc.string();
        else
            opts.disc_path.reset();
        write_cached_path_in(player_files, "disc.cfg", disc);
    }
    TessaryV4::save_user_settings(settings_path, launcher_settings_snapshot(settings_path, cfg));
    // The match's own values go to the run after the player's are saved.
    if (match) take_netplay_launch(settings.netplay_launch, *start.net, players, cfg);
    if (match_bios.kind == LauncherMatchBios::kFound) launcher_match_use_bios(opts, match_bios.path);
    return -1;
}

int program_launcher_disc_check(const HostLauncherStart& start) {
    if (!host_join_overlay_worker()) return 1;
    set_launch_context(start);
    const LaunchOptions& opts = *start.opts;
    const HostConfig& cfg = *start.cfg;
    const fs::path disc =
        opts.disc_path ? normalize_disc_path_for_launch(fs::path(*opts.disc_path)) : cfg.default_disc;
    DoderoLauncherCDiscVerify v{};
    const int called = ae_disc_verify(disc.string().c_str(), &v);
    std::printf(
        "launcher-disc-check expected=%s serial=%s verdict=%d iso=%d handoff=%d crc_required=%d config=%s\n",
        cfg.expected_serial.c_str(), v.serial, v.verdict, v.recognised, v.regional_handoff,
        g_lnch_has_crc ? 1 : 0, g_active_config_path.c_str());
    std::fflush(stdout);
    return called == 1 && v.verdict == 1 && v.recognised != 0 && v.regional_handoff == 0 ? 0 : 1;
}

void program_attach_launcher() {
    g_host_launcher_link.disc_check = program_launcher_disc_check;
    g_host_launcher_link.run = program_launcher_stage;
    g_host_launcher_link.lobby_rematch = ae_np_prepare_lobby_rematch;
    g_host_launcher_link.lobby_launch_pending = program_lobby_launch_pending;
    g_host_launcher_link.lobby_pump = program_lobby_pump;
    g_host_launcher_link.boot_timing_mark = launcher_boot_timing_mark;
    // The launcher lists and edits mods through the mod runtime's table.
    g_lnch_mod_provider = TessaryV4::mod_runtime_launcher_provider();
    // The LAN room's own seat and JOIN carry the BIOS offer as it is now.
    g_lnch_refresh_bios_offer = ae_np_refresh_bios_offer;
    program_attach_menus();
}

// host_main and the session around it: BIOS and disc choice, save-state slots, game mode, the
// bring-up stages, pads, memory cards, the netplay refusal and the guest run.

#include "host/host_session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "base/messages.h"
#include "base/player_files.h"
#include "config/user_settings.h"
#include "core/core_native_hooks.h"
#include "cpu_state.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "debug/frame_trace.h"
#include "debug/freeze_watchdog.h"
#include "debug/parity_trace.h"
#include "debug/starvation_hooks.h"
#include "devices/device_hooks.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/memcard.h"
#include "devices/qb_intro_ot.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "disc/disc_choice.h"
#include "disc/disc_identity.h"
#include "disc/disc_path_resolution.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_ws_split.h"
#include "gpu/present/display_controls.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/projection_capture.h"
#include "gpu/present/render_transaction.h"
#include "gpu/present/vblank_present.h"
#include "gpu/vulkan/vk_present.h"
#include "host/bios_boot.h"
#include "host/host_bios_choice.h"
#include "host/host_bios_hle_plan.h"
#include "host/host_card_claim.h"
#include "host/host_cd_timing.h"
#include "host/host_core_link.h"
#include "host/host_debug_link.h"
#include "host/host_diag.h"
#include "host/host_disc_boot.h"
#include "host/host_disc_choice.h"
#include "host/host_disc_tray.h"
#include "host/host_events.h"
#include "host/host_globals.h"
#include "host/host_hd_textures.h"
#include "host/host_keymap.h"
#include "host/host_launcher_link.h"
#include "host/host_lobby_link.h"
#include "host/host_mod_disc.h"
#include "host/host_mod_services.h"
#include "host/host_mod_startup.h"
#include "host/host_netplay_link.h"
#include "host/host_osd.h"
#include "host/host_player_folder.h"
#include "host/host_overlay_worker.h"
#include "host/host_pad_delivery.h"
#include "host/host_pause.h"
#include "host/host_pgxp.h"
#include "host/host_plugin_audit.h"
#include "host/host_regional.h"
#include "host/host_regional_start.h"
#include "host/host_runtime_files.h"
#include "host/host_sdl.h"
#include "host/host_shutdown.h"
#include "host/host_video.h"
#include "host/host_video_look.h"
#include "host/host_warning.h"
#include "host/host_widescreen.h"
#include "host/local_mouse_sdl.h"
#include "host/mod_controller_source.h"
#include "host/mod_pad_transform.h"
#include "host/psx_host_menu.h"
#include "host/psx_menu_host.h"
#include "host/rewind.h"
#include "host/savestate_requests.h"
#include "host/savestate_slots.h"
#include "mods/mod_disc.h"
#include "mods/mod_hooks.h"
#include "mods/mod_netplay_commit.h"
#include "native/bios_backend.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_requests.h"
#include "netplay/netplay_selfcheck.h"
#include "netplay/netplay_session.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_memory.h"
#include "psx_scheduler.h"
#include "text/text_xlate.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kBuildIdentity = "1c748801bb9955a69f6bc4ec37df5f4da652bfd5e061da7e8a223bdffd5d7f7a";
constexpr int kMaxLoadSlot = 11;
// run_game_session's answer when the player went back to the launcher.
constexpr int kSessionBackToLauncher = -2;

bool regular_file(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

bool host_request_state_load(int slot) { return savestate_request_load(slot) != 0; }

// What a memory card tells the player stays on screen for six seconds.
void memcard_notice_on_screen(const char* text) { host_osd_push(text, 6000); }

// Save states of a game with a known entry point: the slot folder in the
// writable-state folder, scoped by BIOS and game (and the disc of a
// multi-disc game).
void host_configure_save_states(const HostConfig& cfg) {
    if (!cfg.has_game || cfg.game.entry_pc == 0) return;
    savestate_set_disc_scope(cfg.discs.size() >= 2 ? cfg.selected_disc : 0);
    const bool openbios = psx_bios_active && psx_bios_active->image && psx_bios_active->image->image_id &&
                          std::strcmp(psx_bios_active->image->image_id, "OPENBIOS") == 0;
    const PsxBiosBackend* bundled = psx_bios_bundled();
    const std::uint32_t wordsum = bundled && bundled->image ? bundled->image->image_wordsum : 0u;
    savestate_configure(cfg.writable_dir.string().c_str(), memory_get_bios_checksum(), cfg.game.entry_pc,
                        openbios ? "openbios" : "scph1001", wordsum);
    // Rewind keeps its snapshots with the same identity words.
    psx_rewind_configure(memory_get_bios_checksum(), cfg.game.entry_pc);
}

// The disc of the run: asked for when the command line, the game
// description or the settings name one. A disc of the game's roster
// becomes the selected roster slot.
fs::path host_choose_disc(const LaunchOptions& opts, HostConfig& cfg, const char* argv0, bool netplay) {
    host_disc_choice_configure(cfg.game, netplay);
    if (!opts.disc_path && !cfg.has_game && cfg.default_disc.empty()) return {};
    const fs::path disc = resolve_disc_for_runtime(
        cfg.default_disc, opts.disc_path ? opts.disc_path->c_str() : nullptr, cfg.expected_serial, argv0);
    if (const int r = roster_index_for_disc(cfg.discs, disc); r >= 0) cfg.selected_disc = r + 1;
    return disc;
}

// The BIOS of the run: the command line's, else the settings' (both count
// as the player's choice), else what the BIOS choice finds.
fs::path host_choose_bios(const LaunchOptions& opts, const HostConfig& cfg, const char* argv0) {
    s_openbios_allowed = !cfg.has_game || cfg.game.runtime.openbios;
    if (opts.bios_given) return resolve_bios_for_runtime(opts.bios_path.c_str(), argv0, true);
    if (!cfg.settings_bios_path.empty())
        return resolve_bios_for_runtime(cfg.settings_bios_path.string().c_str(), argv0, true);
    return resolve_bios_for_runtime(opts.bios_path.c_str(), argv0, false);
}

int s_emu_session;
// Whether the game's entry is known this session (game description or disc).
bool s_game_entry_known;

}  // namespace

bool host_parse_load_slot(const char* text, int* slot) {
    if (!text || !*text) return false;
    int v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        if (v > kMaxLoadSlot) return false;
    }
    *slot = v;
    return true;
}

void host_apply_load_slot_request(bool netplay) {
    const char* text = std::getenv("PSX_LOAD_SLOT");
    if (!text || !*text) return;
    int slot = -1;
    if (!host_parse_load_slot(text, &slot)) {
        psx_message("PSX_LOAD_SLOT=%s ignored (expected 0..%d)", text, kMaxLoadSlot);
        openxr_ready_record_load_request(-1, "state_load_request_invalid");
        return;
    }
    if (netplay) {
        psx_message_out("PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay starts)", slot);
        openxr_ready_record_load_request(slot, "state_load_unavailable_netplay");
        return;
    }
    if (host_request_state_load(slot)) {
        psx_message_out("PSX_LOAD_SLOT=%d staged", slot);
        openxr_ready_record_load_request(slot, nullptr);
    } else {
        psx_message("PSX_LOAD_SLOT=%d could not be staged", slot);
        openxr_ready_record_load_request(slot, "state_load_request_refused");
    }
}

void host_apply_game_mode(LaunchOptions& opts, const HostConfig& cfg) {
    GameModeInputs in;
    in.psx_game_mode = std::getenv("PSX_GAME_MODE");
    in.xdg_current_desktop = std::getenv("XDG_CURRENT_DESKTOP");
    in.gamescope_wayland_display = std::getenv("GAMESCOPE_WAYLAND_DISPLAY");
    in.steam_gamepad_ui = std::getenv("SteamGamepadUI");
    in.command_line = opts.game_mode;
    const char* label = nullptr;
    const int game_mode = psx_game_mode_detect(&in, &label);
    if (!game_mode || g_headless || g_hidden_window) return;
    const bool disc_set_up = opts.disc_path.has_value() || regular_file(cfg.default_disc);
    if (disc_set_up && !opts.force_launcher) opts.no_launcher = true;
    if (opts.no_launcher) {
        g_fullscreen = 1;
        psx_message_out("game mode (%s): fullscreen, %s", label, "no launcher");
    } else {
        psx_message_out("game mode (%s): fullscreen, %s", label, "launcher first (no disc set up yet)");
    }
}

namespace {

// Save states of one committed mod plan never load into another: the plan's
// content scope names the slot files. A plan whose scope cannot be told
// leaves save states refused and the session unstarted.
bool host_establish_savestate_scope() {
    std::string scope;
    std::string error;
    if (TessaryV4::mod_runtime_savestate_scope(scope, &error) && savestate_set_content_scope(scope.c_str()))
        return true;
    savestate_set_content_scope("invalid");
    psx_message("cannot establish save-state scope: %s", error.empty() ? "invalid scope" : error.c_str());
    return false;
}

// The session start and stage C: per-session reset, mod plugin
// activation, BIOS, guest memory, renderer and GPU. False when the
// enhancement resources cannot be reset, the plan's plugins cannot be
// activated or chose what a netplay session cannot run. A session started
// again from the launcher (`rematch`) says so once its mods are active.
bool session_reset_and_memory(const std::string& bios, const HostConfig& cfg, bool netplay, bool rematch) {
    psx_cycles_reset_for_boot();
    present_session_reset();
    render_pass_reset_session();
    psx_projection_reset_session();
    const TessaryV4::GameConfig no_game;
    const bool hud_proportional = (cfg.has_game ? cfg.game : no_game).auto_ui_size_proportional;
    if (!host_mod_services_session_reset(netplay, hud_proportional)) return false;
    host_mod_disc_links_reset();
    mod_controller_source_reset();
    mod_pad_transform_reset();
    psx_local_mouse_clear();
    s_frame_count = 0;
    g_debug_last_store_pc = 0;
    g_debug_current_func_addr = 0;
    // A session left from inside guest code (back to the launcher) leaves
    // no call or dispatch nesting, nor its stall ring, to the next one.
    g_call_unit_depth = 0;
    g_psx_dispatch_depth = 0;
    starvation_ring_reset();
    mod_runtime_activate_plugins();
    if (const char* error = mod_runtime_activation_error()) {
        psx_message("%s", error);
        return false;
    }
    if (!host_mod_immediate_selectors_allowed()) return false;
    if (!host_establish_savestate_scope()) return false;
    // Every copy of a match reads the same card bytes: a mod's own card
    // encoding is not shared with the peers.
    if (netplay && memcard_extension_codec_active()) {
        psx_message("selected mod uses extended memory cards, which are unsupported in netplay");
        return false;
    }
    if (netplay) host_netplay_fix_display_aspect();
    if (rematch) {
        psx_message_out("rematch from lobby (netplay=%d)", netplay ? 1 : 0);
        std::fflush(stdout);
    }
    // The renderer this session starts with is what the in-game menu
    // compares a change with.
    psx_menu_host_video_session_reset();
    openxr_ready_new_execution();
    ++s_emu_session;
    psx_line_out("tessary runtime: loading BIOS from %s%s", bios.c_str(),
                 s_emu_session >= 2 ? " (rematch)" : "");
    std::fflush(stdout);
    // A netplay plan that shows each seat its own view keeps the widened
    // rules to that view.
    gpu_ws_set_local_view_only(netplay && TessaryV4::mod_runtime_netplay_view_active() ? 1 : 0);
    host_memory_init_or_exit(bios.c_str(), s_emu_session >= 2);
    if (s_emu_session >= 2) {
        const PsxBiosImage* image = psx_bios_image;
        psx_message_out("rematch BIOS activated id=%s bundled=%d deliver_event_ret=0x%x shell_entry=0x%x",
                        image && image->image_id ? image->image_id : "?", image ? image->bundled : 0,
                        image ? image->deliver_event_ret : 0u, image ? image->shell_entry_phys : 0u);
    }
    if (!host_select_renderer(g_video_renderer)) return false;
    host_apply_video_options(cfg);
    return true;
}

// What a change to another disc of the set updates: the session's disc
// (which a later session from the launcher starts with) and the player's
// settings file, so the next start mounts the disc the player left in.
struct SessionDiscHookTarget {
    HostConfig* cfg = nullptr;
    LaunchOptions* opts = nullptr;
    fs::path settings;
};
SessionDiscHookTarget s_session_disc_hook;

// A successful change to another disc of the set is remembered and shown
// for 2.5 s.
void on_disc_inserted(void* ctx, int disc, const char* path) {
    psx_line_out("tessary: disc %d inserted (%s)", disc, path ? path : "");
    const auto* target = static_cast<const SessionDiscHookTarget*>(ctx);
    if (target != nullptr && path != nullptr && *path != '\0') {
        if (target->cfg != nullptr) {
            target->cfg->selected_disc = disc;
            target->cfg->default_disc = path;
        }
        if (target->opts != nullptr && target->opts->disc_path) *target->opts->disc_path = path;
        if (!target->settings.empty()) {
            TessaryV4::UserSettings s = TessaryV4::load_user_settings(target->settings);
            if (!s.parse_failed && !s.read_failed) {
                s.has_disc_selected = true;
                s.disc_selected = disc;
                s.has_disc_path = true;
                s.disc_path = path;
                TessaryV4::save_user_settings(target->settings, s);
            }
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "Disc %d inserted", disc);
    host_osd_push(text, 2500);
}

// A game of two or more discs hands its discs to the drive's roster, the
// mounted one selected; the tray reports changes and the runtime disc menu
// is made for the set.
void session_disc_tray_setup(const HostConfig& cfg, const fs::path& mounted) {
    if (cfg.discs.size() >= 2) {
        std::vector<std::string> paths;
        for (const fs::path& d : cfg.discs) paths.push_back(session_disc_path(d));
        const char* roster[8] = {};
        for (std::size_t i = 0; i < paths.size() && i < 8; ++i) roster[i] = paths[i].c_str();
        int selected = cfg.selected_disc;
        for (std::size_t i = 0; i < paths.size() && i < 8; ++i) {
            std::error_code ec;
            if (!mounted.empty() && fs::equivalent(paths[i], mounted, ec)) selected = int(i) + 1;
        }
        cdrom_disc_roster_set(roster, int(std::min<std::size_t>(paths.size(), 8)), selected);
    } else {
        cdrom_disc_roster_set(nullptr, 0, 0);
    }
    psx_disc_tray_set_host_hook(on_disc_inserted, &s_session_disc_hook);
    psx_runtime_menu_init();
}

// Identity of the mounted disc: serial and region.
TessaryV4::DiscIdentity host_disc_identity(const fs::path& disc, const HostConfig& cfg) {
    const bool crc = cfg.has_game && cfg.game.has_disc_crc;
    return TessaryV4::identify_disc(disc, cfg.expected_serial, crc ? cfg.game.disc_crc : 0u, crc, crc,
                                    nullptr);
}

// Stage D: devices, the disc and the front end.
int session_devices_and_front_end(const HostConfig& cfg, const fs::path& disc, bool netplay) {
    dma_init();
    mdec_init();
    psx_qb_ot_hints_reset();
    timers_init();
    host_core_interrupts_init();
    sio_init();
    // The serial port's reset clears the pad preferences the configuration
    // set; they hold for the whole session.
    sio_set_multitap_analog(cfg.multitap_analog ? 1 : 0);
    sio_set_legacy_cfg(cfg.legacy_pad_config ? 1 : 0);
    psx_event_step_conservative_env_init();
    host_input_players_setup(cfg.player_source, cfg.pad_mode, cfg.deadzone, netplay, cfg.launcher_pad_device);
    spu_init();

    int pal = 0;
    std::uint32_t disc_entry = 0;
    if (!host_disc_boot_check(disc, &disc_entry)) return 1;
    fs::path mounted;
    if (disc.empty()) {
        cdrom_init(nullptr);
    } else {
        const TessaryV4::DiscPathResolution res = TessaryV4::resolve_disc_path(disc);
        mounted = session_disc_path(res.resolved.empty() ? disc : res.resolved);
        cdrom_init(mounted.string().c_str());
        // From here on the drive reads the plan's disc.
        if (cdrom_has_disc()) {
            mod_runtime_enable_disc_patches();
            host_mod_disc_links_install(mounted);
        }
        if (!cdrom_has_disc()) {
            std::string text =
                "The disc image was found and verified, but the CD-ROM drive could not mount it, "
                "so the game would boot with an empty drive.\n\nSelected:\n" +
                disc.string();
            if (!res.resolved.empty() && res.resolved != res.requested) {
                text += "\nMounted as:\n" + res.resolved.string();
            }
            if (!res.note.empty()) text += "\n\n" + res.note;
            text +=
                "\n\nIf this is a .cue, check that every FILE line it names exists next to "
                "it; selecting the .bin directly also works.";
            launcher_warning("Disc Could Not Be Mounted", text);
            mounted.clear();
        }
    }
    session_disc_tray_setup(cfg, mounted);
    host_arm_warm_routes(cfg);
    if (!mounted.empty()) {
        const TessaryV4::DiscIdentity id = host_disc_identity(mounted, cfg);
        if (!id.serial.empty())
            psx_message_out("disc region %s (serial %s)", id.region.c_str(), id.serial.c_str());
        pal = id.region == "PAL" ? 1 : 0;
    }
    // The game's code as the game description names it guards native
    // dispatch of game code.
    if (cfg.has_game)
        arm_text_image_guard(cfg.game.exe_path.string(), cfg.game.load_address, mounted.string());
    gpu_set_power_on_video_mode(pal);
    host_apply_disc_speed(cfg);
    host_mod_apply_load_acceleration();
    host_apply_widescreen(cfg);
    // A split-screen title's own view of each seat is a match's, with the
    // aspect the title gives it; the window and the renderer made below
    // start with that aspect (an offline session has no own view).
    apply_netplay_local_viewport_aspect(netplay ? 1 : 0);
    gl_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    vk_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);

    // Memory cards: the configured card files, or the default names in the
    // cards' folder of the settings, else the writable-state folder.
    const std::string dir = (cfg.card_dir.empty() ? cfg.writable_dir : cfg.card_dir).string();
    const std::string card[2] = {cfg.memcard_path[0].string(), cfg.memcard_path[1].string()};
    MemcardSlotConfig slots[2];
    for (int i = 0; i < 2; ++i) {
        slots[i].path = card[i].empty() ? nullptr : card[i].c_str();
        slots[i].enabled = cfg.memcard_enabled[i] ? 1 : 0;
    }
    memcard_init_slots(dir.c_str(), slots);
    std::string bound[2];
    for (int i = 0; i < 2; ++i) {
        const char* path = nullptr;
        int present = 0;
        if (memcard_debug_info(i, &path, nullptr, &present, nullptr) == 0 && present && path) bound[i] = path;
    }
    host_claim_card_files(bound);
    if (s_emu_session == 1) std::atexit(memcard_flush_all);
    if (cfg.has_game && cfg.game.entry_pc != 0) {
        host_core_set_game_range(cfg.game.entry_pc);
    } else if (disc_entry != 0) {
        host_core_set_game_range(disc_entry);
    }
    s_game_entry_known = (cfg.has_game && cfg.game.entry_pc != 0) || disc_entry != 0;

    return host_front_end_start(cfg);
}

}  // namespace

namespace {

// One game session, from the disc and the mod plan to the guest's end: the
// process exit code, or kSessionBackToLauncher when the player asked for
// the launcher (the session is torn down, SDL stays usable).
int run_game_session(LaunchOptions& opts, HostConfig& cfg, PsxNetplayConfig& net, const char* argv0,
                     const fs::path& exe_dir, bool rematch) {
    // The game's text in the language of the run (the player's choice, or
    // the match's), then the command line over the configuration.
    text_xlate_set_language(cfg.language.c_str());
    if (opts.renderer >= 0) g_video_renderer = opts.renderer;
    if (opts.window_title) cfg.window_title = *opts.window_title;

    if (!host_join_overlay_worker()) return 1;
    const fs::path disc = host_choose_disc(opts, cfg, argv0, net.enabled != 0);
    // A --disc that was refused (and said why) ends the run as a game's
    // missing disc does, rather than starting without it.
    if ((cfg.has_game || opts.disc_path) && disc.empty()) {
        psx_message("no disc image selected; exiting.");
        return 1;
    }
    if (!net.enabled && host_commit_mod_plan(disc, rematch) != 0) return 1;
    if (net.enabled && host_commit_netplay_mod_plan(disc, rematch) != 0) return 1;
    const std::string bios = host_choose_bios(opts, cfg, argv0).string();
    if (bios.empty()) {
        psx_message("no BIOS selected; exiting.");
        return 1;
    }

    if (!session_reset_and_memory(bios, cfg, net.enabled != 0, rematch)) return 1;
    s_session_disc_hook = {&cfg, &opts, host_player_files_folder_in(exe_dir) / "settings.toml"};
    // The records belong to the caller; no change outside this session
    // reaches them.
    struct ForgetDiscHookTarget {
        ~ForgetDiscHookTarget() { s_session_disc_hook = {}; }
    } forget_disc_hook_target;
    if (const int rc = session_devices_and_front_end(cfg, disc, net.enabled != 0); rc != 0) {
        host_front_end_stop();
        return rc;
    }
    host_arm_pgxp(cfg, net.enabled != 0);
    host_note_renderer_limits();
    if (net.enabled && host_netplay_begin(opts.disc_path ? opts.disc_path->c_str() : nullptr, net,
                                          cfg.has_game ? cfg.game.players : 1) != 0) {
        if (psx_return_to_lobby_requested()) {
            host_teardown_session_keep_launcher();
            return kSessionBackToLauncher;
        }
        host_front_end_stop();
        return 1;
    }

    // Stage E: the CPU record and the guest run.
    static CPUState cpu;
    psx_cpu_state_reset(&cpu);
    host_core_icache_reset();
    host_apply_bios_hle_plan(cfg, s_game_entry_known, net.enabled != 0);
    host_keymap_load_for_session(host_player_files_folder_in(exe_dir));
    host_configure_save_states(cfg);
    host_hd_textures_configure_from_env();
    if (net.enabled) psx_netplay_bind_guest_saves();
    host_apply_load_slot_request(net.enabled != 0);
    host_core_bind_cpu(&cpu);
    parity_trace_arm_from_env();
    psx_frame_trace_configure_from_env();
    psx_netplay_bind_cpu(&cpu);
    psx_selfcheck_init(&cpu, memory_get_bios_checksum(), cfg.has_game ? cfg.game.entry_pc : 0);
    if (opts.debug_port > 0 && debug_server_init(opts.debug_port) != 0) {
        psx_message("debug server could not listen on 127.0.0.1:%d", opts.debug_port);
    }
    psx_line_out("tessary runtime: executing from PC=0x%08X", cpu.pc);
    psx_message_out("thread scheduler = %s (PSX_HLE_SCHEDULER)",
                    host_core_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);
    // This thread runs the guest from here on: the watchdog samples it.
    freeze_heartbeat_start(nullptr);
    // A match admits its first frame before the guest runs, so that every
    // copy starts from the same tick.
    if (!net.enabled || host_netplay_enter_guest(rematch)) host_core_run(&cpu);
    if (!psx_return_to_lobby_requested()) return host_normal_end(&cpu);
    host_teardown_session_keep_launcher();
    return kSessionBackToLauncher;
}

}  // namespace

int host_main(int argc, char** argv) {
    g_main_argc = argc;
    g_main_argv = argv;
    std::setvbuf(stdout, nullptr, _IOLBF, 512);
    std::setvbuf(stderr, nullptr, _IOLBF, 512);
    // A package of several regional releases may hand this run to the
    // executable of the disc's release, or answer a regional option.
    if (const int rc = TessaryV4::regional::startup(argc, argv); rc != -1) return rc;
    // Unattended runs (tests, scripts) can forbid blocking message boxes.
    g_host_message_boxes_allowed = host_env_switch("TESSARY_NO_MESSAGE_BOXES") ? 0 : 1;

    psx_message("main() entered");
    psx_message("execution=%s identity=%s", "ENHANCED", kBuildIdentity);
    std::fflush(stderr);
    host_boot_timing_mark("host:main_enter");
    psx_host_pause_set_refuse_probe(host_pause_refuse_netplay);
    if (const int rc = host_plugin_audit_mode(argc, argv); rc >= 0) return rc;
    psx_crash_trace_install_handlers();
    host_boot_timing_mark("host:crash_handlers");
    starvation_ring_reset();
    host_debug_link_install();
    g_device_hooks.host_volume_get = host_volume_get;
    g_device_hooks.memcard_notice = memcard_notice_on_screen;
    psx::player_notice_set_hook(host_osd_player_notice);
    host_core_attach_services();
    host_netplay_attach_services();

    // The netplay start record: defaults, the environment, then the
    // command line.
    LaunchOptions opts;
    PsxNetplayConfig& net = host_netplay_config();
    psx_netplay_config_defaults(&net);
    psx_netplay_apply_env(&net);
    host_parse_arguments(argc, argv, opts, net);
    host_apply_env_switches(opts);
    host_regional_take_selected_disc(opts);
    g_headless = opts.headless ? 1 : 0;
    g_headless_opengl = opts.headless_opengl ? 1 : 0;
    g_hidden_window = opts.hidden_window ? 1 : 0;

    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    if (!host_settle_player_folder(opts, exe_dir)) return 1;
    g_active_config_path = host_locate_game_description(opts, exe_dir);
    if (!host_regional_locate_game_description(opts, g_active_config_path)) return 1;

    HostConfig cfg;
    if (const int rc = host_load_configuration(opts, exe_dir, cfg); rc != 0) return rc;
    host_lobby_record_run(argv0, cfg);
    // The overlay cache is prepared while the launcher runs.
    host_boot_timing_mark("host:pre_overlay_worker");
    host_start_overlay_worker(cfg, exe_dir);
    HostLauncherStart launcher_start{&opts, &cfg, &net, argv0, exe_dir};
    if (opts.launcher_disc_check) return g_host_launcher_link.disc_check(launcher_start);
    host_apply_game_mode(opts, cfg);
    if (const int rc = g_host_launcher_link.run(launcher_start); rc >= 0) return rc;

    // Every game session starts here; "Return to launcher" comes back to the
    // launcher window and, when the player plays again, here.
    for (;;) {
        const int rc = run_game_session(opts, cfg, net, argv0, exe_dir, launcher_start.back_from_game);
        if (rc != kSessionBackToLauncher) return rc;
        host_lobby_back_from_game();
        net.enabled = 0;
        opts.force_launcher = true;
        launcher_start.back_from_game = true;
        if (const int launched = g_host_launcher_link.run(launcher_start); launched >= 0) return launched;
    }
}

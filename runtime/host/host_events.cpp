// The event pump's hotkey actions, window close and gamepad hot-plug, and
// the in-game menu service with its posted-request exchange.

#include "host/host_events.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/messages.h"
#include "debug/crash_trace.h"
#include "disc/cdrom.h"
#include "gpu/present/frame_pacing.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_neighbours.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/vblank_present.h"
#include "gpu/present/video_settings.h"
#include "host/host_chord_claims.h"
#include "host/host_disc_tray.h"
#include "host/host_fast_forward.h"
#include "host/host_globals.h"
#include "host/host_input_config.h"
#include "host/host_keymap.h"
#include "host/host_launcher_link.h"
#include "host/host_loops.h"
#include "host/host_mod_disc.h"
#include "host/host_netplay_link.h"
#include "host/host_osd.h"
#include "host/host_overlay.h"
#include "host/host_pad_delivery.h"
#include "host/host_pause.h"
#include "host/host_player_devices.h"
#include "host/host_relaunch.h"
#include "host/host_sdl.h"
#include "host/host_shutdown.h"
#include "host/host_video.h"
#include "host/local_mouse_sdl.h"
#include "host/psx_host_menu.h"
#include "host/psx_menu_host.h"
#include "host/rewind.h"
#include "platform/paths.h"
#include "psx_scheduler.h"

namespace {

std::mutex& g_ovl_provider_mu = psx_menu_host_mutex();
HostMenuProvider g_ovl_provider;  // under g_ovl_provider_mu
std::atomic<bool> g_ovl_provider_on{false};
std::atomic<int> g_ovl_disc_req{0};
std::atomic<int> g_ovl_reload_binds{0};
std::atomic<int> g_ovl_exit{0};
std::atomic<int> g_ovl_pause_wanted{0};
bool g_ovl_pause_held;

[[noreturn]] void exit_from_frame(const char* origin) { host_exit_from_frame(origin); }

// The player leaves a match: a lobby match goes back to its room (the frame
// stops: 0), any other ends the run.
int leave_match(const char* origin) {
    host_netplay_soft_exit(origin, 0);
    return 0;
}

// A match negotiated in the launcher's room waits to start (never during
// netplay, nor without a lobby).
int lobby_match_waiting() {
    return g_host_launcher_link.lobby_launch_pending && g_host_launcher_link.lobby_launch_pending() ? 1 : 0;
}

// While a game runs outside netplay the launcher's room stays alive: a match
// that starts there takes the player back to the launcher, which launches it.
void serve_lobby_while_playing() {
    int (*const launch_pending)() = g_host_launcher_link.lobby_launch_pending;
    if (psx_netplay_active() || g_ovl_launch_to_start || !launch_pending) return;
    if (launch_pending()) {
        int none = kMenuExitNone;
        g_ovl_exit.compare_exchange_strong(none, kMenuExitLauncher, std::memory_order_acq_rel);
    } else if (g_host_launcher_link.lobby_pump) {
        g_host_launcher_link.lobby_pump();
    }
}

HostMenuProvider menu_copy() {
    std::lock_guard<std::mutex> lock(g_ovl_provider_mu);
    return g_ovl_provider;
}

int menu_is_open(const HostMenuProvider& p) { return p.is_open ? (p.is_open(p.user) ? 1 : 0) : 0; }

// The renderer takes the switch under its own GL access (its present
// programs read it on the render thread).
void toggle_scanlines() {
    const int on = psx_video_set_scanlines(g_video_scanlines ? 0 : 1, g_video_scanline_strength);
    host_osd_push(on ? "Scanlines on" : "Scanlines off", 1200);
}

void toggle_fps_readout() {
    const int on = present_fps_readout_toggle();
    if (!on) host_osd_set_status(nullptr);
    host_osd_push(on ? "FPS readout on" : "FPS readout off", 1500);
}

void toggle_fullscreen() {
    PsxWindowFullscreen& state = host_window_fullscreen();
    int target = 0;
    const char* name = "Windowed";
    if (state.mode == 0) {
        target = g_fullscreen ? g_fullscreen : 1;
        name = "Fullscreen";
    }
    if (psx_window_fullscreen_set(host_sdl_window(), &state, target) != 0) {
        host_osd_push("Fullscreen change failed", 1500);
        return;
    }
    apply_present_cadence();
    log_present_cadence();
    host_osd_push(name, 1500);
}

void reinsert_disc() {
    host_osd_push(
        host_disc_reinsert() == 0 ? "CD reinsert" : "Disc changes are unavailable in this game mode.", 1500);
}

bool ctrl_c(const SDL_KeyboardEvent& k) { return k.keysym.sym == SDLK_c && (k.keysym.mod & KMOD_CTRL) != 0; }

// The OpenLauncher key opens the disc menu. An attached in-game menu keeps
// that role and its own keys, so a key the player bound to OpenLauncher in
// the launcher opens the in-game menu instead (its Return to launcher is
// the way back). False when neither opens: the press may be another
// action's.
bool open_menu_by_hotkey() {
    if (savestate_menu_open || psx_rewind_is_open()) return false;
    if (psx_runtime_menu_open()) return true;
    if (!g_ovl_provider_on.load(std::memory_order_acquire)) return false;
    const HostMenuProvider menu = menu_copy();
    if (!menu.set_open || menu_is_open(menu)) return false;
    menu.set_open(menu.user, 1);
    return menu_is_open(menu) != 0;
}

// One key press: an auto-repeat can only leave netplay, re-insert the disc
// or step the volume; a first press runs the first action it matches.
int handle_key(const SDL_KeyboardEvent& k) {
    const std::int32_t key = k.keysym.sym;
    const std::int32_t scan = k.keysym.scancode;
    const std::uint16_t mods = k.keysym.mod;
    const bool netplay = psx_netplay_active() != 0;
    auto is = [&](std::uint32_t action) { return host_keymap_match_event(action, key, scan, mods) != 0; };
    if (k.repeat) {
        if (key == SDLK_ESCAPE && netplay) return leave_match("netplay_escape");
        if (ctrl_c(k)) {
            reinsert_disc();
        } else if (is(kHotkeyVolumeUp)) {
            host_volume_adjust(+5);
        } else if (is(kHotkeyVolumeDown)) {
            host_volume_adjust(-5);
        }
        return 1;
    }
    // A menu takes the OpenLauncher press when it opens; when none can, the
    // press may still be another action's.
    if (is(kHotkeyOpenLauncher) && open_menu_by_hotkey()) return 1;
    if (key == SDLK_ESCAPE && netplay) return leave_match("netplay_escape");
    // The rewind browser and the save-state menu take the game's place: a
    // mouse a mod had captured for the game lets go first.
    if (is(kHotkeyRewind)) {
        psx_local_mouse_reset();
        psx_rewind_toggle();
    } else if (is(kHotkeySaveStateMenu)) {
        psx_local_mouse_reset();
        savestate_menu_hotkey(key);
    } else if (ctrl_c(k)) {
        reinsert_disc();
    } else if (is(kHotkeyTurboToggle)) {
        fast_forward_toggle_flip();
    } else if (is(kHotkeyCaptureMark)) {
        host_osd_push("Capture mark needs a debug-tools build", 2000);
    } else if (is(kHotkeyDisplayPerf)) {
        toggle_fps_readout();
    } else if (is(kHotkeyScanlines)) {
        toggle_scanlines();
    } else if (is(kHotkeyVolumeUp)) {
        host_volume_adjust(+5);
    } else if (is(kHotkeyVolumeDown)) {
        host_volume_adjust(-5);
    } else if (is(kHotkeyFullscreen)) {
        toggle_fullscreen();
    }
    return 1;
}

}  // namespace

// Netplay has no lobby to fall back to in this program, so leaving a
// session ends the program the same way with the session's own origin.
void host_exit_from_frame(const char* origin) {
    psx_crash_trace_set_exit_origin(origin);
    shutdown_runtime();
    std::fflush(nullptr);
    std::exit(0);
}

int drain_host_events() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 1;
    psx_local_mouse_begin(host_sdl_window(), local_mouse_live() != 0);
    // The late pad sample of the last frame pumped the queue already: what
    // came since waits for the next one, as the pads' input does.
    host_sdl_begin_drain();
    SDL_Event ev;
    while (host_sdl_next_event(&ev)) {
        host_chord_claim_event(ev);
        if (psx_host_input_sink_dispatch(&ev)) continue;
        if (psx_local_mouse_event(ev)) continue;
        switch (ev.type) {
            case SDL_QUIT:
                if (psx_netplay_active()) return leave_match("sdl_window_close");
                exit_from_frame("sdl_window_close");
            case SDL_WINDOWEVENT:
                if (ev.window.event != SDL_WINDOWEVENT_CLOSE) break;
                if (psx_netplay_active()) return leave_match("sdl_window_close");
                exit_from_frame("sdl_window_close");
            case SDL_CONTROLLERDEVICEADDED:
                host_input_gamepad_event(true, ev.cdevice.which);
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                host_input_gamepad_event(false, ev.cdevice.which);
                break;
            case SDL_KEYDOWN:
                if (!handle_key(ev.key)) return 0;
                break;
            case SDL_KEYUP:
                // A tap of the key that opened the save-state menu can end
                // before the menu's loop runs: the loop must not wait for
                // a release that has already come.
                if (savestate_menu_open_key && ev.key.keysym.sym == savestate_menu_open_key)
                    savestate_menu_open_key = 0;
                break;
            default:
                break;
        }
    }
    return 1;
}

void host_menu_attach(const HostMenuProvider* provider) {
    {
        std::lock_guard<std::mutex> lock(g_ovl_provider_mu);
        g_ovl_provider = provider ? *provider : HostMenuProvider{};
    }
    g_ovl_provider_on.store(provider != nullptr, std::memory_order_release);
    // No menu, nothing of the player's input is held for one.
    if (!provider) psx_host_set_ui_capture(0);
}

int host_menu_post_exit(int request) { return g_ovl_exit.exchange(request, std::memory_order_acq_rel); }
void host_menu_post_pause(int wanted) { g_ovl_pause_wanted.store(wanted ? 1 : 0, std::memory_order_release); }
void host_menu_post_disc(int disc) { g_ovl_disc_req.store(disc, std::memory_order_release); }
int host_menu_post_reload_binds() { return g_ovl_reload_binds.exchange(1, std::memory_order_acq_rel); }
int host_menu_pause_held() { return g_ovl_pause_held ? 1 : 0; }

void host_pause_service() {
    if (!g_ovl_provider_on.load(std::memory_order_acquire)) return;
    const HostMenuProvider menu = menu_copy();

    if (const int disc = g_ovl_disc_req.exchange(0)) {
        const int result = psx_disc_tray_cycle(disc, kTrayOriginMenu);
        if (result != 0) {
            host_osd_push("Disc unavailable. Check files and choose again.", 5000);
            if (menu.set_open) menu.set_open(menu.user, 1);
        }
        psx_line_out("tessary: in-game menu disc %d -> %d", disc, result);
    }

    const int open = menu_is_open(menu);
    psx_host_set_ui_capture(open);
    psx_menu_host_serve_posts();
    if (g_ovl_pause_wanted.load(std::memory_order_acquire) && open) {
        if (!g_ovl_pause_held) g_ovl_pause_held = psx_host_pause_push("overlay") != 0;
    } else if (g_ovl_pause_held) {
        psx_host_pause_pop();
        g_ovl_pause_held = false;
    }

    if (g_ovl_reload_binds.exchange(0)) {
        // Loading the pad map loads the keyboard bindings from the same folder.
        load_input_config(g_main_argc > 0 ? g_main_argv[0] : nullptr);
    }
    serve_lobby_while_playing();

    switch (g_ovl_exit.exchange(0)) {
        case kMenuExitNone:
            break;
        case kMenuExitLauncher:
            g_ovl_pause_wanted.store(0);
            if (g_ovl_pause_held) {
                psx_host_pause_pop();
                g_ovl_pause_held = false;
            }
            if (menu.set_open) menu.set_open(menu.user, 0);
            if (psx_netplay_active()) {
                leave_match("menu_to_frontend");
                break;
            }
            {
                const int lobby_match = lobby_match_waiting();
                psx_line_out("tessary: in-game menu -> frontend loop%s", lobby_match ? " (lobby match)" : "");
                g_netplay_from_lobby = 1;
                g_ovl_launch_to_start = lobby_match;
            }
            psx_request_return_to_lobby();
            break;
        case kMenuExitRelaunch:
            psx_line_out("tessary: in-game menu -> relaunch for restart-only settings");
            std::fflush(stdout);
            psx_crash_trace_set_exit_origin("menu_relaunch");
            shutdown_runtime();
            std::fprintf(stderr, "tessary: relaunching\n");
            // Returns only when the new copy could not start, which ends
            // the run as a quit does.
            std::exit(host_relaunch_from_menu(plat_executable_path(), g_main_argc, g_main_argv));
        default:
            if (psx_netplay_active()) {
                leave_match("menu_quit");
                break;
            }
            exit_from_frame("menu_quit");
    }
}

int host_pause_refuse_netplay(const char*) { return psx_netplay_active() ? 1 : 0; }

int host_disc_reinsert() { return psx_disc_tray_cycle(0, kTrayOriginHotkeyReinsert) == kTrayOk ? 0 : 1; }

int host_frame_step() {
    if (!drain_host_events()) return 0;
    host_pause_service();
    runtime_menu_chord_poll();
    host_mod_disc_request_poll();
    recover_disconnected_controllers();
    savestate_menu_poll_toggle_buttons();
    rewind_poll_toggle_buttons();
    fast_forward_toggle_poll_buttons();
    psx_rewind_note_frame();
    psx_rewind_present_tick(SDL_GetTicks());
    host_run_loops();
    return 1;
}

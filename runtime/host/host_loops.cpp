// The host pause, save-state menu and rewind loops: each drains the window's
// events, serves its own input, polls the debug server (so a pause pushed
// over it can be lifted over it), presents the held frame with the overlays
// and sleeps, until its condition falls; leaving arms the input guard. Also
// the save-state menu's keys, held navigation and requests.

#include "host/host_loops.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/keybinds.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "debug/freeze_watchdog.h"
#include "devices/audio_ring.h"
#include "devices/psx_sdl_audio.h"
#include "gpu/present/dynres.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/sw_present.h"
#include "gpu/present/vblank_present.h"
#include "gpu/vulkan/vk_present.h"
#include "host/host_chord_claims.h"
#include "host/host_events.h"
#include "host/host_globals.h"
#include "host/host_input_config.h"
#include "host/host_keymap.h"
#include "host/host_osd.h"
#include "host/host_pause.h"
#include "host/host_rumble.h"
#include "host/host_player_devices.h"
#include "host/host_sdl.h"
#include "host/host_sdl_clock.h"
#include "host/host_shutdown.h"
#include "host/local_mouse_sdl.h"
#include "host/psx_host_menu.h"
#include "host/rewind.h"
#include "host/savestate_menu_overlay.h"
#include "host/savestate_requests.h"
#include "host/savestate_slots.h"
#include "mods/mod_snapshot.h"
#include "netplay/netplay_session.h"

int savestate_menu_open;
int savestate_menu_slot;
int savestate_menu_key_direction;
int savestate_menu_open_key;
int savestate_menu_ignore_toggle_release;
std::uint32_t g_savestate_input_guard_min_until;
std::uint32_t g_savestate_input_guard_max_until;

namespace {

// A held direction steps once at once, again after the first delay (the
// rewind strip's), then every kNavRepeatMs: a tap is one step.
constexpr std::uint32_t kNavRepeatFirstMs = 280;
constexpr std::uint32_t kNavRepeatMs = 160;
constexpr int kStickThreshold = 16000;
// Pad word bits (active low).
constexpr std::uint32_t kPadSelect = 1u << 0, kPadR3 = 1u << 2, kPadUp = 1u << 4, kPadRight = 1u << 5,
                        kPadDown = 1u << 6, kPadLeft = 1u << 7, kPadCircle = 1u << 13, kPadCross = 1u << 14,
                        kPadSquare = 1u << 15;

using host_sdl_clock::sdl_now;
void sdl_sleep(std::uint32_t ms) { SDL_Delay(ms); }
void device_paused(int paused) {
    if (sdl_audio_device) psx_sdl_audio_set_paused(sdl_audio_device, paused);
}
void present_held_frame() {
    // OpenGL shows its last frame again (a black one when none is held) with
    // the overlays; the software path redraws its held frame with them. The
    // Vulkan renderer shows a black frame with the overlays.
    if (g_gl_active) {
        gl_renderer_set_interpolation_suspended(1);
        if (!gl_renderer_present_hold_last()) gl_renderer_present_blank();
    } else if (g_vk_active) {
        vk_renderer_present_blank();
    } else {
        rewind_pause_present();
    }
}

const HostLoopServices kRealServices = {sdl_now,
                                        sdl_sleep,
                                        device_paused,
                                        psx_netplay_active,
                                        psx_netplay_is_host,
                                        psx_netplay_request_save,
                                        psx_netplay_request_load,
                                        savestate_request_save,
                                        savestate_request_load,
                                        present_held_frame};
HostLoopServices s_svc = kRealServices;

// Navigation memory of the save-state menu.
std::uint32_t s_next_step_ms;
int s_held_dir, s_prev_toggle, s_prev_cancel, s_prev_save, s_prev_load;
int s_savestate_was_down, s_rewind_was_down;

bool pressed(std::uint32_t word, std::uint32_t bit) { return (word & bit) == 0; }

const PlayerInput& player1() { return g_players[0]; }

// Player 1's pad word: keyboard binds or gamepad, else all released.
std::uint32_t player1_pad_word() {
    const PlayerInput& p = player1();
    if (p.source == 1 || (p.source == 2 && p.gamepad)) return pad_buttons_for(p, 1, true) & 0xFFFFu;
    return 0xFFFFu;
}

int player1_stick_x() {
    return player1().gamepad ? host_sdl_gamepad_axis(player1().gamepad, SDL_CONTROLLER_AXIS_LEFTX) : 0;
}

bool key_held(const bool* keys, SDL_Scancode a, SDL_Scancode b = SDL_SCANCODE_UNKNOWN) {
    return keys && (keys[a] || (b != SDL_SCANCODE_UNKNOWN && keys[b]));
}

bool netplay_guest() { return s_svc.netplay_active() && !s_svc.netplay_is_host(); }

bool modes_block() { return savestate_title_blocked() || !psx_mod_netplay_savestates_supported(); }

// Window close ends the program from any loop; gamepads added are picked
// up and any removal closes both players' gamepads before the rescan.
// False when the event was not one of these.
bool common_event(const SDL_Event& ev) {
    host_chord_claim_event(ev);
    switch (ev.type) {
        case SDL_QUIT:
            host_exit_from_frame("sdl_window_close");
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_CLOSE) host_exit_from_frame("sdl_window_close");
            return true;
        case SDL_CONTROLLERDEVICEADDED:
            refresh_player_devices();
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            close_player(g_players[0]);
            close_player(g_players[1]);
            refresh_player_devices();
            return true;
        default:
            return false;
    }
}

bool first_press(const SDL_Event& ev) { return ev.type == SDL_KEYDOWN && !ev.key.repeat; }

bool hotkey(const SDL_Event& ev, std::uint32_t action) {
    return host_keymap_match_event(action, ev.key.keysym.sym, ev.key.keysym.scancode, ev.key.keysym.mod) != 0;
}

// A loop takes the mouse back from the game for its menu, and gives the
// game nothing of the input that closed it.
void loop_enter() {
    psx_local_mouse_begin(host_sdl_window(), false);
    psx_local_mouse_reset();
}
void loop_exit() {
    psx_local_mouse_reset();
    host_input_guard_arm(s_svc.now_ms());
}
// Leaving a loop that held the game: presentation and audio start over on
// guest time, and dynamic resolution waits two seconds before it measures.
void held_loop_exit() {
    present_session_reset();
    g_audio_cycle_resync = 1;
    dynres_note_hold(2.0);
    loop_exit();
}

void iteration_end(std::uint32_t ms) {
    // A signal (or the debug server's quit) ends the program from a menu as
    // from a frame: nothing else asks while the game stands still.
    if (psx_exit_requested()) {
        shutdown_runtime();
        std::fflush(nullptr);
        std::exit(0);
    }
    debug_server_poll();
    s_svc.sleep_ms(ms);
}

void present_step() {
    psx_rewind_present_tick(s_svc.now_ms());
    s_svc.present();
}

// The save-state menu's keys (first presses only).
void savestate_menu_key(const SDL_Event& ev) {
    if (ev.type == SDL_KEYUP) {
        if (savestate_menu_open_key && ev.key.keysym.sym == savestate_menu_open_key)
            savestate_menu_open_key = 0;
        return;
    }
    if (!first_press(ev)) return;
    const SDL_Keycode key = ev.key.keysym.sym;
    if (savestate_menu_open_key && key == savestate_menu_open_key) return;
    int slot = -1;
    if (key >= SDLK_1 && key <= SDLK_9) slot = key - SDLK_1;
    if (key == SDLK_0) slot = 9;
    if (key == SDLK_MINUS) slot = 10;
    if (key == SDLK_EQUALS) slot = 11;
    if (slot >= 0) {
        savestate_menu_slot = slot;
        savestate_menu_sync_overlay();
    } else if (hotkey(ev, kHotkeySaveStateMenu) || key == SDLK_ESCAPE || key == SDLK_BACKSPACE) {
        savestate_menu_close();
    } else if (key == SDLK_LEFT || key == SDLK_UP) {
        savestate_menu_key_direction = -1;
    } else if (key == SDLK_RIGHT || key == SDLK_DOWN) {
        savestate_menu_key_direction = +1;
    } else if (key == SDLK_s) {
        savestate_menu_submit(true);
    } else if (key == SDLK_l) {
        savestate_menu_submit(false);
    } else if (key == SDLK_RETURN || key == SDLK_SPACE) {
        savestate_menu_submit((ev.key.keysym.mod & KMOD_SHIFT) != 0);
    }
}

}  // namespace

void host_input_guard_arm(std::uint32_t now) {
    g_savestate_input_guard_min_until = now + 90;
    g_savestate_input_guard_max_until = now + 700;
}

void host_input_guard_clear() { g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0; }

void savestate_menu_sync_overlay() {
    const char* banner = nullptr;
    if (modes_block())
        banner = "SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE";
    else if (netplay_guest())
        banner = "ONLY THE NETPLAY HOST CAN SAVE OR LOAD";
    psx_savestate_menu_set_unavailable(banner);
    psx_savestate_menu_set_state(savestate_menu_open, savestate_menu_slot);
}

void savestate_menu_close() {
    savestate_menu_open = 0;
    savestate_menu_key_direction = 0;
    savestate_menu_sync_overlay();
    host_osd_push("Save states closed", 800);
}

void savestate_menu_submit(bool save) {
    const int slot = savestate_menu_slot;
    if (modes_block()) {
        host_osd_push("Save states are unavailable in this game mode", 1800);
        return;
    }
    if (!save && !savestate_slot_exists(slot)) {
        char text[32];
        std::snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
        host_osd_push(text, 1200);
        return;
    }
    // A guest seat's request is only told; it never reaches this seat's
    // slot files.
    if (netplay_guest()) {
        host_osd_push("Save states are host-only in netplay", 1500);
        return;
    }
    if (!save) host_input_guard_arm(s_svc.now_ms());
    const bool netplay = s_svc.netplay_active() != 0;
    int taken;
    if (save)
        taken = netplay ? s_svc.netplay_request_save(slot) : s_svc.request_save(slot);
    else
        taken = netplay ? s_svc.netplay_request_load(slot) : s_svc.request_load(slot);
    if (taken && savestate_menu_open) {
        savestate_menu_open = 0;
        savestate_menu_sync_overlay();
    }
}

void savestate_menu_hotkey(std::int32_t keycode) {
    if (psx_rewind_is_open()) return;
    if (savestate_menu_open) {
        savestate_menu_close();
        return;
    }
    savestate_menu_open_key = keycode;
    savestate_menu_open = 1;
    savestate_menu_ignore_toggle_release = 1;
    savestate_menu_sync_overlay();
}

std::uint32_t savestate_menu_keyboard_pad_word(const bool* keys) {
    if (keys == nullptr) return 0xFFFFu;
    // The keys the menu reads as keys of its own (slot digits, close, save,
    // load) press no pad button here: S saves, and as Circle it would also
    // close the menu. The arrows mean the same either way.
    static constexpr SDL_Scancode kMenuKeys[] = {
        SDL_SCANCODE_1,     SDL_SCANCODE_2,      SDL_SCANCODE_3,      SDL_SCANCODE_4,         SDL_SCANCODE_5,
        SDL_SCANCODE_6,     SDL_SCANCODE_7,      SDL_SCANCODE_8,      SDL_SCANCODE_9,         SDL_SCANCODE_0,
        SDL_SCANCODE_MINUS, SDL_SCANCODE_EQUALS, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_S,
        SDL_SCANCODE_L,     SDL_SCANCODE_RETURN, SDL_SCANCODE_SPACE};
    bool held[SDL_NUM_SCANCODES];
    std::memcpy(held, keys, sizeof held);
    for (const SDL_Scancode sc : kMenuKeys) held[sc] = false;
    return std::uint32_t(psx_keybinds_pad_word(held, 1)) & 0xFFFFu;
}

SavestateNavInput savestate_menu_read_nav() {
    SavestateNavInput in{};
    // The key that opened the menu (a host chord's) presses no button here.
    const bool* keys = host_pad_keyboard_state();
    const std::uint32_t pad =
        player1().source == 1 ? savestate_menu_keyboard_pad_word(keys) : player1_pad_word();
    const int stick = player1_stick_x();
    const int dir = savestate_menu_key_direction;
    in.left = dir < 0 || key_held(keys, SDL_SCANCODE_LEFT, SDL_SCANCODE_UP) || pressed(pad, kPadUp) ||
              pressed(pad, kPadLeft) || stick < -kStickThreshold;
    in.right = dir > 0 || key_held(keys, SDL_SCANCODE_RIGHT, SDL_SCANCODE_DOWN) || pressed(pad, kPadRight) ||
               pressed(pad, kPadDown) || stick > kStickThreshold;
    savestate_menu_key_direction = 0;
    in.has_toggle = player1().gamepad && g_hotkey_pad_save_state_menu != 0;
    in.toggle =
        in.has_toggle ? hotkey_shortcut_down(kShortcutSaveStateMenu, g_hotkey_pad_save_state_menu) : 0;
    in.cross = pressed(pad, kPadCross);
    in.square = pressed(pad, kPadSquare);
    in.circle = pressed(pad, kPadCircle);
    return in;
}

void savestate_menu_nav_apply(const SavestateNavInput& in, std::uint32_t now) {
    int toggle = in.has_toggle ? in.toggle : 0;
    bool toggle_press = false;
    if (savestate_menu_ignore_toggle_release) {
        if (!toggle) savestate_menu_ignore_toggle_release = 0;
    } else {
        toggle_press = toggle && !s_prev_toggle;
    }
    s_prev_toggle = toggle;
    int cancel = in.circle;
    if (in.cross && !s_prev_load) savestate_menu_submit(false);
    if (in.square && !s_prev_save) savestate_menu_submit(true);
    if (toggle_press && !s_prev_cancel) {
        if (savestate_menu_open) savestate_menu_close();
        cancel = 1;
    } else if (in.circle && !s_prev_cancel && savestate_menu_open) {
        savestate_menu_close();
    }
    s_prev_load = in.cross, s_prev_save = in.square, s_prev_cancel = cancel;
    if (!savestate_menu_open) return;
    const int dir = in.right ? +1 : in.left ? -1 : 0;
    if (dir == 0) {
        s_held_dir = 0;
        return;
    }
    const bool first = dir != s_held_dir;
    if (first || std::int32_t(now - s_next_step_ms) >= 0) {
        savestate_menu_slot = (savestate_menu_slot + dir + SAVESTATE_SLOT_COUNT) % SAVESTATE_SLOT_COUNT;
        savestate_menu_sync_overlay();
        s_held_dir = dir;
        s_next_step_ms = now + (first ? kNavRepeatFirstMs : kNavRepeatMs);
    }
}

void savestate_menu_poll_nav(std::uint32_t now) { savestate_menu_nav_apply(savestate_menu_read_nav(), now); }

void rewind_poll_nav(std::uint32_t now) {
    const bool* keys = host_sdl_keyboard_state();
    int left = key_held(keys, SDL_SCANCODE_LEFT), right = key_held(keys, SDL_SCANCODE_RIGHT);
    int accept = key_held(keys, SDL_SCANCODE_RETURN, SDL_SCANCODE_SPACE);
    int cancel = key_held(keys, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_BACKSPACE);
    const std::uint32_t pad = player1_pad_word();
    left |= pressed(pad, kPadLeft);
    right |= pressed(pad, kPadRight);
    accept |= pressed(pad, kPadCross);
    cancel |= (~pad & (kPadSelect | kPadR3 | kPadCircle)) != 0;
    if (player1().gamepad) {
        const int stick = player1_stick_x();
        if (stick < -kStickThreshold)
            left = 1;
        else if (stick > kStickThreshold)
            right = 1;
    }
    psx_rewind_nav_held(left, right, accept, cancel, now);
}

// A tap shorter than one turn of the loop is down and up again before the
// keys are polled: the first presses among the drained events act too.
void rewind_nav_key_event(const SDL_Event& ev, std::uint32_t now) {
    const SDL_Scancode key = ev.key.keysym.scancode;
    const int left = key == SDL_SCANCODE_LEFT, right = key == SDL_SCANCODE_RIGHT;
    const int accept = key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_SPACE;
    const int cancel = key == SDL_SCANCODE_ESCAPE || key == SDL_SCANCODE_BACKSPACE;
    if (left || right || accept || cancel) psx_rewind_nav_pressed(left, right, accept, cancel, now);
}

void savestate_menu_poll_toggle_buttons() {
    const int down = player1().gamepad && g_hotkey_pad_save_state_menu
                         ? hotkey_shortcut_down(kShortcutSaveStateMenu, g_hotkey_pad_save_state_menu)
                         : 0;
    const bool press = down && !s_savestate_was_down;
    s_savestate_was_down = down;
    if (!press || psx_rewind_is_open()) return;
    psx_local_mouse_reset();
    if (savestate_menu_open) {
        savestate_menu_close();
        return;
    }
    savestate_menu_open = 1;
    savestate_menu_ignore_toggle_release = 1;
    savestate_menu_open_key = 0;
    savestate_menu_sync_overlay();
}

void rewind_poll_toggle_buttons() {
    const int down = player1().gamepad && g_hotkey_pad_rewind
                         ? hotkey_shortcut_down(kShortcutRewind, g_hotkey_pad_rewind)
                         : 0;
    const bool press = down && !s_rewind_was_down;
    s_rewind_was_down = down;
    if (!press || psx_rewind_is_open()) return;
    psx_local_mouse_reset();
    psx_rewind_toggle();
}

// The guest stands still on purpose while a menu or the browser is open:
// the freeze watchdog holds its window until the loop ends (and longer
// while the pause stack holds the guest).
namespace {
struct HeartbeatHold {
    HeartbeatHold() { freeze_heartbeat_set_paused(1); }
    ~HeartbeatHold() { freeze_heartbeat_set_paused(psx_host_pause_depth() > 0 ? 1 : 0); }
};
}  // namespace

void host_pause_loop() {
    if (psx_host_pause_depth() <= 0) return;
    loop_enter();
    s_svc.audio_paused(1);
    while (psx_host_pause_depth() > 0) {
        if (!g_headless) {
            SDL_Event ev;
            while (SDL_PollEvent(&ev)) {
                host_chord_claim_event(ev);
                if (psx_host_input_sink_dispatch(&ev)) continue;
                if (psx_local_mouse_event(ev)) continue;
                common_event(ev);
            }
        }
        host_pause_service();
        if (!g_headless) present_step();
        iteration_end(g_headless ? 1 : 8);
    }
    s_svc.audio_paused(0);
    held_loop_exit();
}

namespace {

// Player 1's gamepad buttons the runtime menu reads, with their inputs:
// East back, the D-pad, South accept.
struct RuntimeMenuPadButton {
    int button;
    int input;
};
constexpr RuntimeMenuPadButton kRuntimeMenuPadButtons[] = {
    {SDL_CONTROLLER_BUTTON_B, 1},          {SDL_CONTROLLER_BUTTON_DPAD_UP, 2},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 3},  {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 4},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 5}, {SDL_CONTROLLER_BUTTON_A, 6},
};
constexpr int kRuntimeMenuPadCount = int(sizeof kRuntimeMenuPadButtons / sizeof kRuntimeMenuPadButtons[0]);

int s_runtime_menu_chord_was;

bool pad_button_down(int button) {
    return player1().gamepad && host_sdl_gamepad_button(player1().gamepad, button);
}

bool runtime_menu_chord_down() {
    return pad_button_down(SDL_CONTROLLER_BUTTON_BACK) && pad_button_down(SDL_CONTROLLER_BUTTON_LEFTSTICK);
}

// The runtime menu's keys: OpenLauncher closes it, the rest navigate.
void runtime_menu_key(const SDL_Event& ev) {
    if (ev.type != SDL_KEYDOWN) return;
    if (!ev.key.repeat && hotkey(ev, kHotkeyOpenLauncher)) {
        psx_runtime_menu_close();
        return;
    }
    int input = -1;
    switch (ev.key.keysym.sym) {
        case SDLK_ESCAPE:
        case SDLK_BACKSPACE:
            input = 1;
            break;
        case SDLK_UP:
            input = 2;
            break;
        case SDLK_DOWN:
            input = 3;
            break;
        case SDLK_LEFT:
            input = 4;
            break;
        case SDLK_RIGHT:
            input = 5;
            break;
        case SDLK_RETURN:
        case SDLK_SPACE:
            input = 6;
            break;
        default:
            break;
    }
    if (input >= 0) psx_runtime_menu_input(input, ev.key.repeat ? 1 : 0);
}

}  // namespace

void runtime_menu_chord_poll() {
    const bool down = runtime_menu_chord_down();
    if (down && !s_runtime_menu_chord_was && !savestate_menu_open && !psx_rewind_is_open()) {
        SDL_Window* w = host_sdl_window();
        if (!w || (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS)) psx_runtime_menu_open();
    }
    s_runtime_menu_chord_was = down ? 1 : 0;
}

void runtime_menu_host_loop() {
    if (!psx_runtime_menu_is_open()) return;
    const HeartbeatHold hold;
    loop_enter();
    s_svc.audio_paused(1);
    // Buttons already down when the menu opens give no press.
    bool held[kRuntimeMenuPadCount];
    for (int i = 0; i < kRuntimeMenuPadCount; ++i)
        held[i] = pad_button_down(kRuntimeMenuPadButtons[i].button);
    bool chord_held = runtime_menu_chord_down();
    const bool presents = !g_headless || g_headless_opengl;
    while (psx_runtime_menu_is_open()) {
        if (!g_headless) {
            SDL_Event ev;
            while (SDL_PollEvent(&ev)) {
                if (ev.type == SDL_QUIT ||
                    (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE))
                    psx_runtime_menu_close();
                if (!common_event(ev)) runtime_menu_key(ev);
            }
        }
        for (int i = 0; i < kRuntimeMenuPadCount; ++i) {
            const bool down = pad_button_down(kRuntimeMenuPadButtons[i].button);
            if (down && !held[i]) psx_runtime_menu_input(kRuntimeMenuPadButtons[i].input, 0);
            held[i] = down;
        }
        const bool chord = runtime_menu_chord_down();
        if (chord && !chord_held) psx_runtime_menu_close();
        chord_held = chord;
        if (presents) present_step();
        iteration_end(g_headless ? 1 : 8);
    }
    s_svc.audio_paused(0);
    s_runtime_menu_chord_was = runtime_menu_chord_down() ? 1 : 0;
    held_loop_exit();
}

void savestate_menu_host_pause_loop() {
    if (!savestate_menu_open) return;
    const HeartbeatHold hold;
    loop_enter();
    // A wheel's force stops while the game stands still.
    host_rumble_stop_ffb(host_rumble_sdl_ops());
    while (savestate_menu_open) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev))
            if (!common_event(ev)) savestate_menu_key(ev);
        savestate_menu_poll_nav(s_svc.now_ms());
        present_step();
        iteration_end(8);
    }
    loop_exit();
}

void rewind_host_pause_loop() {
    if (!psx_rewind_is_open()) return;
    const HeartbeatHold hold;
    loop_enter();
    host_rumble_stop_ffb(host_rumble_sdl_ops());
    while (psx_rewind_is_open()) {
        if (g_headless) {
            rewind_poll_nav(s_svc.now_ms());
            iteration_end(1);
            continue;
        }
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            if (common_event(ev)) continue;
            if (!first_press(ev)) continue;
            if (hotkey(ev, kHotkeyRewind))
                psx_rewind_toggle();
            else
                rewind_nav_key_event(ev, s_svc.now_ms());
        }
        rewind_poll_nav(s_svc.now_ms());
        present_step();
        iteration_end(8);
    }
    loop_exit();
}

void host_run_loops() {
    runtime_menu_host_loop();
    savestate_menu_host_pause_loop();
    rewind_host_pause_loop();
    host_pause_loop();
}

void host_loops_set_services_for_tests(const HostLoopServices* services) {
    s_svc = kRealServices;
    if (!services) return;
    const HostLoopServices& t = *services;
    if (t.now_ms) s_svc.now_ms = t.now_ms;
    if (t.sleep_ms) s_svc.sleep_ms = t.sleep_ms;
    if (t.audio_paused) s_svc.audio_paused = t.audio_paused;
    if (t.netplay_active) s_svc.netplay_active = t.netplay_active;
    if (t.netplay_is_host) s_svc.netplay_is_host = t.netplay_is_host;
    if (t.netplay_request_save) s_svc.netplay_request_save = t.netplay_request_save;
    if (t.netplay_request_load) s_svc.netplay_request_load = t.netplay_request_load;
    if (t.request_save) s_svc.request_save = t.request_save;
    if (t.request_load) s_svc.request_load = t.request_load;
    if (t.present) s_svc.present = t.present;
}

void host_loops_reset_for_tests() {
    savestate_menu_open = savestate_menu_slot = savestate_menu_key_direction = 0;
    savestate_menu_open_key = savestate_menu_ignore_toggle_release = 0;
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    s_next_step_ms = 0;
    s_held_dir = s_prev_toggle = s_prev_cancel = s_prev_save = s_prev_load = 0;
    s_savestate_was_down = s_rewind_was_down = 0;
    psx_savestate_menu_set_state(0, 0);
}

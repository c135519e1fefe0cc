// The SDL layer of the local mouse policy: relative mouse mode as the
// capture, player 1's bindings suppressed for the clicks and keys the
// policy takes, notices on the on-screen display, and the host facts
// (focus, hold binding, pad state) refreshed before every policy call.

#include "host/local_mouse_sdl.h"

#include <SDL.h>

#include "base/messages.h"
#include "config/keybinds.h"
#include "devices/device_hooks.h"
#include "gpu/present/present_globals.h"
#include "host/host_loops.h"
#include "host/host_osd.h"
#include "host/host_overlay.h"
#include "host/host_pad_ext.h"
#include "host/pad_external_input.h"
#include "host/rewind.h"
#include "netplay/netplay_session.h"
#include "psx_memory.h"

namespace {

constexpr std::uint32_t kTouchMouseId = 0xFFFFFFFFu, kPenMouseId = 0xFFFFFFFEu;

SDL_Window* s_window = nullptr;
psx::LocalMouseHost s_host;

bool sdl_capture(void*, bool on) {
    if (!s_window) return !on;
    return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}
void sdl_suppress(void*, int control) {
    psx_keybinds_suppress_control(1, psx::mouse_control_binding_code(control));
}
void sdl_notice(void*, const char* text) { host_osd_push(text, 2000); }

psx::LocalMousePolicy& policy() {
    static psx::LocalMousePolicy p(LocalMouseCallbacks{nullptr, sdl_capture, sdl_suppress, sdl_notice});
    return p;
}

bool hold_bound() {
    const int code = psx::mouse_control_binding_code(policy().hold_control());
    if (code == 0) return false;
    const int n = psx_keybinds_button_count();
    for (int i = 0; i < n; ++i)
        if (psx_keybinds_get_button(1, i) == code || psx_keybinds_get_button_alt(1, i) == code) return true;
    return false;
}

std::uint64_t refresh() {
    const std::uint32_t flags = s_window ? SDL_GetWindowFlags(s_window) : 0;
    s_host.focused =
        s_window && (flags & SDL_WINDOW_INPUT_FOCUS) && !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
    s_host.hold_bound = hold_bound();
    const std::uint64_t now = SDL_GetTicks64() * 1000000ull;
    policy().update(now, s_host);
    return now;
}

// A control through the binding suppression of player 1.
bool wrapped_control(std::uint64_t t, std::uint64_t now, psx::MouseControl c, bool down, bool repeat) {
    const int code = psx::mouse_control_binding_code(c);
    const bool suppressed = psx_keybinds_control_suppressed(1, code) != 0;
    if (!down) psx_keybinds_release_control(1, code);
    const bool consumed = policy().control(t, now, c, down, repeat);
    return consumed || suppressed;
}

}  // namespace

extern "C" int psx_mod_set_local_mouse_policy(const PSXModMousePolicy* p) {
    if (policy().install(p)) return 1;
    psx_message(
        "local mouse policy rejected (null/invalid, struct_size %u expected %u, or one is already "
        "registered)",
        p ? p->struct_size : 0u, static_cast<unsigned>(sizeof(PSXModMousePolicy)));
    return 0;
}

extern "C" int psx_mod_set_local_mouse_persistent_capture(unsigned value) {
    return value <= 1 && policy().persistent_capture(value != 0) ? 1 : 0;
}

extern "C" int psx_mod_set_local_mouse_capture_across_transitions(unsigned value) {
    return value <= 1 && policy().capture_across_transitions(value != 0) ? 1 : 0;
}

void psx_local_mouse_begin(SDL_Window* window, bool live) {
    if (!policy().installed()) return;
    if (s_window && window != s_window) policy().reset();
    s_host.live = live;
    s_window = window;
    const std::uint64_t now = refresh();
    int x = 0, y = 0;
    const std::uint32_t state = SDL_GetMouseState(&x, &y);
    policy().sync_left(now, (state & SDL_BUTTON_LMASK) != 0);
    const psx::MouseControl hold = policy().hold_control();
    if (hold != 0) {
        bool held = false;
        if (hold == psx::kMouseRight) {
            held = (state & SDL_BUTTON_RMASK) != 0;
        } else {
            const Uint8* keys = SDL_GetKeyboardState(nullptr);
            held = keys && keys[SDL_SCANCODE_LALT];
        }
        if (!held) policy().control(0, now, hold, false, false);
    }
}

bool psx_local_mouse_event(const SDL_Event& ev) {
    if (!policy().installed()) {
        int code = 0;
        bool up = false;
        if ((ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP) && ev.button.button >= 1 &&
            ev.button.button <= 5) {
            code = psx::mouse_control_binding_code(ev.button.button);
            up = ev.type == SDL_MOUSEBUTTONUP;
        } else if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) {
            code = ev.key.keysym.scancode;
            up = ev.type == SDL_KEYUP;
        } else {
            return false;
        }
        const bool suppressed = psx_keybinds_control_suppressed(1, code) != 0;
        if (up) psx_keybinds_release_control(1, code);
        return suppressed;
    }
    const std::uint64_t now = refresh();
    const std::uint32_t wid = s_window ? SDL_GetWindowID(s_window) : 0;
    switch (ev.type) {
        case SDL_WINDOWEVENT:
            if (ev.window.windowID == wid &&
                (ev.window.event == SDL_WINDOWEVENT_HIDDEN || ev.window.event == SDL_WINDOWEVENT_MINIMIZED ||
                 ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST))
                policy().reset();
            return false;
        case SDL_MOUSEMOTION: {
            const std::uint64_t t = std::uint64_t(ev.motion.timestamp) * 1000000ull;
            if (ev.motion.windowID == wid && ev.motion.which != kTouchMouseId &&
                ev.motion.which != kPenMouseId)
                policy().motion(t, now, double(ev.motion.xrel), double(ev.motion.yrel));
            return false;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const bool down = ev.type == SDL_MOUSEBUTTONDOWN;
            if (ev.button.which == kTouchMouseId || ev.button.which == kPenMouseId) return false;
            if (ev.button.button < 1 || ev.button.button > 5 || (down && ev.button.windowID != wid))
                return false;
            const std::uint64_t t = std::uint64_t(ev.button.timestamp) * 1000000ull;
            return wrapped_control(t, now, ev.button.button, down, false);
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (ev.key.windowID != wid) return false;
            psx::MouseControl c = 0;
            if (ev.key.keysym.scancode == SDL_SCANCODE_ESCAPE) c = psx::kMouseEscape;
            if (ev.key.keysym.scancode == SDL_SCANCODE_LALT) c = psx::kMouseLeftAlt;
            if (c == 0) return false;
            const std::uint64_t t = std::uint64_t(ev.key.timestamp) * 1000000ull;
            return wrapped_control(t, now, c, ev.type == SDL_KEYDOWN, ev.key.repeat != 0);
        }
        default:
            return false;
    }
}

void psx_local_mouse_pad(bool connected, bool analog, std::uint16_t buttons, std::uint8_t& rx,
                         std::uint8_t& ry) {
    if (!policy().installed()) return;
    s_host.connected = connected;
    s_host.analog = analog;
    s_host.stick_moved = rx != 0x80 || ry != 0x80;
    s_host.buttons = buttons;
    s_host.start_held = (buttons & 0x0008) == 0;
    const std::uint64_t now = refresh();
    policy().sample(now, rx, ry);
}

void psx_local_mouse_reset() {
    policy().reset();
    s_host.connected = s_host.analog = 0;
}

void psx_local_mouse_clear() {
    policy().clear();
    s_window = nullptr;
    s_host = psx::LocalMouseHost{};
}

bool psx_local_mouse_installed() { return policy().installed(); }

int local_mouse_live() {
    PadExtLiveInputs in{};
    in.headless = g_headless != 0;
    in.netplay_active = psx_netplay_active() != 0;
    in.netplay_resimulating = psx_netplay_is_resimulating() != 0;
    in.selfcheck_locked = psx_selfcheck_input_locked() != 0;
    in.selfcheck_resimulating = g_device_hooks.psx_selfcheck_resim_active() != 0;
    in.render_pass = g_psx_render_pass_active != 0;
    in.savestate_menu_open = savestate_menu_open != 0;
    in.rewind_browser_open = psx_rewind_is_open() != 0;
    in.input_guard = pad_ext_guard_active(nullptr) != 0;
    in.host_ui_capture = psx_host_ui_capture_active() != 0;
    return pad_ext_live(&in);
}

// Fast-forward factor rules, the latch and its input poll.

#include "host/host_fast_forward.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "config/keybinds.h"
#include "host/host_globals.h"
#include "host/host_input_config.h"
#include "host/host_keymap.h"
#include "host/host_osd.h"
#include "host/host_sdl.h"

double g_fast_forward_preference = 4.0;
int g_manual_turbo_latched;
bool g_fast_forward_toggle_mode;

namespace {

int s_toggle_was_down;
int s_primary_was_down;
bool s_primary_now;

double one_decimal(double x) { return std::floor(x * 10.0 + 0.5) / 10.0; }

bool turbo_key_held() {
    SDL_Window* w = host_sdl_window();
    if (w && !(SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS)) return false;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    int n = 0;
    const Uint8* keys = SDL_GetKeyboardState(&n);
    if (!keys) return false;
    bool raw[SDL_NUM_SCANCODES] = {};
    for (int i = 0; i < n && i < SDL_NUM_SCANCODES; ++i) raw[i] = keys[i] != 0;
    bool state[SDL_NUM_SCANCODES];
    psx_keybinds_host_keys(raw, state);
    return host_keymap_down(kHotkeyTurbo, state, std::uint16_t(SDL_GetModState())) != 0;
}

}  // namespace

double psx_fast_forward_preference(double x) {
    if (!(x >= 1.0)) return 1.0;
    return one_decimal(x > 5.0 ? 5.0 : x);
}

double manual_fast_forward_multiplier() {
    double f = g_fast_forward_preference;
    const char* env = std::getenv("PSX_FAST_FORWARD_SPEED");
    bool from_env = false;
    if (env && *env) {
        const std::string_view v(env);
        if (v == "max" || v == "MAX" || v == "0") return -1.0;
        char* end = nullptr;
        const double d = std::strtod(env, &end);
        if (end != env && *end == '\0' && std::isfinite(d) && d >= 1.0 && d <= 16.0) {
            f = d;
            from_env = true;
        }
    }
    if (!from_env) {
        if (!std::isfinite(f)) {
            f = 4.0;
        } else if (f < 1.0) {
            f = 1.0;
        } else if (f > 5.0) {
            f = 5.0;
        }
    }
    return std::floor(f * 10.0 + 0.5) / 10.0;
}

void fast_forward_toggle_flip() {
    g_manual_turbo_latched = g_manual_turbo_latched ? 0 : 1;
    if (!g_manual_turbo_latched) {
        host_osd_push("Fast forward: off", 900);
        return;
    }
    const double f = manual_fast_forward_multiplier();
    char text[40];
    if (f < 0) {
        std::snprintf(text, sizeof text, "Fast forward: max (locked)");
    } else {
        std::snprintf(text, sizeof text, "Fast forward: %.1fx (locked)", f);
    }
    host_osd_push(text, 900);
}

void fast_forward_poll_inputs(bool primary, bool toggle) {
    bool skip_toggle = false;
    if (primary) {
        if (g_fast_forward_toggle_mode && !toggle && !s_primary_was_down) {
            fast_forward_toggle_flip();
            skip_toggle = true;
        }
        s_primary_was_down = 1;
    } else {
        s_primary_was_down = 0;
    }
    if (toggle && !s_toggle_was_down && !skip_toggle) fast_forward_toggle_flip();
    s_toggle_was_down = toggle ? 1 : 0;
    s_primary_now = primary;
}

void fast_forward_toggle_poll_buttons() {
    const bool pad = g_players[0].gamepad != nullptr;
    const bool toggle = pad && g_hotkey_pad_fast_forward_toggle != 0 &&
                        hotkey_shortcut_down(kShortcutFastForwardToggle, g_hotkey_pad_fast_forward_toggle);
    bool primary = turbo_key_held();
    if (!primary)
        primary = pad && g_hotkey_pad_fast_forward != 0 &&
                  hotkey_shortcut_down(kShortcutFastForward, g_hotkey_pad_fast_forward);
    fast_forward_poll_inputs(primary, toggle);
}

int fast_forward_active() {
    if (g_manual_turbo_latched) return 1;
    return !g_fast_forward_toggle_mode && s_primary_now ? 1 : 0;
}

// The host side of pad resolution: capture through the controller policy,
// a mod source's state turned into the port's pad and SIO profile, the
// trigger extras a transform sees, and the save-state input guard read from
// the keyboard and every attached gamepad.

#include "host/host_pad_ext.h"

#include <SDL.h>

#include <cstring>

#include "config/keybinds.h"
#include "devices/sio.h"
#include "host/host_loops.h"
#include "host/host_mod_services.h"
#include "host/host_pad_delivery.h"
#include "host/host_player_devices.h"
#include "host/host_sdl.h"
#include "host/local_mouse_sdl.h"
#include "host/mod_controller_source.h"
#include "host/mod_pad_transform.h"
#include "netplay/netplay_session.h"

namespace {

// Asks whether the player is holding anything the save-state guard counts as a confirmation. Four
// fixed keys come first, then the bound keys, then each button of each attached gamepad, and the
// first hit ends the search. Without a keyboard state only the gamepads are asked.
bool confirming_input_held() {
    if (const bool* keys = host_sdl_keyboard_state()) {
        for (int code : {40, 88, 44, 15})
            if (keys[code]) return true;
        // Pad words carry pressed buttons as 0 bits, so 0xFFFF means no bound key is down and
        // 0xBFFF would mean one is.
        if (psx_keybinds_pad_word(keys, 1) != 0xFFFF) return true;
    }
    const int count = host_sdl_joystick_count();
    for (int i = 0; i < count; ++i) {
        SDL_GameController* g = dev_any_gamepad(i);
        if (!g) continue;
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
            if (SDL_GameControllerGetButton(g, static_cast<SDL_GameControllerButton>(b))) return true;
    }
    return false;
}

// An active guard becomes the neutral capture: nothing reads as pressed, but the pad keeps its
// type and connection, so the game sees no unplugging.
int capture_local(void*, int port, PsxNetPad* out, int guard) {
    return capture_pad_slot_view(port, out, guard != 0, false);
}

int source_sample(void*, int port, PSXModControllerState* state, int* released) {
    return mod_controller_source_sample(port, state, released);
}

void source_release(void*, int port, PsxNetPad* out) {
    // The port's own profile again: a player without input and without the
    // any-device mode is unplugged once the source has gone.
    const int mode = assert_sio_pad_profile(port, port == 0 && dev_any_input_enabled());
    *out = PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, static_cast<std::uint8_t>(mode == 1 ? 1 : 0), 1};
}

// Turns a mod source's sampled state into the port's pad and SIO flags. On the connected path
// out->buttons is read for the policy but not taken from the state, so the caller must have filled
// it in.
void source_resolve(void*, int port, const PSXModControllerState* state, int guard, PsxNetPad* out) {
    // A source that reports itself unplugged is passed through as it stands, marked invalid, and
    // the port is disconnected before mode, policy or guard come into play.
    if (!mod_controller_source_connected(port)) {
        out->buttons = static_cast<std::uint16_t>(state->buttons);
        out->lx = std::uint8_t(state->lx), out->ly = std::uint8_t(state->ly);
        out->rx = std::uint8_t(state->rx), out->ry = std::uint8_t(state->ry);
        out->valid = 0;
        out->type = state->analog ? 1 : 0;
        sio_set_pad_connected(port, 0);
        return;
    }
    const PlayerInput& p = g_players[port];
    out->valid = 1;
    std::uint8_t sticks[4] = {std::uint8_t(state->lx), std::uint8_t(state->ly), std::uint8_t(state->rx),
                              std::uint8_t(state->ry)};
    const int base = effective_player_mode_for_sio(p, port);
    // Tells a digital mode forced by the multitap from one the player chose. Pad mode 1 with base
    // 2 is forced, and no mod override may lift it; pad mode 2 with base 2 is a choice, which an
    // override can still change.
    const bool multitap_digital = base == 2 && p.pad_mode != 2;
    int requested = base;
    if (!multitap_digital && g_mod_controller_mode_override[port] > 0)
        requested = g_mod_controller_mode_override[port];
    const PadSources sources{p.source != 0, p.source != 0, port == 0 && dev_any_input_enabled()};
    // A digital state is put to the policy as mode 2 whatever was requested. Players count from 1
    // here, ports from 0.
    const std::uint32_t m = controller_policy_resolve_mode(port, port + 1, state->analog ? requested : 2,
                                                           sources, p, out->buttons, sticks);
    // State, multitap and resolved mode must all allow analog. A policy answering 1 therefore
    // can't make a digital state analog, while an answer of 2 does turn an analog one digital.
    if (state->analog && !multitap_digital && m == 1) {
        out->type = 1;
        out->lx = sticks[0], out->ly = sticks[1], out->rx = sticks[2], out->ry = sticks[3];
    } else {
        out->type = 0;
        out->lx = out->ly = out->rx = out->ry = 0x80;
    }
    // Applied after the mode decision, so the guard blanks buttons and sticks but leaves the pad
    // type alone.
    if (guard) {
        out->lx = out->ly = out->rx = out->ry = 0x80;
        out->buttons = 0xFFFF;
    }
    sio_set_pad_connected(port, 1);
    // An installed policy's own flag decides, even if its answer made the pad digital. Without a
    // policy, only an analog state with requested mode 1 answers configuration commands.
    const bool capable = g_mod_controller_policy[port].policy
                             ? g_mod_controller_policy[port].config_capable != 0
                             : (state->analog && requested == 1);
    sio_set_pad_config_capable(port, capable ? 1 : 0);
}

}  // namespace

void pad_ext_host_extras(void*, int port, std::uint32_t* flags, std::uint32_t* l2, std::uint32_t* r2) {
    *flags = *l2 = *r2 = 0;
    if (port < 0 || port > 1) return;
    const PlayerInput& p = g_players[port];
    if (p.source != 2 || !p.gamepad) return;
    *flags |= 1;
    // The flag lets a transform tell a gamepad without this trigger from one whose trigger is at
    // rest. A gamepad with both triggers ends with flags 1 + 2 + 4 = 7.
    if (SDL_GameControllerHasAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERLEFT)) {
        *flags |= 2;
        *l2 = pad_ext_trigger_byte(SDL_GameControllerGetAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    }
    if (SDL_GameControllerHasAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) {
        *flags |= 4;
        *r2 = pad_ext_trigger_byte(SDL_GameControllerGetAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    }
}

namespace {

int pad_transform(void*, int port, const PSXModPadFrame* frame, const PSXModPadOutput* current,
                  PSXModPadOutput* out) {
    return mod_pad_transform_run(port, frame, current, out);
}

void mouse_reset(void*) { psx_local_mouse_reset(); }

void mouse_fold(void*, int connected, int analog, std::uint16_t buttons, std::uint8_t* rx, std::uint8_t* ry) {
    psx_local_mouse_pad(connected != 0, analog != 0, buttons, *rx, *ry);
}

// Unlike capture_local, this ignores the guard and keeps the raw sticks of a digital pad.
int host_pad(void*, int port, PsxNetPad* view) { return capture_pad_slot_view(port, view, false, true); }

}  // namespace

int pad_ext_guard_active(void*) {
    // No deadline means no guard, which also spares the scan of keyboard and gamepads on ordinary
    // frames.
    if (g_savestate_input_guard_max_until == 0) return 0;
    return pad_ext_guard_check(SDL_GetTicks(), &g_savestate_input_guard_min_until,
                               &g_savestate_input_guard_max_until, confirming_input_held());
}

const PadExtOps& host_pad_ext_ops() {
    // Built once, on the first call; later calls return the same table, so the reference stays
    // valid.
    static PadExtOps ops = [] {
        PadExtOps o{};
        o.guard_active = pad_ext_guard_active;
        o.capture_local = capture_local;
        o.source_sample = source_sample;
        o.source_release = source_release;
        o.source_resolve = source_resolve;
        o.mouse_reset = mouse_reset;
        o.mouse_fold = mouse_fold;
        o.host_extras = pad_ext_host_extras;
        o.pad_transform = pad_transform;
        o.host_pad = host_pad;
        return o;
    }();
    return ops;
}

extern "C" int psx_mod_read_local_pad_sticks(unsigned player, std::uint8_t out[4]) {
    if (!out) return 0;
    // Centred before any refusal, so a caller that ignores the result still reads sticks at rest.
    std::memset(out, 0x80, 4);
    // Local sticks differ between the machines of a match, so a mod acting on them would let the
    // two sides drift apart.
    if (psx_netplay_active() || psx_netplay_is_resimulating() || player > 1) return 0;
    const PlayerInput& p = g_players[player];
    const bool any = player == 0 && dev_any_input_enabled();
    if (p.source == 0 && !any) return 0;
    if (p.source == 2 && !p.gamepad) return 0;
    PsxNetPad view{};
    if (!capture_pad_slot_view(static_cast<int>(player), &view, false, true)) return 0;
    out[0] = view.lx, out[1] = view.ly, out[2] = view.rx, out[3] = view.ry;
    return 1;
}

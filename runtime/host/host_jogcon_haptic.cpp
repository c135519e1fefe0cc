// SDL haptic force feedback for a wheel that plays the JogCon: a constant
// force and a centring spring created on the wheel's haptic device, played
// for a given length; and the live device table of the rumble update.

#include <SDL.h>

#include <cstring>

#include "devices/sio.h"
#include "host/host_input_config.h"
#include "host/host_rumble.h"

namespace {

// Drives the force feedback of the two player slots through SDL, one constant force and one spring
// per slot. The rumble code gets a table of callbacks; its open callback makes the effects from
// the player's gamepad, its play callback changes and restarts them, and closing a slot frees the
// device and then tells the rumble code. The state kept here is the handle and two effect ids per
// slot, where -1 means the effect is absent and 0 is a usable id. Slots use the same numbering as
// g_players.
struct PsxJogconHaptic {
    SDL_Haptic* device = nullptr;
    int constant_effect = -1;
    int spring_effect = -1;
};
PsxJogconHaptic s_haptic[2];

// The direction is fixed along the first axis, so the sign of level decides which way the wheel is
// pushed. Clearing the whole union first leaves delay and envelope at zero.
SDL_HapticEffect constant_effect(std::int16_t level, std::uint32_t length) {
    SDL_HapticEffect e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_HAPTIC_CONSTANT;
    e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    e.constant.direction.dir[0] = 1;
    e.constant.length = length;
    e.constant.level = level;
    return e;
}

// Saturation is at its maximum on both sides, so the coefficient alone sets the strength. It is
// stored as a signed 16-bit number: 0x7FFF is the largest value that stays positive.
SDL_HapticEffect spring_effect(std::uint16_t coefficient, std::uint32_t length) {
    SDL_HapticEffect e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_HAPTIC_SPRING;
    e.condition.direction.type = SDL_HAPTIC_CARTESIAN;
    e.condition.length = length;
    e.condition.right_sat[0] = e.condition.left_sat[0] = 0xFFFF;
    e.condition.right_coeff[0] = e.condition.left_coeff[0] = static_cast<Sint16>(coefficient);
    return e;
}

void haptic_close(PsxJogconHaptic& h) {
    if (h.device) {
        SDL_HapticStopAll(h.device);
        SDL_HapticClose(h.device);
    }
    // Closing the device also destroys its effects, so the ids are forgotten with the handle, and
    // a second close does nothing.
    h = PsxJogconHaptic{};
}

// Returns 1 only with a device and at least one effect. The slot must be closed beforehand,
// because the reset forgets any handle it still holds.
int haptic_open(PsxJogconHaptic& h, SDL_Joystick* joystick) {
    h = PsxJogconHaptic{};
    if (!joystick) return 0;
    if (!SDL_WasInit(SDL_INIT_HAPTIC) && SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) return 0;
    SDL_Haptic* dev = SDL_HapticOpenFromJoystick(joystick);
    if (!dev) return 0;
    const unsigned features = SDL_HapticQuery(dev);
    if (features & SDL_HAPTIC_CONSTANT) {
        // Created silent, only to obtain an id that ffb_play can update later.
        SDL_HapticEffect e = constant_effect(0, 120);
        h.constant_effect = SDL_HapticNewEffect(dev, &e);
    }
    if (features & SDL_HAPTIC_SPRING) {
        SDL_HapticEffect e = spring_effect(0, 120);
        h.spring_effect = SDL_HapticNewEffect(dev, &e);
    }
    // A failed creation also yields a negative id, so it counts like a missing feature.
    if (h.constant_effect < 0 && h.spring_effect < 0) {
        SDL_HapticClose(dev);
        h = PsxJogconHaptic{};
        return 0;
    }
    h.device = dev;
    return 1;
}

// Each force runs once for length milliseconds and then ends by itself unless it is played again.
// A zero force stops its effect at once, and a missing effect does not hold back the other.
void ffb_play(PsxJogconHaptic& h, PsxJogconFfb f, std::uint32_t length) {
    if (!h.device) return;
    if (h.constant_effect >= 0) {
        SDL_HapticEffect e = constant_effect(f.constant, length);
        if (f.constant != 0) {
            SDL_HapticUpdateEffect(h.device, h.constant_effect, &e);
            SDL_HapticRunEffect(h.device, h.constant_effect, 1);
        } else {
            SDL_HapticStopEffect(h.device, h.constant_effect);
        }
    }
    if (h.spring_effect >= 0) {
        SDL_HapticEffect e = spring_effect(f.spring, length);
        if (f.spring != 0) {
            SDL_HapticUpdateEffect(h.device, h.spring_effect, &e);
            SDL_HapticRunEffect(h.device, h.spring_effect, 1);
        } else {
            SDL_HapticStopEffect(h.device, h.spring_effect);
        }
    }
}

const HostRumbleOps kSdlOps = {
    [](int slot) { return sio_get_pad_analog(slot); },
    [](int slot, std::uint8_t* c, std::uint8_t* s) { sio_get_pad_jogcon_motor(slot, c, s); },
    [](int slot, std::uint8_t* small, std::uint8_t* large) {
        sio_get_pad_rumble(slot, small, large);
        return 1;
    },
    [](int slot) { return g_players[slot].gamepad ? 1 : 0; },
    [](int slot, int* constant, int* spring) {
        PsxJogconHaptic& h = s_haptic[slot];
        const int ok = haptic_open(h, SDL_GameControllerGetJoystick(g_players[slot].gamepad));
        *constant = h.constant_effect >= 0;
        *spring = h.spring_effect >= 0;
        return ok;
    },
    [](int slot) { return s_haptic[slot].device ? 1 : 0; },
    [](int slot, PsxJogconFfb f, std::uint32_t ms) { ffb_play(s_haptic[slot], f, ms); },
    [](int slot) {
        if (s_haptic[slot].device) SDL_HapticStopAll(s_haptic[slot].device);
    },
    [](int slot, std::uint16_t low, std::uint16_t high, std::uint32_t ms) {
        return SDL_GameControllerRumble(g_players[slot].gamepad, low, high, ms);
    },
    [] { return SDL_GetError(); },
};

}  // namespace

const HostRumbleOps& host_rumble_sdl_ops() { return kSdlOps; }

void host_jogcon_haptic_close(int slot) {
    if (slot < 0 || slot > 1) return;
    haptic_close(s_haptic[slot]);
    host_rumble_device_closed(slot);
}

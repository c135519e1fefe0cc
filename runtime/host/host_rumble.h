// Motor output of the emulated pads on the host's devices, once per
// presented frame: DualShock rumble on each player's gamepad, JogCon force
// feedback (a constant force and a centring spring) on a wheel, and a mod's
// request to rumble the host gamepad. The devices are reached through a
// small table so the update runs against a fake in tests.
#pragma once

#include <cstdint>

struct PsxJogconFfb {
    std::int16_t constant;  // -32767..32767, the sign is the direction
    std::uint16_t spring;   // 0..32767
};

// The devices and the serial port as the update sees them, per slot 0/1.
struct HostRumbleOps {
    int (*port_type)(int slot);  // 0 digital, 1 analog, 2 JogCon, 3 NeGcon
    void (*jogcon_motor)(int slot, std::uint8_t* command, std::uint8_t* strength);
    // The port's motors; 0 when the port is not connected.
    int (*pad_rumble)(int slot, std::uint8_t* small_motor, std::uint8_t* large_motor);
    int (*has_gamepad)(int slot);
    // Opens the slot's wheel force feedback; 1 when an effect exists, and
    // which effects do.
    int (*haptic_open)(int slot, int* constant, int* spring);
    int (*haptic_is_open)(int slot);
    void (*ffb_play)(int slot, PsxJogconFfb command, std::uint32_t length_ms);
    void (*ffb_stop)(int slot);
    // SDL_GameControllerRumble's contract: 0 on success.
    int (*rumble)(int slot, std::uint16_t low, std::uint16_t high, std::uint32_t duration_ms);
    const char* (*error)();
};

// The live table: the serial port, SDL gamepads and SDL haptic devices.
const HostRumbleOps& host_rumble_sdl_ops();

// One update of both slots through ops (the present routine uses the live
// table through update_controller_rumble).
void host_rumble_update(const HostRumbleOps& ops);
void update_controller_rumble();

// Switches set at start-up: the title's default (quietly), the direction
// and the player's own setting (which says when it changes the switch).
void psx_jogcon_ffb_set_title_default(bool on);
void psx_jogcon_ffb_set_invert(bool on);
bool psx_jogcon_ffb_inverted();
void psx_jogcon_ffb_set_player_enabled(std::int32_t enabled);
std::int32_t psx_jogcon_ffb_player_enabled();
// Stops the force of both slots (the rewind and save-state menus call it).
void host_rumble_stop_ffb(const HostRumbleOps& ops);
// A slot's device went away: its force feedback is tried anew on the next.
void host_rumble_device_closed(int slot);
// Closes the slot's wheel device (the player's gamepad was closed).
void host_jogcon_haptic_close(int slot);
// Process state back to its start (tests and session end).
void host_rumble_reset();
// A game session's start: a mod's rumble request of the previous session
// is dropped.
void host_rumble_mod_session_reset();

extern "C" {
// Port 0 or 1; 1 when accepted (also when ignored under netplay), 0 for a
// bad port.
int psx_mod_set_host_rumble(unsigned port, int on, unsigned strength);
}

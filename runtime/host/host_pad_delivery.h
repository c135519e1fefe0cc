// The pads the host hands the serial port every frame: capture of a
// player's inputs into a pad record, the analog-or-digital decision with a
// mod's presentation policy, each port's connected and config-capable
// flags, the offline delivery per frame, the synthetic word, and the
// netplay capture of the local pad.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/host_input_config.h"
#include "netplay/netplay_pad.h"

// What a mod's presentation policy is asked (48 bytes).
struct PSXModControllerPolicyQuery {
    std::uint32_t size;
    std::uint32_t player;         // 1 or 2
    std::uint32_t port;           // 0 or 1
    std::uint32_t current_mode;   // 2 digital, else 1
    std::uint32_t proposed_mode;  // the same as current_mode
    std::uint32_t stick_moved;    // a watched left stick is outside the dead zone
    std::uint32_t dpad_pressed;   // a watched d-pad direction is pressed
    std::uint32_t buttons;
    std::uint32_t lx, ly, rx, ry;
};
// Answers 1 (analog) or 2 (digital).
using PSXModControllerPolicyFn = std::uint32_t (*)(const PSXModControllerPolicyQuery*);

struct ModControllerPolicySlot {
    PSXModControllerPolicyFn policy = nullptr;
    std::int32_t initial_mode = 1;    // the mode presented when the port's profile is asserted
    std::int32_t config_capable = 0;  // the port answers configuration commands
};
extern ModControllerPolicySlot g_mod_controller_policy[2];

// The mode a player presents on a port: 2 behind a multitap without analog
// support, else the player's pad mode.
int effective_player_mode_for_sio(const PlayerInput& player, int port);
// Sets the port's connected and config-capable flags; returns the mode to
// present (1 analog, anything else digital).
int assert_sio_pad_profile(int port, bool force_connected);
// The mode in force, or a policy's answer (1 or 2) when a policy is
// installed for the port.
std::uint32_t controller_policy_resolve_mode(int port, int player_number, std::uint32_t mode,
                                             const PadSources& sources, const PlayerInput& player,
                                             std::uint32_t buttons, const std::uint8_t sticks[4]);

// The pad of slot 0 or 1 from its player's inputs; 0 when the slot has no
// input. `neutral` delivers nothing pressed (type and connection kept);
// `keep_raw` keeps the raw sticks of a digital pad.
int capture_pad_slot_view(int slot, PsxNetPad* pad, bool neutral, bool keep_raw);
// The same for netplay: own gamepad and keyboard only.
int capture_pad_slot_exclusive(int slot, PsxNetPad* pad, int port);
// The local pad of a netplay tick; always filled.
void capture_local_human_pad(PsxNetPad* pad);
// One frame's delivery to the serial port outside netplay.
void sample_pad_into_sio();
// A synthetic button word as player 1's pad: the mode in force (or a
// port-0 policy's answer) decides analog, where the d-pad also steers the
// left stick, or digital; a wheel presents as a JogCon.
PsxNetPad override_word_pad(std::uint16_t buttons);
// A synthetic button word on port 0 (the self-check's mash).
void apply_input_override_to_sio(std::uint16_t buttons);

// Bring-up of the session's players: sources from their texts ("none" or
// empty, "keyboard", "auto"/"gamepad"/"controller", or a device text), pad
// modes and dead zones; outside netplay each port is connected and set
// analog or digital as its player presents. A player's launcher device
// number (instance id + 1, 0 none) makes that gamepad the one it prefers.
void host_input_players_setup(const std::array<std::string, 2>& sources, const std::array<int, 2>& pad_modes,
                              const std::array<int, 2>& deadzones, bool netplay,
                              const std::array<int, 2>& launcher_devices = {0, 0});
// The windowed front end's input: input.ini and the key bindings, the dead
// zones (global: -1 none), and the first device scan.
void host_input_front_end_start(const char* argv0, int global_deadzone);
// An SDL gamepad event of the event pump.
void host_input_gamepad_event(bool added, std::int32_t which);

// Player 1's buttons held by direct shortcuts, once per frame.
void host_update_claimed_buttons();
// The frame's delivery before it is presented; headless runs release both
// ports. Returns false in netplay (nothing delivered).
bool host_pads_frame_begin(bool headless);
// With low-latency input, the late delivery after the frame is presented;
// false when it did not run.
bool host_pads_frame_late(bool headless);
// Late deliveries made so far (diagnostics).
std::uint64_t host_pads_late_deliveries();
// One emulated frame's input around `present`: the delivery and the debug
// server's overrides (asked once) before it, and with low-latency input
// the late delivery with the same overrides after it.
void host_pads_vblank(bool headless, void (*present)());

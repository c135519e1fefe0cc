// The host's callbacks for a port's pad resolution (mod sources and
// transforms, the local devices, the save-state input guard), and the mod
// service that reads the local player's sticks.
#pragma once

#include <cstdint>

#include "host/pad_external_input.h"

// The callback table sample_pad_into_sio resolves each port against.
const PadExtOps& host_pad_ext_ops();
// The save-state input guard as it stands now, with the host's keys and
// gamepads as the confirming inputs.
int pad_ext_guard_active(void* user);

// The trigger extras of player 0 or 1 a transform sees: flag 1 for an
// opened gamepad, 2 and 4 for its left and right trigger axes with their
// values as bytes.
void pad_ext_host_extras(void* user, int port, std::uint32_t* flags, std::uint32_t* l2, std::uint32_t* r2);

extern "C" {
// The four stick bytes of local player 0 or 1 (0x80 each first); 0 during
// netplay, for a bad player or a player without input.
int psx_mod_read_local_pad_sticks(unsigned player, std::uint8_t out[4]);
}

// One player's pad as it is staged, sent and applied: the button word, four
// stick bytes, the controller type and the valid flag; its
// normalisation and the step that writes it into a serial-port pad.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxNetPad {
    uint16_t buttons;        // active low: 0xFFFF nothing pressed, Start is bit 3
    uint8_t lx, ly, rx, ry;  // 0x80 centre; a NeGcon: twist, then its L, I and II values
    uint8_t type;            // 0 digital, 1 analog, 2 JogCon, 3 NeGcon
    uint8_t valid;           // 1 once the record has been normalised
} PsxNetPad;

// In place: valid set, a type above 3 becomes 0, a digital pad's sticks
// centred, an analog or JogCon stick byte within 23 of the centre centred,
// and a NeGcon's twist likewise (its other bytes stay). Null is ignored.
void psx_netplay_normalize_pad(PsxNetPad *pad);

// Writes a pad into port 0 or 1 (others and null are ignored): the button
// word, the sticks (a NeGcon's twist as left X with the other sticks
// centred, and its three values as the NeGcon axes), then requests the
// type, which the port takes at its next transfer.
void psx_pad_apply_to_sio(unsigned port, const PsxNetPad *pad);

#ifdef __cplusplus
}
#endif

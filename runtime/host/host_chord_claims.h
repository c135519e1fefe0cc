// Keys that complete a host chord (Alt+Return, Ctrl+L, a hotkey, the
// disc re-insert's Ctrl+C) belong to the host: from the press until the key
// is let go it reads as released to the game's pads, also when the chord's
// modifier is let go first and also before the event pump has seen the
// press.
#pragma once

#include <cstdint>

union SDL_Event;

// 1 when a key press with these codes and modifiers completes a host chord.
int host_chord_completed_by(std::int32_t keycode, std::int32_t scancode, std::uint16_t modifiers);

// Claims the key of a key-down event that completes a host chord. Every
// place that takes key events from SDL's queue calls it first.
void host_chord_claim_event(const SDL_Event& event);

// The keyboard as the game's pads read it (512 entries by scancode): SDL's
// state without the claimed keys. Key-downs still waiting in SDL's queue
// are claimed first; a claimed key that is up again is released.
const bool* host_pad_keyboard_state();

// Fast forward: the speed factor from the environment or the preference,
// the latch and its announcement, and the per-frame poll of the keyboard
// and gamepad inputs that hold or toggle it.
#pragma once

#include <cstdint>

extern double g_fast_forward_preference;  // [4.0]
extern int g_manual_turbo_latched;
extern bool g_fast_forward_toggle_mode;  // inputs flip the latch

// The preference as stored: below 1 gives 1, above 5 gives 5, rounded to
// one decimal (halves away from zero).
double psx_fast_forward_preference(double x);
// The speed factor: PSX_FAST_FORWARD_SPEED when a number from 1 to 16 ("max"
// or "0": -1 for unlimited), else the preference; rounded to one decimal.
double manual_fast_forward_multiplier();
// Flips the latch and shows its new state for 900 ms.
void fast_forward_toggle_flip();
// Once per frame: the Turbo hotkey and gamepad shortcuts.
void fast_forward_toggle_poll_buttons();
// The same with the inputs given (tests; the poll reads them from SDL).
void fast_forward_poll_inputs(bool primary, bool toggle);
// Fast forward is on this frame: latched, or (outside toggle mode) held.
int fast_forward_active();

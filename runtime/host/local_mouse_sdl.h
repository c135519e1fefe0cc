// The SDL side of the local mouse policy: the one policy object, the window
// it captures in (SDL relative mouse mode), the host facts it is refreshed
// with, and the mod services and host functions around it.
#pragma once

#include <cstdint>

#include "host/local_mouse_policy.h"

struct SDL_Window;
union SDL_Event;

extern "C" {
int psx_mod_set_local_mouse_policy(const PSXModMousePolicy* policy);
int psx_mod_set_local_mouse_persistent_capture(unsigned value);
int psx_mod_set_local_mouse_capture_across_transitions(unsigned value);
}

// Once per frame before events are drained.
void psx_local_mouse_begin(SDL_Window* window, bool live);
// True when the event is consumed (the host then ignores it).
bool psx_local_mouse_event(const SDL_Event& ev);
// Folds the mouse into port 0's right stick.
void psx_local_mouse_pad(bool connected, bool analog, std::uint16_t buttons, std::uint8_t& rx,
                         std::uint8_t& ry);
void psx_local_mouse_reset();
// Session start and shutdown: no policy, no window, initial facts.
void psx_local_mouse_clear();
bool psx_local_mouse_installed();
// Whether the local mouse may be live this frame (every reason clear).
int local_mouse_live();

// The few SDL queries the binding files need (key, scancode and gamepad
// names), kept behind plain functions so that the readers and stores of
// those files do not depend on the SDL version. None of them needs SDL to
// be started.
#pragma once

#include <cstdint>

// Scancode of an SDL key name (SDL's own, case-insensitive lookup), or 0.
int psx_sdl_scancode_from_name(const char* name);

// SDL's name of a scancode, or "" when SDL has none.
const char* psx_sdl_scancode_name(int scancode);

// Keycode of an SDL key name (a single character is its own key), or 0.
std::int32_t psx_sdl_key_from_name(const char* name);

// SDL's name of a keycode ("Return", "F7", "Keypad +", "M"), or "" when SDL
// has none.
const char* psx_sdl_key_name(std::int32_t keycode);

// Index of a gamepad button by SDL's name for it (any case), or -1. SDL2
// names buttons 0..20; "misc2".."misc6" stand for buttons 21..25, which
// SDL2 gamepads do not have.
int psx_sdl_gamepad_button_from_name(const char* name);
// Index of a gamepad axis by SDL's name for it, or -1.
int psx_sdl_gamepad_axis_from_name(const char* name);
// SDL's names of a gamepad button ("a", "dpup") and axis ("leftx",
// "lefttrigger"); null when SDL has none.
const char* psx_sdl_gamepad_button_name(int button);
const char* psx_sdl_gamepad_axis_name(int axis);

// Mouse button state: bit 0 left, 1 middle, 2 right, 3 first side,
// 4 second side.
std::uint32_t psx_sdl_mouse_buttons();

// The players' gamepads: finding, assigning, reopening and closing them,
// and reading a player's gamepad or keyboard as a pad word and stick bytes
// through the input.ini maps; the mode in which any gamepad drives player 1.
#pragma once

#include <cstdint>

#include "host/host_input_config.h"

// Player 1's gamepad buttons (bit n: SDL button n) that direct shortcuts
// hold; they press nothing in the game.
extern std::uint32_t g_p1_claimed_buttons;

// True when the lower-cased name contains a steering-wheel token.
bool psx_controller_name_is_wheel(const char* name);

// Rescans SDL's joysticks: keeps, closes or opens each player's gamepad
// (player 1 first), then, outside netplay, sets both ports' pad types.
void refresh_player_devices();
// Stops rumble and closes the player's gamepad; the preferred instance and
// the device key stay.
void close_player(PlayerInput& player);
// Once per presented frame: a detached gamepad is reported and rescanned
// at once; a gamepad player still without one is rescanned at most every
// 500 ms. `now_ms` is SDL's tick clock.
void recover_disconnected_controllers();
void recover_disconnected_controllers_at(std::uint64_t now_ms);

// The device map whose key is the player's device key, else the default.
const ControllerMap& controller_map_for(const PlayerInput& player);
// Buttons and triggers of one gamepad through a map (sticks are passed
// over); a threshold of 1 or more replaces controller_deadzone; claimed
// buttons press nothing. 0xFFFF without a gamepad.
std::uint32_t controller_pad_buttons(const ControllerMap& map, SDL_GameController* gamepad,
                                     std::int32_t threshold, std::uint32_t claimed);
// The player's keyboard word (source 1) or gamepad word (source 2). A
// digital read (analog false) counts the sticks too and presses the fold
// bits of stick directions.
std::uint32_t pad_buttons_for(const PlayerInput& player, int player_number, bool analog);
// The player's four stick bytes; the player has a gamepad. A stick whose
// four directions are its own default axes is analog, any other is read
// as four digital directions.
void pad_sticks_for(const PlayerInput& player, std::uint8_t sticks[4]);

// PSX_DEV_INPUT: every attached gamepad also drives player 1. Read at each
// session's bring-up (dev_any_input_reload) and on first use before that.
bool dev_any_input_enabled();
void dev_any_input_reload();
// Lays every deflected stick of the attached gamepads over `sticks`.
void dev_any_controller_sticks(std::uint8_t sticks[4]);
// The gamepad at a joystick position in the any-device mode: its open
// handle, or one opened for the mode (it stays open); null when none.
SDL_GameController* dev_any_gamepad(int position);
// The record a gamepad is read with in the any-device mode: its own
// device map, controller_deadzone.
PlayerInput dev_any_scratch_player(int position);

// SDL's instance id of the joystick at a position; -1 when there is none
// (SDL2 numbers instances from 0).
std::int32_t psx_sdl_joystick_id_for_index(int index);
// Player 1's gamepad axis 0..5 as SDL reads it; 0 without a gamepad or for
// another axis. No caller in this program (an axis reader for mods).
std::int32_t p1_host_axis_value(void* context, int axis);

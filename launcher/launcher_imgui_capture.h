// The launcher's event router in front of Dear ImGui: while a binding,
// hotkey or camera capture listens, keyboard, mouse and gamepad events are
// turned into bindings instead of reaching the interface, and a per-frame
// check ends the pad hold and catches D-pad directions some pads report
// only as held state. Main thread only.
#pragma once

#include <SDL.h>

#include "launcher_model.h"

// True while any capture (binding, hotkey or camera) listens.
bool capture_listening(const LauncherModel* model);
// Gives one event to the listening capture; the caller has checked
// capture_listening and keeps the event away from ImGui.
void capture_route_event(LauncherModel* model, const SDL_Event& event);
// True once after Escape ended a capture (the binding editor's Auto Map
// stops on it); reading clears it.
bool capture_take_escape();
// Once per frame after the gamepads were polled.
void capture_frame_check(LauncherModel* model);
// Key slots per control in the binding table (primary and alternate on
// the PlayStation and n64 pages, else one).
int capture_key_slots(const LauncherModel* model);
// The SDL instance id of the edited player's gamepad: the remembered
// device, else the attached pad with the player's GUID; false when none.
bool capture_player_pad(const LauncherModel* model, std::uint32_t* id);

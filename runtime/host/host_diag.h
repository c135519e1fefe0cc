// Diagnostics hooks of the host: the one-shot OpenXR readiness receipt for
// start-up harnesses, and synthetic host input for the debug server.
#pragma once

#include <cstddef>
#include <cstdint>

// A game session begins: the receipt is decided again for it, from the
// load request that session records.
void openxr_ready_new_execution();
// Records a start-up state-load request of the current session: error null
// when it was staged, else why not ("state_load_request_invalid", ...).
void openxr_ready_record_load_request(int slot, const char* error);
// Once per frame: on the first call reads PSX_OPENXR_READY_FILE (refusing a
// path where something already exists) and PSX_LOAD_SLOT; publishes the
// receipt once per session once it is decided. Without an OpenXR runtime
// only failure receipts can be written.
void openxr_ready_report_tick(std::uint64_t frame);
// Forgets the first-call decision (tests).
void openxr_ready_reset_for_tests();

// Queue a key (SDL scancode name), a gamepad button (SDL name) for player
// 1, or a mouse move with a click or wheel step; 1 when queued.
int psx_debug_push_host_key(const char* name, int down);
int psx_debug_push_host_button(const char* name, int down);
int psx_debug_push_host_mouse(float x, float y, int wheel);
// The debug toggles are not part of this program: writes
// "unavailable (debug tools not built)" and returns 0.
int psx_debug_toggle_key(char key, char* out, int n);
// The in-game menu host's members for the debug server (no braces):
// provider, attached, default_selection (the built-in provider stands in),
// open, paused, pause_depth, ui_capture, netplay, the video settings in
// effect and the disc tray's count and mounted disc. Their length; 0 with
// nothing written when they do not fit.
int psx_debug_menu_host_json(char* out, std::size_t n);

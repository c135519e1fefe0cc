// Dynamic resolution joined to the running game: set-up from the settings
// (floor from the minimum resolution, ceiling from the OpenGL renderer),
// the once-per-vblank tick that measures the frame, decides on holds and
// feeds the controller matching the render thread's state, the CSV trace,
// and the debug tools' summary, force and status JSON. Emulation thread.
#pragma once

#include <cstdint>

// Rebuilds everything from the settings: at start-up once the OpenGL
// context is up, and after a live resolution change.
void dynres_setup();
// Once per vblank after the present.
void dynres_tick();
// Asks the renderer for `level` when its scale differs.
void dynres_apply_level(int level);
// Performance-counter ticks the present routine spent in the frame pacer.
void dynres_add_pacer_ticks(std::uint64_t ticks);
// The load figure of the controller in use for its last window (busy
// share of the frame period, or render cost over the period on the render
// thread); 0 before the first window.
double dynres_load();
// Whether dynamic resolution runs, and switching it on or off without
// rebuilding its controllers.
bool dynres_enabled();
void dynres_set_enabled(bool on);
// A state load, the pause loop or the runtime menu: hold 2 s next tick.
void dynres_note_hold(double seconds);
// The floor for a minimum-resolution code (a scale code -101..-132, -1 or
// -2 the display, a line count, or 0/1 none) against `ref` lines.
int dynres_floor_for(int min_code, int display_lines, int ref_lines, int ceiling);

extern "C" {
void psx_dynres_summary(int* enabled, int* level, int* floor, int* ceiling);
// Forces a level (0 or less releases); the level in force, -1 when off.
int psx_dynres_force(int level);
// The members of one JSON object, without its braces; bytes written.
int psx_dynres_status_json(char* buf, int size);
}

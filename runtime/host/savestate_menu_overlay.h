#pragma once
// The save-state menu's 640 x 480 image: three of the twelve slots with
// their thumbnails and file dates, the selection, the controls and, when
// saving and loading are not possible, the reason. Rebuilt only after a
// change, from static storage. Emulation thread only.

#include <cstdint>

// Clamps the selection to 0..11; a change of either value marks the image
// for rebuilding.
void psx_savestate_menu_set_state(int open, int selected);
// Null counts as empty; up to 95 characters are kept.
void psx_savestate_menu_set_unavailable(const char* text);
void psx_savestate_menu_get_state(int* open, int* selected, int* has_unavailable);
void psx_savestate_menu_note_slots_changed();
int psx_savestate_menu_needs_present();
// 1 with the image while open (rebuilt when something changed), else 0
// with null, 0, 0.
int psx_savestate_menu_overlay_image(std::uint32_t** pixels, int* width, int* height);
// How many times the image was rebuilt (tests).
std::uint32_t psx_savestate_menu_rebuilds();

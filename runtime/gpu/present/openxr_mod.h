// The mod function interface to the OpenXR bridge: each entry takes the
// renderer's exclusive access while the render thread runs, refuses what a
// running render pass or an open XR frame forbids, and forwards to the
// bridge. Frame end submits only a stereo pair published since frame begin.
#pragma once

#include <stdint.h>

#include "gpu/gl/openxr_bridge.h"

#ifdef __cplusplus
extern "C" {
#endif

int psx_mod_openxr_enable(int on);
uint64_t psx_mod_openxr_recenter(void);
int psx_mod_openxr_quad(void);
int psx_mod_openxr_surface(const PsxOpenxrSurface *surface);
int psx_mod_openxr_native_surface(double distance_m, double width_m, double units_per_meter);
int psx_mod_openxr_begin(int width, int height);
int psx_mod_openxr_view(int eye);
int psx_mod_openxr_input(PsxOpenxrInput *record);
int psx_mod_openxr_hands(PsxOpenxrHands *record);
int psx_mod_openxr_end(int submit);

// The published pair id seen by the last frame begin that reached the
// bridge.
uint64_t psx_mod_openxr_begin_pair(void);

// The native-surface mirror: on while a mod set a native surface (an
// unchanged frame is then presented again, for the mirror to take it).
int openxr_native_surface_enabled(void);
// Called by every OpenGL present before its swap with the route kind (0
// VRAM, 1 widescreen, 2 CPU pixels, 3 blank, 4 blend, 5 stereo pair) and
// the window rectangle it filled: a real frame's rectangle is pending for
// the mirror while the surface is on.
void openxr_native_surface_note(int kind, int x, int y, int w, int h);

#ifdef __cplusplus
}
#endif

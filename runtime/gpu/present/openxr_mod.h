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

#ifdef __cplusplus
}
#endif

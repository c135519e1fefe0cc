// The widescreen engine's GPU entry points that are still in their off
// state: no side extension of the frame, no native-wide present width or
// split view, and no backdrop veto.

#include "gpu/core/gpu_ws_state.h"

int ws_backdrop_veto_live(void) { return 0; }

extern "C" {

int ws_nw_extra(void) { return 0; }
int ws_nw_present_width(void) { return 0; }
int gpu_ws_netplay_local_viewport_width(void) { return 0; }
int gpu_ws_netplay_local_viewport_base_x(void) { return 0; }

}  // extern "C"

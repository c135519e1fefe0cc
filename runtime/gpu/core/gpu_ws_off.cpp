// The widescreen engine's GPU entry points that are still in their off
// state: no side extension of the frame and no native-wide present width.

#include "gpu/core/gpu_ws_state.h"

extern "C" {

int ws_nw_extra(void) { return 0; }
int ws_nw_present_width(void) { return 0; }

}  // extern "C"

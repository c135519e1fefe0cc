// The widescreen engine's GPU entry points that are still in their off
// state: no side extension of the frame, no native-wide present width, no
// wide target and no native-wide HUD packet range.

#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_ws_state.h"

extern "C" {

int ws_nw_extra(void) { return 0; }
int ws_nw_present_width(void) { return 0; }

uint32_t ws_nw_left_hud_packet_lo = 0, ws_nw_left_hud_packet_hi = 0;

void ws_nw_sync_target(void) {
    gr_wide_set_view(0, 0, 0, 0);
    gr_wide_disable_target();
}

}  // extern "C"

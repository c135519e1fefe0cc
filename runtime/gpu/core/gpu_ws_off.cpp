// The widescreen engine's GPU entry points that are still in their off
// state: no side extension of the frame, no native-wide present width or
// split view, no tagged primitive, no backdrop veto, and no tracking of the
// linked lists DMA walks.

#include "devices/dma_neighbours.h"
#include "gpu/core/gpu_ws_state.h"

int ws_backdrop_veto_live(void) { return 0; }

extern "C" {

int psx_ws_prim_is_tagged(void) { return 0; }
int ws_nw_extra(void) { return 0; }
int ws_nw_present_width(void) { return 0; }
int gpu_ws_netplay_local_viewport_width(void) { return 0; }
int gpu_ws_netplay_local_viewport_base_x(void) { return 0; }

void gpu_ws_begin_linked_list(void) {}
void gpu_ws_end_linked_list(void) {}
void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) {}
void gpu_ws_restore_linked_list_rank(int32_t) {}

}  // extern "C"

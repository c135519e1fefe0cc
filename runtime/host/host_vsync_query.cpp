// Arms the vertical-blank query shortcut from the game description: the
// routine and its data addresses, the horizon switch and both site lists.

#include "host/host_vsync_query.h"

#include "native/vsync_query_hle.h"

void host_arm_vsync_query(const TessaryV4::GameConfig& gc) {
    // The site lists are taken whether or not the description names the
    // routine; the debug server's statistics count them either way.
    for (const std::uint32_t ra : gc.event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(ra);
    for (const std::uint32_t ra : gc.event_horizon_extra_sites) psx_vsync_query_hle_add_extra_event_horizon_site(ra);
    if (gc.vsync_query_func == 0) return;
    psx_vsync_query_hle_configure(gc.vsync_query_func, gc.vsync_query_counter_addr, gc.vsync_query_gpustat_ptr_addr,
                                  gc.vsync_query_timer1_ptr_addr, gc.vsync_query_timer1_cache_addr);
    psx_vsync_query_hle_set_horizon_any(gc.event_horizon_any ? 1 : 0);
}

// The host's side of the debug service table: the services of this program
// that the debug commands reach through it.

#include "host/host_debug_link.h"

#include "debug/debug_host_services.h"
#include "host/host_diag.h"
#include "host/host_osd.h"
#include "host/host_pause.h"
#include "host/rewind.h"
#include "host/savestate_requests.h"

void host_debug_link_install() {
    DebugHostServices services{};
    services.savestate_request_save = savestate_request_save;
    services.savestate_request_load = savestate_request_load;
    services.savestate_status_json = savestate_status_json;
    services.psx_host_pause_push = psx_host_pause_push;
    services.psx_host_pause_pop = psx_host_pause_pop;
    services.psx_host_pause_depth = psx_host_pause_depth;
    services.host_osd_image = host_osd_image;
    services.psx_rewind_enabled = psx_rewind_enabled;
    services.psx_rewind_is_open = psx_rewind_is_open;
    services.psx_rewind_title_blocked = psx_rewind_title_blocked;
    services.psx_rewind_snap_count = psx_rewind_snap_count;
    services.psx_debug_push_host_key = psx_debug_push_host_key;
    services.psx_debug_push_host_button = psx_debug_push_host_button;
    services.psx_debug_push_host_mouse = psx_debug_push_host_mouse;
    services.psx_debug_toggle_key = psx_debug_toggle_key;
    debug_set_host_services(&services);
}

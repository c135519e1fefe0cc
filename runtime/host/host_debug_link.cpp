// The host's side of the debug service table: the services of this program
// that the debug commands reach through it.

#include "host/host_debug_link.h"

#include "debug/debug_host_services.h"
#include "host/savestate_requests.h"

void host_debug_link_install() {
    DebugHostServices services{};
    services.savestate_request_save = savestate_request_save;
    services.savestate_request_load = savestate_request_load;
    services.savestate_status_json = savestate_status_json;
    debug_set_host_services(&services);
}

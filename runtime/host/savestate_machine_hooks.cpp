// The save-state service's entries in the machine's tables.

#include "host/savestate_machine_hooks.h"

#include "core/core_savestate_hooks.h"
#include "core/core_session_hooks.h"
#include "disc/disc_hooks.h"
#include "host/rewind.h"
#include "host/savestate_blob.h"
#include "host/savestate_requests.h"
#include "host/savestate_slots.h"

extern "C" void savestate_attach_machine_hooks(void) {
    g_core_savestate_hooks.savestate_poll = savestate_poll;
    g_core_savestate_hooks.boot_state_trigger_capture = boot_state_trigger_capture;
    g_disc_hooks.savestate_set_disc_scope = savestate_set_disc_scope;
    g_core_netplay_hooks.psx_rewind_poll = psx_rewind_poll;
}

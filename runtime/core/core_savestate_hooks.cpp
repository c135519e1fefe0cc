// The save-state table with its defaults (nothing to poll or capture) and
// the request flags the machine reads.

#include "core/core_savestate_hooks.h"

namespace {

void savestate_hook_no_poll(CPUState *, uint32_t) {}
void no_capture(CPUState *) {}

}  // namespace

extern "C" {

CoreSavestateHooks g_core_savestate_hooks = {
    .savestate_poll = savestate_hook_no_poll,
    .boot_state_trigger_capture = no_capture,
};

uint32_t g_psx_savestate_pending;
int32_t g_boot_state_cpu_timing_restored;

}  // extern "C"

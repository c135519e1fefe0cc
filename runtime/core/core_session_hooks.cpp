// The session tables with their defaults: no netplay session, rewind or
// self-check runs, and text translation is off. netplay_attach_machine_hooks
// fills the session query; rewind, the self-check, the netplay poll and
// text translation replace theirs when they are built.

#include "core/core_session_hooks.h"

namespace {

int session_hook_none(void) { return 0; }
void session_hook_nothing(void) {}
void session_hook_no_poll(CPUState *, uint32_t) {}
int no_recovery(CPUState *, uint32_t *) { return 0; }

}  // namespace

extern "C" {

CoreNetplayHooks g_core_netplay_hooks = {
    .psx_netplay_active = session_hook_none,
    .psx_netplay_pump = session_hook_nothing,
    .psx_netplay_poll_snap = session_hook_no_poll,
    .psx_netplay_rb_recover_null_pc = no_recovery,
    .psx_rewind_poll = session_hook_no_poll,
    .psx_selfcheck_enabled = session_hook_none,
    .psx_selfcheck_poll = session_hook_no_poll,
};

CoreTextHooks g_core_text_hooks = {
    .text_xlate_on_dispatch = session_hook_no_poll,
};

}  // extern "C"

std::atomic<int32_t> g_core_text_dispatch_watch{0};

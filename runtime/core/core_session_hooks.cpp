// The session tables with their defaults: no netplay session, rewind or
// self-check runs, and text translation is off. netplay_attach_machine_hooks
// fills the session query; rewind, the self-check, the netplay poll and
// text translation replace theirs when they are built.

#include "core/core_session_hooks.h"

namespace {

int none(void) { return 0; }
void nothing(void) {}
void no_poll(CPUState *, uint32_t) {}
int no_recovery(CPUState *, uint32_t *) { return 0; }

}  // namespace

extern "C" {

CoreNetplayHooks g_core_netplay_hooks = {
    .psx_netplay_active = none,
    .psx_netplay_pump = nothing,
    .psx_netplay_poll_snap = no_poll,
    .psx_netplay_rb_recover_null_pc = no_recovery,
    .psx_rewind_poll = no_poll,
    .psx_selfcheck_enabled = none,
    .psx_selfcheck_poll = no_poll,
};

CoreTextHooks g_core_text_hooks = {
    .text_xlate_on_dispatch = no_poll,
};

}  // extern "C"

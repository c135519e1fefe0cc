// The netplay session's answers while this build has no session: none runs
// and the rollback driver has no sticky pc. The netplay session replaces
// this file when it is built.

#include "netplay/netplay_machine_hooks.h"

extern "C" {
int psx_netplay_active(void) { return 0; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
}

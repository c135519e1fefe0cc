#pragma once
// The one word that direct transfers between translated bodies test for
// everything rarely switched that could act on a transfer: the transfers
// turned off, another dispatch backend, the mod runtime's guest functions
// and dispatch watch, the function override and BIOS HLE hooks, the
// load/store function watch, the vertical-blank query shortcut, the hook
// point's own watch, the debug server's call log and the parity trace. Zero
// when none of them is on; then a transfer skips their separate tests. The
// code that switches one of them calls psx_direct_gate_refresh after the
// change (on the emulation thread; core_debug_hooks_changed does it for
// the debug entries; the text translation's watch, switched from other
// threads, is tested on its own).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_direct_gate;
void psx_direct_gate_refresh(void);

#ifdef __cplusplus
}
#endif

#pragma once
// Operations that the interpreter, dirty-RAM tracking and dispatch, the
// per-dispatch hook and the function overrides call in the rest of the
// machine. The services built above it (native code providers, the mod
// runtime, text translation, save states, the debug server) are reached
// through the tables included here.

#include <stdint.h>

#include "core/core_debug_hooks.h"
#include "core/core_mod_hooks.h"
#include "core/core_native_hooks.h"
#include "core/core_savestate_hooks.h"
#include "core/core_session_hooks.h"
#include "core/ram_geometry.h"
#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Disc: the CD-ROM learns that the game proper has started.
void cdrom_notify_game_started(void);

// Load/store shadow: called around every native call made from interpreted code.
void ls_func_enter(uint32_t address, CPUState *cpu);
void ls_func_exit(uint32_t address, CPUState *cpu, int result);
// Nonzero while the function shadow check has a window or a function under
// check; ls_func_enter and ls_func_exit do nothing while it is zero.
extern int32_t g_ls_func_watch;

#ifdef __cplusplus
}
#endif

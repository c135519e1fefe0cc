#pragma once
// Where the machine meets the save-state service built above it: the
// request poll at the interrupt check point and the boot-state capture at
// the start of the game proper. The defaults do nothing (no save state is
// ever pending); the host fills the table at start-up
// (savestate_attach_machine_hooks). Also the flags the service sets and
// the machine reads.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CoreSavestateHooks {
    void (*savestate_poll)(CPUState *cpu, uint32_t hint);
    void (*boot_state_trigger_capture)(CPUState *cpu);
} CoreSavestateHooks;

// Never holds a null entry.
extern CoreSavestateHooks g_core_savestate_hooks;

// Non-zero while a save or load request waits for the next safe point.
extern uint32_t g_psx_savestate_pending;
// Set by a boot-state load that restored the CPU's timing fields, so the
// resync after the restore keeps them; cleared by that resync.
extern int32_t g_boot_state_cpu_timing_restored;

#ifdef __cplusplus
}
#endif

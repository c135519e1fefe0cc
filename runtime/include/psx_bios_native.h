#pragma once
// BIOS routines with a hand-written native version: the translator's native
// form emits such a routine's entry as a call here with its translated body,
// which runs as is while no native version is attached.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// key: the routine's physical entry address; cpu->pc holds the pending jump
// address (the resume point, 0 for a fresh call).
void psx_bios_native_routine(CPUState *cpu, uint32_t key, void (*translated)(CPUState *cpu));

#ifdef __cplusplus
}
#endif

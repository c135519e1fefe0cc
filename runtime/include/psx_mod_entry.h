#pragma once
// The prologue of a translated guest function built with mod instrumentation:
// before its body runs, the mod runtime's function-entry hooks and then its
// function replacements may finish the call.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when a hook or a replacement finished the function: pc then holds the
// return address and the body must not run; 0 to run the body.
int psx_mod_instrumented_entry(CPUState *cpu, uint32_t address);

#ifdef __cplusplus
}
#endif

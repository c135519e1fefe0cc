#pragma once
// The native version of the BIOS's disc read routine at 0x1FC03A78: a
// resumable state machine over the guest's registers and stack frame that
// makes each BIOS service call by returning to the dispatcher, and whose
// idle waits skip guest time to the next event the guest could observe.

#include <stdint.h>

#include "cpu_state.h"
#include "psx_dispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

// Physical entry address of the routine.
#define PSX_BIOS_CD_READ_ENTRY 0x1FC03A78u

// One step of the routine; cpu->pc holds the resume address (0 or the
// entry for a fresh call). Calls and returns it does not handle go to the
// translated body, which continues from the same registers and resume
// address.
void psx_bios_cd_read_step(CPUState *cpu, PsxTranslatedFn translated);

// Puts the native routine into the core's BIOS routine seam.
void psx_bios_cd_read_attach(void);

typedef struct PsxBiosCdReadStats {
    uint64_t steps;            // native steps taken
    uint64_t fallbacks;        // calls handed to the translated body
    uint64_t waits;            // wait steps
    uint64_t short_waits;      // wait steps at the conservative 32 cycles
    uint64_t interrupt_waits;  // wait steps with an interrupt due (no skip)
    uint64_t skipped_cycles;   // guest cycles skipped by wait steps
} PsxBiosCdReadStats;
void psx_bios_cd_read_stats(PsxBiosCdReadStats *out);
void psx_bios_cd_read_reset_stats(void);

#ifdef __cplusplus
}
#endif

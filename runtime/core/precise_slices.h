#pragma once
// Precise slices: when precise slicing is on, translated code asks at every
// basic block whether an interrupt is deliverable now or a device event
// falls due within the block; such a block is interpreted instruction by
// instruction so the interrupt is taken at the exact instruction, and the
// interpreter keeps going until native dispatch can resume.

#include <stdint.h>

#include "cpu_state.h"
#include "psx_interrupts.h"

#ifdef __cplusplus
extern "C" {
#endif

// Why the last slice ended.
enum {
    PSX_SLICE_EXIT_DISPATCHABLE = 1,
    PSX_SLICE_EXIT_UNSUPPORTED = 2,
    PSX_SLICE_EXIT_CALL_BAIL = 3,
    PSX_SLICE_EXIT_LIMIT = 4,
};

#define PSX_SLICE_MAX_INSNS 200000u

typedef struct PsxSliceDiag {
    uint64_t fired;
    uint64_t irqs_taken;
    uint32_t entry_deliverable;
    uint32_t last_block, first_pc, first_word;
    uint32_t irq_sr, irq_i_mask, irq_i_stat, irq_pc;
    uint32_t exit_pc, exit_reason, exit_insns;
    uint32_t exit_dispatchable, exit_dirty, exit_in_text, exit_wanted;
} PsxSliceDiag;
extern PsxSliceDiag g_psx_slice_diag;

int psx_precise_slice_init_from_env(void);
// The two tuning values (PSX_PRECISE_ALWAYS, PSX_PRECISE_MARGIN), read on the
// first slice; forgetting them makes the next slice read them again.
int psx_precise_slice_margin(void);
int psx_precise_slice_always(void);
void psx_precise_slice_settings_forget(void);

#ifdef __cplusplus
}
#endif

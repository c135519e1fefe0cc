#pragma once
// State shared by the interrupt controller (interrupts.cpp) and the check
// point with exception delivery (exceptions.cpp). Emulation thread only.

#include <stdint.h>

#include "platform/fiber.h"
#include "platform/nonlocal_jump.h"
#include "psx_interrupts.h"

namespace irq_detail {

struct IrqState {
    uint32_t *cause_ptr;
    uint32_t cycles_since_vblank;
    uint32_t last_sio_seq_seen;
    uint64_t last_sio_progress_cycle;
    uint32_t dispatch_count;
    MidframeAudioPumpFn midframe_audio_pump;

    // Exception record.
    uint32_t in_exception;
    int32_t exception_nest_depth;
    uint64_t cooldown_until;  // 0 = none
    PlatJumpBuf exception_jmpbuf;
    uint64_t setjmp_epoch;
    PlatFiber *owner_fiber;
    CPUState *exc_cpu;  // the record of the innermost delivery

    // A thread switch a handler performed, carried out at a later check.
    uint32_t defer_pending, defer_from, defer_target;

    // Resume latches.
    uint32_t compiled_resume_pc;

    uint32_t host_call_depth;

    // Diagnostics.
    uint64_t total_checks;
    uint64_t quiet_in_full;  // quiet checks counted by the full check (g_psx_irq_quiet_checks)
    uint64_t path_entry, path_masked, path_nothing, path_evaluated, defer_done, defer_dropped;
    uint64_t deliveries, deliveries_vblank, deliveries_cdrom, entries, exits, restore_escapes;
    uint64_t reentry_blocks, call_bail_anomalies, vblank_raises, spu_sample_events;
    uint64_t handler_cycles[12];
    uint64_t source_deliveries[12];
    uint32_t last_decision_istat;
    int last_block_reason;
};

extern IrqState g;

uint32_t frame_length();
void apply_cause();
void note_sio_progress();
void vblank_service();
// psx_check_interrupts_at_full where the caller has committed the pending
// cycles and found the idle watch the only gate up and no software
// interrupt pending.
void check_watched_at(CPUState *cpu, uint32_t resume_pc);

}  // namespace irq_detail

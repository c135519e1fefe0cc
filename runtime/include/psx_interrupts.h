#pragma once
// The interrupt controller as the runtime sees it, the vertical-blank and SPU
// sample events, and the interrupt check point that translated code calls at
// every block end, which delivers guest exceptions by running the guest's own
// handler as a nested dispatch.

#include <stdint.h>

#include "cpu_state.h"
#include "psx_cycles.h"

#ifdef __cplusplus
extern "C" {
#endif

// The guest address that never resumes real code: a handler entered with no
// resume address returns here, and the dispatcher then ends the handler.
#define PSX_EXC_SENTINEL 0x80000048u
#define PSX_SR_IEC 0x00000001u
#define PSX_SR_IM2 0x00000400u
#define PSX_SR_BEV 0x00400000u
#define PSX_CAUSE_IP2 0x00000400u
#define PSX_IRQ_SOURCES_MASK 0x7FFu
#define PSX_BEV_EXCEPTION_VECTOR 0xBFC00180u
#define PSX_RAM_EXCEPTION_VECTOR 0x80000080u

// ---- Controller -----------------------------------------------------------
void psx_irq_raise(uint32_t source, uint32_t aux);
void psx_irq_refresh_cause_ip2(void);
void psx_irq_set_cause_ptr(uint32_t *cause);
void interrupts_init(void);
void interrupts_resync_after_restore(void);

// ---- Events and time ------------------------------------------------------
void interrupts_service_scheduled_events(void);
void interrupts_advance_cycles(uint32_t n);
uint32_t interrupts_cycles_to_vblank(void);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t cycles);
uint32_t cycles_to_next_event(void);

// ---- Precise slices -------------------------------------------------------
// While the switch is set a block of game code first asks
// psx_slice_block_impl (block address, its instruction count, 0); a nonzero
// answer means the block was interpreted and the body leaves at once for the
// dispatcher to continue at pc. The switch keeps the charge limits at 0, so
// the question lives on the way every block start then takes (see
// psx_block_start) and costs nothing while slicing is off.
extern int g_psx_precise_slice;
int psx_slice_block_impl(CPUState *cpu, uint32_t block_pc, uint32_t block_cycles, int force);
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);
typedef void (*MidframeAudioPumpFn)(void);
void psx_set_midframe_audio_pump(MidframeAudioPumpFn pump);

// ---- Check point ----------------------------------------------------------
// The interrupt status and mask registers (kept by the memory map).
extern uint32_t i_stat;
extern uint32_t i_mask;
// Nonzero while every check must take the whole path: a handler running, a
// deferred thread switch, a netplay session (bits kept by the check
// itself), an idle-loop watch; guest time frozen, idle skipping not yet
// decided (g_idle_skip_enabled, -1/0/1) and a save state waiting, whose
// bits psx_irq_check_gate_refresh sets from their own variables (the code
// that changes one of those calls it after the change). One more bit says
// that I_STAT & I_MASK is nonzero: every change of either register calls
// psx_irq_pending_refresh. Another says that Cause (the one registered
// with psx_irq_set_cause_ptr) holds a software interrupt, IP0 or IP1,
// whether or not SR enables it: code that writes those two bits of Cause
// calls psx_irq_software_refresh after the write (MTC0 does it through
// psx_cop0_write_cause; loading a CPU state record, a thread's saved
// context or a checkpoint through the refresh of IP2 or the resync after a
// restore; a CPU reset; the end of an exception delivery). A native
// module's own MTC0 stores Cause directly: the bit is refreshed when the
// module returns and when it calls out (dispatch, system calls, mod
// entries), and at the next interrupt request, whose IP2 update refreshes
// it too. The save-state, pending and software bits are for the checks
// that answer through the block-end limit (block ends of translated code,
// the interpreter's chained transfers, the entry check of a direct
// transfer): the other checks test those conditions themselves
// (psx_check_interrupts_quiet), and their gate test leaves the three bits
// out.
// With idle skipping on, every 1024th quiet check takes the whole path as a
// sample of where the guest is; the sample arms the idle watch, which
// observes every check for as long as a loop repeats.
extern uint32_t g_psx_irq_check_gate;
#define PSX_IRQ_GATE_HANDLER 1u
#define PSX_IRQ_GATE_DEFERRED 2u
#define PSX_IRQ_GATE_NETPLAY 4u
#define PSX_IRQ_GATE_IDLE_WATCH 8u
#define PSX_IRQ_GATE_TIME_FROZEN 16u
#define PSX_IRQ_GATE_IDLE_UNDECIDED 32u
#define PSX_IRQ_GATE_SAVESTATE 64u
#define PSX_IRQ_GATE_IRQ_PENDING 128u
#define PSX_IRQ_GATE_SOFTWARE 256u
#define PSX_IRQ_GATE_BLOCK_END_ONLY \
    (PSX_IRQ_GATE_SAVESTATE | PSX_IRQ_GATE_IRQ_PENDING | PSX_IRQ_GATE_SOFTWARE)
void psx_irq_check_gate_set(uint32_t bits, int on);
void psx_irq_check_gate_refresh(void);
void psx_irq_pending_refresh(void);
void psx_irq_software_refresh(void);
extern int32_t g_idle_skip_enabled;
extern uint32_t g_psx_savestate_pending;
// Checks that found nothing pending outside a handler (the fast-maintenance
// count): the polls of save states, rewind, netplay and the debug server
// run whenever its low 14 bits wrap to zero.
extern uint64_t g_psx_irq_quiet_checks;

// The whole check, out of line (the paths below fall back to it).
void psx_check_interrupts_full(CPUState *cpu);
void psx_check_interrupts_at_full(CPUState *cpu, uint32_t resume_pc);

// No poll or idle sample due at the next quiet check. The sample period
// (1024 checks) divides the poll period (16384): a count whose low 10 bits
// are not all zero is due for neither, and the idle-skip switch is looked at
// only when they are.
static inline int psx_check_interrupts_no_sample_due(void) {
    const uint64_t next = g_psx_irq_quiet_checks + 1;
    if (__builtin_expect((next & 0x3FFu) != 0, 1)) return 1;
    return (next & (0x3FFFu >> ((g_idle_skip_enabled > 0) * 4))) != 0;
}

// Whether a software interrupt is pending and enabled.
static inline uint32_t psx_check_interrupts_software_pending(const CPUState *cpu) {
    return cpu->cop0[12] & cpu->cop0[13] & 0x300u;
}

// MTC0 to Cause, for the interpreter and translated code: of the written
// value only the software interrupt bits (8 and 9) land. When either was or
// now is set, the gate's software bit is refreshed.
static inline void psx_cop0_write_cause(CPUState *cpu, uint32_t value) {
    const uint32_t before = cpu->cop0[13];
    const uint32_t after = (before & ~0x300u) | (value & 0x300u);
    cpu->cop0[13] = after;
    if ((before | after) & 0x300u) psx_irq_software_refresh();
}

// True, after the gate test, when the check has nothing to do beyond
// counting itself: no save state waiting, no hardware interrupt pending and
// enabled in I_MASK, no software interrupt pending and enabled, and no poll
// or idle sample due.
static inline int psx_check_interrupts_quiet(const CPUState *cpu) {
    if ((g_psx_savestate_pending | (i_stat & i_mask) | psx_check_interrupts_software_pending(cpu)) != 0)
        return 0;
    return psx_check_interrupts_no_sample_due();
}

// The check translated code makes at every block end, and the interpreter
// at control transfers: pending cycles committed, then in the common case
// nothing else happens.
static inline int psx_check_interrupts_gated(void) {
    return (g_psx_irq_check_gate & ~PSX_IRQ_GATE_BLOCK_END_ONLY) != 0;
}
static inline __attribute__((always_inline)) void psx_check_interrupts(CPUState *cpu) {
    if (__builtin_expect(!psx_check_interrupts_gated(), 1)) {
        psx_cyc_batch_flush();
        if (__builtin_expect(psx_check_interrupts_quiet(cpu), 1)) {
            ++g_psx_irq_quiet_checks;
            return;
        }
    }
    psx_check_interrupts_full(cpu);
}
static inline __attribute__((always_inline)) void psx_check_interrupts_at(CPUState *cpu, uint32_t resume_pc) {
    if (__builtin_expect(!psx_check_interrupts_gated(), 1)) {
        psx_cyc_batch_flush();
        if (__builtin_expect(psx_check_interrupts_quiet(cpu), 1)) {
            ++g_psx_irq_quiet_checks;
            return;
        }
    }
    psx_check_interrupts_at_full(cpu, resume_pc);
}
// True when a check has nothing to do beyond counting itself, as the
// block-end limit tells: a nonzero limit stands for nothing pending to
// commit and the whole gate word (the gate, the waiting save state, the
// pending hardware interrupt and a software interrupt in Cause) clear;
// then no sample may be due.
static inline __attribute__((always_inline)) int psx_check_interrupts_limit_quiet(void) {
    return __builtin_expect(g_psx_block_end_limit != 0, 1) &&
           __builtin_expect(psx_check_interrupts_no_sample_due(), 1);
}
// What translated code does at every block end: the pending cycles
// committed (whether or not the check is gated, as the flush before
// psx_check_interrupts_at does), then the check at resume_pc; the quiet
// case above stays inline.
void psx_check_interrupts_block_end_slow(CPUState *cpu, uint32_t resume_pc);
static inline __attribute__((always_inline)) void psx_check_interrupts_block_end(CPUState *cpu,
                                                                                 uint32_t resume_pc) {
    if (psx_check_interrupts_limit_quiet()) {
        ++g_psx_irq_quiet_checks;
        return;
    }
    psx_check_interrupts_block_end_slow(cpu, resume_pc);
}
// A block end that runs straight into the next block of the same body: the
// block end above, then psx_cpu_charge(n) for the next block. When the new
// count stays below the block-end limit (nothing pending to commit, the
// gates clear, no software interrupt in Cause, the deadline not reached)
// and no sample is due, the check only counts itself and the charge only
// moves the count on; everything else takes the two steps out of line.
void psx_block_end_charge_slow(CPUState *cpu, uint32_t resume_pc, uint32_t n);
static inline __attribute__((always_inline)) int psx_block_end_charge_common(uint64_t next, uint64_t now) {
    return __builtin_expect(now < g_psx_block_end_limit, 1) && __builtin_expect((next & 0x3FFu) != 0, 1);
}
static inline __attribute__((always_inline)) void psx_block_end_charge(CPUState *cpu, uint32_t resume_pc,
                                                                       uint32_t n) {
    const uint64_t next = g_psx_irq_quiet_checks + 1;
    const uint64_t now = psx_cycle_count + n;
    if (psx_block_end_charge_common(next, now)) {
        g_psx_irq_quiet_checks = next;
        psx_cycle_count = now;
        return;
    }
    psx_block_end_charge_slow(cpu, resume_pc, n);
}
// A game block's start: 1 when the block was sliced (the body leaves), else
// 0 with its cost charged as psx_cpu_charge charges it. insns: the block's
// instruction count, n: its cost.
int psx_block_start_general(CPUState *cpu, uint32_t block_pc, uint32_t insns, uint32_t n);
static inline __attribute__((always_inline)) int psx_block_start(CPUState *cpu, uint32_t block_pc,
                                                                 uint32_t insns, uint32_t n) {
    const uint64_t now = psx_cycle_count + n;
    if (__builtin_expect(now >= g_psx_charge_limit, 0))
        return psx_block_start_general(cpu, block_pc, insns, n);
    psx_cycle_count = now;
    return 0;
}
// psx_block_end_charge for game code: 0 when the next block's charge was
// made too, so that the body goes on past it; 1 while precise slicing is
// on, with only the block end made: the next block's start is still to come.
int psx_block_end_to_start_slow(CPUState *cpu, uint32_t resume_pc, uint32_t n);
static inline __attribute__((always_inline)) int psx_block_end_to_start(CPUState *cpu, uint32_t resume_pc,
                                                                        uint32_t n) {
    const uint64_t next = g_psx_irq_quiet_checks + 1;
    const uint64_t now = psx_cycle_count + n;
    if (psx_block_end_charge_common(next, now)) {
        g_psx_irq_quiet_checks = next;
        psx_cycle_count = now;
        return 0;
    }
    return psx_block_end_to_start_slow(cpu, resume_pc, n);
}
// The same step for a loop whose passes compute on guest registers alone
// (translated code keeps them in locals meanwhile): in the common case
// above the check is counted, the cycles are added and the answer is 1;
// else nothing is done and the answer is 0 (psx_block_end_charge then makes
// the step).
static inline __attribute__((always_inline)) int psx_block_end_charge_quick(const CPUState *cpu, uint32_t n) {
    const uint64_t next = g_psx_irq_quiet_checks + 1;
    const uint64_t now = psx_cycle_count + n;
    if (!psx_block_end_charge_common(next, now)) return 0;
    g_psx_irq_quiet_checks = next;
    psx_cycle_count = now;
    return 1;
}
// The resume address and cycle of the last check that looked at the
// resume point (checks with nothing to do, idle skipping off, do not).
extern uint32_t g_psx_irq_last_check_pc;
extern uint64_t g_psx_irq_last_check_cycle;
// Whether such a check already ran at cycle now (the current count, which
// the caller has at hand) for this address; and at the current cycle.
static inline int psx_interrupts_checked_at_cycle(uint32_t pc, uint64_t now) {
    return g_psx_irq_last_check_cycle == now && ((g_psx_irq_last_check_pc ^ pc) & 0x1FFFFFFFu) == 0;
}
static inline int psx_interrupts_checked_at_current_cycle(uint32_t pc) {
    return psx_interrupts_checked_at_cycle(pc, psx_get_cycle_count());
}
// The check at the entry of a translated function, unless one already
// looked at this address at the current cycle.
static inline __attribute__((always_inline)) void psx_check_interrupts_dispatch_entry(CPUState *cpu,
                                                                                      uint32_t pc) {
    if (psx_interrupts_checked_at_current_cycle(pc)) return;
    psx_check_interrupts_at(cpu, pc);
}
int psx_interrupt_delivery_needed(const CPUState *cpu);
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint32_t psx_last_irq_check_pc(void);
uint64_t psx_last_irq_check_cycle(void);
uint64_t psx_interrupt_total_checks(void);
uint64_t psx_interrupt_fast_maintenance(void);
int psx_get_in_exception(void);
uint64_t psx_exception_setjmp_epoch(void);

// ---- Escapes from a running handler ---------------------------------------
uint32_t psx_rfe_mark_escape(void);
void psx_rfe_escape_check(CPUState *cpu);
[[noreturn]] void psx_exception_longjmp(void);
void psx_restore_state_escape(void);
[[noreturn]] void deferred_exception_longjmp(int status);

// Why the running handler ended: 0 none, 1 RFE, 2 thread change from a
// system call inside the handler, 3 entered with the sentinel as EPC.
extern uint32_t g_exc_escape_reason;
extern uint32_t g_rfe_escape_pending;
extern uint32_t g_exception_real_epc;
extern uint32_t g_pending_exception_longjmp;

// Performs an unwinding parked for the calling fiber, if any (the fiber that
// owns the innermost delivery, switched back in). Returns when none is parked.
void psx_exception_take_parked_unwind(void);

// ---- Snapshot safety ------------------------------------------------------
void psx_snapshot_host_call_begin(void);
void psx_snapshot_host_call_end(void);
void psx_snapshot_host_call_reset(void);
uint32_t psx_snapshot_host_call_depth(void);
void psx_snapshot_host_call_restore(int depth);
uint32_t psx_irq_resume_context_snapshot_site(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe(void);

// ---- Diagnostics ----------------------------------------------------------
void psx_get_freeze_diag(uint64_t *total_checks, uint32_t *dispatch_count, uint32_t *in_exception,
                         uint64_t *cooldown_left, uint64_t *exception_entries, uint64_t *reentry_blocks);
// Deliveries: all, vblank, CD-ROM, entries, exits, restore escapes.
void psx_interrupt_delivery_diag(uint64_t out[6]);
// Per source, in I_STAT bit order (vblank, GPU, CD-ROM, DMA, timers 0-2,
// serial 0 and 1, SPU, light pen) with slot 11 for a delivery that found
// nothing pending: deliveries and guest cycles spent in their handlers;
// and the vertical blanks raised by cycle pacing. Any output may be null.
void psx_interrupt_source_diag(uint64_t deliveries[12], uint64_t cycles[12], uint64_t *vblank_raises);
// Check paths: entry, fast masked, fast nothing pending, evaluated, deferred
// switches carried out, deferred switches dropped.
void psx_interrupt_check_path_diag(uint64_t out[6]);
uint64_t interrupts_cosim_hash(uint64_t seed);
void interrupts_cosim_dump(uint32_t *cycles_since_vblank, uint32_t *in_exception);
void interrupts_log_last_vblank_irqctx(const char *tag);

// One record per delivery (entry half written at delivery, exit half when
// the handler ended), in a 4096-entry ring indexed by the low 12 bits of
// g_irqctx_seq.
typedef struct PsxIrqCtxRecord {
    uint64_t seq;
    uint64_t cycle_entry;
    uint32_t frame;
    uint32_t i_stat;
    uint32_t i_mask;
    uint32_t sr;
    uint32_t watch_word;
    uint32_t cdrom_dma;
    uint32_t vblank_pending;
    uint32_t dma_depth;
    uint32_t resume_pc;
    uint32_t epc;
    uint32_t exit_pc;
    uint32_t reason;
    uint32_t same_thread;
    uint32_t restored;
    uint32_t v0_exit, v0_saved;
    uint32_t v1_exit, v1_saved;
    uint32_t ra_exit, ra_saved;
    uint32_t restore_escapes;
    uint32_t sp_entry;
    uint32_t pump_site;
    uint32_t zero;
    uint64_t cycle_exit;
} PsxIrqCtxRecord;
#define PSX_IRQCTX_RING_LEN 4096u
extern PsxIrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RING_LEN];
extern uint64_t g_irqctx_seq;

#ifdef __cplusplus
}
#endif

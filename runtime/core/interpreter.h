#pragma once
// The guest interpreter: executes R3000A instructions one at a time for
// guest code without a usable translated body, with the same timing,
// memory, coprocessor and hook services that translated code uses.
//
// Departures from a complete R3000A, shared with translated game code:
// ADD/ADDI/SUB never trap on overflow; undefined SPECIAL functions do
// nothing; a fixed set of other instructions is refused as unsupported
// (recorded, not raised); the load delay slot is emulated only for code in
// the BIOS ROM and the first 64 KiB of RAM (the kernel).

#include <stdint.h>
#include <string.h>

#include "cpu_state.h"
#include "psx_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

// Unsupported-instruction record, cleared by the loops before they run.
extern int g_unsupported_seen;
extern uint32_t g_unsupported_pc;
extern uint32_t g_unsupported_insn;
extern const char *g_unsupported_reason;
extern uint64_t g_dirty_ram_aborts;
// Instructions interpreted since start (the caller of exec_one_fetched counts
// its own; delay slots are counted by exec_delay_slot).
extern uint64_t g_dirty_ram_insns_run;

extern int32_t g_exec_phase;           // 0 outside, 1 interpreting, 3 translated code called from it
extern int32_t g_dirty_interp_active;  // the interpreter is running guest code
extern int g_precise_mode;             // an exact-interrupt slice runs

// Executes insn as the instruction at pc. Stores pc + 4 in *next first.
// Returns 0 to continue at *next, 1 when control left the straight line
// (cpu->pc holds where to continue, or g_unsupported_seen is set).
int exec_one_fetched(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t *next);
// Runs the branch delay slot at addr (refusing a control transfer there).
void exec_delay_slot(CPUState *cpu, uint32_t addr);
// The instruction word at a guest address (main RAM; also BIOS ROM).
uint32_t fetch_word(uint32_t addr);
// The same, inline for main RAM (the loops' per-instruction fetch).
static inline uint32_t psx_interp_fetch(uint32_t addr) {
    uint32_t phys = addr & 0x1FFFFFFFu;
    if (__builtin_expect((phys & 0x1F800000u) == 0, 1)) {
        uint32_t v;
        memcpy(&v, g_psx_ram + (phys & g_psx_ram_mask & ~3u), 4);
        return v;
    }
    return fetch_word(addr);
}

int psx_exec_phase(void);
int dirty_ram_interp_is_active(void);

// Pending load of the kernel/BIOS load-delay emulation.
typedef struct DirtyRamLdDelayRecord {
    uint32_t rt;
    uint32_t value;
    uint32_t age;
    uint32_t armed;
} DirtyRamLdDelayRecord;
// Makes a pending load visible now; returns its register (0 when none).
uint32_t dirty_ram_ld_delay_flush(uint32_t *regs);
extern int g_interp_ld_pend_armed;
static inline void dirty_ram_ld_delay_flush_pending(uint32_t *regs) {
    if (__builtin_expect(g_interp_ld_pend_armed != 0, 0)) dirty_ram_ld_delay_flush(regs);
}
void dirty_ram_ld_delay_discard(void);
void dirty_ram_ld_delay_save(DirtyRamLdDelayRecord *out);
void dirty_ram_ld_delay_restore(const DirtyRamLdDelayRecord *in);

// The call protocol for JAL/JALR (the dirty-RAM dispatch resolves calls made
// from interpreted code): called after the link register is written and the
// delay slot ran, with cpu->pc = target. ret = pc + 8; sp_before = r29
// before the call.
enum { DIRTY_RAM_CALL_JAL = 1, DIRTY_RAM_CALL_JALR = 2, DIRTY_RAM_CALL_JALR_OTHER = 0 };
int dirty_ram_call_protocol(CPUState *cpu, uint32_t pc, uint32_t target, uint32_t sp_before, int kind,
                            uint32_t *next);

// The interpreted run's interrupt check at a control transfer's target, for
// an interpreted block that takes the transfer itself, made as the run's
// loop makes it when the check has something to do: 0 when the run goes on
// at target (cpu->pc = target), 1 when the run ends there.
int dirty_ram_transfer_pump(CPUState *cpu, uint32_t target);

#ifdef __cplusplus
}
#endif

#pragma once
// System calls, traps and the last resort of dispatch. Translated code calls
// these where a real R3000A would raise an exception: SYSCALL, BREAK, signed
// overflow and misaligned accesses. The kernel's critical-section and
// thread-change calls are served on the host; other system calls go to the
// guest's exception vector. Fatal reports go to "psx_crash.txt" and end the
// run through psx_fatal_halt.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// SYSCALL: before the call translated code (and the interpreter) sets the
// pending address to the address of the SYSCALL instruction itself, which is
// what the guest sees as EPC, as on the hardware. a0 holds the call number;
// extra is ignored. Returns 0 when the call was served inline (pending
// address cleared; continue with the next instruction) and 1 when control
// flow changed (return to the dispatcher, which continues at the pending
// address).
int psx_syscall(CPUState *cpu, uint32_t extra);

// BREAK: code is the instruction's 20-bit code field, pc its address.
[[noreturn]] void psx_break(CPUState *cpu, uint32_t code, uint32_t pc);
[[noreturn]] void psx_arith_overflow(CPUState *cpu);
[[noreturn]] void psx_unaligned_access(CPUState *cpu, uint32_t addr, uint32_t pc);

// Writes msg and a newline to psx_crash.txt and halts.
[[noreturn]] void trap_crash(const char *msg);

// The last fallback of dispatch; leaves the next address in cpu->pc
// (0 ends the dispatch chain).
void psx_unknown_dispatch(CPUState *cpu, uint32_t target, uint32_t phys);
int psx_is_dispatchable(uint32_t pc);

// Bails: dispatched calls that escaped to an address they should not have.
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
void psx_bail_ledger_top(uint32_t *site_ra, uint32_t *wild_pc, uint32_t *site_sp, uint32_t *guest_sp,
                         uint64_t *count, uint32_t *unique);
typedef struct BailLedgerEntry {
    uint32_t site_ra;
    uint32_t wild_pc;
    uint32_t site_sp;
    uint32_t guest_sp;
    uint64_t count;
    uint32_t first_frame;
    uint8_t used;
} BailLedgerEntry;
#define PSX_BAIL_LEDGER_LEN 1024u
const BailLedgerEntry *psx_bail_ledger(void);
// Forgets every bail (tests; nothing resets the ledger during a run).
void psx_bail_ledger_clear(void);
extern uint32_t g_bail_first_wild_pc, g_bail_first_site_ra, g_bail_first_site_sp;
extern uint32_t g_bail_first_guest_sp, g_bail_first_frame, g_bail_first_in_exc;

// Return-address tripwire: the first time $ra became 1, where and when.
extern uint32_t g_ra_tw_latched, g_ra_tw_site, g_ra_tw_prev_ra, g_ra_tw_pc, g_ra_tw_frame, g_ra_tw_in_exc,
    g_ra_tw_sp;
void psx_ra_tripwire(CPUState *cpu, uint32_t prev_ra, uint32_t pc, uint32_t site);
uint32_t traps_parity_rw(CPUState *cpu, uint32_t addr);

// Why the pending address was last set to 0 (1 change to the same thread,
// 2 resumed after a fiber switch, 3 critical-section call, 4 unknown target).
extern uint32_t g_pc0_reason;

#ifdef __cplusplus
}
#endif

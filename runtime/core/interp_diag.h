#pragma once
// Diagnostics of the interpreter and its dispatch: the table of interpreted
// entry addresses, the last refusal, the pending-pc-zero latch, re-entry
// statistics of two hot sites, the call/return watch ring, the probe of
// interpreted/translated boundary crossings and the instruction-log marker.
// None of it changes guest behaviour, except the probe, which stops the run
// when its thresholds are exceeded.

#include <stdint.h>

#include "core/interpreter.h"
#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DIRTY_RAM_PC_TABLE_LEN 262144u
#define DIRTY_RAM_PC_TABLE_PROBES 128u

typedef struct DirtyRamPcEntry {
    uint32_t addr;  // physical entry address, 0 = free
    uint32_t resident_crc;
    uint64_t dispatches;
    uint64_t insns;
    uint64_t not_chained;
    uint32_t last_ra;
    uint8_t resident;
} DirtyRamPcEntry;
extern DirtyRamPcEntry g_dirty_ram_pc_table[DIRTY_RAM_PC_TABLE_LEN];

extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_window_dispatches;
// Counts a dispatch into the kernel area, the overlay region or modified
// RAM, whether it is interpreted or run by a native overlay module.
void dirty_ram_note_window_dispatch(uint32_t addr);
extern uint64_t g_pczero_count;
extern uint32_t g_pczero_first_entry, g_pczero_first_ra, g_pczero_first_exc, g_pczero_first_safe_pc;
// The asynchronous return armed when that dispatch happened.
extern uint32_t g_pczero_first_async_rfe;

// Last refusal of an interpreted run.
extern const char *g_dirty_ram_last_unsupported_reason;
extern uint32_t g_dirty_ram_last_unsupported_insn, g_dirty_ram_last_unsupported_pc;
extern uint32_t g_dirty_ram_last_unsupported_insns, g_dirty_ram_last_unsupported_entry_sp;
extern uint32_t g_dirty_ram_last_unsupported_entry_ra, g_dirty_ram_last_unsupported_entry;
extern uint64_t g_dirty_ram_unsupported_midblock;

// Interpreted dispatch of addr (after the native routes failed): its PC
// table entry (null when no slot was free) and dispatch evidence. Then
// the interpreted run starts (entry: the table entry its instructions are
// added to, null for none) and ends with cpu->pc pending.
DirtyRamPcEntry *dirty_ram_diag_note_entry(CPUState *cpu, uint32_t addr);
void dirty_ram_diag_note_run_start(CPUState *cpu, uint32_t addr, DirtyRamPcEntry *entry);
void dirty_ram_diag_note_run_end(CPUState *cpu);
// The dirty-RAM dispatch was asked for addr: the per-frame statistics of
// the two watched dispatch sites.
void dirty_ram_diag_note_dispatch_site(uint32_t addr);
// The running interpreted run yields at pc (word) to the instruction
// guard: the last-refusal record names it.
void dirty_ram_diag_note_guard(uint32_t pc, uint32_t word);

// Interrupt checks made from interpreted code: exit-gap checks (made when a
// run ends long after the last check) and the largest gap between two
// checks, in interpreted instructions.
extern uint64_t g_dirty_pump_count;
extern uint64_t g_dirty_pump_max_gap_insns;
// The interpreter entered translated code at addr.
void dirty_ram_diag_note_reentry(uint32_t addr);
// The PC table slot of a physical address, or null.
const DirtyRamPcEntry *dirty_ram_pc_table_find(uint32_t phys);

// Re-entry statistics of one site.
typedef struct DirtyRamSiteFrame {
    uint32_t frame;
    uint32_t count;
    uint64_t cycle;
} DirtyRamSiteFrame;
typedef struct DirtyRamSiteStats {
    DirtyRamSiteFrame ring[32];
    uint64_t closed;
    uint32_t cur_count;
    uint32_t cur_frame;  // 0xFFFFFFFF before the first entry
    uint32_t max_count;
} DirtyRamSiteStats;
void dirty_ram_site_note(DirtyRamSiteStats *site);
int site_json(char *buf, int size, const char *name, const DirtyRamSiteStats *site);
int dirty_ram_re954_json(char *buf, int size);

// Call/return watch (the debug server's layout).
typedef struct CallRetRecord {
    uint64_t cyc;
    uint32_t f, pc, tgt, path, sp_b, ra_b, s0_b, s3_b, pc_a, ra_a, sp_a, s0_a, s3_a, v0_a;
    uint32_t bail, rfe, esc, in_exc, dstatic, dblocks, dexc, last_func;
} CallRetRecord;
extern uint32_t g_callret_lo, g_callret_hi;
extern uint64_t g_callret_seq;
extern CallRetRecord g_callret_ring[64];
int callret_armed(void);

// Boundary-crossing probe.
extern int g_xprobe_frame_trip, g_xprobe_stk_kb, g_xprobe_warmup;
extern uint64_t g_xsum_seq, g_xdet_seq;
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup);
void dirty_ram_xprobe_watch_set(const char *list);
int dirty_ram_xprobe_watch_get(int i, uint32_t *out);
int dirty_ram_xprobe_watch_count(void);
void dirty_ram_xprobe_call_note(const CPUState *cpu, uint32_t target, uint32_t ret, uint8_t after);
int dirty_ram_xprobe_json(char *buf, int size);
int dirty_ram_xprobe_tripped(void);

// Instruction-log marker.
typedef struct DirtyRamInsnLog {
    uint64_t seq;
    uint32_t pc;
    uint32_t value;
    uint8_t kind;
    uint32_t frame;
} DirtyRamInsnLog;
extern DirtyRamInsnLog g_dirty_ram_insn_log;
extern uint64_t g_dirty_ram_insn_log_seq;
extern uint32_t g_insn_freeze_addr;
extern uint64_t g_insn_freeze_count, g_insn_freeze_nth;
void dirty_ram_log_marker(uint32_t pc, uint32_t value, uint32_t kind);

#ifdef __cplusplus
}

// An interrupt check made from interpreted code now: the gap since the
// previous one (at *mark) may be the largest yet, and the mark moves here.
inline void dirty_ram_pump_mark(uint64_t *mark) {
    const uint64_t now = g_dirty_ram_insns_run, gap = now - *mark;
    if (__builtin_expect(gap > g_dirty_pump_max_gap_insns, 0)) g_dirty_pump_max_gap_insns = gap;
    *mark = now;
}
#endif

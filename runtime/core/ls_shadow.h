#pragma once
// Load/store shadow: records the guest loads and stores of one run and
// replays them against a second run of the same code, serving loads from
// the recording and comparing stores, so two implementations of the same
// guest code can be compared operation by operation without side effects.
// Also the per-function and per-block checks built on it, and their JSON
// reports for the debug server.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LS_TRACE_LEN 65536u
#define LS_REPORT_TRACE 48u

typedef struct LsTraceEntry {
    uint8_t kind;  // 0 load, 1 store
    uint8_t size;  // 1, 2 or 4
    uint32_t addr;
    uint32_t value;
} LsTraceEntry;

// First replay mismatch: kind 1 load, 2 store position, 3 store value.
typedef struct LsMismatch {
    uint32_t kind;
    uint32_t pc;
    uint32_t addr;
    uint32_t expected;
    uint32_t actual;
} LsMismatch;

// Memory hooks (the accessors call them).
uint32_t ls_read_hook(uint32_t addr, uint8_t size, uint32_t value);
void ls_write_hook(uint32_t addr, uint8_t size, uint32_t value);

// Shadow record/replay primitives.
int ls_shadow_record_begin(void);
int ls_shadow_record_end(uint32_t *count, int *saw_exception);
void ls_shadow_record_unreplayable(void);
int ls_shadow_replay_begin(void);
int ls_shadow_replay_end(uint32_t *index, int *kind, uint32_t *pc, uint32_t *addr, uint32_t *expected,
                         uint32_t *actual);
void ls_shadow_abort(void);
// Switches g_ls_replay_active (the clock's charge gate follows it).
void ls_shadow_set_replay_active(int on);
void ls_note_exception_entry(void);
void ls_suppress_begin(void);
void ls_suppress_end(void);
// The guest pc the replay is at (reported with a mismatch).
void ls_set_replay_pc(uint32_t pc);

// Checks (debug server commands).
void ls_set_window(uint32_t frame_lo, uint32_t frame_hi);
void ls_set_record_only(int on);
void ls_func_set_window(uint32_t frame_lo, uint32_t frame_hi);
void ls_func_set_record_only(int on);
void ls_func_enter(uint32_t addr, CPUState *cpu);
void ls_func_exit(uint32_t addr, CPUState *cpu, int ran);
CPUState *ls_at_leader(uint32_t pc, CPUState *cpu);
int ls_get_diverge_json(char *buf, int size);
int ls_get_func_json(char *buf, int size);

// Trace access for the checks and the tests.
uint32_t ls_trace_count(void);
const LsTraceEntry *ls_trace_entry(uint32_t i);
uint32_t ls_replay_index(void);
int ls_trace_overflowed(void);
int ls_replay_ran_past_end(void);
int ls_mismatch(LsMismatch *out);
// Starts an internal recording or replay (used by the checks): clears the
// trace (recording) or the replay position (replay).
void ls_trace_reset_for_record(void);
void ls_trace_reset_for_replay(void);

// Function-check counters, in the report's order.
typedef struct LsFuncCounters {
    uint64_t checked;
    uint64_t skipped_irq;
    uint64_t skipped_overflow;
    uint64_t skipped_unhandled;
    uint64_t skipped_conflict;
    uint64_t skipped_disabled;
} LsFuncCounters;
void ls_func_counters(LsFuncCounters *out);
int ls_func_check_active(void);
void ls_func_note_interrupt(void);
int ls_block_snapshot_valid(void);

#ifdef __cplusplus
}
#endif

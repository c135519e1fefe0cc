#pragma once
// The debug server's thread-side stores: the thread trace (context saves,
// restores, fiber and system-call switches), the restore trace (escapes by
// long jump and the resumes after them), the saved-register trace and the
// walk ring of BIOS event-control-block snapshots. The core's thread and
// restore hooks keep the machine's empty defaults, so nothing in the
// running program feeds these stores; the producers below let a caller (or
// a test) do so in the final layouts. The stores are mapped at server start
// and cost memory only once records reach them. Emulation thread only. Not
// for use outside runtime/debug and its tests.

#include <stdint.h>

#define THREAD_TRACE_LEN 65536u
#define RESTORE_TRACE_LEN 65536u
#define SREG_TRACE_LEN 262144u
#define EVCB_RING_LEN 4096u
#define EVCB_MAX_ENTRIES 32u

typedef struct ThreadTraceRecord {
    uint64_t seq;
    uint32_t kind;
    uint32_t current_tcb, target_tcb, current_state, target_state, current_ptr, target_pc, func, store_pc;
    uint32_t ra, sp, a0, a1, a2, a3, s0, s1, s2, s3, sr, epc;
    uint32_t saved_a0, saved_a1, saved_a2, saved_a3, saved_s0, saved_s1, saved_s2, saved_s3;
    uint32_t saved_sp, saved_ra, saved_pc, saved_sr;
    uint32_t task_ptr, task_state, task_mode, task_submode, istat, imask, frame;
    uint8_t in_exc;
} ThreadTraceRecord;

typedef struct RestoreTraceRecord {
    uint64_t seq;
    uint32_t kind, jmp, target, cpu_pc, func, store_pc, byte_seq;
    uint32_t ra, sp, v0, v1, a0, a1, a2, a3, s0, s1, sr, epc, istat, imask, frame;
    uint8_t in_exc;
} RestoreTraceRecord;

typedef struct SregTraceRecord {
    uint64_t seq;
    uint32_t tcb, func, ra, sp, s0, s1, s2, s3, s4, s5, s6, s7, prev_s0, prev_s1, prev_s2, prev_s3;
    uint32_t a0, a1, a2, a3;
    uint32_t stk10, stk14, stk18, stk1c, stk20, stk28, stk40;
    uint32_t task_ptr, task_state, task_mode, task_submode, frame;
    uint8_t reason;
} SregTraceRecord;

typedef struct EvcbEntry {
    uint32_t class_id, status, spec, mode, fhandler, unused[2];
} EvcbEntry;

typedef struct EvcbSnapshot {
    uint64_t seq;
    uint64_t fn_entry_seq;
    uint8_t tag;  // 0 entry, else exit
    uint32_t evcb_base, evcb_total_bytes, entry_count;
    uint32_t a0, a1, v0;
    uint32_t counter_7514, flag_755A, flag_75C0, frame;
    EvcbEntry entries[EVCB_MAX_ENTRIES];
} EvcbSnapshot;

typedef struct ThreadTraceState {
    ThreadTraceRecord *thread;
    uint64_t thread_seq;
    RestoreTraceRecord *restore;
    uint64_t restore_seq;
    SregTraceRecord *sreg;
    uint64_t sreg_seq;
    uint8_t sreg_last[1280];
    EvcbSnapshot *evcb;
    uint64_t evcb_seq, evcb_entry_count, evcb_exit_count, evcb_unwound_count;
    int evcb_pending_active;
} ThreadTraceState;

extern ThreadTraceState g_thread_traces;

// Maps the stores when they are not yet mapped and zeroes the walk ring's
// counters. Called at server start.
void thread_traces_reset_at_start(void);
void thread_trace_clear(void);
void restore_trace_clear(void);
void sreg_trace_clear(void);

// Producers: each assigns the record's seq.
void thread_trace_append(const ThreadTraceRecord *record);
void restore_trace_append(const RestoreTraceRecord *record);
void sreg_trace_append(const SregTraceRecord *record);
void evcb_walk_append(const EvcbSnapshot *snapshot);

// "save", "restore" ... for the thread event kinds; "unknown" otherwise.
const char *thread_kind_name(uint32_t kind);
// "restore_escape", "rfe_escape", "restore_resume", "rfe_resume"; "unknown".
const char *restore_kind_name(uint32_t kind);

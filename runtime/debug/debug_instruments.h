#pragma once
// The debug server's own instruments and traces: the function entry/exit
// rings, the BIOS call and register-probe rings, the PC probes, the
// call-focus ring and the phase sampler. The dispatcher feeds the function
// entry ring while the server runs; the other recorders have no caller in
// the running program; the commands arm, read and clear them, and the
// producers below let a caller (or a test) feed them. Not for use outside
// runtime/debug and its tests.

#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"

// A number field read with C base rules ("0x" hexadecimal, leading 0 octal,
// else decimal; a bare JSON number keeps its value). 0 when absent.
int debug_read_num(const char *line, const char *key, uint64_t *out);

// ---- Function entry/exit rings --------------------------------------------
#define DEBUG_FN_RING_LEN 262144u

typedef struct FnEntryRecord {
    uint64_t seq;
    uint64_t exit_seq;
    uint32_t func, ra, a0, a1, a2, a3, t1, s0, s1, s2, s3;
    uint32_t depth;
    uint32_t frame;
} FnEntryRecord;

typedef struct FnExitRecord {
    uint64_t seq;
    uint64_t entry_seq;
    uint32_t func, v0, v1;
    uint32_t depth;
    uint32_t frame;
} FnExitRecord;

// Reserves both rings (zero-filled) and resets the counters and the filter
// from PSX_FN_FILTER; arms the core's function trace from PSX_FNTRACE_ARM.
void debug_dispatch_reset_at_start(void);
// Appends one record (its seq is assigned here); nothing when the rings
// were never reserved or the filter is active and rejects the function.
void debug_fn_ring_append_entry(const FnEntryRecord *record);
void debug_fn_ring_append_exit(const FnExitRecord *record);
// The entry ring (null before the server started) and its record count.
const FnEntryRecord *debug_fn_entry_ring(void);
uint64_t debug_fn_entry_total(void);
// The dispatcher's function entries while the server runs
// (debug_trace_producers): the entry ring, the last function entered, the
// dispatch-address table and the frame fingerprint.
void debug_server_log_call_entry_cpu(CPUState *cpu, uint32_t func);
void debug_server_log_call_entry_fn(uint32_t func);
// Counts an entry that came without a CPU state.
void debug_fn_note_entry_without_cpu(void);
// Puts a dispatch target into the dispatch-address table (dispatch_check).
void debug_dispatch_note_target(uint32_t addr);

// ---- BIOS call ring and register-probe trace ------------------------------
#define DEBUG_BIOSCALL_RING_LEN 65536u
#define DEBUG_PROBE_TRACE_LEN 65536u

typedef struct ProbeTraceRecord {
    uint64_t seq;
    uint32_t pc, func, store_pc, byte_seq, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask, frame;
    uint8_t in_exc;
} ProbeTraceRecord;

// Appends a BIOS call record and counts its (table, index) pair; returns
// the pair's slot in the distinct table, or -1 when that table is full.
int psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                        uint32_t a3, uint32_t ra);
// Appends a register-probe record (its seq is assigned here).
void debug_probe_trace_append(const ProbeTraceRecord *record);

// ---- PC probes, cycle watch, call focus -----------------------------------
typedef struct CallFocusRecord {
    uint64_t seq;
    uint32_t func, ra, pc, frame, sp, v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3;
    uint32_t stk10, stk14, stk18, stk20, stk40;
    uint32_t obj, obj10, obj14, obj18, obj30, obj30_0, obj30_1, obj34, obj35, obj36, obj37, obj38, obj3c,
        obj40, obj44, obj45, obj46, obj49, obj4a, obj50, obje0, obje3, obje4, obje5, obje6, obje8, obje9,
        objea;
} CallFocusRecord;

#define DEBUG_CALL_FOCUS_LEN 1048576u

// Reserves the call-focus ring and arms the PC probes and the cycle watch
// from the environment.
void debug_probes_env_at_start(void);
// PC probe recorder handed to native BIOS modules: records a hit of a probed
// address (count and last values, and a sample while there is room).
void debug_server_log_probe(uint32_t pc, uint32_t t0, uint32_t fp, uint32_t v0, uint32_t mode, uint32_t depth,
                            uint32_t ot_base, uint32_t ot_index);
// Cycle-watch observation of one dispatch target (step one of the dispatch
// hook debug_server_dirty_break_maybe_pause).
void debug_cyc_watch_observe(uint32_t addr);
// Appends a call-focus record (its seq is assigned here); maps the ring on
// first use.
void debug_call_focus_append(const CallFocusRecord *record);

// ---- Phase sampler --------------------------------------------------------
// Starts the 1 kHz sampler thread (once); debug_sampler_stop stops and joins
// it. The sampler reads the phase through phase_fn when set (a test seam),
// else psx_exec_phase.
void debug_sampler_start(void);
void debug_sampler_stop(void);
void debug_sampler_set_phase_source(int (*phase_fn)(void));
int debug_sampler_running(void);
// Zeroes the buckets, totals and hot tables while the sampler is stopped;
// a test seam (no command clears them).
void debug_sampler_reset_for_test(void);
// Counts one address in the native (compiled 0) or compiled (1) hot table,
// as a sample would; a test seam.
void debug_sampler_count_hot_for_test(int compiled, uint32_t address);
// The call-entry profile object (a fixed placeholder: no profile is kept);
// returns the length written.
int ce_profile_json(char *buf, int size);

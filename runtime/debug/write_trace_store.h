#pragma once
// The guest write-trace stores of the debug server: the write ring (the
// latest writes with a register picture), the boot log (the first writes
// after server start, never overwritten), the all-writes ring (a short
// form) and the transition ring (with two stack words), plus the table of
// armed address ranges. The stores are mapped at server start and cost
// memory only once records reach them. While the server runs, every guest
// RAM store reaches wtrace_note_store (debug_trace_producers): the
// all-writes ring takes each one, the write ring and the boot log those
// inside the armed ranges, the boot log and the transition ring also those
// inside the ranges of PSX_WTRACE_BOOT_RANGES, and the transition ring only
// stores that change the value. Emulation thread only. Not for use outside
// runtime/debug and its tests.

#include <stdint.h>

#define WTRACE_RING_LEN 262144u
#define WTRACE_BOOT_LEN 262144u
#define WTRACE_ALL_LEN 4194304u
#define WTRACE_TRANS_LEN 1048576u
#define WTRACE_MAX_RANGES 64
#define WTRACE_DEFAULT_RANGES 22
#define WTRACE_ENV_MAX_RANGES 8

typedef struct WtraceRecord {
    uint64_t seq;
    uint32_t addr, old, new_value, ra, func, pc, cpu_pc;
    uint32_t sp, v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3, s4, s5;
    uint32_t frame;
    uint8_t w;
    int8_t dma_ch;
} WtraceRecord;

typedef struct WtraceAllRecord {
    uint64_t seq;
    uint32_t addr, new_value, pc, ra, frame;
    uint8_t w;
} WtraceAllRecord;

typedef struct WtraceTransRecord {
    uint64_t seq;
    uint32_t addr, old, new_value, pc, func, ra, sp, s0, s1, s2, s3, stk20, stk40, frame;
    uint8_t w;
} WtraceTransRecord;

typedef struct WtraceRange {
    uint32_t lo, hi;  // physical, [lo, hi)
} WtraceRange;

typedef struct WtraceState {
    WtraceRecord *ring;
    uint64_t ring_seq;
    uint32_t ring_head;
    WtraceRecord *boot;
    uint64_t boot_total;
    uint32_t boot_count;
    WtraceAllRecord *all;
    uint64_t all_seq;
    uint32_t all_head;
    WtraceTransRecord *trans;
    uint64_t trans_seq;
    WtraceRange ranges[WTRACE_MAX_RANGES];
    int range_count;
    int boot_range_count;
    int trans_range_count;
    int env_ranges;
    char env_error[96];
    WtraceRange env_list[WTRACE_ENV_MAX_RANGES];
    // One bit per 4 KiB page of the first 8 MiB that some armed or
    // environment range touches (the store path's first test).
    uint32_t page_bits[(8u << 20) >> 17];
} WtraceState;

// The one state of the process (the stores are null before server start).
extern WtraceState g_wtrace;

// Maps the stores when they are not yet mapped, empties them, installs the
// default ranges and reads PSX_WTRACE_BOOT_RANGES. Called at server start.
void wtrace_reset_at_start(void);

// Validates a PSX_WTRACE_BOOT_RANGES text: returns the number of ranges,
// or -1 with the reason in err (at most err_size bytes). With out, the
// ranges go there (room for WTRACE_ENV_MAX_RANGES).
int wtrace_parse_env_ranges(const char *text, char *err, int err_size, WtraceRange *out = nullptr);

// Rebuilds the page bits after the armed ranges changed.
void wtrace_ranges_changed(void);

// Store resets (records zeroed only when the store is mapped).
void wtrace_ring_reset(void);
void wtrace_boot_reset(void);
void wtrace_all_reset(void);
void wtrace_trans_reset(void);

// Producers: one write into the write ring and the boot log, into the
// all-writes ring, into the transition ring. Each assigns the record's seq.
void wtrace_record_write(const WtraceRecord *record);
// Into the boot log alone (a write inside an environment range only).
void wtrace_record_boot(const WtraceRecord *record);
void wtrace_record_all(const WtraceAllRecord *record);
void wtrace_record_transition(const WtraceTransRecord *record);

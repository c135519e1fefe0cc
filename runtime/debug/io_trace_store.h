#pragma once
// The debug server's I/O register traces: the read trace (a ring of guest
// I/O register reads with a register picture of the reader, and the table
// of armed ranges naming the registers it watches), the I/O write trace
// (a ring of every I/O register write with the same record) and the GP1
// trace (the words written to the GPU's control port). The rings are
// mapped at server start and cost memory only once records reach them;
// while the server runs the memory accessors' I/O hooks feed them
// (debug_trace_producers). Emulation thread only. Not for use outside
// runtime/debug and its tests.

#include <stdint.h>

#define MMIO_TRACE_LEN 262144u
#define MMIO_RTRACE_MAX_RANGES 8

typedef struct MmioTraceRecord {
    uint64_t seq;
    uint32_t addr, val, func, pc, cpu_pc, ra, sp, a0, a1, a2, a3, sr, epc, i_stat, i_mask, frame;
    uint8_t w;
} MmioTraceRecord;

typedef struct MmioTraceRing {
    MmioTraceRecord *records;  // null before server start
    uint64_t seq;
    uint32_t head;
} MmioTraceRing;

typedef struct MmioRange {
    uint32_t lo, hi;  // [lo, hi)
} MmioRange;

#define GP1_TRACE_LEN 524288u

typedef struct Gp1TraceRecord {
    uint64_t seq;
    uint32_t value, func, pc, cpu_pc, ra, sp, a0, a1, sr, epc, frame;
    uint32_t reserved[7];
} Gp1TraceRecord;

typedef struct Gp1TraceRing {
    Gp1TraceRecord *records;  // null before server start
    uint64_t seq;
    uint32_t head;
} Gp1TraceRing;

extern Gp1TraceRing g_gp1_trace;
// Empties the GP1 ring (records zeroed when it is mapped).
void gp1_trace_clear(void);
// Producer: appends one record (its seq is assigned here).
void gp1_trace_append(const Gp1TraceRecord *record);

extern MmioTraceRing g_mmio_rtrace;  // reads
extern MmioTraceRing g_mmio_trace;   // writes
extern MmioRange g_mmio_rtrace_ranges[MMIO_RTRACE_MAX_RANGES];
extern int g_mmio_rtrace_range_count;

// Maps the rings when not yet mapped, empties them and installs the two
// default read ranges (CD-ROM registers, interrupt status and mask).
// The GP1 ring too.
void mmio_trace_reset_at_start(void);
// Empties a ring (records zeroed when it is mapped).
void mmio_trace_ring_clear(MmioTraceRing *ring);
// Producer: appends one record (its seq is assigned here).
void mmio_trace_ring_append(MmioTraceRing *ring, const MmioTraceRecord *record);

#ifdef __cplusplus
extern "C" {
#endif

// Reads "lo,hi" ranges separated by ';' (numbers with C base rules, blanks
// allowed around them) into out, masked to physical addresses. Returns the
// number read; -1 for bad text, a null argument or negative max, or a
// range whose lo is not below hi; -2 when more than max ranges are given.
int psx_debug_parse_trace_ranges(const char *text, uint32_t (*out)[2], int max);

#ifdef __cplusplus
}
#endif

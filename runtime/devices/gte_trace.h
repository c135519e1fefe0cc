#pragma once
// The geometry coprocessor's diagnostic traces, kept while the debug server
// asks for them (gte_trace_set_enabled): the executed-command count, a ring
// of projected vertices, a ring of colour interpolations, a ring of the
// projection set-ups (control registers that shape a projection, latched
// whenever they change), and per-frame command statistics. Off, a command
// pays one test of g_gte_trace_on. Emulation thread only.

#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GTE_RTP_RING_LEN 16384u
#define GTE_INTPL_RING_LEN 4096u
#define GTE_LATCH_RING_LEN 256u
#define GTE_FSTAT_RING_LEN 512u

// One projected vertex (RTPS, or one of the three of RTPT).
typedef struct GteRtpEntry {
    uint64_t seq;
    uint32_t frame, func, command;
    int16_t vx, vy, vz;  // the input vertex
    int16_t sx, sy;      // the screen position pushed
    uint16_t sz;         // the depth pushed
    int32_t ir1, ir2, ir3, mac0;
    uint32_t flag;
    uint8_t vertex;  // 0..2
    uint8_t render;  // 1 when a render pass ran the guest
} GteRtpEntry;

// One colour interpolation (INTPL, DPCS, DPCT, DPCL).
typedef struct GteIntplEntry {
    uint64_t seq;
    uint32_t frame, func, command;
    int32_t ir0, in_ir1, in_ir2, in_ir3;
    uint32_t rgbc, fc_r, fc_g, fc_b;
    uint32_t rgb2;
    int32_t mac1, mac2, mac3;
    uint32_t flag;
} GteIntplEntry;

// The control registers that shape a projection, as the projection that
// first used them saw them.
typedef struct GteLatchEntry {
    uint64_t seq;
    uint32_t frame, func, command;
    uint32_t rt[5];  // rotation matrix words
    int32_t tr[3];
    int32_t ofx, ofy;
    uint32_t h;
    int32_t dqa, dqb;
} GteLatchEntry;

typedef struct GteFrameStat {
    uint32_t frame;
    uint32_t commands, vertices, nclips, averages, interpolations, lighting, other;
} GteFrameStat;

extern int32_t g_gte_trace_on;

void gte_trace_set_enabled(int on);
// Empties every trace and zeroes the command count.
void gte_trace_reset(void);
// Runs one command with its traces (the path gte_execute takes while the
// traces are on).
uint32_t gte_trace_execute(CPUState *cpu, uint32_t command, int timed);

#ifdef __cplusplus
}
#endif

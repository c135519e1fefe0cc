#pragma once
// The geometry coprocessor (COP2) beyond what guest code reaches through
// psx_gte.h: commands issued by the runtime itself, save-state
// canonicalisation and the debug server's trace queries.

#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"
#include "psx_gte.h"

#ifdef __cplusplus
extern "C" {
#endif

// gte_execute without charging GTE time (runtime code issuing commands on
// the guest's behalf).
void psx_hle_gte_execute(CPUState *cpu, uint32_t command);

// Brings all 64 slots into canonical form after they were written raw (save
// state load) and invalidates the precision timeline.
void gte_canonicalize_cpu_state(CPUState *cpu);

// The commands without their diagnostic traces (gte_trace.h runs them
// when the traces are on).
uint32_t gte_execute_untraced(CPUState *cpu, uint32_t command);
void psx_hle_gte_execute_untraced(CPUState *cpu, uint32_t command);

// Debug-server trace queries (gte_trace.h): commands executed while the
// traces were on, records ever written to each ring, and the rings as JSON
// objects separated by commas (no brackets), newest first when newest is
// set, skipping `offset` matches; frame and render filter when not
// negative. Each writer returns the number of records written and keeps
// the text whole within size.
uint64_t gte_get_exec_count(void);
uint64_t gte_rtp_ring_total(void);
uint64_t gte_latch_total(void);
uint64_t gte_intpl_ring_total(void);
int gte_rtp_ring_dump_json(char *out, int size, int max, int newest, int frame, int offset, int render);
int gte_intpl_ring_dump_json(char *out, int size, int max, int newest, int frame, int offset);
int gte_latch_dump_json(char *out, int size, int max);
// The newest `frames` closed frames' command statistics.
int gte_fstat_dump_json(char *out, int size, int frames);

#ifdef __cplusplus
}
#endif

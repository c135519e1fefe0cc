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

// Debug-server trace queries; this build keeps no GTE traces.
uint64_t gte_get_exec_count(void);
uint64_t gte_rtp_ring_total(void);
uint64_t gte_latch_total(void);
uint64_t gte_intpl_ring_total(void);
size_t gte_rtp_ring_dump_json(char *buffer, size_t size);
size_t gte_latch_dump_json(char *buffer, size_t size);
size_t gte_intpl_ring_dump_json(char *buffer, size_t size);
size_t gte_fstat_dump_json(char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#pragma once
// Captures the machine as a raw state blob straight into a snapshot ring
// (rollback netplay and rewind keep their snapshots there): the ring lends
// its scratch buffer, the blob writer fills it, and the ring files it under
// the tick, so steady-state captures allocate nothing.

#include <stdint.h>

#include "cpu_state.h"

struct RbeSnapRing;

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the ring took the capture for the tick; 0 for a null ring or
// record, or when the capture failed (the ring is then unchanged).
int psx_capture_ring_save(struct RbeSnapRing *ring, uint32_t tick, const CPUState *cpu, uint32_t bios_word,
                          uint32_t entry_word);

#ifdef __cplusplus
}
#endif

// The inactive starvation ring and watchdog hooks: empty, the ring empty.

#include "debug/starvation_hooks.h"

extern "C" {

void starvation_ring_record(uint32_t, uint32_t, uint32_t, uint32_t) {}
void starvation_watchdog_heartbeat(void) {}
void starvation_watchdog_check(void) {}
void starvation_ring_dump(void) {}
void starvation_ring_reset(void) {}
void starvation_ring_pc_sample(void) {}
uint64_t starvation_ring_total(void) { return 0; }
uint32_t starvation_ring_get(void *, uint32_t) { return 0; }

}  // extern "C"

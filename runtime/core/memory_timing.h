#pragma once
// Memory-access timing: timed loads with their overlap credit, access costs
// by region with device wait states, and the R3000A's 4 KiB instruction
// cache (tags, miss cost, isolated-cache stores, shadow copy for replays).

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Tag word per instruction word of the cache; entry (A >> 2) & 0x3FF equals
// A when the instruction at A is cached.
extern uint32_t g_psx_icache_tv[1024];
extern int g_psx_icache_active;  // -1 until PSX_ICACHE is read, then 0/1
// Changes whenever any tag may have changed (a refill, an isolated store, a
// reset, a shadow copy going in or out); the interpreter's blocks remember
// the stamp at which they found their lines resident.
extern uint32_t g_psx_icache_stamp;

int psx_load_delay_enabled(void);
uint32_t psx_cyc_load_word_slow(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t read_mask);
void psx_cyc_load_timing(CPUState *cpu, uint32_t address, uint32_t width, uint32_t dest, uint32_t read_mask);
uint32_t psx_cyc_load_half_slow(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t read_mask);
uint32_t psx_cyc_load_byte(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t read_mask);
void psx_cyc_load_word_timing_only(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t read_mask);
uint32_t psx_cyc_lwc2_read(CPUState *cpu, uint32_t address);
// Extra cycles of a RAM load (PSX_POLL_PROOF).
void psx_cyc_readmem(void);

// Cost of a 32/16/8-bit load from the physical address (without the +2 of
// a load that starts an empty pipeline); 0 for the scratchpad.
uint32_t psx_mem_access_cost(uint32_t address, uint32_t width);

// Forgets the cached switches so that the next use reads the environment
// again (for a host or test that sets them before bring-up).
void psx_memory_timing_switches_forget(void);

void psx_icache_reset(void);
int psx_icache_enabled(void);
void psx_icache_fetch(CPUState *cpu, uint32_t address);
void psx_icache_fetch_miss(CPUState *cpu, uint32_t address);
void psx_icache_fetch_fn(CPUState *cpu, uint32_t address);
void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t address, uint32_t value);
int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);

#ifdef __cplusplus
}
#endif

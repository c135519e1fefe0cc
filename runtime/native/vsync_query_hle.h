#pragma once
// The vertical-blank query shortcut: a native replay of the game's
// vertical-blank counter query (called with a0 = -1) that skips its two
// device reads and, during disc loads, jumps guest time to the next device
// event. Armed only from the game description's [load_accel.vsync_query].

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Stores the routine's address and its four data addresses; a non-zero
// func puts the shortcut into the game dispatcher, 0 takes it out.
void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
int psx_vsync_query_hle_set_enabled(int on);
int psx_vsync_query_hle_set_horizon_enabled(int on);
int psx_vsync_query_hle_set_extra_horizon_enabled(int on);
int psx_vsync_query_hle_set_horizon_any(int on);
// Appends a call site (return address); 0, a repeat or a 49th is ignored.
void psx_vsync_query_hle_add_event_horizon_site(uint32_t ra);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ra);

// 1 when the dispatch of `address` was the routine and was handled.
int psx_vsync_query_hle_try(CPUState *cpu, uint32_t address);
int psx_vsync_query_hle_enter(CPUState *cpu, uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                              uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);

void psx_vsync_query_hle_horizon_totals(uint64_t *hits, uint64_t *cycles);
// Statistics members (no braces); returns the formatted length.
int psx_vsync_query_hle_stats_json(char *buf, int size);

// Tests only: back to the start-up state (unconfigured, default switches,
// no sites, zero counters).
void psx_vsync_query_hle_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

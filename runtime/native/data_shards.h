#pragma once
// Data shards: the memoised effect of one call of a pure guest function
// (the bytes it read first, the bytes it wrote, the caller-saved registers
// it left and the cycles it took), replayed instead of running the function
// when its arguments and every input byte are unchanged, and kept in "PDS1"
// files across runs. Emulation thread only.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Shard folder "<cache_root>/<game_id>/datashards", created when missing.
// Null arguments do nothing; without a folder shards live in memory only.
void ds_init(const char *cache_root, const char *game_id);
// Shards on or off (off at start). Switching on attaches the noting entries
// to the core's native-provider table.
void ds_set_enabled(int on);
int ds_enabled(void);

// At a shardable function's entry: 1 when the call was replayed (registers,
// memory and time as after the call, pending pc = ra), 0 when the body must
// run (a capture may be armed).
int psx_datashard_enter(CPUState *cpu, uint32_t key);
// At each of its returns: completes the armed capture on its own return.
void psx_datashard_ret(CPUState *cpu);

// What the core reports while a capture is armed.
void ds_note_read(uint32_t address, int size);
void ds_note_write(uint32_t address, int size);
void ds_note_dma_write(void);
void ds_note_thread_switch(void);
void ds_note_mmio(void);

// The statistics as JSON members without braces; returns the length.
int ds_stats_json(char *buf, int size);

// Statistics by field, for the diagnostics and tests.
typedef struct DsStats {
    uint64_t enters, replays, captures_armed, captures_ok, captures_poisoned, verify_fail;
    uint64_t bytes_replayed, cyc_credited;
    uint32_t last_key, last_poison_key, shards;
    uint32_t poison_mmio, poison_dma, poison_thread, poison_budget, poison_stale;
} DsStats;
void ds_stats(DsStats *out);

// Drops every shard, statistic and loaded key and the shard folder (tests).
void ds_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

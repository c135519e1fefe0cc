#pragma once
// Overlay loader diagnostics: the ring of recent native calls, the table of
// the hottest native functions, the register fingerprint log around native
// and interpreted runs, their JSON dumps and the counter getters read by the
// debug server and the run reports. Emulation thread only.

#include <stdint.h>

#include "core/core_native_hooks.h"
#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

int overlay_fp_enabled(void);
void overlay_regs_snap(OverlayRegsSnap *snapshot, const CPUState *cpu);
void overlay_fp_log(uint32_t address, const OverlayRegsSnap *before, CPUState *after, int native);
uint32_t overlay_regs_crc(const CPUState *cpu);

// JSON texts; each returns the length written (cut at the buffer's end).
int overlay_loader_dump_native_ring(char *buf, int size);
int overlay_loader_dump_candidates(char *buf, int size);
int overlay_loader_dump_candidates_at(uint32_t address, char *buf, int size);
int overlay_loader_dump_lazy_at(uint32_t address, char *buf, int size);
// The fingerprint log as a JSON file: records written, -1 when the file
// cannot be created.
int overlay_loader_write_fp_file(const char *path);

// The hottest native function since the last take (0/0 when the table is
// off or empty); every count is cleared.
void overlay_loader_take_hot_native(uint32_t *address, uint64_t *count);

// Counters in the order the run reports print them (every pointer may be
// null): modules with candidates, invalidations, exports without a manifest
// entry, native and interpreted dispatches, stale validations, the last
// self-modifying write (pc, address, size), modules again, revalidations.
void overlay_loader_get_counters(int32_t *modules, uint32_t *invalidations, uint64_t *no_manifest,
                                 uint64_t *native, uint64_t *interp, uint64_t *stale_blocked,
                                 uint32_t *selfmod_pc, uint32_t *selfmod_addr, uint32_t *selfmod_size,
                                 int32_t *modules_again, uint32_t *revalidations);
// Validated candidates, self-modifying blacklists, candidates, modules, the
// last code CRC, rehashes and rehash misses, the last CRC again.
void overlay_loader_get_reload_debug(int32_t *valid, uint32_t *selfmod, int32_t *candidates, int32_t *modules,
                                     uint32_t *last_crc, uint32_t *rehashes, uint32_t *rehash_miss,
                                     uint32_t *last_crc_again);
// Module load times in microseconds: total, maximum, last.
void overlay_loader_get_load_timing(uint64_t *total_us, uint64_t *max_us, uint64_t *last_us);
uint64_t overlay_loader_gen_fastpath(void);
int32_t overlay_loader_range_link_count(void);
int32_t overlay_loader_range_index_overflow(void);
int overlay_loader_lazy_manifest_count(void);
uint64_t overlay_loader_candidate_overflow(void);
uint64_t overlay_loader_pair_aliases(void);
uint64_t overlay_loader_segment_alias_interp(void);
uint64_t overlay_loader_segment_native(void);

#ifdef __cplusplus
}
#endif

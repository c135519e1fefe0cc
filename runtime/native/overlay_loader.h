#pragma once
// The native overlay loader: initialisation, module loading and publication,
// native dispatch of guest addresses to loaded module functions, and the
// runtime services those functions call (guest calls, interrupt checks,
// cycle charges). Everything runs on the emulation thread except the
// publication's prepare step.

#include <stdint.h>

#include "cpu_state.h"
#include "overlay_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OverlayPublication OverlayPublication;

void overlay_loader_init(const char *cache_dir, const char *game_id, uint32_t config_hash);
void overlay_loader_rescan(void);
// Fills the callback table and returns it (BIOS modules get the same one).
const OverlayCallbacks *overlay_loader_callbacks(void);

OverlayPublication *overlay_loader_prepare_published(const char *path);
int overlay_loader_commit_published(OverlayPublication *pub);
void overlay_loader_discard_prepared(OverlayPublication *pub);

void overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen(void);

// Loads one module (handle may be null): candidates registered, 0 when
// nothing was loaded, -1 when it duplicates a loaded pair.
int load_one_dll_impl(const char *path, void *handle);
int try_load_region_impl(uint32_t segment, uint32_t physical);
// The region a lazy load reconstructs for a physical address: its page and
// the modified pages below it, down to the low area or the overlay floor.
uint32_t overlay_lazy_recovered_region(uint32_t physical);

// Dispatch.
int overlay_loader_dispatch(CPUState *cpu, uint32_t address);
int overlay_loader_call_native(CPUState *cpu, uint32_t address);
int overlay_loader_is_candidate(uint32_t physical);
int overlay_find_by_range(uint32_t segment, uint32_t physical);
void psx_native_bad_entry(CPUState *cpu, int32_t owner, uint32_t pc);
void overlay_loader_bad_entry_stats(int32_t *owner, uint32_t *pc, uint64_t *count);
void overlay_loader_active_write_check(uint32_t address, uint32_t size);
void overlay_loader_resync_validation_after_restore(void);
void overlay_loader_note_code_write(void);
void overlay_loader_clear_lazy_miss(void);
// Forgets the regions the lazy loader has reconstructed.
void overlay_loader_clear_checked(void);
int overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec(void);
int overlay_loader_native_block_add(uint32_t address);
void overlay_loader_native_block_clear(void);
int overlay_loader_native_block_list(uint32_t *out, int max);
uint64_t overlay_loader_native_block_hits(void);
// The candidate-selection probe: armed on one address (masked to its
// physical part, 0 off) with its results reset, and read back: the
// address, lookups of it, the chosen candidate's address, its number (-2
// before any lookup, -1 none), its range count, whether its code matched
// (-1 not checked), the outcome (-1 undecided, 0 no candidate, 1 code
// mismatch, 2 ran natively, 3 touches devices, 4 natively blocked, 5 held
// for a shadow comparison) and the candidates whose ranges hold it. Each
// pointer may be null.
void overlay_loader_cps_probe_set(uint32_t address);
void overlay_loader_cps_probe_get(uint32_t *probe_pc, uint64_t *count, uint32_t *chosen_addr, int32_t *ci,
                                  int32_t *chosen_nranges, int32_t *crc_matched, int32_t *outcome,
                                  int32_t *cands_in_range);
uint32_t overlay_loader_native_inprogress(void);
void overlay_loader_native_nesting(uint32_t *depth, uint32_t *address);
void overlay_loader_set_native_nesting(uint32_t depth, uint32_t address);
uint32_t overlay_loader_call_unit_depth(void);
// The last code checksum the loader computed (the PC table's resident
// column); *out (when given) receives 0.
uint32_t psx_overlay_resident_crc_at(uint32_t address, uint32_t *out);

// Runtime services of native code (callback slots 0 to 3) and their
// interrupt-check switches.
void overlay_dispatch_call_probed(CPUState *cpu, uint32_t target, uint32_t return_address);
void overlay_ci_wrapper(CPUState *cpu);
void overlay_ci_at_wrapper(CPUState *cpu, uint32_t pc);
void overlay_cpu_charge(uint32_t cycles);
void overlay_post_dispatch_irq_pump(CPUState *cpu);
int overlay_loader_set_irq_suppress(int on, uint32_t ratelimit);
void overlay_loader_get_irq_suppress(int *on, uint32_t *ratelimit, uint64_t *suppressed);
void overlay_loader_get_ci_skip_diag(uint64_t *unit, uint64_t *supp, uint64_t *none, uint64_t *sr,
                                     uint64_t *deliv, uint64_t *enter);
int overlay_unit_defer_enabled(void);

// Dispatch counters read by the run report and the debug status.
typedef struct OverlayDispatchCounters {
    uint64_t native, interp, would_run_native, gen_fastpath, calls_total;
    uint32_t rehashes, rehash_miss, revalidations, invalidations, selfmod;
    int32_t candidates, valid;
    int32_t loads;          // modules that registered candidates
    uint64_t unregistered;  // exports without a usable manifest entry
    uint64_t stale;         // validations that found changed code
} OverlayDispatchCounters;
void overlay_loader_dispatch_counters(OverlayDispatchCounters *out);

#ifdef __cplusplus
}
#endif

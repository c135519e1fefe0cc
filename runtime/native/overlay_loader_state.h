#pragma once
// The overlay loader's tables shared by its loading, dispatch and service
// parts: registered candidates with their address and page indexes, module
// owners, generation counters and the interrupt-check switches. Fixed-size,
// owned by the emulation thread.

#include <stdint.h>

#include "native/overlay_manifest.h"
#include "overlay_abi.h"

#define OVERLAY_CAND_CAP 32768
#define OVERLAY_IDX_SLOTS 65536
#define OVERLAY_RANGE_LINK_CAP 262144
#define OVERLAY_OWNER_CAP 4096
#define OVERLAY_ACTIVE_STACK 64
#define OVERLAY_NATIVE_BLOCK_CAP 64

struct OverlayCandidate {
    // The code the function was translated from: physical address, CRC and
    // physical ranges (the manifest entry with the segment bits removed).
    OverlayManifestEntry code;
    uint32_t segment;
    OverlayFunction function;
    int32_t val_gen;
    int32_t state;  // 0 validated, 1 stale, 2 blacklisted
    int32_t owner;
    uint8_t tier;
    int32_t next;
    uint32_t diff_passes;
    int32_t device_touch;
};

struct OverlayIdxSlot {
    uint32_t physical;  // 0 = empty
    int32_t first;
};

namespace ovl {

extern OverlayCandidate s_cand[OVERLAY_CAND_CAP];
extern int32_t s_cand_n;
extern int32_t s_valid_count;
extern OverlayIdxSlot s_idx[OVERLAY_IDX_SLOTS];
extern int32_t s_range_page_head[2048];
extern int32_t s_range_index_overflow;
extern uint32_t s_range_candidate_generation;
extern void (*s_dll_flush[OVERLAY_OWNER_CAP])(void);
extern int32_t s_ndlls;
extern int32_t s_active;
extern uint32_t s_lazy_loader_gen;
extern uint64_t s_cand_overflow;

// Range link walk (candidate of a link, next link).
int32_t range_link_candidate(int32_t link);
int32_t range_link_next(int32_t link);
// Slot of s_idx holding the physical address, or -1.
int32_t idx_find(uint32_t physical);
// Generation sum of a candidate's fitting ranges.
uint32_t candidate_gen_sum(const OverlayCandidate &c);
// Bumps the loader generation (the miss cache forgets every miss).
void bump_loader_gen(void);
// Resets dispatch caches (miss cache, range cache) at initialisation.
void dispatch_reset(void);
// Reads the dispatch and interrupt-check environment settings.
void dispatch_read_settings(void);
void services_read_settings(void);
// A shadow comparison with the interpreter is running.
extern int32_t s_in_shadow;
inline int shadow_running(void) { return s_in_shadow; }
// The shadow comparison's settings and counters (initialisation, tests).
void shadow_read_settings(void);
void shadow_reset(void);
// The shadow gate of a dispatch: diff mode on, the candidate selected, the
// address not low, and passes left (or a diff address set).
bool shadow_gate(const OverlayCandidate &c, uint32_t physical);
// The candidate is the one whose native run a comparison is making.
bool shadow_candidate_running(const OverlayCandidate &c);
// The interrupt-check switches a comparison saves and restores.
struct IrqSwitches {
    int32_t suppress;
    uint32_t ratelimit;
    uint32_t callcount;
    uint64_t suppressed;
};
void irq_switches_get(IrqSwitches *out);
void irq_switches_set(const IrqSwitches *in);
// Diagnostics written by every native call: the ring record (returned the
// slot to mark when the call returns) and the hot-function count.
uint32_t native_ring_begin(uint32_t address, uint32_t crc);
void native_ring_returned(uint32_t slot);
void native_hot_count(uint32_t physical);
void diagnostics_read_settings(void);
void diagnostics_reset(void);
// Innermost running candidate, or -1.
int32_t active_top(void);
// Forgets every candidate, module and counter (a new loader or a test).
void loader_reset(void);
void dispatch_counters_reset(void);
uint64_t no_manifest_count(void);
void services_reset(void);

}  // namespace ovl

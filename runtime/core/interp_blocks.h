#pragma once
// The interpreter's block cache: runs of guest instructions decoded once and
// kept with the words they were decoded from, executed with the same
// results, timing and hooks as the instruction step of interpreter_step.h.
// Private to the core; the dirty-RAM dispatch's loop is the only caller.

#include <stdint.h>

#include "core/core_mod_hooks.h"
#include "core/core_native_hooks.h"
#include "core/dirty_ram.h"
#include "core/draw_distance_clamps.h"
#include "core/imm_patch_sites.h"
#include "core/interp_ws_sites.h"
#include "core/interpreter.h"
#include "core/memory_timing.h"
#include "cpu_state.h"
#include "psx_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    INTERP_BLOCK_NOT_RUN = -1,  // the caller steps this instruction itself
    INTERP_BLOCK_STRAIGHT = 0,  // ran; continue at *next
    INTERP_BLOCK_TRANSFER = 1,  // ran a branch or jump and its delay slot; cpu->pc holds the target
    // As a transfer, with the interrupt check at the target already made
    // (it found nothing to do); the rest of the transfer's handling is left.
    INTERP_BLOCK_TRANSFER_CHECKED = 2,
    // Ran up to a transfer and handled all of it as the run's loop would:
    // continue with a new block at *next (cpu->pc is 0).
    INTERP_BLOCK_CONTINUE = 3,
    // As a transfer whose interrupt check had something to do and was made
    // as the run's loop makes it (dirty_ram_transfer_pump), finding that the
    // run goes on at cpu->pc; the rest of the transfer's handling is left.
    INTERP_BLOCK_PUMPED = 4,
    // The same check found that the run ends (as the loop ends it).
    INTERP_BLOCK_FINISH = 5,
};

// The dirty-RAM answer for the targets a run keeps branching to: it depends
// on the dirty bitmap, which changes only with g_dirty_ram_code_gen, and on
// layout values fixed at bring-up. Beside it, for the same target, whether
// the native overlay loader's candidate test said no (cand_gen: its
// generation plus one when it did; 0 = not asked).
typedef struct InterpDirtyMemo {
    uint32_t target, gen, cand_gen;
} InterpDirtyMemo;

// What a block's end needs to know of the interpreted run it belongs to in
// order to take the run's usual way through a control transfer itself and
// go straight on to the block at the target (see interp_block_run).
typedef struct InterpBlockChain {
    uint32_t ret;               // the run's return address (0 = none)
    uint64_t start;             // g_dirty_ram_insns_run when the run began
    uint64_t *last_pump_insns;  // the run loop's mark of its last interrupt check
    InterpDirtyMemo memo[64];   // recent dirty branch targets
    uint32_t block_pc;          // set to where the last block went on (0 = it did not)
} InterpBlockChain;

// The memo entry for target: the word index folded with higher bits, so the
// targets of one loop that lie a multiple of 256 bytes apart (a caller's
// loop head and its callee's) do not take turns in one entry.
static inline uint32_t interp_memo_slot(uint32_t target) { return ((target >> 2) ^ (target >> 8)) & 63u; }

static inline int interp_target_dirty(InterpBlockChain *chain, uint32_t target) {
    InterpDirtyMemo *m = &chain->memo[interp_memo_slot(target)];
    if (m->target == target && m->gen == g_dirty_ram_code_gen && target) return 1;
    if (!dirty_ram_is_dirty(target)) return 0;
    m->target = target;
    m->gen = g_dirty_ram_code_gen;
    m->cand_gen = 0;
    return 1;
}

// Whether the native overlay loader does not take target (at RAM offset
// tram) as an overlay entry; the answer is remembered beside the target's
// dirty memo (which interp_target_dirty has just filled for it) until the
// loader's candidates move.
static inline int interp_target_not_candidate(InterpBlockChain *chain, uint32_t target, uint32_t tram) {
    InterpDirtyMemo *m = &chain->memo[interp_memo_slot(target)];
    const uint32_t gen = g_core_native_candidates_gen + 1u;
    if (m->cand_gen == gen && m->target == target) return 1;
    if (g_core_native_hooks.overlay_loader_is_candidate(tram)) return 0;
    if (m->target == target) m->cand_gen = gen;
    return 1;
}

// Runs the block that starts at pc, unless something about it or the
// machine needs the one-instruction step (then nothing ran). At most
// max_insns instructions run (the caller's instruction guard); the block is
// not entered when ret, the run's return address, lies inside it. *ran
// receives the instructions run, delay slots included (already added to
// g_dirty_ram_insns_run).
//
// With a chain, a block that ends in a branch or jump (not a call) whose
// target needs nothing more than an interrupt check with nothing to do and
// the run's plain continuation goes on with the block there without
// returning; the result then tells how much of the last transfer's handling
// was done (INTERP_BLOCK_TRANSFER_CHECKED, INTERP_BLOCK_CONTINUE).
int interp_block_run(CPUState *cpu, uint32_t pc, uint32_t ret, uint64_t max_insns, uint32_t *next,
                     uint32_t *ran, InterpBlockChain *chain);

// Whether the block path may run at all: no per-instruction hook, patch,
// clamp or widescreen site is live, no load/store replay, no kernel load
// pending, the cache model decided and the cache not isolated.
static inline int interp_blocks_usable(const CPUState *cpu) {
    return !(g_psx_mod_instruction_hooks | g_psx_mod_immediate_live | g_psx_draw_distance_clamp_live |
             g_interp_ws_sites_live | g_ls_replay_active | g_interp_ld_pend_armed) &&
           g_psx_icache_active >= 0 && !(cpu->cop0[12] & (1u << 16));
}

// Forgets every decoded block (the registered game tables changed, or RAM
// and the cache tags were replaced by a restore).
void interp_blocks_forget(void);

// Counters: blocks entered, blocks decoded, entries that fell back to the
// instruction step.
void interp_blocks_stats(uint64_t *runs, uint64_t *decodes, uint64_t *fallbacks);

#ifdef __cplusplus
}
#endif

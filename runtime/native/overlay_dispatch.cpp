// Native overlay dispatch: decides whether a loaded module function may run
// a guest address now (exactly, or through a function whose code ranges
// hold it), proves its code still matches RAM by page-generation sums and,
// when those moved, by CRC, loads a cached module on a miss, runs it, and
// blacklists functions whose own code is written while they run.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/messages.h"
#include "core/core_native_hooks.h"
#include "core/dirty_ram.h"
#include "core/interpreter.h"
#include "disc/disc_hooks.h"
#include "native/overlay_cache_index.h"
#include "native/overlay_diagnostics.h"
#include "native/overlay_fields.h"
#include "native/overlay_loader.h"
#include "native/overlay_loader_state.h"
#include "native/overlay_shadow.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_store.h"

namespace ovl {
namespace {

// Answers for a guest address whether a native function runs it or the interpreter must, returning
// 1 or 0. overlay_loader_dispatch passes the address to dispatch_seg, which tries candidates
// starting exactly there, then functions whose ranges contain it, and may load a cached module
// once before trying again. A candidate's code is checked by generation sum first and by CRC when
// the sum moved; run_exact or run_range then applies the gates, and native_call does the call with
// its bookkeeping. Static state links the steps: the miss cache avoids repeated failed searches,
// the active stack lets guest writes blacklist running functions, and the block list keeps out
// entries without a body. dispatch_reset has to run before dispatch_read_settings, since it
// empties what the settings fill.
struct LazyMissEntry {
    uint32_t address, code_gen, watched_gen, loader_gen;
};
LazyMissEntry s_lazy_miss_cache[16384];
// Starts at 1 and skips 0 when it wraps, so a zeroed miss slot cannot match the present
// generation.
uint32_t s_lazy_watched_code_gen = 1;

// The key joins segment and physical address. A slot counts only while its generation equals
// s_range_candidate_generation, so a change of that number retires the whole cache without
// touching it.
struct RangePcCacheEntry {
    uint32_t key, generation;
    int32_t result;
};
RangePcCacheEntry s_range_pc_cache[16384];

uint32_t s_native_block[OVERLAY_NATIVE_BLOCK_CAP];
int32_t s_native_block_n;
uint64_t s_native_block_hits;
bool s_native_block_full_reported;

// Candidate indexes of the native functions now running, outermost first.
// overlay_loader_active_write_check reads it to find whose code a store has hit.
int32_t s_active_stack[OVERLAY_ACTIVE_STACK];
uint32_t s_active_depth;
uint32_t s_native_inprogress;
int32_t s_native_exec = 1;
// Raised by psx_native_bad_entry while a module runs, and taken down by native_call after the
// function returns.
int32_t g_native_bad_entry;
uint64_t s_bad_entry_count;
int32_t s_bad_entry_owner;
uint32_t s_bad_entry_pc;
int32_t s_unit_defer = -1;  // read once

uint64_t s_disp_native, s_disp_interp, s_would_run_native, s_gen_fastpath, s_segment_native,
    s_segment_alias_interp, s_native_calls_total;
uint32_t s_rehashes, s_rehash_miss, s_revalidations, s_invalidations, s_selfmod;
uint64_t s_stale_blocked;
uint64_t s_diffgate_interp;
uint32_t s_last_write_addr, s_last_write_size, s_last_write_pc;

// Compares addresses as stored, so an entry has to be in physical form to match. A match also
// counts as a hit, which is why callers should ask only when the answer decides a dispatch.
inline bool on_block_list(uint32_t physical) {
    for (int32_t i = 0; i < s_native_block_n; ++i)
        if (s_native_block[i] == physical) {
            ++s_native_block_hits;
            return true;
        }
    return false;
}

// Does not interpret anything itself: it counts the decision and returns the 0 that tells the
// caller to do so.
inline int interpret() {
    ++s_disp_interp;
    return 0;
}

// Exact validation: an unchanged generation sum answers without hashing.
bool exact_valid(OverlayCandidate &c) {
    const int32_t sum = int32_t(candidate_gen_sum(c));
    if (sum == c.val_gen) {
        // State 1 means the bytes failed their last check. With the sum unchanged they cannot have
        // become right since, so the failure is answered without hashing too.
        if (c.state == 1) return false;
        if (c.state == 0) {
            ++s_gen_fastpath;
            return true;
        }
    }
    ++s_rehashes;
    // Stored before the comparison, whatever its result, so bad code is hashed once per change of
    // the sum. Example: val_gen 7 and sum 9 cause one hash; if that fails, the next call sees 9
    // and state 1 and returns false at once.
    c.val_gen = sum;
    if (overlay_entry_code_matches(&c.code)) {
        if (c.state == 1) {
            ++s_revalidations;
            ++s_valid_count;
            c.state = 0;
        }
        // Matching bytes do not lift state 2: a blacklisted candidate still gets false here.
        return c.state == 0;
    }
    ++s_rehash_miss;
    // Only a candidate that was valid lowers the count, so repeated failures of the same one do
    // not push it down again.
    if (c.state == 0) {
        ++s_invalidations;
        if (s_valid_count > 0) --s_valid_count;
    }
    if (c.state != 2) c.state = 1;
    ++s_stale_blocked;
    return false;
}

// Subtracting the start avoids forming start + length, which could wrap. The end is exclusive:
// start 0x1000 with length 0x20 holds 0x101F but not 0x1020.
bool range_contains(const OverlayCandidate &c, uint32_t physical) {
    for (int i = 0; i < c.code.range_count; ++i)
        if (physical >= c.code.range_start[i] && physical - c.code.range_start[i] < c.code.range_len[i])
            return true;
    return false;
}

uint32_t lowest_range_start(const OverlayCandidate &c) {
    uint32_t low = 0xFFFFFFFFu;
    for (int i = 0; i < c.code.range_count; ++i)
        if (c.code.range_start[i] < low) low = c.code.range_start[i];
    return low;
}

// Cheap tests come first, because exact_valid may hash the code and change the candidate's state.
// The entry must also be the lowest address of its ranges; a function with code below its entry is
// not used for range dispatch.
int range_candidate_matches(OverlayCandidate &c, uint32_t segment, uint32_t physical) {
    if (c.state == 2 || c.segment != segment || c.code.range_count == 0) return 0;
    if (!range_contains(c, physical) || c.code.address != lowest_range_start(c)) return 0;
    return exact_valid(c) ? 1 : 0;
}

// The candidate-selection probe: what the range path decided for one armed
// physical address (candidate, verification, outcome), live while the
// dispatch it watches runs.
struct CpsProbe {
    uint32_t pc;  // 0 = off
    uint64_t count;
    uint32_t found;
    // ci is -2 before the first lookup and -1 when nothing was found. outcome is -1 while
    // undecided, 0 for no candidate, 1 for bytes that differ, 2 for a native run, 3 for
    // device_touch, 4 for native execution off or blocked, and 5 for the shadow gate.
    int32_t ci, nrange, matched, outcome, ncand_inrange;
    bool live;
};
CpsProbe s_cps{0, 0, 0, -2, -1, -1, -1, 0, false};

void cps_set_outcome(int32_t outcome) {
    if (s_cps.live) s_cps.outcome = outcome;
}

// A range lookup for the probed address and its result.
void cps_note_lookup(uint32_t physical, int32_t rc) {
    if (!s_cps.live) return;
    // Counts lookups, not dispatches: one dispatch can look up twice when the first search finds
    // nothing.
    ++s_cps.count;
    s_cps.ci = rc;
    int32_t in_range = 0;
    // Counts candidates by address alone, across segments and without checking their bytes, so it
    // can exceed what the lookup could have chosen.
    for (int32_t ci = 0; ci < s_cand_n; ++ci)
        if (s_cand[ci].state != 2 && range_contains(s_cand[ci], physical)) ++in_range;
    s_cps.ncand_inrange = in_range;
    s_cps.matched = -1;
    if (rc < 0) {
        s_cps.found = 0;
        s_cps.nrange = -1;
        s_cps.outcome = 0;
    } else {
        s_cps.found = s_cand[rc].code.address;
        s_cps.nrange = s_cand[rc].code.range_count;
        s_cps.outcome = -1;
    }
}

// Verification before a range candidate runs: the state is not consulted
// when the sums moved, only the bytes.
bool verify_range(OverlayCandidate &c) {
    const int32_t sum = int32_t(candidate_gen_sum(c));
    // overlay_find_by_range has just passed this candidate through exact_valid, so the sums
    // normally agree here and the code is not hashed a second time.
    if (c.state == 0 && sum == c.val_gen) {
        ++s_gen_fastpath;
        if (s_cps.live) s_cps.matched = 1;
        return true;
    }
    ++s_rehashes;
    c.val_gen = sum;
    const bool match = overlay_entry_code_matches(&c.code) != 0;
    if (s_cps.live) s_cps.matched = match ? 1 : 0;
    if (!match) {
        cps_set_outcome(1);
        return false;
    }
    if (c.state != 0) {
        c.state = 0;
        ++s_valid_count;
    }
    return true;
}

int native_call(CPUState *cpu, int32_t ci, uint32_t ring_address) {
    OverlayCandidate &c = s_cand[ci];
    ++s_native_calls_total;
    const uint32_t ring_slot = native_ring_begin(ring_address, c.code.crc);
    // Kept in a local because native functions can nest; it is put back after the call so the
    // outer function shows as in progress again.
    const uint32_t outer_inprogress = s_native_inprogress;
    s_native_inprogress = c.code.address;
    native_hot_count(c.code.address);
    // With the stack full the function still runs but is not recorded, and the matching pop must
    // be skipped too. Without this flag the pop would drop an outer function's entry.
    const bool pushed = s_active_depth < OVERLAY_ACTIVE_STACK;
    if (pushed) s_active_stack[s_active_depth++] = ci;
    ++s_disp_native;
    const int32_t phase = g_exec_phase;
    void (*const outer_flush)(void) = g_overlay_flush_pending_cycles;
    // The outer module's pending cycles are settled before the hook is replaced, so the inner
    // function starts from an up-to-date cycle count.
    if (outer_flush) outer_flush();
    // An owner outside the table gives a null hook, which the checks around the call allow for.
    void (*const flush)(void) = c.owner >= 0 && c.owner < OVERLAY_OWNER_CAP ? s_dll_flush[c.owner] : nullptr;
    g_overlay_flush_pending_cycles = flush;
    psx_store_gate_refresh();
    g_exec_phase = 2;
    c.function(cpu, flush);
    // A module writes Cause itself (MTC0): catch the gate up with it.
    psx_irq_software_refresh();
    // Reads the global again instead of using the local flush, so a hook changed during the call
    // is respected. It must run before the outer hook is restored, or the callee's last cycles
    // would stay pending.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_overlay_flush_pending_cycles = outer_flush;
    psx_store_gate_refresh();
    g_exec_phase = phase;
    // Runs while the function is still on the active stack and shown as in progress, but with the
    // outer hook and execution phase already restored.
    overlay_post_dispatch_irq_pump(cpu);
    if (pushed) --s_active_depth;
    native_ring_returned(ring_slot);
    s_native_inprogress = outer_inprogress;
    if (g_native_bad_entry) {
        g_native_bad_entry = 0;
        // Takes back the native count made above, since interpret() counts this dispatch on the
        // other side. The total of native calls keeps the attempt.
        --s_disp_native;
        // The module has no body for this entry: it is never entered there
        // again in this session.
        if (overlay_loader_native_block_add(c.code.address) < 0 && !s_native_block_full_reported) {
            s_native_block_full_reported = true;
            psx_message("native block list full (%d entries): 0x%08X keeps reaching a module without a body",
                        OVERLAY_NATIVE_BLOCK_CAP, c.code.address);
        }
        return interpret();
    }
    return 1;
}

// The order of the gates matters: device_touch candidates go to the interpreter before the shadow
// comparison can run them. The comparison is itself a complete run, so it returns 1 without
// reaching native_call.
int run_exact(CPUState *cpu, int32_t ci, uint32_t address) {
    OverlayCandidate &c = s_cand[ci];
    if (c.device_touch) return interpret();
    if (!s_in_shadow && shadow_gate(c, address & 0x1FFFFFFFu)) {
        // No comparison run is started while the guest handles an exception; the gate still holds,
        // so the address is interpreted rather than run natively.
        if (psx_get_in_exception()) {
            ++s_diffgate_interp;
            return interpret();
        }
        run_shadow_diff(cpu, &c, address);
        return 1;
    }
    if (!s_native_exec) {
        // Counts dispatches where a valid function was at hand and only the switch or the block
        // list kept it from running.
        ++s_would_run_native;
        return interpret();
    }
    if (on_block_list(c.code.address)) {
        ++s_would_run_native;
        return interpret();
    }
    return native_call(cpu, ci, c.code.address);
}

// Unlike run_exact, this can enter a function somewhere past its start. The function is given only
// cpu and the flush hook, so cpu->pc has to carry the address to begin at.
int run_range(CPUState *cpu, int32_t ci, uint32_t address) {
    OverlayCandidate &c = s_cand[ci];
    if (c.device_touch) {
        cps_set_outcome(3);
        return interpret();
    }
    const uint32_t physical = address & 0x1FFFFFFFu;
    // Tested ahead of the gate, the native switch and the block list, so a candidate for which
    // this holds continues natively whatever those say.
    if (shadow_candidate_running(c)) {
        cps_set_outcome(2);
        cpu->pc = address;
        return native_call(cpu, ci, address);
    }
    if (shadow_gate(c, physical)) {
        cps_set_outcome(5);
        ++s_diffgate_interp;
        return interpret();
    }
    // Both the function's entry and the inner address are looked up, so blocking either one is
    // enough to keep this dispatch out of the module.
    if (s_native_exec && !on_block_list(c.code.address) && !on_block_list(physical)) {
        cps_set_outcome(2);
        cpu->pc = address;
        return native_call(cpu, ci, address);
    }
    cps_set_outcome(4);
    ++s_would_run_native;
    return interpret();
}

// Compares the full address, segment bits included, so a record for the same physical address in
// another segment does not count.
bool lazy_record_for(uint32_t address) {
    for (int r = overlay_lazy_bucket_head(address); r >= 0; r = overlay_lazy_record(r)->next_in_bucket)
        if (overlay_lazy_record(r)->entry.address == address) return true;
    return false;
}

bool lazy_load(uint32_t segment, uint32_t physical) {
    const uint64_t span = g_disc_hooks.host_span_begin();
    const int loaded = try_load_region_impl(segment, physical);
    g_disc_hooks.host_span_end(6, span, physical);
    return loaded != 0;
}

// Returns 1 when the code has been run and 0 when the caller must interpret. The loop makes at
// most two passes: lazy_done permits one module load per dispatch, and the second pass sees the
// candidates that load brought in.
int dispatch_seg(CPUState *cpu, uint32_t address) {
    const uint32_t segment = address & 0xE0000000u;
    if (!overlay_segment_ok(segment)) return interpret();
    const uint32_t physical = address & 0x1FFFFFFFu;
    // Only the address the probe is armed on is watched; the flag drops
    // again before the native call can dispatch elsewhere.
    s_cps.live = s_cps.pc != 0 && physical == s_cps.pc;
    const bool low = physical < 0x10000u;
    const bool dirty = dirty_ram_is_dirty(physical) != 0;
    // Clean means at or above 64 KB, below the region floor and not written. Such an address can
    // still use candidates already present, but it does not cause a load and is not entered in the
    // miss cache.
    const bool clean = !low && physical < g_overlay_region_floor && !dirty;
    // Addresses 64 KB apart share a slot, so the full address is compared as well: 0x80012344 and
    // 0x80022344 both use slot 0x08D1.
    LazyMissEntry &miss = s_lazy_miss_cache[(address >> 2) & 0x3FFFu];
    // A remembered miss holds only while the three generations stand still. A change in code, in
    // watched code or in the loader may have made a native answer possible, so it forces a new
    // search.
    if ((low || physical >= g_overlay_region_floor || dirty) && miss.address == address &&
        miss.code_gen == g_dirty_ram_code_gen && miss.watched_gen == s_lazy_watched_code_gen &&
        miss.loader_gen == s_lazy_loader_gen)
        return interpret();
    bool lazy_done = false;
    for (;;) {
        // Exact candidates of this segment, best tier first.
        const int32_t slot = idx_find(physical);
        bool any = false;
        if (slot >= 0) {
            for (int32_t ci = s_idx[slot].first; ci >= 0; ci = s_cand[ci].next) {
                // Candidates of other segments do not set the any flag, so they do not stop the
                // range search for this one.
                if (s_cand[ci].segment != segment) continue;
                any = true;
                if (s_cand[ci].state == 2) continue;
                if (exact_valid(s_cand[ci])) return run_exact(cpu, ci, address);
            }
        }
        // When this segment has an exact candidate that is not usable, the range search is skipped
        // and control goes straight to the load step.
        if (!any) {
            int32_t rc = -1;
            if (!clean) {
                rc = overlay_find_by_range(segment, physical);
                cps_note_lookup(physical, rc);
                // A candidate kept from native runs is still the answer when
                // no cached manifest names this address: it is interpreted
                // below without a load. With such a manifest a load may bring
                // a better module.
                if (rc >= 0 && (!s_cand[rc].device_touch || !lazy_record_for(address))) {
                    if (verify_range(s_cand[rc])) return run_range(cpu, rc, address);
                    // Skips the second lookup below, which would search again for an answer
                    // already rejected.
                    goto step6;
                }
                if (!lazy_done) {
                    lazy_done = true;
                    // Starts over from the exact search, since the loaded module may start a
                    // function precisely at this address.
                    if (lazy_load(segment, physical)) continue;
                }
            }
            // The range path.
            rc = overlay_find_by_range(segment, physical);
            cps_note_lookup(physical, rc);
            if (rc >= 0 && verify_range(s_cand[rc])) return run_range(cpu, rc, address);
        }
    step6:
        if (lazy_done) break;
        if (!low && clean) return interpret();
        lazy_done = true;
        if (!lazy_load(segment, physical)) break;
    }
    if (!low && clean) return interpret();
    // The generations are read now and not at the start, because the load attempt in between may
    // have changed them; older values would make the entry useless at once.
    miss = {address, g_dirty_ram_code_gen, s_lazy_watched_code_gen, s_lazy_loader_gen};
    return interpret();
}

// On by default: an unset variable or "1" enables it, while "0" or "no" disables it. The answer is
// kept until dispatch_read_settings puts back -1.
bool unit_defer_on() {
    if (s_unit_defer < 0) {
        const char *v = getenv("PSX_OVERLAY_UNIT_DEFER");
        s_unit_defer = (v && (v[0] == '0' || v[0] == 'n' || v[0] == 'N')) ? 0 : 1;
    }
    return s_unit_defer != 0;
}

// Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0. The rest of the word up to a
// separator is skipped, so p moves forward even on text that is not a number. Given "0x1000,zz
// 4096", the calls return 4096, 0 and 4096, and the block list ends up with one entry.
unsigned long read_c_number(const char *&p) {
    char *end = nullptr;
    unsigned long v = strtoul(p, &end, 0);
    if (end == p) {
        while (*p && *p != ' ' && *p != '\t' && *p != ',') ++p;
        return 0;
    }
    p = end;
    while (*p && *p != ' ' && *p != '\t' && *p != ',') ++p;
    return v;
}

}  // namespace

int32_t active_top(void) { return s_active_depth > 0 ? s_active_stack[s_active_depth - 1] : -1; }

// Invalidates the miss cache by changing the number its entries were stored under. After a wrap
// old entries could match again, so the cache is wiped and 0, the value of an empty slot, is
// passed over.
void bump_loader_gen(void) {
    if (++s_lazy_loader_gen == 0) {
        memset(s_lazy_miss_cache, 0, sizeof s_lazy_miss_cache);
        s_lazy_loader_gen = 1;
    }
}

void dispatch_counters_reset(void) {
    s_disp_native = s_disp_interp = s_would_run_native = s_gen_fastpath = 0;
    s_segment_native = s_segment_alias_interp = s_native_calls_total = 0;
    s_rehashes = s_rehash_miss = s_revalidations = s_invalidations = s_selfmod = 0;
    s_stale_blocked = 0;
    s_diffgate_interp = 0;
}

void dispatch_reset(void) {
    memset(s_lazy_miss_cache, 0, sizeof s_lazy_miss_cache);
    // A negative result is not served from the cache, so these entries cannot hit whatever the
    // generation is.
    for (auto &e : s_range_pc_cache) e = {0, 0, -1};
    s_native_block_n = 0;
    s_native_block_hits = 0;
    s_native_block_full_reported = false;
    s_active_depth = 0;
    s_native_inprogress = 0;
    s_native_exec = 1;
    g_native_bad_entry = 0;
    s_bad_entry_count = 0;
    dispatch_counters_reset();
}

void dispatch_read_settings(void) {
    if (const char *v = getenv("PSX_NATIVE_BLOCK")) {
        for (const char *p = v; *p;) {
            if (*p == ' ' || *p == '\t' || *p == ',') {
                ++p;
                continue;
            }
            const unsigned long n = read_c_number(p);
            // 0 stands for an unreadable word as well as a literal zero, and neither is added.
            if (n != 0) overlay_loader_native_block_add(uint32_t(n));
        }
        overlay_loader_set_msg("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", s_native_block_n,
                               s_native_block_n == 1 ? "y" : "ies", v);
    }
    const char *off = getenv("PSX_OVERLAY_NATIVE_OFF");
    if (off && off[0] && off[0] != '0') {
        s_native_exec = 0;
        overlay_loader_set_msg("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    s_unit_defer = -1;
}

}  // namespace ovl

using namespace ovl;

extern "C" {

// The mask rejects physical addresses from 8 MB up and those not on a word boundary, before the
// entry bitmap is consulted.
int overlay_loader_is_candidate(uint32_t physical) {
    if (!s_active || (physical & 0x1F800003u) != 0) return 0;
    return overlay_exact_entry_bit(physical);
}

// Returns a candidate index or -1. The bound of 0x7FFFFF keeps the page number below 0x800 for the
// list heads. Validation happens during the search, so a lookup can change candidate states and
// counters.
int overlay_find_by_range(uint32_t segment, uint32_t physical) {
    if (!s_active || physical > 0x7FFFFFu) return -1;
    const uint32_t key = segment | physical;
    RangePcCacheEntry &cache = s_range_pc_cache[(key * 0x9E3779B1u) & 0x3FFFu];
    // A hit is tested again because RAM can change without a new candidate generation. A stored -1
    // is not used, so an address without a match goes through the list again.
    if (cache.generation == s_range_candidate_generation && cache.result >= 0 && cache.key == key &&
        range_candidate_matches(s_cand[cache.result], segment, physical))
        return cache.result;
    int32_t best = -1;
    auto consider = [&](int32_t ci) {
        // The highest tier wins, and the highest index among equals. Skipping the losers before
        // the match test saves needless hashing: with candidate 4 of tier 2 already chosen, 9 of
        // tier 1 and 3 of tier 2 are passed over, while 6 of tier 2 is tried.
        if (best >= 0 &&
            (s_cand[ci].tier < s_cand[best].tier || (s_cand[ci].tier == s_cand[best].tier && ci < best)))
            return;
        if (range_candidate_matches(s_cand[ci], segment, physical)) best = ci;
    };
    // When the page index could not hold all the links, its lists may lack candidates, so the
    // whole table is scanned instead.
    if (s_range_index_overflow) {
        for (int32_t ci = 0; ci < s_cand_n; ++ci) consider(ci);
    } else {
        for (int32_t l = s_range_page_head[physical >> 12]; l >= 0; l = range_link_next(l))
            consider(range_link_candidate(l));
    }
    cache = {key, s_range_candidate_generation, best};
    return best;
}

int overlay_loader_dispatch(CPUState *cpu, uint32_t address) {
    if (!s_active) return 0;
    const int ran = dispatch_seg(cpu, address);
    // The segment counters cover addresses outside KSEG0 only; calls within 0x80000000 to
    // 0x9FFFFFFF show up just in the general ones.
    if (address < 0x80000000u || address > 0x9FFFFFFFu) {
        if (ran)
            ++s_segment_native;
        else
            ++s_segment_alias_interp;
    }
    return ran;
}

// For call sites that want a native run or nothing: a 0 leaves the work to the caller. Addresses
// with neither a candidate in this segment nor a cached manifest are turned away early, before the
// snapshot and without counting as interpreted.
int overlay_loader_call_native(CPUState *cpu, uint32_t address) {
    const uint32_t segment = address & 0xE0000000u;
    if (!s_active || !s_native_exec || !overlay_segment_ok(segment)) return 0;
    const uint32_t physical = address & 0x1FFFFFFFu;
    bool known = false;
    const int32_t slot = idx_find(physical);
    if (slot >= 0)
        for (int32_t ci = s_idx[slot].first; ci >= 0 && !known; ci = s_cand[ci].next)
            known = s_cand[ci].segment == segment;
    if (!known && !lazy_record_for(address)) return 0;
    const bool fp = overlay_fp_enabled() != 0;
    OverlayRegsSnap before;
    if (fp) overlay_regs_snap(&before, cpu);
    const bool defer = unit_defer_on();
    // The depth is raised for the dispatch only and must be lowered on both outcomes, so the
    // result is examined after the decrement.
    if (defer) ++g_call_unit_depth;
    const int ran = overlay_loader_dispatch(cpu, address);
    if (defer) --g_call_unit_depth;
    if (!ran) return 0;
    if (fp) overlay_fp_log(address, &before, cpu, 1);
    return 1;
}

// Only leaves a note; the running module still has to return before native_call sees the flag,
// blocks the entry and falls back to the interpreter.
void psx_native_bad_entry(CPUState *, int32_t owner, uint32_t pc) {
    g_native_bad_entry = 1;
    ++s_bad_entry_count;
    s_bad_entry_owner = owner;
    s_bad_entry_pc = pc;
}

void overlay_loader_bad_entry_stats(int32_t *owner, uint32_t *pc, uint64_t *count) {
    if (owner) *owner = s_bad_entry_owner;
    if (pc) *pc = s_bad_entry_pc;
    if (count) *count = s_bad_entry_count;
}

// Goes through the whole stack, because a nested function can overwrite the code of one that
// called it. Both spans exclude their end: with code at 0x1000 of length 0x100, a 4-byte write at
// 0x10FC hits and one at 0x1100 does not.
void overlay_loader_active_write_check(uint32_t address, uint32_t size) {
    const uint32_t lo = address & 0x1FFFFFFFu, hi = lo + size;
    for (uint32_t d = 0; d < s_active_depth; ++d) {
        OverlayCandidate &c = s_cand[s_active_stack[d]];
        if (c.state == 2) continue;
        bool overlap = false;
        for (int i = 0; i < c.code.range_count && !overlap; ++i)
            overlap = lo < c.code.range_start[i] + c.code.range_len[i] && c.code.range_start[i] < hi;
        if (!overlap) continue;
        if (c.state == 0 && s_valid_count > 0) --s_valid_count;
        // State 2 bars the candidate from exact and range selection from now on. The call already
        // under way is not stopped here.
        c.state = 2;
        ++s_selfmod;
        s_last_write_addr = address;
        s_last_write_size = size;
        s_last_write_pc = g_debug_last_store_pc;
        overlay_loader_set_msg("blacklist self-mod entry 0x%08X (write 0x%08X)", c.segment | c.code.address,
                               address);
        psx_message("%s", overlay_loader_last_msg());
    }
}

// Flips the top bit of the stored sums, so they no longer equal sums that have not changed: 5
// becomes 0x80000005. The next check therefore hashes the restored RAM, and candidates that had
// failed get another chance too.
void overlay_loader_resync_validation_after_restore(void) {
    for (int32_t i = 0; i < s_cand_n; ++i)
        s_cand[i].val_gen = int32_t(uint32_t(s_cand[i].val_gen) - 0x80000000u);
}

// Makes remembered misses stale, since the written code may now match a cached module.
void overlay_loader_note_code_write(void) {
    if (++s_lazy_watched_code_gen == 0) {
        memset(s_lazy_miss_cache, 0, sizeof s_lazy_miss_cache);
        s_lazy_watched_code_gen = 1;
    }
}

void overlay_loader_clear_lazy_miss(void) {
    bump_loader_gen();
    overlay_loader_clear_checked();
}

int overlay_loader_set_native_exec(int on) { return s_native_exec = on ? 1 : 0; }
int overlay_loader_get_native_exec(void) { return s_native_exec; }

// Returns the number of entries, or -1 when the list is full. Zero and duplicates change nothing
// and return the present count, so adding a known address succeeds even on a full list.
int overlay_loader_native_block_add(uint32_t address) {
    if (address == 0) return s_native_block_n;
    for (int32_t i = 0; i < s_native_block_n; ++i)
        if (s_native_block[i] == address) return s_native_block_n;
    if (s_native_block_n >= OVERLAY_NATIVE_BLOCK_CAP) return -1;
    s_native_block[s_native_block_n++] = address;
    return s_native_block_n;
}

void overlay_loader_native_block_clear(void) {
    s_native_block_n = 0;
    s_native_block_hits = 0;
}

// Returns the full count even when max is smaller, so a null out can be used to learn the size
// needed.
int overlay_loader_native_block_list(uint32_t *out, int max) {
    for (int i = 0; out && i < max && i < s_native_block_n; ++i) out[i] = s_native_block[i];
    return s_native_block_n;
}

uint64_t overlay_loader_native_block_hits(void) { return s_native_block_hits; }

uint64_t overlay_loader_diffgate_interp(void) { return s_diffgate_interp; }

void overlay_loader_get_counters(int32_t *modules, uint32_t *invalidations, uint64_t *no_manifest,
                                 uint64_t *native, uint64_t *interp, uint64_t *stale_blocked,
                                 uint32_t *selfmod_pc, uint32_t *selfmod_addr, uint32_t *selfmod_size,
                                 int32_t *modules_again, uint32_t *revalidations) {
    if (modules) *modules = s_ndlls;
    if (invalidations) *invalidations = s_invalidations;
    if (no_manifest) *no_manifest = no_manifest_count();
    if (native) *native = s_disp_native;
    if (interp) *interp = s_disp_interp;
    if (stale_blocked) *stale_blocked = s_stale_blocked;
    if (selfmod_pc) *selfmod_pc = s_last_write_pc;
    if (selfmod_addr) *selfmod_addr = s_last_write_addr;
    if (selfmod_size) *selfmod_size = s_last_write_size;
    if (modules_again) *modules_again = s_ndlls;
    if (revalidations) *revalidations = s_revalidations;
}

void overlay_loader_get_reload_debug(int32_t *valid, uint32_t *selfmod, int32_t *candidates, int32_t *modules,
                                     uint32_t *last_crc, uint32_t *rehashes, uint32_t *rehash_miss,
                                     uint32_t *last_crc_again) {
    if (valid) *valid = s_valid_count;
    if (selfmod) *selfmod = s_selfmod;
    if (candidates) *candidates = s_cand_n;
    if (modules) *modules = s_ndlls;
    if (last_crc) *last_crc = overlay_last_crc();
    if (rehashes) *rehashes = s_rehashes;
    if (rehash_miss) *rehash_miss = s_rehash_miss;
    if (last_crc_again) *last_crc_again = overlay_last_crc();
}

uint64_t overlay_loader_gen_fastpath(void) { return s_gen_fastpath; }
uint64_t overlay_loader_segment_alias_interp(void) { return s_segment_alias_interp; }
uint64_t overlay_loader_segment_native(void) { return s_segment_native; }

// Rearming clears the previous results, and address 0 turns the probe off. The segment bits are
// dropped, so the probe catches the address through each segment that dispatch accepts.
void overlay_loader_cps_probe_set(uint32_t address) {
    s_cps = CpsProbe{address & 0x1FFFFFFFu, 0, 0, -2, -1, -1, -1, 0, false};
}

void overlay_loader_cps_probe_get(uint32_t *probe_pc, uint64_t *count, uint32_t *chosen_addr, int32_t *ci,
                                  int32_t *chosen_nranges, int32_t *crc_matched, int32_t *outcome,
                                  int32_t *cands_in_range) {
    if (probe_pc) *probe_pc = s_cps.pc;
    if (count) *count = s_cps.count;
    if (chosen_addr) *chosen_addr = s_cps.found;
    if (ci) *ci = s_cps.ci;
    if (chosen_nranges) *chosen_nranges = s_cps.nrange;
    if (crc_matched) *crc_matched = s_cps.matched;
    if (outcome) *outcome = s_cps.outcome;
    if (cands_in_range) *cands_in_range = s_cps.ncand_inrange;
}

uint32_t overlay_loader_native_inprogress(void) { return s_native_inprogress; }
uint32_t overlay_loader_get_inprogress(void) { return s_native_inprogress; }

void overlay_loader_native_nesting(uint32_t *depth, uint32_t *address) {
    if (depth) *depth = s_active_depth;
    if (address) *address = s_native_inprogress;
}

// Changes the depth but not the stack contents, so it suits a depth read earlier from
// overlay_loader_native_nesting. A depth beyond the stack is ignored, while the address is stored
// regardless.
void overlay_loader_set_native_nesting(uint32_t depth, uint32_t address) {
    if (depth <= OVERLAY_ACTIVE_STACK) s_active_depth = depth;
    s_native_inprogress = address;
}

uint32_t overlay_loader_call_unit_depth(void) { return g_call_unit_depth; }

uint32_t psx_overlay_resident_crc_at(uint32_t, uint32_t *out) {
    if (out) *out = 0;
    return overlay_last_crc();
}

void overlay_loader_dispatch_counters(OverlayDispatchCounters *out) {
    if (!out) return;
    out->native = s_disp_native;
    out->interp = s_disp_interp;
    out->would_run_native = s_would_run_native;
    out->gen_fastpath = s_gen_fastpath;
    out->calls_total = s_native_calls_total;
    out->rehashes = s_rehashes;
    out->rehash_miss = s_rehash_miss;
    out->revalidations = s_revalidations;
    out->invalidations = s_invalidations;
    out->selfmod = s_selfmod;
    out->candidates = s_cand_n;
    out->valid = s_valid_count;
    out->loads = s_ndlls;
    out->unregistered = no_manifest_count();
    out->stale = s_stale_blocked;
}

}  // extern "C"

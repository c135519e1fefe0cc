// The overlay loader's life: initialisation, loading one module (checks,
// export walk, registration of its functions as candidates), the lazy load
// of a cached module on a dispatch miss, the eager load of BIOS-resident
// shards, two-step publication of freshly built modules, and rescans.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "base/regular_file.h"
#include "core/core_mod_hooks.h"
#include "core/core_native_hooks.h"
#include "core/dirty_ram.h"
#include "core/imm_patch_sites.h"
#include "core/interp_ws_engine.h"
#include "core/memory_timing.h"
#include "core/precise_slices.h"
#include "devices/device_hooks.h"
#include "devices/gte_hooks.h"
#include "devices/gte_nclip.h"
#include "disc/disc_hooks.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_sites.h"
#include "native/data_shards.h"
#include "native/overlay_cache_index.h"
#include "native/overlay_cache_names.h"
#include "native/overlay_diagnostics.h"
#include "native/overlay_image_warm.h"
#include "native/overlay_loader.h"
#include "native/overlay_loader_state.h"
#include "native/overlay_loader_status.h"
#include "native/overlay_shadow.h"
#include "platform/dynlib.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_gte.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_pgxp.h"
#include "psx_traps.h"

#define OVERLAY_LOADED_PAIR_CAP 4096

// A module that is opened but not registered yet, passed from prepare to commit or discard. It
// owns the handle until one of those two takes it. It is allocated with calloc and released with
// free, so its members must stay plain data.
struct OverlayPublication {
    PlatDynLib *handle;
    char path[768];
};

namespace ovl {

// Candidates are only appended until loader_reset, so an index into this table stays good for the
// chains and page links that hold it.
OverlayCandidate s_cand[OVERLAY_CAND_CAP];
int32_t s_cand_n;
int32_t s_valid_count;
// Open-addressed table from physical address to the first candidate of its chain. A physical
// address of zero marks an empty slot.
OverlayIdxSlot s_idx[OVERLAY_IDX_SLOTS];
// One chain for each 4 KiB page of the first 8 MiB: 2048 pages.
int32_t s_range_page_head[2048];
int32_t s_range_index_overflow;
// Never zero: register_candidate steps over zero when the number wraps.
uint32_t s_range_candidate_generation = 1;
// Indexed by the owner number that each candidate carries, so a candidate leads to the flush
// function of its own module.
void (*s_dll_flush[OVERLAY_OWNER_CAP])(void);
// Also the owner number of the next module. It rises only when a load registers at least one
// function.
int32_t s_ndlls;
int32_t s_active;
uint32_t s_lazy_loader_gen = 1;
uint64_t s_cand_overflow;

namespace {

struct RangeLink {
    int32_t candidate, next;
};
RangeLink s_range_links[OVERLAY_RANGE_LINK_CAP];
int32_t s_range_link_n;
int32_t s_range_page_tail[2048];

// Describes a module pair that was registered in full, so that a second copy of it can be
// recognised. The entries array belongs to the record, and loader_reset deletes it.
struct OverlayLoadedPair {
    uint64_t pair_id;
    OverlayManifestEntry *entries;
    int32_t count, tier, provenance;
};
OverlayLoadedPair s_loaded_pairs[OVERLAY_LOADED_PAIR_CAP];
int32_t s_loaded_pair_n;

char s_cache_dir[512];
char s_game_id[64];
uint32_t s_config_hash;
int32_t s_load_freeze;
uint64_t s_no_manifest;
uint64_t s_pair_aliases;
uint64_t s_load_last_us, s_load_max_us, s_load_total_us;
// Regions asked for since the last clear, each once. When all 256 places are taken, further
// regions are not noted, though they are still looked up.
uint32_t s_checked[256];
int32_t s_nchecked;
int32_t s_last_file_found;

OverlayCallbacks s_callbacks;

uint64_t now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

bool resimulating() { return g_device_hooks.psx_netplay_is_resimulating() != 0; }

void dynlib_close(void *handle) { plat_dynlib_close(static_cast<PlatDynLib *>(handle)); }

template <typename F>
F symbol(PlatDynLib *lib, const char *name) {
    std::string ignored;
    // An export the module lacks is expected to come back as null; the callers test for that.
    return reinterpret_cast<F>(plat_dynlib_symbol(lib, name, &ignored));
}

// Entry addresses must agree with their segment bits, while range starts are compared as physical
// addresses: ranges at 0x80010000 and 0xA0010000 count as the same.
bool entries_equal(const OverlayManifestEntry &a, const OverlayManifestEntry &b) {
    if (a.address != b.address || a.crc != b.crc || a.present != b.present || a.range_count != b.range_count)
        return false;
    for (int i = 0; i < a.range_count && i < OVERLAY_MANIFEST_MAX_RANGES; ++i)
        if (a.range_len[i] != b.range_len[i] || ((a.range_start[i] ^ b.range_start[i]) & 0x1FFFFFFFu) != 0)
            return false;
    return true;
}

// The pair number alone does not decide: tier, provenance, entry count and each entry must agree
// as well. A manifest without a pair number, or with provenance -1, never counts as a duplicate.
int find_loaded_pair(const OverlayManifest &m, int tier) {
    if (!m.has_pair || m.provenance == -1) return -1;
    for (int i = 0; i < s_loaded_pair_n; ++i) {
        const OverlayLoadedPair &p = s_loaded_pairs[i];
        if (p.pair_id != m.pair_id || p.tier != tier || p.provenance != m.provenance ||
            p.count != int32_t(m.entries.size()))
            continue;
        bool same = true;
        for (int e = 0; e < p.count && same; ++e) same = entries_equal(p.entries[e], m.entries[e]);
        if (same) return i;
    }
    return -1;
}

void record_pair(const OverlayManifest &m, int tier) {
    if (s_loaded_pair_n >= OVERLAY_LOADED_PAIR_CAP || find_loaded_pair(m, tier) >= 0) return;
    // Copied because the manifest is a local of the load and goes away with it.
    auto *copy = new OverlayManifestEntry[m.entries.size()];
    memcpy(copy, m.entries.data(), m.entries.size() * sizeof *copy);
    s_loaded_pairs[s_loaded_pair_n++] = {m.pair_id, copy, int32_t(m.entries.size()), tier, m.provenance};
}

// The candidate table cannot take a module's functions: suppress it.
bool suppress_for_shortfall(OverlayCacheEntry *e, int needed) {
    // True means the module must not be loaded. With 3 slots free and 5 functions needed, the
    // module is suppressed and 5 is added to the overflow count; with 5 free it goes ahead.
    if (e->suppressed) return true;
    const int free_slots = OVERLAY_CAND_CAP - s_cand_n;
    if (free_slots >= needed) return false;
    // A full table takes no module again: every warm image goes at once.
    if (free_slots <= 0 && !overlay_image_warm_dropped())
        overlay_image_warm_drop_all();
    else
        overlay_image_warm_release(overlay_cache_find(e->path));
    s_cand_overflow += uint64_t(needed);
    e->suppressed = 1;
    overlay_loader_set_msg(
        "*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); "
        "native "
        "coverage is falling back to the interpreter",
        OVERLAY_CAND_CAP, e->path, needed, free_slots);
    return true;
}

void link_range_page(int32_t cand, uint32_t page) {
    if (s_range_link_n >= OVERLAY_RANGE_LINK_CAP) {
        // From here on the page chains are incomplete; the flag says so and stops
        // register_candidate from linking more pages.
        s_range_index_overflow = 1;
        return;
    }
    const int32_t link = s_range_link_n++;
    s_range_links[link] = {cand, -1};
    if (s_range_page_tail[page] >= 0)
        s_range_links[s_range_page_tail[page]].next = link;
    else
        s_range_page_head[page] = link;
    s_range_page_tail[page] = link;
}

int32_t idx_insert_slot(uint32_t physical) {
    // The mask works as a remainder only if OVERLAY_IDX_SLOTS is a power of two. idx_find has to
    // use the same hash and the same step, or it would miss what is stored here.
    uint32_t slot = (physical * 0x9E3779B1u) & (OVERLAY_IDX_SLOTS - 1);
    for (uint32_t n = 0; n < OVERLAY_IDX_SLOTS; ++n, slot = (slot + 1) & (OVERLAY_IDX_SLOTS - 1)) {
        if (s_idx[slot].physical == physical) return int32_t(slot);
        if (s_idx[slot].physical == 0) {
            s_idx[slot].physical = physical;
            s_idx[slot].first = -1;
            return int32_t(slot);
        }
    }
    return -1;
}

// Appends one function to the candidate table and ties it into the address index, the exact-entry
// bits and the page chains. It does no capacity check of its own: visit_export makes sure a slot
// is free before calling.
void register_candidate(const OverlayManifestEntry &e, OverlayFunction fn, int owner, uint8_t tier) {
    const int32_t ci = s_cand_n++;
    OverlayCandidate &c = s_cand[ci];
    memset(&c, 0, sizeof c);
    c.code = e;
    // The address is split: the physical part is the key of the index, and the segment bits are
    // kept apart in the segment field.
    c.code.address = e.address & 0x1FFFFFFFu;
    for (int i = 0; i < e.range_count; ++i) c.code.range_start[i] = e.range_start[i] & 0x1FFFFFFFu;
    c.segment = e.address & 0xE0000000u;
    c.function = fn;
    c.owner = owner;
    c.tier = tier;
    c.next = -1;
    // The ranges are put under watch before the generation sum is taken and the code is compared.
    for (int i = 0; i < c.code.range_count; ++i)
        if (overlay_range_fits(c.code.range_start[i], c.code.range_len[i]))
            overlay_watch_set_range(c.code.range_start[i] & g_psx_ram_mask, c.code.range_len[i]);
    c.val_gen = int32_t(candidate_gen_sum(c));
    const bool match = overlay_entry_code_matches(&c.code) != 0;
    // State 0 means the code matched memory, 1 that it did not. A mismatch is registered all the
    // same, with the sum it was seen at, but does not count as valid.
    c.state = match ? 0 : 1;
    if (match) ++s_valid_count;
    const int32_t slot = idx_insert_slot(c.code.address);
    if (slot >= 0) {
        // Keeps the chain sorted from high tier to low. The walk passes only strictly higher
        // tiers, so a new candidate goes ahead of older ones of its own tier: tiers 2, 1 with a
        // new 1 become 2, new, old.
        int32_t *at = &s_idx[slot].first;
        while (*at >= 0 && s_cand[*at].tier > tier) at = &s_cand[*at].next;
        c.next = *at;
        *at = ci;
    }
    if ((c.code.address & 0x1F800003u) == 0) overlay_exact_entry_set(c.code.address);
    for (int i = 0; i < c.code.range_count && !s_range_index_overflow; ++i) {
        const uint32_t start = c.code.range_start[i];
        if (start >= 0x800000u || c.code.range_len[i] == 0) continue;
        // The last byte decides the last page: a start of 0x12FF0 with length 0x20 ends at
        // 0x1300F, so pages 0x12 and 0x13 are linked.
        uint32_t last = (start + c.code.range_len[i] - 1) >> 12;
        if (last > 2047) last = 2047;
        for (uint32_t page = start >> 12; page <= last; ++page) {
            bool linked = false;
            // Looks through this candidate's earlier ranges, so that two ranges sharing a page
            // link it only once.
            for (int j = 0; j < i && !linked; ++j) {
                const uint32_t s2 = c.code.range_start[j];
                if (s2 >= 0x800000u || c.code.range_len[j] == 0) continue;
                uint32_t l2 = (s2 + c.code.range_len[j] - 1) >> 12;
                linked = page >= (s2 >> 12) && page <= (l2 > 2047 ? 2047 : l2);
            }
            if (!linked) link_range_page(ci, page);
        }
    }
    // Tells holders of an older number that the set of candidates has changed.
    if (++s_range_candidate_generation == 0) s_range_candidate_generation = 1;
}

// What the export walk needs on each visit, and what it hands back. The done flags run parallel to
// the manifest's entries.
struct ExportWalk {
    const OverlayManifest *manifest;
    int owner;
    uint8_t tier;
    int registered;
    uint64_t overflow;
    std::vector<char> done;
};

// Called for each export. Only names made of func_ and eight further characters, 13 in all, are
// looked at; func_80012340 stands for guest address 0x80012340.
void visit_export(const char *name, void *address, void *context) {
    auto *w = static_cast<ExportWalk *>(context);
    if (strncmp(name, "func_", 5) != 0 || strlen(name) != 13 || !address) return;
    char *end = nullptr;
    const uint32_t guest = uint32_t(strtoul(name + 5, &end, 16));
    // A character that is not a hexadecimal digit stops strtoul early, and the leftover text makes
    // the name invalid.
    if (guest == 0 || !end || *end) return;
    int found = -1;
    for (size_t i = 0; i < w->manifest->entries.size(); ++i)
        if (w->manifest->entries[i].address == guest) {
            found = int(i);
            break;
        }
    // Without code ranges there is nothing to compare with memory, so such a function is counted
    // and left out.
    if (found < 0 || w->manifest->entries[size_t(found)].range_count == 0) {
        ++s_no_manifest;
        return;
    }
    if (s_cand_n >= OVERLAY_CAND_CAP) {
        ++s_cand_overflow;
        ++w->overflow;
        return;
    }
    const OverlayManifestEntry &e = w->manifest->entries[size_t(found)];
    // The done flag keeps an entry from being registered twice if its name is visited again.
    if (!overlay_manifest_entry_structural_ok(&e) || w->done[size_t(found)]) return;
    w->done[size_t(found)] = 1;
    register_candidate(e, reinterpret_cast<OverlayFunction>(address), w->owner, w->tier);
    ++w->registered;
}

// The result is the number of functions registered, -1 for a duplicate of a loaded pair, or 0 for
// a failure. The first two record the path, so the file is not loaded again; only a positive
// result uses up an owner number. Failed loads count in the timing too.
int finish_load(const char *path, int result, uint64_t started) {
    s_load_last_us = now_us() - started;
    s_load_total_us += s_load_last_us;
    if (s_load_last_us > s_load_max_us) s_load_max_us = s_load_last_us;
    if (result != 0) {
        bump_loader_gen();
        overlay_loaded_paths_add(path);
        if (result > 0) ++s_ndlls;
    }
    return result;
}

int load_traced(const char *path, PlatDynLib *handle) {
    const uint64_t span = g_disc_hooks.host_span_begin();
    const int n = load_one_dll_impl(path, handle);
    g_disc_hooks.host_span_end(5, span, uint32_t(n));
    return n;
}

void preload_resident(void) {
    int modules = 0, candidates = 0;
    for (int i = 0; i < overlay_cache_entry_count(); ++i) {
        OverlayCacheEntry *e = overlay_cache_entry(i);
        // Only modules whose manifest was indexed in full are taken; paths already loaded are
        // passed over, which lets a rescan call this again.
        if (!e->bios_resident || e->function_count <= 0 || e->function_count != e->indexed_count ||
            e->suppressed || overlay_loaded_paths_contains(e->path))
            continue;
        const int n = load_traced(e->path, nullptr);
        if (n > 0) {
            ++modules;
            candidates += n;
        }
    }
    if (modules > 0)
        overlay_loader_set_msg("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", modules,
                               candidates);
}

void mark_candidate_bits(void) {
    for (int32_t i = 0; i < s_cand_n; ++i)
        if ((s_cand[i].code.address & 0x1F800003u) == 0) overlay_exact_entry_set(s_cand[i].code.address);
}

void scan_and_mark(void) {
    // The scan goes first: rebuilding the lazy index clears the exact-entry bitmap, and bits set
    // earlier for loaded candidates would be lost.
    scan_cache_dir();
    mark_candidate_bits();
}

// The canonical cache root, formed once.
char s_root_canon[768];
int s_root_canon_ready;

bool canonical_root(void) {
    // Only success is remembered, so a root that does not resolve yet is tried again at the next
    // publication.
    if (s_root_canon_ready) return true;
    if (!overlay_path_canonicalize(s_cache_dir, s_root_canon, sizeof s_root_canon)) {
        overlay_loader_set_msg("publication rejected: cache root %s does not canonicalize", s_cache_dir);
        return false;
    }
    s_root_canon_ready = 1;
    return true;
}

bool publishable_path(const char *canon) {
    // Both tests are needed: the path must lie under the cache root, and its last component must
    // parse as a cache module name.
    if (!cache_path_has_root(canon, s_root_canon)) return false;
    const char *slash = strrchr(canon, '/');
    return psx_overlay_cache_name_parse(slash ? slash + 1 : canon, nullptr, nullptr) == 1;
}

// Best of two lazy records: higher tier, newer file, greater path.
bool better_record(int a, int b) {
    // A negative index means that nothing has been chosen yet.
    if (b < 0) return true;
    const OverlayCacheEntry *ea = overlay_cache_entry(overlay_lazy_record(a)->cache_index);
    const OverlayCacheEntry *eb = overlay_cache_entry(overlay_lazy_record(b)->cache_index);
    if (ea->tier != eb->tier) return ea->tier > eb->tier;
    if (ea->write_time != eb->write_time) return ea->write_time > eb->write_time;
    // The path breaks the last tie, so the choice does not hang on the order of the chain.
    return strcmp(ea->path, eb->path) > 0;
}

// Asks more than lazy_is_loadable, which tests one function: here every function of the module
// must match memory. Modules indexed only in part are turned down, since their unindexed functions
// could not be tested.
bool full_bundle_matches(int cache_index) {
    const OverlayCacheEntry *e = overlay_cache_entry(cache_index);
    if (!e || e->function_count <= 0 || e->indexed_count != e->function_count) return false;
    for (int r = overlay_lazy_bundle_head(cache_index); r >= 0; r = overlay_lazy_record(r)->next_in_module)
        if (!lazy_man_matches(overlay_lazy_record(r))) return false;
    return true;
}

void fill_callbacks(void);

}  // namespace

int32_t range_link_candidate(int32_t link) { return s_range_links[link].candidate; }
int32_t range_link_next(int32_t link) { return s_range_links[link].next; }

int32_t idx_find(uint32_t physical) {
    uint32_t slot = (physical * 0x9E3779B1u) & (OVERLAY_IDX_SLOTS - 1);
    for (uint32_t n = 0; n < OVERLAY_IDX_SLOTS; ++n, slot = (slot + 1) & (OVERLAY_IDX_SLOTS - 1)) {
        if (s_idx[slot].physical == physical) return int32_t(slot);
        // Nothing is ever taken out of the table singly, so the first empty slot ends the search.
        if (s_idx[slot].physical == 0) return -1;
    }
    return -1;
}

uint64_t no_manifest_count(void) { return s_no_manifest; }

uint32_t candidate_gen_sum(const OverlayCandidate &c) { return overlay_entry_gen_sum(&c.code); }

// Brings the tables and counters back to their state before any load. It runs first in
// overlay_loader_init, before the new directory and settings are stored.
void loader_reset(void) {
    s_cand_n = 0;
    s_valid_count = 0;
    // All zero bytes means every slot is empty.
    memset(s_idx, 0, sizeof s_idx);
    // Here the empty mark is -1, since 0 is a valid link number.
    for (int i = 0; i < 2048; ++i) s_range_page_head[i] = s_range_page_tail[i] = -1;
    s_range_link_n = 0;
    s_range_index_overflow = 0;
    memset(s_dll_flush, 0, sizeof s_dll_flush);
    s_ndlls = 0;
    // The entry copies are deleted while the count still tells how many there are.
    for (int i = 0; i < s_loaded_pair_n; ++i) delete[] s_loaded_pairs[i].entries;
    s_loaded_pair_n = 0;
    s_cand_overflow = s_no_manifest = s_pair_aliases = 0;
    s_load_last_us = s_load_max_us = s_load_total_us = 0;
    s_nchecked = 0;
    s_last_file_found = 0;
    s_load_freeze = 0;
    // The next initialisation may name another directory, so the canonical root is worked out
    // afresh.
    s_root_canon_ready = 0;
    s_active = 0;
    ++g_core_native_candidates_gen;
    shadow_reset();
    diagnostics_reset();
    overlay_loaded_paths_reset();
}

}  // namespace ovl

using namespace ovl;

namespace ovl {
namespace {

// A module's own MTC0 stores Cause directly: the calls out of a module
// that may run game code (system calls, mod entries and replacements) let
// the block ends see a software interrupt it wrote first, as the return
// from the module and its dispatch calls do.
int module_syscall(CPUState *cpu, uint32_t extra) {
    psx_irq_software_refresh();
    return psx_syscall(cpu, extra);
}

// Slots whose service lives in a hook table are reached through it, so a
// table filled after the modules were initialised still takes effect.
int mod_function_entry(CPUState *cpu, uint32_t a) {
    psx_irq_software_refresh();
    return g_core_mod_hooks.psx_mod_function_entry(cpu, a);
}
void mod_instruction(CPUState *cpu, uint32_t pc, uint32_t insn) {
    g_core_mod_hooks.psx_mod_instruction(cpu, pc, insn);
}
uint32_t mod_memory_address(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t a) {
    return g_core_mod_hooks.psx_mod_memory_address(cpu, pc, insn, a);
}
int mod_try_replacement(CPUState *cpu, uint32_t a) {
    psx_irq_software_refresh();
    return g_core_mod_hooks.psx_mod_try_function_replacement(cpu, a);
}
uint32_t mult_latency_s(int32_t rs) { return psx_mult_latency_s(rs); }
uint32_t mult_latency_u(uint32_t rs) { return psx_mult_latency_u(rs); }

void fill_callbacks(void) {
    OverlayCallbacks &t = s_callbacks;
    // Slots that are not filled below are null for the module.
    memset(&t, 0, sizeof t);
    t.dispatch_call = overlay_dispatch_call_probed;
    t.check_interrupts = overlay_ci_wrapper;
    t.check_interrupts_at = overlay_ci_at_wrapper;
    t.cpu_charge = overlay_cpu_charge;
    t.gte_execute = gte_execute;
    t.syscall = module_syscall;
    t.unknown_dispatch = psx_unknown_dispatch;
    t.restore_state_escape = psx_restore_state_escape;
    // These slots take addresses, not values, so a module reads and writes the runtime's live
    // variables.
    t.call_bail = &g_psx_call_bail;
    t.bail_first = &g_psx_bail_first;
    t.bail_resolved = &g_psx_bail_resolved;
    t.ws_backdrop_x = psx_ws_backdrop_x;
    t.ws_x_margin = psx_ws_x_margin;
    t.ws_sprite_tag = reinterpret_cast<void *>(psx_ws_sprite_tag);
    t.ws_backdrop_value = psx_ws_backdrop_value;
    t.bad_entry = psx_native_bad_entry;
    t.load_word_slow = psx_cyc_load_word_slow;
    t.load_half_slow = psx_cyc_load_half_slow;
    t.load_byte = psx_cyc_load_byte;
    t.lwc2_read = psx_cyc_lwc2_read;
    t.icache_fetch = psx_icache_fetch_fn;
    t.muldiv_set = psx_muldiv_set;
    t.muldiv_stall = psx_muldiv_stall;
    t.mult_latency_s = mult_latency_s;
    t.mult_latency_u = mult_latency_u;
    t.gte_stall = psx_gte_stall;
    t.gte_read = psx_gte_read;
    t.slice_block = psx_slice_block_impl;
    t.gte_read_data = gte_read_data;
    t.gte_read_ctrl = gte_read_ctrl;
    t.gte_write_data = gte_write_data;
    t.gte_write_ctrl = gte_write_ctrl;
    t.rfe_mark_escape = psx_rfe_mark_escape;
    t.ws_player_x_bound = psx_ws_player_x_bound;
    t.gte_precision_store_word = gte_precision_store_word;
    t.ws_depth_bound = psx_ws_depth_bound;
    t.ws_plane_nx = psx_ws_plane_nx;
    t.ws_xclip_bound = psx_ws_xclip_bound;
    t.game_text_native_ok = psx_game_text_native_ok;
    t.ws_screen_x_bound = psx_ws_screen_x_bound;
    t.pgxp_hooks = &pgxp_hooks_table;
    t.mod_function_entry = mod_function_entry;
    t.last_store_pc = &g_debug_last_store_pc;
    t.ws_nclip_branch = psx_ws_nclip_branch;
    // The widened-culling entries the module ABI keeps as untyped slots.
    t.ws_cull_keep_result = reinterpret_cast<void *>(psx_ws_cull_keep_result);
    t.ws_aspect_cone_result = reinterpret_cast<void *>(psx_ws_aspect_cone_result);
    t.ws_angle_widen = reinterpret_cast<void *>(psx_ws_angle_widen);
    t.ws_masked_reject = reinterpret_cast<void *>(psx_ws_masked_reject);
    t.ws_cull_scale = reinterpret_cast<void *>(psx_ws_cull_scale);
    t.gte_nclip_exact_sign = gte_nclip_exact_sign;
    t.mod_instruction = mod_instruction;
    t.mod_memory_address = mod_memory_address;
    t.mod_immediate_select = psx_mod_immediate_select;
    t.mod_try_function_replacement = mod_try_replacement;
}

}  // namespace
}  // namespace ovl

extern "C" {

// Refills one static table and returns its address, so modules initialised earlier hold a pointer
// to the same table.
const OverlayCallbacks *overlay_loader_callbacks(void) {
    fill_callbacks();
    return &s_callbacks;
}

// Registers one module, all manifest functions or none as far as can be told beforehand. The
// manifest, segment and capacity are checked before the file is opened, then the exports, and only
// then are the tables changed. A handle passed in belongs to this function whatever the outcome:
// it is closed on refusal and kept open while candidates use it.
int load_one_dll_impl(const char *path, void *raw_handle) {
    PlatDynLib *handle = static_cast<PlatDynLib *>(raw_handle);
    // For refusals ahead of the mapping: closes a handle that was passed in, and leaves the load
    // timing untouched.
    auto refuse = [&](int result) {
        if (handle) dynlib_close(handle);
        return result;
    };
    if (!path || !*path) return refuse(0);
    if (overlay_loaded_paths_count() >= OVERLAY_CACHE_IDX_CAP) {
        overlay_loader_set_msg(
            "*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise "
            "MAX_LOADED_DLLS.",
            OVERLAY_CACHE_IDX_CAP, path);
        return refuse(0);
    }
    int tier = path_component_eq(path, "gcc") ? 2 : path_component_eq(path, "tcc") ? 1 : 0;
    const int cache_index = overlay_cache_find(path);
    OverlayCacheEntry *ce = overlay_cache_entry(cache_index);
    // The tier in the cache index goes before the one read from the directory names.
    if (ce) tier = ce->tier;
    const uint64_t started = now_us();
    char manifest_path[800];
    OverlayManifest m;
    if (!overlay_manifest_path(path, manifest_path, sizeof manifest_path) ||
        !overlay_manifest_read(manifest_path, &m) || m.entries.empty()) {
        overlay_loader_set_msg("no/empty manifest %s — DLL left to interpreter", manifest_path);
        return refuse(0);
    }
    const uint32_t dir_segment = overlay_cache_dir_segment(path);
    if (m.segment != dir_segment) {
        overlay_loader_set_msg(
            "manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter",
            manifest_path, m.segment, dir_segment);
        return refuse(0);
    }
    // A duplicate registers no functions and needs no slots, so it skips the shortfall check.
    const bool pair_known = find_loaded_pair(m, tier) >= 0;
    if (!pair_known && ce) {
        int needed;
        if (s_cand_n >= OVERLAY_CAND_CAP) {
            if (ce->suppressed) return refuse(0);
            // With the table full any positive number leads to suppression; this one only decides
            // how much is added to the overflow count. With nothing indexed and 6 functions in the
            // manifest it is 6.
            needed = ce->indexed_count ? ce->indexed_count : ce->function_count ? ce->function_count : 1;
        } else {
            needed = int(m.entries.size());
        }
        if (suppress_for_shortfall(ce, needed)) return refuse(0);
    }
    // The number is not taken until finish_load gets a positive result, so a rejected module
    // leaves it to the next one.
    const int owner = s_ndlls;
    // A handle from overlay_loader_commit_published was opened in the prepare step, after the same
    // trust check.
    if (!handle) {
        // Loading runs the module's initialisers: only files nobody else
        // could have written are loaded.
        if (!overlay_cache_module_trusted(path)) {
            overlay_loader_set_msg(
                "LoadLibrary(%s) refused: not a file of this user, closed to others, inside the cache root",
                path);
            return finish_load(path, 0, started);
        }
        std::string error;
        handle = plat_dynlib_open(path, &error);
        if (!handle) {
            overlay_loader_set_msg("LoadLibrary(%s) failed: %lu", path, (unsigned long)errno);
            return finish_load(path, 0, started);
        }
    }
    // For failures once the module is open: the handle is closed and the time spent is counted.
    auto reject = [&]() {
        dynlib_close(handle);
        return finish_load(path, 0, started);
    };
    auto abi = symbol<int (*)(void)>(handle, "overlay_abi");
    // A module without the export counts as version 0.
    const int abi_value = abi ? abi() : 0;
    if (abi_value != OVERLAY_MODULE_ABI) {
        overlay_loader_set_msg(
            "ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X — rejecting without pathname deletion", path,
            unsigned(abi_value), unsigned(OVERLAY_MODULE_ABI));
        return reject();
    }
    auto pair = symbol<uint64_t (*)(void)>(handle, "overlay_pair_id");
    // Both sides must agree: a numbered manifest needs a module with the same number, and a
    // manifest without one needs a module that exports none. This catches a module and a manifest
    // from different builds.
    if (m.has_pair ? (!pair || pair() != m.pair_id) : pair != nullptr) {
        overlay_loader_set_msg(
            "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)",
            path);
        return reject();
    }
    auto init = symbol<void (*)(const OverlayCallbacks *)>(handle, "overlay_init");
    if (!init) {
        overlay_loader_set_msg("no overlay_init in %s", path);
        return reject();
    }
    // Checked for all functions before overlay_init is called, so one missing export rejects the
    // module while nothing is registered yet.
    for (const OverlayManifestEntry &e : m.entries) {
        // The name takes 13 characters and its terminator, so 16 bytes are enough.
        char name[16];
        snprintf(name, sizeof name, "func_%08X", e.address);
        if (!symbol<void *>(handle, name)) {
            overlay_loader_set_msg("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path,
                                   name);
            return reject();
        }
    }
    auto flush = symbol<void (*)(void)>(handle, "overlay_flush_cycles");
    if (!flush) {
        overlay_loader_set_msg("no ABI-v11 cycle flush export in %s", path);
        return reject();
    }
    // Comes after the export checks, so a duplicate has passed them too. The functions of the
    // first copy go on serving, and this one is closed without an owner number.
    if (pair_known) {
        ++s_pair_aliases;
        overlay_loader_set_msg("validated duplicate overlay pair in %s -- reusing canonical candidate bundle",
                               path);
        dynlib_close(handle);
        return finish_load(path, -1, started);
    }
    // The owner number indexes s_dll_flush, so it has to stay below the size of that table.
    if (owner >= OVERLAY_OWNER_CAP) {
        overlay_loader_set_msg("overlay DLL owner table full for %s", path);
        return reject();
    }
    // A module without a cache entry did not go through suppress_for_shortfall, so its need for
    // slots is tested here.
    if (OVERLAY_CAND_CAP - s_cand_n < int(m.entries.size())) {
        s_cand_overflow += m.entries.size();
        overlay_loader_set_msg(
            "*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); native "
            "coverage "
            "is falling back to the interpreter",
            OVERLAY_CAND_CAP, path, int(m.entries.size()));
        return reject();
    }
    // The module gets its callbacks before any of its functions becomes a candidate that dispatch
    // could pick.
    init(overlay_loader_callbacks());
    // Set before the walk, as the candidates registered there refer to this owner. The failure
    // paths below clear it again.
    s_dll_flush[owner] = flush;
    ExportWalk walk{&m, owner, uint8_t(tier), 0, 0, std::vector<char>(m.entries.size(), 0)};
    if (plat_dynlib_exports(handle, visit_export, &walk) < 0) {
        s_dll_flush[owner] = nullptr;
        overlay_loader_set_msg("no export dir in %s", path);
        return reject();
    }
    // Only a pair registered in full is recorded. A later copy of it is dropped in favour of these
    // candidates, so none may be missing.
    if (walk.registered == int(m.entries.size()) && m.has_pair && m.provenance != -1) record_pair(m, tier);
    if (walk.overflow == 0)
        overlay_loader_set_msg("loaded %s -> %d candidates (%u no-manifest)", path, walk.registered,
                               unsigned(s_no_manifest));
    else
        overlay_loader_set_msg(
            "*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is "
            "falling "
            "back to the interpreter. Raise CAND_CAP.",
            OVERLAY_CAND_CAP, path, walk.registered, (unsigned long long)walk.overflow);
    // No candidate points into the module, so it can be closed. Otherwise it stays open, because
    // the candidates hold addresses of its code.
    if (walk.registered == 0) {
        s_dll_flush[owner] = nullptr;
        dynlib_close(handle);
    }
    return finish_load(path, walk.registered, started);
}

// Finds the start of the region around an address by stepping back over dirty pages that adjoin
// it. For 0x12340, with the region floor above it, the walk stops at page 0x10 at the latest:
// pages 0x11 and 0x10 dirty give 0x10000, page 0x11 not dirty gives 0x12000.
uint32_t overlay_lazy_recovered_region(uint32_t physical) {
    uint32_t page = physical >> 12;
    uint32_t bound;
    if (physical < 0x10000u)
        bound = 0;
    else if (physical < g_overlay_region_floor)
        bound = 16;
    else
        bound = g_overlay_region_floor >> 12;
    // Tests the page before the current one, so the page of the address itself belongs to the
    // region whether it is dirty or not. The limit of 2048 keeps the index inside the 8 MiB that
    // the pages cover.
    while (page > bound && page - 1 < 2048 && (dirty_ram_bitmap[(page - 1) >> 5] >> ((page - 1) & 31) & 1u))
        --page;
    return page << 12;
}

// Picks the best cached module for an address that dispatch missed and loads it, going on to the
// next best when a load fails. Returns 1 once a module has registered functions, and 0 when no
// loadable record is left or loading is held back.
int try_load_region_impl(uint32_t segment, uint32_t physical) {
    if (s_load_freeze || resimulating()) return 0;
    const uint32_t region = overlay_lazy_recovered_region(physical);
    bool known = false;
    for (int i = 0; i < s_nchecked && !known; ++i) known = s_checked[i] == region;
    if (!known && s_nchecked < 256) s_checked[s_nchecked++] = region;

    const int entries = overlay_cache_entry_count();
    // Each failed attempt marks its module load_failed, which lazy_is_loadable refuses, so every
    // round picks another module and one round for each cache entry is enough.
    for (int attempt = 0; attempt < entries; ++attempt) {
        int best_region = -1, best_full = -1;
        // First walk: functions that begin exactly at the address. A match of this one function is
        // enough for a module of the recovered region; a module of another region must match in
        // full.
        for (int r = overlay_lazy_bucket_head(physical); r >= 0; r = overlay_lazy_record(r)->next_in_bucket) {
            OverlayLazyManifest *rec = overlay_lazy_record(r);
            // Other addresses can share the bucket.
            if ((rec->entry.address & 0x1FFFFFFFu) != physical) continue;
            if (!lazy_is_loadable(r, region, segment, physical, 0)) continue;
            if (overlay_cache_entry(rec->cache_index)->region == region && better_record(r, best_region))
                best_region = r;
            if (full_bundle_matches(rec->cache_index) && better_record(r, best_full)) best_full = r;
        }
        // Second walk, when no module of the region has a function starting here: functions whose
        // ranges contain the address. These must belong to the recovered region.
        if (best_region < 0 && physical < 0x800000u) {
            for (int l = overlay_lazy_page_head(physical >> 12); l >= 0; l = overlay_lazy_link_next(l)) {
                const int r = overlay_lazy_link_record(l);
                OverlayLazyManifest *rec = overlay_lazy_record(r);
                // Functions starting at the address were already judged in the first walk.
                if ((rec->entry.address & 0x1FFFFFFFu) == physical) continue;
                if (!lazy_is_loadable(r, region, segment, physical, 1)) continue;
                if (better_record(r, best_region)) best_region = r;
                if (full_bundle_matches(rec->cache_index) && better_record(r, best_full)) best_full = r;
            }
        }
        // A module that matches in full is preferred, unless the region's choice has a strictly
        // higher tier. A full match of tier 1 loses to a region match of tier 2; at equal tiers
        // the full match wins.
        int chosen = best_full >= 0 ? best_full : best_region;
        if (best_full >= 0 && best_region >= 0 &&
            overlay_cache_entry(overlay_lazy_record(best_region)->cache_index)->tier >
                overlay_cache_entry(overlay_lazy_record(best_full)->cache_index)->tier)
            chosen = best_region;
        if (chosen < 0) return 0;
        OverlayCacheEntry *e = overlay_cache_entry(overlay_lazy_record(chosen)->cache_index);
        if (e->load_failed || e->suppressed || overlay_loaded_paths_contains(e->path) ||
            e->function_count <= 0) {
            e->load_failed = 1;  // never chosen again in this walk
            continue;
        }
        const int cache_index = overlay_lazy_record(chosen)->cache_index;
        // A warm-up still waiting is called off, as the loader now opens the file itself. One that
        // is already mapped is kept through the load and released after it.
        overlay_image_warm_cancel(cache_index);
        s_last_file_found = 1;
        const int n = load_traced(e->path, nullptr);
        overlay_image_warm_release(cache_index);
        if (n > 0) return 1;
        // Reached for a duplicate pair too, whose result is -1; the search then goes on with the
        // other modules.
        e->load_failed = 1;
    }
    return 0;
}

// The order matters: the tables are reset first, the cache is configured before it is scanned, and
// resident modules are loaded from the scanned index. The hooks go in after that, and the loader
// is marked active last.
void overlay_loader_init(const char *cache_dir, const char *game_id, uint32_t config_hash) {
    loader_reset();
    dispatch_reset();
    snprintf(s_cache_dir, sizeof s_cache_dir, "%s", cache_dir ? cache_dir : "");
    snprintf(s_game_id, sizeof s_game_id, "%s", game_id ? game_id : "");
    s_config_hash = config_hash;
    ds_init(s_cache_dir, s_game_id);
    fill_callbacks();
    overlay_cache_configure(s_cache_dir, s_game_id, s_config_hash);
    scan_and_mark();
    preload_resident();
    // Comes after the scan and the preload, since it picks modules by their indexed function
    // counts and queues none when the candidate table is already full.
    overlay_image_warm_init(s_cache_dir);
    dispatch_read_settings();
    services_read_settings();
    shadow_read_settings();
    diagnostics_read_settings();
    g_core_native_hooks.overlay_loader_note_code_write = overlay_loader_note_code_write;
    g_core_native_hooks.overlay_loader_active_write_check = overlay_loader_active_write_check;
    g_core_native_hooks.overlay_loader_resync_validation_after_restore =
        overlay_loader_resync_validation_after_restore;
    g_core_native_hooks.overlay_loader_dispatch = overlay_loader_dispatch;
    g_core_native_hooks.overlay_loader_call_native = overlay_loader_call_native;
    g_core_native_hooks.overlay_loader_is_candidate = overlay_loader_is_candidate;
    g_core_native_hooks.overlay_loader_shadow_escape_fixup = overlay_loader_shadow_escape_fixup;
    g_core_native_hooks.overlay_loader_shadow_native_thread_switch_bail =
        overlay_loader_shadow_native_thread_switch_bail;
    g_core_native_hooks.overlay_loader_shadow_scheduler_escape_fixup =
        overlay_loader_shadow_scheduler_escape_fixup;
    Tessary::GTE::g_gte_hooks.overlay_shadow_diff_active = psx_overlay_shadow_diff_active;
    g_core_native_hooks.overlay_fp_enabled = overlay_fp_enabled;
    g_core_native_hooks.overlay_fp_log = overlay_fp_log;
    g_core_native_hooks.overlay_regs_snap = overlay_regs_snap;
    g_core_native_hooks.psx_overlay_resident_crc_at = psx_overlay_resident_crc_at;
    // Until this is set, rescans and publications are turned away.
    s_active = 1;
    ++g_core_native_candidates_gen;
}

void overlay_loader_rescan(void) {
    // A rescan can load modules, so it is held back by the same freeze and resimulation tests as a
    // lazy load.
    if (!s_active || s_load_freeze || resimulating()) return;
    const uint64_t span = g_disc_hooks.host_span_begin();
    scan_and_mark();
    preload_resident();
    // Done even when the preload found nothing, because the scan itself may have brought new files
    // into the index.
    bump_loader_gen();
    s_nchecked = 0;
    g_disc_hooks.host_span_end(4, span, uint32_t(overlay_cache_entry_count()));
}

// First step of a publication: resolves, checks and opens the module without touching the
// candidate tables. Null means that nothing is held; otherwise the caller must pass the result to
// commit or discard exactly once.
OverlayPublication *overlay_loader_prepare_published(const char *path) {
    if (!s_active || !path || !*path) return nullptr;
    if (!canonical_root()) return nullptr;
    char canon[1024];
    if (!overlay_path_canonicalize(path, canon, sizeof canon) || !publishable_path(canon)) return nullptr;
    auto *pub = static_cast<OverlayPublication *>(calloc(1, sizeof(OverlayPublication)));
    if (!pub) return nullptr;
    psx::RegularFile file;
    // The path is worked out again from the open descriptor and checked once more, so the later
    // checks and the load use the name of the file that was really opened.
    bool ok = file.open(canon) && overlay_path_canonicalize_handle(file.fd(), pub->path, sizeof pub->path) &&
              publishable_path(pub->path) && overlay_cache_module_trusted(pub->path);
    if (ok) {
        std::string error;
        pub->handle = plat_dynlib_open(pub->path, &error);
        ok = pub->handle != nullptr;
    }
    // Closed only after the module has been opened, so the descriptor is held through the checks
    // and the open.
    file.close();
    if (!ok) {
        free(pub);
        return nullptr;
    }
    return pub;
}

// Second step: registers the prepared module. The publication is used up whatever the result, so
// the caller must not touch it afterwards.
int overlay_loader_commit_published(OverlayPublication *pub) {
    if (!pub) return 0;
    const uint64_t span = g_disc_hooks.host_span_begin();
    PlatDynLib *handle = pub->handle;
    pub->handle = nullptr;
    int result = 0;
    char canon[1024];
    // The conditions are tested again, since a freeze, a resimulation, a reset or a load of the
    // same path may have come after the prepare step.
    if (!s_load_freeze && !resimulating() && s_active && pub->path[0] && canonical_root() &&
        overlay_path_canonicalize(pub->path, canon, sizeof canon) && publishable_path(canon) &&
        !overlay_loaded_paths_contains(canon)) {
        result = load_traced(canon, handle);
        // load_one_dll_impl has taken the handle, closed or kept; clearing it prevents a second
        // close below.
        handle = nullptr;
    }
    if (handle) dynlib_close(handle);
    free(pub);
    g_disc_hooks.host_span_end(3, span, uint32_t(result));
    return result;
}

// For a publication that will not be committed. A committed one has already been freed and must
// not come here.
void overlay_loader_discard_prepared(OverlayPublication *pub) {
    if (!pub) return;
    if (pub->handle) dynlib_close(pub->handle);
    free(pub);
}

void overlay_loader_clear_checked(void) { s_nchecked = 0; }

void overlay_loader_set_load_freeze(int on) { s_load_freeze = on ? 1 : 0; }
int overlay_loader_load_frozen(void) { return s_load_freeze; }

// Gives the valid count, which registration raises only for code that matches memory, not the
// number of all candidates.
int overlay_loader_registered_count(void) { return s_valid_count; }

void overlay_loader_get_load_timing(uint64_t *total_us, uint64_t *max_us, uint64_t *last_us) {
    if (total_us) *total_us = s_load_total_us;
    if (max_us) *max_us = s_load_max_us;
    if (last_us) *last_us = s_load_last_us;
}

int32_t overlay_loader_range_link_count(void) { return s_range_link_n; }
int32_t overlay_loader_range_index_overflow(void) { return s_range_index_overflow; }
int overlay_loader_lazy_manifest_count(void) { return overlay_lazy_record_count(); }
uint64_t overlay_loader_candidate_overflow(void) { return s_cand_overflow; }
uint64_t overlay_loader_pair_aliases(void) { return s_pair_aliases; }

// Each output may be null and is then skipped. The strings are cut to the sizes given and stay
// terminated.
void overlay_loader_get_status(int *active, int *valid_count, int *checked_total, char *cache_dir,
                               int cache_dir_size, char *game_id, int game_id_size, uint32_t *checked,
                               int max_checked, int *checked_count, uint32_t *last_crc,
                               int *last_file_found) {
    if (active) *active = s_active;
    if (valid_count) *valid_count = s_valid_count;
    if (checked_total) *checked_total = s_nchecked;
    if (cache_dir && cache_dir_size > 0) snprintf(cache_dir, size_t(cache_dir_size), "%s", s_cache_dir);
    if (game_id && game_id_size > 0) snprintf(game_id, size_t(game_id_size), "%s", s_game_id);
    int n = 0;
    // Copies no more than the caller has room for: with 10 regions noted and room for 4,
    // checked_count is 4 while checked_total still says 10.
    for (; checked && n < max_checked && n < s_nchecked; ++n) checked[n] = s_checked[n];
    if (checked_count) *checked_count = n;
    if (last_crc) *last_crc = overlay_last_crc();
    if (last_file_found) *last_file_found = s_last_file_found;
}

}  // extern "C"

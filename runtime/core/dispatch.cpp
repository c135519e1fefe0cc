// The dispatcher: turns a guest address into a call of the right translated
// function (or a hook, the dirty-RAM dispatch, or the unknown-target
// fallback) and keeps going until the guest has nowhere further to go or a
// nested host call has come back to its stop address. Also the lookups over
// the game tables and the registration of the translator's tables.

#include "psx_dispatch.h"

#include <vector>

#include "core/direct_gate.h"
#include "core/dirty_ram.h"
#include "core/dispatch_neighbours.h"
#include "core/exec_neighbours.h"
#include "core/fntrace.h"
#include "core/interp_blocks.h"
#include "core/neighbour_services.h"
#include "psx_inline.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_traps.h"

extern "C" {

// The native-entry cache (an answer's text epoch is a memo slot's value): a
// hit skips the index, entry and memo reads, which miss the cache on a game
// that spreads its dispatches over its whole text.
NativeEntryCacheSlot g_native_entry_cache[PSX_NATIVE_ENTRY_CACHE_SLOTS];
uint32_t g_native_entry_tables_gen = 1;
int32_t g_psx_dispatch_depth;
int32_t g_psx_call_bail;
uint64_t g_psx_bail_first;
uint64_t g_psx_bail_flattened;
uint64_t g_psx_bail_resolved;
uint64_t g_dispatch_static_hits;
int32_t g_psx_cps_mode;
PsxDispatchHookFn g_psx_bios_hle_hook;
int32_t g_psx_bios_hle_vectors_only;
PsxDispatchHookFn g_psx_func_override_hook;
PsxKernelBlessFn g_psx_kernel_bless_check = psx_kernel_bless_dispatchable;
int32_t g_psx_direct_transfers = 1;
uint64_t g_psx_direct_transfer_count;
uint32_t g_psx_dispatch_stop_pc;
int32_t g_psx_direct_nest;
// Nonzero until the first refresh: nothing is assumed off before then.
uint32_t g_psx_direct_gate = 1;

const PsxGameDispatchTables kPsxDefaultGameTables = {
    nullptr, PSX_GAME_INDEX_BASE, 0, nullptr, 0, nullptr, 0, PSX_GAME_TEXT_LO, PSX_GAME_TEXT_HI,
};

const PsxBiosDispatchTable kPsxDefaultBiosTable = {
    nullptr,
    0,
    PSX_BIOS_KERNEL_RAM_LO,
    PSX_BIOS_KERNEL_RAM_HI,
    PSX_BIOS_KERNEL_ROM_LO,
    PSX_BIOS_KERNEL_ROM_HI,
    PSX_BIOS_KERNEL_ROM_DELTA,
    PSX_BIOS_SHELL_RAM_LO,
    PSX_BIOS_SHELL_RAM_HI,
    PSX_BIOS_SHELL_RAM_DELTA,
    PSX_BIOS_SHELL_ROM_LO,
    PSX_BIOS_SHELL_ROM_HI,
    PSX_BIOS_SHELL_CANON_DELTA,
    PSX_BIOS_ROM_LO,
    PSX_BIOS_ROM_HI,
};

}  // extern "C"

namespace {

const PsxGameDispatchTables *s_game = &kPsxDefaultGameTables;
const PsxBiosDispatchTable *s_bios = &kPsxDefaultBiosTable;
PsxBackendDispatchFn s_backend_dispatch = OpenBIOS_psx_dispatch;
PsxBackendDispatchCallFn s_backend_call = OpenBIOS_psx_dispatch_call;

constexpr uint32_t kT0 = 8;

// One memo slot per game table entry for its intact-text check (see
// dirty_ram_text_native_ok_ranges_memo), sized when the tables change.
std::vector<uint64_t> s_text_ok_memo;
// No BIOS table key lies in the game text window, so a game address needs
// no search of the BIOS table.
bool s_bios_clear_of_text;

// Direct-transfer targets that passed every test depending only on the
// target, the tables and the text epoch: game text clear of the BIOS table
// and the shell, above the low vectors and the call vectors, and an intact
// translated entry that the native-entry cache held for this epoch. A slot
// holds while its epoch is current; a change of tables empties them all.
struct DirectTargetSlot {
    uint32_t target;
    uint64_t epoch;
    const GameDispatchEntry *entry;
};
constexpr uint32_t kDirectTargetSlots = 512;
// An emptied slot names no address a transfer can have (a target is
// word-aligned; a zeroed slot holds no entry, so it refuses).
constexpr DirectTargetSlot kDirectTargetEmpty{~0u, 0, nullptr};
DirectTargetSlot s_direct_targets[kDirectTargetSlots];
// The game text lies below 2 MiB, so a text address is its own BIOS key
// whatever the RAM size: the slots need not follow the RAM mask.
bool s_direct_targets_usable;
// Both backends are this dispatcher's own.
bool s_backend_is_own = true;

inline bool in(uint32_t v, uint32_t lo, uint32_t hi) { return v - lo <= hi - lo; }
inline bool in_scratchpad(uint32_t a) { return a - 0x1F800000u < PSX_SCRATCHPAD_BYTES; }

// The entry for exactly this address, or null.
inline const GameDispatchEntry *game_lookup(uint32_t address) {
    const PsxGameDispatchTables *t = s_game;
    if (address & 3u) return nullptr;
    uint32_t word = ((address & 0x1FFFFFFFu) - t->index_base) >> 2;
    if (word >= t->index_words) return nullptr;
    uint32_t n = t->index[word];
    if (n == 0 || n > t->entry_count) return nullptr;
    const GameDispatchEntry *e = &t->entries[n - 1];
    return e->address == address ? e : nullptr;
}

// The entry's code ranges, or null when it has none (or they lie outside the
// range table).
inline const GameCodeRange *entry_ranges(const GameDispatchEntry *e) {
    const PsxGameDispatchTables *t = s_game;
    if (e->range_count == 0 || e->range_first > t->range_count ||
        e->range_count > t->range_count - e->range_first)
        return nullptr;
    return &t->ranges[e->range_first];
}

// The entry's intact-text check through its memo slot.
bool entry_text_ok(const GameDispatchEntry *e) {
    const GameCodeRange *r = entry_ranges(e);
    if (!r) return false;
    const size_t slot = size_t(e - s_game->entries);
    if (slot < s_text_ok_memo.size())
        return dirty_ram_text_native_ok_ranges_memo(r, e->range_count, &s_text_ok_memo[slot]) != 0;
    return dirty_ram_text_native_ok_ranges_from(r, e->range_count, e->address) != 0;
}

void note_tables_changed() {
    psx_direct_gate_refresh();
    s_text_ok_memo.assign(s_game->entry_count, 0);
    ++g_native_entry_tables_gen;
    for (DirectTargetSlot &m : s_direct_targets) m = kDirectTargetEmpty;
    s_direct_targets_usable = s_game->text_hi < 0x200000u;
    const PsxBiosDispatchTable *b = s_bios;
    uint32_t lo = 0, hi = b->entries ? b->count : 0;
    while (lo < hi) {  // first key at or above the window
        const uint32_t mid = lo + (hi - lo) / 2;
        if (b->entries[mid].key < s_game->text_lo)
            lo = mid + 1;
        else
            hi = mid;
    }
    s_bios_clear_of_text = s_game->text_lo <= s_game->text_hi &&
                           (!b->entries || lo == b->count || b->entries[lo].key > s_game->text_hi);
}

// The BIOS table key of a target (psx_bios_table_key).
inline uint32_t bios_key_of(uint32_t target) {
    const PsxBiosDispatchTable *b = s_bios;
    uint32_t phys = target & 0x1FFFFFFFu;
    if ((target & 0x1F800000u) == 0) {
        uint32_t key = phys & g_psx_ram_mask;
        if (in(key, b->shell_ram_lo, b->shell_ram_hi)) key += b->shell_ram_delta;
        return key;
    }
    if (in(phys, b->kernel_rom_lo, b->kernel_rom_hi)) return phys - b->kernel_rom_delta;
    return phys;
}

// The BIOS call vectors at 0xA0/0xB0/0xC0 normally hold a jump stub to the
// kernel's table handler; run it here instead of dispatching the vector.
bool vector_stub(CPUState *cpu, uint32_t target, uint32_t phys) {
    uint32_t w0 = cpu->read32(phys), w1 = cpu->read32(phys + 4);
    uint32_t w2 = cpu->read32(phys + 8), w3 = cpu->read32(phys + 12);
    uint32_t dest;
    uint32_t steps;
    if ((w0 & 0xFFFF0000u) == 0x3C080000u && (w1 & 0xFFFF0000u) == 0x25080000u && w2 == 0x01000008u &&
        w3 == 0) {
        dest = (w0 << 16) + uint32_t(int32_t(int16_t(w1 & 0xFFFFu)));
        steps = 4;
    } else if ((w0 & 0xFFFF0000u) == 0x24080000u && w1 == 0x01000008u && w2 == 0 && w3 == 0) {
        dest = uint32_t(int32_t(int16_t(w0 & 0xFFFFu)));
        steps = 3;
    } else {
        return false;
    }
    for (uint32_t i = 0; i < steps; ++i) {
        psx_icache_fetch(cpu, target + 4 * i);
        psx_cyc_step(cpu, i + 1 < steps ? (1u << kT0) : 0u);
    }
    cpu->gpr[kT0] = dest;
    cpu->pc = dest;
    return true;
}

// The BIOS table step: search, blessing, the segment-miss note, the call.
void dispatch_bios(CPUState *cpu, uint32_t target, uint32_t stop_pc) {
    const PsxBiosDispatchTable *b = s_bios;
    uint32_t key = bios_key_of(target);
    int32_t i = s_bios_clear_of_text && in(key, s_game->text_lo, s_game->text_hi)
                    ? -1
                    : psx_bios_table_search(b->entries, b->count, key, nullptr);
    bool kernel = in(key, b->kernel_ram_lo, b->kernel_ram_hi);
    if (i >= 0 && kernel && !g_psx_kernel_bless_check(key)) i = -1;
    if (i < 0) {
        if (!dirty_ram_dispatch(cpu, target, stop_pc)) psx_unknown_dispatch(cpu, target, key);
        return;
    }
    g_debug_current_func_addr = key;
    g_core_debug_hooks.debug_server_trace_dispatch(key);
    uint32_t canonical = 0;
    bool has_canonical = true;
    if (kernel)
        canonical = key;
    else if (in(key, b->shell_rom_lo, b->shell_rom_hi))
        canonical = key + b->shell_canon_delta;
    else if (in(key, b->rom_lo, b->rom_hi))
        canonical = key | 0xA0000000u;
    else
        has_canonical = false;
    if (has_canonical && (target ^ canonical) > 0x1FFFFFFFu)
        psx_segment_miss_record_kind(target, canonical, cpu->gpr[31], cpu->gpr[29], uint32_t(s_frame_count),
                                     1);
    b->entries[i].fn(cpu);
    ++g_dispatch_static_hits;
}

// One dispatch step: hooks, the dirty-RAM dispatch where it goes first, the
// BIOS table. Leaves the next address in cpu->pc.
void dispatch_one(CPUState *cpu, uint32_t target, uint32_t stop_pc) {
    fntrace_record_quick(cpu, target);
    cpu->pc = 0;
    uint32_t phys = target & 0x1FFFFFFFu;
    if (g_psx_mod_guest_functions && g_core_mod_hooks.psx_mod_dispatch_guest_function(cpu, target)) return;
    if (PsxDispatchHookFn hle = g_psx_bios_hle_hook;
        hle && (!g_psx_bios_hle_vectors_only || in(phys, 0xA0u, 0xC0u))) {
        if (hle(cpu, phys)) {
            cpu->pc = cpu->gpr[31];
            return;
        }
    }
    if (((target & 0x1FFFFFEFu) == 0xA0u || phys == 0xC0u) && vector_stub(cpu, target, phys)) return;
    if (PsxDispatchHookFn ov = g_psx_func_override_hook) {
        if (ov(cpu, phys)) {
            cpu->pc = cpu->gpr[31];
            return;
        }
    }
    const bool in_text = in(phys, s_game->text_lo, s_game->text_hi);
    const bool shell = in(phys, s_bios->shell_ram_lo, s_bios->shell_ram_hi);
    if (in_text && !shell) {
        // Game text, where most dispatches go: the dirty-RAM dispatch first
        // for dirty code; then, with no BIOS key in the text window, the
        // table's miss without the search. With the key in the window and
        // the window clear of BIOS keys, both ways start with the dirty-RAM
        // dispatch, and dirty code that it refused is offered to it once
        // more, as the table's miss.
        const uint32_t key = bios_key_of(target);
        if (s_bios_clear_of_text && in(key, s_game->text_lo, s_game->text_hi)) {
            if (dirty_ram_dispatch(cpu, target, stop_pc)) return;
            if (dirty_ram_is_dirty(phys) && dirty_ram_dispatch(cpu, target, stop_pc)) return;
            psx_unknown_dispatch(cpu, target, key);
            return;
        }
        if (dirty_ram_is_dirty(phys) && dirty_ram_dispatch(cpu, target, stop_pc)) return;
        dispatch_bios(cpu, target, stop_pc);
        return;
    }
    const bool started = fntrace_is_game_started() != 0;
    const bool first = (started && shell) || (in_text && shell && dirty_ram_text_native_ok(phys)) ||
                       (in_text && dirty_ram_is_dirty(phys));
    if (first && dirty_ram_dispatch(cpu, target, stop_pc)) return;
    dispatch_bios(cpu, target, stop_pc);
}

// The tests of the moment, the same for every target above the vectors:
// the body making the transfer runs as the dispatcher runs translated code
// (its scope's flags set, one body deep); no escape or bail waits for the
// dispatcher's look after the step; the host stack has room; no hook,
// watch or shortcut acts on every target. The first part holds for any
// gate word; the rest is what a zero gate word stands for. back: the way
// into a caller's body after its callee's run, whose call found the nest
// within its bound (every nested step restores the nest, as fiber switches
// and deliveries do).
inline bool direct_moment_open_ungated(int32_t bb_depth, bool back = false) {
    return g_psx_cyc_bb_defer == bb_depth && g_dirty_interp_active == 1 && g_exec_phase == 3 &&
           (g_rfe_escape_pending | uint32_t(g_psx_call_bail)) == 0 &&
           (back || g_psx_direct_nest < PSX_DIRECT_NEST_MAX);
}
inline bool direct_moment_open(int32_t bb_depth) {
    return g_psx_direct_transfers && direct_moment_open_ungated(bb_depth) && s_backend_is_own &&
           !g_psx_mod_guest_functions && !g_psx_func_override_hook && !g_ls_func_watch &&
           g_core_native_hooks.psx_vsync_query_hle_try == kCoreNativeHookDefaults.psx_vsync_query_hle_try;
}

// The rest of the test for a target without a current slot; fills its slot
// when the answer may be kept.
__attribute__((noinline)) const GameDispatchEntry *direct_entry_first_look(const CPUState *cpu,
                                                                           uint32_t target, uint64_t epoch,
                                                                           DirectTargetSlot &m) {
    const uint32_t phys = target & 0x1FFFFFFFu;
    const uint32_t key = bios_key_of(target);
    if (g_psx_bios_hle_hook && (!g_psx_bios_hle_vectors_only || in(phys, 0xA0u, 0xC0u))) return nullptr;
    if (!in(phys, s_game->text_lo, s_game->text_hi) || in(phys, s_bios->shell_ram_lo, s_bios->shell_ram_hi) ||
        !s_bios_clear_of_text || !in(key, s_game->text_lo, s_game->text_hi))
        return nullptr;
    if (!fntrace_hook_point_quiet(cpu, target)) return nullptr;
    const GameDispatchEntry *e = dirty_ram_quick_entry(target);
    const NativeEntryCacheSlot &c = g_native_entry_cache[(target >> 2) & (PSX_NATIVE_ENTRY_CACHE_SLOTS - 1)];
    if (e && s_direct_targets_usable && phys > 0xC0u && c.address == target && c.epoch == epoch &&
        c.tables_gen == g_native_entry_tables_gen && c.entry == e)
        m = DirectTargetSlot{target, epoch, e};
    return e;
}

// The entry a direct transfer to target runs, or null when the dispatcher
// would do anything with it beyond its quick route for intact game text:
// the moment is open (above); target is not the frame's stop address; the
// hook point is quiet for it and no hook, watch, span or shortcut acts on
// it. bb_depth: the body depth the dispatcher would see there (1 inside the
// caller's body, 0 once the callee left). This is the whole test, for a
// moment when the gate word or the text translation's watch is on.
__attribute__((noinline)) const GameDispatchEntry *dispatch_direct_entry_watched(const CPUState *cpu,
                                                                                 uint32_t target,
                                                                                 int32_t bb_depth) {
    if (!direct_moment_open(bb_depth) || target == g_psx_dispatch_stop_pc ||
        (g_psx_mod_dispatch_watch && (target & 0x1FFFFFFFu) == g_psx_mod_dispatch_watch_phys))
        return nullptr;
    const uint64_t epoch = psx_native_entry_epoch();
    DirectTargetSlot &m = s_direct_targets[(target >> 2) & (kDirectTargetSlots - 1)];
    if (m.target != target || m.epoch != epoch) return direct_entry_first_look(cpu, target, epoch, m);
    // Above the call vectors the HLE hook acts only when it takes every
    // address.
    if (g_psx_bios_hle_hook && !g_psx_bios_hle_vectors_only) return nullptr;
    if (!fntrace_hook_point_quiet_above_vectors(cpu)) return nullptr;
    return dirty_ram_quick_open(target) ? m.entry : nullptr;
}

// The same test where the gate word is zero and the text translation's
// watch off: of the hook point's quiet test only the stack domain and the
// flattened bails remain to look at. On the way back into a caller (bb_depth
// 0) the direct nest and the dispatch depth are those its call's test found
// (nested steps restore both, as fiber switches and deliveries do): of the
// recursion guard's test only the span remains.
__attribute__((always_inline)) inline const GameDispatchEntry *dispatch_direct_entry(const CPUState *cpu,
                                                                                     uint32_t target,
                                                                                     int32_t bb_depth) {
    if (__builtin_expect(
            (g_psx_direct_gate | uint32_t(g_core_text_dispatch_watch.load(std::memory_order_relaxed))) != 0,
            0))
        return dispatch_direct_entry_watched(cpu, target, bb_depth);
    const bool back = bb_depth == 0;
    if (!direct_moment_open_ungated(bb_depth, back) || target == g_psx_dispatch_stop_pc) return nullptr;
    const uint64_t epoch = psx_native_entry_epoch();
    DirectTargetSlot &m = s_direct_targets[(target >> 2) & (kDirectTargetSlots - 1)];
    if (__builtin_expect(m.target != target || m.epoch != epoch, 0))
        return direct_entry_first_look(cpu, target, epoch, m);
    if (__builtin_expect(
            ((cpu->gpr[29] ^ g_spdom_prev_sp) > 0xFFFFu) | (g_psx_bail_flattened != g_fntrace_last_flat), 0))
        return nullptr;
    return (back ? !dirty_ram_in_span(target) : dirty_ram_quick_open(target)) ? m.entry : nullptr;
}

// The entry's run as the dispatcher makes it, counted as a direct
// transfer. now: the current cycle count. shortcut_off: nothing ran since
// the transfer's test, which found the vertical-blank query shortcut the
// default one.
__attribute__((always_inline)) inline void dispatch_direct_enter(CPUState *cpu, const GameDispatchEntry *e,
                                                                 uint64_t now, bool shortcut_off) {
    cpu->pc = 0;
    ++g_psx_direct_transfer_count;
    ++g_psx_direct_nest;
    psx_dispatch_game_entry_at(cpu, e, now, shortcut_off);
    --g_psx_direct_nest;
}

// The same step where the body's exit commits cycles (and so may service
// devices, which could wake the hook point).
__attribute__((noinline)) void dispatch_direct_run_committing(CPUState *cpu, uint32_t target,
                                                              const GameDispatchEntry *e) {
    psx_cyc_bb_defer_end();
    fntrace_record_quick(cpu, target);
    dispatch_direct_enter(cpu, e, psx_get_cycle_count(), false);
}

// The dispatcher's step for a direct transfer's target: the caller's body
// is left, the hook point records the target, the entry runs. e: what
// dispatch_direct_entry(cpu, target, 1) answered just before.
__attribute__((always_inline)) inline void dispatch_direct_run(CPUState *cpu, uint32_t target,
                                                               const GameDispatchEntry *e) {
    // The test just made found the hook point quiet for target and the mod
    // watch off it. Only cycles committed at the body's exit could change
    // that; without them the exit is the depth's step alone, the record is
    // the tail's, and with nothing pending the current count is the
    // committed one until the entry's check.
    if (__builtin_expect(psx_cyc_batch_flush_commits_limited(), 0)) {
        dispatch_direct_run_committing(cpu, target, e);
        return;
    }
    // The transfer's test found the body one deep: its exit leaves none.
    g_psx_cyc_bb_defer = 0;
    const uint64_t now = psx_cycle_count;
    fntrace_tail_append_at(target, cpu->gpr[31], cpu->gpr[29], now);
    dispatch_direct_enter(cpu, e, now, true);
}

int dispatch_frame_loop(CPUState *cpu, uint32_t target, uint32_t stop_pc);

int finish(CPUState *cpu, int32_t entry_depth, uint32_t stop_pc) {
    cpu->pc = 0;
    --g_psx_dispatch_depth;
    if (entry_depth > 0) return 0;
    psx_check_interrupts_at(cpu, stop_pc);
    if (cpu->pc == stop_pc) cpu->pc = 0;
    return 0;
}

}  // namespace

extern "C" {

void psx_dispatch_register_game_tables(const PsxGameDispatchTables *tables) {
    s_game = tables ? tables : &kPsxDefaultGameTables;
    dirty_ram_set_code_ranges(s_game->ranges, s_game->range_count);
    note_tables_changed();
    // Interpreted blocks end before function entries of these tables.
    interp_blocks_forget();
}
void psx_dispatch_register_bios_table(const PsxBiosDispatchTable *table) {
    s_bios = table ? table : &kPsxDefaultBiosTable;
    note_tables_changed();
}
const PsxGameDispatchTables *psx_dispatch_game_tables(void) { return s_game; }
const PsxBiosDispatchTable *psx_dispatch_bios_table(void) { return s_bios; }

void psx_cps_mark_bios_ctor(void) { g_psx_cps_mode = 1; }
void psx_cps_mark_game_ctor(void) { g_psx_cps_mode = 1; }

int32_t psx_bios_table_search(const BiosDispatchEntry *table, uint32_t count, uint32_t key,
                              uint32_t *first_probe) {
    if (count == 0 || !table) return -1;
    uint32_t lo = 0, hi = count - 1;
    bool first = true;
    while (lo <= hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (first && first_probe) *first_probe = mid;
        first = false;
        uint32_t k = table[mid].key;
        if (k == key) return int32_t(mid);
        if (k < key) {
            lo = mid + 1;
        } else {
            if (mid == 0) break;
            hi = mid - 1;
        }
    }
    return -1;
}

int32_t psx_bios_table_find(uint32_t key) {
    return psx_bios_table_search(s_bios->entries, s_bios->count, key, nullptr);
}

uint32_t psx_bios_table_key(uint32_t target) { return bios_key_of(target); }

void psx_direct_gate_refresh(void) {
    const CoreDebugHooks &debug = g_core_debug_hooks;
    const bool on[] = {
        !g_psx_direct_transfers,
        !s_backend_is_own,
        g_psx_mod_guest_functions != 0,
        g_psx_func_override_hook != nullptr,
        g_ls_func_watch != 0,
        g_core_native_hooks.psx_vsync_query_hle_try != kCoreNativeHookDefaults.psx_vsync_query_hle_try,
        g_psx_mod_dispatch_watch != 0,
        g_psx_bios_hle_hook && !g_psx_bios_hle_vectors_only,
        g_fntrace_own_watch != 0,
        debug.debug_server_log_call_entry_cpu != kCoreDebugHookDefaults.debug_server_log_call_entry_cpu,
        debug.parity_trace_is_armed != kCoreDebugHookDefaults.parity_trace_is_armed,
    };
    uint32_t gate = 0;
    for (uint32_t i = 0; i < sizeof on / sizeof on[0]; ++i) gate |= uint32_t(on[i]) << i;
    g_psx_direct_gate = gate;
}

int psx_dispatch_direct_call(CPUState *cpu, uint32_t ret, PsxTranslatedFn self) {
    const uint32_t target = cpu->pc;
    const GameDispatchEntry *e = dispatch_direct_entry(cpu, target, 1);
    if (!e) return 0;
    dispatch_direct_run(cpu, target, e);
    // Back from the callee: continue at ret inside the caller only where the
    // dispatcher would enter the caller's body at ret by its quick route.
    if (cpu->pc != ret) return 2;
    const GameDispatchEntry *back = dispatch_direct_entry(cpu, ret, 0);
    if (!back || back->fn != self || back->resume_pc != ret) return 2;
    // The hook point is quiet for ret and the mod watch is not on it (the
    // test just made): its record is the tail's.
    const uint64_t now = psx_get_cycle_count_limited();
    fntrace_tail_append_at(ret, cpu->gpr[31], cpu->gpr[29], now);
    cpu->pc = 0;
    psx_check_interrupts_dispatch_entry_at(cpu, ret, now);
    // The body's entry at its resume point.
    ++g_psx_cyc_bb_defer;
    cpu->pc = 0;
    return 1;
}

int psx_dispatch_direct_jump(CPUState *cpu, PsxTranslatedFn self) {
    const uint32_t target = cpu->pc;
    const GameDispatchEntry *e = dispatch_direct_entry(cpu, target, 1);
    // A jump back into the body itself stays with the dispatcher (a loop
    // through a jump table would otherwise nest a frame per pass).
    if (!e || e->fn == self) return 0;
    dispatch_direct_run(cpu, target, e);
    return 2;
}

int psx_dispatch_impl(CPUState *cpu, uint32_t target, uint32_t stop_pc) {
    const uint32_t outer_stop = g_psx_dispatch_stop_pc;
    g_psx_dispatch_stop_pc = stop_pc;
    const int result = dispatch_frame_loop(cpu, target, stop_pc);
    g_psx_dispatch_stop_pc = outer_stop;
    return result;
}

}  // extern "C"

namespace {

int dispatch_frame_loop(CPUState *cpu, uint32_t target, uint32_t stop_pc) {
    const int32_t entry_depth = g_psx_dispatch_depth++;
    const uint32_t saved_sp = cpu->gpr[29];
    for (;;) {
        dispatch_one(cpu, target, stop_pc);
        if (g_rfe_escape_pending) psx_rfe_escape_check(cpu);
        if (g_psx_call_bail) {
            if (stop_pc != 0 && cpu->pc == stop_pc && cpu->gpr[29] == saved_sp) {
                g_psx_call_bail = 0;
                ++g_psx_bail_resolved;
                return finish(cpu, entry_depth, stop_pc);
            }
            if (entry_depth > 0) {
                --g_psx_dispatch_depth;
                return 0;
            }
            g_psx_call_bail = 0;
            ++g_psx_bail_flattened;
            target = cpu->pc;
            continue;
        }
        uint32_t pc = cpu->pc;
        if (pc != 0) {
            if (stop_pc == 0 || pc != stop_pc) {
                target = pc;
                continue;
            }
            uint32_t sp = cpu->gpr[29];
            if (sp == saved_sp || (in_scratchpad(saved_sp) != in_scratchpad(sp) && cpu->gpr[31] == stop_pc))
                return finish(cpu, entry_depth, stop_pc);
            target = stop_pc;
            continue;
        }
        if (stop_pc == 0) {
            --g_psx_dispatch_depth;
            if (entry_depth == 0) psx_check_interrupts(cpu);
            return 0;
        }
        target = cpu->gpr[31];
        if (cpu->gpr[29] == saved_sp && target == stop_pc) return finish(cpu, entry_depth, stop_pc);
        // The guest abandoned the nested call: unwind the nested frames one
        // by one; the outermost continues where the guest went.
        cpu->pc = target;
        g_psx_call_bail = 1;
        ++g_psx_bail_first;
        if (entry_depth > 0) {
            --g_psx_dispatch_depth;
            return 0;
        }
        g_psx_call_bail = 0;
        ++g_psx_bail_flattened;
    }
}

}  // namespace

extern "C" {

int OpenBIOS_psx_dispatch(CPUState *cpu, uint32_t target) { return psx_dispatch_impl(cpu, target, 0); }
int OpenBIOS_psx_dispatch_call(CPUState *cpu, uint32_t target, uint32_t stop_pc) {
    return psx_dispatch_impl(cpu, target, stop_pc);
}

void psx_dispatch_set_backend(PsxBackendDispatchFn dispatch, PsxBackendDispatchCallFn call) {
    s_backend_dispatch = dispatch;
    s_backend_call = call;
    s_backend_is_own = dispatch == OpenBIOS_psx_dispatch && call == OpenBIOS_psx_dispatch_call;
    psx_direct_gate_refresh();
}

__attribute__((weak)) void psx_dispatch(CPUState *cpu, uint32_t address) {
    if (PsxBackendDispatchFn f = s_backend_dispatch) f(cpu, address);
}
__attribute__((weak)) void psx_dispatch_call(CPUState *cpu, uint32_t target, uint32_t stop_pc) {
    if (PsxBackendDispatchCallFn f = s_backend_call) f(cpu, target, stop_pc);
}

const GameDispatchEntry *psx_game_native_entry(uint32_t address) {
    NativeEntryCacheSlot &c = g_native_entry_cache[(address >> 2) & (PSX_NATIVE_ENTRY_CACHE_SLOTS - 1)];
    const uint64_t epoch = psx_native_entry_epoch();
    if (c.address == address && c.epoch == epoch && c.tables_gen == g_native_entry_tables_gen && c.entry)
        return c.entry;
    // Every game function forced through the interpreter: no text passes.
    if (dirty_ram_force_interp()) return nullptr;
    const GameDispatchEntry *e = game_lookup(address);
    if (!e || !entry_text_ok(e)) return nullptr;
    // Only memoised answers are kept: a yes from the memo holds until the
    // epoch moves, and so does this one.
    const size_t slot = size_t(e - s_game->entries);
    if (slot < s_text_ok_memo.size() && s_text_ok_memo[slot] == epoch)
        c = NativeEntryCacheSlot{address, g_native_entry_tables_gen, epoch, e};
    return e;
}

void psx_dispatch_game_entry(CPUState *cpu, const GameDispatchEntry *e) {
    psx_dispatch_game_entry_inline(cpu, e);
}

int psx_dispatch_game_compiled(CPUState *cpu, uint32_t address) {
    const GameDispatchEntry *e = psx_game_native_entry(address);
    if (!e) return 0;
    psx_dispatch_game_entry(cpu, e);
    return 1;
}

int psx_game_text_native_ok(uint32_t address) { return psx_game_native_entry(address) ? 1 : 0; }

int psx_game_text_native_ok_full(uint32_t address) {
    const GameDispatchEntry *e = game_lookup(address);
    if (!e) return 0;
    const GameCodeRange *r = entry_ranges(e);
    return r && dirty_ram_text_native_ok_ranges(r, e->range_count) ? 1 : 0;
}

int psx_game_is_function_entry(uint32_t address) { return game_lookup(address) ? 1 : 0; }

int psx_game_address_in_text(uint32_t address) {
    return in(address & 0x1FFFFFFFu, s_game->text_lo, s_game->text_hi) ? 1 : 0;
}

int psx_build_idle_wait_configure(void) { return -1; }

void interp_init(void) {}
void interp_break_clear_all(void) {}
void interp_trace_enable(void) {}
int interp_step(void) { return 0; }
int interp_run(void) { return 0; }
int interp_hit_breakpoint(void) { return 0; }
int interp_break_remove(void) { return 0; }
int interp_trace_count(void) { return 0; }
int interp_trace_get(void) { return 0; }
uint32_t interp_break_add(void) { return 0xFFFFFFFFu; }

}  // extern "C"

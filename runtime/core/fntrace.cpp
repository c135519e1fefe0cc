// The per-dispatch hook point (trace rings, game-start detection, function
// trace arming) and the dispatch-miss log.

#include "core/fntrace.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/direct_gate.h"
#include "core/dirty_ram.h"
#include "core/dispatch_neighbours.h"
#include "core/exec_neighbours.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_memory.h"
#include "psx_traps.h"

// Runs the full per-dispatch work when the inline quiet test in the header declines, and keeps a
// separate log of calls that found a body only under another segment. A dispatch passes through
// the trace rings, the optional hooks, game-start detection and the armed-target trace, in that
// order. Arming and game-start state collapse into g_fntrace_own_watch, so functions that change
// them finish by calling refresh_own_watch. Each ring is indexed by a growing sequence number
// masked with its length, which therefore must be a power of two.
extern "C" void memory_clear_low_boot_scratch(void);

namespace {

uint32_t s_game_entry_phys;
uint32_t s_game_started;
uint32_t s_arm_targets[PSX_FNTRACE_ARM_MAX];
uint32_t s_arm_count;
int s_arm_record_all;
int s_fntrace_all = -1;  // PSX_FNTRACE_ALL, read once

// Search order for psx_segment_miss_home: the first alias with a body wins, so reordering these
// changes which home is reported.
constexpr uint32_t kSegments[3] = {0x00000000u, 0x80000000u, 0xA0000000u};

SegmentMissEvent s_miss_ring[PSX_SEGMENT_MISS_RING_LEN];
uint64_t s_seq;
struct UniqueMiss {
    uint32_t target;
    uint32_t home;
    uint32_t kind;
    uint64_t count;
};
// Open-addressed table keyed by target; a zero target marks a free slot.
UniqueMiss s_unique[PSX_SEGMENT_MISS_TABLE_LEN];
uint32_t s_unique_count;

inline bool fntrace_all_env() {
    if (s_fntrace_all < 0) {
        const char *v = std::getenv("PSX_FNTRACE_ALL");
        s_fntrace_all = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return s_fntrace_all != 0;
}

// Compares full addresses, so arming 0x80010000 does not match a call to 0xA0010000.
bool is_armed(uint32_t target) {
    for (uint32_t i = 0; i < s_arm_count; ++i)
        if (s_arm_targets[i] == target) return true;
    return false;
}

// Follows two guest pointers: the word at 0x80000108, then the first word of the block it points
// to, moved into KSEG0. Returns 0 if a read fails or the first pointer is null.
uint32_t peek_current_tcb() {
    uint32_t pcb = 0, tcb = 0;
    if (!psx_peek_word(0x80000108u, &pcb) || pcb == 0) return 0;
    if (!psx_peek_word((pcb & 0x1FFFFFFFu) | 0x80000000u, &tcb)) return 0;
    return tcb;
}

// Accepts the exact entry in any segment or, once a text image is registered, an address in the
// game text that passes the native check. A zero entry turns detection off.
bool game_start_target(uint32_t target) {
    if (s_game_started || s_game_entry_phys == 0) return false;
    if ((target & 0x1FFFFFFFu) == s_game_entry_phys) return true;
    return dirty_ram_text_image_registered() && psx_game_address_in_text(target) &&
           psx_game_text_native_ok(target);
}

// Whether a dispatch needs more than the dispatch tail for fntrace's own
// reasons: arming, the all-targets switch (or its first read), or a game
// start that is still to come.
void refresh_own_watch() {
    // The unread value -1 counts as armed here. That keeps the watch up until a full dispatch has
    // read the environment variable.
    const bool armed = s_arm_count || s_arm_record_all || s_fntrace_all != 0;
    const bool start_pending = !s_game_started && s_game_entry_phys;
    const uint32_t own = (armed || start_pending) ? 1 : 0;
    // This runs on every full dispatch, so the direct gate is refreshed only when the answer
    // flips.
    if (own == g_fntrace_own_watch) return;
    g_fntrace_own_watch = own;
    psx_direct_gate_refresh();
}

// The flag is set first, so refresh_own_watch sees the start as settled and later targets no
// longer match. The boot-state capture comes last, after the baseline and low scratch memory have
// been cleared.
void mark_started(CPUState *cpu) {
    s_game_started = 1;
    refresh_own_watch();
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    cdrom_notify_game_started();
    g_core_savestate_hooks.boot_state_trigger_capture(cpu);
}

}  // namespace

extern "C" {

DispatchTailRecord g_disp_tail[PSX_DISP_TAIL_LEN];
uint64_t g_disp_tail_seq;
SpDomainRecord g_spdom_ring[PSX_SPDOM_RING_LEN];
uint64_t g_spdom_seq;
FnTraceRecord g_fntrace_ring[PSX_FNTRACE_RING_LEN];
uint64_t g_fntrace_seq;
int g_insn_log_frozen;
// Starts at 1 so that the first dispatch takes the full path.
uint32_t g_fntrace_own_watch = 1;
uint32_t g_spdom_prev_sp;
uint64_t g_fntrace_last_flat;

void fntrace_record(CPUState *cpu, uint32_t target) {
    fntrace_mod_watch(target);
    fntrace_record_after_mods(cpu, target);
}

// Separate from fntrace_record because the inline path has already run the mod watch and must not
// run it twice.
void fntrace_record_after_mods(CPUState *cpu, uint32_t target) {
    const uint32_t ra = cpu->gpr[31], sp = cpu->gpr[29];
    fntrace_tail_append(target, ra, sp);
    // True when the upper 16 bits differ. Moving from 0x801FFF00 to 0x801F0010 gives 0xFF10 and is
    // ignored, while 0x801F0000 to 0x801EFFF8 gives 0x1FFF8 and counts, although the two are 8
    // bytes apart.
    if ((sp ^ g_spdom_prev_sp) > 0xFFFFu) {
        // A zero previous value means there is nothing to compare with yet, so the first stack
        // pointer only sets the baseline.
        if (g_spdom_prev_sp != 0) {
            SpDomainRecord &d = g_spdom_ring[g_spdom_seq & (PSX_SPDOM_RING_LEN - 1)];
            d.seq = g_spdom_seq;
            d.cycle = psx_get_cycle_count();
            d.prev_sp = g_spdom_prev_sp;
            d.new_sp = sp;
            d.target = target;
            d.ra = ra;
            d.tcb = peek_current_tcb();
            d.host_frame = uint32_t(s_frame_count);
            ++g_spdom_seq;
        }
        g_spdom_prev_sp = sp;
    }
    if (g_core_text_dispatch_watch.load(std::memory_order_relaxed))
        g_core_text_hooks.text_xlate_on_dispatch(cpu, target);
    // A pointer that differs from the default means a provider is installed.
    if (g_core_debug_hooks.debug_server_log_call_entry_cpu !=
        kCoreDebugHookDefaults.debug_server_log_call_entry_cpu)
        g_core_debug_hooks.debug_server_log_call_entry_cpu(cpu, target);
    if (g_core_debug_hooks.parity_trace_is_armed != kCoreDebugHookDefaults.parity_trace_is_armed &&
        g_core_debug_hooks.parity_trace_is_armed())
        g_core_debug_hooks.parity_trace_record(0, target, ra, sp, target, parity_rw_cb, cpu);
    // Catching up to the current count yields one record, however many bails happened since the
    // last look.
    if (g_psx_bail_flattened != g_fntrace_last_flat) {
        g_fntrace_last_flat = g_psx_bail_flattened;
        psx_bail_record(g_debug_current_func_addr, sp, target, ra);
    }
    if (__builtin_expect(game_start_target(target), 0)) mark_started(cpu);
    // Sampled before the freeze below, so the call into the low vectors that triggers it can still
    // be traced; later calls are left out while the flag stays set.
    bool was_frozen = g_insn_log_frozen != 0;
    if ((target & 0x1FFFFFFFu) < 0x40u) g_insn_log_frozen = 1;
    if ((s_arm_record_all || s_arm_count || fntrace_all_env()) && !was_frozen &&
        (s_arm_record_all || fntrace_all_env() || is_armed(target))) {
        FnTraceRecord &f = g_fntrace_ring[g_fntrace_seq & (PSX_FNTRACE_RING_LEN - 1)];
        f.host_frame = uint32_t(s_frame_count);
        f.target = target;
        f.ra = ra;
        f.a0 = cpu->gpr[4];
        f.a1 = cpu->gpr[5];
        f.a2 = cpu->gpr[6];
        f.a3 = cpu->gpr[7];
        f.s3 = cpu->gpr[19];
        f.sp = sp;
        ++g_fntrace_seq;
    }
    // Needed even when nothing was armed: the environment read above may have settled -1 to 0,
    // which lets later dispatches take the quiet path.
    refresh_own_watch();
}

void fntrace_set_game_range(uint32_t entry) {
    s_game_entry_phys = entry & 0x1FFFFFFFu;
    s_game_started = 0;
    refresh_own_watch();
}

int fntrace_is_game_started(void) { return s_game_started != 0; }
// Sets the flag without the side effects of mark_started, so no memory is cleared and no boot
// state is captured.
void fntrace_restore_game_started(int started) {
    s_game_started = started != 0;
    refresh_own_watch();
}

void fntrace_maybe_mark_game_started(CPUState *cpu, uint32_t target) {
    if (__builtin_expect(game_start_target(target), 0)) mark_started(cpu);
}

void fntrace_mark_game_started(CPUState *cpu) {
    if (!s_game_started) mark_started(cpu);
}

// Zero disarms everything and 0xFFFFFFFF records every target. Duplicates, and new addresses once
// 32 are held, are dropped silently.
void fntrace_arm(uint32_t target) {
    if (target == 0) {
        s_arm_count = 0;
        s_arm_record_all = 0;
    } else if (target == 0xFFFFFFFFu) {
        s_arm_record_all = 1;
    } else if (!is_armed(target) && s_arm_count < PSX_FNTRACE_ARM_MAX) {
        s_arm_targets[s_arm_count++] = target;
    }
    refresh_own_watch();
}

void fntrace_arm_clear(void) { fntrace_arm(0); }
uint32_t fntrace_arm_count(void) { return s_arm_count; }
uint32_t fntrace_arm_get(uint32_t i) { return i < s_arm_count ? s_arm_targets[i] : 0; }
int fntrace_arm_all(void) { return s_arm_record_all; }
// Rewinds the sequence number; old records stay in memory until overwritten.
void fntrace_clear(void) { g_fntrace_seq = 0; }

void fntrace_arm_from_env(const char *name) {
    const char *v = name ? std::getenv(name) : nullptr;
    if (!v) return;
    const char *p = v;
    while (*p) {
        while (*p && std::strchr(" \t\r\n,;", *p)) ++p;
        if (!*p) break;
        const char *start = p;
        while (*p && !std::strchr(" \t\r\n,;", *p)) ++p;
        size_t len = size_t(p - start);
        char tok[64];
        // Tokens of 64 characters or more are skipped whole, since p already stands past them.
        if (len >= sizeof tok) continue;
        std::memcpy(tok, start, len);
        tok[len] = '\0';
        if (len == 3 && std::toupper(uint8_t(tok[0])) == 'A' && std::toupper(uint8_t(tok[1])) == 'L' &&
            std::toupper(uint8_t(tok[2])) == 'L') {
            s_arm_record_all = 1;
            refresh_own_watch();
            continue;
        }
        char *end = nullptr;
        // Base 0 takes 0x as hexadecimal and a leading 0 as octal, so "010" is 8. A token "0"
        // reaches fntrace_arm as a clear and drops what earlier tokens armed.
        unsigned long long value = std::strtoull(tok, &end, 0);
        if (end == tok || *end != '\0' || tok[0] == '-' || tok[0] == '+') continue;
        fntrace_arm(uint32_t(value));
    }
}

uint32_t parity_host_frame(void) { return uint32_t(s_frame_count); }
uint64_t parity_host_cycle(void) { return psx_get_cycle_count(); }
uint32_t parity_rw_cb(CPUState *cpu, uint32_t addr) { return cpu->read32(addr); }

uint32_t psx_segment_miss_home(uint32_t target, SegmentHasBodyFn has_body) {
    if (!has_body) return 0;
    uint32_t low = target & 0x1FFFFFFFu;
    for (uint32_t seg : kSegments) {
        uint32_t alias = seg | low;
        if (alias == target) continue;
        if (has_body(alias)) return alias;
    }
    return 0;
}

// Returns 0 and logs nothing when the target has its own body or no alias has one.
uint32_t psx_segment_miss_note(uint32_t target, SegmentHasBodyFn has_body, uint32_t ra, uint32_t sp,
                               uint32_t stamp) {
    if (!has_body || has_body(target)) return 0;
    uint32_t home = psx_segment_miss_home(target, has_body);
    if (home) psx_segment_miss_record_kind(target, home, ra, sp, stamp, 0);
    return home;
}

void psx_segment_miss_record(uint32_t target, uint32_t home, uint32_t ra, uint32_t sp, uint32_t stamp) {
    psx_segment_miss_record_kind(target, home, ra, sp, stamp, 0);
}

void psx_segment_miss_record_kind(uint32_t target, uint32_t home, uint32_t ra, uint32_t sp, uint32_t stamp,
                                  uint32_t kind) {
    SegmentMissEvent &e = s_miss_ring[s_seq & (PSX_SEGMENT_MISS_RING_LEN - 1)];
    e.seq = s_seq;
    e.target = target;
    e.home = home;
    e.ra = ra;
    e.sp = sp;
    e.stamp = stamp;
    e.kind = kind;
    ++s_seq;
    // Zero marks a free slot, so such a miss stays in the ring but is not counted by target.
    if (target == 0) return;
    for (uint32_t i = 0; i < PSX_SEGMENT_MISS_TABLE_LEN; ++i) {
        // Linear probing from the word address: 0x80010010 and 0x80011010 both start at slot 4, so
        // the second to arrive moves to slot 5. With the table full, a new target is left out of
        // it.
        UniqueMiss &u = s_unique[((target >> 2) + i) & (PSX_SEGMENT_MISS_TABLE_LEN - 1)];
        if (u.target == target) {
            // Home and kind keep the values from the first miss.
            ++u.count;
            return;
        }
        if (u.target == 0) {
            u.target = target;
            u.home = home;
            u.kind = kind;
            u.count = 1;
            ++s_unique_count;
            return;
        }
    }
}

uint64_t psx_segment_miss_total(void) { return s_seq; }
uint32_t psx_segment_miss_unique(void) { return s_unique_count; }

// Takes a raw sequence number; the newest event is at psx_segment_miss_total() - 1. A slot not yet
// written reads as zeros.
void psx_segment_miss_get(SegmentMissEvent *out, uint32_t i) {
    if (out) *out = s_miss_ring[i & (PSX_SEGMENT_MISS_RING_LEN - 1)];
}

const char *psx_segment_miss_kind_name(uint32_t kind) { return kind == 1 ? "bios" : "game"; }

uint32_t psx_segment_miss_summary(uint32_t *targets, uint32_t *homes, uint64_t *counts, uint32_t *kinds,
                                  uint32_t n) {
    // One row per pass: the largest count below the previous row's, equal
    // counts by increasing target.
    uint32_t rows = 0;
    uint64_t prev_count = ~0ull;
    uint32_t prev_target = 0;
    bool first = true;
    while (rows < n) {
        int best = -1;
        for (uint32_t i = 0; i < PSX_SEGMENT_MISS_TABLE_LEN; ++i) {
            const UniqueMiss &u = s_unique[i];
            if (u.target == 0) continue;
            // With counts A=5, B=5, C=2 and A the lower address, the passes yield A, then B
            // through the equal-count test, then C. No sorting buffer is needed, and the table
            // stays untouched.
            bool after_prev =
                first || u.count < prev_count || (u.count == prev_count && u.target > prev_target);
            if (!after_prev) continue;
            if (best < 0 || u.count > s_unique[best].count ||
                (u.count == s_unique[best].count && u.target < s_unique[best].target))
                best = int(i);
        }
        if (best < 0) break;
        const UniqueMiss &u = s_unique[best];
        if (targets) targets[rows] = u.target;
        if (homes) homes[rows] = u.home;
        if (counts) counts[rows] = u.count;
        if (kinds) kinds[rows] = u.kind;
        prev_count = u.count;
        prev_target = u.target;
        first = false;
        ++rows;
    }
    return rows;
}

void psx_segment_miss_reset(void) {
    std::memset(s_miss_ring, 0, sizeof s_miss_ring);
    std::memset(s_unique, 0, sizeof s_unique);
    s_seq = 0;
    s_unique_count = 0;
}

}  // extern "C"

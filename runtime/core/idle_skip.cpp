// Idle-loop detector and skip.

#include "core/idle_skip.h"
#include "core/idle_skip_limit.h"

#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/device_bus.h"
#include "core/dispatch_neighbours.h"
#include "core/interpreter.h"
#include "core/interrupts_state.h"
#include "core/io_registers.h"
#include "core/neighbour_services.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_store.h"

namespace {

constexpr uint32_t kMaxStreak = 1000000;
constexpr int kNoProgress = -1, kInvalid = -2;

uint32_t s_dummy_track;
uint32_t s_dummy_addr = 0xFFFFFFFFu;
uint32_t s_dummy_val;

uint32_t s_idle_sites[16];
int s_idle_site_count;
int s_idle_audited_only;
PsxIdleHostWriteFn s_idle_host_write;
uint32_t *s_track = &s_dummy_track;
uint32_t *s_last_addr = &s_dummy_addr;
uint32_t *s_last_val = &s_dummy_val;

uint32_t s_idle_pc;
int s_idle_have_snap;
uint32_t s_idle_gpr[32];
uint32_t s_idle_hi, s_idle_lo;
uint64_t s_idle_last_cycle, s_idle_last_stores, s_idle_last_mmio;
uint32_t s_idle_store_addr = 0xFFFFFFFFu;
int32_t s_idle_store_val;
uint32_t s_idle_quantum;
int s_idle_progress_reg = kInvalid;
int32_t s_idle_progress_delta;
int s_idle_mem_progress;
uint32_t s_idle_edges, s_idle_iter_edges;
uint32_t s_idle_streak;
// No snapshot, no store, no pattern and no edges, as a new head leaves
// them: the next new head has only its address and counts to take.
bool s_idle_fresh;

// The sampled watch (psx_idle_observe). The detector's own streak counts as
// progress only up to a little past the run it skips at.
constexpr uint32_t kIdleWatchPatience = 40;
constexpr uint32_t kIdleWatchStreakCap = 5;
struct IdleWatch {
    uint32_t left;  // observations left without progress
    uint32_t streak, poll_streak;
    uint64_t skips;
    // The account above is the detectors' own since it was taken: nothing
    // but the watch's observations has run them (a whole check's note, a
    // reset), so a check that only counts leaves their progress as it was.
    bool current;
};
IdleWatch s_idle_watch;

bool is_site(uint32_t pc) {
    for (int i = 0; i < s_idle_site_count; ++i)
        if (s_idle_sites[i] == pc) return true;
    return false;
}

void clear_pattern() {
    s_idle_quantum = 0;
    s_idle_progress_reg = kInvalid;
    s_idle_progress_delta = 0;
    s_idle_mem_progress = 0;
    s_idle_streak = 0;
}

void forget() {
    s_idle_pc = 0;
    s_idle_have_snap = 0;
    s_idle_store_addr = 0xFFFFFFFFu;
    s_idle_edges = 0;
    s_idle_iter_edges = 0;
    clear_pattern();
    s_idle_fresh = true;
}

bool real_tracker() { return s_track != &s_dummy_track && s_last_addr != &s_dummy_addr; }

// Turns the last-store tracker on or off; the memory map's store gate
// follows a change of the real one, so that translated stores take the
// path that tracks them.
void set_track(uint32_t on) {
    if (*s_track == on) return;
    *s_track = on;
    if (s_track != &s_dummy_track) psx_store_gate_refresh();
}

bool word_in_ram_or_scratchpad(uint32_t addr) {
    if (addr & 3) return false;
    if (addr >= 0xC0000000u) return false;
    uint32_t phys = addr & 0x1FFFFFFFu;
    return phys < g_psx_ram_size || (phys - 0x1F800000u) < 0x400u;
}

void remember_counts() {
    s_idle_last_cycle = psx_get_cycle_count();
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_mmio = g_mmio_access_count;
}

void take_snapshot(const CPUState *cpu) {
    std::memcpy(&s_idle_gpr[1], &cpu->gpr[1], 31 * sizeof(uint32_t));
    s_idle_hi = cpu->hi;
    s_idle_lo = cpu->lo;
    s_idle_have_snap = 1;
    s_idle_fresh = false;
}

uint32_t next_event_cycles() {
    const PsxDeviceClock *c = g_psx_device_clock;
    uint32_t ev = c->interrupts_cycles_to_vblank();
    uint32_t v;
    if ((v = c->timers_cycles_to_irq(i_mask)) < ev) ev = v;
    if ((v = c->cdrom_cycles_to_irq(i_mask)) < ev) ev = v;
    // A DMA completion the controller would not pass on is no event for the guest.
    if ((v = dma_cycles_to_deliverable_irq(i_mask)) < ev) ev = v;
    if ((v = c->sio_cycles_to_irq(i_mask)) < ev) ev = v;
    if ((i_mask & (1u << 9)) && (v = c->spu_sample_event_cycles_to_next()) < ev) ev = v;
    return ev ? ev : 1;
}

// Jumps over the iterations up to the next observable event.
void try_skip(CPUState *cpu, uint32_t pc) {
    uint64_t ev = next_event_cycles();
    uint64_t q = s_idle_quantum;
    uint64_t n;
    if (s_idle_iter_edges || s_idle_mem_progress) {
        uint64_t now = psx_get_cycle_count();
        uint64_t lag = now > s_devices_synced_cycle ? now - s_devices_synced_cycle : 0;
        if (lag >= ev) return;
        uint64_t rest = ev - lag;
        if (q >= rest) return;
        n = s_idle_iter_edges ? (rest - 1) / q : (rest + q - 1) / q;
    } else {
        if (q >= ev) return;
        n = (ev + q - 1) / q;
    }
    if (s_idle_progress_reg > 0) {
        uint32_t r = cpu->gpr[s_idle_progress_reg];
        uint64_t cap = r ? r - 1 : 0;
        if (n > cap) n = cap;
    }
    if (s_idle_mem_progress) {
        if (s_idle_store_val <= 1) return;
        uint64_t cap = uint64_t(s_idle_store_val) - 1;
        if (n > cap) n = cap;
    }
    if (n == 0 || n * q > kMaxSkipCycles) return;

    if (s_idle_progress_reg > 0) cpu->gpr[s_idle_progress_reg] -= uint32_t(n);
    if (s_idle_mem_progress && s_idle_host_write)
        s_idle_host_write(s_idle_store_addr, uint32_t(s_idle_store_val - int32_t(n)));
    uint32_t cycles = uint32_t(n * q);
    g_idle_skip_last_quantum = uint32_t(q);
    g_idle_skip_last_pc = pc;
    ++g_idle_skip_count;
    g_idle_skip_cycles += cycles;
    psx_advance_cycles(cycles);
    take_snapshot(cpu);
    s_idle_streak = 0;
    if (s_idle_mem_progress)
        s_idle_store_val -= int32_t(n);
    else
        s_idle_store_addr = 0xFFFFFFFFu;
    remember_counts();
}

bool env_starts_with_1(const char *name) {
    const char *v = std::getenv(name);
    return v && v[0] == '1';
}

// Store-counter loops on or off; the environment decides at first use.
__attribute__((noinline)) void ext_decide() {
    const char *v = std::getenv("PSX_IDLE_SKIP_EXT");
    g_idle_skip_ext = (v && std::strcmp(v, "1") == 0) ? 1 : 0;
}
inline bool ext_on() {
    if (__builtin_expect(g_idle_skip_ext < 0, 0)) ext_decide();
    return g_idle_skip_ext == 1;
}

// Idle skipping on, off or undecided (-1); the interrupt check gate follows it.
void set_idle_skip(int32_t v) {
    g_idle_skip_enabled = v;
    psx_irq_check_gate_refresh();
}

bool decided_on() {
    if (g_idle_skip_enabled < 0) set_idle_skip(env_starts_with_1("PSX_IDLE_SKIP") ? 1 : 0);
    return g_idle_skip_enabled == 1;
}

}  // namespace

extern "C" {

int32_t g_idle_skip_enabled = -1;
int32_t g_idle_skip_ext = -1;
int32_t g_idle_note_suppress;
uint32_t g_idle_skip_last_quantum;
uint32_t g_idle_skip_last_pc;
uint64_t g_idle_skip_count;
uint64_t g_idle_skip_cycles;

int psx_idle_skip_is_enabled(void) {
    if (g_core_netplay_hooks.psx_netplay_active() || g_core_netplay_hooks.psx_selfcheck_enabled()) return 0;
    return decided_on() ? 1 : 0;
}

int psx_idle_skip_decided_on(void) { return decided_on() ? 1 : 0; }

void psx_idle_skip_set_enabled(int on) { set_idle_skip(on ? 1 : 0); }
void psx_idle_skip_set_ext(int on) { g_idle_skip_ext = on ? 1 : 0; }
void psx_idle_skip_set_host_writer(PsxIdleHostWriteFn fn) { s_idle_host_write = fn; }

void psx_idle_skip_set_store_tracker(uint32_t *track, uint32_t *last_addr, uint32_t *last_val) {
    s_track = track ? track : &s_dummy_track;
    s_last_addr = last_addr ? last_addr : &s_dummy_addr;
    s_last_val = last_val ? last_val : &s_dummy_val;
}

void psx_idle_skip_set_store_counter_sites(const uint32_t *sites, int n) {
    if (!sites || n < 0) n = 0;
    if (n > 16) n = 16;
    for (int i = 0; i < n; ++i) s_idle_sites[i] = sites[i];
    s_idle_site_count = n;
}

void psx_idle_skip_set_audited_only(int on) {
    forget();
    psx_idle_poll_reset();
    remember_counts();
    s_idle_audited_only = on ? 1 : 0;
    s_idle_watch.current = false;
    if (on) set_track(0);
}

void psx_idle_skip_reset(void) {
    forget();
    psx_idle_poll_reset();
    remember_counts();
    s_idle_watch.current = false;
}

void psx_idle_skip_forget_after_restore(void) {
    psx_idle_skip_reset();
    if (s_idle_audited_only) set_track(0);
}

void psx_idle_skip_forget_decisions(void) {
    psx_idle_skip_set_store_counter_sites(nullptr, 0);
    psx_idle_skip_set_audited_only(0);
    set_idle_skip(-1);
    g_idle_skip_ext = -1;
}

// The store an iteration made, as the store observation saw it.
struct StoreSeen {
    bool has_store = false, new_candidate = false;
    uint32_t addr = 0xFFFFFFFFu;
    int32_t val = 0;
};

// The store observation with store-counter loops on (the extension and a
// host writer): the tracker follows the audited sites. True when the check
// ends here (an inner block of an audited loop counted as an edge).
static __attribute__((noinline)) bool observe_store_ext(uint32_t pc, uint64_t stores, uint64_t mmio,
                                                        StoreSeen &st) {
    if (real_tracker() && is_site(s_idle_pc ? s_idle_pc : pc)) {
        set_track(1);
        if (s_idle_pc != 0 && pc != s_idle_pc && s_idle_edges < 8 && mmio == 0) {
            ++s_idle_edges;
            s_idle_fresh = false;
            return true;
        }
        if (stores == 1 && word_in_ram_or_scratchpad(*s_last_addr)) {
            st.has_store = true;
            st.addr = *s_last_addr;
            st.val = int32_t(*s_last_val);
        } else if (stores != 0) {
            st.new_candidate = true;
        }
    } else {
        if (real_tracker()) set_track(1);
        if (stores != 0) st.new_candidate = true;
    }
    return false;
}

// The registers other than r0 that differ from the snapshot, one bit each.
static uint32_t changed_since_snapshot(const CPUState *cpu) {
#if defined(__SSE2__)
    uint32_t same = 0;
    for (int r = 0; r < 32; r += 4) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&cpu->gpr[r]));
        const __m128i was = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&s_idle_gpr[r]));
        same |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(now, was)))) << r;
    }
    return ~same & ~1u;
#else
    uint32_t changed = 0;
    for (int r = 1; r < 32; ++r) changed |= uint32_t(cpu->gpr[r] != s_idle_gpr[r]) << r;
    return changed;
#endif
}

// One more pass through the loop head: the registers and the store against
// the last pass, which extends, restarts or clears the pattern.
static __attribute__((noinline)) void measure_iteration(const CPUState *cpu, const StoreSeen &st) {
    const bool has_store = st.has_store;
    const uint32_t st_addr = st.addr;
    const int32_t st_val = st.val;
    if (!s_idle_have_snap) {
        take_snapshot(cpu);
        s_idle_streak = 0;
        s_idle_iter_edges = s_idle_edges;
        s_idle_quantum = 0;
        s_idle_progress_reg = kInvalid;
        s_idle_mem_progress = 0;
        s_idle_store_addr = has_store ? st_addr : 0xFFFFFFFFu;
        s_idle_store_val = st_val;
        return;
    }
    const uint32_t changed = changed_since_snapshot(cpu);
    int pattern;
    if (cpu->hi != s_idle_hi || cpu->lo != s_idle_lo || (changed & (changed - 1)) != 0)
        pattern = kInvalid;  // two registers or more changed
    else if (changed == 0)
        pattern = kNoProgress;
    else {
        const int reg = __builtin_ctz(changed);
        pattern = (cpu->gpr[reg] == s_idle_gpr[reg] - 1) ? reg : kInvalid;
    }

    bool ok = pattern != kInvalid;
    int mem = 0;
    bool had_store = s_idle_store_addr != 0xFFFFFFFFu;
    if (has_store != had_store)
        ok = false;
    else if (has_store) {
        if (st_addr != s_idle_store_addr || st_val != s_idle_store_val - 1 || st_val <= 1)
            ok = false;
        else if (pattern > 0 && cpu->gpr[pattern] != uint32_t(st_val))
            ok = false;
        else
            mem = 1;
    }
    uint32_t quantum = uint32_t(psx_get_cycle_count() - s_idle_last_cycle);
    if (quantum < 1 || quantum > 0x8000) ok = false;

    if (ok) {
        int32_t delta = pattern > 0 ? -1 : 0;
        if (quantum == s_idle_quantum && pattern == s_idle_progress_reg && delta == s_idle_progress_delta &&
            mem == s_idle_mem_progress && s_idle_edges == s_idle_iter_edges) {
            if (s_idle_streak < kMaxStreak) ++s_idle_streak;
        } else {
            s_idle_quantum = quantum;
            s_idle_progress_reg = pattern;
            s_idle_progress_delta = delta;
            s_idle_mem_progress = mem;
            s_idle_streak = 1;
        }
    } else {
        clear_pattern();
    }
    s_idle_store_addr = has_store ? st_addr : 0xFFFFFFFFu;
    s_idle_store_val = st_val;
    s_idle_iter_edges = s_idle_edges;
    take_snapshot(cpu);
}

// Outside the audited sites in audited-only mode: the loop watched is
// forgotten and stores are no longer tracked.
static __attribute__((noinline)) void leave_unaudited() {
    if (s_idle_pc) {
        forget();
        remember_counts();
    }
    set_track(0);
}

// Inside a handler, a call bail or a recording mode: no loop is watched.
static __attribute__((noinline)) void drop_loop() {
    s_idle_pc = 0;
    s_idle_streak = 0;
    s_idle_have_snap = 0;
    s_idle_edges = 0;
    psx_idle_poll_reset();
}

// A skip was possible: true when it was made, the status-poll watch then
// starting over.
static __attribute__((noinline)) bool skipped_now(CPUState *cpu, uint32_t pc) {
    const uint64_t skips = g_idle_skip_count;
    try_skip(cpu, pc);
    if (g_idle_skip_count == skips) return false;
    psx_idle_poll_reset();
    return true;
}

// A new candidate loop head at pc: the pattern starts over from the counts
// of now.
static inline __attribute__((always_inline)) void take_new_head(uint32_t pc) {
    s_idle_pc = pc;
    if (!s_idle_fresh) {
        s_idle_have_snap = 0;
        s_idle_store_addr = 0xFFFFFFFFu;
        clear_pattern();
        s_idle_edges = 0;
        s_idle_fresh = true;
    }
    remember_counts();
}

// One check's observation, once the caller knows idle skipping is on. Most
// observations find a new candidate head (the guest is elsewhere, or its
// loop touched a device register); that path stays short, and the
// measuring of an iteration, the store tracking of audited loops and the
// skip are out of line. Inlined into both callers: the interrupt check's
// observation makes it at every check while a watch runs.
// Whether a check at pc may be a loop head at all: none inside an
// exception handler, a bailing call, precise stepping or recording.
static inline __attribute__((always_inline)) bool head_watchable(uint32_t pc) {
    return pc != 0 && !irq_detail::g.in_exception && !g_psx_call_bail && !g_precise_mode && g_ls_mode != 1;
}

// Loops that poll device registers or span blocks: the status-poll
// analysis. After its skip this detector starts over.
static inline __attribute__((always_inline)) void note_status_poll(CPUState *cpu, uint32_t pc) {
    if (psx_idle_poll_note(cpu, pc)) {
        forget();
        remember_counts();
    }
}

static inline __attribute__((always_inline)) void idle_note_enabled_check(CPUState *cpu, uint32_t pc) {
    if (__builtin_expect(s_idle_audited_only, 0) && !is_site(pc)) {
        leave_unaudited();
        return;
    }
    if (!head_watchable(pc)) {
        drop_loop();
        return;
    }

    const uint64_t stores = g_guest_store_count - s_idle_last_stores;
    const uint64_t mmio = g_mmio_access_count - s_idle_last_mmio;
    StoreSeen st;
    if (ext_on() && s_idle_host_write != nullptr) {
        if (observe_store_ext(pc, stores, mmio, st)) return;
    } else {
        set_track(0);
        st.new_candidate = stores != 0;
    }

    if (!st.new_candidate && pc == s_idle_pc && mmio == 0) {
        measure_iteration(cpu, st);
        remember_counts();
        s_idle_edges = 0;
    } else {
        take_new_head(pc);
    }
    if (s_idle_streak >= 4 && (s_idle_iter_edges == 0 || s_idle_mem_progress) && skipped_now(cpu, pc)) return;
    note_status_poll(cpu, pc);
}

void psx_idle_note_check(CPUState *cpu, uint32_t pc) {
    s_idle_watch.current = false;
    if (g_ls_replay_active || g_idle_note_suppress) return;
    if (!psx_idle_skip_is_enabled()) {
        if (s_idle_audited_only) set_track(0);
        return;
    }
    idle_note_enabled_check(cpu, pc);
}

uint32_t psx_idle_cycles_to_next_observable_event(void) { return next_event_cycles(); }

}  // extern "C"

// The watch's account of one observation. Progress: a skip, or a
// detector's run of identical iterations growing while it may still lead to
// a skip.
static inline __attribute__((always_inline)) void watch_after_observation() {
    const uint32_t streak = s_idle_streak <= kIdleWatchStreakCap ? s_idle_streak : 0;
    const uint32_t poll = psx_idle_poll_progress();
    const bool progress = g_idle_skip_count != s_idle_watch.skips || streak > s_idle_watch.streak ||
                          poll > s_idle_watch.poll_streak;
    s_idle_watch.skips = g_idle_skip_count;
    s_idle_watch.streak = streak;
    s_idle_watch.poll_streak = poll;
    s_idle_watch.current = true;
    if (progress)
        s_idle_watch.left = kIdleWatchPatience;
    else if (--s_idle_watch.left == 0)
        psx_irq_check_gate_set(PSX_IRQ_GATE_IDLE_WATCH, 0);
}

// The whole observation.
static __attribute__((noinline)) void observe_whole(CPUState *cpu, uint32_t pc) {
    if (!(g_psx_irq_check_gate & PSX_IRQ_GATE_IDLE_WATCH)) {
        // The checks since the last observation went unseen.
        psx_idle_skip_reset();
        psx_irq_check_gate_set(PSX_IRQ_GATE_IDLE_WATCH, 1);
        s_idle_watch = IdleWatch{kIdleWatchPatience, 0, 0, g_idle_skip_count, false};
    }
    // The interrupt check calls here only with idle skipping on.
    if (!g_ls_replay_active && !g_idle_note_suppress) idle_note_enabled_check(cpu, pc);
    watch_after_observation();
}

// Whether an observation at pc takes the route most take, reading state
// only: the watch running, the detector looking at every address (no
// replay, no suppression, not audited sites only), a head it may watch,
// store tracking neither on nor asked for, and pc a new candidate head
// (the guest is elsewhere, or its loop stored or touched a device
// register since the last look).
static inline __attribute__((always_inline)) bool observe_finds_new_head(uint32_t pc) {
    const bool detector_free = ((g_psx_irq_check_gate & PSX_IRQ_GATE_IDLE_WATCH) != 0) &
                               ((g_ls_replay_active | g_idle_note_suppress | s_idle_audited_only) == 0);
    const bool head_ok = head_watchable(pc);
    const bool untracked =
        (g_idle_skip_ext == 0 || (g_idle_skip_ext == 1 && s_idle_host_write == nullptr)) && *s_track == 0;
    const bool new_head = ((g_guest_store_count ^ s_idle_last_stores) |
                           (g_mmio_access_count ^ s_idle_last_mmio) | (pc ^ s_idle_pc)) != 0;
    return detector_free && head_ok && untracked && new_head;
}

extern "C" {

void psx_idle_observe(CPUState *cpu, uint32_t pc) {
    if (__builtin_expect(observe_finds_new_head(pc), 1)) {
        // idle_note_enabled_check's route for a new head (the streak it
        // clears leaves no skip to try), with no host registers to keep.
        take_new_head(pc);
        if (__builtin_expect(psx_idle_poll_count_inner(pc), 1)) {
            // Only counted: with the account current and no skip made
            // since, the detectors' progress is what the account holds,
            // their streak now none, so the observation makes none.
            if (__builtin_expect(s_idle_watch.current & (g_idle_skip_count == s_idle_watch.skips), 1)) {
                s_idle_watch.streak = 0;
                if (--s_idle_watch.left == 0) psx_irq_check_gate_set(PSX_IRQ_GATE_IDLE_WATCH, 0);
                return;
            }
        } else {
            note_status_poll(cpu, pc);
        }
        watch_after_observation();
        return;
    }
    observe_whole(cpu, pc);
}

}  // extern "C"

// Idle skipping of status-poll loops: a loop that reads only RAM and device
// registers whose value changes at device events (I_STAT, I_MASK, GPUSTAT,
// memory control, RAM size, the CD-ROM controller's status and interrupt
// flags), makes only stores that change nothing (a call's saved registers
// written back to the same stack words, the CD-ROM index it already has),
// may call functions (a polling hook through a pointer) and may span
// several blocks. It is recognised from observations at interrupt checks
// (the same cycles, the same register changes and the same load-timing
// state on every pass through its head), then its code is read back from
// RAM and run symbolically over one iteration, every register an affine
// function of the iteration number: the registers' changes must repeat
// exactly, and every branch and comparison must keep its outcome for as
// many iterations as are skipped. The skip commits whole iterations up to
// just before the next device event, so every value the loop reads is the
// one it would have read, and leaves every register (loop counters
// included) as running the iterations would. Anything the analysis does not
// understand means the loop simply runs.

#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/core_mod_hooks.h"
#include "core/device_bus.h"
#include "core/dirty_ram.h"
#include "core/dispatch_neighbours.h"
#include "core/draw_distance_clamps.h"
#include "core/idle_skip.h"
#include "core/idle_skip_limit.h"
#include "core/imm_patch_sites.h"
#include "core/interp_ws_sites.h"
#include "core/interpreter.h"
#include "core/io_registers.h"
#include "core/memory_timing.h"
#include "core/neighbour_services.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace {

constexpr int kMaxPath = 192;       // instructions of one iteration, delay slots included
constexpr uint32_t kMaxInner = 32;  // checks at other addresses between two at the head
constexpr uint32_t kMaxQuantum = 0x8000;
constexpr uint32_t kStreak = 3;  // identical iterations seen before the analysis
constexpr uint64_t kNoBound = ~0ull;

constexpr uint32_t kIStat = 0x1F801070u, kIMask = 0x1F801074u, kGpuStat = 0x1F801814u;

// The load-timing pipeline of CPUState, compared between passes.
constexpr size_t kTimingBytes = 40;
static_assert(offsetof(CPUState, ld_pending_value) + sizeof(int32_t) - offsetof(CPUState, ld_credit) ==
              kTimingBytes);

struct Watch {
    uint32_t head;  // 0 = none
    int have_snapshot;
    uint32_t gpr[32], hi, lo;
    uint8_t timing[kTimingBytes];
    uint64_t cycle, stores;
    uint32_t inner, pattern_inner;
    uint32_t store_count;  // guest stores per iteration
    uint32_t quantum;
    uint32_t delta[32];
    uint32_t streak;
    uint32_t retry_at;  // streak at which a refused loop is analysed again
};
Watch s_w;
constexpr uint32_t kRetryAfter = 64;

// base + k * step (mod 2^32), k the iteration counted from the current one.
struct Affine {
    uint32_t base, step;
};

inline Affine add(Affine a, Affine b) { return {a.base + b.base, a.step + b.step}; }
inline Affine sub(Affine a, Affine b) { return {a.base - b.base, a.step - b.step}; }
inline Affine constant(uint32_t v) { return {v, 0}; }

struct Iteration {
    Affine r[32];
    uint64_t bound;  // iterations from the current one that keep every outcome
    uint32_t gpustat_reads;
    uint32_t insns;
    uint32_t stores;
};

inline uint64_t min64(uint64_t a, uint64_t b) { return a < b ? a : b; }

int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

// How many iterations from k = 0 keep (v < t) as it is at k = 0, where
// v(k) = v0 + k * d may not leave [lo, hi] (where the register would wrap).
uint64_t steady_below(int64_t v0, int64_t d, int64_t t, int64_t lo, int64_t hi) {
    if (d == 0) return kNoBound;
    uint64_t k = d > 0 ? uint64_t((hi - v0) / d + 1) : uint64_t((v0 - lo) / -d + 1);
    const bool below = v0 < t;
    if (d > 0 && below) k = min64(k, uint64_t(ceil_div(t - v0, d)));
    if (d < 0 && !below) k = min64(k, uint64_t(ceil_div(v0 - t + 1, -d)));
    return k;
}

// Multiplicative inverse of an odd number modulo 2^32.
uint32_t inverse_odd(uint32_t a) {
    uint32_t x = a;  // correct to 3 bits
    for (int i = 0; i < 5; ++i) x *= 2 - a * x;
    return x;
}

// Iterations from k = 0 that keep (x == 0) as it is at k = 0.
uint64_t steady_zero(Affine x) {
    if (x.step == 0) return kNoBound;
    if (x.base == 0) return 1;
    // First k with base + k * step == 0 (mod 2^32), if any.
    const int t = __builtin_ctz(x.step);
    const uint32_t need = 0u - x.base;
    if (need & ((1u << t) - 1u)) return kNoBound;
    const uint64_t modulus = 1ull << (32 - t);
    const uint64_t k = (uint64_t(need >> t) * inverse_odd(x.step >> t)) & (modulus - 1);
    return k;
}

// x < y (signed or unsigned) as its k = 0 outcome, narrowing the bound to
// the iterations that keep it; false when both sides vary.
bool compare_below(Affine x, Affine y, bool is_signed, Iteration &it, uint32_t *out) {
    if (x.step && y.step) return false;
    const int64_t lo = is_signed ? INT32_MIN : 0;
    const int64_t hi = is_signed ? INT32_MAX : 0xFFFFFFFFll;
    auto value = [is_signed](uint32_t v) { return is_signed ? int64_t(int32_t(v)) : int64_t(v); };
    const bool below = is_signed ? int32_t(x.base) < int32_t(y.base) : x.base < y.base;
    if (x.step)
        it.bound = min64(it.bound, steady_below(value(x.base), int32_t(x.step), value(y.base), lo, hi));
    else if (y.step)  // x < y(k)  <=>  !(y(k) < x + 1)
        it.bound = min64(it.bound, steady_below(value(y.base), int32_t(y.step), value(x.base) + 1, lo, hi));
    *out = below ? 1u : 0u;
    return true;
}

bool equal(Affine x, Affine y, Iteration &it) {
    const Affine d = sub(x, y);
    it.bound = min64(it.bound, steady_zero(d));
    return d.base == 0;
}

// The value a load sees, read without side effects; false for anything
// the analysis does not take (other registers, effects on reading).
bool peek_load(uint32_t addr, uint32_t width, uint32_t *out, Iteration &it) {
    if (addr >= 0xC0000000u || (addr & (width - 1))) return false;
    const uint32_t p = addr & 0x1FFFFFFFu;
    uint32_t v = 0;
    if ((p & 0x1F800000u) == 0) {
        std::memcpy(&v, g_psx_ram + (p & g_psx_ram_mask), width);
    } else if (p - 0x1F800000u < PSX_SCRATCHPAD_BYTES) {
        std::memcpy(&v, memory_get_scratchpad_ptr() + (p - 0x1F800000u), width);
    } else if (p - 0x1FC00000u < PSX_BIOS_BYTES) {
        std::memcpy(&v, memory_get_bios_ptr() + (p - 0x1FC00000u), width);
    } else if (p == kIStat) {
        if (sio_access_delay_armed()) return false;  // the read counts down a delay
        v = i_stat;
    } else if (p == kIMask) {
        v = i_mask;
    } else if (p == kGpuStat && width == 4) {
        v = gpu_peek_gpustat();
        ++it.gpustat_reads;
    } else if (p >= 0x1F801000u && p < 0x1F801040u && width == 4) {
        v = mem_ctrl[(p - 0x1F801000u) >> 2];
    } else if (p == 0x1F801060u && width == 4) {
        v = ram_size_reg;
    } else if (width == 1 && g_psx_io_devices == &kPsxIoDevices && cdrom_peek_port(p, &v)) {
        // the controller's status and interrupt flags change at its events
    } else {
        return false;
    }
    *out = width == 4 ? v : v & ((1u << (8 * width)) - 1u);
    return true;
}

// Code of a loop: RAM above the kernel area (the kernel and the BIOS ROM
// have the interpreter's load delay slot), cached lines present when the
// interpreter fetches through the cache.
bool fetch(uint32_t pc, bool interpreting, uint32_t *insn) {
    if (pc & 3u) return false;
    const uint32_t p = pc & 0x1FFFFFFFu;
    if ((p & 0x1F800000u) != 0 || (p & g_psx_ram_mask) < 0x10000u) return false;
    if (interpreting && g_psx_icache_active == 1 && pc < 0xA0000000u &&
        g_psx_icache_tv[(pc >> 2) & 0x3FFu] != pc)
        return false;
    std::memcpy(insn, g_psx_ram + (p & g_psx_ram_mask), 4);
    return true;
}

inline bool is_transfer(uint32_t insn) {
    const uint32_t op = insn >> 26;
    return (op >= 1 && op <= 7) || (op == 0 && ((insn & 0x3Fu) == 8 || (insn & 0x3Fu) == 9));
}

inline void set(Iteration &it, uint32_t reg, Affine v) {
    if (reg) it.r[reg] = v;
}

// One instruction that is not a control transfer.
bool step_simple(uint32_t insn, Iteration &it) {
    const uint32_t op = insn >> 26, rs = (insn >> 21) & 31u, rt = (insn >> 16) & 31u, rd = (insn >> 11) & 31u;
    const uint32_t sa = (insn >> 6) & 31u, funct = insn & 0x3Fu;
    const uint32_t uimm = insn & 0xFFFFu, simm = uint32_t(int32_t(int16_t(insn & 0xFFFFu)));
    const Affine a = it.r[rs], b = it.r[rt];
    const bool fixed = a.step == 0 && b.step == 0;
    ++it.insns;
    uint32_t v;
    switch (op) {
        case 0x00:
            switch (funct) {
                case 0x00:  // SLL: a shift of an affine value stays affine
                    set(it, rd, {b.base << sa, b.step << sa});
                    return true;
                case 0x02:
                case 0x03:
                    if (b.step) return false;
                    set(it, rd, constant(funct == 2 ? b.base >> sa : uint32_t(int32_t(b.base) >> sa)));
                    return true;
                case 0x04:
                case 0x06:
                case 0x07:
                    if (!fixed) return false;
                    v = funct == 4   ? b.base << (a.base & 31u)
                        : funct == 6 ? b.base >> (a.base & 31u)
                                     : uint32_t(int32_t(b.base) >> (a.base & 31u));
                    set(it, rd, constant(v));
                    return true;
                case 0x20:  // ADD and SUB never trap in game code
                case 0x21:
                    set(it, rd, add(a, b));
                    return true;
                case 0x22:
                case 0x23:
                    set(it, rd, sub(a, b));
                    return true;
                case 0x24:
                case 0x25:
                case 0x26:
                case 0x27:
                    if (!fixed) return false;
                    v = funct == 0x24   ? a.base & b.base
                        : funct == 0x25 ? a.base | b.base
                        : funct == 0x26 ? a.base ^ b.base
                                        : ~(a.base | b.base);
                    set(it, rd, constant(v));
                    return true;
                case 0x2A:
                case 0x2B:
                    if (!compare_below(a, b, funct == 0x2A, it, &v)) return false;
                    set(it, rd, constant(v));
                    return true;
                default:
                    return false;  // multiply and divide, system calls, jumps
            }
        case 0x08:
        case 0x09:
            set(it, rt, add(a, constant(simm)));
            return true;
        case 0x0A:
        case 0x0B:
            if (!compare_below(a, constant(simm), op == 0x0A, it, &v)) return false;
            set(it, rt, constant(v));
            return true;
        case 0x0C:
        case 0x0D:
        case 0x0E:
            if (a.step) return false;
            v = op == 0x0C ? a.base & uimm : op == 0x0D ? a.base | uimm : a.base ^ uimm;
            set(it, rt, constant(v));
            return true;
        case 0x0F:
            set(it, rt, constant(uimm << 16));
            return true;
        case 0x28:
        case 0x29:
        case 0x2B: {
            // A store that leaves everything as it is, the same in every
            // iteration.
            if (a.step || b.step) return false;
            const uint32_t width = op == 0x2B ? 4u : op == 0x29 ? 2u : 1u;
            if (!psx_store_changes_nothing(a.base + simm, b.base, width)) return false;
            ++it.stores;
            return true;
        }
        case 0x20:
        case 0x21:
        case 0x23:
        case 0x24:
        case 0x25: {
            if (a.step) return false;
            const uint32_t width = (op == 0x23) ? 4u : (op == 0x21 || op == 0x25) ? 2u : 1u;
            if (!peek_load(a.base + simm, width, &v, it)) return false;
            if (op == 0x20) v = uint32_t(int32_t(int8_t(v)));
            if (op == 0x21) v = uint32_t(int32_t(int16_t(v)));
            set(it, rt, constant(v));
            return true;
        }
        default:
            return false;  // other stores, coprocessors, partial loads
    }
}

// A callee the loop may follow: guest code in RAM that nothing runs in its
// place (function overrides, mod functions and replacements, native
// overlay modules in the overlay region).
bool followable_call(uint32_t target) {
    if (g_psx_func_override_hook || g_psx_mod_function_entry_hooks || g_psx_mod_guest_functions ||
        g_psx_mod_function_replacements)
        return false;
    const uint32_t p = target & 0x1FFFFFFFu;
    return (p & 0x1F800000u) == 0 && (p & g_psx_ram_mask) < g_overlay_region_floor;
}

// One iteration from the head back to it, following the outcome of every
// branch at the current iteration.
bool run_iteration(uint32_t head, bool interpreting, Iteration &it) {
    uint32_t pc = head;
    it.bound = kNoBound;
    it.gpustat_reads = 0;
    it.insns = 0;
    it.stores = 0;
    for (;;) {
        if (it.insns > 0 && pc == head) return true;
        if (it.insns >= kMaxPath) return false;
        uint32_t insn;
        if (!fetch(pc, interpreting, &insn)) return false;
        if (!is_transfer(insn)) {
            if (!step_simple(insn, it)) return false;
            pc += 4;
            continue;
        }
        const uint32_t op = insn >> 26, rs = (insn >> 21) & 31u, rt = (insn >> 16) & 31u;
        const uint32_t branch_target = pc + 4 + (uint32_t(int32_t(int16_t(insn & 0xFFFFu))) << 2);
        const Affine a = it.r[rs], b = it.r[rt];
        bool taken;
        uint32_t target = branch_target, below;
        uint32_t link = 0;  // register the transfer writes the return address to
        const uint32_t funct = insn & 0x3Fu;
        switch (op) {
            case 0x00:  // JR, JALR: the address must be the same in every iteration
                if (a.step) return false;
                taken = true;
                target = a.base;
                if (funct == 9) {
                    link = (insn >> 11) & 31u;
                    if (!followable_call(target)) return false;
                }
                break;
            case 0x03:
                taken = true;
                target = ((pc + 4) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2);
                link = 31;
                if (!followable_call(target)) return false;
                break;
            case 0x01:  // BLTZ, BGEZ (the linking forms write r31: not taken)
                if (rt > 1) return false;
                if (!compare_below(a, constant(0), true, it, &below)) return false;
                taken = rt == 0 ? below != 0 : below == 0;
                break;
            case 0x02:
                taken = true;
                target = ((pc + 4) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2);
                break;
            case 0x04:
            case 0x05:
                taken = equal(a, b, it) == (op == 0x04);
                break;
            case 0x06:
            case 0x07:  // BLEZ: x < 1, BGTZ: !(x < 1)
                if (!compare_below(a, constant(1), true, it, &below)) return false;
                taken = (below != 0) == (op == 0x06);
                break;
            default:
                return false;  // the linking branches
        }
        set(it, link, constant(pc + 8));
        ++it.insns;
        uint32_t slot;
        if (!fetch(pc + 4, interpreting, &slot) || is_transfer(slot) || !step_simple(slot, it)) return false;
        pc = taken ? target : pc + 8;
    }
}

void watch_restart(const CPUState *cpu, uint32_t pc) {
    s_w.head = pc;
    s_w.streak = 0;
    s_w.retry_at = 0;
    s_w.inner = 0;
    std::memcpy(s_w.gpr, cpu->gpr, sizeof s_w.gpr);
    s_w.hi = cpu->hi;
    s_w.lo = cpu->lo;
    std::memcpy(s_w.timing, cpu->ld_credit, kTimingBytes);
    s_w.cycle = psx_get_cycle_count();
    s_w.stores = g_guest_store_count;
    s_w.have_snapshot = 1;
}

// Whether anything outside the loop's own code could change what one of its
// instructions does or costs.
bool hooks_live() {
    return g_psx_mod_instruction_hooks || g_psx_mod_immediate_live || g_psx_draw_distance_clamp_live ||
           g_interp_ws_sites_live || g_ram_read_watch_active || g_ds_recording || g_ls_mode ||
           g_psx_gcs_recip_q16 != 0x10000u || g_event_step_conservative;
}

// Analyses the loop at the head and skips what can be skipped; true when it
// skipped.
bool analyse_and_skip(CPUState *cpu) {
    if (hooks_live()) return false;
    const bool interpreting = g_exec_phase == 1;
    Iteration it;
    for (int r = 0; r < 32; ++r) it.r[r] = constant(cpu->gpr[r]);
    if (!run_iteration(s_w.head, interpreting, it)) return false;
    // The concrete iteration must change the registers as the observed ones did.
    uint32_t delta[32];
    for (int r = 0; r < 32; ++r) {
        delta[r] = it.r[r].base - cpu->gpr[r];
        if (delta[r] != s_w.delta[r]) return false;
    }
    // Symbolic: every register base + k * delta at the head of iteration k.
    for (int r = 0; r < 32; ++r) it.r[r] = {cpu->gpr[r], delta[r]};
    if (!run_iteration(s_w.head, interpreting, it)) return false;
    for (int r = 0; r < 32; ++r)
        if (it.r[r].base != cpu->gpr[r] + delta[r] || it.r[r].step != delta[r]) return false;
    if (it.gpustat_reads && !gpu_count_gpustat_reads(0)) return false;
    // The stores observed per iteration are the ones found to change nothing.
    if (it.stores != s_w.store_count) return false;

    // Up to the next device event: everything the loop reads stays as it is
    // before that cycle.
    psx_devices_mmio_sync();
    const uint64_t now = psx_get_cycle_count();
    const uint64_t event = psx_devices_next_event_cycle();
    if (event <= now + 1) return false;
    const uint64_t q = s_w.quantum;
    uint64_t n = (event - 1 - now) / q;
    n = min64(n, it.bound);
    n = min64(n, kMaxSkipCycles / q);
    if (n == 0) return false;

    for (int r = 1; r < 32; ++r) cpu->gpr[r] += uint32_t(n) * delta[r];
    if (it.gpustat_reads) gpu_count_gpustat_reads(n * it.gpustat_reads);
    g_guest_store_count += n * it.stores;
    const uint32_t cycles = uint32_t(n * q);
    g_idle_skip_last_quantum = uint32_t(q);
    g_idle_skip_last_pc = s_w.head;
    ++g_idle_skip_count;
    g_idle_skip_cycles += cycles;
    psx_advance_cycles(cycles);
    return true;
}

// The registers' changes since the head's last pass, kept as the pattern's
// (the same words when they repeat it); true when they repeat it.
bool take_delta(const CPUState *cpu) {
#if defined(__SSE2__)
    __m128i diff = _mm_setzero_si128();
    for (int r = 0; r < 32; r += 4) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&cpu->gpr[r]));
        const __m128i was = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&s_w.gpr[r]));
        __m128i *const kept = reinterpret_cast<__m128i *>(&s_w.delta[r]);
        const __m128i d = _mm_sub_epi32(now, was);
        diff = _mm_or_si128(diff, _mm_xor_si128(d, _mm_loadu_si128(kept)));
        _mm_storeu_si128(kept, d);
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi32(diff, _mm_setzero_si128())) == 0xFFFF;
#else
    uint32_t diff = 0;
    for (int r = 0; r < 32; ++r) {
        const uint32_t d = cpu->gpr[r] - s_w.gpr[r];
        diff |= d ^ s_w.delta[r];
        s_w.delta[r] = d;
    }
    return diff == 0;
#endif
}

// An observation the counting above does not settle: a watch to start, a
// loop that ran too long away from its head, or a pass through the head.
__attribute__((noinline)) int note_slow(CPUState *cpu, uint32_t pc) {
    if (s_w.head == 0 || !s_w.have_snapshot) {
        watch_restart(cpu, pc);
        return 0;
    }
    if (pc != s_w.head) {
        if (++s_w.inner > kMaxInner) watch_restart(cpu, pc);
        return 0;
    }
    const uint64_t now = psx_get_cycle_count();
    const uint64_t q = now - s_w.cycle;
    const uint64_t stores = g_guest_store_count - s_w.stores;
    bool same = stores <= kMaxPath && cpu->hi == s_w.hi && cpu->lo == s_w.lo && q >= 1 && q <= kMaxQuantum &&
                std::memcmp(s_w.timing, cpu->ld_credit, kTimingBytes) == 0;
    if (!same) {
        watch_restart(cpu, pc);
        return 0;
    }
    const bool same_delta = take_delta(cpu);
    if (s_w.streak > 0 && q == s_w.quantum && s_w.inner == s_w.pattern_inner && stores == s_w.store_count &&
        same_delta) {
        ++s_w.streak;
    } else {
        s_w.streak = 1;
        s_w.quantum = uint32_t(q);
        s_w.store_count = uint32_t(stores);
        s_w.pattern_inner = s_w.inner;
    }
    const uint32_t streak = s_w.streak;
    int skipped = 0;
    if (streak >= kStreak && streak >= s_w.retry_at) {
        skipped = analyse_and_skip(cpu) ? 1 : 0;
        // A loop the analysis refused runs on; it is looked at again later.
        if (!skipped) s_w.retry_at = streak + kRetryAfter;
    }
    const uint32_t retry_at = s_w.retry_at;
    watch_restart(cpu, pc);
    if (!skipped) {
        s_w.streak = streak;
        s_w.retry_at = retry_at;
    }
    return skipped;
}

}  // namespace

extern "C" {

void psx_idle_poll_reset(void) {
    // The detector resets at every check inside an exception handler: a
    // watch that is already clear (no head) is left as it is.
    if (s_w.head != 0) s_w = Watch{};
}

int psx_idle_poll_count_inner(uint32_t pc) {
    // Most observations land on another block of the loop (or elsewhere)
    // and only count.
    if (s_w.head != 0 && s_w.have_snapshot && pc != s_w.head && s_w.inner < kMaxInner) {
        ++s_w.inner;
        return 1;
    }
    return 0;
}

int psx_idle_poll_note(CPUState *cpu, uint32_t pc) {
    if (psx_idle_poll_count_inner(pc)) return 0;
    return note_slow(cpu, pc);
}

uint32_t psx_idle_poll_progress(void) { return s_w.head != 0 && s_w.retry_at == 0 ? s_w.streak : 0; }

}  // extern "C"

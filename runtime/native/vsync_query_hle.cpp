// The vertical-blank query shortcut: replays the game's counter query
// instruction by instruction (fetches, per-instruction steps, timed loads
// and stores, interrupt checks at its block ends) without the two device
// reads, after an optional jump of guest time to the next device event
// while a disc load is in progress.

#include "native/vsync_query_hle.h"

#include <stdio.h>

#include "core/core_native_hooks.h"
#include "core/direct_gate.h"
#include "core/memory_timing.h"
#include "core/precise_slices.h"
#include "disc/cdrom.h"
#include "native/guest_reg_numbers.h"
#include "psx_cycles.h"
#include "psx_inline.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace {

// Answers one mode of a guest function natively, once psx_vsync_query_hle_configure has supplied
// its addresses and installed the hook. The hook compares the dispatched address and passes a
// match to psx_vsync_query_hle_enter, which returns 0 before writing any guest register if the
// call does not qualify, so that the guest code can run instead. A qualifying call may first move
// guest time forward, depending on the caller's return address, then replays the function and
// returns 1 with pc at the caller. Switches, site lists and counters are file-wide state shared by
// these functions.
constexpr uint32_t kMaxSites = 48;
constexpr uint32_t kGpuStat = 0x1F801814u;
constexpr uint32_t kTimer1Count = 0x1F801110u;
// Both bounds are included: a distance of 65 or 1200000 is skipped, 64 or 1200001 is not.
constexpr uint32_t kMinVsyncSkip = 65, kMaxVsyncSkip = 1200000;

// s_cfg_func of 0 means not configured; the other four are guest addresses that are read during a
// call.
uint32_t s_cfg_func, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr, s_cfg_timer1_cache;
uint32_t s_vsync_hle_enabled = 1, s_horizon_enabled = 1, s_extra_horizon_enabled = 1, s_horizon_any = 0;
// Both lists hold return addresses, so a site is the place a call came from, not the function
// called.
uint32_t s_horizon_sites[kMaxSites], s_extra_horizon_sites[kMaxSites];
uint32_t s_horizon_site_count, s_extra_horizon_site_count;
// Each call adds to s_calls and to exactly one of the other four, so handled plus the three
// fallbacks equals calls.
uint64_t s_calls, s_handled, s_fallback_mode, s_fallback_diagnostic, s_fallback_layout;
uint64_t s_horizon_hits, s_horizon_cycles, s_extra_horizon_hits, s_extra_horizon_cycles;

using namespace guest_regs;

bool listed(const uint32_t *sites, uint32_t count, uint32_t ra) {
    for (uint32_t i = 0; i < count; ++i)
        if (sites[i] == ra) return true;
    return false;
}

void add_site(uint32_t *sites, uint32_t *count, uint32_t ra) {
    // Zero, a repeated address and anything beyond the 48th entry are dropped silently.
    if (ra == 0 || *count >= kMaxSites || listed(sites, *count, ra)) return;
    sites[(*count)++] = ra;
}

// Guest time forward by n cycles, as translated code charges a span.
void advance_horizon(uint32_t n) {
    // Inside device service the count is moved directly instead of through psx_advance_cycles,
    // unless replay or conservative event stepping is on. Cycles still waiting in the batch must
    // be added too, or they would be lost: a batch of 30 and n = 500 move the count by 530.
    if (psx_in_device_service && !(g_ls_replay_active | g_event_step_conservative)) {
        const uint32_t batch = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cycle_count += uint64_t(batch) + n;
        return;
    }
    psx_advance_cycles(n);
}

// The distance of the skip, or 0 for none.
uint32_t horizon_distance() {
    // When the next event is 64 cycles away or less, the disc's interrupt is tried as the target
    // instead: 40 and then 5000 gives 5000. A distance above the maximum gives 0 and is not
    // shortened to fit.
    uint32_t c = cycles_to_next_event();
    if (c <= 64) {
        c = cdrom_cycles_to_irq(0xFFFFFFFFu);
        if (c <= 64 || c == 0xFFFFFFFFu) return 0;
    }
    return c >= kMinVsyncSkip && c <= kMaxVsyncSkip ? c : 0;
}

void store_word(CPUState *cpu, uint32_t pc, uint32_t address, uint32_t value) {
    // Set before the write, so that code reached from write32 sees the guest instruction that is
    // being replayed.
    g_debug_last_store_pc = pc;
    cpu->write32(address, value);
}

}  // namespace

extern "C" {

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
    s_cfg_func = func;
    s_cfg_counter = counter_addr;
    s_cfg_gpustat_ptr = gpustat_ptr_addr;
    s_cfg_timer1_ptr = timer1_ptr_addr;
    s_cfg_timer1_cache = timer1_cache_addr;
    // Unconfigured, the dispatcher keeps the neutral entry and pays nothing.
    g_core_native_hooks.psx_vsync_query_hle_try =
        func ? psx_vsync_query_hle_try : kCoreNativeHookDefaults.psx_vsync_query_hle_try;
    psx_direct_gate_refresh();
}

// These setters turn any nonzero value into 1 and return the state now in force.
int psx_vsync_query_hle_set_enabled(int on) { return int(s_vsync_hle_enabled = on ? 1 : 0); }
int psx_vsync_query_hle_set_horizon_enabled(int on) { return int(s_horizon_enabled = on ? 1 : 0); }
int psx_vsync_query_hle_set_extra_horizon_enabled(int on) { return int(s_extra_horizon_enabled = on ? 1 : 0); }
int psx_vsync_query_hle_set_horizon_any(int on) { return int(s_horizon_any = on ? 1 : 0); }

void psx_vsync_query_hle_add_event_horizon_site(uint32_t ra) {
    add_site(s_horizon_sites, &s_horizon_site_count, ra);
}
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ra) {
    add_site(s_extra_horizon_sites, &s_extra_horizon_site_count, ra);
}

int psx_vsync_query_hle_try(CPUState *cpu, uint32_t address) {
    // The zero test matters for address 0, which would otherwise match an unconfigured function.
    if (address != s_cfg_func || s_cfg_func == 0) return 0;
    return psx_vsync_query_hle_enter(cpu, s_cfg_func, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr,
                                     s_cfg_timer1_cache);
}

int psx_vsync_query_hle_enter(CPUState *cpu, uint32_t f, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                              uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
    ++s_calls;
    uint32_t *r = cpu->gpr;
    // Only calls with an argument of -1 are replayed; other arguments need the guest's own code.
    if (!s_vsync_hle_enabled || r[A0] != 0xFFFFFFFFu) {
        ++s_fallback_mode;
        return 0;
    }
    if (g_psx_precise_slice) {
        ++s_fallback_diagnostic;
        return 0;
    }
    // The replay charges its device loads at these two fixed addresses, so the guest's pointer
    // variables must really hold them.
    if (cpu->read32(gpustat_ptr_addr) != kGpuStat || cpu->read32(timer1_ptr_addr) != kTimer1Count) {
        ++s_fallback_layout;
        return 0;
    }
    ++s_handled;
    const uint32_t ra = r[RA];
    // An address in both lists counts as class 1.
    const int cls = listed(s_horizon_sites, s_horizon_site_count, ra)               ? 1
                    : listed(s_extra_horizon_sites, s_extra_horizon_site_count, ra) ? 2
                                                                                    : 0;
    // s_horizon_enabled governs every skip. s_horizon_any admits all callers, even a class 2 site
    // while the extra switch is off; a class 0 caller is then counted with the ordinary hits.
    if (s_horizon_enabled && cdrom_load_in_progress() &&
        (s_horizon_any || cls == 1 || (cls == 2 && s_extra_horizon_enabled))) {
        if (const uint32_t c = horizon_distance()) {
            advance_horizon(c);
            if (cls == 2) {
                ++s_extra_horizon_hits;
                s_extra_horizon_cycles += c;
            } else {
                ++s_horizon_hits;
                s_horizon_cycles += c;
            }
        }
    }

    // The skip is done by now, so the replay and its interrupt checks run at the later time. One
    // fetch is made for each 16-byte block entered, and the order of fetches, steps and loads must
    // stay as it is for the timing to match.
    psx_icache_fetch(cpu, f);
    r[V0] = 0x80090000u;
    // In these masks bit n stands for register n: 0x4 is V0 (register 2), just as 1u << V0 in the
    // load that follows.
    psx_cyc_step(cpu, 0x4);
    r[V0] = psx_cyc_load_word(cpu, gpustat_ptr_addr, V0, 1u << V0);
    r[V1] = 0x80090000u;
    psx_cyc_step(cpu, 0x8);
    r[V1] = psx_cyc_load_word(cpu, timer1_ptr_addr, V1, 1u << V1);
    psx_icache_fetch(cpu, f + 0x10);
    // Opens a 32-byte frame with RA at +24, S1 at +20 and S0 at +16. The stores go to guest memory
    // because the end of the replay loads the registers back from there.
    r[SP] -= 32;
    psx_cyc_step(cpu, 0x20000000);
    psx_cyc_step(cpu, 0xA0000000);
    store_word(cpu, f + 0x14, r[SP] + 24, r[RA]);
    psx_cyc_step(cpu, 0x20020000);
    store_word(cpu, f + 0x18, r[SP] + 20, r[S1]);
    psx_cyc_step(cpu, 0x20010000);
    store_word(cpu, f + 0x1C, r[SP] + 16, r[S0]);
    psx_icache_fetch(cpu, f + 0x20);
    // Charges the time of the device loads only; zero takes the place of both values. S0 gets its
    // saved value back from the stack and V0 is overwritten by the counter, so the result does not
    // depend on them.
    psx_cyc_load_word_timing_only(cpu, kGpuStat, S0, 0x4);
    r[S0] = 0;
    psx_cyc_load_word_timing_only(cpu, kTimer1Count, V0, 0x8);
    r[V0] = 0;
    r[V1] = 0x80090000u;
    psx_cyc_step(cpu, 0x8);
    r[V1] = psx_cyc_load_word(cpu, timer1_cache_addr, V1, 1u << V1);
    psx_icache_fetch(cpu, f + 0x30);
    psx_cyc_step(cpu, 0x1);
    r[V0] = r[V0] - r[V1];
    psx_cyc_step(cpu, 0xC);
    psx_cyc_step(cpu, 0x10);
    // Keeps the low 16 bits of the difference: with a cached value of 0x100, V0 is 0xFFFFFF00 and
    // S1 is 0xFF00. S1 is restored before the return.
    r[S1] = r[V0] & 0xFFFFu;
    psx_cyc_step(cpu, 0x20004);
    // The address passed is that of the next guest instruction, where execution would resume after
    // an interrupt.
    psx_check_interrupts_at(cpu, f + 0x40);
    psx_icache_fetch(cpu, f + 0x40);
    r[V0] = 0x80090000u;
    psx_cyc_step(cpu, 0x4);
    // This is the return value. It is loaded after the check above, so a counter update made by a
    // handler run there is included.
    r[V0] = psx_cyc_load_word(cpu, counter_addr, V0, 1u << V0);
    psx_cyc_step(cpu, 0);
    psx_cyc_step(cpu, 0x1);
    psx_check_interrupts_at(cpu, f + 0x130);
    psx_icache_fetch(cpu, f + 0x130);
    // The three loads need SP as it was inside the frame, so they come before the 32 bytes are
    // given back.
    r[RA] = psx_cyc_load_word(cpu, r[SP] + 24, RA, 0x20000000);
    r[S1] = psx_cyc_load_word(cpu, r[SP] + 20, S1, 0x20000000);
    r[S0] = psx_cyc_load_word(cpu, r[SP] + 16, S0, 0x20000000);
    r[SP] += 32;
    psx_cyc_step(cpu, 0x20000000);
    psx_icache_fetch(cpu, f + 0x140);
    psx_cyc_step(cpu, 0x80000001);
    psx_cyc_step(cpu, 0x1);
    psx_check_interrupts_at(cpu, r[RA]);
    // Set last, after the final interrupt check; the 1 tells the caller that the guest function is
    // already done.
    cpu->pc = r[RA];
    return 1;
}

void psx_vsync_query_hle_horizon_totals(uint64_t *hits, uint64_t *cycles) {
    // Either pointer may be null to leave that total out.
    if (hits) *hits = s_horizon_hits + s_extra_horizon_hits;
    if (cycles) *cycles = s_horizon_cycles + s_extra_horizon_cycles;
}

int psx_vsync_query_hle_stats_json(char *buf, int size) {
    // Writes a list of members without the enclosing braces. A null buffer or a size of 0 or less
    // writes nothing; the result is the full length needed, so a value of size or more means the
    // text was cut.
    return snprintf(buf, buf && size > 0 ? size_t(size) : 0,
                    "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
                    "\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,"
                    "\"fallback_layout\":%llu,\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,"
                    "\"extra_horizon_sites\":%u,\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
                    int(s_vsync_hle_enabled), int(s_horizon_enabled), int(s_extra_horizon_enabled), int(s_horizon_any),
                    (unsigned long long)s_calls, (unsigned long long)s_handled,
                    (unsigned long long)s_fallback_mode, (unsigned long long)s_fallback_diagnostic,
                    (unsigned long long)s_fallback_layout, s_horizon_site_count,
                    (unsigned long long)s_horizon_hits, (unsigned long long)s_horizon_cycles,
                    s_extra_horizon_site_count, (unsigned long long)s_extra_horizon_hits,
                    (unsigned long long)s_extra_horizon_cycles);
}

void psx_vsync_query_hle_reset_for_tests(void) {
    // Also puts the default hook back. Old addresses remain in the site arrays, but with the
    // counts at 0 they are not looked at.
    psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
    s_vsync_hle_enabled = s_horizon_enabled = s_extra_horizon_enabled = 1;
    s_horizon_any = 0;
    s_horizon_site_count = s_extra_horizon_site_count = 0;
    s_calls = s_handled = s_fallback_mode = s_fallback_diagnostic = s_fallback_layout = 0;
    s_horizon_hits = s_horizon_cycles = s_extra_horizon_hits = s_extra_horizon_cycles = 0;
}

}  // extern "C"

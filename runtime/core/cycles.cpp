// The guest clock: committing charges, the device service that steps every
// device to the current cycle without jumping over an event, the slow and
// conservative paths, multiply/divide and GTE latencies, replay and resets.

#include "psx_cycles.h"

#include <cstdlib>

#include "core/core_savestate_hooks.h"
#include "core/device_bus.h"
#include "core/dirty_ram_dispatch.h"
#include "core/idle_skip.h"
#include "core/interp_blocks.h"
#include "core/interpreter.h"
#include "core/memory_timing.h"
#include "core/neighbour_services.h"
#include "psx_interrupts.h"

extern "C" {

uint64_t psx_cycle_count;
uint32_t g_psx_cyc_batch;
uint32_t g_psx_cyc_batch_limit;
int32_t *g_psx_cyc_local_acc;
int32_t g_psx_cyc_bb_defer;
uint64_t psx_next_service_cycle;
int32_t psx_in_device_service;
uint64_t s_devices_synced_cycle;
uint64_t g_psx_device_services;
int32_t g_event_step_conservative;
uint32_t g_psx_cycle_charge_gate;
uint64_t g_psx_charge_limit;
uint64_t g_psx_block_end_limit;
uint64_t g_psx_cycle_fast_limit;
int32_t g_plp_cycle_diag;
uint64_t g_plp_svc_calls;
PsxCycleSampleHook psx_cycle_sample_hook;
uint32_t psx_cycle_sample_period;

// Index: leading zero bits of (operand | 0x400).
const uint8_t PSX_MULT_TAB24[24] = {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,
                                    10, 10, 10, 10, 10, 10, 10, 10, 10, 7,  7,  7};

// Busy cycles of each GTE command, by its low six bits.
const uint8_t PSX_GTE_LAT_M1[64] = {
    /*00*/ 14, 14, 0, 0,  0,  0, 7,  0, 0, 0, 0,  0,  5,  0, 0,  0,
    /*10*/ 7,  7,  7, 18, 12, 0, 43, 0, 0, 0, 7,  16, 10, 0, 13, 0,
    /*20*/ 29, 0,  0, 0,  0,  0, 0,  0, 4, 7, 16, 0,  0,  4, 4,  0,
    /*30*/ 22, 0,  0, 0,  0,  0, 0,  0, 0, 0, 0,  0,  0,  4, 4,  38,
};

}  // extern "C"

namespace {

uint64_t s_next_cycle_sample;
// Cycles the root counters have run past s_devices_synced_cycle: a counter
// register access brings the counters alone up to the current count when no
// device event lies before it (at most up to the deadline, so never past an
// event); the next service steps them only for the rest.
uint32_t s_timers_ahead;
uint64_t s_next_watchdog;
uint64_t s_next_pc_sample;
uint32_t s_net_pump_throttle;
int s_cycle_replay_active;
uint64_t s_cycle_replay_live;

inline void timers_step(const PsxDeviceClock *c, uint32_t k) {
    if (__builtin_expect(s_timers_ahead == 0, 1)) {
        c->timers_advance(k);
    } else if (s_timers_ahead >= k) {
        s_timers_ahead -= k;
    } else {
        uint32_t rest = k - s_timers_ahead;
        s_timers_ahead = 0;
        c->timers_advance(rest);
    }
}

inline void device_step(const PsxDeviceClock *c, uint32_t k) {
    c->sio_advance(k);
    c->cdrom_advance(k);
    c->dma_advance(k);
    timers_step(c, k);
    c->interrupts_advance_cycles(k);
    c->spu_sample_event_service();
}

// Distances are counted from s_devices_synced_cycle (the counters' own
// answer from where they stand).
// With the machine's own devices the search reads only, except for one
// effect of the DMA part (dma_search_prime), made where the search used to
// make it: after the CD-ROM part, before the DMA part. *primed is set when
// it changed the drive's FIFO.
uint32_t device_cycles_to_next_event(const PsxDeviceClock *c, bool *primed = nullptr) {
    uint32_t d = c->interrupts_cycles_to_vblank();
    uint32_t v = c->timers_cycles_to_irq(0xFFFFFFFFu);
    if (v != 0xFFFFFFFFu) v = v + s_timers_ahead < v ? 0xFFFFFFFEu : v + s_timers_ahead;
    if (v < d) d = v;
    v = c->cdrom_cycles_to_irq(0xFFFFFFFFu);
    if (v < d) d = v;
    if (c == &kPsxDeviceClock && dma_search_prime() && primed) *primed = true;
    v = c->dma_cycles_to_internal_event();
    if (v < d) d = v;
    v = c->sio_cycles_to_irq(0xFFFFFFFFu);
    if (v < d) d = v;
    v = c->spu_sample_event_cycles_to_next();
    if (v < d) d = v;
    return d;
}

// The last search's answer as a device position (the count the devices
// stand at plus the distance). Between events a device's distance shrinks
// by exactly the cycles it is stepped (devices are stepped in slices of any
// size between events), so the answer holds until the devices reach it,
// unless a register access, a restore, a span or a device's own call
// (psx_devices_forget_next_event) says a next event may have moved. Kept
// for the machine's own devices only.
uint64_t s_next_event_at;
bool s_next_event_known;

// Cycles from the device position pos to the next event.
uint32_t next_event_distance(const PsxDeviceClock *c, uint64_t pos) {
    if (c != &kPsxDeviceClock) return device_cycles_to_next_event(c);
    if (s_next_event_known && pos <= s_next_event_at) {
        // What the search would have done besides answering.
        if (dma_search_prime()) s_next_event_known = false;
        const uint64_t d = s_next_event_at - pos;
        return d > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(d);
    }
    bool primed = false;
    const uint32_t d = device_cycles_to_next_event(c, &primed);
    s_next_event_at = pos + d;
    s_next_event_known = !primed;
    return d;
}

// After the devices were stepped to pos: an answer they reached is spent.
inline void note_devices_at(uint64_t pos) {
    if (pos >= s_next_event_at) s_next_event_known = false;
}

// Next deadline: at most 0x4000 cycles away, no later than the next event
// or the next cycle sample.
void set_next_deadline() {
    uint32_t d = next_event_distance(g_psx_device_clock, psx_cycle_count);
    if (d == 0) d = 1;
    if (d > PSX_CYC_SERVICE_MAX) d = PSX_CYC_SERVICE_MAX;
    uint64_t deadline = psx_cycle_count + d;
    if (psx_cycle_sample_hook && psx_cycle_sample_period && s_next_cycle_sample &&
        s_next_cycle_sample < deadline)
        deadline = s_next_cycle_sample;
    psx_next_service_cycle = deadline;
    psx_cycle_limits_refresh();
}

void sample_cycles(uint64_t target) {
    if (!psx_cycle_sample_hook || !psx_cycle_sample_period) return;
    uint64_t period = psx_cycle_sample_period;
    if (s_next_cycle_sample == 0 || s_next_cycle_sample > target + period) {
        s_next_cycle_sample = target + period;
    } else if (target >= s_next_cycle_sample) {
        uint64_t periods = period == 4096 ? ((target - s_next_cycle_sample) >> 12) + 1
                                          : (target - s_next_cycle_sample) / period + 1;
        s_next_cycle_sample += periods * period;
        psx_cycle_sample_hook(target, periods > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(periods),
                              s_next_cycle_sample);
    }
}

// Steps the devices from the synced cycle to the current count, then sets
// the next deadline and runs the periodic polls.
void service_body() {
    const PsxDeviceClock *c = g_psx_device_clock;
    ++g_psx_device_services;
    if (g_plp_cycle_diag) ++g_plp_svc_calls;
    g_psx_cycle_fast_limit = 0;
    psx_in_device_service = 1;
    uint64_t target = psx_cycle_count;
    if (s_devices_synced_cycle < target) {
        psx_cycle_count = s_devices_synced_cycle;
        for (;;) {
            c->interrupts_service_scheduled_events();
            if (psx_cycle_count >= target) break;
            uint32_t e = uint32_t(target - psx_cycle_count);
            if (e == 0) e = 1;
            // With one cycle to go the step is one cycle whatever the next
            // event, so only the search's one effect is made.
            uint32_t d;
            if (e == 1 && c == &kPsxDeviceClock) {
                if (dma_search_prime()) s_next_event_known = false;
                d = 1;
            } else {
                d = next_event_distance(c, psx_cycle_count);
            }
            if (d == 0) d = 1;
            uint32_t n = d < e ? d : e;
            if (n == 1 || e < d) {
                psx_cycle_count += n;
                device_step(c, n);
            } else {
                // The step that reaches an event is always a single cycle.
                psx_cycle_count += n - 1;
                device_step(c, n - 1);
                psx_cycle_count += 1;
                device_step(c, 1);
            }
            note_devices_at(psx_cycle_count);
        }
        s_devices_synced_cycle = target;
    }
    sample_cycles(target);
    set_next_deadline();
    psx_in_device_service = 0;
    if (target >= s_next_watchdog) {
        s_next_watchdog = target + 0x10000u;
        g_core_debug_hooks.starvation_watchdog_check();
        if (g_core_netplay_hooks.psx_netplay_active()) g_core_netplay_hooks.psx_netplay_pump();
    }
    if (target >= s_next_pc_sample) {
        s_next_pc_sample = target + 0x100000u;
        g_core_debug_hooks.starvation_ring_pc_sample();
    }
}

// A register access's sync once the pending cycles are committed.
void devices_sync_after_flush() {
    if (g_psx_guest_time_frozen) {
        psx_cycle_freeze_tick();
        return;
    }
    if (s_devices_synced_cycle == psx_cycle_count) {
        set_next_deadline();
        return;
    }
    if (psx_in_device_service) return;
    service_body();
}

void conservative_step(uint32_t k) {
    s_next_event_known = false;
    psx_cycle_count += k;
    device_step(g_psx_device_clock, k);
    g_psx_device_clock->interrupts_service_scheduled_events();
}

// Commits n cycles on their own (no batch folding).
void commit_alone(uint32_t n) {
    if (n == 0) return;
    if (g_ls_replay_active | g_event_step_conservative) {
        psx_advance_cycles_slow(n);
        return;
    }
    psx_cycle_count += n;
    if (psx_cycle_count >= psx_next_service_cycle && !psx_in_device_service) psx_devices_service_to_now();
}

inline uint32_t scale_latency(uint32_t latency) {
    if (g_psx_gcs_recip_q16 == 0x10000u) return latency;
    return uint32_t((uint64_t(latency) * g_psx_gcs_recip_q16) >> 16);
}

// Opens a batch (or adds to the open one) and commits once it reaches its
// limit; the limit never lies beyond the device deadline.
void batch_add(uint32_t n) {
    uint32_t batch = g_psx_cyc_batch;
    uint32_t sum = batch + n;
    if (sum < batch) {
        psx_advance_cycles(n);
        return;
    }
    if (g_psx_cyc_batch_limit == 0) {
        uint64_t now = psx_cycle_count + batch;
        uint64_t deadline = psx_next_service_cycle;
        uint64_t left = now >= deadline ? 1 : deadline - now;
        g_psx_cyc_batch_limit = left < PSX_CYC_BATCH_MAX ? uint32_t(left) : PSX_CYC_BATCH_MAX;
        g_psx_cyc_batch = sum;
        psx_cycle_limits_close();
        if (sum >= g_psx_cyc_batch_limit || sum >= left) psx_advance_cycles(0);
        return;
    }
    g_psx_cyc_batch = sum;
    if (sum >= g_psx_cyc_batch_limit) psx_advance_cycles(0);
}

}  // namespace

extern "C" {

uint32_t psx_cyc_scale(uint32_t n) {
    uint64_t t = uint64_t(n) * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
    g_psx_gcs_frac = uint16_t(t & 0xFFFFu);
    return uint32_t(t >> 16);
}

void psx_cyc_commit_overflow(uint32_t batch, uint32_t n) {
    commit_alone(batch);
    commit_alone(n);
}

void psx_cyc_charge_slow(uint32_t n) {
    const bool scaled = g_psx_gcs_recip_q16 != 0x10000u;
    if (scaled) {
        if (!g_psx_gcs_batch) {
            psx_cpu_charge(n);
            return;
        }
        n = psx_cyc_scale(n);
        if (n == 0) return;
    }
    if (g_ls_replay_active | g_event_step_conservative) {
        psx_advance_cycles(n);
        return;
    }
    if (psx_in_device_service) {
        psx_cycle_count += n;
        return;
    }
    // Scaled charges go straight to the batch; unscaled ones first try the
    // caller's local accumulator and a deferred block batch.
    if (scaled) {
        batch_add(n);
        return;
    }
    if (int32_t *acc = g_psx_cyc_local_acc) {
        uint32_t old = uint32_t(*acc);
        uint32_t sum = old + n;
        if (sum < old || sum > 0x0FFFFFFFu) {
            g_psx_cyc_local_acc = nullptr;
            *acc = 0;
            psx_advance_cycles(old);
            g_psx_cyc_local_acc = acc;
            *acc = int32_t(n);
        } else {
            *acc = int32_t(sum);
        }
        psx_cycle_limits_close();
        return;
    }
    if (g_psx_cyc_bb_defer > 0) {
        uint32_t sum = g_psx_cyc_batch + n;
        if (sum < n)
            psx_advance_cycles(n);
        else
            g_psx_cyc_batch = sum;
        psx_cycle_limits_close();
        return;
    }
    batch_add(n);
}

void psx_devices_service_to_now(void) {
    if (g_psx_guest_time_frozen) {
        psx_cycle_freeze_tick();
        return;
    }
    if (psx_in_device_service) return;
    service_body();
}

void psx_devices_mmio_sync(void) {
    psx_cyc_batch_flush();
    devices_sync_after_flush();
}

uint32_t psx_devices_mmio_sync_cdrom(void) {
    psx_cyc_batch_flush();
    // The deadline lies no later than the next event of any device, so below
    // it nothing is due between the synced cycle and the count. The drive's
    // DMA transfer is left out: a search may move a sector into the FIFO.
    // The lag is 1 to 2^32 - 1 cycles. The two calls read only, so the count
    // is read again after them rather than kept across them.
    if (psx_cycle_count < psx_next_service_cycle &&
        psx_cycle_count - s_devices_synced_cycle - 1 < 0xFFFFFFFFu &&
        !(g_psx_guest_time_frozen | psx_in_device_service | g_ls_replay_active | g_event_step_conservative) &&
        g_psx_device_clock == &kPsxDeviceClock && !dma_cdrom_transfer_active() &&
        cdrom_steps_only_count_down())
        return uint32_t(psx_cycle_count - s_devices_synced_cycle);
    devices_sync_after_flush();
    return 0;
}

void psx_devices_mmio_sync_timers(void) {
    psx_cyc_batch_flush();
    if (g_psx_guest_time_frozen) {
        psx_cycle_freeze_tick();
        return;
    }
    if (psx_in_device_service) return;
    // The flush serviced the devices if the deadline was reached, so no
    // device event lies between the counters and the count.
    uint64_t at = s_devices_synced_cycle + s_timers_ahead;
    if (psx_cycle_count <= at) return;
    uint64_t k = psx_cycle_count - at;
    g_psx_device_clock->timers_advance(uint32_t(k));
    s_timers_ahead = uint32_t(psx_cycle_count - s_devices_synced_cycle);
}

uint64_t psx_devices_next_event_cycle(void) {
    bool primed = false;
    const uint64_t at = s_devices_synced_cycle + device_cycles_to_next_event(g_psx_device_clock, &primed);
    if (primed) s_next_event_known = false;
    return at;
}

void psx_devices_forget_next_event(void) { s_next_event_known = false; }

void psx_devices_reschedule(void) {
    s_next_event_known = false;
    if (g_psx_guest_time_frozen || psx_in_device_service) return;
    if (s_devices_synced_cycle != psx_cycle_count) return;
    set_next_deadline();
}

void psx_devices_reschedule_unless_known(void) {
    if (!s_next_event_known) psx_devices_reschedule();
}

void psx_advance_cycles_slow(uint32_t n) {
    if (g_ls_replay_active) {
        if (s_cycle_replay_active) psx_cycle_count += n;
        return;
    }
    if (n == 0) return;
    if (g_psx_guest_time_frozen) {
        psx_cycle_count += n;
        if (psx_cycle_count >= psx_next_service_cycle) psx_cycle_freeze_tick();
        return;
    }
    if (g_event_step_conservative) {
        g_psx_device_clock->interrupts_service_scheduled_events();
        uint32_t r = n;
        for (;;) {
            while (g_event_step_conservative && r > 1) {
                conservative_step(1);
                --r;
            }
            uint32_t v = g_psx_device_clock->interrupts_cycles_to_vblank();
            if (v > 0 && v < r) {
                conservative_step(v);
                r -= v;
                continue;
            }
            conservative_step(r);
            psx_next_service_cycle = 0;
            psx_cycle_limits_refresh();
            s_devices_synced_cycle = psx_cycle_count;
            break;
        }
    } else {
        psx_cycle_count += n;
        if (psx_cycle_count >= psx_next_service_cycle && !psx_in_device_service) psx_devices_service_to_now();
    }
    s_net_pump_throttle += n;
    if (s_net_pump_throttle > 0xFFFFu) {
        s_net_pump_throttle = 0;
        if (g_core_netplay_hooks.psx_netplay_active()) g_core_netplay_hooks.psx_netplay_pump();
    }
}

uint32_t psx_muldiv_scaled_latency(uint32_t latency) { return scale_latency(latency); }

void psx_cycle_charge_gate_refresh(void) {
    g_psx_cycle_charge_gate = (g_psx_gcs_recip_q16 ^ 0x10000u) | uint32_t(g_ls_replay_active) |
                              uint32_t(g_event_step_conservative) | uint32_t(g_psx_precise_slice);
    psx_cycle_limits_refresh();
}

void psx_cycle_limits_refresh(void) {
    const bool open = (g_psx_cycle_charge_gate | g_psx_cyc_batch | g_psx_cyc_batch_limit) != 0 ||
                      g_psx_cyc_local_acc != nullptr;
    g_psx_charge_limit = open ? 0 : psx_next_service_cycle;
    g_psx_block_end_limit = g_psx_irq_check_gate ? 0 : g_psx_charge_limit;
}

void psx_cpu_charge_general(uint32_t n) {
    if (g_psx_gcs_recip_q16 == 0x10000u || (n = psx_cyc_scale(n)) != 0) psx_advance_cycles(n);
    psx_cycle_limits_refresh();
}

void psx_cyc_batch_flush_pending(void) {
    int32_t *acc = g_psx_cyc_local_acc;
    if (acc && *acc != 0) {
        uint32_t v = (uint32_t)*acc;
        g_psx_cyc_local_acc = nullptr;
        *acc = 0;
        psx_advance_cycles(v);
        g_psx_cyc_local_acc = acc;
        psx_cycle_limits_close();
    }
    if (g_psx_cyc_batch | g_psx_cyc_batch_limit) psx_advance_cycles(0);
}

uint32_t psx_gte_cmd_latency(uint32_t command) { return PSX_GTE_LAT_M1[command & 0x3Fu]; }

void psx_gte_set(CPUState *cpu, uint32_t latency) {
    psx_cyc_batch_flush();
    if (psx_cycle_count < cpu->gte_busy_until)
        psx_advance_cycles(uint32_t(cpu->gte_busy_until - psx_cycle_count));
    cpu->gte_busy_until = psx_cycle_count + scale_latency(latency);
}

void psx_gte_stall(CPUState *cpu) {
    psx_cyc_batch_flush();
    if (psx_cycle_count < cpu->gte_busy_until)
        psx_advance_cycles(uint32_t(cpu->gte_busy_until - psx_cycle_count));
}

void psx_gte_read(CPUState *cpu, uint32_t rt) {
    psx_cyc_batch_flush();
    if (psx_cycle_count < cpu->gte_busy_until) {
        uint32_t wait = uint32_t(cpu->gte_busy_until - psx_cycle_count);
        cpu->ld_pending_value = int32_t(wait);
        psx_advance_cycles(wait);
    } else {
        cpu->ld_pending_value = 0;
    }
    cpu->ld_pending_reg = uint8_t(rt);
}

void psx_cycles_reset_for_boot(void) {
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    psx_cycle_count = 0;
    s_devices_synced_cycle = 0;
    psx_next_service_cycle = 0;
    psx_cycle_limits_close();
    psx_in_device_service = 0;
    g_psx_cycle_fast_limit = 0;
    s_next_watchdog = 0;
    s_next_pc_sample = 0;
    s_next_cycle_sample = 0;
    s_timers_ahead = 0;
    s_next_event_known = false;
}

void psx_cycles_resync_after_restore(CPUState *cpu) {
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    s_devices_synced_cycle = psx_cycle_count;
    s_timers_ahead = 0;
    s_next_event_known = false;
    psx_next_service_cycle = 0;
    psx_cycle_limits_close();
    psx_in_device_service = 0;
    psx_idle_skip_forget_after_restore();
    // RAM and the cache tags came from the restored state.
    ++g_psx_icache_stamp;
    interp_blocks_forget();
    if (cpu && !g_boot_state_cpu_timing_restored) {
        cpu->hilo_ready_cycle = psx_cycle_count;
        cpu->gte_busy_until = psx_cycle_count;
        for (uint8_t &c : cpu->ld_credit) c = 0;
        cpu->ld_slot = 0;
        cpu->ld_last_reg = PSX_LD_NO_REG;
        cpu->ld_pending_reg = PSX_LD_NO_REG;
        cpu->ld_pending_value = 0;
    }
    g_boot_state_cpu_timing_restored = 0;
    // The interpreter's own load in flight belonged to the abandoned
    // timeline, and its interrupt pump counts from the restored moment.
    dirty_ram_ld_delay_discard();
    dirty_ram_irq_ambient_resync_after_restore();
}

int psx_cycle_replay_begin(uint64_t start) {
    if (!g_ls_replay_active || s_cycle_replay_active) return 0;
    s_cycle_replay_live = psx_cycle_count;
    psx_cycle_count = start;
    s_cycle_replay_active = 1;
    return 1;
}

uint64_t psx_cycle_replay_end(void) {
    uint64_t replayed = psx_cycle_count;
    if (s_cycle_replay_active) {
        psx_cycle_count = s_cycle_replay_live;
        s_cycle_replay_active = 0;
    }
    return replayed;
}

void psx_event_step_conservative_env_init(void) {
    const char *v = std::getenv("PSX_EVENT_STEP_CONSERVATIVE");
    if (v && v[0] == '1') psx_event_step_set_conservative(1);
}

void psx_event_step_set_conservative(int on) {
    g_event_step_conservative = on ? 1 : 0;
    psx_cycle_charge_gate_refresh();
}

void psx_cycles_watchdog_fire(void) {}
void psx_cycles_pc_sample_fire(void) {}

const PsxDeviceClock kPsxDeviceClock = {
    sio_advance,
    cdrom_advance,
    dma_advance,
    timers_advance,
    interrupts_advance_cycles,
    psx_spu_sample_event_service,
    interrupts_service_scheduled_events,
    interrupts_cycles_to_vblank,
    timers_cycles_to_irq,
    cdrom_cycles_to_irq,
    dma_cycles_to_internal_event,
    sio_cycles_to_irq,
    psx_spu_sample_event_cycles_to_next,
};
const PsxDeviceClock *g_psx_device_clock = &kPsxDeviceClock;

}  // extern "C"

#pragma once
// The guest clock: one u64 count of R3000A cycles, the charge paths that
// translated code, the interpreter and the timing model use, and the device
// service that steps every device up to the current count. The charge fast
// paths are inline here because every translated block calls them.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint64_t psx_cycle_count;        // committed guest cycles
extern uint32_t g_psx_cyc_batch;        // charged, not yet committed
extern uint32_t g_psx_cyc_batch_limit;  // bound of the open batch, 0 = none
extern int32_t *g_psx_cyc_local_acc;    // optional accumulator of the running code
extern int32_t g_psx_cyc_bb_defer;      // depth of translated bodies
extern uint64_t psx_next_service_cycle;
extern int32_t psx_in_device_service;
extern uint64_t s_devices_synced_cycle;
// Device services run (each steps the devices to the count it was called at
// and searches the next deadline).
extern uint64_t g_psx_device_services;
extern int32_t g_event_step_conservative;
extern uint64_t g_psx_cycle_fast_limit;
extern int32_t g_plp_cycle_diag;
extern uint64_t g_plp_svc_calls;

// Guest cycle scale (Q16 factor, 0x10000 = 1.0), its carry, and whether
// scaled charges may be batched.
extern uint32_t g_psx_gcs_recip_q16;
extern uint16_t g_psx_gcs_frac;
extern int32_t g_psx_gcs_batch;
// Guest time frozen (a span whose devices are not stepped).
extern int32_t g_psx_guest_time_frozen;
extern int32_t g_ls_replay_active;

// Nonzero while a block's charge cannot simply move the count on: the cycle
// scale is not 1.0, a load/store replay runs, conservative event stepping
// or precise slicing is on. The code that changes one of them (the scale's
// recompute, the replay's begin and end, the two switches) calls
// psx_cycle_charge_gate_refresh after the change.
extern uint32_t g_psx_cycle_charge_gate;
void psx_cycle_charge_gate_refresh(void);

// The count a block's charge may reach before it takes the general path:
// the device deadline while the charge gate is clear and no batch or
// accumulator is open, else 0 (every charge then goes the general way). A
// block end running into the next block has its own limit: the same while
// the interrupt check gate is clear too, else 0. Code that moves the
// deadline, sets the gate of either, opens a batch or attaches an
// accumulator calls psx_cycle_limits_refresh after the change (opening a
// batch may just zero both); code that only clears them may leave the
// limits as they are, and the general path refreshes them.
extern uint64_t g_psx_charge_limit;
extern uint64_t g_psx_block_end_limit;
void psx_cycle_limits_refresh(void);
static inline __attribute__((always_inline)) void psx_cycle_limits_close(void) {
    g_psx_charge_limit = 0;
    g_psx_block_end_limit = 0;
}

typedef void (*PsxCycleSampleHook)(uint64_t now, uint32_t periods, uint64_t next);
extern PsxCycleSampleHook psx_cycle_sample_hook;
extern uint32_t psx_cycle_sample_period;

#define PSX_CYC_BATCH_MAX 64u
#define PSX_CYC_SERVICE_MAX 0x4000u

// Out-of-line parts of the clock.
void psx_devices_service_to_now(void);
void psx_devices_mmio_sync(void);
void psx_advance_cycles_slow(uint32_t n);
uint32_t psx_cyc_scale(uint32_t n);    // applies the scale, keeps the carry
void psx_cyc_charge_slow(uint32_t n);  // batched charge off the fast path
void psx_cyc_commit_overflow(uint32_t batch, uint32_t n);

uint32_t psx_muldiv_scaled_latency(uint32_t latency);  // a latency under a cycle scale other than 1.0
uint32_t psx_gte_cmd_latency(uint32_t command);
void psx_gte_set(CPUState *cpu, uint32_t latency);
void psx_gte_stall(CPUState *cpu);
void psx_gte_read(CPUState *cpu, uint32_t rt);

void psx_cycles_reset_for_boot(void);
void psx_cycles_resync_after_restore(CPUState *cpu);
int psx_cycle_replay_begin(uint64_t start);
uint64_t psx_cycle_replay_end(void);
void psx_event_step_conservative_env_init(void);
void psx_event_step_set_conservative(int on);
void psx_cycles_watchdog_fire(void);
void psx_cycles_pc_sample_fire(void);

extern const uint8_t PSX_MULT_TAB24[24];
extern const uint8_t PSX_GTE_LAT_M1[64];

// The time every device and diagnostic reads: committed count, open batch
// and the running code's accumulator.
static inline uint64_t psx_get_cycle_count(void) {
    uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    if (g_psx_cyc_local_acc) now += (uint32_t)*g_psx_cyc_local_acc;
    return now;
}

// Commits n cycles together with the open batch.
static inline __attribute__((always_inline)) void psx_advance_cycles(uint32_t n) {
    uint32_t batch = g_psx_cyc_batch;
    if (batch | g_psx_cyc_batch_limit) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        uint32_t sum = batch + n;
        if (__builtin_expect(sum < batch, 0)) {
            psx_cyc_commit_overflow(batch, n);
            return;
        }
        n = sum;
    }
    if (n == 0) return;
    if (__builtin_expect(g_ls_replay_active | g_event_step_conservative, 0)) {
        psx_advance_cycles_slow(n);
        return;
    }
    uint64_t now = psx_cycle_count + n;
    psx_cycle_count = now;
    if (now >= psx_next_service_cycle && !psx_in_device_service) psx_devices_service_to_now();
}

// A translated block's whole cost, scaled and committed at once. The common
// case (charge gate clear, nothing open, the deadline not reached) is one
// compare of the new count with the charge limit; the rest, the device
// service included, is out of line.
void psx_cpu_charge_general(uint32_t n);
static inline __attribute__((always_inline)) void psx_cpu_charge(uint32_t n) {
    const uint64_t now = psx_cycle_count + n;
    if (__builtin_expect(now >= g_psx_charge_limit, 0)) {
        psx_cpu_charge_general(n);
        return;
    }
    psx_cycle_count = now;
}

// Batched charge: fine-grained costs gathered until the batch limit, the
// device deadline, or the end of the running block.
static inline __attribute__((always_inline)) void psx_cyc_charge(uint32_t n) {
    if (__builtin_expect((g_psx_gcs_recip_q16 != 0x10000u) | (g_ls_replay_active != 0) |
                             (g_event_step_conservative != 0) | (psx_in_device_service != 0) |
                             (g_psx_cyc_local_acc != 0),
                         0)) {
        psx_cyc_charge_slow(n);
        return;
    }
    uint32_t batch = g_psx_cyc_batch;
    uint32_t sum = batch + n;
    if (__builtin_expect(sum < batch, 0)) {
        psx_advance_cycles(n);
        return;
    }
    if (g_psx_cyc_bb_defer > 0) {
        g_psx_cyc_batch = sum;
        psx_cycle_limits_close();
        return;
    }
    uint32_t limit = g_psx_cyc_batch_limit;
    if (limit == 0) {
        // Open a batch bounded by the batch size and the device deadline.
        uint64_t now = psx_cycle_count + batch;
        uint64_t deadline = psx_next_service_cycle;
        g_psx_cyc_batch = sum;
        psx_cycle_limits_close();
        if (now >= deadline) {
            g_psx_cyc_batch_limit = 1;
            psx_advance_cycles(0);
            return;
        }
        uint64_t left = deadline - now;
        if (left < PSX_CYC_BATCH_MAX) {
            g_psx_cyc_batch_limit = (uint32_t)left;
        } else {
            g_psx_cyc_batch_limit = PSX_CYC_BATCH_MAX;
        }
        // A single charge that already reaches the deadline is committed
        // now, so the devices are never serviced after their event.
        if (sum >= left) psx_advance_cycles(0);
        return;
    }
    g_psx_cyc_batch = sum;
    if (sum >= limit) psx_advance_cycles(0);
}

// Commits the running code's accumulator and the open batch. Always inline:
// translated code calls it at every block end, where nothing is pending,
// so the common case is one test of the three words and the commit itself
// stays out of line.
void psx_cyc_batch_flush_pending(void);

// Whether a flush now would commit cycles (and so may service devices).
static inline __attribute__((always_inline)) int psx_cyc_batch_flush_commits(void) {
    const int32_t *acc = g_psx_cyc_local_acc;
    return (acc && *acc) || (g_psx_cyc_batch | g_psx_cyc_batch_limit) != 0;
}

// Whether a flush would commit, and the current count, for a caller that
// usually finds the block-end limit open: a nonzero limit stands for
// nothing pending (no batch open, no accumulator attached), and then the
// committed count is the current one.
static inline __attribute__((always_inline)) int psx_cyc_batch_flush_commits_limited(void) {
    return __builtin_expect(g_psx_block_end_limit == 0, 0) && psx_cyc_batch_flush_commits();
}
static inline __attribute__((always_inline)) uint64_t psx_get_cycle_count_limited(void) {
    return __builtin_expect(g_psx_block_end_limit != 0, 1) ? psx_cycle_count : psx_get_cycle_count();
}

static inline __attribute__((always_inline)) void psx_cyc_batch_flush(void) {
    if (__builtin_expect(((uintptr_t)g_psx_cyc_local_acc | g_psx_cyc_batch | g_psx_cyc_batch_limit) != 0, 0))
        psx_cyc_batch_flush_pending();
}

// MULT/MULTU/DIV/DIVU: pending cycles committed, then HI/LO ready `latency`
// cycles (scaled by the guest cycle scale) after the count. The quick form
// makes the common case, which calls nothing: a nonzero charge limit stands
// for nothing pending and the cycle scale at 1.0. It answers 1 when it set
// the ready cycle, else 0 with nothing done.
static inline __attribute__((always_inline)) int psx_muldiv_set_quick(CPUState *cpu, uint32_t latency) {
    if (__builtin_expect(g_psx_charge_limit == 0, 0)) return 0;
    cpu->hilo_ready_cycle = psx_cycle_count + latency;
    return 1;
}
static inline __attribute__((always_inline)) void psx_muldiv_set(CPUState *cpu, uint32_t latency) {
    if (psx_muldiv_set_quick(cpu, latency)) return;
    psx_cyc_batch_flush();
    if (g_psx_gcs_recip_q16 != 0x10000u) latency = psx_muldiv_scaled_latency(latency);
    cpu->hilo_ready_cycle = psx_cycle_count + latency;
}

// MFHI/MFLO: pending cycles committed, then a wait only while HI/LO are
// still being computed: one cycle short of ready counts as ready; a longer
// wait uses up the load-overlap credit in the current slot and commits the
// whole wait (unscaled).
static inline __attribute__((always_inline)) void psx_muldiv_wait(CPUState *cpu, uint64_t now, uint64_t ready,
                                                                  int commit) {
    const uint64_t wait = ready - now;
    if (wait == 1) {
        cpu->hilo_ready_cycle = now;
        return;
    }
    const uint32_t slot = cpu->ld_slot;
    const uint8_t credit = cpu->ld_credit[slot];
    if (credit) cpu->ld_credit[slot] = (uint8_t)(credit - (credit < wait ? credit : wait));
    if (commit)
        psx_advance_cycles((uint32_t)wait);
    else
        psx_cycle_count = ready;
}
// The stall's quick form makes the cases that call nothing: nothing pending
// (a nonzero charge limit) and any wait ending before the limit, so that it
// only moves the count on; it answers 1 when it made the step, else 0 with
// nothing done.
static inline __attribute__((always_inline)) int psx_muldiv_stall_quick(CPUState *cpu) {
    const uint64_t limit = g_psx_charge_limit, now = psx_cycle_count, ready = cpu->hilo_ready_cycle;
    if (__builtin_expect(limit == 0, 0)) return 0;
    if (now >= ready) return 1;
    if (__builtin_expect(ready >= limit, 0)) return 0;
    psx_muldiv_wait(cpu, now, ready, 0);
    return 1;
}
static inline __attribute__((always_inline)) void psx_muldiv_stall(CPUState *cpu) {
    if (psx_muldiv_stall_quick(cpu)) return;
    psx_cyc_batch_flush();
    const uint64_t now = psx_cycle_count, ready = cpu->hilo_ready_cycle;
    if (now < ready) psx_muldiv_wait(cpu, now, ready, 1);
}

// Leaves one translated body; the outermost exit commits what is pending.
static inline __attribute__((always_inline)) void psx_cyc_bb_defer_end(void) {
    if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush();
}

// MULT/MULTU latency: 7 cycles below 2^11, 10 below 2^20, else 14.
static inline uint32_t psx_mult_latency_u(uint32_t rs) { return PSX_MULT_TAB24[__builtin_clz(rs | 0x400u)]; }
static inline uint32_t psx_mult_latency_s(int32_t rs) {
    uint32_t v = (uint32_t)(rs ^ (rs >> 31));
    return PSX_MULT_TAB24[__builtin_clz(v | 0x400u)];
}

#ifdef __cplusplus
}
#endif

// Cycle spans: guest code run by the host whose cycles must not count. A
// frozen span keeps the devices still and puts the clock back at its end; an
// uncharged span does the same until it passes its limit, after which its
// time becomes real and stays on the count.

#include "core/cycle_scale.h"
#include "core/device_bus.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_store.h"

namespace {

uint64_t s_freeze_start;

// Guest time frozen or not; the interrupt check gate follows it.
void set_frozen(int32_t on) {
    g_psx_guest_time_frozen = on;
    psx_irq_check_gate_refresh();
}

uint64_t s_freeze_limit;
PsxFreezeOverrunFn s_freeze_overrun;
int32_t s_span_running;
int32_t s_uncharged_active;
int32_t s_uncharged_thawed;

void save_state(CycleSpanState *st) {
    st->cycle_count = psx_cycle_count;
    st->next_service_cycle = psx_next_service_cycle;
    st->fast_limit = g_psx_cycle_fast_limit;
    st->batch = g_psx_cyc_batch;
    st->batch_limit = g_psx_cyc_batch_limit;
    st->local_acc = g_psx_cyc_local_acc;
    st->local_acc_value = g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0;
    st->in_device_service = uint32_t(psx_in_device_service);
    st->body_depth = g_psx_cyc_bb_defer;
    st->gcs_frac = g_psx_gcs_frac;
    st->gcs_mod_open = s_psx_gcs_open;
    st->gcs_ram_open = s_psx_gcs_ram_open;
}

// Saves the clock and stops the devices: the open batch is set aside in the
// record (it comes back at the end), the accumulator is detached (its value
// stays in place), and the next service only ticks the frozen span.
void begin_span(CycleSpanState *st, uint64_t limit) {
    save_state(st);
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_local_acc = nullptr;
    s_freeze_start = psx_cycle_count;
    psx_in_device_service = 0;
    s_freeze_limit = limit;
    s_span_running = 1;
    set_frozen(1);
    psx_next_service_cycle = psx_cycle_count + PSX_CYC_SERVICE_MAX;
    psx_devices_forget_next_event();
    g_psx_cycle_fast_limit = 0;
    psx_cycle_limits_refresh();
}

void restore_side_state(const CycleSpanState *st) {
    g_psx_cyc_batch = st->batch;
    g_psx_cyc_batch_limit = st->batch_limit;
    g_psx_cyc_local_acc = st->local_acc;
    if (st->local_acc) *st->local_acc = st->local_acc_value;
    psx_in_device_service = int32_t(st->in_device_service);
    g_psx_cyc_bb_defer = st->body_depth;
    psx_cycle_limits_refresh();
}

}  // namespace

extern "C" {

int32_t g_psx_guest_time_frozen;
int32_t g_psx_render_pass_active;

int psx_cycle_freeze_begin(CycleSpanState *state, uint64_t limit, PsxFreezeOverrunFn overrun) {
    if (!state || s_span_running) return 0;
    begin_span(state, limit);
    s_freeze_overrun = overrun;
    g_psx_render_pass_active = 1;
    psx_store_gate_refresh();
    return 1;
}

void psx_cycle_freeze_tick(void) {
    g_psx_cycle_fast_limit = 0;
    psx_next_service_cycle = psx_cycle_count + PSX_CYC_SERVICE_MAX;
    psx_cycle_limits_refresh();
    psx_devices_forget_next_event();
    if (s_freeze_limit == 0 || psx_cycle_count - s_freeze_start <= s_freeze_limit) return;
    if (s_uncharged_active) {
        // Past its limit an uncharged span becomes real time: the devices
        // catch up at the next charge.
        set_frozen(0);
        s_freeze_limit = 0;
        s_uncharged_thawed = 1;
        psx_next_service_cycle = 0;
        psx_cycle_limits_refresh();
        psx_devices_forget_next_event();
        return;
    }
    if (PsxFreezeOverrunFn fn = s_freeze_overrun) {
        s_freeze_overrun = nullptr;
        fn();
    }
}

void psx_cycle_freeze_end(CycleSpanState *state) {
    set_frozen(0);
    g_psx_render_pass_active = 0;
    psx_store_gate_refresh();
    s_freeze_overrun = nullptr;
    s_freeze_limit = 0;
    s_span_running = 0;
    if (!state) return;
    psx_cycle_count = state->cycle_count;
    psx_next_service_cycle = state->next_service_cycle;
    psx_devices_forget_next_event();
    g_psx_cycle_fast_limit = state->fast_limit;
    restore_side_state(state);  // refreshes the charge limits
    s_psx_gcs_open = state->gcs_mod_open;
    s_psx_gcs_ram_open = state->gcs_ram_open;
    psx_guest_cycle_scale_recompute();
    g_psx_gcs_frac = g_psx_gcs_recip_q16 == 0x10000u ? 0 : uint16_t(state->gcs_frac);
}

int psx_cycle_uncharged_begin(CycleSpanState *state, uint64_t limit) {
    if (!state || s_span_running) return 0;
    begin_span(state, limit);
    s_freeze_overrun = nullptr;
    s_uncharged_active = 1;
    s_uncharged_thawed = 0;
    return 1;
}

uint64_t psx_cycle_uncharged_counted(void) {
    if (!s_uncharged_active) return 0;
    return psx_cycle_count + g_psx_cyc_batch - s_freeze_start;
}

int psx_cycle_uncharged_end(CycleSpanState *state) {
    int thawed = s_uncharged_thawed;
    s_uncharged_active = 0;
    s_uncharged_thawed = 0;
    s_span_running = 0;
    set_frozen(0);
    s_freeze_limit = 0;
    if (!state) return 0;
    if (thawed) {
        // The span's time stays on the count; the open batch is committed
        // so the saved one does not replace it.
        psx_cyc_batch_flush();
    }
    restore_side_state(state);
    if (thawed) return 0;
    psx_cycle_count = state->cycle_count;
    psx_next_service_cycle = state->next_service_cycle;
    psx_cycle_limits_refresh();
    psx_devices_forget_next_event();
    g_psx_cycle_fast_limit = state->fast_limit;
    return 1;
}

int psx_cycle_uncharged_active(void) { return s_uncharged_active; }

}  // extern "C"

// Guest cycle scale: the configured N, the gates that hold it at 1, and the
// Q16 charge factor the clock's charge paths read.

#include "core/cycle_scale.h"

#include "core/core_mod_hooks.h"
#include "psx_cycles.h"

namespace {

uint32_t s_psx_gcs_cfg = 1;
uint32_t s_psx_gcs_live = 1;
int32_t s_psx_gcs_gated;
PsxGcsRamGate s_psx_gcs_ram[PSX_GCS_RAM_GATES];
uint32_t s_psx_gcs_ram_n;
PsxGcsRamReader s_psx_gcs_ram_read;

uint32_t factor_for(uint32_t n) { return n <= 1 ? 0x10000u : (0x10000u + n / 2) / n; }

uint32_t target_n() {
    if (s_psx_gcs_gated && !s_psx_gcs_open) return 1;
    if (s_psx_gcs_ram_n > 0 && !s_psx_gcs_ram_open) return 1;
    return s_psx_gcs_cfg;
}

}  // namespace

extern "C" {

uint32_t g_psx_gcs_recip_q16 = 0x10000u;
uint16_t g_psx_gcs_frac;
int32_t g_psx_gcs_batch;
int32_t s_psx_gcs_open;
int32_t s_psx_gcs_ram_open;

void psx_guest_cycle_scale_recompute(void) {
    s_psx_gcs_live = target_n();
    g_psx_gcs_recip_q16 = factor_for(s_psx_gcs_live);
    g_psx_gcs_frac = 0;
    psx_cycle_charge_gate_refresh();
}

void psx_guest_cycle_scale_apply(void) {
    if (target_n() == s_psx_gcs_live) return;
    psx_guest_cycle_scale_recompute();
}

void psx_guest_cycle_scale_set(uint32_t n) {
    s_psx_gcs_cfg = n == 0 ? 1 : (n > PSX_GCS_MAX ? PSX_GCS_MAX : n);
    psx_guest_cycle_scale_apply();
}

void psx_guest_cycle_scale_set_gated(int gated) {
    s_psx_gcs_gated = gated ? 1 : 0;
    psx_guest_cycle_scale_apply();
}

void psx_guest_cycle_scale_gate_open(int open) {
    s_psx_gcs_open = open ? 1 : 0;
    psx_guest_cycle_scale_apply();
}

void psx_mod_set_guest_cycle_scale_gate(int open) {
    if (g_core_mod_hooks.psx_mod_host_output_scope()) return;
    psx_guest_cycle_scale_gate_open(open);
}

int psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t width, uint32_t mask, uint32_t value) {
    if (s_psx_gcs_ram_n >= PSX_GCS_RAM_GATES) return 0;
    if (width != 1 && width != 2 && width != 4) return 0;
    if (address & (width - 1)) return 0;
    if (address & 0x1F800000u) return 0;
    uint32_t cut = width == 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1);
    mask &= cut;
    s_psx_gcs_ram[s_psx_gcs_ram_n++] = PsxGcsRamGate{address & 0x1FFFFFFFu, width, mask, mask & value};
    s_psx_gcs_ram_open = 0;
    psx_guest_cycle_scale_apply();
    return 1;
}

void psx_guest_cycle_scale_ram_gate_clear(void) {
    s_psx_gcs_ram_n = 0;
    psx_guest_cycle_scale_apply();
}

void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamReader reader) { s_psx_gcs_ram_read = reader; }

void psx_guest_cycle_scale_vblank(void) {
    if (s_psx_gcs_ram_n == 0 || !s_psx_gcs_ram_read) return;
    int32_t all = 1;
    for (uint32_t i = 0; i < s_psx_gcs_ram_n; ++i) {
        const PsxGcsRamGate &g = s_psx_gcs_ram[i];
        if ((s_psx_gcs_ram_read(g.address, g.width, &g, i) & g.mask) != g.value) {
            all = 0;
            break;
        }
    }
    if (all != s_psx_gcs_ram_open) {
        s_psx_gcs_ram_open = all;
        psx_guest_cycle_scale_apply();
    }
}

uint32_t psx_guest_cycle_scale_config(void) { return s_psx_gcs_cfg; }
uint32_t psx_guest_cycle_scale(void) { return s_psx_gcs_live; }
uint32_t psx_mod_guest_cycle_scale(void) { return s_psx_gcs_live; }
uint32_t psx_guest_cycle_scale_ram_gate_count(void) { return s_psx_gcs_ram_n; }
const PsxGcsRamGate *psx_guest_cycle_scale_ram_gate(uint32_t index) {
    return index < s_psx_gcs_ram_n ? &s_psx_gcs_ram[index] : nullptr;
}

void psx_guest_cycle_scale_snapshot(PsxGcsState *out) {
    if (!out) return;
    out->frac = g_psx_gcs_frac;
    out->mod_gate_open = uint32_t(s_psx_gcs_open);
    out->ram_gates_open = uint32_t(s_psx_gcs_ram_open);
}

void psx_guest_cycle_scale_restore(const PsxGcsState *in) {
    if (!in) return;
    s_psx_gcs_open = in->mod_gate_open ? 1 : 0;
    s_psx_gcs_ram_open = in->ram_gates_open ? 1 : 0;
    psx_guest_cycle_scale_recompute();
    g_psx_gcs_frac = g_psx_gcs_recip_q16 == 0x10000u ? 0 : uint16_t(in->frac);
}

}  // extern "C"

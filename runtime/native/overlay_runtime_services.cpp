// The runtime services native overlay code reaches through its callback
// table beyond what translated code uses: a guest call marked for the
// crossing probe and the execution phase, interrupt checks that can be
// suppressed, rate-limited, budgeted or have the CD-ROM interrupt deferred
// while native code runs, the cycle charge (the core's own rule), and an
// optional interrupt pump after every native call.

#include <stdio.h>
#include <stdlib.h>

#include "core/core_native_hooks.h"
#include "core/idle_skip.h"
#include "core/interp_diag.h"
#include "core/interpreter.h"
#include "native/overlay_cache_index.h"
#include "native/overlay_loader.h"
#include "native/overlay_loader_state.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"

namespace ovl {
namespace {

constexpr uint64_t kNoCheck = ~0ull;

int32_t s_suppress_irq;
uint32_t s_irq_ratelimit;
uint32_t s_irq_callcount;
uint64_t s_irq_suppressed;
uint32_t s_irq_budget_cycles;
uint64_t s_irq_last_check_cycle = kNoCheck;
int32_t s_irq_suppress_cdrom_only;
int32_t s_irq_defer_cdrom;
int32_t s_irq_post_dispatch_pump;
uint64_t s_ci_skip_unit, s_ci_skip_supp, s_ci_skip_none, s_ci_skip_sr, s_ci_skip_deliv, s_ci_enter;
int32_t s_unit_irq_defer = -1;  // read once

bool env_set(const char *name) {
    const char *v = getenv(name);
    return v && v[0] && v[0] != '0';
}

bool budget_skips() {
    if (!s_irq_budget_cycles) return false;
    const uint64_t now = psx_get_cycle_count();
    if (s_irq_last_check_cycle != kNoCheck && now - s_irq_last_check_cycle < s_irq_budget_cycles) return true;
    s_irq_last_check_cycle = now;
    return false;
}

// The shared gate of both check slots; true when the check ends here.
bool check_gated(CPUState *cpu) {
    if (s_unit_irq_defer < 0) {
        const char *v = getenv("PSX_OVERLAY_UNIT_IRQ_DEFER");
        s_unit_irq_defer = v && (v[0] == 'y' || v[0] == 'Y' || v[0] == '1');
    }
    if (s_unit_irq_defer && g_call_unit_depth > 0) {
        ++s_ci_skip_unit;
        return true;
    }
    if (shadow_running() ||
        (s_suppress_irq && (s_irq_ratelimit == 0 || ++s_irq_callcount % s_irq_ratelimit != 0)) ||
        (s_irq_suppress_cdrom_only && (i_stat & i_mask) == 4u)) {
        ++s_ci_skip_supp;
        ++s_irq_suppressed;
        return true;
    }
    if (budget_skips()) {
        ++s_ci_skip_supp;
        ++s_irq_suppressed;
        return true;
    }
    if ((i_stat & i_mask) == 0) {
        ++s_ci_skip_none;
        return true;
    }
    if ((cpu->cop0[12] & 1u) == 0 || (cpu->cop0[12] & 0x400u) == 0) {
        ++s_ci_skip_sr;
        return true;
    }
    if (!psx_interrupt_delivery_needed(cpu)) {
        ++s_ci_skip_deliv;
        return true;
    }
    ++s_ci_enter;
    return false;
}

// Runs a delivery with the CD-ROM interrupt held back when deferral is on.
template <typename F>
void deliver(F &&check) {
    const bool hold = s_irq_defer_cdrom && (i_stat & 4u);
    if (hold) {
        i_stat &= ~4u;
        psx_irq_pending_refresh();
    }
    check();
    if (hold) {
        i_stat |= 4u;
        psx_irq_pending_refresh();
    }
}

bool pc_in_running_function(uint32_t pc) {
    const int32_t top = active_top();
    if (top < 0) return false;
    const OverlayCandidate &c = s_cand[top];
    if ((pc & 0xE0000000u) != c.segment) return false;
    const uint32_t physical = pc & 0x1FFFFFFFu;
    for (int i = 0; i < c.code.range_count; ++i)
        if (physical >= c.code.range_start[i] && physical - c.code.range_start[i] < c.code.range_len[i])
            return true;
    return false;
}

}  // namespace

void services_reset(void) {
    s_suppress_irq = 0;
    s_irq_ratelimit = s_irq_callcount = 0;
    s_irq_suppressed = 0;
    s_irq_budget_cycles = 0;
    s_irq_last_check_cycle = kNoCheck;
    s_irq_suppress_cdrom_only = s_irq_defer_cdrom = s_irq_post_dispatch_pump = 0;
    s_ci_skip_unit = s_ci_skip_supp = s_ci_skip_none = s_ci_skip_sr = s_ci_skip_deliv = s_ci_enter = 0;
    s_unit_irq_defer = -1;
}

void services_read_settings(void) {
    services_reset();
    if (env_set("PSX_OVERLAY_IRQ_SUPPRESS")) {
        overlay_loader_set_irq_suppress(1, 0);
        overlay_loader_set_msg(
            "PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (const char *v = getenv("PSX_OVERLAY_IRQ_RATELIMIT"); v && v[0]) {
        uint32_t n = uint32_t(strtoul(v, nullptr, 0));
        if (n == 0) n = 1;
        overlay_loader_set_irq_suppress(1, n);
        overlay_loader_set_msg("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)",
                               n);
    }
    if (const char *v = getenv("PSX_OVERLAY_IRQ_BUDGET"); v && v[0]) {
        s_irq_budget_cycles = uint32_t(strtoul(v, nullptr, 0));
        s_irq_last_check_cycle = kNoCheck;
        overlay_loader_set_msg(
            "PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)",
            s_irq_budget_cycles);
    }
    if (env_set("PSX_OVERLAY_IRQ_NO_CDROM")) {
        s_irq_suppress_cdrom_only = 1;
        overlay_loader_set_msg(
            "PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (env_set("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        s_irq_defer_cdrom = 1;
        overlay_loader_set_msg("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (env_set("PSX_OVERLAY_IRQ_POST_PUMP")) {
        s_irq_post_dispatch_pump = 1;
        s_irq_last_check_cycle = kNoCheck;
        overlay_loader_set_msg(
            "PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
}

void irq_switches_get(IrqSwitches *out) {
    *out = IrqSwitches{s_suppress_irq, s_irq_ratelimit, s_irq_callcount, s_irq_suppressed};
}

void irq_switches_set(const IrqSwitches *in) {
    s_suppress_irq = in->suppress;
    s_irq_ratelimit = in->ratelimit;
    s_irq_callcount = in->callcount;
    s_irq_suppressed = in->suppressed;
}

}  // namespace ovl

using namespace ovl;

extern "C" {

void overlay_dispatch_call_probed(CPUState *cpu, uint32_t target, uint32_t return_address) {
    dirty_ram_xprobe_call_note(cpu, target, return_address, 0);
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    psx_irq_software_refresh();  // the module may have written Cause
    psx_dispatch_call(cpu, target, return_address);
    g_exec_phase = phase;
    dirty_ram_xprobe_call_note(cpu, target, return_address, 1);
}

void overlay_ci_wrapper(CPUState *cpu) {
    if (check_gated(cpu)) return;
    deliver([&] { psx_check_interrupts(cpu); });
}

void overlay_ci_at_wrapper(CPUState *cpu, uint32_t pc) {
    if (check_gated(cpu)) return;
    const bool quiet_idle = pc == cpu->gpr[31] || pc_in_running_function(pc);
    if (quiet_idle) ++g_idle_note_suppress;
    deliver([&] { psx_check_interrupts_at(cpu, pc); });
    if (quiet_idle) --g_idle_note_suppress;
}

// The core's own charging rule, so native and translated code age the
// guest clock identically.
void overlay_cpu_charge(uint32_t cycles) { psx_cpu_charge(cycles); }

void overlay_post_dispatch_irq_pump(CPUState *cpu) {
    if (!s_irq_post_dispatch_pump || shadow_running()) return;
    if (s_irq_budget_cycles) {
        const uint64_t now = psx_get_cycle_count();
        if (s_irq_last_check_cycle != kNoCheck && now - s_irq_last_check_cycle < s_irq_budget_cycles) {
            ++s_irq_suppressed;
            return;
        }
        s_irq_last_check_cycle = now;
    }
    if (cpu->pc != 0)
        psx_check_interrupts_at(cpu, cpu->pc);
    else
        psx_check_interrupts(cpu);
}

int overlay_loader_set_irq_suppress(int on, uint32_t ratelimit) {
    s_suppress_irq = on ? 1 : 0;
    s_irq_ratelimit = ratelimit;
    s_irq_callcount = 0;
    s_irq_suppressed = 0;
    return s_suppress_irq;
}

void overlay_loader_get_irq_suppress(int *on, uint32_t *ratelimit, uint64_t *suppressed) {
    if (on) *on = s_suppress_irq;
    if (ratelimit) *ratelimit = s_irq_ratelimit;
    if (suppressed) *suppressed = s_irq_suppressed;
}

void overlay_loader_get_ci_skip_diag(uint64_t *unit, uint64_t *supp, uint64_t *none, uint64_t *sr,
                                     uint64_t *deliv, uint64_t *enter) {
    if (unit) *unit = s_ci_skip_unit;
    if (supp) *supp = s_ci_skip_supp;
    if (none) *none = s_ci_skip_none;
    if (sr) *sr = s_ci_skip_sr;
    if (deliv) *deliv = s_ci_skip_deliv;
    if (enter) *enter = s_ci_enter;
}

int overlay_unit_defer_enabled(void) {
    const char *v = getenv("PSX_OVERLAY_UNIT_DEFER");
    return !(v && (v[0] == '0' || v[0] == 'n' || v[0] == 'N'));
}

}  // extern "C"

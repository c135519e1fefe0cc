// Kernel event functions answered on the host and the one-shot shell skip.

#include "core/bios_hle.h"
#include "base/messages.h"

#include <cstdio>
#include <cstdlib>

#include "base/messages.h"
#include "core/direct_gate.h"
#include "core/dispatch_neighbours.h"
#include "core/neighbour_services.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace {

constexpr uint32_t kEvcbBytes = 28;
constexpr uint32_t kEvFree = 0, kEvDisabled = 0x1000, kEvEnabled = 0x2000, kEvReady = 0x4000;
constexpr uint32_t kModeReady = 0x2000, kModeCall = 0x1000;
constexpr uint32_t kHandleBase = 0xF1000000u;

uint32_t s_call_hle_on;
uint32_t s_boot_skip_on;
uint32_t s_shell_skipped;

HleCallRecord s_hle_ring[PSX_HLE_RING_LEN];
uint64_t s_hle_ring_seq;

enum { kFieldClass = 0, kFieldStatus = 4, kFieldSpec = 8, kFieldMode = 12, kFieldHandler = 16 };

uint32_t shell_entry() { return psx_bios_image ? psx_bios_image->shell_entry_phys : 0; }
uint32_t deliver_ra() { return psx_bios_image ? psx_bios_image->deliver_event_ret : 0; }

uint32_t hle_current_tcb(CPUState *cpu) {
    uint32_t pcb = cpu->read32(0xA0000108u);
    uint32_t phys = pcb & 0x1FFFFFFFu;
    if (pcb == 0 || phys >= g_psx_ram_size) return 0;
    return cpu->read32(0xA0000000u | phys);
}

void hle_record(uint32_t id, uint32_t fn, CPUState *cpu, uint32_t result, uint8_t kind) {
    HleCallRecord r{};
    r.id = id;
    r.fn = fn;
    r.a0 = cpu->gpr[4];
    r.a1 = cpu->gpr[5];
    r.a2 = cpu->gpr[6];
    r.a3 = cpu->gpr[7];
    r.ra = cpu->gpr[31];
    r.result = result;
    r.tcb = hle_current_tcb(cpu);
    r.kind = kind;
    r.in_exception = psx_get_in_exception() ? 1 : 0;
    uint64_t now = psx_get_cycle_count();
    uint64_t look = s_hle_ring_seq < 8 ? s_hle_ring_seq : 8;
    for (uint64_t k = 1; k <= look; ++k) {
        HleCallRecord &o = s_hle_ring[(s_hle_ring_seq - k) & (PSX_HLE_RING_LEN - 1)];
        if (o.id == r.id && o.fn == r.fn && o.kind == r.kind && o.a0 == r.a0 && o.a1 == r.a1 &&
            o.a2 == r.a2 && o.a3 == r.a3 && o.ra == r.ra && o.result == r.result && o.tcb == r.tcb &&
            o.in_exception == r.in_exception) {
            ++o.repeat;
            o.last_cycle = now;
            return;
        }
    }
    r.seq = s_hle_ring_seq;
    r.first_cycle = r.last_cycle = now;
    r.repeat = 1;
    s_hle_ring[s_hle_ring_seq & (PSX_HLE_RING_LEN - 1)] = r;
    ++s_hle_ring_seq;
}

uint32_t field(CPUState *cpu, uint32_t table, uint32_t index, uint32_t off) {
    return cpu->read32(table + kEvcbBytes * index + off);
}
void set_field(CPUState *cpu, uint32_t table, uint32_t index, uint32_t off, uint32_t v) {
    cpu->write32(table + kEvcbBytes * index + off, v);
}

// Runs an event handler as a guest call that returns to the image's
// deliver-event return address.
void call_handler(CPUState *cpu, uint32_t handler, uint32_t ret) {
    uint32_t saved_ra = cpu->gpr[31];
    int32_t saved_phase = g_exec_phase;
    cpu->gpr[31] = ret;
    g_exec_phase = 3;
    psx_snapshot_host_call_begin();
    psx_dispatch_call(cpu, handler, ret);
    psx_snapshot_host_call_end();
    cpu->gpr[31] = saved_ra;
    g_exec_phase = saved_phase;
}

void deliver_event(CPUState *cpu, uint32_t table, uint32_t n, uint32_t cls, uint32_t spec) {
    for (uint32_t i = 0; i < n; ++i) {
        if (field(cpu, table, i, kFieldStatus) != kEvEnabled) continue;
        if (field(cpu, table, i, kFieldClass) != cls || field(cpu, table, i, kFieldSpec) != spec) continue;
        uint32_t mode = field(cpu, table, i, kFieldMode);
        if (mode == kModeReady) {
            set_field(cpu, table, i, kFieldStatus, kEvReady);
        } else if (mode == kModeCall) {
            uint32_t handler = field(cpu, table, i, kFieldHandler);
            uint32_t ret = deliver_ra();
            if (handler != 0 && ret != 0) call_handler(cpu, handler, ret);
        }
    }
}

// Serves one B-table event function; returns 0 when it is left to the BIOS.
int serve_event_call(CPUState *cpu, uint32_t fn, uint32_t table, uint32_t n) {
    uint32_t a0 = cpu->gpr[4];
    uint32_t index = a0 & 0xFFFFu;
    uint32_t v0 = 0, cost = 0;
    switch (fn) {
        case 7:
            deliver_event(cpu, table, n, a0, cpu->gpr[5]);
            v0 = 0;
            cost = 12 * n + 36;
            break;
        case 8: {
            uint32_t i = 0;
            while (i < n && field(cpu, table, i, kFieldStatus) != kEvFree) ++i;
            if (i == n) {
                v0 = 0xFFFFFFFFu;
                cost = 6 * n + 40;
                break;
            }
            set_field(cpu, table, i, kFieldClass, a0);
            set_field(cpu, table, i, kFieldSpec, cpu->gpr[5]);
            set_field(cpu, table, i, kFieldMode, cpu->gpr[6]);
            set_field(cpu, table, i, kFieldHandler, cpu->gpr[7]);
            set_field(cpu, table, i, kFieldStatus, kEvDisabled);
            v0 = kHandleBase | i;
            cost = 6 * i + 46;
            break;
        }
        case 9:
            set_field(cpu, table, index, kFieldStatus, kEvFree);
            v0 = 1;
            cost = 36;
            break;
        case 11:
            v0 = 0;
            if (field(cpu, table, index, kFieldStatus) == kEvReady) {
                set_field(cpu, table, index, kFieldStatus, kEvEnabled);
                v0 = 1;
            }
            cost = 40;
            break;
        case 12:
        case 13:
            if (field(cpu, table, index, kFieldStatus) != kEvFree)
                set_field(cpu, table, index, kFieldStatus, fn == 12 ? kEvEnabled : kEvDisabled);
            v0 = 1;
            cost = 40;
            break;
        default:
            return 0;
    }
    cpu->gpr[2] = v0;
    psx_cyc_charge(cost);
    return 1;
}

bool hle_env_flag(const char *name, uint32_t *out) {
    const char *v = std::getenv(name);
    if (!v || !*v) return false;
    *out = v[0] != '0';
    return true;
}

}  // namespace

extern "C" {

int bios_hle_dispatch(CPUState *cpu, uint32_t target) {
    uint32_t fn = cpu->gpr[9];
    if (target == 0xA0u || target == 0xC0u) {
        hle_record(target, fn, cpu, 0, 0);
        return 0;
    }
    if (target != 0xB0u) {
        // Every other dispatch passes here: the shell's entry is looked at
        // only while it can still be skipped.
        if (!s_boot_skip_on || s_shell_skipped) return 0;
        uint32_t entry = shell_entry();
        if (entry != 0 && (target & 0x1FFFFFFFu) == (entry & 0x1FFFFFFFu) && !fntrace_is_game_started()) {
            s_shell_skipped = 1;
            g_psx_bios_hle_vectors_only = 1;
            psx_direct_gate_refresh();
            cpu->gpr[2] = 0;
            hle_record(entry, 0, cpu, 0, 2);
            return 1;
        }
        return 0;
    }
    if (!s_call_hle_on) {
        hle_record(0xB0u, fn, cpu, 0, 0);
        return 0;
    }
    uint32_t table = cpu->read32(0xA0000120u);
    uint32_t n = cpu->read32(0xA0000124u) / kEvcbBytes;
    if (table == 0 || n < 1 || n > 4096) {
        hle_record(0xB0u, fn, cpu, 0, 0);
        return 0;
    }
    if (!serve_event_call(cpu, fn, table, n)) {
        hle_record(0xB0u, fn, cpu, 0, 0);
        return 0;
    }
    hle_record(0xB0u, fn, cpu, cpu->gpr[2], 1);
    return 1;
}

void psx_bios_hle_configure(int call_hle, int boot_skip) {
    s_call_hle_on = (call_hle && deliver_ra() != 0) ? 1 : 0;
    s_boot_skip_on = (boot_skip && shell_entry() != 0) ? 1 : 0;
    s_shell_skipped = 0;
    g_psx_bios_hle_vectors_only = s_boot_skip_on ? 0 : 1;
    g_psx_bios_hle_hook = (s_call_hle_on || s_boot_skip_on) ? bios_hle_dispatch : nullptr;
    psx_direct_gate_refresh();
}

void psx_bios_hle_plan(BiosHlePlan *out, const BiosHlePlanInput *in) {
    if (!out || !in) return;
    *out = BiosHlePlan{};
    out->call_hle = in->hle_requested && in->image_has_hle;
    out->call_hle_unavailable = in->hle_requested && !in->image_has_hle;
    if ((in->hle_requested && !in->keep_intro) || in->fast_boot) {
        out->boot_skip = in->game_entry_known && in->image_has_shell;
        out->boot_skip_unavailable = in->game_entry_known && !in->image_has_shell;
    }
}

void psx_bios_hle_plan_input_apply_env(BiosHlePlanInput *in) {
    if (!in) return;
    hle_env_flag("PSX_BIOS_HLE", &in->hle_requested);
    hle_env_flag("PSX_BIOS_HLE_KEEP_INTRO", &in->keep_intro);
}

void psx_bios_hle_apply_plan(const BiosHlePlan *plan, const char *image_name) {
    if (!plan) return;
    const char *name = image_name ? image_name : "?";
    if (plan->call_hle_unavailable)
        psx_message(
            "bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls stay LLE",
            name);
    if (plan->boot_skip_unavailable)
        psx_message("BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro", name);
    psx_bios_hle_configure(int(plan->call_hle), int(plan->boot_skip));
}

int psx_bios_hle_enabled(void) { return int(s_call_hle_on); }
int psx_bios_hle_boot_skip_enabled(void) { return int(s_boot_skip_on); }
int psx_bios_hle_boot_turbo_active(void) { return s_boot_skip_on && !fntrace_is_game_started(); }
const char *psx_bios_hle_backend_name(void) {
    return s_call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}

uint64_t psx_hle_ring_seq(void) { return s_hle_ring_seq; }
const HleCallRecord *psx_hle_ring_entry(uint64_t seq) {
    if (seq >= s_hle_ring_seq || s_hle_ring_seq - seq > PSX_HLE_RING_LEN) return nullptr;
    return &s_hle_ring[seq & (PSX_HLE_RING_LEN - 1)];
}

}  // extern "C"

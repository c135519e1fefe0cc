// Precise slices: exact-instruction interrupt delivery for translated code.

#include "core/precise_slices.h"

#include <cstdlib>

#include "core/dirty_ram_dispatch.h"
#include "core/dispatch_neighbours.h"
#include "core/interpreter.h"
#include "core/io_registers.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"

namespace {

int s_slice_settings_read;
int s_slice_always;
int s_slice_margin;

void read_settings() {
    if (s_slice_settings_read) return;
    s_slice_settings_read = 1;
    const char *a = std::getenv("PSX_PRECISE_ALWAYS");
    s_slice_always = (a && a[0] == '1') ? 1 : 0;
    const char *m = std::getenv("PSX_PRECISE_MARGIN");
    long v = m ? std::strtol(m, nullptr, 10) : 0;
    if (v < 0) v = 0;
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    s_slice_margin = int(v);
}

bool deliverable(const CPUState *cpu) {
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    uint32_t sw = sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300u;
    if (!(i_stat & i_mask) && !sw) return false;
    if (psx_get_in_exception()) return false;
    return (sr & 1u) && ((sr & 0x400u) || sw);
}

// Where native dispatch can take over: outside the translated text, dirty
// text, or a translated function's entry.
bool dispatchable(uint32_t pc) {
    return !psx_game_address_in_text(pc) || dirty_ram_is_dirty(pc) || psx_game_is_function_entry(pc);
}

// Runs the interrupt check at pc; returns the pc execution continues at.
uint32_t deliver_at(CPUState *cpu, uint32_t pc) {
    PsxSliceDiag &d = g_psx_slice_diag;
    d.irq_sr = cpu->cop0[PSX_COP0_SR];
    d.irq_i_mask = i_mask;
    d.irq_i_stat = i_stat;
    d.irq_pc = pc;
    dirty_ram_pump_boundary(cpu, pc, 7);
    ++d.irqs_taken;
    return cpu->pc ? cpu->pc : pc;
}

}  // namespace

extern "C" {

int g_psx_precise_slice;
PsxSliceDiag g_psx_slice_diag;

int psx_precise_slice_init_from_env(void) {
    const char *v = std::getenv("PSX_PRECISE_SLICE");
    g_psx_precise_slice = (v && v[0] == '1') ? 1 : 0;
    psx_cycle_charge_gate_refresh();
    return g_psx_precise_slice;
}

int psx_block_start_general(CPUState *cpu, uint32_t block_pc, uint32_t insns, uint32_t n) {
    if (g_psx_precise_slice && psx_slice_block_impl(cpu, block_pc, insns, 0)) return 1;
    psx_cpu_charge_general(n);
    return 0;
}

int psx_block_end_to_start_slow(CPUState *cpu, uint32_t resume_pc, uint32_t n) {
    if (g_psx_precise_slice) {
        psx_check_interrupts_block_end(cpu, resume_pc);
        return 1;
    }
    psx_block_end_charge_slow(cpu, resume_pc, n);
    return 0;
}

int psx_precise_slice_margin(void) {
    read_settings();
    return s_slice_margin;
}
int psx_precise_slice_always(void) {
    read_settings();
    return s_slice_always;
}
void psx_precise_slice_settings_forget(void) { s_slice_settings_read = 0; }

int psx_slice_block_impl(CPUState *cpu, uint32_t block_pc, uint32_t block_cycles, int force) {
    if (!g_psx_precise_slice || g_precise_mode || psx_get_in_exception()) return 0;
    read_settings();
    const bool entry_deliverable = deliverable(cpu);
    if (!entry_deliverable && !s_slice_always && !force &&
        uint64_t(block_cycles) + uint64_t(s_slice_margin) < cycles_to_next_event())
        return 0;

    PsxSliceDiag &d = g_psx_slice_diag;
    const int32_t saved_phase = g_exec_phase, saved_active = g_dirty_interp_active;
    const int saved_precise = g_precise_mode;
    g_precise_mode = 1;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    cpu->pc = block_pc;
    ++d.fired;
    d.entry_deliverable = entry_deliverable;
    d.last_block = block_pc;
    d.first_pc = block_pc;
    d.first_word = fetch_word(block_pc);

    uint32_t pc = block_pc, exit_pc = 0, reason = PSX_SLICE_EXIT_LIMIT, insns = 0;
    bool delivered = false, wanted = false;
    for (;;) {
        if (insns >= PSX_SLICE_MAX_INSNS) {
            exit_pc = pc;
            break;
        }
        if (!delivered && deliverable(cpu)) {
            delivered = true;
            pc = deliver_at(cpu, pc);
            if (dispatchable(pc)) {
                exit_pc = pc, reason = PSX_SLICE_EXIT_DISPATCHABLE, wanted = true;
                break;
            }
        }
        uint32_t next;
        g_unsupported_seen = 0;
        cpu->pc = 0;
        int r = exec_one_fetched(cpu, pc, fetch_word(pc), &next);
        ++g_dirty_ram_insns_run;
        ++insns;
        if (g_unsupported_seen) {
            exit_pc = pc, reason = PSX_SLICE_EXIT_UNSUPPORTED;
            break;
        }
        uint32_t npc = r ? cpu->pc : next;
        bool check_boundary = r != 0;
        if (!delivered && deliverable(cpu)) {
            delivered = true;
            npc = deliver_at(cpu, npc);
        }
        if (delivered) check_boundary = true;
        if (g_psx_call_bail) {
            exit_pc = npc, reason = PSX_SLICE_EXIT_CALL_BAIL;
            break;
        }
        pc = npc;
        if (check_boundary && (pc == 0 || dispatchable(pc))) {
            exit_pc = pc, reason = PSX_SLICE_EXIT_DISPATCHABLE, wanted = true;
            break;
        }
    }

    cpu->pc = exit_pc;
    d.exit_pc = exit_pc;
    d.exit_reason = reason;
    d.exit_insns = insns;
    d.exit_in_text = psx_game_address_in_text(exit_pc) ? 1 : 0;
    d.exit_dirty = dirty_ram_is_dirty(exit_pc) ? 1 : 0;
    d.exit_dispatchable = dispatchable(exit_pc) ? 1 : 0;
    d.exit_wanted = wanted ? 1 : 0;
    g_precise_mode = saved_precise;
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}

}  // extern "C"

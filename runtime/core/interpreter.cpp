// The guest interpreter's out-of-line parts: exec_one_fetched over the
// inline step (interpreter_step.h), the branch delay slot, the fetch, the
// pending kernel load, and the rarely taken exits (refused instructions,
// address errors, the interrupt check after a Cause or SR write).

#include "core/interpreter.h"

#include "core/interpreter_step.h"

namespace interp_detail {

uint32_t s_ld_pend_rt;
uint32_t s_ld_pend_val;
int s_ld_pend_age;

int unsupported(uint32_t pc, uint32_t insn, const char *reason) {
    g_unsupported_seen = 1;
    g_unsupported_pc = pc;
    g_unsupported_insn = insn;
    g_unsupported_reason = reason;
    ++g_dirty_ram_aborts;
    return 1;
}

int address_error(CPUState *cpu, uint32_t pc, uint32_t bad, uint32_t code) {
    uint32_t sr = cpu->cop0[12];
    cpu->cop0[14] = pc;
    cpu->cop0[8] = bad;
    cpu->cop0[12] = (sr & 0xFFFFFFC0u) | ((sr << 2) & 0x3Cu);
    cpu->cop0[13] = (cpu->cop0[13] & 0x7FFFFF83u) | (code << 2);
    cpu->pc = (sr & (1u << 22)) ? 0xBFC00180u : 0x80000080u;
    return 1;
}

int cop0_interrupt_check(CPUState *cpu, uint32_t pc) {
    uint32_t sr = cpu->cop0[12];
    if (!((sr & cpu->cop0[13] & 0x300u) && (sr & 1u))) return 0;
    uint32_t resume = pc + 4;
    dirty_ram_ld_delay_flush(cpu->gpr);
    cpu->pc = resume;
    uint32_t saved = g_dirty_safe_resume_pc;
    g_dirty_safe_resume_pc = resume;
    psx_check_interrupts(cpu);
    g_dirty_safe_resume_pc = saved;
    if (cpu->pc != resume && cpu->pc != 0) return 1;
    cpu->pc = 0;
    return 0;
}

__attribute__((noinline)) int exec_one_pgxp(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t *next) {
    return exec_one_impl<true>(cpu, pc, insn, next);
}

}  // namespace interp_detail

using namespace interp_detail;

extern "C" {

int g_interp_ld_pend_armed;
int g_unsupported_seen;
uint32_t g_unsupported_pc;
uint32_t g_unsupported_insn;
const char *g_unsupported_reason;
uint64_t g_dirty_ram_aborts;
uint64_t g_dirty_ram_insns_run;
int32_t g_exec_phase;
int32_t g_dirty_interp_active;
int g_precise_mode;

uint32_t fetch_word(uint32_t addr) {
    uint32_t phys = addr & 0x1FFFFFFFu;
    uint32_t v = 0;
    if ((phys & 0x1F800000u) == 0) {
        std::memcpy(&v, g_psx_ram + (phys & g_psx_ram_mask & ~3u), 4);
    } else if (phys - 0x1FC00000u < 0x80000u) {
        std::memcpy(&v, memory_get_bios_ptr() + ((phys - 0x1FC00000u) & ~3u), 4);
    }
    return v;
}

int psx_exec_phase(void) { return g_exec_phase; }
int dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }

uint32_t dirty_ram_ld_delay_flush(uint32_t *regs) {
    if (!g_interp_ld_pend_armed) return 0;
    uint32_t rt = s_ld_pend_rt;
    ld_make_visible(regs);
    return rt;
}

void dirty_ram_ld_delay_discard(void) {
    g_interp_ld_pend_armed = 0;
    s_ld_pend_rt = 0;
    s_ld_pend_val = 0;
    s_ld_pend_age = 0;
}

void dirty_ram_ld_delay_save(DirtyRamLdDelayRecord *out) {
    if (!out) return;
    out->rt = s_ld_pend_rt;
    out->value = s_ld_pend_val;
    out->age = uint32_t(s_ld_pend_age);
    out->armed = uint32_t(g_interp_ld_pend_armed);
}

void dirty_ram_ld_delay_restore(const DirtyRamLdDelayRecord *in) {
    if (!in) return;
    s_ld_pend_rt = in->rt & 31u;
    s_ld_pend_val = in->value;
    s_ld_pend_age = int(in->age);
    g_interp_ld_pend_armed = int(in->armed);
}

void exec_delay_slot(CPUState *cpu, uint32_t addr) {
    uint32_t insn = psx_interp_fetch(addr);
    uint32_t op = insn >> 26;
    if ((op >= 1 && op <= 7) || (op == 0 && ((insn & 0x3Fu) == 8 || (insn & 0x3Fu) == 9))) {
        unsupported(addr, insn, "control-transfer in delay slot");
        return;
    }
    uint32_t next;
    exec_one_fetched(cpu, addr, insn, &next);
    ++g_dirty_ram_insns_run;
}

int exec_one_fetched(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t *next) {
    return exec_one(cpu, pc, insn, next);
}

}  // extern "C"

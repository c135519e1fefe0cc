// The guest thread scheduler: TCB access, the scheduler loop to which thread
// changes, state restores and a return to the lobby unwind, and the
// deterministic thread change. The host-fiber mode is in scheduler_fibers.cpp.

#include "psx_scheduler.h"

#include <cstdio>
#include <cstdlib>

#include "core/cop0_status.h"
#include "core/dispatch_neighbours.h"
#include "platform/fiber.h"
#include "platform/nonlocal_jump.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_traps.h"

extern "C" {
PsxSchedEscape g_sched_escape;
uint32_t g_in_scheduler_run;
uint32_t g_sched_return_tcb;
uint32_t g_sched_top_level_resume;
uint32_t g_sched_restore_edge_check;
uint32_t g_return_to_lobby_req;
PsxSchedEscapeRecord g_sched_escape_ring[256];
PsxThreadCtxRecord g_thread_ctx_ring[256];
uint32_t g_sched_escape_seq, g_thread_ctx_seq;
}

namespace {

PlatJumpBuf s_scheduler_jmpbuf;
PlatFiber *s_loop_fiber;   // the fiber whose stack holds the loop's jump buffer
uint32_t s_escape_parked;  // an escape waits for the loop's fiber to run again
CPUState *s_cpu;
int s_hle_sched_default = 1;
int s_mode = -1;

[[noreturn]] void sentinel_fatal(uint32_t tcb, const char *where) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                  PSX_EXC_SENTINEL, tcb, where);
    trap_crash(msg);
}

void note_escape(uint32_t kind, uint32_t from, uint32_t to) {
    uint32_t seq = ++g_sched_escape_seq;
    CPUState *cpu = s_cpu;
    g_sched_escape_ring[seq & 0xFFu] = PsxSchedEscapeRecord{seq,
                                                            uint32_t(s_frame_count),
                                                            kind,
                                                            from,
                                                            to,
                                                            0,
                                                            cpu ? cpu->pc : 0,
                                                            cpu ? cpu->gpr[31] : 0,
                                                            cpu ? cpu->gpr[29] : 0};
}

void note_ctx(CPUState *cpu, uint8_t kind, uint32_t tcb, uint32_t resume) {
    uint32_t seq = ++g_thread_ctx_seq;
    g_thread_ctx_ring[seq & 0xFFu] = PsxThreadCtxRecord{seq,
                                                        uint32_t(s_frame_count),
                                                        kind,
                                                        tcb,
                                                        resume,
                                                        cpu->gpr[29],
                                                        cpu->gpr[31],
                                                        cpu->cop0[PSX_COP0_SR],
                                                        cpu->cop0[PSX_COP0_EPC]};
}

// What a longjmp to the loop abandons: state that belonged to the host
// frames of the guest code that ran.
void clear_abandoned_stack_state() {
    psx_snapshot_host_call_reset();
    PsxModEntryContext none{};
    g_core_mod_hooks.mod_runtime_function_entry_context_restore(&none);
    g_core_native_hooks.overlay_loader_shadow_scheduler_escape_fixup();
    g_psx_call_bail = 0;
    g_psx_dispatch_depth = 0;
    g_psx_dispatch_stop_pc = 0;
    g_psx_direct_nest = 0;
    psx_in_device_service = 0;
    g_call_unit_depth = 0;
    // The bodies that would have committed the deferred charges are gone;
    // the guest time they charged is committed here instead of dropped.
    g_psx_cyc_bb_defer = 0;
    psx_cyc_batch_flush();
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr;
}

}  // namespace

extern "C" {

void psx_hle_scheduler_set_default(int on) { s_hle_sched_default = on ? 1 : 0; }

int psx_hle_scheduler_enabled(void) {
    if (s_mode < 0) {
        const char *v = std::getenv("PSX_HLE_SCHEDULER");
        if (v && *v)
            s_mode = v[0] == '0' ? 0 : 1;
        else
            s_mode = s_hle_sched_default;
    }
    return s_mode;
}

uint32_t psx_sched_current_tcb(CPUState *cpu) {
    uint32_t pcb = cpu->read32(PSX_KERNEL_PCB_PTR);
    return pcb ? cpu->read32(pcb) : 0;
}

void psx_sched_set_current_tcb(CPUState *cpu, uint32_t tcb) {
    uint32_t pcb = cpu->read32(PSX_KERNEL_PCB_PTR);
    if (pcb) cpu->write32(pcb, tcb);
}

int psx_sched_tcb_valid(CPUState *cpu, uint32_t tcb) {
    uint32_t table = cpu->read32(PSX_KERNEL_TCB_TABLE), size = cpu->read32(PSX_KERNEL_TCB_TABLE_SIZE);
    if (!tcb || !table || !size) return 0;
    uint32_t off = tcb - table;
    return off < size && off % PSX_TCB_BYTES == 0;
}

void psx_save_context_to_tcb(CPUState *cpu, uint32_t tcb, uint32_t resume_pc) {
    if (resume_pc == PSX_EXC_SENTINEL) sentinel_fatal(tcb, "save_context_to_tcb");
    for (uint32_t i = 1; i < 32; ++i)
        if (i != 26) cpu->write32(tcb + PSX_TCB_REG(i), cpu->gpr[i]);
    cpu->write32(tcb + PSX_TCB_RESUME, resume_pc);
    cpu->write32(tcb + PSX_TCB_HI, cpu->hi);
    cpu->write32(tcb + PSX_TCB_LO, cpu->lo);
    cpu->write32(tcb + PSX_TCB_SR, sr_push(cpu->cop0[PSX_COP0_SR]));
    cpu->write32(tcb + PSX_TCB_CAUSE, cpu->cop0[PSX_COP0_CAUSE]);
    note_ctx(cpu, 0, tcb, resume_pc);
    g_core_debug_hooks.debug_server_log_thread_event(1, cpu, tcb, tcb, resume_pc);
}

void psx_sched_save_context(CPUState *cpu, uint32_t tcb, uint32_t resume_pc) {
    psx_save_context_to_tcb(cpu, tcb, resume_pc);
}

uint32_t psx_restore_context_from_tcb(CPUState *cpu, uint32_t tcb) {
    for (uint32_t i = 1; i < 32; ++i)
        if (i != 26) cpu->gpr[i] = cpu->read32(tcb + PSX_TCB_REG(i));
    cpu->hi = cpu->read32(tcb + PSX_TCB_HI);
    cpu->lo = cpu->read32(tcb + PSX_TCB_LO);
    cpu->cop0[PSX_COP0_SR] = sr_pop(cpu->read32(tcb + PSX_TCB_SR));
    cpu->cop0[PSX_COP0_CAUSE] = cpu->read32(tcb + PSX_TCB_CAUSE);
    psx_irq_refresh_cause_ip2();
    uint32_t resume = cpu->read32(tcb + PSX_TCB_RESUME);
    cpu->gpr[26] = resume;
    if (resume == PSX_EXC_SENTINEL) sentinel_fatal(tcb, "restore_context_from_tcb");
    note_ctx(cpu, 1, tcb, resume);
    g_core_debug_hooks.debug_server_log_thread_event(2, cpu, tcb, tcb, resume);
    return resume;
}

void psx_scheduler_escape(uint32_t kind, uint32_t tcb, uint32_t pc) {
    if (!g_in_scheduler_run) trap_crash("scheduler escape requested with no scheduler loop running");
    g_sched_escape = PsxSchedEscape{kind, tcb, pc};
    note_escape(kind, s_cpu ? psx_sched_current_tcb(s_cpu) : 0, tcb);
    if (plat_fiber_current() != s_loop_fiber) {
        // A guest thread's own fiber: the loop's fiber takes the escape when
        // it runs again (it waits inside a thread change).
        s_escape_parked = 1;
        plat_fiber_switch(s_loop_fiber);
        trap_crash("scheduler escape: fiber resumed after handing its escape to the scheduler loop");
    }
    plat_jump_to(&s_scheduler_jmpbuf, 1);
}

void psx_scheduler_take_parked_escape(void) {
    if (!s_escape_parked || plat_fiber_current() != s_loop_fiber) return;
    s_escape_parked = 0;
    plat_jump_to(&s_scheduler_jmpbuf, 1);
}

void psx_scheduler_run(CPUState *cpu) {
    s_cpu = cpu;
    s_loop_fiber = plat_fiber_current();
    s_escape_parked = 0;
    g_in_scheduler_run = 1;
    g_sched_escape.kind = PSX_SCHED_NONE;
    if (plat_jump_set(&s_scheduler_jmpbuf) != 0) clear_abandoned_stack_state();
    for (;;) {
        uint32_t kind = g_sched_escape.kind;
        if (kind == PSX_SCHED_STOP || kind == PSX_SCHED_LOBBY) {
            g_in_scheduler_run = 0;
            return;
        }
        uint32_t pc;
        if (kind == PSX_SCHED_RESUME && g_sched_escape.resume_pc) {
            pc = g_sched_escape.resume_pc;
            g_sched_escape.kind = PSX_SCHED_NONE;
            cpu->pc = pc;
            psx_irq_arm_compiled_resume_pc(pc);
            if (g_sched_restore_edge_check) {
                g_sched_restore_edge_check = 0;
                psx_check_interrupts_dispatch_entry(cpu, pc);
            }
        } else {
            uint32_t tcb = psx_sched_current_tcb(cpu);
            if (psx_sched_tcb_valid(cpu, tcb)) {
                pc = psx_restore_context_from_tcb(cpu, tcb);
                if (!psx_is_dispatchable(pc)) {
                    char msg[96];
                    std::snprintf(msg, sizeof msg,
                                  "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", tcb, pc);
                    trap_crash(msg);
                }
                g_sched_escape.kind = PSX_SCHED_NONE;
                cpu->pc = pc;
            } else {
                g_sched_escape.kind = PSX_SCHED_NONE;
                pc = cpu->pc;
            }
        }
        psx_dispatch(cpu, pc);
        uint32_t back = g_sched_return_tcb;
        if (psx_sched_tcb_valid(cpu, back) && back != psx_sched_current_tcb(cpu)) {
            g_sched_return_tcb = 0;
            psx_sched_set_current_tcb(cpu, back);
            g_sched_escape = PsxSchedEscape{PSX_SCHED_THREAD, back, 0};
            note_escape(PSX_SCHED_THREAD, 0, back);
            continue;
        }
        uint32_t recovered = 0;
        if (g_core_netplay_hooks.psx_netplay_rb_recover_null_pc(cpu, &recovered) && recovered) {
            g_sched_escape = PsxSchedEscape{PSX_SCHED_RESUME, 0, recovered};
            continue;
        }
        g_sched_escape.kind = PSX_SCHED_STOP;
        g_in_scheduler_run = 0;
        return;
    }
}

void psx_scheduler_resume_at(uint32_t pc) {
    if (!psx_is_dispatchable(pc)) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        trap_crash(msg);
    }
    g_sched_top_level_resume = 1;
    g_sched_restore_edge_check = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    psx_scheduler_escape(PSX_SCHED_RESUME, 0, pc);
}

int psx_scheduler_top_level_resume_active(void) { return g_sched_top_level_resume != 0; }
void psx_scheduler_top_level_resume_clear(void) { g_sched_top_level_resume = 0; }

void psx_request_return_to_lobby(void) {
    g_return_to_lobby_req = 1;
    if (g_in_scheduler_run) psx_scheduler_escape(PSX_SCHED_LOBBY, 0, 0);
}
int psx_return_to_lobby_requested(void) { return g_return_to_lobby_req != 0; }
void psx_clear_return_to_lobby(void) { g_return_to_lobby_req = 0; }

int psx_sched_change_thread_deterministic(CPUState *cpu, uint32_t from, uint32_t to) {
    uint32_t status = cpu->read32(from + PSX_TCB_STATUS);
    if (status == PSX_TCB_IN_USE || status == PSX_TCB_FREE) psx_save_context_to_tcb(cpu, from, cpu->gpr[31]);
    psx_sched_set_current_tcb(cpu, to);
    g_sched_return_tcb = from;
    g_core_debug_hooks.debug_server_log_thread_event(8, cpu, from, to, cpu->pc);
    psx_scheduler_escape(PSX_SCHED_THREAD, to, 0);
}

void psx_sched_fibers_reset(void);

void psx_scheduler_reset_for_tests(void) {
    s_mode = -1;
    g_sched_escape = PsxSchedEscape{};
    g_sched_return_tcb = 0;
    g_sched_top_level_resume = 0;
    g_sched_restore_edge_check = 0;
    g_return_to_lobby_req = 0;
    psx_sched_fibers_reset();
}

}  // extern "C"

// System calls. The kernel's critical-section calls (1, 2) and its thread
// change (3) are served on the host; every other call number is handed to
// the guest's exception vector as the hardware would.

#include "core/cop0_status.h"
#include "core/dispatch_neighbours.h"
#include "core/func_override.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_scheduler.h"
#include "psx_traps.h"

#include <cstdio>

namespace {

// The kernel's return to the current thread, used when a change cannot be
// performed here.
int change_fallback(CPUState *cpu) {
    uint32_t tcb = psx_sched_current_tcb(cpu);
    if (tcb == 0) {
        // The kernel's plain return from the call: RFE and continue after
        // the SYSCALL (its own address is the pending one; EPC was never
        // written for a call served here).
        uint32_t sr = cpu->cop0[kSR];
        cpu->cop0[kSR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        cpu->pc += 4;
        return 1;
    }
    for (uint32_t i = 1; i < 32; ++i) cpu->gpr[i] = cpu->read32(tcb + PSX_TCB_REG(i));
    cpu->hi = cpu->read32(tcb + PSX_TCB_HI);
    cpu->lo = cpu->read32(tcb + PSX_TCB_LO);
    cpu->pc = cpu->read32(tcb + PSX_TCB_RESUME);
    cpu->cop0[kSR] = sr_pop(cpu->read32(tcb + PSX_TCB_SR));
    if (psx_get_in_exception()) {
        g_exc_escape_reason = 2;
        g_rfe_escape_pending = 0;
        psx_exception_longjmp();
    }
    return 1;
}

int change_thread(CPUState *cpu) {
    uint32_t to = cpu->gpr[5];
    uint32_t from = psx_sched_current_tcb(cpu);
    bool in_exc = psx_get_in_exception() != 0;
    g_core_debug_hooks.debug_server_log_thread_event(in_exc ? 24 : 20, cpu, from, to, cpu->pc);
    if (in_exc) return change_fallback(cpu);
    if (!psx_sched_tcb_valid(cpu, from) || !psx_sched_tcb_valid(cpu, to)) {
        g_core_debug_hooks.debug_server_log_thread_event(4, cpu, from, to, cpu->pc);
        return change_fallback(cpu);
    }
    if (to == from) {
        g_core_debug_hooks.debug_server_log_thread_event(5, cpu, from, to, cpu->pc);
        cpu->pc = 0;
        if (!psx_hle_scheduler_enabled()) g_pc0_reason = 1;
        return 0;
    }
    if (g_core_native_hooks.overlay_loader_shadow_native_thread_switch_bail()) return 1;
    if (cpu->read32(to + PSX_TCB_STATUS) != PSX_TCB_IN_USE) {
        g_core_debug_hooks.debug_server_log_thread_event(7, cpu, from, to, cpu->pc);
        return change_fallback(cpu);
    }
    // The deterministic change unwinds the host stack to the scheduler loop;
    // host frames of a running mod hook or function override would be left
    // without their destructors, so the change is refused there.
    if (psx_hle_scheduler_enabled() &&
        (g_core_mod_hooks.psx_mod_function_entry_active() || func_override_active()))
        return change_fallback(cpu);
    if (psx_hle_scheduler_enabled()) return psx_sched_change_thread_deterministic(cpu, from, to);
    g_core_native_hooks.ds_note_thread_switch();
    int r = psx_sched_change_thread_fiber(cpu, from, to);
    return r < 0 ? change_fallback(cpu) : r;
}

}  // namespace

extern "C" int psx_syscall(CPUState *cpu, uint32_t) {
    uint32_t number = cpu->gpr[4];
    switch (number) {
        case 1:
            cpu->gpr[2] = cpu->cop0[kSR] & 1u;
            cpu->cop0[kSR] &= ~1u;
            cpu->pc = 0;
            g_pc0_reason = 3;
            return 0;
        case 2:
            cpu->cop0[kSR] |= 0x401u;
            cpu->pc = 0;
            g_pc0_reason = 3;
            return 0;
        case 3:
            // A thread yield: the parity trace notes it before the switch.
            if (g_core_debug_hooks.parity_trace_is_armed != kCoreDebugHookDefaults.parity_trace_is_armed &&
                g_core_debug_hooks.parity_trace_is_armed())
                g_core_debug_hooks.parity_trace_record(3, cpu->pc, cpu->gpr[31], cpu->gpr[29], cpu->gpr[5],
                                                       traps_parity_rw, cpu);
            return change_thread(cpu);
        default:
            break;
    }
    if (cpu->read32(PSX_RAM_EXCEPTION_VECTOR) == 0) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "SYSCALL %u with no handler @ PC=0x%08X", number, cpu->pc);
        trap_crash(msg);
    }
    // EPC is the address of the SYSCALL itself (the pending address the
    // caller set), as the hardware reports it.
    uint32_t sr = cpu->cop0[kSR];
    cpu->cop0[kEPC] = cpu->pc;
    cpu->cop0[kCause] = (cpu->cop0[kCause] & 0xFFFFFF83u) | 0x20u;
    cpu->cop0[kSR] = sr_push(sr);
    psx_dispatch(cpu, (sr & PSX_SR_BEV) ? PSX_BEV_EXCEPTION_VECTOR : PSX_RAM_EXCEPTION_VECTOR);
    return 1;
}

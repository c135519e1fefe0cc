// Host-fiber mode of the guest thread scheduler: each guest thread runs on
// its own host fiber, and a thread change switches fibers, so a suspended
// thread's host stack survives and resumes where it left off.

#include <cstdio>
#include <cstdlib>

#include "core/dispatch_neighbours.h"
#include "platform/fiber.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_scheduler.h"
#include "psx_traps.h"

namespace {

HostThreadRecord s_host_threads[PSX_HOST_THREADS];
PsxFiber *s_main_fiber;
size_t s_fiber_bytes;

HostThreadRecord *find_or_take(uint32_t tcb) {
    for (HostThreadRecord &r : s_host_threads)
        if (r.in_use && r.tcb == tcb) return &r;
    for (HostThreadRecord &r : s_host_threads) {
        if (!r.in_use) {
            r = HostThreadRecord{};
            return &r;
        }
    }
    trap_crash("BIOS thread fiber table full");
}

void fiber_entry(void *param) { psx_thread_fiber_entry(static_cast<HostThreadRecord *>(param)); }

}  // namespace

extern "C" {

PsxFiber *psx_fiber_convert_thread(void) { return plat_fiber_convert_thread(); }
PsxFiber *psx_fiber_current(void) { return plat_fiber_current(); }
PsxFiber *psx_fiber_create(size_t stack_bytes, void (*entry)(void *), void *param) {
    return plat_fiber_create(stack_bytes, entry, param);
}
void psx_fiber_switch(PsxFiber *fiber) { plat_fiber_switch(fiber); }
void psx_fiber_destroy(PsxFiber *fiber) {
    if (fiber) plat_fiber_delete(fiber);
}

size_t psx_fiber_stack_bytes(void) {
    if (!s_fiber_bytes) {
        const char *v = std::getenv("PSX_FIBER_STACK_KB");
        long kb = (v && *v) ? std::strtol(v, nullptr, 10) : 1024;
        if (kb < 256) kb = 256;
        s_fiber_bytes = size_t(kb) * 1024;
    }
    return s_fiber_bytes;
}

int psx_sched_change_thread_fiber(CPUState *cpu, uint32_t from, uint32_t to) {
    if (!s_main_fiber) {
        s_main_fiber = psx_fiber_convert_thread();
        if (!s_main_fiber) trap_crash("psx_fiber_convert_thread failed");
    }
    PsxFiber *self = psx_fiber_current();
    HostThreadRecord *old = find_or_take(from);
    old->tcb = from;
    old->fiber = self;
    old->cpu = cpu;
    old->in_use = 1;
    old->owns_fiber = self != s_main_fiber;
    old->finished = 0;
    uint32_t status = cpu->read32(from + PSX_TCB_STATUS);
    bool old_in_use = status == PSX_TCB_IN_USE || status == PSX_TCB_FREE;
    if (old_in_use) {
        psx_save_context_to_tcb(cpu, from, cpu->gpr[31]);
        if (status == PSX_TCB_FREE) old->finished = 1;
    }
    g_core_debug_hooks.debug_server_log_thread_event(6, cpu, from, to, cpu->pc);

    HostThreadRecord *next = find_or_take(to);
    if (cpu->read32(to + PSX_TCB_STATUS) != PSX_TCB_IN_USE) {
        g_core_debug_hooks.debug_server_log_thread_event(7, cpu, from, to, cpu->pc);
        return -1;
    }
    if (!next->fiber || next->finished) {
        if (next->owns_fiber && next->fiber && next->fiber != self) psx_fiber_destroy(next->fiber);
        *next = HostThreadRecord{to, nullptr, nullptr, 0, cpu, 1, 1, 0};
        next->fiber = psx_fiber_create(psx_fiber_stack_bytes(), fiber_entry, next);
        if (!next->fiber) trap_crash("psx_fiber_create failed for BIOS thread");
    }
    next->return_fiber = self;
    next->return_tcb = from;
    psx_sched_set_current_tcb(cpu, to);
    psx_restore_context_from_tcb(cpu, to);
    g_core_debug_hooks.debug_server_log_thread_event(8, cpu, from, to, cpu->pc);

    // The dispatch nesting and the translated-body depth belong to this
    // fiber's stack; keep them across the time other fibers run.
    int32_t depth = g_psx_dispatch_depth, bb_defer = g_psx_cyc_bb_defer, direct_nest = g_psx_direct_nest;
    uint32_t stop_pc = g_psx_dispatch_stop_pc;
    psx_fiber_switch(next->fiber);
    g_psx_dispatch_depth = depth;
    g_psx_dispatch_stop_pc = stop_pc;
    g_psx_direct_nest = direct_nest;
    g_psx_cyc_bb_defer = bb_defer;

    if (old_in_use) {
        psx_sched_set_current_tcb(cpu, from);
        psx_restore_context_from_tcb(cpu, from);
    }
    psx_exception_take_parked_unwind();
    psx_scheduler_take_parked_escape();
    g_core_debug_hooks.debug_server_log_thread_event(9, cpu, from, to, cpu->pc);
    g_pc0_reason = 2;
    cpu->pc = 0;
    return 0;
}

void psx_thread_fiber_entry(HostThreadRecord *rec) {
    CPUState *cpu = rec->cpu;
    g_psx_dispatch_depth = 0;
    g_psx_dispatch_stop_pc = 0;
    g_psx_direct_nest = 0;
    g_psx_cyc_bb_defer = 0;
    g_core_debug_hooks.debug_server_log_thread_event(10, cpu, rec->tcb, rec->tcb, cpu->pc);
    psx_sched_set_current_tcb(cpu, rec->tcb);
    if (cpu->read32(rec->tcb + PSX_TCB_RESUME) == PSX_EXC_SENTINEL) {
        char msg[160];
        std::snprintf(msg, sizeof msg,
                      "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                      PSX_EXC_SENTINEL, rec->tcb, "thread_fiber_entry dispatch");
        trap_crash(msg);
    }
    uint32_t pc = psx_restore_context_from_tcb(cpu, rec->tcb);
    g_pc0_reason = 0;
    if (pc) psx_dispatch(cpu, pc);
    g_core_debug_hooks.debug_server_log_thread_event(psx_get_in_exception() ? 26 : 13, cpu, rec->tcb,
                                                     rec->tcb, cpu->pc);
    g_core_debug_hooks.debug_server_log_thread_event(11, cpu, rec->tcb, rec->tcb, cpu->pc);
    rec->finished = 1;
    if (!rec->return_fiber) trap_crash("BIOS thread fiber returned with no scheduler target");
    if (psx_sched_tcb_valid(cpu, rec->return_tcb)) {
        psx_sched_set_current_tcb(cpu, rec->return_tcb);
        psx_restore_context_from_tcb(cpu, rec->return_tcb);
    }
    g_core_debug_hooks.debug_server_log_thread_event(12, cpu, rec->tcb, rec->return_tcb, cpu->pc);
    psx_fiber_switch(rec->return_fiber);
    trap_crash("BIOS thread fiber resumed after its function returned");
}

void psx_sched_fibers_reset(void) {
    PsxFiber *self = plat_fiber_current();
    for (HostThreadRecord &r : s_host_threads) {
        if (r.owns_fiber && r.fiber && r.fiber != self) psx_fiber_destroy(r.fiber);
        r = HostThreadRecord{};
    }
    s_fiber_bytes = 0;
}

}  // extern "C"

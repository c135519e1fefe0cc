// The interrupt check point that translated code calls at every block end,
// and exception delivery: the guest's own handler runs as a nested dispatch
// inside the check, and RFE, an abandoned handler or a guest state restore
// unwind back to the delivery point with a non-local jump. The check is also
// the safe point where save states, rewind and netplay are polled and where
// a thread switch made by a handler is carried out.
//
// No frame between a delivery point and the code that jumps to it holds an
// object with a destructor: everything here is plain data.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cop0_status.h"
#include "core/dispatch_neighbours.h"
#include "core/idle_skip.h"
#include "core/interrupts_state.h"
#include "core/io_registers.h"
#include "core/neighbour_services.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_scheduler.h"
#include "psx_traps.h"

extern "C" {
uint32_t g_exc_escape_reason;
uint32_t g_rfe_escape_pending;
uint32_t g_exception_real_epc;
uint32_t g_pending_exception_longjmp;
PsxIrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RING_LEN];
uint64_t g_irqctx_seq;
}

using irq_detail::g;

namespace {

int env_int_once(const char *name, int unset_value) {
    const char *v = std::getenv(name);
    if (!v || !*v) return unset_value;
    return std::atoi(v);
}

bool clear_resume_latch_on_entry() {
    static int v = -2;
    if (v == -2) v = env_int_once("PSX_EXC_CLEAR_RESUME_LATCH", 1);
    return v != 0;
}

bool defer_switch_allowed() {
    static int v = -1;
    if (v < 0) {
        const char *e = std::getenv("PSX_DEFER_SWITCH");
        v = (e && e[0] == '0') ? 0 : 1;
    }
    return v != 0;
}

int same_thread_restore_mode() {
    static int v = -1;
    if (v < 0) {
        const char *e = std::getenv("PSX_SAME_THREAD_RESTORE");
        v = -2;
        if (e && e[0] >= '0' && e[0] <= '3' && e[1] == 0) v = e[0] - '0';
    }
    if (v >= 0) return v;
    return (g_core_netplay_hooks.psx_netplay_active() || g_core_netplay_hooks.psx_selfcheck_enabled()) ? 3
                                                                                                       : 1;
}

inline uint32_t resume_address() {
    return g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : g.compiled_resume_pc;
}

inline void latch_resume() {
    g_psx_irq_last_check_pc = resume_address();
    g_psx_irq_last_check_cycle = psx_get_cycle_count();
}

void run_polls(CPUState *cpu, uint32_t pc) {
    g_core_savestate_hooks.savestate_poll(cpu, pc);
    g_core_netplay_hooks.psx_netplay_poll_snap(cpu, pc);
    g_core_netplay_hooks.psx_selfcheck_poll(cpu, pc);
    g_core_netplay_hooks.psx_rewind_poll(cpu, pc);
}

inline bool hw_pending() { return (i_stat & i_mask & PSX_IRQ_SOURCES_MASK) != 0; }

// The gate bits this file keeps: a handler running, a deferred switch, a
// netplay session (asked again at every full check).
inline void gate_refresh() {
    psx_irq_check_gate_set(PSX_IRQ_GATE_HANDLER, g.in_exception != 0);
    psx_irq_check_gate_set(PSX_IRQ_GATE_DEFERRED, g.defer_pending != 0);
}

// One more check that found nothing pending, counted as the inline path
// counts it (in_full: also among those the full check counted); the polls
// when due.
inline void quiet_check_maintenance(CPUState *cpu, bool in_full) {
    if (in_full) ++g.quiet_in_full;
    if ((++g_psx_irq_quiet_checks & 0x3FFFu) == 0 || g_psx_savestate_pending) {
        run_polls(cpu, resume_address());
        g_core_debug_hooks.debug_server_poll();
    }
}

uint32_t current_tcb(CPUState *cpu) {
    uint32_t pcb = cpu->read32(PSX_KERNEL_PCB_PTR);
    return pcb ? cpu->read32(pcb) : 0;
}

void note_block(int reason) {
    if (reason != g.last_block_reason) {
        g.last_block_reason = reason;
        g_core_debug_hooks.event_ring_record(2, reason);
    }
}

// What closed the re-entry gate on a nested delivery.
void note_nestgate(uint32_t sr) {
    if (g.exception_nest_depth > 1) ++g_nestgate_depth;
    if (g_rfe_escape_pending) ++g_nestgate_rfepend;
    if (g_exc_escape_reason) ++g_nestgate_escreason;
    if (!(sr & PSX_SR_IEC)) ++g_nestgate_iec;
}

int source_slot(uint32_t pending) { return pending ? __builtin_ctz(pending) : 11; }

// A thread switch a handler made, deferred to a later check: carried out now
// at the last check address, or dropped when that is not a safe place.
void carry_out_deferred_switch(CPUState *cpu) {
    uint32_t from = g.defer_from, target = g.defer_target, pc = g_psx_irq_last_check_pc;
    if (from && target && current_tcb(cpu) == from && pc && !(pc & 3u) && !g_cosim_dirty_pump_site &&
        psx_is_dispatchable(pc)) {
        if (g_core_native_hooks.overlay_loader_shadow_native_thread_switch_bail()) return;
        g.defer_pending = 0;
        gate_refresh();
        ++g.defer_done;
        psx_sched_save_context(cpu, from, pc);
        psx_sched_set_current_tcb(cpu, target);
        g_core_debug_hooks.debug_server_log_thread_event(0x20, cpu, from, target, pc);
        g.compiled_resume_pc = 0;
        g_dirty_interp_active = 0;
        psx_scheduler_escape(PSX_SCHED_THREAD, target, 0);
    }
    g.defer_pending = 0;
    gate_refresh();
    ++g.defer_dropped;
    g_core_debug_hooks.debug_server_log_thread_event(0x21, cpu, from, target, pc);
}

struct RegSnapshot {
    uint32_t gpr[32];
    uint32_t hi, lo;
};

// Everything one delivery saves and puts back. Filled before the jump
// buffer is armed and not changed afterwards.
struct DeliverySave {
    RegSnapshot regs;
    uint32_t in_exception, i_stat, sr_entry, entry_tcb, resume_at_entry;
    PlatFiber *owner_fiber;
    uint32_t pending_unwind;
    int32_t dirty_interp_active;
    uint32_t dirty_safe_resume_pc;
    bool cleared_dirty_resume;
    int32_t exec_phase;
    int32_t dispatch_depth;
    uint32_t dispatch_stop_pc;
    int32_t direct_nest;
    PlatJumpBuf jmpbuf;
    PsxModEntryContext mod_ctx;
    uint32_t host_call_depth;
    uint64_t cycle_entry;
    uint64_t ring_slot;
    CPUState *exc_cpu;
};

void restore_regs(CPUState *cpu, const RegSnapshot &s, bool keep_k0) {
    uint32_t k0 = cpu->gpr[26];
    std::memcpy(cpu->gpr, s.gpr, sizeof s.gpr);
    if (keep_k0) cpu->gpr[26] = k0;
    cpu->hi = s.hi;
    cpu->lo = s.lo;
}

// Whether the interrupted code's registers go back after the handler.
void register_restore_rule(CPUState *cpu, const DeliverySave &s, bool outermost, bool *restored,
                           bool *same_out) {
    uint32_t R = g_exc_escape_reason, E = g_exception_real_epc;
    bool S = E == PSX_EXC_SENTINEL;
    uint32_t now_tcb = current_tcb(cpu);
    bool SAME = s.entry_tcb != 0 && s.entry_tcb == now_tcb;
    bool PE = ((cpu->pc ^ E) & 0x1FFFFFFFu) == 0;
    bool r12 = R == 1 || R == 2;
    bool restore = false, adjust = false, keep_k0 = false;
    switch (same_thread_restore_mode()) {
        case 0:
            if (R == 3)
                restore = true;
            else if (S && SAME && r12)
                restore = adjust = true;
            break;
        case 2:
            if (R == 3)
                restore = true;
            else if (E == 0)
                break;
            else if (PE) {
                if (SAME) {
                    restore = true;
                    adjust = S && r12;
                }
            } else if (S && SAME && r12) {
                restore = adjust = true;
            }
            break;
        case 3:
            if (R == 3)
                restore = true;
            else if (r12 && SAME) {
                restore = true;
                adjust = S;
            }
            break;
        default:
            if (R == 3)
                restore = true;
            else if (E == 0)
                break;
            else if (S && SAME && r12)
                restore = adjust = true;
            else if (PE) {
                restore = true;
                keep_k0 = outermost && R == 1 && SAME && s.resume_at_entry != 0 &&
                          s.resume_at_entry != PSX_EXC_SENTINEL && cpu->pc == s.resume_at_entry &&
                          s.resume_at_entry == E;
            }
            break;
    }
    if (restore) restore_regs(cpu, s.regs, keep_k0);
    if (adjust) {
        if (psx_scheduler_top_level_resume_active()) {
            if (g.compiled_resume_pc)
                cpu->pc = g.compiled_resume_pc;
            else if (g_psx_irq_last_check_pc)
                cpu->pc = g_psx_irq_last_check_pc;
        } else {
            cpu->pc = 0;
        }
    }
    *restored = restore;
    *same_out = SAME;
}

// After an outermost delivery: a handler that made another thread current
// either has the switch deferred (the interrupted code was nested) or
// unwinds to the scheduler at once.
void thread_switch_detection(CPUState *cpu, const DeliverySave &s) {
    if (!psx_hle_scheduler_enabled()) return;
    uint32_t now_tcb = current_tcb(cpu);
    if (now_tcb == s.entry_tcb || !now_tcb || !s.entry_tcb) return;
    if (cpu->read32(now_tcb + PSX_TCB_STATUS) != PSX_TCB_IN_USE) return;
    if (g_core_native_hooks.overlay_loader_shadow_native_thread_switch_bail()) return;
    uint32_t E = g_exception_real_epc;
    bool nested = s.dispatch_depth != 0 || g_call_unit_depth != 0;
    if (defer_switch_allowed() && (E & 0x1FFF0000u) && nested && E && !(E & 3u) && psx_is_dispatchable(E)) {
        restore_regs(cpu, s.regs, false);
        cpu->cop0[kSR] = s.sr_entry;
        cpu->pc = E;
        psx_sched_set_current_tcb(cpu, s.entry_tcb);
        g.defer_from = s.entry_tcb;
        g.defer_target = now_tcb;
        g.defer_pending = 1;
        gate_refresh();
        g.compiled_resume_pc = 0;
        g_core_debug_hooks.debug_server_log_thread_event(0x1F, cpu, s.entry_tcb, now_tcb, E);
        return;
    }
    g_core_debug_hooks.debug_server_log_thread_event(0x1E, cpu, s.entry_tcb, now_tcb, E);
    g.compiled_resume_pc = 0;
    g_dirty_interp_active = 0;
    psx_scheduler_escape(PSX_SCHED_THREAD, now_tcb, 0);
}

void ring_entry(CPUState *cpu, DeliverySave &s, uint32_t resume) {
    uint64_t seq = ++g_irqctx_seq;
    s.ring_slot = seq;
    PsxIrqCtxRecord &r = g_irqctx_ring[seq & (PSX_IRQCTX_RING_LEN - 1)];
    r = PsxIrqCtxRecord{};
    r.seq = seq;
    r.cycle_entry = psx_get_cycle_count();
    r.frame = uint32_t(s_frame_count);
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    r.sr = cpu->cop0[kSR];
    uint32_t w = 0;
    psx_peek_word(0x80079D44u, &w);
    r.watch_word = w;
    r.cdrom_dma = dma_cdrom_transfer_active() ? 1 : 0;
    r.vblank_pending = (i_stat & i_mask & 1u) ? 1 : 0;
    r.dma_depth = uint32_t(g_dma_exec_depth);
    r.resume_pc = resume;
    r.sp_entry = cpu->gpr[29];
    r.pump_site = g_cosim_dirty_pump_site;
}

void ring_exit(CPUState *cpu, const DeliverySave &s, bool restored, bool same) {
    PsxIrqCtxRecord &r = g_irqctx_ring[s.ring_slot & (PSX_IRQCTX_RING_LEN - 1)];
    if (r.seq != s.ring_slot) return;
    r.epc = g_exception_real_epc;
    r.exit_pc = cpu->pc;
    r.reason = g_exc_escape_reason;
    r.same_thread = same;
    r.restored = restored;
    r.v0_exit = cpu->gpr[2];
    r.v0_saved = s.regs.gpr[2];
    r.v1_exit = cpu->gpr[3];
    r.v1_saved = s.regs.gpr[3];
    r.ra_exit = cpu->gpr[31];
    r.ra_saved = s.regs.gpr[31];
    r.cycle_exit = psx_get_cycle_count();
}

// Runs the guest's exception handler for a pending interrupt (steps: entry,
// handler run with its jump buffer, exit).
__attribute__((noinline)) void deliver(CPUState *cpu, bool present) {
    DeliverySave s;
    uint32_t resume = resume_address();
    if (!resume && psx_scheduler_top_level_resume_active()) resume = cpu->pc;
    uint32_t pending = i_stat & i_mask & PSX_IRQ_SOURCES_MASK;

    g_core_debug_hooks.event_ring_record_aux(1, 0, int64_t(resume));
    ++g.deliveries;
    if (pending & 1u) ++g.deliveries_vblank;
    if (pending & 4u) ++g.deliveries_cdrom;
    ++g.source_deliveries[source_slot(pending)];
    ring_entry(cpu, s, resume);
    ls_note_exception_entry();
    g.last_block_reason = 0;

    s.in_exception = g.in_exception;
    s.i_stat = i_stat;
    s.resume_at_entry = resume;
    s.cycle_entry = psx_get_cycle_count();
    g.in_exception = 1;
    gate_refresh();
    ++g.exception_nest_depth;
    ++g.entries;

    cpu->cop0[kCause] &= ~0x7Cu;
    irq_detail::apply_cause();
    g_rfe_escape_pending = 0;

    s.sr_entry = cpu->cop0[kSR];
    cpu->cop0[kSR] = sr_push(s.sr_entry);

    uint32_t phys = resume & 0x1FFFFFFFu;
    bool usable = resume != 0 && !(resume & 3u) &&
                  (phys < g_psx_ram_size || (phys >= 0x1FC00000u && phys <= 0x1FC7FFFFu)) &&
                  psx_is_dispatchable(resume);
    if (!usable) {
        psx_host_write_word(PSX_EXC_SENTINEL, 0);
        resume = PSX_EXC_SENTINEL;
        g_exc_escape_reason = 3;
        ++g_sentinel_reach_async;
    } else {
        g_exc_escape_reason = 0;
        if (g_dirty_safe_resume_pc != 0) {
            // Taken at a pump boundary of interpreted code: the handler's
            // return comes back to it there.
            g_async_rfe_resume_pc = resume;
            ++g_async_rfe_set_count;
        }
    }
    cpu->cop0[kEPC] = resume;
    g_exception_real_epc = resume;

    std::memcpy(s.regs.gpr, cpu->gpr, sizeof s.regs.gpr);
    s.regs.hi = cpu->hi;
    s.regs.lo = cpu->lo;
    s.entry_tcb = current_tcb(cpu);
    // The kernel's handler keeps the interrupted context in the current
    // thread's record and takes it back on the way out.
    g_core_debug_hooks.debug_server_log_thread_event(1, cpu, s.entry_tcb, s.entry_tcb, resume);

    uint32_t handler;
    if (cpu->cop0[kSR] & PSX_SR_BEV) {
        handler = PSX_BEV_EXCEPTION_VECTOR;
    } else {
        uint32_t w0 = cpu->read32(PSX_RAM_EXCEPTION_VECTOR), w1 = cpu->read32(PSX_RAM_EXCEPTION_VECTOR + 4);
        handler = (w0 << 16) + uint32_t(int32_t(int16_t(w1 & 0xFFFFu)));
        uint32_t rt = (w1 >> 16) & 31;
        if (rt) cpu->gpr[rt] = handler;
    }

    s.owner_fiber = g.owner_fiber;
    s.pending_unwind = g_pending_exception_longjmp;
    g.owner_fiber = plat_fiber_current();
    g_pending_exception_longjmp = 0;
    if (g_psx_call_bail) {
        g_psx_call_bail = 0;
        ++g.call_bail_anomalies;
    }
    s.dirty_interp_active = g_dirty_interp_active;
    g_dirty_interp_active = 0;
    s.cleared_dirty_resume = clear_resume_latch_on_entry();
    s.dirty_safe_resume_pc = g_dirty_safe_resume_pc;
    if (s.cleared_dirty_resume) g_dirty_safe_resume_pc = 0;
    s.exec_phase = g_exec_phase;
    g_exec_phase = 3;
    s.dispatch_depth = g_psx_dispatch_depth;
    g_psx_dispatch_depth = 0;
    s.dispatch_stop_pc = g_psx_dispatch_stop_pc;
    s.direct_nest = g_psx_direct_nest;
    s.jmpbuf = g.exception_jmpbuf;
    g_core_mod_hooks.mod_runtime_function_entry_context_save(&s.mod_ctx);
    s.host_call_depth = g.host_call_depth;
    s.exc_cpu = g.exc_cpu;
    g.exc_cpu = cpu;
    ++g.setjmp_epoch;

    volatile uint32_t target = handler;
    for (;;) {
        int status = plat_jump_set(&g.exception_jmpbuf);
        if (status == 0) {
            psx_dispatch(cpu, target);
            break;
        }
        if (status == 1 || status == 2) {
            g_core_mod_hooks.mod_runtime_function_entry_context_restore(&s.mod_ctx);
            g.host_call_depth = s.host_call_depth;
            g_psx_dispatch_depth = 0;
            g_psx_direct_nest = s.direct_nest;
        }
        if (status == 2) {
            ++g.restore_escapes;
            PsxIrqCtxRecord &r = g_irqctx_ring[s.ring_slot & (PSX_IRQCTX_RING_LEN - 1)];
            if (r.seq == s.ring_slot) ++r.restore_escapes;
            g_core_debug_hooks.debug_server_log_restore_event(3, cpu->pc, 2);
            target = cpu->pc;
            continue;
        }
        if (status == 1) g_core_debug_hooks.debug_server_log_restore_event(4, cpu->pc, 1);
        break;
    }

    g.owner_fiber = s.owner_fiber;
    g_pending_exception_longjmp = s.pending_unwind;
    g.exception_jmpbuf = s.jmpbuf;
    g_dirty_interp_active = s.dirty_interp_active;
    if (s.cleared_dirty_resume) g_dirty_safe_resume_pc = s.dirty_safe_resume_pc;
    g_exec_phase = s.exec_phase;
    g_psx_dispatch_depth = s.dispatch_depth;
    g_psx_dispatch_stop_pc = s.dispatch_stop_pc;
    g_psx_direct_nest = s.direct_nest;
    g.exc_cpu = s.exc_cpu;

    bool outermost = s.in_exception == 0;
    bool restored = false, same = false;
    register_restore_rule(cpu, s, outermost, &restored, &same);
    ring_exit(cpu, s, restored, same);
    g_core_debug_hooks.debug_server_log_thread_event(2, cpu, s.entry_tcb, current_tcb(cpu), cpu->pc);
    g.handler_cycles[source_slot(pending)] += psx_get_cycle_count() - s.cycle_entry;

    g_rfe_escape_pending = 0;
    g_exc_escape_reason = 0;
    if (!(cpu->cop0[kSR] & PSX_SR_IEC)) cpu->cop0[kSR] = sr_pop(cpu->cop0[kSR]);

    g.in_exception = s.in_exception;
    gate_refresh();
    // The handler may have changed Cause's software bits by any route,
    // a long jump out of a module among them.
    psx_irq_software_refresh();
    if (g.exception_nest_depth > 0) --g.exception_nest_depth;
    ++g.exits;

    uint64_t now = psx_get_cycle_count();
    uint32_t still = i_stat & i_mask;
    if (still && i_stat == s.i_stat) {
        g.cooldown_until = now + 8192;
    } else {
        uint32_t cleared = s.i_stat & ~i_stat;
        g.cooldown_until = ((cleared | still) & 0x80u) ? 0 : now + 128;
    }
    if (g_ls_suppress_record > 0) --g_ls_suppress_record;
    if (outermost) thread_switch_detection(cpu, s);
    if (present && !g.defer_pending) gpu_vblank_flush_present();
}

// The end of every check that delivers nothing: the present a netplay
// session deferred, and the record suppression the evaluation raised.
void check_finish(bool present, bool suppressed) {
    if (present && !g.defer_pending) gpu_vblank_flush_present();
    if (suppressed && g_ls_suppress_record > 0) --g_ls_suppress_record;
}

// Whether to deliver now, with the record suppression raised (the delivery
// lowers it itself).
void check_decide(CPUState *cpu, bool present) {
    if (i_stat != g.last_decision_istat) {
        g.last_decision_istat = i_stat;
        g_core_debug_hooks.event_ring_record(4, 0);
    }
    uint32_t sr = cpu->cop0[kSR];
    uint32_t sw = sr & cpu->cop0[kCause] & 0x300u;
    bool hwp = hw_pending();
    if (!sw && !hwp) {
        check_finish(present, true);
        return;
    }
    if (g.in_exception &&
        (g.exception_nest_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason || !(sr & PSX_SR_IEC))) {
        ++g.reentry_blocks;
        note_nestgate(sr);
        note_block(1);
        check_finish(present, true);
        return;
    }
    if (g.cooldown_until) {
        if (psx_get_cycle_count() < g.cooldown_until) {
            note_block(2);
            check_finish(present, true);
            return;
        }
        g.cooldown_until = 0;
    }
    if (!(sr & PSX_SR_IEC)) {
        note_block(3);
        check_finish(present, true);
        return;
    }
    if (!((hwp && (sr & PSX_SR_IM2)) || sw)) {
        note_block(4);
        check_finish(present, true);
        return;
    }
    deliver(cpu, present);
}

// A hardware interrupt pending and enabled outside a handler.
void check_hardware(CPUState *cpu, bool present) {
    latch_resume();
    ++g_ls_suppress_record;
    if ((++g.path_evaluated & 0x3FFFu) == 0 || g_psx_savestate_pending) {
        run_polls(cpu, g_psx_irq_last_check_pc);
        g_core_debug_hooks.debug_server_poll();
    }
    check_decide(cpu, present);
}

// The whole evaluation: inside a handler, with a deferred switch, or a
// software interrupt pending.
void check_whole(CPUState *cpu, bool present, bool from_handler) {
    if (from_handler && !(cpu->cop0[kSR] & PSX_SR_IEC)) {
        check_finish(present, false);
        return;
    }
    latch_resume();
    ++g_ls_suppress_record;
    if ((++g.path_evaluated & 0x3FFFu) == 0) g_core_debug_hooks.debug_server_poll();
    irq_detail::note_sio_progress();
    if (!g.in_exception) irq_detail::vblank_service();
    if (!(i_stat & i_mask)) psx_idle_note_check(cpu, g_psx_irq_last_check_pc);
    if (!g.in_exception) {
        run_polls(cpu, g_psx_irq_last_check_pc);
        if (g.defer_pending && psx_hle_scheduler_enabled()) carry_out_deferred_switch(cpu);
        ++g.dispatch_count;
    }
    check_decide(cpu, present);
}

// Nothing pending outside a handler with idle skipping on: the idle
// observation at the resume point; true when it left a hardware interrupt
// pending and enabled (sr_enabled: as the status register stood before).
inline bool observe_then_pending(CPUState *cpu, bool sr_enabled) {
    latch_resume();
    psx_idle_observe(cpu, g_psx_irq_last_check_pc);
    return hw_pending() && sr_enabled;
}

// An interrupt the observation left pending: evaluated as any other.
void check_after_observe(CPUState *cpu, bool present) {
    if (g.in_exception || g.defer_pending)
        check_whole(cpu, present, false);
    else
        check_hardware(cpu, present);
}

// A check that found nothing to do, counted; the polls when due.
inline void quiet_nothing_pending(CPUState *cpu) {
    ++g.path_nothing;
    quiet_check_maintenance(cpu, true);
}

// The whole check.
__attribute__((noinline)) void check_full(CPUState *cpu) {
    if (g_psx_guest_time_frozen) return;
    ++g.total_checks;
    ++g.path_entry;
    psx_cyc_batch_flush();
    bool present = false;
    const bool netplay = g_core_netplay_hooks.psx_netplay_active() != 0;
    psx_irq_check_gate_set(PSX_IRQ_GATE_NETPLAY, netplay);
    if (netplay) {
        uint32_t r = resume_address();
        if (r) g_psx_irq_last_check_pc = r;
        if (!g.in_exception && !g.defer_pending) {
            gpu_vblank_flush_present();
            present = psx_interrupt_delivery_needed(cpu) != 0;
        }
    }
    if (g.in_exception) {
        check_whole(cpu, present, true);
        return;
    }
    if (netplay && (i_stat & i_mask) == 1u &&
        (g_psx_irq_last_check_pc == 0x8006CD54u || g_psx_irq_last_check_pc == 0x800768C8u)) {
        check_finish(present, false);
        return;
    }
    if (g_psx_savestate_pending) {
        g_core_savestate_hooks.savestate_poll(cpu, resume_address());
        if (g.in_exception) {
            check_whole(cpu, present, true);
            return;
        }
    }
    const uint32_t sr = cpu->cop0[kSR];
    const bool enabled = (sr & PSX_SR_IEC) && (sr & PSX_SR_IM2);
    if (!g.defer_pending && (i_stat & i_mask) && !enabled) {
        ++g.path_masked;
        quiet_check_maintenance(cpu, true);
        check_finish(present, false);
        return;
    }
    const uint32_t sw = sr & cpu->cop0[kCause] & 0x300u;
    const bool hw = hw_pending() && enabled;
    if (!hw && !sw && !g.defer_pending) {
        if (psx_idle_skip_is_enabled()) {
            if (observe_then_pending(cpu, enabled)) {
                check_after_observe(cpu, present);
                return;
            }
        } else if (g_psx_irq_check_gate & PSX_IRQ_GATE_IDLE_WATCH) {
            psx_irq_check_gate_set(PSX_IRQ_GATE_IDLE_WATCH, 0);
        }
        quiet_nothing_pending(cpu);
        check_finish(present, false);
        return;
    }
    if (!hw || g.defer_pending) {
        check_whole(cpu, present, false);
        return;
    }
    check_hardware(cpu, present);
}

// A check while the idle watch is the only gate up (guest time running, no
// handler, no deferred switch, no netplay session at the last check, no save
// state waiting, nothing pending in I_STAT & I_MASK) and no software
// interrupt is pending: the whole check's steps for that case, which end in
// the idle observation. When a netplay session has started or idle skipping
// is off, the whole check runs instead.
void check_watched(CPUState *cpu) {
    if (g_core_netplay_hooks.psx_netplay_active() || g_core_netplay_hooks.psx_selfcheck_enabled() ||
        g_idle_skip_enabled != 1) {
        check_full(cpu);
        return;
    }
    const uint32_t sr = cpu->cop0[kSR];
    if (observe_then_pending(cpu, (sr & PSX_SR_IEC) && (sr & PSX_SR_IM2))) {
        ++g.total_checks;
        ++g.path_entry;
        check_after_observe(cpu, false);
        return;
    }
    // Nothing pending: counted as an inline quiet check is, which the
    // counts of entries, of checks with nothing pending and of all checks
    // take in.
    quiet_check_maintenance(cpu, false);
}

}  // namespace

extern "C" {

int psx_interrupt_delivery_needed(const CPUState *cpu) {
    if (g_psx_guest_time_frozen) return 0;
    if (g.defer_pending) return 1;
    if (!(i_stat & i_mask)) return 0;
    uint32_t sr = cpu->cop0[kSR];
    if (!(sr & PSX_SR_IEC) || !(sr & PSX_SR_IM2)) return 0;
    if (g.cooldown_until && psx_get_cycle_count() < g.cooldown_until) return 0;
    if (g.in_exception && (g.exception_nest_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason))
        return 0;
    return 1;
}

}  // extern "C"

namespace {
// A check made for translated code, whose resume address the check takes
// from compiled_resume_pc while it runs.
template <void (*Check)(CPUState *)>
inline void check_resuming_at(CPUState *cpu, uint32_t resume_pc) {
    const uint32_t saved = g.compiled_resume_pc;
    g.compiled_resume_pc = resume_pc;
    Check(cpu);
    g.compiled_resume_pc = saved;
}
}  // namespace

void irq_detail::check_watched_at(CPUState *cpu, uint32_t resume_pc) {
    check_resuming_at<check_watched>(cpu, resume_pc);
}

extern "C" {

void psx_check_interrupts_full(CPUState *cpu) {
    if ((g_psx_irq_check_gate & ~PSX_IRQ_GATE_SOFTWARE) == PSX_IRQ_GATE_IDLE_WATCH &&
        psx_check_interrupts_software_pending(cpu) == 0) {
        psx_cyc_batch_flush();
        check_watched(cpu);
        return;
    }
    check_full(cpu);
}

void psx_check_interrupts_at_full(CPUState *cpu, uint32_t resume_pc) {
    check_resuming_at<psx_check_interrupts_full>(cpu, resume_pc);
}

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    if (pc && !(pc & 3u)) {
        g.compiled_resume_pc = pc;
        g_psx_irq_last_check_pc = pc;
    }
}

void psx_irq_clear_resume_latches(void) {
    g.compiled_resume_pc = 0;
    g_psx_irq_last_check_pc = 0;
    g_psx_irq_last_check_cycle = ~0ull;
}

uint32_t psx_compiled_irq_resume_pc(void) { return g.compiled_resume_pc; }
uint32_t psx_last_irq_check_pc(void) { return g_psx_irq_last_check_pc; }
uint64_t psx_last_irq_check_cycle(void) { return g_psx_irq_last_check_cycle; }
// Quiet checks counted inline never reach the full check's counters.
static uint64_t inline_quiet_checks() { return g_psx_irq_quiet_checks - g.quiet_in_full; }
uint64_t psx_interrupt_total_checks(void) { return g.total_checks + inline_quiet_checks(); }
uint64_t psx_interrupt_fast_maintenance(void) { return g_psx_irq_quiet_checks; }
uint64_t psx_exception_setjmp_epoch(void) { return g.setjmp_epoch; }

uint32_t psx_rfe_mark_escape(void) {
    if (g.in_exception) {
        g_rfe_escape_pending = 1;
        if (g_exc_escape_reason != 3) g_exc_escape_reason = 1;
    }
    return g.in_exception;
}

void psx_rfe_escape_check(CPUState *cpu) {
    if (!g_rfe_escape_pending || !g.in_exception || cpu->pc == PSX_EXC_SENTINEL) return;
    if (plat_fiber_current() != g.owner_fiber) return;
    g_rfe_escape_pending = 0;
    if (g_exc_escape_reason == 3) g_exc_escape_reason = 1;
    g_core_native_hooks.overlay_loader_shadow_escape_fixup(g.setjmp_epoch);
    plat_jump_to(&g.exception_jmpbuf, 1);
}

void deferred_exception_longjmp(int status) {
    g_core_native_hooks.overlay_loader_shadow_escape_fixup(g.setjmp_epoch);
    if (g.owner_fiber && plat_fiber_current() != g.owner_fiber) {
        // The delivery's frames live on another fiber: park the unwinding
        // there and let that fiber perform it when it runs again.
        g_pending_exception_longjmp = uint32_t(status);
        plat_fiber_switch(g.owner_fiber);
        trap_crash("exception unwinding: fiber resumed after handing its unwinding to the delivery's fiber");
    }
    plat_jump_to(&g.exception_jmpbuf, status);
}

void psx_exception_take_parked_unwind(void) {
    if (!g_pending_exception_longjmp || plat_fiber_current() != g.owner_fiber) return;
    int status = int(g_pending_exception_longjmp);
    g_pending_exception_longjmp = 0;
    g_core_native_hooks.overlay_loader_shadow_escape_fixup(g.setjmp_epoch);
    plat_jump_to(&g.exception_jmpbuf, status);
}

void psx_exception_longjmp(void) {
    g_core_debug_hooks.debug_server_log_restore_event(2, g.exc_cpu ? g.exc_cpu->pc : 0, 1);
    deferred_exception_longjmp(1);
}

void psx_restore_state_escape(void) {
    if (!g.in_exception) return;
    g_core_debug_hooks.debug_server_log_restore_event(1, g.exc_cpu ? g.exc_cpu->pc : 0, 2);
    deferred_exception_longjmp(2);
}

void interrupts_init(void) {
    i_stat = 0;
    i_mask = 0;
    g.cycles_since_vblank = 0;
    g.dispatch_count = 0;
    g.in_exception = 0;
    g.exception_nest_depth = 0;
    g_psx_dispatch_depth = 0;
    g_psx_dispatch_stop_pc = 0;
    g_psx_direct_nest = 0;
    g.total_checks = 0;
    g.cooldown_until = 0;
    g.entries = 0;
    g.reentry_blocks = 0;
    g.vblank_raises = 0;
    g.defer_pending = g.defer_from = g.defer_target = 0;
    g.compiled_resume_pc = 0;
    g_psx_irq_last_check_pc = 0;
    g_psx_irq_last_check_cycle = ~0ull;
    g_exception_real_epc = 0;
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    g_pending_exception_longjmp = 0;
    g_psx_irq_quiet_checks = 0;
    g.quiet_in_full = 0;
    g_dirty_safe_resume_pc = 0;
    g_cosim_dirty_pump_site = 0;
    // A session that ended inside a handler leaves no recording suppressed.
    g_ls_suppress_record = 0;
    g.last_sio_seq_seen = sio_get_seq();
    g.last_sio_progress_cycle = psx_get_cycle_count();
    irq_detail::apply_cause();
    gate_refresh();
    psx_irq_check_gate_set(PSX_IRQ_GATE_NETPLAY, g_core_netplay_hooks.psx_netplay_active() != 0);
}

void interrupts_resync_after_restore(void) {
    g.cooldown_until = 0;
    g.dispatch_count = 0;
    g.in_exception = 0;
    g.exception_nest_depth = 0;
    g.defer_pending = g.defer_from = g.defer_target = 0;
    g_dirty_safe_resume_pc = 0;
    g_cosim_dirty_pump_site = 0;
    g_ls_suppress_record = 0;
    g_exception_real_epc = 0;
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    g_pending_exception_longjmp = 0;
    g.compiled_resume_pc = 0;
    g_psx_irq_last_check_pc = 0;
    g_psx_irq_last_check_cycle = ~0ull;
    g.total_checks = 0;
    g.quiet_in_full = g_psx_irq_quiet_checks;
    g.last_sio_seq_seen = sio_get_seq();
    g.last_sio_progress_cycle = psx_get_cycle_count();
    gpu_vblank_clear_deferred_present();
    gate_refresh();
    psx_irq_software_refresh();
}

void psx_get_freeze_diag(uint64_t *total_checks, uint32_t *dispatch_count, uint32_t *in_exception,
                         uint64_t *cooldown_left, uint64_t *exception_entries, uint64_t *reentry_blocks) {
    uint64_t now = psx_get_cycle_count();
    if (total_checks) *total_checks = g.total_checks + inline_quiet_checks();
    if (dispatch_count) *dispatch_count = g.dispatch_count;
    if (in_exception) *in_exception = g.in_exception;
    if (cooldown_left) *cooldown_left = g.cooldown_until > now ? g.cooldown_until - now : 0;
    if (exception_entries) *exception_entries = g.entries;
    if (reentry_blocks) *reentry_blocks = g.reentry_blocks;
}

void psx_interrupt_delivery_diag(uint64_t out[6]) {
    if (!out) return;
    const uint64_t v[6] = {g.deliveries, g.deliveries_vblank, g.deliveries_cdrom, g.entries,
                           g.exits,      g.restore_escapes};
    std::memcpy(out, v, sizeof v);
}

void psx_interrupt_source_diag(uint64_t deliveries[12], uint64_t cycles[12], uint64_t *vblank_raises) {
    if (deliveries) std::memcpy(deliveries, g.source_deliveries, sizeof g.source_deliveries);
    if (cycles) std::memcpy(cycles, g.handler_cycles, sizeof g.handler_cycles);
    if (vblank_raises) *vblank_raises = g.vblank_raises;
}

void psx_interrupt_check_path_diag(uint64_t out[6]) {
    if (!out) return;
    const uint64_t quiet = inline_quiet_checks();
    const uint64_t v[6] = {g.path_entry + quiet, g.path_masked, g.path_nothing + quiet,
                           g.path_evaluated,     g.defer_done,  g.defer_dropped};
    std::memcpy(out, v, sizeof v);
}

uint64_t interrupts_cosim_hash(uint64_t seed) {
    uint64_t h = seed;
    auto mix = [&h](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 0x100000001B3ull;
        }
    };
    mix(g.cycles_since_vblank, 4);
    mix(g.last_sio_progress_cycle, 8);
    mix(g.in_exception & 0xFFu, 1);
    return h;
}

void interrupts_cosim_dump(uint32_t *cycles_since_vblank, uint32_t *in_exception) {
    if (cycles_since_vblank) *cycles_since_vblank = g.cycles_since_vblank;
    if (in_exception) *in_exception = g.in_exception;
}

void interrupts_log_last_vblank_irqctx(const char *tag) {
    uint64_t seq = g_irqctx_seq;
    for (uint64_t i = 0; i < PSX_IRQCTX_RING_LEN && seq > i; ++i) {
        const PsxIrqCtxRecord &r = g_irqctx_ring[(seq - i) & (PSX_IRQCTX_RING_LEN - 1)];
        if (r.seq != seq - i || !r.vblank_pending) continue;
        std::fprintf(
            stderr,
            "tessary: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x "
            "epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
            tag ? tag : "?", (unsigned long long)r.seq, (unsigned long long)r.cycle_entry, r.restored,
            r.same_thread, r.reason, r.exit_pc, r.epc, r.v0_exit, r.v0_saved, r.v1_exit, r.v1_saved);
        return;
    }
}

}  // extern "C"

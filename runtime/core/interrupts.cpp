// The interrupt controller's status rule, the vertical-blank event and the
// SPU sample grid, the cycles-to-next-event query, and the snapshot-safety
// bookkeeping. The check point and exception delivery live in
// exceptions.cpp; both share the state declared in interrupts_state.h.

#include <cstdlib>
#include <cstring>

#include "core/dispatch_neighbours.h"
#include "core/interrupts_state.h"
#include "core/io_registers.h"
#include "core/neighbour_services.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace irq_detail {

IrqState g{};

uint32_t frame_length() {
    int32_t f = g_psx_vblank_cycles;
    return f > 0 ? uint32_t(f) : 564480u;
}

void apply_cause() {
    psx_irq_pending_refresh();
    psx_irq_software_refresh();
    uint32_t *cause = g.cause_ptr;
    if (!cause) return;
    if (i_stat & i_mask & PSX_IRQ_SOURCES_MASK)
        *cause |= PSX_CAUSE_IP2;
    else
        *cause &= ~PSX_CAUSE_IP2;
}

void note_sio_progress() {
    uint32_t seq = sio_get_seq();
    if (seq != g.last_sio_seq_seen) {
        g.last_sio_seq_seen = seq;
        g.last_sio_progress_cycle = psx_get_cycle_count();
    }
}

void vblank_service() {
    const uint32_t frame = frame_length();
    while (g.cycles_since_vblank >= frame) {
        if (sio_card_protocol_active()) {
            // Held back while a memory-card transfer makes progress.
            uint64_t now = psx_get_cycle_count();
            uint64_t since = now >= g.last_sio_progress_cycle ? now - g.last_sio_progress_cycle : 0;
            if (since < 10ull * frame) return;
        }
        g.cycles_since_vblank -= frame;
        g.dispatch_count = 0;
        uint64_t now = psx_get_cycle_count();
        g_core_debug_hooks.event_ring_record_aux(10, 16, int64_t(now));
        g_core_debug_hooks.event_ring_record_aux(9, 16, int64_t(now + frame));
        i_stat |= 1u;
        apply_cause();
        g_core_debug_hooks.device_trace_note(0, 0);
        ++g.vblank_raises;
        g_core_debug_hooks.event_ring_record(3, 0);
        gpu_vblank_tick();
        psx_guest_cycle_scale_vblank();
        if (g.midframe_audio_pump) g.midframe_audio_pump();
    }
}

bool spu_sample_events_enabled() {
    static int enabled = -1;
    if (enabled < 0) {
        const char *v = std::getenv("PSX_SPU_SAMPLE_EVENTS");
        enabled = (v && std::strcmp(v, "0") == 0) ? 0 : 1;
    }
    return enabled != 0;
}

}  // namespace irq_detail

using irq_detail::g;

extern "C" {

uint32_t g_psx_irq_check_gate = PSX_IRQ_GATE_IDLE_UNDECIDED;  // g_idle_skip_enabled starts at -1
uint64_t g_psx_irq_quiet_checks;
uint32_t g_psx_irq_last_check_pc;
uint64_t g_psx_irq_last_check_cycle = ~0ull;

void psx_irq_check_gate_set(uint32_t bits, int on) {
    const uint32_t gate = on ? g_psx_irq_check_gate | bits : g_psx_irq_check_gate & ~bits;
    if (gate == g_psx_irq_check_gate) return;
    g_psx_irq_check_gate = gate;
    psx_cycle_limits_refresh();
}

void psx_irq_check_gate_refresh(void) {
    psx_irq_check_gate_set(PSX_IRQ_GATE_TIME_FROZEN, g_psx_guest_time_frozen != 0);
    psx_irq_check_gate_set(PSX_IRQ_GATE_IDLE_UNDECIDED, g_idle_skip_enabled < 0);
    psx_irq_check_gate_set(PSX_IRQ_GATE_SAVESTATE, g_psx_savestate_pending != 0);
}

void psx_irq_pending_refresh(void) {
    psx_irq_check_gate_set(PSX_IRQ_GATE_IRQ_PENDING, (i_stat & i_mask) != 0);
}

// Cause's IP0/IP1 bits are the only ones the guest writes (through MTC0;
// restores bring them back too); with no Cause registered the bit stays
// clear.
void psx_irq_software_refresh(void) {
    const uint32_t *cause = g.cause_ptr;
    psx_irq_check_gate_set(PSX_IRQ_GATE_SOFTWARE, cause && (*cause & 0x300u) != 0);
}

void psx_check_interrupts_block_end_slow(CPUState *cpu, uint32_t resume_pc) {
    psx_cyc_batch_flush();
    // The software bit only sends the block end here; SR decides whether
    // that interrupt is pending.
    const uint32_t gate = g_psx_irq_check_gate & ~PSX_IRQ_GATE_SOFTWARE;
    const uint32_t software = psx_check_interrupts_software_pending(cpu);
    if ((gate | software) == 0 && psx_check_interrupts_no_sample_due()) {
        ++g_psx_irq_quiet_checks;
        return;
    }
    // The idle watch's checks, most of those that come here: the whole
    // check's route for them, with nothing left to commit.
    if (gate == PSX_IRQ_GATE_IDLE_WATCH && software == 0) {
        irq_detail::check_watched_at(cpu, resume_pc);
        return;
    }
    psx_check_interrupts_at_full(cpu, resume_pc);
}

void psx_block_end_charge_slow(CPUState *cpu, uint32_t resume_pc, uint32_t n) {
    psx_check_interrupts_block_end(cpu, resume_pc);
    psx_cpu_charge(n);
}

void psx_irq_raise(uint32_t source, uint32_t aux) {
    i_stat |= 1u << (source & 31);
    irq_detail::apply_cause();
    g_core_debug_hooks.device_trace_note(int(source), int(aux));
}

void psx_irq_refresh_cause_ip2(void) { irq_detail::apply_cause(); }

void psx_irq_set_cause_ptr(uint32_t *cause) {
    g.cause_ptr = cause;
    irq_detail::apply_cause();
}

// The vertical blank is serviced only once a frame's cycles have passed
// (the service does nothing before): the test is made inline, as every
// device step comes through the two below.
static inline void service_vblank_when_due(void) {
    if (!g.in_exception && g.cycles_since_vblank >= irq_detail::frame_length()) irq_detail::vblank_service();
}

void interrupts_service_scheduled_events(void) {
    irq_detail::note_sio_progress();
    service_vblank_when_due();
}

void interrupts_advance_cycles(uint32_t n) {
    g.cycles_since_vblank += n;
    irq_detail::note_sio_progress();
    service_vblank_when_due();
}

uint32_t interrupts_cycles_to_vblank(void) {
    uint32_t frame = irq_detail::frame_length();
    return g.cycles_since_vblank >= frame ? 0 : frame - g.cycles_since_vblank;
}

uint32_t interrupts_get_cycles_since_vblank(void) { return g.cycles_since_vblank; }
void interrupts_set_cycles_since_vblank(uint32_t cycles) { g.cycles_since_vblank = cycles; }

uint32_t cycles_to_next_event(void) {
    uint32_t m = i_mask;
    uint32_t d = (m & 1u) ? interrupts_cycles_to_vblank() : 0xFFFFFFFFu;
    uint32_t v = timers_cycles_to_irq(m);
    if (v < d) d = v;
    v = dma_cycles_to_irq(m);
    if (v < d) d = v;
    v = sio_cycles_to_irq(m);
    if (v < d) d = v;
    v = cdrom_cycles_to_irq(m);
    if (v < d) d = v;
    return d;
}

uint32_t psx_spu_sample_event_cycles_to_next(void) {
    if (!irq_detail::spu_sample_events_enabled() || !g.midframe_audio_pump || !(spu_ctrl_read() & 0x40u))
        return 0xFFFFFFFFu;
    uint32_t phase = uint32_t(psx_get_cycle_count() % 768u);
    return phase ? 768u - phase : 768u;
}

void psx_spu_sample_event_service(void) {
    if (!irq_detail::spu_sample_events_enabled() || !g.midframe_audio_pump || !(spu_ctrl_read() & 0x40u))
        return;
    if (psx_get_cycle_count() % 768u == 0) {
        ++g.spu_sample_events;
        g.midframe_audio_pump();
    }
}

void psx_set_midframe_audio_pump(MidframeAudioPumpFn pump) { g.midframe_audio_pump = pump; }

int psx_get_in_exception(void) { return int(g.in_exception); }

void psx_snapshot_host_call_begin(void) { ++g.host_call_depth; }
void psx_snapshot_host_call_end(void) {
    if (g.host_call_depth) --g.host_call_depth;
}
void psx_snapshot_host_call_reset(void) { g.host_call_depth = 0; }
uint32_t psx_snapshot_host_call_depth(void) { return g.host_call_depth; }
void psx_snapshot_host_call_restore(int depth) { g.host_call_depth = depth > 0 ? uint32_t(depth) : 0; }

uint32_t psx_irq_resume_context_snapshot_site(void) { return g_cosim_dirty_pump_site; }
uint32_t psx_irq_resume_context_snapshot_pc(void) { return g_dirty_safe_resume_pc; }

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
    if (g_core_mod_hooks.psx_mod_function_entry_active() || g.host_call_depth) return 0;
    uint32_t site = g_cosim_dirty_pump_site;
    if (site == 0) return 1;
    if (g_psx_dispatch_depth > 1 || pc == 0 || g.in_exception || g_call_unit_depth || (pc & 3u)) return 0;
    if (g_dirty_safe_resume_pc == 0 || ((g_dirty_safe_resume_pc ^ pc) & 0x1FFFFFFFu)) return 0;
    return (site >= 1 && site <= 4) || site == 6;
}

int psx_irq_resume_context_snapshot_safe(void) {
    return psx_irq_resume_context_snapshot_safe_at(g_dirty_safe_resume_pc);
}

}  // extern "C"

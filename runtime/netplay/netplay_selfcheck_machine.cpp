// The real machine behind the determinism self-check: the snapshot blob
// (a one-entry snapshot ring filled through the host's state capture), the
// resynchronisation after a restore, the per-part state digests, the pad
// ports and the resume into the guest scheduler.

#include "core/core_debug_hooks.h"
#include "core/core_savestate_hooks.h"
#include "core/dirty_ram.h"
#include "core/dirty_ram_dispatch.h"
#include "core/fntrace.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "disc/cdrom.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_vblank.h"
#include "net/rbe_snap_ring.h"
#include "netplay/netplay_rb_state.h"
#include "netplay/netplay_selfcheck.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_snap_glue.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_scheduler.h"
#include "psx_traps.h"

namespace {

RbeSnapRing *s_blob;

// What the host had put into the pad ports when the blob was taken: input
// is not machine state, so the blob leaves it out, yet the rest of the
// frame the snapshot cuts in two reads it (a pad exchange the game started
// before the cut and finishes after it).
struct PortInput {
    int32_t buttons;
    uint8_t stick[4];
    SioNegconValues negcon;
};
PortInput s_input[2];

void keep_port_input() {
    for (int p = 0; p < 2; ++p) {
        s_input[p].buttons = sio_get_pad_buttons_slot(p);
        sio_get_pad_sticks(p, s_input[p].stick);
        sio_get_pad_negcon(p, &s_input[p].negcon);
    }
}

void restore_port_input() {
    for (int p = 0; p < 2; ++p) {
        const PortInput &in = s_input[p];
        if (in.buttons < 0) continue;
        sio_set_pad_state_slot(p, uint16_t(in.buttons));
        sio_set_pad_sticks(p, in.stick[0], in.stick[1], in.stick[2], in.stick[3]);
        sio_set_pad_negcon(p, in.negcon.a, in.negcon.b, in.negcon.c);
    }
}

size_t save(const CPUState *cpu, uint32_t bios_word, uint32_t entry_word) {
    keep_port_input();
    if (!s_blob) s_blob = rbe_snap_ring_create(1);
    if (!s_blob || !netplay_snap_ring_save(s_blob, 0, cpu, bios_word, entry_word)) return 0;
    uint64_t size = 0;
    return rbe_snap_ring_peek(s_blob, 0, &size) ? size_t(size) : 0;
}

int load(CPUState *cpu, uint32_t bios_word, uint32_t entry_word) {
    return s_blob ? netplay_snap_ring_load(s_blob, 0, cpu, bios_word, entry_word) : 0;
}

void discard() {
    if (s_blob) rbe_snap_ring_destroy(s_blob);
    s_blob = nullptr;
}

// The blob restores the machine; what lives beside it goes back to the
// window's start by hand: the frame count, the CD-audio ring, a present
// that was due, the present's flush guard and the pad ports' input.
void after_load(CPUState *cpu, uint32_t csv, uint64_t host_frame) {
    restore_port_input();
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    interrupts_set_cycles_since_vblank(csv);
    cdrom_resync_deadlines_after_restore();
    s_frame_count = host_frame;
    netplay_spu_cd_after_restore();
    if (g_rb_host.after_snap_load) g_rb_host.after_snap_load(cpu);
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
}

uint64_t host_frame() { return s_frame_count; }

uint64_t cycle_count() { return psx_get_cycle_count(); }

void ambient(SelfcheckAmbient *out) {
    KernelBlessStats kb{};
    psx_kernel_bless_stats(&kb);
    *out = SelfcheckAmbient{};
    out->dirty_resume = g_dirty_safe_resume_pc;
    out->irq_resume = psx_compiled_irq_resume_pc();
    out->irq_chk_pc = psx_last_irq_check_pc();
    out->irq_chk_cyc = psx_last_irq_check_cycle();
    out->tot_chk = psx_interrupt_total_checks();
    out->fast_m = psx_interrupt_fast_maintenance();
    out->code_gen = g_dirty_ram_code_gen;
    out->stores = g_guest_store_count;
    out->irqctx = g_irqctx_seq;
    out->ls_sup = g_ls_suppress_record;
    out->ls_mode = g_ls_mode;
    out->idle_skip = g_idle_skip_enabled;
    out->ovl = g_rb_host.overlay_loader_registered_count ? g_rb_host.overlay_loader_registered_count() : 0;
    out->freeze = g_rb_host.overlay_loader_load_frozen ? g_rb_host.overlay_loader_load_frozen() : 0;
    out->txt_div = dirty_ram_text_diverged_pages();
    out->kb_clean = kb.verified;
    out->kb_mism = kb.mismatched;
}

void overlay_freeze(int on) {
    if (g_rb_host.overlay_loader_set_load_freeze) g_rb_host.overlay_loader_set_load_freeze(on);
}

void digests(const CPUState *cpu, SelfcheckRecord *out) {
    netplay_core_digest_parts(cpu, &out->core);
    out->av = netplay_av_digest();
    out->aux = netplay_aux_digest();
    out->cd = netplay_cdrom_digest();
    out->spad = netplay_spad_digest();
    out->dma = netplay_dma_digest();
    netplay_sio_digest_parts(&out->sio);
}

void resume_at(uint32_t pc) {
    if (g_rb_host.resume_at) g_rb_host.resume_at(pc);
    psx_scheduler_resume_at(pc);
}

}  // namespace

extern "C" const SelfcheckMachine g_selfcheck_real_machine = {
    .netplay_active = psx_netplay_active,
    .hle_scheduler = psx_hle_scheduler_enabled,
    .game_started = fntrace_is_game_started,
    .display_24bit = gpu_display_is_depth24,
    .user_save_pending = [] { return g_psx_savestate_pending ? 1 : 0; },
    .save = save,
    .load = load,
    .discard = discard,
    .after_load = after_load,
    .cycles_since_vblank = interrupts_get_cycles_since_vblank,
    .host_frame = host_frame,
    .cycle_count = cycle_count,
    .ambient = ambient,
    .log_vblank_irqctx = interrupts_log_last_vblank_irqctx,
    .overlay_freeze = overlay_freeze,
    .safe_pc = psx_is_dispatchable,
    .last_check_pc = psx_last_irq_check_pc,
    .compiled_resume_pc = psx_compiled_irq_resume_pc,
    .digests = digests,
    .apply_pad = psx_pad_apply_to_sio,
    .resume_at = resume_at,
    .clear_resume_latch = psx_scheduler_top_level_resume_clear,
};

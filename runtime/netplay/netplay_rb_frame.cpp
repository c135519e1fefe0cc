// The rollback driver's work inside a frame: snapshot requests and the poll
// that takes them at the interrupt check, the deferred load applied at a
// safe point, the resume into the guest scheduler at a safe PC, admission
// and frame end of replay ticks armed with the sealed inputs, the verify
// exchange at the tip and the boot digest gate.

#include <stdio.h>

#include "core/dirty_ram_dispatch.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "disc/cdrom.h"
#include "gpu/core/gpu.h"
#include "netplay/netplay_diag.h"
#include "netplay/netplay_digest.h"
#include "netplay/netplay_host_services.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_rb_state.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_snap_glue.h"
#include "netplay/netplay_state.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_scheduler.h"

namespace {

constexpr uint32_t kDig0RexmitMs = 100;

// What every restore of a snapshot is followed by: the admission and
// correction bookkeeping learn of it, and the clocks, interrupts, CD-ROM,
// CD audio and the host's front end catch up with the restored machine.
void after_restore(CPUState* cpu, uint32_t tick) {
    np_admission_state_replaced();
    np_deferred_rewind_loaded(tick);
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    cdrom_resync_deadlines_after_restore();
    netplay_spu_cd_after_restore();
    if (g_rb_host.after_snap_load) g_rb_host.after_snap_load(cpu);
}

// Saves the requested snapshot when a safe PC exists.
void take_pending_save(CPUState* cpu, uint32_t hint) {
    if (!g_rb.pending_save_valid || !g_rb.b.bios_word || !g_rb.b.entry_word || !g_rb.snaps || !cpu) return;
    const uint32_t tick = g_rb.pending_save_tick;
    const uint32_t sim = rb_sim_tick();
    if (sim > tick) {
        if (!g_rb.snap_drop_logged)
            fprintf(stderr,
                    "tessary: rb snap save DROP tick=%u — sim advanced to %u before a dispatchable PC (stale "
                    "defer)\n",
                    tick, sim);
        g_rb.snap_drop_logged = true;
        g_rb.pending_save_valid = false;
        return;
    }
    const uint32_t pc = psx_netplay_rb_pick_resume_pc(cpu, hint);
    if (!pc) {
        if (!g_rb.snap_deferred_logged)
            fprintf(stderr,
                    "tessary: rb snap save DEFERRED tick=%u — no dispatchable PC (hint=0x%08x cpu=0x%08x "
                    "irq=0x%08x "
                    "check=0x%08x)\n",
                    tick, hint, cpu->pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc());
        g_rb.snap_deferred_logged = true;
        return;
    }
    CPUState copy = *cpu;
    copy.pc = pc;
    if (tick == 0) sio_netplay_canonicalize_session_pads();
    if (!netplay_snap_ring_save(g_rb.snaps, tick, &copy, *g_rb.b.bios_word, *g_rb.b.entry_word)) {
        if (!g_rb.snap_failed_logged)
            fprintf(stderr, "tessary: rb snap save FAILED tick=%u (ring stays empty until saves succeed)\n",
                    tick);
        g_rb.snap_failed_logged = true;
        return;
    }
    psx_netplay_rb_note_good_bb_pc(pc);
    if (znet_rb_is_resimulating(g_rb.rb) && tick > g_rb.auth_snap_through) g_rb.auth_snap_through = tick;
    netplay_media_note_snap_saved(tick);
    g_rb.pending_save_valid = false;
    g_rb.snap_failed_logged = g_rb.snap_deferred_logged = false;
    if (!g_rb.snap_ok_logged) {
        fprintf(stderr, "tessary: rb snap save ok tick=%u pc=0x%08x interval=%u (count=%u)\n", tick, pc,
                psx_netplay_rb_snap_interval(), psx_netplay_rb_snap_count());
        g_rb.snap_ok_logged = true;
    }
}

// The core digest of a replayed tick and the sealed inputs it ran with, one
// line per tick. The digest of a frame that just finished ("fin") is kept
// for the tick: the arm of the next tick shows it again, and a snapshot
// load of that tick is checked against it.
void log_resim_tick_audit(const CPUState* cpu, uint32_t sim, const char* tag) {
    const bool arm = tag[0] == 'a';
    uint32_t core;
    if (arm && g_rb.resim_audit_valid && g_rb.resim_audit_sim + 1 == sim) {
        core = g_rb.resim_audit_core;
    } else {
        core = rb_state_core_digest(cpu);
        if (!arm && cpu) {
            g_rb.resim_audit_valid = true;
            g_rb.resim_audit_sim = sim;
            g_rb.resim_audit_core = core;
        }
    }
    char seats[8 * 32] = "";
    size_t len = 0;
    for (int seat = 0; seat < rb_seat_count() && seat < 8; ++seat) {
        ZNetInputFrame f{};
        int n;
        if (g_rb.rb && znet_rb_get_sealed_frame(g_rb.rb, seat, sim, &f) && f.valid)
            n = snprintf(seats + len, sizeof seats - len, " s%d=%04x%s:t%u:%02x%02x%02x%02x", seat, f.buttons,
                         f.pad_type ? "A" : "", unsigned(f.pad_type), unsigned(uint8_t(f.stick_x)),
                         unsigned(uint8_t(f.stick_y)), unsigned(f.analog2), unsigned(f.analog3));
        else
            n = snprintf(seats + len, sizeof seats - len, " s%d=----", seat);
        if (n < 0 || size_t(n) >= sizeof seats - len) break;
        len += size_t(n);
    }
    fprintf(stderr, "tessary: rb audit %s sim=%u dig=%08x core=%08x av=00000000 cd=00000000 cyc=%llu%s\n",
            tag, sim, core, core, (unsigned long long)psx_cycle_count, seats);
}

// The ownership chain's skip-snap load: the tick is the verified tip this
// seat pinned, so the pin restores it without a ring snapshot. 1 when the
// load is done (or the episode ended); 0 when the restore failed and the
// ordinary load is to be tried.
int apply_skip_snap_load(CPUState* cpu, uint32_t tick) {
    if (!g_netplay_host_services.boot_state_load_buffer(g_rb.pin_data, size_t(g_rb.pin_size),
                                                        *g_rb.b.bios_word, *g_rb.b.entry_word, cpu)) {
        fprintf(stderr, "tessary: rb ownership skip-snap FAILED load=%u — fall through\n", tick);
        return 0;
    }
    uint32_t pc = psx_netplay_rb_canon_pc(cpu->pc);
    if (!psx_netplay_rb_safe_resume_pc(pc)) pc = psx_netplay_rb_pick_resume_pc(cpu, pc);
    if (!pc) {
        fprintf(stderr, "tessary: rb ownership skip-snap FAILED load=%u — no safe resume pc\n", tick);
        g_rb.pending_load_valid = false;
        psx_netplay_rb_abort("ownership skip-snap: no resume pc", 1);
        return 1;
    }
    cpu->pc = pc;
    psx_netplay_rb_note_good_bb_pc(pc);
    after_restore(cpu, tick);
    g_rb.pending_resume_pc = pc;
    g_rb.pending_resume_valid = true;
    g_rb.pending_load_valid = false;
    g_rb.resim_audit_valid = false;
    g_rb.episode_snap_applied = true;
    g_rb.episode_load_tick = tick;
    znet_session_set_sim_tick(rb_session(), tick + 1);
    fprintf(
        stderr,
        "tessary: rb ownership continue skip-snap load=%u pc=0x%08x (pin restore; sim=%u; resume deferred)\n",
        tick, pc, rb_sim_tick());
    fflush(stderr);
    rb_maybe_send_baseline();
    return 1;
}

}  // namespace

// Compares the peers' POST with ours once both are known: equal ends the
// episode (live or tip hold), different aborts it.
void rb_settle_post(void) {
    if (!g_rb.local_post_sent || !g_rb.peer_post_ok || znet_rb_get_phase(g_rb.rb) != kZNetRbVerify) return;
    if (g_rb.peer_post_digest == g_rb.post_digest && g_rb.peer_post_av == g_rb.post_av) {
        fprintf(stderr, "tessary: rb post match tip=%u core=%08x\n", g_rb.post_target, g_rb.post_digest);
        fflush(stderr);
        rb_ownership_on_post_match(g_rb.post_target);
        return;
    }
    char reason[96];
    if (g_rb.peer_post_digest != g_rb.post_digest)
        snprintf(reason, sizeof reason, "post core diverge local=%08x peer=%08x", g_rb.post_digest,
                 g_rb.peer_post_digest);
    else
        snprintf(reason, sizeof reason, "post av diverge local=%08x peer=%08x", g_rb.post_av,
                 g_rb.peer_post_av);
    znet_rb_on_post_diverge(g_rb.rb);
    rb_abort_realign(reason);
}

// ---- deferred load and resume ----

int psx_netplay_rb_queue_load(uint32_t tick) {
    if (!g_rb.snaps || !rbe_snap_ring_has(g_rb.snaps, tick)) return 0;
    g_rb.pending_load_tick = tick;
    g_rb.pending_load_valid = true;
    return 1;
}

int psx_netplay_rb_apply_pending_load(CPUState* cpu) {
    if (!g_rb.snaps || !cpu || !g_rb.pending_load_valid || !g_rb.b.bios_word || !g_rb.b.entry_word) return 0;
    const uint32_t tick = g_rb.pending_load_tick;
    const bool live = g_rb.live_realign_pending;
    const bool rereplay = g_rb.tip_extend_rereplay;
    if (!live && rereplay && rb_tip_extend_keep_live(tick)) return 0;
    // A chained episode loads the tip this seat pinned when it verified it.
    // A replay again of that episode from the same tick is no such load: it
    // goes the ordinary way, which arms the first tick again before the
    // guest resumes (resumed unarmed, the guest would run a frame that is no
    // tick and replay every tick after it a frame late).
    // The flag stands for the pin holding the chain's tip: once the pin
    // holds another tick the chain is over, and a later episode whose load
    // meets the agreed tick is an ordinary one and loads the ordinary way.
    if (!live && g_rb.skip_snap) {
        const bool chain_tip = g_rb.agreed_valid && g_rb.agreed_through == tick && g_rb.pin_valid &&
                               g_rb.pin_tick == tick && g_rb.pin_data;
        if (chain_tip) {
            if (!rereplay && apply_skip_snap_load(cpu, tick)) return g_rb.pending_resume_valid ? 1 : 0;
        } else {
            g_rb.skip_snap = false;
        }
    }
    // A keyframe episode loads only once the keyframe is installed.
    NetplayMediaKf kf;
    netplay_media_kf_flags(&kf);
    const bool media_kf = !live && kf.episode;
    if (media_kf && !kf.ready) return 0;
    // The pinned baseline serves realignments, replays again and a load the
    // ring no longer holds; both are blobs this process captured, and the
    // loader checks every section before it restores anything.
    const bool has = rbe_snap_ring_has(g_rb.snaps, tick) != 0;
    const bool use_pin =
        g_rb.pin_valid && g_rb.pin_tick == tick && g_rb.pin_data && (live || rereplay || media_kf || !has);
    const bool loaded =
        use_pin ? g_netplay_host_services.boot_state_load_buffer(
                      g_rb.pin_data, size_t(g_rb.pin_size), *g_rb.b.bios_word, *g_rb.b.entry_word, cpu) != 0
                : netplay_snap_ring_load(g_rb.snaps, tick, cpu, *g_rb.b.bios_word, *g_rb.b.entry_word) != 0;
    if (!loaded) {
        fprintf(stderr, "tessary: rb snap load FAILED tick=%u (pin=%d has=%d count=%u newest=%u)\n", tick,
                use_pin ? 1 : 0, has ? 1 : 0, psx_netplay_rb_snap_count(),
                rbe_snap_ring_newest_tick(g_rb.snaps));
        g_rb.live_realign_pending = false;
        g_rb.pending_load_valid = false;
        if (!live) psx_netplay_rb_abort("snap load failed", 1);
        return 0;
    }
    const uint32_t snap_pc = psx_netplay_rb_canon_pc(cpu->pc);
    g_rb.pending_load_valid = false;
    g_rb.live_realign_pending = false;
    const bool audit = g_rb.resim_audit_valid && g_rb.resim_audit_sim == tick;
    const uint32_t fin_core = g_rb.resim_audit_core;
    g_rb.resim_audit_valid = false;
    uint32_t pc = snap_pc;
    if (tick == 0) {
        if (!psx_netplay_rb_boot_resume_pc(pc)) {
            // A boot snapshot never resumes in game RAM.
            uint32_t alt = psx_netplay_rb_pick_resume_pc(cpu, pc);
            if (!psx_netplay_rb_boot_resume_pc(alt)) alt = 0xBFC00000u;
            fprintf(stderr, "tessary: rb snap tick=0 rejected game pc=0x%08x -> 0x%08x\n", pc, alt);
            pc = alt;
        }
    } else if (!psx_netplay_rb_safe_resume_pc(pc)) {
        pc = psx_netplay_rb_pick_resume_pc(cpu, pc);
        if (!pc) {
            char reason[96];
            snprintf(reason, sizeof reason, "loaded snap tick=%u has no safe resume pc (snap=0x%08x)", tick,
                     snap_pc);
            if (live)
                fprintf(stderr, "tessary: rb realign FAILED — %s\n", reason);
            else
                psx_netplay_rb_abort(reason, 1);
            return 0;
        }
    }
    if (pc != snap_pc)
        fprintf(stderr, "tessary: rb snap pc rewrite tick=%u snap=0x%08x -> 0x%08x\n", tick, snap_pc, pc);
    cpu->pc = pc;
    if (tick != 0) psx_netplay_rb_note_good_bb_pc(pc);

    after_restore(cpu, tick);

    if (audit) {
        const uint32_t snap_core = rb_state_core_digest(cpu);
        if (snap_core != fin_core) {
            fprintf(stderr,
                    "tessary: rb SNAP-STALE tick=%u snap_core=%08x fin_core=%08x pc=0x%08x snap_pc=0x%08x "
                    "src=%s — loaded snap differs from just-simulated state",
                    tick, snap_core, fin_core, pc, snap_pc, use_pin ? "pin" : "ring");
            if (rereplay && !live) {
                // A poisoned snapshot: replay from the episode's load instead.
                rbe_snap_ring_drop_tick(g_rb.snaps, tick);
                if (g_rb.auth_snap_through >= tick) g_rb.auth_snap_through = tick ? tick - 1 : 0;
                const uint32_t n = znet_rb_get_load_tick(g_rb.rb);
                const bool loadable =
                    rbe_snap_ring_has(g_rb.snaps, n) || (g_rb.pin_valid && g_rb.pin_tick == n);
                if (n != 0 && n < tick && loadable) {
                    fprintf(stderr, " — drop poison; fallback load=%u\n", n);
                    g_rb.pending_load_tick = n;
                    g_rb.pending_load_valid = true;
                    g_rb.pending_resume_valid = g_rb.episode_snap_applied = false;
                    return psx_netplay_rb_apply_pending_load(cpu);
                }
                fprintf(stderr, " — drop poison; no fallback (abort)\n");
                g_rb.tip_extend_rereplay = false;
                psx_netplay_rb_abort("tip-extend SNAP-STALE: no safe fallback", 1);
                return 0;
            }
            fprintf(stderr, "\n");
        }
    }
    g_rb.pending_resume_pc = pc;
    g_rb.pending_resume_valid = true;
    if (live) {
        // Realigned live: every newer piece of evidence goes; the guest
        // resumes at the restored state outside any episode.
        rb_realign_invalidate_evidence(tick);
        fprintf(stderr, "tessary: rb realign applied tick=%u pc=0x%08x core=%08x cd=%08x\n", tick, pc,
                netplay_core_digest(cpu), netplay_cdrom_digest());
        if (znet_rb_is_active(g_rb.rb) && znet_rb_get_phase(g_rb.rb) == kZNetRbAwaitBaseline &&
            znet_rb_get_load_tick(g_rb.rb) == tick) {
            g_rb.episode_snap_applied = true;
            g_rb.episode_load_tick = tick;
            rb_pin_baseline_from_ring(tick);
            fprintf(stderr, "tessary: rb realign also episode snap load=%u (handshake)\n", tick);
            rb_maybe_send_baseline();
        } else {
            g_rb.live_resume_pending = true;
        }
        fflush(stderr);
        return 1;
    }
    if (rereplay) {
        g_rb.tip_extend_rereplay = false;
        fprintf(stderr, "tessary: rb tip-extend snap applied tick=%u pc=0x%08x (episode pin kept load=%u)\n",
                tick, pc, znet_rb_get_load_tick(g_rb.rb));
        rb_arm_rereplay_after_load(tick);
        fflush(stderr);
        return 1;
    }
    g_rb.episode_load_tick = tick;
    g_rb.episode_snap_applied = true;
    if (!use_pin) rb_pin_baseline_from_ring(tick);
    fprintf(stderr, "tessary: rb snap applied tick=%u pc=0x%08x (resume deferred)\n", tick, pc);
    fflush(stderr);
    // Restored into media: only a keyframe episode may continue from there
    // (peers do not replay media alike); anything else realigns.
    if (netplay_media_note_episode_load(tick, media_kf) && !media_kf && !g_rb.skip_snap && tick != 0) {
        char reason[64];
        snprintf(reason, sizeof reason, "episode load into FMV media (load=%u)", tick);
        rb_abort_realign(reason);
        return 0;
    }
    rb_maybe_send_baseline();
    return 1;
}

uint32_t psx_netplay_rb_pending_resume_pc(void) {
    return g_rb.pending_resume_valid ? g_rb.pending_resume_pc : 0;
}

bool psx_netplay_rb_live_resume_waiting(void) {
    return g_rb.pending_resume_valid && g_rb.live_resume_pending && !znet_rb_is_active(g_rb.rb);
}

extern "C" void psx_netplay_rb_flush_resume(void) {
    if (!g_rb.pending_resume_valid) return;
    const bool replay = znet_rb_is_active(g_rb.rb) && znet_rb_get_phase(g_rb.rb) == kZNetRbReplay;
    // A realigned guest resumes into the tick after the restored one, once
    // that tick is admitted: the frame it runs from the restored state is
    // that tick, as it was for the copy that ran on live.
    if (!replay && !(psx_netplay_rb_live_resume_waiting() && g_np.admitted)) return;
    g_rb.live_resume_pending = false;
    CPUState* cpu = rb_cpu();
    uint32_t pc = g_rb.pending_resume_pc;
    if (!psx_netplay_rb_safe_resume_pc(pc)) {
        const uint32_t alt = psx_netplay_rb_pick_resume_pc(cpu, pc);
        fprintf(stderr, "tessary: rb flush_resume unsafe pc=0x%08x alt=0x%08x\n", pc, alt);
        if (!alt) {
            g_rb.pending_resume_valid = false;
            g_rb.empty_span_verify_pending = false;
            psx_netplay_rb_abort("flush_resume: no safe resume pc", 1);
            return;
        }
        pc = alt;
    }
    if (g_rb.empty_span_verify_pending) {
        g_rb.empty_span_verify_pending = false;
        fprintf(stderr, "tessary: rb flush_resume empty-span verify tip=%u pc=0x%08x\n",
                znet_rb_get_target_tick(g_rb.rb), pc);
        rb_enter_verify_at_tip(znet_rb_get_target_tick(g_rb.rb));
    }
    g_rb.pending_resume_valid = false;
    g_rb.replay_progress_ms = rb_now_ms();
    pc = psx_netplay_rb_canon_pc(pc);
    psx_netplay_rb_note_good_bb_pc(pc);
    {
        CdromDebugSnapshot cd{};
        cdrom_debug_snapshot(&cd);
        const int depth24 = gpu_display_is_depth24() ? 1 : 0, mdec = mdec_recently_active(8) ? 1 : 0;
        const int xa = cdrom_xa_stream_active() ? 1 : 0, fmv = cdrom_fmv_stream_pending() ? 1 : 0;
        const bool media = depth24 || mdec || xa || cd.reading;
        fprintf(stderr,
                "tessary: rb flush_resume pc=0x%08x depth24=%d mdec_recent=%d media=%d cd_reading=%d "
                "read_delay=%d xa=%d fmv_pending=%d i_stat=%08x sr=%08x\n",
                pc, depth24, mdec, media ? 1 : 0, cd.reading ? 1 : 0, int(cd.read_delay), xa, fmv, cd.i_stat,
                cpu ? cpu->cop0[12] : 0u);
        // Resuming into media: watch the CD-ROM from here on.
        if (media) psx_netplay_cd_bisect_arm(rb_sim_tick(), 0);
    }
    fflush(stderr);
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr;
    g_psx_cyc_bb_defer = 0;
    g_psx_cyc_batch = 0;
    if (g_rb_host.resume_at) g_rb_host.resume_at(pc);
    psx_scheduler_resume_at(pc);
}

extern "C" int psx_netplay_rb_recover_null_pc(CPUState* cpu, uint32_t* pc_out) {
    if (!cpu || !pc_out || !psx_scheduler_top_level_resume_active()) return 0;
    const uint32_t cands[4] = {cpu->gpr[31], g_rb.last_good_bb_pc, psx_last_irq_check_pc(),
                               psx_compiled_irq_resume_pc()};
    for (uint32_t c : cands) {
        if (!psx_netplay_rb_safe_resume_pc(c)) continue;
        *pc_out = c;
        fprintf(stderr, "tessary: rb recover null-pc → 0x%08x (ra=0x%08x sticky=0x%08x)\n", c, cpu->gpr[31],
                g_rb.last_good_bb_pc);
        psx_netplay_rb_note_good_bb_pc(c);
        return 1;
    }
    fprintf(stderr, "tessary: rb recover null-pc FAILED ra=0x%08x sticky=0x%08x\n", cpu->gpr[31],
            g_rb.last_good_bb_pc);
    psx_scheduler_top_level_resume_clear();
    return 0;
}

// ---- replay ----

bool rb_rows_ready(uint32_t sim) {
    ZNetRollback* rb = g_rb.rb;
    if (!rb || !znet_rb_inputs_sealed(rb) || !znet_rb_tick_in_sealed_span(rb, sim)) return true;
    const int seats = rb_seat_count();
    for (int s = 0; s < seats; ++s) {
        if (znet_rb_seat_row_authoritative(rb, s, sim)) continue;
        if (g_rb.arm_wait_logged_sim != int64_t(sim)) {
            g_rb.arm_wait_logged_sim = sim;
            fprintf(stderr,
                    "tessary: rb arm wait rows sim=%u slot=%d (seat row not authoritative — waiting for peer "
                    "seals)\n",
                    sim, s);
        }
        return false;
    }
    return true;
}

void rb_arm_replay_tick(uint32_t sim) {
    if (g_rb.rb && g_rb.b.apply_slot) {
        if (g_rb.b.publish_hist) g_rb.b.publish_hist(sim);
        const int seats = rb_seat_count();
        for (int s = 0; s < seats; ++s) {
            ZNetInputFrame f{};
            if (znet_rb_get_sealed_frame(g_rb.rb, s, sim, &f))
                g_rb.b.apply_slot(s, sim, f.buttons, f.stick_x, f.stick_y, f.pad_type, f.analog2, f.analog3);
        }
    }
    g_rb.replay_ticks++;
    g_rb.replay_ticks_total++;
    g_rb.needs_advance = true;
    g_rb.replay_progress_ms = rb_now_ms();
    fprintf(stderr, "tessary: rb arm sim=%u (target=%u)\n", sim, znet_rb_get_target_tick(g_rb.rb));
    log_resim_tick_audit(rb_cpu(), sim, "arm");
}

void rb_enter_verify_at_tip(uint32_t tip) {
    ZNetRollback* rb = g_rb.rb;
    // The verified tip stays loadable for an extension or a realignment.
    if (!rb_pin_baseline_from_cpu(tip)) fprintf(stderr, "tessary: rb verify tip pin FAILED tip=%u\n", tip);
    g_rb.post_digest = rb_state_core_digest(rb_cpu());
    g_rb.post_av = netplay_av_digest();
    if (const CPUState* cpu = rb_cpu()) {
        CPUState copy;
        psx_netplay_rb_cpu_for_present_digest(&copy, cpu);
        NetplayCoreDigestParts p;
        netplay_core_digest_parts(&copy, &p);
        NetplaySioDigestParts sio;
        netplay_sio_digest_parts(&sio);
        rb_log_cpu_split(cpu, "post");
        fprintf(stderr,
                "tessary: rb post parts core=%08x aux=%08x (wire dig_m=%08x) dig=%08x | cpu=%08x clk=%08x "
                "tim=%08x ram=%08x dirty=%08x spad=%08x dma=%08x sio=%08x sioP=%08x/%08x/%08x/%08x/%08x\n",
                p.core, netplay_aux_digest(), g_rb.post_digest, netplay_core_digest(cpu), p.cpu, p.clock,
                p.timers, p.ram, p.dirty, netplay_spad_digest(), netplay_dma_digest(), netplay_sio_digest(),
                sio.pads, sio.memcard, sio.pacing, sio.meta, sio.rumble);
    }
    g_rb.post_target = tip;
    znet_rb_set_phase(rb, kZNetRbVerify);
    g_rb.verify_wait_ms = rb_now_ms();
    znet_session_send_rb_post(rb_session(), znet_rb_get_epoch_id(rb), tip, g_rb.post_digest, g_rb.post_av, 1);
    g_rb.local_post_sent = true;
    fprintf(stderr, "tessary: rb post sent tip=%u dig_m=%08x av=%08x cd=%08x (peer_ok=%d)\n", tip,
            g_rb.post_digest, g_rb.post_av, netplay_cdrom_digest(), g_rb.peer_post_ok ? 1 : 0);
    fflush(stderr);
    rb_take_posts();
    rb_settle_post();
}

// ---- frame hooks ----

int psx_netplay_rb_try_admit(void) {
    ZNetRollback* rb = g_rb.rb;
    if (g_rb.pending_load_valid && !znet_rb_is_active(rb)) {
        if (g_rb.bound) psx_netplay_rb_apply_pending_load(rb_cpu());
        return 0;
    }
    if (!znet_rb_is_active(rb) || !rb_session() || g_rb.pending_resume_valid) {
        // A resume is pending: the guest stays stopped at the restored state,
        // but the handshake may still move on.
        if (znet_rb_get_phase(rb) == kZNetRbAwaitBaseline) psx_netplay_rb_enter_replay();
        return 0;
    }
    switch (znet_rb_get_phase(rb)) {
        case kZNetRbAwaitBaseline:
            if (g_rb.pending_load_valid) psx_netplay_rb_apply_pending_load(rb_cpu());
            rb_maybe_send_baseline();
            psx_netplay_rb_enter_replay();
            return znet_rb_get_phase(g_rb.rb) == kZNetRbReplay && g_rb.needs_advance &&
                   !g_rb.pending_resume_valid;
        case kZNetRbReplay:
            break;
        case kZNetRbVerify:
            rb_take_posts();
            rb_settle_post();
            return 0;
        default:
            return 0;
    }
    if (g_rb.pending_load_valid && !g_rb.episode_snap_applied) {
        // The guest first resumes at the restored state.
        psx_netplay_rb_apply_pending_load(rb_cpu());
        return g_rb.pending_resume_valid ? 0 : g_rb.needs_advance;
    }
    if (g_rb.needs_advance) {
        g_rb.stall_logged = false;
        return 1;
    }
    const uint32_t s = rb_sim_tick(), t = znet_rb_get_target_tick(rb);
    if (s > t) {
        if (!g_rb.stall_logged)
            fprintf(stderr, "tessary: rb try_admit stall sim=%u > target=%u (phase=Replay)\n", s, t);
        g_rb.stall_logged = true;
        return 0;
    }
    if (!rb_rows_ready(s)) return 0;
    rb_arm_replay_tick(s);
    g_rb.stall_logged = false;
    return 1;
}

void rb_note_finished_frame(uint32_t sim, const CPUState* cpu) {
    if (cpu) log_resim_tick_audit(cpu, sim, "fin");
}

void psx_netplay_rb_finish_frame(void) {
    ZNetRollback* rb = g_rb.rb;
    if (znet_rb_get_phase(rb) != kZNetRbReplay || !g_rb.needs_advance) return;
    psx_scheduler_top_level_resume_clear();
    g_rb.replay_progress_ms = rb_now_ms();
    const uint32_t s = rb_sim_tick();
    fprintf(stderr, "tessary: rb finish_frame sim=%u target=%u\n", s, znet_rb_get_target_tick(rb));
    CPUState* cpu = rb_cpu();
    psx_netplay_rb_request_snap(s);
    if (cpu) psx_netplay_rb_poll(cpu, psx_netplay_snap_resume_hint(cpu));
    // After the snapshot, which brought every device up to the current
    // cycle: the state it holds is the state the frame finished with.
    rb_note_finished_frame(s, cpu);
    znet_session_advance(rb_session());
    g_rb.needs_advance = false;
    rb_ownership_step();
    if (znet_rb_get_phase(rb) != kZNetRbReplay || g_rb.needs_advance || g_rb.pending_load_valid) return;
    const uint32_t t = znet_rb_get_target_tick(rb);
    if (s >= t) {
        rb_enter_verify_at_tip(s);
    } else if (znet_rb_get_phase(rb) == kZNetRbReplay) {
        znet_session_set_sim_tick(rb_session(), s + 1);
        if (rb_rows_ready(s + 1)) rb_arm_replay_tick(s + 1);
    }
}

void psx_netplay_rb_request_snap(uint32_t sim) {
    dirty_ram_irq_ambient_resync_after_restore();
    ZNetRollback* rb = g_rb.rb;
    if (!g_rb.snaps || (g_rb.pin_valid && g_rb.pin_tick == sim)) return;
    if (znet_rb_is_active(rb) && znet_rb_get_load_tick(rb) == sim) return;
    if (znet_rb_is_resimulating(rb)) {
        g_rb.pending_save_valid = true;
        g_rb.pending_save_tick = sim;
        return;
    }
    if (g_rb.auth_snap_through != 0 && g_rb.auth_snap_through >= sim) return;
    const uint32_t interval = psx_netplay_rb_snap_interval();
    const bool on_grid = interval < 2 || sim % interval == 0;
    if (znet_rb_is_tip_holding(rb) && psx_netplay_rb_snap_dense()) {
        // Every tick near the held tip is kept, but only the off-grid ones
        // go through the dense window: a grid tick stays as long as the
        // normal cadence keeps it, since the seats count on holding the
        // same grid ticks (a seat that held its tip over a grid tick and
        // then lost it to the window would choose a load below it, which
        // the other seat refuses once it agreed on that tick).
        if (!on_grid) rb_tip_dense_push(sim);
    } else if (const int media = netplay_media_snap_cadence(sim); media != kMediaSnapNormal) {
        // Media on its own interval; every tick through the settle and
        // lockstep after it.
        if (media == kMediaSnapSkip) return;
    } else if (!on_grid) {
        // Off the grid: only the dense window near the tip keeps them.
        if (psx_netplay_rb_snap_dense() == 0) return;
        rb_tip_dense_push(sim);
    }
    g_rb.pending_save_valid = true;
    g_rb.pending_save_tick = sim;
}

void psx_netplay_rb_poll(CPUState* cpu, uint32_t hint) {
    if (!g_rb.snaps || !cpu) return;
    take_pending_save(cpu, hint);
}

// The interrupt check: take a requested snapshot, then resume a pending
// load (which does not return when it resumes).
extern "C" void psx_netplay_poll_snap(CPUState* cpu, uint32_t resume_pc) {
    if (!g_rb.snaps) return;
    psx_netplay_rb_poll(cpu, resume_pc);
    psx_netplay_rb_flush_resume();
}

// ---- boot digest gate ----

void psx_netplay_rb_boot_dig0_note_local(uint32_t core) {
    g_rb.dig0_local = core;
    g_rb.dig0_local_valid = true;
}

void psx_netplay_rb_boot_dig0_note_peer(uint32_t core) {
    g_rb.dig0_peer = core;
    g_rb.dig0_peer_valid = true;
}

uint32_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void) {
    return g_rb.dig0_synced ? 0 : g_rb.dig0_mismatch_since_ms;
}

namespace {
void dig0_rexmit() {
    uint32_t now = uint32_t(rb_now_ms());
    if (now == 0) now = 1;
    if (g_rb.dig0_last_rexmit_ms && now - g_rb.dig0_last_rexmit_ms < kDig0RexmitMs) return;
    g_rb.dig0_last_rexmit_ms = now;
    znet_session_send_rb_frame_commit(rb_session(), 0, g_rb.dig0_local);
}
}  // namespace

int psx_netplay_rb_boot_dig0_gate(void) {
    if (g_rb.dig0_synced || !g_rb.bound || !g_rb.b.hc || !g_rb.snaps) return 0;
    if (!g_rb.dig0_local_valid) {
        uint32_t d = 0;
        if (znet_hc_local_digest(g_rb.b.hc, 0, &d)) {
            psx_netplay_rb_boot_dig0_note_local(d);
        } else {
            if (!g_rb.dig0_wait_logged)
                fprintf(stderr, "tessary: rb boot dig0 wait — local dig0 not published\n");
            g_rb.dig0_wait_logged = true;
            return 1;
        }
    }
    if (!g_rb.dig0_peer_valid) {
        uint32_t d = 0;
        if (znet_hc_peer_digest(g_rb.b.hc, 0, &d)) {
            psx_netplay_rb_boot_dig0_note_peer(d);
        } else {
            if (!g_rb.dig0_wait_logged)
                fprintf(stderr, "tessary: rb boot dig0 wait — peer dig0 missing (rexmit local=%08x)\n",
                        g_rb.dig0_local);
            g_rb.dig0_wait_logged = true;
            dig0_rexmit();
            return 1;
        }
    }
    if (g_rb.dig0_local != g_rb.dig0_peer) {
        dig0_rexmit();
        if (!g_rb.dig0_mismatch_since_ms || g_rb.dig0_mismatch_local != g_rb.dig0_local ||
            g_rb.dig0_mismatch_peer != g_rb.dig0_peer) {
            g_rb.dig0_mismatch_local = g_rb.dig0_local;
            g_rb.dig0_mismatch_peer = g_rb.dig0_peer;
            const uint32_t now = uint32_t(rb_now_ms());
            g_rb.dig0_mismatch_since_ms = now ? now : 1;
        }
        if (!g_rb.dig0_mismatch_logged)
            fprintf(stderr,
                    "tessary: rb boot dig0 MISMATCH local=%08x peer=%08x (hold; rematch BIOS backend / HLE "
                    "plan?)\n",
                    g_rb.dig0_local, g_rb.dig0_peer);
        g_rb.dig0_mismatch_logged = true;
        // A later report from the peer may still agree.
        uint32_t d = 0;
        if (znet_hc_peer_digest(g_rb.b.hc, 0, &d)) g_rb.dig0_peer = d;
        return 1;
    }
    g_rb.dig0_mismatch_since_ms = 0;
    g_rb.dig0_mismatch_local = g_rb.dig0_mismatch_peer = 0;
    g_rb.dig0_mismatch_logged = g_rb.dig0_wait_logged = false;
    g_rb.dig0_last_rexmit_ms = 0;
    znet_session_send_rb_frame_commit(rb_session(), 0, g_rb.dig0_local);
    g_rb.dig0_synced = true;
    fprintf(stderr, "tessary: rb boot dig0 synced core=%08x\n", g_rb.dig0_local);
    fflush(stderr);
    return 0;
}

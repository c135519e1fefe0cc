// Divergence reporting and the replay's core-divergence abort: the CPU
// record split into register groups, the abort of a replay whose core digest
// differs from a peer's frame commit at the same tick, and the diagnosis
// printed when a POST comparison fails.

#include <stdio.h>
#include <string.h>

#include "base/crc32.h"
#include "netplay/netplay_digest.h"
#include "netplay/netplay_rb_state.h"
#include "psx_interrupts.h"

namespace {

// The length n counts words, not bytes: 32 registers are hashed as 128 bytes.
uint32_t words_crc(const uint32_t* w, size_t n) { return crc32_compute(w, n * sizeof(uint32_t)); }

}  // namespace

// Hashes each register group by itself, so that laying two peers' lines side by side shows which
// group differs instead of only that the CPU differs. A null cpu or tag prints nothing.
void rb_log_cpu_split(const CPUState* cpu, const char* tag) {
    if (!cpu || !tag) return;
    const uint32_t hilo[2] = {cpu->hi, cpu->lo};
    const uint32_t cop0[3] = {cpu->cop0[12], cpu->cop0[13], cpu->cop0[14]};
    // Both GTE banks go into one CRC: the second update continues from the first one's running
    // value, and the inversion comes once, at the end. Swapping the banks or inverting in between
    // would give values that no longer compare with a peer's.
    uint32_t gte = crc32_update(0xFFFFFFFFu, cpu->gte_data, sizeof cpu->gte_data);
    gte = ~crc32_update(gte, cpu->gte_ctrl, sizeof cpu->gte_ctrl);
    fprintf(stderr,
            "tessary: rb cpu-split %s raw_pc=%08x sticky=%08x gpr=%08x hi_lo=%08x cop0=%08x gte=%08x\n", tag,
            cpu->pc, g_rb.last_good_bb_pc, words_crc(cpu->gpr, 32), words_crc(hilo, 2), words_crc(cop0, 3),
            gte);
    // Only these three tags print all 32 registers and the interrupt context; with any other tag
    // the line of hashes is all that appears.
    if (strcmp(tag, "fin") == 0 || strcmp(tag, "abort") == 0 || strcmp(tag, "post") == 0) {
        fprintf(stderr, "tessary: rb gpr-dump %s", tag);
        for (int i = 0; i < 32; ++i) fprintf(stderr, " r%02d=%08x", i, cpu->gpr[i]);
        fputc('\n', stderr);
        // Where the last vertical-blank interrupt left the guest: a split that
        // differs between peers often starts at a vblank taken elsewhere.
        interrupts_log_last_vblank_irqctx(tag);
    }
}

// Returns 1 when the replay was aborted and 0 when the mismatch was passed over. It never compares
// local with peer itself, so the caller must have found them different before calling.
int psx_netplay_rb_abort_resim_core_mismatch(uint32_t sim, uint32_t local, uint32_t peer) {
    ZNetRollback* rb = g_rb.rb;
    const uint32_t phase = znet_rb_get_phase(rb);
    if (!znet_rb_is_active(rb) || (phase != kZNetRbReplay && phase != kZNetRbVerify)) return 0;
    if (psx_netplay_rb_ignore_peer_frame_commit(sim, peer)) return 0;
    // Ticks before the load tick were not replayed in this episode. With a load at 100, a mismatch
    // at 99 is passed over and one at 100 aborts.
    if (sim < znet_rb_get_load_tick(rb)) return 0;
    char reason[96];
    snprintf(reason, sizeof reason, "resim core diverge sim=%u local=%08x peer=%08x", sim, local, peer);
    fprintf(stderr, "tessary: rb ABORT — %s (no false POST commit)\n", reason);
    if (CPUState* cpu = rb_cpu()) {
        rb_log_cpu_split(cpu, "abort");
        CPUState copy;
        // The parts are taken from a copy whose pc is zeroed, as in rb_state_core_digest, so the
        // printed values do not depend on where in the code the CPU stopped. The live CPU state is
        // left as it is.
        psx_netplay_rb_cpu_for_present_digest(&copy, cpu);
        NetplayCoreDigestParts p;
        netplay_core_digest_parts(&copy, &p);
        NetplaySioDigestParts sio;
        netplay_sio_digest_parts(&sio);
        fprintf(stderr,
                "tessary: rb resim parts sim=%u cpu=%08x clk=%08x tim=%08x ram=%08x dirty=%08x spad=%08x "
                "dma=%08x sio=%08x sioP=%08x/%08x/%08x/%08x/%08x aux=%08x cd=%08x av=%08x\n",
                sim, p.cpu, p.clock, p.timers, p.ram, p.dirty, netplay_spad_digest(), netplay_dma_digest(),
                netplay_sio_digest(), sio.pads, sio.memcard, sio.pacing, sio.meta, sio.rumble,
                netplay_aux_digest(), netplay_cdrom_digest(), netplay_av_digest());
    }
    // Both calls come after the logging, so the lines above describe the state in which the replay
    // diverged. The same reason text goes to the log and to the realign.
    znet_rb_on_post_diverge(rb);
    rb_abort_realign(reason);
    return 1;
}

// Walks the span from the load tick to the tip twice, first for the inputs and then for the frame
// commits. Differing inputs point to the seal or the history; equal inputs with differing commits
// point to the simulation or the loaded state.
void rb_log_post_divergence(const char* why) {
    ZNetRollback* rb = g_rb.rb;
    const uint32_t load = znet_rb_get_load_tick(rb);
    const uint32_t tip = znet_rb_get_target_tick(rb);
    const bool sealed = znet_rb_inputs_sealed(rb);
    fprintf(stderr,
            "tessary: rb POST-DIVERGE diag epoch=%u load=%u tip=%u seal_base=%u span=%u sealed=%d why=%s\n",
            znet_rb_get_epoch_id(rb), load, tip, znet_rb_get_seal_base_tick(rb), znet_rb_get_seal_span(rb),
            sealed ? 1 : 0, why);
    // The inputs each tick was replayed with, beside what the history holds.
    if (sealed && tip >= load) {
        const int seats = rb_seat_count() > 0 ? rb_seat_count() : 1;
        for (uint32_t t = load; t <= tip; ++t) {
            fprintf(stderr, "tessary: rb POST-DIVERGE in t=%u", t);
            for (int s = 0; s < seats && s < 8; ++s) {
                ZNetInputFrame sf{}, hf{};
                const bool have_s = znet_rb_get_sealed_frame(rb, s, t, &sf) != 0;
                const bool have_h = g_rb.b.history && znet_ih_get(g_rb.b.history, s, t, &hf) != 0;
                // The sealed buttons stand left of the slash and the history's right of it, with P
                // for a predicted frame and a dash for none. For example, "s1=0010P/0030!" means
                // that seat 1 was replayed on a guess of 0010 while the history holds a confirmed
                // 0030.
                fprintf(stderr, " s%d=", s);
                if (have_s)
                    fprintf(stderr, "%04x%s", sf.buttons, sf.predicted ? "P" : "");
                else
                    fputc('-', stderr);
                fputc('/', stderr);
                if (have_h)
                    fprintf(stderr, "%04x%s", hf.buttons, hf.predicted ? "P" : "");
                else
                    fputc('-', stderr);
                // The mark compares buttons only, and only when both frames exist.
                if (have_s && have_h && sf.buttons != hf.buttons) fputc('!', stderr);
            }
            fputc('\n', stderr);
        }
    } else {
        fprintf(stderr, "tessary: rb POST-DIVERGE in (none — inputs not sealed or empty span)\n");
    }
    // The frame commits over the same span, and the first tick they part.
    uint32_t n_local = 0, n_peer = 0, n_both = 0, n_ok = 0;
    bool first = false;
    uint32_t ft = 0, fl = 0, fp = 0;
    // Both ends count: load 100 and tip 110 give 11. A tip below the load gives 0, which also
    // keeps the loop from running.
    const uint32_t span = tip >= load ? tip - load + 1 : 0;
    for (uint32_t t = load; g_rb.b.hc && span && t <= tip; ++t) {
        uint32_t l = 0, p = 0;
        const bool hl = znet_hc_local_digest(g_rb.b.hc, t, &l) != 0;
        const bool hp = znet_hc_peer_digest(g_rb.b.hc, t, &p) != 0;
        n_local += hl;
        n_peer += hp;
        // A tick known to one side only adds to that side's coverage but is no evidence of a fork,
        // so it is not compared.
        if (!hl || !hp) continue;
        ++n_both;
        n_ok += l == p;
        fprintf(stderr, "tessary: rb POST-DIVERGE fc t=%u local=%08x peer=%08x%s\n", t, l, p,
                l == p ? " ok" : " MISMATCH");
        // Later mismatches are still printed, but only the earliest is kept, as the ones after it
        // usually follow from it. A first mismatch at 104 with the tip at 110 is reported as 6
        // ticks earlier.
        if (l != p && !first) {
            first = true;
            ft = t;
            fl = l;
            fp = p;
        }
    }
    fprintf(stderr, "tessary: rb POST-DIVERGE fc coverage local=%u peer=%u both=%u ok=%u span=%u\n", n_local,
            n_peer, n_both, n_ok, span);
    if (first)
        fprintf(
            stderr,
            "tessary: rb POST-DIVERGE fc FIRST_MISMATCH t=%u local=%08x peer=%08x (POST tip=%u — fork was "
            "%u ticks earlier)\n",
            ft, fl, fp, tip, tip - ft);
    else
        fprintf(stderr, "tessary: rb POST-DIVERGE fc no mismatch (%s)\n",
                n_both ? "every compared tick agrees; the fork is outside the core digest"
                       : "no tick has both digests");
    fflush(stderr);
}

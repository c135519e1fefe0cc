// Frame commits: after each admitted frame the machine's core digest is
// recorded, sent to the peers and noted in the hash confirmation; the peers'
// commits are taken on every pump; the first core divergence is logged once
// and ends a delay-sync match with a named exit reason instead of playing
// on out of step.

#include <stdio.h>

#include "netplay/netplay_digest.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"

namespace {

struct PartEntry {
    uint32_t tick;
    NetplayCoreDigestParts core;
    uint32_t av, cd, spu, mdec, aux;
    bool valid;
};
PartEntry g_parts[128];

}  // namespace

void np_emit_frame_commit(uint32_t t) {
    if (!g_np_cpu || !g_np.session) return;
    PartEntry& e = g_parts[t % 128];
    e = PartEntry{};
    e.tick = t;
    netplay_core_digest_parts(g_np_cpu, &e.core);
    e.valid = true;
    if (t % 32 == 0) {
        e.av = netplay_av_digest();
        e.cd = netplay_cdrom_digest();
        e.spu = netplay_spu_digest();
        e.mdec = netplay_mdec_digest();
        e.aux = netplay_aux_digest();
        fprintf(stderr,
                "tessary: rb live dig %s sim=%u core=%08x cpu=%08x clk=%08x tim=%08x ram=%08x dirty=%08x "
                "mod=%08x "
                "av=%08x cd=%08x spu=%08x mdec=%08x aux=%08x\n",
                "local", t, e.core.core, e.core.cpu, e.core.clock, e.core.timers, e.core.ram, e.core.dirty,
                e.core.mod, e.av, e.cd, e.spu, e.mdec, e.aux);
    }
    g_np.last_commit_tick = t;
    znet_hc_note_local(&g_np.hc, t, e.core.core);
    znet_session_send_rb_frame_commit(g_np.session, t, e.core.core);
    znet_hc_heal_stale_gap(&g_np.hc);
    np_check_core_diverge();
}

void np_drain_peer_frame_commits(void) {
    if (!g_np.session) return;
    uint32_t tick, digest;
    while (znet_session_take_rb_frame_commit(g_np.session, &tick, &digest)) {
        const int seat = znet_session_rb_last_take_from(g_np.session);
        if (znet_hc_peer_mask(&g_np.hc))
            znet_hc_note_peer_from(&g_np.hc, seat, tick, digest);
        else
            znet_hc_note_peer(&g_np.hc, tick, digest);
    }
    znet_hc_heal_stale_gap(&g_np.hc);
    np_check_core_diverge();
}

void np_check_core_diverge(void) {
    uint32_t t, local, peer;
    if (g_np.diverged || !znet_hc_peek_mismatch(&g_np.hc, &t, &local, &peer)) return;
    const PartEntry& e = g_parts[t % 128];
    if (e.valid && e.tick == t)
        fprintf(stderr,
                "tessary: rb FIRST CORE DIVERGE sim=%u local=%08x peer=%08x | local parts cpu=%08x clk=%08x "
                "tim=%08x "
                "ram=%08x dirty=%08x av=%08x cd=%08x spu=%08x mdec=%08x aux=%08x (compare peer rb live dig "
                "at same "
                "sim)\n",
                t, local, peer, e.core.cpu, e.core.clock, e.core.timers, e.core.ram, e.core.dirty, e.av, e.cd,
                e.spu, e.mdec, e.aux);
    else
        fprintf(
            stderr,
            "tessary: rb FIRST CORE DIVERGE sim=%u local=%08x peer=%08x (local parts aged out of ring — see "
            "prior rb live dig lines)\n",
            t, local, peer);
    fflush(stderr);
    // Delay-sync cannot repair a divergence: the match ends.
    g_np.diverged = true;
    g_np.exit_tag = "netplay_desync";
}

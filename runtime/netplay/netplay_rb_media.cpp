// The rollback pump's media steps: the host side of a media-keyframe
// episode (probe the peers with the load-tick snapshot's size and checksum,
// send it to those that lack it, seal it locally), the platform keyframe
// stream while a post-media divergence persists, and the replay-stall
// watchdog of a running episode.

#include <stdio.h>

#include "net/rbe_snap_ring.h"
#include "net/znet_hash_confirm.h"
#include "net/znet_proto.h"
#include "netplay/netplay_host_services.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_module_helpers.h"
#include "netplay/netplay_rb_state.h"

namespace {

using netplay_module_helpers::kKindMediaKf;
// Added to the current sim for the next look, also when stream_step finds nothing to send: a look
// at sim 1000 leaves the following one at 1016.
constexpr uint32_t kStreamEvery = 16;
constexpr uint32_t kStreamCap = 6;
constexpr uint64_t kReplayStallMs = 5000;

// Tick for which the missing snapshot was last reported. The pump can run many times within one
// tick, so this keeps the message to one per tick; all ones stands for none yet.
uint32_t s_no_snap_logged = 0xFFFFFFFFu;

// Seat 0 (or a session without a local-seat slot) hosts keyframes.
bool keyframe_host() { return rb_local_seat() <= 0; }

// Works as a small state machine over the flags of the media module: unarmed sends the probe,
// armed waits for the reply, sending leaves the rest to the transfer. Each stage returns and a
// later pump call takes up the next one.
void host_step(ZNetSession* s) {
    NetplayMediaKf k;
    netplay_media_kf_flags(&k);
    if (!k.episode || k.ready || !keyframe_host()) return;
    // A busy state channel holds back only a new probe. Once armed or sending, the step goes on,
    // or the reply to its own probe would not be collected.
    if (znet_session_state_busy(s) && !k.sending && !k.host_armed) return;
    const uint32_t load = znet_rb_get_load_tick(g_rb.rb);
    uint64_t n = 0;
    // The pointer is used within this call and fetched again on the next one, so nothing here
    // depends on the ring keeping the entry between pumps.
    const uint8_t* blob = g_rb.snaps ? rbe_snap_ring_peek(g_rb.snaps, load, &n) : nullptr;
    if (!blob || !n) {
        if (s_no_snap_logged != rb_sim_tick())
            fprintf(stderr, "tessary: rb MEDIA-KF host — no snap at load=%u\n", load);
        s_no_snap_logged = rb_sim_tick();
        return;
    }
    const uint32_t bios = g_rb.b.bios_word ? *g_rb.b.bios_word : 0;
    const uint32_t entry = g_rb.b.entry_word ? *g_rb.b.entry_word : 0;
    if (!bios || !entry) {
        fprintf(stderr, "tessary: rb MEDIA-KF host — integrity unset (bios=%08x entry=%08x)\n", bios, entry);
        psx_netplay_rb_abort("MEDIA-KF integrity unset", 1);
        return;
    }
    char why[256] = "";
    // Checked on every pass, also between probe and reply, before any byte is offered to a peer.
    // The text starts empty, so a rejection without a reason is logged as unknown.
    if (!g_netplay_host_services.boot_state_check_buffer(blob, size_t(n), bios, entry, why, sizeof why)) {
        fprintf(stderr, "tessary: rb MEDIA-KF host — snap reject load=%u — %s\n", load,
                why[0] ? why : "unknown");
        psx_netplay_rb_abort("MEDIA-KF snap integrity reject", 1);
        return;
    }
    if (!k.host_armed) {
        const uint32_t crc = znet_checksum(blob, size_t(n));
        // Armed is set only if the probe was taken (0); otherwise the next pump tries again.
        if (znet_session_state_probe(s, kKindMediaKf, netplay_media_kf_slot(load), uint32_t(n), crc) == 0) {
            netplay_media_kf_set_host_armed(1);
            fprintf(stderr, "tessary: rb MEDIA-KF probe load=%u bytes=%zu crc=%08x\n", load, size_t(n), crc);
            fflush(stderr);
        }
        return;
    }
    if (k.sending) return;
    int all = 0;
    if (!znet_session_state_probe_take_reply(s, &all)) return;
    znet_session_state_probe_finish(s);
    if (!all) {
        if (znet_session_state_begin(s, kKindMediaKf, netplay_media_kf_slot(load), blob, uint32_t(n)) != 0) {
            fprintf(stderr, "tessary: rb MEDIA-KF begin FAILED load=%u\n", load);
            // Disarming sends the next pass back to the probe stage.
            netplay_media_kf_set_host_armed(0);
            return;
        }
        netplay_media_kf_set_sending(1);
        netplay_media_kf_seal_local(load);
        fprintf(stderr, "tessary: rb MEDIA-KF transfer start load=%u bytes=%zu\n", load, size_t(n));
    } else if (netplay_media_kf_seal_local(load)) {
        // Every peer reported the same size and checksum, so nothing is transferred and sealing
        // the local pin is enough.
        netplay_media_kf_note_peer_match(load);
        fprintf(stderr, "tessary: rb MEDIA-KF hash match load=%u — local pin sealed\n", load);
    }
    fflush(stderr);
}

// While the cores stay forked after media, seat 0 re-sends a keyframe at
// the fork every 16 ticks; a stale fork that keeps coming back is accepted
// as platform divergence after more than six streams.
void stream_step(ZNetSession* s) {
    NetplayMediaStream m;
    netplay_media_stream_view(&m);
    if ((!m.platform_nondet && !m.desync_hold) || !netplay_media_kf_enabled() || znet_rb_is_active(g_rb.rb) ||
        znet_session_state_busy(s) || !keyframe_host())
        return;
    const uint32_t sim = rb_sim_tick();
    if (sim < m.next_sim) return;
    uint32_t fork = 0, local = 0, peer = 0;
    const bool mismatch = g_rb.b.hc && znet_hc_peek_mismatch(g_rb.b.hc, &fork, &local, &peer);
    if (g_rb.b.hc && !mismatch) return netplay_media_stream_set(sim + kStreamEvery, m.count);
    // Without a mismatch to name, the present tick serves as the fork. It is at least 1 because
    // the compares below read 0 as no fork.
    if (!mismatch) fork = sim ? sim : 1;
    if (m.accepted_fork && fork == m.accepted_fork)
        return netplay_media_stream_set(sim + kStreamEvery, m.count);
    // A new fork starts again at 0; only the fork last healed, or the tick right after the kept
    // one, continues the count. A count of 6 still streams, 7 is accepted.
    uint32_t count = 0;
    if ((m.heal_fork && fork == m.heal_fork) || (m.keep_tick && fork == m.keep_tick + 1)) {
        if (fork < sim) {
            fprintf(stderr, "tessary: rb §115 KF stream ride host tip fork=%u→%u sim=%u (stale tip+1)\n",
                    fork, sim, sim);
            fork = sim;
        }
        count = m.count + 1;
        if (count > kStreamCap) {
            fprintf(stderr,
                    "tessary: rb §115 KF stream CAP fork=%u count=%u sim=%u — accept platform tip+1\n", fork,
                    count, sim);
            // With a kept tick of 500 and sim 520 this gives 519; a kept tick at or past sim stays
            // as it is, so the mark does not move back.
            const uint32_t through = m.keep_tick < sim ? sim - 1 : m.keep_tick;
            netplay_media_platform_accept(through, fork, "KF stream limit at stale tip+1");
            return;
        }
    }
    psx_netplay_rb_request_post_fmv_heal_kf();
    // Scheduled before the rewind is tried and whatever its result, so a refused start is retried
    // 16 ticks later.
    netplay_media_stream_set(sim + kStreamEvery, count);
    fprintf(stderr,
            "tessary: rb §114 KF stream begin fork=%u stream_mm=%u sim=%u (platform nondet; stream=%u)\n",
            fork, fork, sim, count);
    fflush(stderr);
    psx_netplay_rb_begin_rewind(fork, rb_seat_count() > 1 ? 1 : 0);
}

}  // namespace

void rb_media_pump_steps(void) {
    ZNetSession* s = rb_session();
    if (!g_rb.bound || !s || !g_rb.rb) return;
    host_step(s);
    stream_step(s);
}

void psx_netplay_rb_poll_replay_stall(void) {
    if (!g_rb.rb || !znet_rb_is_active(g_rb.rb) || znet_rb_get_phase(g_rb.rb) != kZNetRbReplay) return;
    // A stamp of 0 means no progress has been noted, and the watchdog stays off.
    const uint64_t stamp = g_rb.replay_progress_ms;
    if (stamp && rb_now_ms() - stamp >= kReplayStallMs)
        rb_abort_realign("replay stall (no finish_frame after resume)");
}

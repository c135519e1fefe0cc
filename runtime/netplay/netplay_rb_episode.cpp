// Rollback episodes: beginning one at a mismatch (load choice from the
// snapshot ring, target capped at 24 ticks past the load, inputs sealed,
// RB_SYNC begin sent with the local seal rows), aborting one with the
// cooldown of its class, and the ready budget of the baseline handshake.

#include <stdio.h>

#include <algorithm>

#include "netplay/netplay_rb_state.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"
#include "psx_scheduler.h"

namespace {

constexpr uint8_t kKindBegin = 1, kKindAbort = 2;
constexpr uint32_t kSealChunk = 24;

bool has_snap(uint32_t t) { return rbe_snap_ring_has(g_rb.snaps, t) != 0; }
bool hc_confirms(uint32_t t) { return g_rb.b.hc && znet_hc_confirm_through(g_rb.b.hc, t); }

// The plain fallback: from the newest snapshot one interval back (or the
// mismatch itself), down the interval grid, then tick 0, then every tick.
bool plain_walk(uint32_t m, uint32_t* out) {
    const uint32_t interval = psx_netplay_rb_snap_interval();
    const uint32_t n = rbe_snap_ring_newest_tick(g_rb.snaps);
    const uint32_t start = (n < interval || m < n - interval) ? m : n - interval;
    if (interval < 2) {
        for (uint32_t t = start + 1; t-- > 0;)
            if (has_snap(t)) return *out = t, true;
    } else {
        for (uint32_t t = start - start % interval;; t -= interval) {
            if (has_snap(t)) return *out = t, true;
            if (t < interval) break;
        }
        if (has_snap(0)) return *out = 0, true;
    }
    for (uint32_t t = m + 1; t-- > 0;)
        if (has_snap(t)) return *out = t, true;
    return false;
}

void send_begin(uint32_t epoch, uint32_t m, uint32_t l, uint32_t t, int seat) {
    const uint8_t flags = znet_rb_recommend_light_tip(g_rb.rb) ? 1 : 0;
    znet_session_send_rb_sync(rb_session(), epoch, m, l, t, uint8_t(seat < 0 ? 0 : seat), kKindBegin, flags);
}

}  // namespace

void rb_export_local_seals(void) {
    const int local = rb_local_seat();
    if (!rb_session() || !g_rb.rb || local < 0) return;
    ZNetInputFrame rows[kSealChunk];
    for (uint32_t first = 0;; first += kSealChunk) {
        uint32_t n = 0;
        if (!znet_rb_export_seal_rows_chunk(g_rb.rb, local, first, kSealChunk, rows, &n) || n == 0) break;
        znet_session_send_rb_seal_rows(rb_session(), znet_rb_get_epoch_id(g_rb.rb),
                                       znet_rb_get_seal_base_tick(g_rb.rb), znet_rb_get_target_tick(g_rb.rb),
                                       uint8_t(local), first, rows, int(n));
        if (n < kSealChunk) break;
    }
}

uint32_t psx_netplay_rb_abort_cooldown_ticks(int abort_class) {
    switch (abort_class) {
        case 0:
            return 0;
        case 1:
            return 24;
        case 2:
            return 48;
        case 3:
            return 90;
        default:
            return 24;
    }
}

uint32_t psx_netplay_rb_ready_budget_ms(uint32_t rtt_ms) {
    if (rtt_ms <= 3) return 4000;
    return uint32_t(std::clamp<uint64_t>(uint64_t(rtt_ms) * 10, 4000, 12000));
}

int psx_netplay_rb_choose_load_tick(uint32_t m, uint32_t* out) {
    if (!out || !g_rb.snaps || rbe_snap_ring_count(g_rb.snaps) == 0) return 0;
    ZNetHashConfirm* hc = g_rb.b.hc;
    if (hc) znet_hc_heal_stale_gap(hc);
    const uint32_t interval = psx_netplay_rb_snap_interval();
    auto on_grid = [&](uint32_t t) { return interval < 2 || t % interval == 0; };
    const uint32_t oldest = rbe_snap_ring_oldest_tick(g_rb.snaps);
    const uint32_t newest = rbe_snap_ring_newest_tick(g_rb.snaps);
    const uint32_t r = hc ? znet_hc_resolved_through(hc) : 0;
    const bool r_usable = r != 0 && hc_confirms(r);

    // With a confirmed frontier: the newest confirmed snapshot on the grid at
    // or below it is the base, and the walk looks below the mismatch for one
    // that every peer has confirmed too.
    if (r_usable && m != 0) {
        uint32_t c = 0;
        for (uint32_t t = std::min(r, newest) + 1; t-- > oldest;) {
            if (has_snap(t) && on_grid(t) && hc_confirms(t)) {
                c = t;
                break;
            }
            if (t == 0) break;
        }
        const uint32_t l = c ? c : r;
        if (l >= oldest) {
            const uint32_t s = std::min(l, m - 1);
            const uint32_t floor = std::max(s >= 255 ? s - 255 : 0u, oldest);
            for (uint32_t t = s + 1; t-- > floor;) {
                if (has_snap(t) && (interval < 2 || hc_confirms(t) || on_grid(t))) return *out = t, 1;
                if (t == 0) break;
            }
        }
    }
    uint32_t t = 0;
    if (!plain_walk(m, &t)) return 0;
    *out = t;
    return 1;
}

int psx_netplay_rb_begin_rewind(uint32_t m, int seat) {
    ZNetRollback* rb = g_rb.rb;
    ZNetSession* sess = rb_session();
    if (!g_rb.bound || !sess || !rb) return 0;
    if (znet_rb_is_active(rb)) return 0;
    const uint32_t s = rb_sim_tick();
    if (s < g_rb.rewind_cooldown_until) {
        if (g_rb.cooldown_logged_sim != int64_t(s)) {
            g_rb.cooldown_logged_sim = s;
            fprintf(stderr, "tessary: rb begin COOLDOWN mismatch=%u sim=%u until=%u streak=%u\n", m, s,
                    g_rb.rewind_cooldown_until, 0u);
            fflush(stderr);
        }
        return 0;
    }
    uint32_t l = 0;
    const bool chosen = psx_netplay_rb_choose_load_tick(m, &l) != 0;
    const uint32_t nf = g_rb.peer_nack_floor;
    if (!chosen || (nf && l <= nf)) {
        if (chosen) fprintf(stderr, "tessary: rb choose_load refuse load=%u ≤ peer NACK floor %u\n", l, nf);
        if (g_rb.refused_mismatch == int64_t(m)) {
            g_rb.refused_similar++;
        } else {
            if (g_rb.refused_similar)
                fprintf(stderr, "tessary: rb begin REFUSED (+%u similar for mismatch=%u)\n",
                        g_rb.refused_similar, uint32_t(g_rb.refused_mismatch));
            g_rb.refused_similar = 0;
            fprintf(
                stderr,
                "tessary: rb begin REFUSED mismatch=%u slot=%d — no confirmed snap (ring count=%u oldest=%u "
                "newest=%u hc=%u agreed=%u)\n",
                m, seat, psx_netplay_rb_snap_count(), rbe_snap_ring_oldest_tick(g_rb.snaps),
                rbe_snap_ring_newest_tick(g_rb.snaps), g_rb.b.hc ? znet_hc_resolved_through(g_rb.b.hc) : 0u,
                0u);
            g_rb.refused_mismatch = m;
        }
        fflush(stderr);
        return 0;
    }

    uint32_t t = std::max(l, znet_rb_suggest_target(rb, m, s));
    if (l + kPsxNetplayRbMaxSpan < t) {
        fprintf(stderr, "tessary: rb begin SPAN CAP mismatch=%u load=%u target %u→%u (max_span=%u)\n", m, l,
                t, l + kPsxNetplayRbMaxSpan, kPsxNetplayRbMaxSpan);
        t = l + kPsxNetplayRbMaxSpan;
    }

    g_rb.epoch++;
    const int local = rb_local_seat();
    const uint32_t epoch = (g_rb.epoch << 3) | (local >= 0 ? uint32_t(local) & 7u : 0u);
    ZNetRollbackEpisode ep{};
    ep.epoch_id = epoch;
    ep.mismatch_tick = m;
    ep.load_tick = l;
    ep.target_tick = t;
    ep.corrected_seat = seat;
    ep.origin = 1;
    g_rb.last_begin_mismatch = m;
    znet_rb_begin_episode(rb, &ep);
    rb_clear_episode_wire_state();

    g_rb.episode_snap_applied = false;
    g_rb.replay_catchup_cap = t;
    g_rb.pending_resume_valid = false;
    g_rb.empty_span_verify_pending = false;
    g_rb.needs_advance = false;
    znet_rb_seal_inputs(rb, l, t);
    g_rb.seal_wait_ms = rb_now_ms();

    send_begin(epoch, m, l, t, seat);
    rb_export_local_seals();
    fprintf(stderr,
            "tessary: rb begin epoch=%u mismatch=%u load=%u target=%u slot=%d light=%u media_kf=%d heal=%d "
            "(snaps=%u "
            "%u..%u local_slot=%d)\n",
            epoch, m, l, t, seat, znet_rb_recommend_light_tip(rb) ? 1u : 0u, 0, 0,
            psx_netplay_rb_snap_count(), rbe_snap_ring_oldest_tick(g_rb.snaps),
            rbe_snap_ring_newest_tick(g_rb.snaps), local);
    fflush(stderr);

    // Every peer's rows already here: wait for the baseline on the loaded
    // state (the load is queued for the next admission).
    if (znet_rb_all_peer_seal_rows_complete(rb)) rb_enter_awaiting_baseline();
    return 1;
}

void rb_resend_begin(void) {
    ZNetRollback* rb = g_rb.rb;
    if (!rb || !znet_rb_is_active(rb) || znet_rb_is_from_peer_notify(rb)) return;
    send_begin(znet_rb_get_epoch_id(rb), znet_rb_get_mismatch_tick(rb), znet_rb_get_load_tick(rb),
               znet_rb_get_target_tick(rb), znet_rb_get_corrected_slot(rb));
}

void rb_clear_episode_wire_state(void) {
    g_rb.local_post_sent = g_rb.peer_post_ok = false;
    g_rb.post_digest = g_rb.post_av = g_rb.peer_post_digest = g_rb.peer_post_av = g_rb.post_target = 0;
    g_rb.seal_wait_ms = g_rb.verify_wait_ms = g_rb.replay_progress_ms = 0;
    g_rb.stall_logged = false;
}

void psx_netplay_rb_abort(const char* reason, int abort_class) {
    ZNetRollback* rb = g_rb.rb;
    fprintf(stderr, "tessary: rb episode ABORT — %s\n", reason ? reason : "");
    fflush(stderr);
    g_rb.abort_wire_class = abort_class;
    const bool active = znet_rb_is_active(rb);
    if (active && !g_rb.abort_from_peer && rb_session()) {
        for (int i = 0; i < 3; ++i)
            znet_session_send_rb_sync(rb_session(), znet_rb_get_epoch_id(rb), uint32_t(g_rb.abort_wire_class),
                                      g_rb.abort_wire_realign_tick, 0, 0, kKindAbort, 0);
    }
    const uint32_t cool = psx_netplay_rb_abort_cooldown_ticks(g_rb.abort_wire_class);
    g_rb.rewind_cooldown_until = cool ? rb_sim_tick() + cool : 0;
    g_rb.abort_wire_class = 1;
    g_rb.abort_wire_realign_tick = 0;
    g_rb.pending_load_valid = false;
    g_rb.pending_resume_valid = false;
    g_rb.empty_span_verify_pending = false;
    g_rb.episode_snap_applied = false;
    g_rb.needs_advance = false;
    g_rb.replay_catchup_cap = 0;
    psx_scheduler_top_level_resume_clear();
    rb_clear_episode_wire_state();
    rb_reset_handshake();
    if (active) {
        znet_rb_set_phase(rb, kZNetRbAborted);
        znet_rb_session_reset(rb);
    }
}

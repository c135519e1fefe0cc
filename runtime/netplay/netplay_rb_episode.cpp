// Rollback episodes: beginning one at a mismatch (load choice from the
// snapshot ring, target capped at 24 ticks past the load, inputs sealed,
// RB_SYNC begin sent with the local seal rows), aborting one with the
// cooldown of its class, and the ready budget of the baseline handshake.

#include <stdio.h>

#include <algorithm>

#include "net/znet_sched.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_rb_helpers.h"
#include "netplay/netplay_rb_state.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"
#include "psx_scheduler.h"

namespace {

using netplay_rb_helpers::kKindAbort;
using netplay_rb_helpers::kKindBegin;
constexpr uint32_t kSealChunk = 24;

bool has_snap(uint32_t t) { return rbe_snap_ring_has(g_rb.snaps, t) != 0; }
using netplay_rb_helpers::hc_confirms;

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

// After media: down the media snapshot cadence from just below the
// mismatch, taking the first tick a peer proved identical (or at most the
// peers' proven mark), else the first snapshot seen.
bool media_heal_walk(uint32_t m, uint32_t* out) {
    if (m == 0 || !netplay_media_want_heal_kf(m, m - 1)) return false;
    NetplayMediaView mv;
    netplay_media_view(&mv);
    const uint32_t w = std::max(netplay_media_snap_interval(), 1u);
    bool seen = false;
    uint32_t first = 0;
    for (uint32_t t = (m - 1) - (m - 1) % w;; t -= w) {
        if (has_snap(t)) {
            if (netplay_media_crc_has(t) || (mv.crc_match_through && mv.crc_match_through >= t))
                return *out = t, true;
            if (!seen) seen = true, first = t;
        }
        if (t < w) {
            if (t != 0 && has_snap(0)) {
                if (netplay_media_crc_has(0) || mv.crc_match_through) return *out = 0, true;
                if (!seen) seen = true, first = 0;
            }
            break;
        }
    }
    if (seen) *out = first;
    return seen;
}

void send_begin(uint32_t epoch, uint32_t m, uint32_t l, uint32_t t, int seat) {
    NetplayMediaKf k;
    netplay_media_kf_flags(&k);
    const uint8_t flags =
        uint8_t((znet_rb_recommend_light_tip(g_rb.rb) ? 1 : 0) | (k.episode ? kBeginMediaKf : 0));
    znet_session_send_rb_sync(rb_session(), epoch, m, l, t, uint8_t(seat < 0 ? 0 : seat), kKindBegin, flags);
}

// Prints a refusal once per sim tick (the latch the begin's deferrals share).
bool once_per_sim(uint32_t s) {
    if (g_rb.cooldown_logged_sim == int64_t(s)) return false;
    g_rb.cooldown_logged_sim = s;
    return true;
}

}  // namespace

void rb_export_local_seals(void) {
    const int local = rb_local_seat();
    if (!rb_session() || !g_rb.rb || local < 0) return;
    ZNetInputFrame rows[kSealChunk];
    for (uint32_t first = 0;; first += kSealChunk) {
        uint32_t n = 0;
        if (!znet_rb_export_seal_rows_chunk(g_rb.rb, local, first, kSealChunk, rows, &n) || n == 0) break;
        if (!g_rb.seal_export_logged) {
            uint32_t valid = 0;
            for (uint32_t i = 0; i < n; ++i) valid += rows[i].valid ? 1 : 0;
            fprintf(stderr, "tessary: rb seal export slot=%d rows=%u valid=%u span=%u\n", local, n, valid,
                    znet_rb_get_target_tick(g_rb.rb) - znet_rb_get_seal_base_tick(g_rb.rb) + 1);
            g_rb.seal_export_logged = true;
        }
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
    rb_heal_agreed_watermark_if_aged_out();
    rb_advance_agreed_watermark_from_hc();
    const uint32_t interval = psx_netplay_rb_snap_interval();
    auto on_grid = [&](uint32_t t) { return interval < 2 || t % interval == 0; };
    const uint32_t oldest = rbe_snap_ring_oldest_tick(g_rb.snaps);
    const uint32_t newest = rbe_snap_ring_newest_tick(g_rb.snaps);
    const uint32_t r = hc ? znet_hc_resolved_through(hc) : 0;
    const bool r_usable = r != 0 && hc_confirms(r);
    const bool aw = g_rb.agreed_valid;
    const uint32_t a = g_rb.agreed_through, a0 = g_rb.agreed_low;
    const uint32_t pr = g_rb.peer_resolved_through;
    const bool holdoff = rb_in_tip_holdoff();
    const uint32_t cf = znet_rb_resolved_through(g_rb.rb);

    // The newest confirmed snapshot on the grid.
    uint32_t c = 0;
    if (r_usable)
        for (uint32_t t = std::min(r, newest) + 1; t-- > oldest;) {
            if (has_snap(t) && on_grid(t) && hc_confirms(t)) {
                c = t;
                break;
            }
            if (t == 0) break;
        }
    // The base: the agreed tick and the confirmed one, else the peers'
    // resolved mark.
    bool walk = true;
    uint32_t l = 0;
    if (r_usable)
        l = aw ? (holdoff ? a : std::max(a, c)) : (c ? c : r);
    else if (aw)
        l = a;
    else if (holdoff || pr == 0)
        walk = false;
    else
        l = pr;
    if (walk) {
        const uint32_t base = l;
        if (!holdoff) {
            if (psx_netplay_rb_snap_dense() && l < r && pr >= r && has_snap(r)) l = std::max(r, pr);
            l = std::max(l, pr);
            if (l > base && g_rb.choose_raise_logged_load != int64_t(l)) {
                fprintf(
                    stderr,
                    "tessary: rb choose_load raise %u→%u (agreed=%u hc_iv=%u hc_dense=%u peer_resolved=%u)\n",
                    base, l, aw ? a : 0u, c, r, pr);
                g_rb.choose_raise_logged_load = l;
            }
        }
        if (holdoff && cf && cf < l) {
            if (g_rb.choose_holdoff_logged_load != int64_t(cf))
                fprintf(stderr,
                        "tessary: rb choose_load clamp %u→%u (commit frontier; tip-hold agreed holdoff)\n", l,
                        cf);
            g_rb.choose_holdoff_logged_load = cf;
            l = cf;
        }
        if (rb_peer_resolved_gate_blocks(l) && std::max(pr, c) < l) {
            const uint32_t to = std::max(pr, c);
            if (g_rb.choose_resolved_logged_load != int64_t(to))
                fprintf(stderr, "tessary: rb choose_load clamp %u→%u (peer RESOLVED; hc_iv=%u)\n", l, to, c);
            g_rb.choose_resolved_logged_load = to;
            l = to;
        }
        // The snapshot walk; after media a keyframe episode may also load a
        // tick of the media cadence or the dense range, from just below the
        // mismatch.
        const bool heal = m != 0 && netplay_media_want_heal_kf(m, m - 1);
        NetplayMediaView mv;
        netplay_media_view(&mv);
        const uint32_t dense = mv.dense_through;
        const uint32_t w = netplay_media_snap_interval();
        auto plain_ok = [&](uint32_t t) {
            if (!aw)
                return interval < 2 || hc_confirms(t) || on_grid(t) ||
                       (dense && dense >= t && t >= mv.media_end);
            return (a >= t && t >= a0) || (on_grid(t) && (hc_confirms(t) || pr >= t)) || (r_usable && r >= t);
        };
        if (m != 0 && !heal && l >= oldest) {
            const uint32_t s = std::min(l, m - 1);
            const uint32_t floor = std::max(s >= 255 ? s - 255 : 0u, oldest);
            for (uint32_t t = s + 1; t-- > floor;) {
                if (has_snap(t) && plain_ok(t)) return *out = t, 1;
                if (t == 0) break;
            }
            if (aw) return 0;
        } else if (heal) {
            uint32_t s = std::min(l, m - 1);
            uint32_t floor = std::max(s >= 255 ? s - 255 : 0u, oldest);
            if (m != 1 && l < m - 1) {
                s = m - 1;
                floor = std::max(m - 1 >= 255 ? m - 256 : 0u, oldest);
                if (g_rb.media_raise_logged_tick != int64_t(s))
                    fprintf(stderr,
                            "tessary: rb choose_load MEDIA-KF raise walk %u→%u (mismatch=%u agreed=%u "
                            "hc_iv=%u)\n",
                            l, s, m, aw ? a : 0u, c);
                g_rb.media_raise_logged_tick = s;
            }
            for (uint32_t t = s + 1; t-- > floor;) {
                if (has_snap(t) && (plain_ok(t) || (r_usable && r >= t) || w < 2 || t % w == 0 ||
                                    (dense >= t && t >= mv.media_lo)))
                    return *out = t, 1;
                if (t == 0) break;
            }
        }
    }
    uint32_t t = 0;
    if (media_heal_walk(m, &t)) return *out = t, 1;
    if (!plain_walk(m, &t)) return 0;
    *out = t;
    return 1;
}

int psx_netplay_rb_begin_rewind(uint32_t m, int seat) {
    ZNetRollback* rb = g_rb.rb;
    ZNetSession* sess = rb_session();
    if (!g_rb.bound || !sess || !rb) return 0;
    {
        // A fork already accepted as platform divergence is not healed again.
        NetplayMediaView mv;
        netplay_media_view(&mv);
        if (mv.accepted_fork && m == mv.accepted_fork) {
            if (g_rb.accepted_fork_logged_mismatch != int64_t(m))
                fprintf(stderr,
                        "tessary: rb begin REFUSED mismatch=%u — §115 platform fork already accepted\n", m);
            g_rb.accepted_fork_logged_mismatch = m;
            netplay_media_cancel_heal_request();
            return 0;
        }
    }
    if (znet_rb_is_active(rb)) {
        // The open episode takes the correction when it can.
        if (psx_netplay_rb_tip_extend(m, seat)) return 1;
        if (!znet_rb_is_tip_holding(rb)) return 0;
        const int corr = znet_rb_get_corrected_slot(rb);
        if (seat < 0 || corr < 0 || seat == corr) {
            g_rb.tip_hold_block_quiet = true;
            g_rb.tip_hold_quiet_t0_ms = 0;
            return 0;
        }
        fprintf(
            stderr,
            "tessary: rb tip-hold yield different seat corr=%d edge_slot=%d mismatch=%u — tip-hold commit\n",
            corr, seat, m);
        rb_finalize_tip_hold(false);
        fprintf(stderr, "tessary: rb tip-hold yielded — begin fresh episode mismatch=%u slot=%d\n", m, seat);
    }
    const uint32_t s = rb_sim_tick();
    {
        uint32_t resolved = 0;
        while (znet_session_take_rb_resolved(sess, &resolved))
            rb_apply_peer_resolved(znet_session_rb_last_take_from(sess), resolved);
    }
    // Media: without media keyframes no episode reaches into a media span
    // (the settle step and the hold's expiry run first).
    psx_netplay_rb_fmv_defer_rewind();
    const bool media_kf_on = netplay_media_kf_enabled() != 0;
    NetplayMediaView mv;
    netplay_media_view(&mv);
    // Through media and its lockstep window the seats run in lockstep: no
    // episode outside a chain, except the keyframe episodes that re-sync
    // the seats after media.
    if (psx_netplay_rb_lockstep_no_invent() && !g_rb.chain) {
        NetplayMediaKf kf;
        netplay_media_kf_flags(&kf);
        if (!(media_kf_on && (kf.episode || mv.request_heal || kf.heal || mv.platform_nondet))) {
            if (once_per_sim(s))
                fprintf(stderr,
                        "tessary: rb begin REFUSED mismatch=%u — FMV lockstep (no tip episode; admit waits "
                        "for wire)%s\n",
                        m, mv.desync_hold ? " [DESYNC hold]" : "");
            fflush(stderr);
            return 0;
        }
    }
    if (!media_kf_on && netplay_media_tick_unsafe(m)) {
        if (once_per_sim(s))
            fprintf(
                stderr,
                "tessary: rb begin REFUSED mismatch=%u — FMV media-range (lo=%u hi=%u settle_until=%u; no "
                "episode into media)\n",
                m, mv.media_lo, mv.media_hi, mv.settle_until);
        fflush(stderr);
        return 0;
    }
    // Heals and the platform keep-live stream are not held back by a cooldown.
    if (s < g_rb.rewind_cooldown_until && !g_rb.chain && !mv.request_heal && !mv.platform_nondet) {
        if (once_per_sim(s)) {
            fprintf(stderr, "tessary: rb begin COOLDOWN mismatch=%u sim=%u until=%u streak=%u\n", m, s,
                    g_rb.rewind_cooldown_until, g_rb.bl_mismatch_streak);
            fflush(stderr);
        }
        return 0;
    }
    uint32_t l = 0;
    const uint32_t fc = g_rb.bl_fork_cap, nf = g_rb.peer_nack_floor;
    bool chosen = psx_netplay_rb_choose_load_tick(fc ? std::min(fc, m) : m, &l) != 0;
    if (chosen && nf && l <= nf) {
        // Once per load: a deferred correction asks again on every pump.
        if (g_rb.nack_floor_refuse_logged_load != int64_t(l)) {
            g_rb.nack_floor_refuse_logged_load = l;
            if (fc)
                fprintf(stderr,
                        "tessary: rb choose_load refuse load=%u ≤ peer NACK floor %u (fork cap %u — no "
                        "mutually-loadable snap)\n",
                        l, nf, fc);
            else
                fprintf(stderr, "tessary: rb choose_load refuse load=%u ≤ peer NACK floor %u\n", l, nf);
        }
        chosen = false;
    } else if (chosen && fc && l >= fc) {
        if (g_rb.fork_cap_refuse_logged_cap != int64_t(fc))
            fprintf(stderr,
                    "tessary: rb choose_load refuse load=%u ≥ fork cap %u (no provably-safe snap below the "
                    "mismatched baseline)\n",
                    l, fc);
        g_rb.fork_cap_refuse_logged_cap = fc;
        chosen = false;
    } else if (chosen && fc) {
        if (g_rb.fork_cap_bisect_logged_load != int64_t(l))
            fprintf(stderr, "tessary: rb choose_load bisect load=%u (< fork cap %u)\n", l, fc);
        g_rb.fork_cap_bisect_logged_load = l;
    }
    if (!chosen && fc && media_kf_on) {
        // A heal keyframe carries the state across the fork cap: every seat
        // takes seat 0's bytes, so the load may sit above it.
        NetplayMediaKf kf;
        netplay_media_kf_flags(&kf);
        uint32_t bypass = 0;
        if ((mv.request_heal || kf.heal) && psx_netplay_rb_choose_load_tick(m, &bypass)) {
            if (g_rb.heal_bypass_logged_cap != int64_t(fc))
                fprintf(
                    stderr,
                    "tessary: rb choose_load fork cap %u bypass load=%u (bisect window empty; MEDIA_KF heal "
                    "transfers the pin)\n",
                    fc, bypass);
            g_rb.heal_bypass_logged_cap = fc;
            l = bypass;
            chosen = true;
        }
    }
    if (!chosen) {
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
                g_rb.agreed_valid ? g_rb.agreed_through : 0u);
            g_rb.refused_mismatch = m;
        }
        fflush(stderr);
        return 0;
    }

    // Adjust the load: past what the peers resolved, to a peer's tip, to the
    // chain tip; wait while a fresh commit or the peers' marks say so.
    const uint32_t pr = g_rb.peer_resolved_through, pf = g_rb.peer_ahead_force_load;
    if (!g_rb.chain && l < pr && m != 0 && pr < m) {
        for (uint32_t t = std::min(m - 1, pr); t > l; --t) {
            if (has_snap(t) && (nf == 0 || t > nf)) {
                fprintf(stderr, "tessary: rb begin raise load %u→%u (peer_resolved=%u — avoid zombie load)\n",
                        l, t, pr);
                l = t;
                break;
            }
        }
    }
    if (pf && pf < m && (nf == 0 || nf < pf) &&
        (has_snap(pf) || (g_rb.agreed_valid && g_rb.agreed_through == pf))) {
        fprintf(stderr, "tessary: rb begin peer-ahead force load %u→%u\n", l, pf);
        l = pf;
    }
    if (g_rb.chain && m != 0 && (has_snap(m - 1) || g_rb.skip_snap)) {
        fprintf(stderr, "tessary: rb ownership force load %u→%u (chain tip; skip-snap=%d)\n", l, m - 1,
                g_rb.skip_snap ? 1 : 0);
        l = m - 1;
    }
    const uint32_t cf = znet_rb_resolved_through(rb);
    if (rb_in_tip_holdoff() && cf && cf < l) {
        if (once_per_sim(s))
            fprintf(stderr,
                    "tessary: rb begin DEFER mismatch=%u load=%u frontier=%u — tip-hold agreed holdoff\n", m,
                    l, cf);
        return 0;
    }
    if (rb_peer_resolved_gate_blocks(l)) {
        const uint32_t r = g_rb.b.hc ? znet_hc_resolved_through(g_rb.b.hc) : 0;
        const uint32_t floor = hc_confirms(r) ? r : 0;
        if (floor < l) {
            if (once_per_sim(s))
                fprintf(
                    stderr,
                    "tessary: rb begin DEFER mismatch=%u load=%u frontier=%u hc_floor=%u — peer RESOLVED\n",
                    m, l, pr, floor);
            return 0;
        }
    }
    // A load inside media needs a keyframe: without media keyframes there
    // is none, with them seat 0 ships its snapshot of the load, so it must
    // have one.
    if (netplay_media_tick_unsafe(l) || netplay_media_tick_unsafe(m)) {
        if (!media_kf_on) {
            fprintf(stderr,
                    "tessary: rb begin REFUSED mismatch=%u load=%u — FMV media-range load (lo=%u hi=%u "
                    "settle_until=%u)\n",
                    m, l, mv.media_lo, mv.media_hi, mv.settle_until);
            fflush(stderr);
            return 0;
        }
        if (!has_snap(l)) {
            fprintf(stderr, "tessary: rb begin REFUSED mismatch=%u load=%u — MEDIA-KF needs snap at load\n",
                    m, l);
            fflush(stderr);
            return 0;
        }
    }

    uint32_t t = std::max(l, znet_rb_suggest_target(rb, m, s));
    if (g_rb.chain) t = std::max(t, g_rb.chain_frontier);
    if (pf) {
        if (t > l + 4) {
            fprintf(stderr, "tessary: rb begin peer-ahead light CAP target %u→%u (load=%u depth=%u)\n", t,
                    l + 4, l, 4u);
            t = l + 4;
        }
        g_rb.chain = false;
        g_rb.peer_ahead_light_episode = true;
        g_rb.peer_ahead_force_load = 0;
    } else if (l + kPsxNetplayRbMaxSpan < t) {
        fprintf(stderr, "tessary: rb begin SPAN CAP mismatch=%u load=%u target %u→%u (max_span=%u)%s\n", m, l,
                t, l + kPsxNetplayRbMaxSpan, kPsxNetplayRbMaxSpan, g_rb.chain ? " ownership-chain" : "");
        t = l + kPsxNetplayRbMaxSpan;
    }

    // A requested heal after media: the episode only installs seat 0's
    // snapshot of the load (nothing is replayed), unless the same fork keeps
    // coming back, which turns into the platform keep-live mode instead.
    if (mv.request_heal && psx_netplay_rb_post_fmv_heal_eligible()) {
        const uint32_t loop = netplay_media_heal_begin(m, s);
        if (!loop) return 0;
        if (t > l)
            fprintf(stderr,
                    "tessary: rb begin post-FMV heal KF CAP target %u→%u (apply-only; mismatch=%u load=%u "
                    "loop=%u)\n",
                    t, l, m, l, loop);
        else
            fprintf(stderr, "tessary: rb begin post-FMV heal KF apply-only load=%u mismatch=%u loop=%u\n", l,
                    m, loop);
        t = l;
        rb_clear_chain();
        g_rb.peer_ahead_light_episode = false;
    }

    // A keyframe episode when a heal keyframe is pending or wanted, or right
    // after media while the heal window is open: every seat continues from
    // seat 0's snapshot bytes instead of replaying through media.
    netplay_media_view(&mv);
    NetplayMediaKf kf;
    netplay_media_kf_flags(&kf);
    const bool heal_pending = mv.request_heal || kf.heal;
    const bool unsafe_l = netplay_media_tick_unsafe(l) != 0;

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
    // A shallow episode from the agreed tick skips the ready handshake;
    // never one that needs a keyframe.
    ep.corr_flags = g_rb.agreed_valid && !heal_pending && !unsafe_l && !netplay_media_tick_unsafe(t) &&
                            znet_rb_is_light_tip_candidate_ex(l, t, g_rb.agreed_through,
                                                              znet_rb_get_light_tip_max_depth(rb))
                        ? 1
                        : 0;
    g_rb.last_begin_mismatch = m;
    znet_rb_begin_episode(rb, &ep);
    znet_sched_timesync_on_episode_boundary();
    rb_clear_episode_wire_state();
    rb_reset_handshake();
    const bool want = netplay_media_want_heal_kf(m, l) != 0;
    const bool eligible =
        psx_netplay_rb_post_fmv_heal_eligible() && !unsafe_l && !netplay_media_tick_unsafe(m);
    const bool media_kf = media_kf_on && (heal_pending || want || eligible);
    if (media_kf) netplay_media_kf_episode_begin(heal_pending ? 1 : eligible ? 1 : 0);

    g_rb.episode_snap_applied = false;
    g_rb.replay_catchup_cap = t;
    g_rb.pending_resume_valid = false;
    g_rb.empty_span_verify_pending = false;
    g_rb.needs_advance = false;
    znet_rb_seal_inputs(rb, l, t);
    // A refusal owed to an earlier episode is not sent into this one.
    g_rb.nack_pending = false;
    g_rb.seal_wait_ms = rb_now_ms();

    send_begin(epoch, m, l, t, seat);
    rb_export_local_seals();
    fprintf(stderr,
            "tessary: rb begin epoch=%u mismatch=%u load=%u target=%u slot=%d light=%u media_kf=%d heal=%d "
            "(snaps=%u "
            "%u..%u local_slot=%d)\n",
            epoch, m, l, t, seat, znet_rb_recommend_light_tip(rb) ? 1u : 0u, media_kf ? 1 : 0,
            media_kf && (heal_pending || eligible) ? 1 : 0, psx_netplay_rb_snap_count(),
            rbe_snap_ring_oldest_tick(g_rb.snaps), rbe_snap_ring_newest_tick(g_rb.snaps), local);
    fflush(stderr);

    // Every peer's rows already here: wait for the baseline on the loaded
    // state (the load is queued for the next admission).
    if (znet_rb_all_peer_seal_rows_complete(rb))
        rb_enter_awaiting_baseline();
    else
        rb_apply_stashed_baseline();
    return 1;
}

void rb_resend_begin(void) {
    ZNetRollback* rb = g_rb.rb;
    if (!rb || !znet_rb_is_active(rb) || znet_rb_is_from_peer_notify(rb)) return;
    send_begin(znet_rb_get_epoch_id(rb), znet_rb_get_mismatch_tick(rb), znet_rb_get_load_tick(rb),
               znet_rb_get_target_tick(rb), znet_rb_get_corrected_slot(rb));
}

void rb_maybe_rexmit_begin(void) {
    ZNetRollback* rb = g_rb.rb;
    if (!g_rb.bound || !rb || !znet_rb_is_active(rb) || znet_rb_is_from_peer_notify(rb) || g_rb.peer_bl_ok)
        return;
    const uint32_t phase = znet_rb_get_phase(rb);
    if (phase != kZNetRbBegun && phase != kZNetRbAwaitBaseline) return;
    const uint64_t now = rb_now_ms();
    if (g_rb.last_begin_rexmit_ms && now - g_rb.last_begin_rexmit_ms < 40) return;
    g_rb.last_begin_rexmit_ms = now ? now : 1;
    if (!g_rb.begin_rexmit_logged)
        fprintf(stderr, "tessary: rb BEGIN rexmit epoch=%u load=%u target=%u\n", znet_rb_get_epoch_id(rb),
                znet_rb_get_load_tick(rb), znet_rb_get_target_tick(rb));
    g_rb.begin_rexmit_logged = true;
    rb_resend_begin();
}

void rb_clear_episode_wire_state(void) {
    netplay_media_kf_wire_reset();
    g_rb.local_post_sent = g_rb.peer_post_ok = false;
    g_rb.post_digest = g_rb.post_av = g_rb.peer_post_digest = g_rb.peer_post_av = g_rb.post_target = 0;
    g_rb.seal_wait_ms = g_rb.verify_wait_ms = g_rb.replay_progress_ms = 0;
    g_rb.stall_logged = false;
    g_rb.begin_rexmit_logged = g_rb.seal_rexmit_logged = g_rb.seal_export_logged = false;
    g_rb.seal_rows_wait_logged = false;
}

void psx_netplay_rb_abort(const char* reason, int abort_class) {
    ZNetRollback* rb = g_rb.rb;
    fprintf(stderr, "tessary: rb episode ABORT — %s\n", reason ? reason : "");
    fflush(stderr);
    g_rb.abort_wire_class = abort_class;
    const bool active = znet_rb_is_active(rb);
    // A snapshot already loaded whose resume has not run leaves the machine
    // in the loaded state while the interrupted frame would go on: unless a
    // live realignment is queued, the machine resumes from that snapshot.
    // The boot's snapshot at tick 0 is one like any other here.
    const bool loaded_unresumed = g_rb.episode_snap_applied && g_rb.pending_resume_valid;
    const uint32_t loaded_tick = active ? znet_rb_get_load_tick(rb) : g_rb.episode_load_tick;
    // Once the episode's snapshot is loaded, the ring's snapshots of ticks
    // the machine has not run again since were taken on the guesses the
    // episode was correcting. Cut short, it leaves them behind: no
    // realignment after it may load one.
    if (active && g_rb.episode_snap_applied && g_rb.snaps) {
        const uint32_t phase = znet_rb_get_phase(rb);
        const uint32_t sim = rb_sim_tick();
        const uint32_t run_again =
            phase == kZNetRbAwaitBaseline || sim <= loaded_tick ? loaded_tick : sim - 1;
        if (phase >= kZNetRbAwaitBaseline && phase < kZNetRbAborted) {
            const uint32_t dropped = rbe_snap_ring_drop_after(g_rb.snaps, run_again);
            g_rb.auth_snap_through = std::min(g_rb.auth_snap_through, run_again);
            if (dropped)
                fprintf(stderr, "tessary: rb abort drops %u guessed snapshot(s) past tick %u\n", dropped,
                        run_again);
        }
    }
    if (active && !g_rb.abort_from_peer && rb_session()) {
        for (int i = 0; i < 3; ++i)
            znet_session_send_rb_sync(rb_session(), znet_rb_get_epoch_id(rb), uint32_t(g_rb.abort_wire_class),
                                      g_rb.abort_wire_realign_tick, 0, 0, kKindAbort, 0);
    }
    const uint32_t cool = psx_netplay_rb_abort_cooldown_ticks(g_rb.abort_wire_class);
    g_rb.rewind_cooldown_until = cool ? rb_sim_tick() + cool : 0;
    g_rb.abort_wire_class = 1;
    g_rb.abort_wire_realign_tick = 0;
    znet_sched_note_episode_boundary();
    // A queued live realignment outlives the episode.
    if (!g_rb.live_realign_pending) g_rb.pending_load_valid = false;
    g_rb.pending_resume_valid = false;
    g_rb.bl_matched = false;
    netplay_media_kf_episode_end();
    rb_clear_tip_fields();
    g_rb.skip_snap = g_rb.peer_ahead_light_episode = false;
    g_rb.chain_hops = g_rb.chain_origin_tip = 0;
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
    const bool keep = g_rb.abort_keeps_loaded_state;
    g_rb.abort_keeps_loaded_state = false;
    if (loaded_unresumed && !g_rb.live_realign_pending && !keep)
        rb_schedule_live_realign(loaded_tick, "aborted after its snapshot load");
}

// The tip of a rollback episode: entering the hold at a verified tip and
// committing it, extending the open episode when a correction or a late
// input arrives (raising its target, replaying again from the correction,
// or deferring that replay until the hold ends), giving up an extension a
// peer already committed below, keeping the live machine when it already is
// the replayed state, and the dense window of off-grid snapshots near the
// tip.

#include <stdio.h>

#include <algorithm>

#include "net/znet_sched.h"
#include "netplay/netplay_digest.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_rb_helpers.h"
#include "netplay/netplay_rb_state.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_snap_glue.h"
#include "netplay/netplay_state.h"

namespace {

using netplay_rb_helpers::kKindBegin;
using netplay_rb_helpers::kKindCommit;
// This equals the length of `tip_dense_fifo`. The ring arithmetic in `rb_tip_dense_push` wraps on
// it, so the two sizes must change together.
constexpr uint32_t kDenseCap = 24;

using netplay_rb_helpers::epoch_now;
uint32_t runway() { return znet_rb_get_tip_runway(g_rb.rb); }
using netplay_rb_helpers::stamp_now;
bool initiated_here() { return !znet_rb_is_from_peer_notify(g_rb.rb); }
// Bit 0 of the BEGIN flags. The callers that ask for a replay or-in the value 2 as well, which
// stays clear of `kBeginMediaKf`.
uint8_t light_bit() { return znet_rb_recommend_light_tip(g_rb.rb) ? 1 : 0; }

// The load tick is read from the controller at the moment of sending, so a BEGIN that extends an
// episode repeats that episode's epoch and load, with a new mismatch or target. An unknown
// (negative) seat goes out as 0.
void send_begin(uint32_t m, uint32_t target, int seat, uint8_t flags) {
    znet_session_send_rb_sync(rb_session(), epoch_now(), m, znet_rb_get_load_tick(g_rb.rb), target,
                              uint8_t(seat < 0 ? 0 : seat), kKindBegin, flags);
}

void raise_hold_until(uint32_t target) {
    // The deadline is only ever raised here. With a runway of 8 and a deadline of 110, a target of
    // 100 gives 108 and leaves 110 standing.
    g_rb.tip_hold_until = std::max(g_rb.tip_hold_until, target + runway());
}

// One more correction absorbed into the open hold.
void coalesce(uint32_t target) {
    raise_hold_until(target);
    g_rb.tip_hold_coalesce_n++;
}

// The sealed rows of the seats a correction touches: the seat itself (when
// known) and the local one.
void prefresh_pair(int seat, uint32_t a, uint32_t b) {
    const int local = rb_local_seat();
    if (seat >= 0) rb_prefresh_seal_range(seat, a, b);
    if (local >= 0 && local != seat) rb_prefresh_seal_range(local, a, b);
}

// The snapshot to commit at when a peer committed at tick k: k itself, the
// pinned tick at or below it, else the newest ring tick below it.
uint32_t abandon_snap_tick(uint32_t k) {
    // Zero is the "nothing found" result, which is why a pin at tick 0 is not accepted below. A
    // usable pin wins over the ring even when the ring holds a later tick: for k=120, a pin at 118
    // is returned although 119 may be in the ring.
    if (rbe_snap_ring_has(g_rb.snaps, k)) return k;
    if (g_rb.pin_valid && g_rb.pin_tick >= 1 && g_rb.pin_tick <= k) return g_rb.pin_tick;
    const uint32_t oldest = rbe_snap_ring_oldest_tick(g_rb.snaps);
    // The test sees `t` before the decrement, so the scan starts at k-1 and ends on the oldest
    // tick itself. With k=10 and an oldest tick of 8 it looks at 9 and 8. When k is not above the
    // oldest tick it does not run.
    for (uint32_t t = k; t-- > oldest;)
        if (rbe_snap_ring_has(g_rb.snaps, t)) return t;
    return 0;
}

}  // namespace

// Forgets the hold and extension fields without touching the episode itself, the dense window or
// the holdoff stamp. `rb_finalize_tip_hold` copies what it still needs first, because the commit
// ends up here.
void rb_clear_tip_fields(void) {
    g_rb.tip_hold_until = 0;
    g_rb.tip_hold_enter_ms = g_rb.tip_hold_quiet_t0_ms = 0;
    g_rb.tip_hold_block_quiet = false;
    g_rb.tip_hold_coalesce_n = 0;
    g_rb.tip_hold_rereplay_pending = false;
    g_rb.tip_hold_rereplay_from = g_rb.tip_hold_rereplay_mismatch = 0;
    g_rb.tip_extend_from_tick = g_rb.tip_extend_prime_tick = 0;
    g_rb.tip_extend_rereplay = false;
}

// Whatever digests were exchanged belong to one tip and one set of inputs. Once the target or a
// sealed row changes they prove nothing, so the quorum starts again for the current epoch and the
// next tip needs a new POST. It also zeroes `verify_wait_ms`, so a reader of that clock has to
// come first.
void rb_reset_post_exchange(void) {
    znet_rb_quorum_reset(&g_rb.post_q, znet_rb_expected_peer_mask(g_rb.rb), epoch_now());
    g_rb.local_post_sent = g_rb.peer_post_ok = false;
    g_rb.post_digest = g_rb.post_av = g_rb.peer_post_digest = g_rb.peer_post_av = g_rb.post_target = 0;
    g_rb.verify_wait_ms = 0;
    g_rb.post_wait_logged = false;
}

// Ends the episode with `through` as its last settled tick. The watermark, the commit record and
// the COMMIT messages are dealt with while the episode still exists. After that the controller is
// reset and the hold, handshake and wire fields are cleared, so callers must save any of those
// fields they want afterwards.
void rb_commit_episode(uint32_t through, bool tip_hold) {
    g_rb.episode_count++;
    rb_set_agreed(through, through);
    rb_advertise_agreed_resolved(through);
    g_rb.last_commit_epoch = epoch_now();
    // A stashed BEGIN of the epoch that just ended is spent. Left valid, it could be taken for an
    // episode still to be followed.
    if (g_rb.stash_begin.valid && g_rb.stash_begin.epoch == epoch_now()) g_rb.stash_begin.valid = false;
    // The committed tick travels in the field that a BEGIN uses for its load tick; mismatch and
    // target are sent as 0. The message is repeated three times against loss, and a commit through
    // tick 0 sends nothing.
    if (rb_session() && through)
        for (int i = 0; i < 3; ++i)
            znet_session_send_rb_sync(rb_session(), epoch_now(), 0, through, 0, 0, kKindCommit, 0);
    if (tip_hold)
        fprintf(stderr, "tessary: rb episode commit through=%u (tip-hold)\n", through);
    else
        fprintf(stderr, "tessary: rb episode commit through=%u (live)\n", through);
    fflush(stderr);
    znet_rb_session_reset(g_rb.rb);
    netplay_media_kf_episode_end();
    rb_clear_tip_fields();
    g_rb.needs_advance = g_rb.episode_snap_applied = g_rb.empty_span_verify_pending = false;
    rb_clear_episode_wire_state();
    rb_reset_handshake();
    rb_clear_episode_realign_state();
    g_rb.replay_catchup_cap = 0;
    // Stamped after `rb_clear_tip_fields`, which leaves this field alone, so the time of the last
    // commit outlives the episode.
    g_rb.post_tip_hold_holdoff_t0_ms = stamp_now();
    znet_sched_note_episode_boundary();
}

// Turns a verified tip into a hold: the tip becomes agreed and is announced, a deadline is set,
// the tip's state is pinned and the POST exchange is cleared for a possible extension. If the
// controller refuses the hold, only the catch-up cap and the chain counters have changed.
void rb_enter_tip_hold(uint32_t tip) {
    ZNetRollback* rb = g_rb.rb;
    const bool post_sent = g_rb.local_post_sent;
    const uint32_t post_target = g_rb.post_target, post_core = g_rb.post_digest, post_av = g_rb.post_av;
    g_rb.replay_catchup_cap = 0;
    g_rb.chain_hops = g_rb.chain_origin_tip = 0;
    if (!znet_rb_enter_tip_hold(rb)) return;
    znet_sched_note_episode_boundary();
    // The low mark is the load tick here, while a commit passes one tick for both marks.
    // `rb_tip_dense_push` spares the ring ticks between the two marks, so snapshots of the
    // replayed span can outlast their place in the dense window.
    rb_set_agreed(tip, znet_rb_get_load_tick(rb));
    znet_rb_set_peer_convergence(rb, tip);
    ZNetSession* s = rb_session();
    if (s) {
        // A peer still on its way to the tip may have missed our POST: it
        // goes out again with the resolved tip.
        for (int i = 0; i < 8; ++i) {
            znet_session_send_rb_resolved(s, tip);
            if (post_sent)
                znet_session_send_rb_post(s, epoch_now(), post_target ? post_target : tip, post_core, post_av,
                                          1);
        }
        g_rb.local_advertised_through = std::max(g_rb.local_advertised_through, tip);
        g_rb.peer_resolved_hb_last_ms = stamp_now();
        // The runway counts from whichever is later, the tip or the live tick. With tip 100, live
        // tick 103 and a runway of 8 the hold lasts until 111; counted from the tip alone it would
        // be 108. This is an assignment, so a deadline left from an earlier replay is replaced.
        g_rb.tip_hold_until = std::max(tip, rb_sim_tick()) + runway();
    } else {
        g_rb.tip_hold_until = tip + runway();
    }
    g_rb.tip_hold_quiet_t0_ms = 0;
    g_rb.tip_hold_block_quiet = false;
    g_rb.tip_hold_coalesce_n = 0;
    g_rb.tip_hold_rereplay_pending = false;
    g_rb.tip_hold_rereplay_from = g_rb.tip_hold_rereplay_mismatch = 0;
    g_rb.needs_advance = false;
    g_rb.tip_hold_enter_ms = stamp_now();
    // Keep the verified tip loadable for a later extension.
    if (g_rb.pin_valid && g_rb.pin_tick == tip) {
        g_rb.auth_snap_through = std::max(g_rb.auth_snap_through, tip);
        fprintf(stderr, "tessary: rb tip-hold keep verify pin tip=%u bytes=%zu\n", tip,
                size_t(g_rb.pin_size));
    } else if (!rb_pin_baseline_from_cpu(tip)) {
        fprintf(stderr, "tessary: rb tip-hold pin FAILED tip=%u — flush may SNAP-STALE\n", tip);
    }
    // A first round-trip sample from the POST exchange.
    const uint64_t now = rb_now_ms();
    // The sample is taken only while the average is under 4 ms, that is, practically unset, and
    // only from waits of 4 to 2000 ms. A wait begun at 1000 and ended at 1060 gives 60. It has to
    // run before the reset below, which clears the start time.
    if (post_sent && g_rb.verify_wait_ms && g_rb.rtt_ema_ms < 4 && now - g_rb.verify_wait_ms >= 4 &&
        now - g_rb.verify_wait_ms <= 2000)
        g_rb.rtt_ema_ms = uint32_t(now - g_rb.verify_wait_ms);
    rb_reset_post_exchange();
    g_rb.tip_extend_prime_tick = 0;
    fprintf(stderr, "tessary: rb tip-hold through=%u until=%u invent_slack=%d\n", tip, g_rb.tip_hold_until,
            znet_rb_get_tip_seal_slack(rb));
    fflush(stderr);
}

// Commits the hold at its target, or at the tick before a still deferred extension. For example, a
// hold verified at 100, extended to 106 and never replayed commits through 100, because ticks 101
// to 106 were not verified. Does nothing outside a hold.
void rb_finalize_tip_hold(bool replay_dropped) {
    if (!znet_rb_is_tip_holding(g_rb.rb)) return;
    uint32_t through = znet_rb_get_target_tick(g_rb.rb);
    // Copied now because the commit zeroes both fields, and the decision about a fresh episode
    // comes after it.
    const uint32_t from = g_rb.tip_hold_rereplay_from, mismatch = g_rb.tip_hold_rereplay_mismatch;
    bool dropped = false;
    if (g_rb.tip_hold_rereplay_pending && from && from < through) {
        fprintf(stderr, "tessary: rb tip-hold commit clamp %u→%u (deferred extension dropped)\n", through,
                from);
        through = from;
        dropped = true;
    }
    rb_commit_episode(through, true);
    // The hold ran the ticks from the mismatch on an input the peer's frame
    // has since contradicted, and the dropped extension would have replayed
    // them: a fresh episode does, on every seat from its snapshot.
    if (replay_dropped && dropped && mismatch > through && rb_sim_tick() > mismatch) {
        const int local = rb_local_seat();
        // Names the lowest seat that is not the local one: 1 when the local seat is 0, otherwise
        // 0.
        const int seat = local == 0 ? 1 : 0;
        fprintf(stderr, "tessary: rb tip-hold clamp — fresh episode mismatch=%u slot=%d\n", mismatch, seat);
        psx_netplay_rb_begin_rewind(mismatch, seat);
    }
}

// A flush that returns nonzero has restarted the replay, so the hold is over without a commit and
// the episode must reach a verified tip again.
void rb_tip_hold_commit(void) {
    if (!rb_flush_tip_hold_deferred_rereplay()) rb_finalize_tip_hold();
}

// Takes a correction at tick `m` into the open episode instead of starting another. It returns 1
// when the correction was dealt with here, which includes ending a hold for lockstep or after a
// peer's commit. It returns 0 when the episode did not take it, and even then the span cap may
// already have committed the hold.
int psx_netplay_rb_tip_extend(uint32_t m, int seat) {
    ZNetRollback* rb = g_rb.rb;
    if (!g_rb.bound || !rb_session() || !rb || !znet_rb_is_active(rb)) return 0;
    const uint32_t phase = znet_rb_get_phase(rb);
    if (phase < kZNetRbBegun || phase > kZNetRbTipHold) return 0;
    // `tip` stays the target as it was on entry, even after the controller's target is raised
    // further down. The ranges that start at tip + 1 and the recorded extension start rely on
    // that; the new value is read again as `target`.
    const uint32_t load = znet_rb_get_load_tick(rb), tip = znet_rb_get_target_tick(rb), live = rb_sim_tick();
    // No target is raised through media or its lockstep window; a hold
    // there commits.
    if (psx_netplay_rb_lockstep_no_invent()) {
        if (phase == kZNetRbTipHold) {
            fprintf(stderr, "tessary: rb tip-extend REFUSED mismatch=%u — FMV lockstep (tip-hold commit)\n",
                    m);
            fflush(stderr);
            rb_tip_hold_commit();
            return 1;
        }
        // The latch holds the live tick of the last refusal, so repeated calls within one tick log
        // once.
        if (g_rb.tip_extend_refused_sim != int64_t(live))
            fprintf(stderr,
                    "tessary: rb tip-extend REFUSED mismatch=%u — FMV lockstep (keep target=%u; no raise "
                    "through media)\n",
                    m, tip);
        g_rb.tip_extend_refused_sim = live;
        fflush(stderr);
        return 0;
    }
    const int corr = znet_rb_get_corrected_slot(rb);
    // The episode restarts from its load tick, so a mismatch before that tick cannot be repaired
    // by it. An episode also corrects one seat: another seat's correction is turned away, unless
    // either seat is unknown (negative).
    if (m < load || (seat >= 0 && corr >= 0 && seat != corr)) return 0;

    // A peer that already committed this episode at or below the tip.
    if (g_rb.peer_commit_epoch == int64_t(epoch_now()) && g_rb.peer_commit_tick >= 1 &&
        g_rb.peer_commit_tick <= tip) {
        fprintf(stderr,
                "tessary: rb tip-extend REFUSED mismatch=%u — peer COMMIT epoch=%u tick=%u (tip=%u)\n", m,
                epoch_now(), g_rb.peer_commit_tick, tip);
        // Marks the hold as extended so that `rb_maybe_abandon_tip_extend` accepts a commit below
        // the tip. With tip 110 and a peer commit at 106, an unmarked hold would be left as it is;
        // a marked one is committed at the snapshot found for 106.
        if (phase == kZNetRbTipHold && !g_rb.tip_hold_rereplay_pending && !g_rb.tip_extend_from_tick)
            g_rb.tip_extend_from_tick = tip;
        if (phase < kZNetRbReplay) return 0;
        rb_maybe_abandon_tip_extend();
        return 1;
    }

    // The new target covers the correction, the old tip and everything the live machine has run.
    // With tip 100, m=103 and live tick 105 it becomes 105, so the replay catches up with the
    // present.
    const uint32_t nt = std::max({m, tip, live});
    const bool raise = nt > tip;
    // Whether ticks must be run again depends on the phase. A hold needs it only when the target
    // moves, verify when the wrong tick is within the tip, and replay when the wrong tick has
    // already been run. In the phases before replay no tick has been replayed, so refreshed rows
    // are enough.
    bool rereplay = false;
    if (phase == kZNetRbTipHold)
        rereplay = raise;
    else if (phase == kZNetRbVerify)
        rereplay = tip >= m;
    else if (phase == kZNetRbReplay)
        rereplay = m < live;

    // The sealed rows of an episode have a limited span. A hold that cannot grow is closed through
    // `rb_tip_hold_commit`, which runs a deferred replay first if there is one; the correction
    // itself is still reported as not taken.
    if (raise && !znet_rb_can_extend_target(rb, nt)) {
        if (phase == kZNetRbTipHold) {
            fprintf(stderr,
                    "tessary: rb tip-extend SPAN CAP epoch=%u %u→%u (seal span would exceed %u) — tip-hold "
                    "commit\n",
                    epoch_now(), tip, nt, 64u);
            rb_tip_hold_commit();
        }
        return 0;
    }
    if (phase == kZNetRbVerify || phase == kZNetRbTipHold) {
        rb_reset_post_exchange();
        // The start of the extension is the last tick verified before it. When a hold grows twice
        // before its replay, 100 to 104 and then 104 to 107, the start remains 100, because 101 to
        // 104 have not been verified either.
        if (raise)
            g_rb.tip_extend_from_tick = (phase == kZNetRbTipHold && g_rb.tip_hold_rereplay_pending)
                                            ? g_rb.tip_hold_rereplay_from
                                            : tip;
    }
    // Order matters from here: the wire inputs are promoted first, then the corrected row is
    // signed again, then the rows are exported, so that peers get the corrected contents.
    prefresh_pair(seat, m, std::max(nt, m));
    if (seat >= 0) znet_rb_resign_slot_range(rb, seat, m, m);
    rb_export_local_seals();

    if (raise) {
        if (!znet_rb_extend_target(rb, nt)) return 0;
        // Extending in verify moved the controller back to replay; a hold
        // stays a hold until its deferred replay runs.
        if (phase == kZNetRbTipHold) znet_rb_set_phase(rb, kZNetRbTipHold);
        // Ticks after the old tip became part of the episode only with the raise above, so their
        // rows are signed now and exported by the second call below.
        if (seat >= 0) znet_rb_resign_slot_range(rb, seat, tip + 1, nt);
        // Only the side that began the episode announces its change. The value 2 in the flags
        // marks a replay and goes with the corrected tick; a plain raise repeats the episode's own
        // mismatch.
        if (initiated_here())
            send_begin(rereplay ? m : znet_rb_get_mismatch_tick(rb), nt, seat,
                       uint8_t((rereplay ? 2 : 0) | light_bit()));
        rb_export_local_seals();
        fprintf(stderr, "tessary: rb tip-extend epoch=%u %u→%u mismatch=%u slot=%d (light=%u rereplay=%d)\n",
                epoch_now(), tip, nt, m, seat, unsigned(light_bit()), rereplay ? 1 : 0);
        if (!rereplay) {
            if (phase == kZNetRbVerify) {
                // Only the target moved: replay on from the old tip without
                // loading anything.
                g_rb.tip_extend_from_tick = tip;
                // The machine already stands at the old tip, so a load or resume still queued
                // would throw away verified state. Marking the snapshot as applied lets the replay
                // go on from there.
                g_rb.pending_load_valid = g_rb.pending_resume_valid = g_rb.tip_extend_rereplay = false;
                g_rb.episode_snap_applied = true;
                znet_rb_set_phase(rb, kZNetRbReplay);
                if (nt < tip + 1) {
                    znet_session_set_sim_tick(rb_session(), tip);
                    rb_enter_verify_at_tip(tip);
                } else {
                    znet_session_set_sim_tick(rb_session(), tip + 1);
                    if (rb_rows_ready(tip + 1)) rb_arm_replay_tick(tip + 1);
                }
                fprintf(stderr,
                        "tessary: rb tip-extend Verify→Replay raise-only epoch=%u %u→%u first=%u (no snap)\n",
                        epoch_now(), tip, nt, tip + 1);
            } else if (phase == kZNetRbTipHold) {
                coalesce(nt);
            }
            g_rb.tip_hold_block_quiet = false;
            fflush(stderr);
            return 1;
        }
    } else if (!rereplay) {
        if (phase <= kZNetRbAwaitBaseline)
            fprintf(
                stderr,
                "tessary: rb tip-extend defer-rereplay epoch=%u mismatch=%u target=%u (handshake phase=%u)\n",
                epoch_now(), m, tip, phase);
        if (phase == kZNetRbTipHold) coalesce(tip);
        g_rb.tip_hold_block_quiet = false;
        return 1;
    } else {
        // The target is unchanged, but the ticks from `m` on must be run again, so the peers are
        // told with the same target and the replay flag.
        if (initiated_here()) send_begin(m, tip, seat, uint8_t(2 | light_bit()));
        rb_export_local_seals();
        fprintf(stderr, "tessary: rb tip-extend same-target rereplay epoch=%u mismatch=%u tip=%u slot=%d\n",
                epoch_now(), m, tip, seat);
    }

    const uint32_t target = znet_rb_get_target_tick(rb);
    if (phase == kZNetRbTipHold) {
        // Only the first deferral sets the starting tick, since later ones begin from a tip that
        // was never replayed. The mismatch, in contrast, keeps the lowest tick seen: 103 followed
        // by 101 leaves 101. Zero stands for "none" and is not stored.
        if (!g_rb.tip_hold_rereplay_pending) {
            g_rb.tip_hold_rereplay_pending = true;
            g_rb.tip_hold_rereplay_from = tip;
            g_rb.tip_extend_from_tick = tip;
        }
        if (m && (!g_rb.tip_hold_rereplay_mismatch || m < g_rb.tip_hold_rereplay_mismatch))
            g_rb.tip_hold_rereplay_mismatch = m;
        coalesce(target);
        fprintf(stderr,
                "tessary: rb tip-extend rereplay DEFER epoch=%u mismatch=%u from=%u tip=%u slot=%d "
                "coalesce_n=%u\n",
                epoch_now(), m, g_rb.tip_hold_rereplay_from, target, seat, g_rb.tip_hold_coalesce_n);
    } else {
        // In verify or replay there is no reason to wait, so the replay is scheduled at once. The
        // quiet clock is cleared because the eventual hold will be about a different tip.
        rb_schedule_episode_rereplay(m);
        raise_hold_until(target);
        g_rb.tip_hold_quiet_t0_ms = 0;
        fprintf(stderr,
                "tessary: rb tip-extend rereplay epoch=%u mismatch=%u prior_tip=%u slot=%d until=%u\n",
                epoch_now(), m, tip, seat, g_rb.tip_hold_until);
    }
    g_rb.tip_hold_block_quiet = false;
    fflush(stderr);
    return 1;
}

// Starts the replay that corrections during the hold had put off. It first takes in confirmed
// inputs past the tip, then looks for the first tick that really needs running again. Returns 0
// only when nothing is deferred, which `rb_tip_hold_commit` takes as leave to commit.
int rb_flush_tip_hold_deferred_rereplay(void) {
    ZNetRollback* rb = g_rb.rb;
    if (!rb || !g_rb.tip_hold_rereplay_pending) return 0;
    uint32_t tip = znet_rb_get_target_tick(rb);
    const int corr = znet_rb_get_corrected_slot(rb);
    const int local = rb_local_seat();

    // Inputs already confirmed past the tip join the replay first.
    const uint32_t c = psx_netplay_rb_confirmed_frontier(tip + 1);
    if (c > tip) {
        // Three limits apply: a seal span of 64 ticks counted from its base, the confirmed
        // frontier, and 24 ticks per flush. With base 60, tip 100 and frontier 130 the result is
        // min(123, 130, 124) = 123. The span limit can fall at or below the tip, hence the check
        // that follows.
        const uint32_t e = std::min({znet_rb_get_seal_base_tick(rb) + 63, c, tip + 24});
        if (e > tip && znet_rb_can_extend_target(rb, e)) {
            const int seat = corr >= 0 ? corr : (local == 0 ? 1 : 0);
            rb_prefresh_seal_range(seat, tip + 1, e);
            if (local >= 0 && local != seat) rb_prefresh_seal_range(local, tip + 1, e);
            if (znet_rb_extend_target(rb, e)) {
                znet_rb_set_phase(rb, kZNetRbTipHold);
                znet_rb_resign_slot_range(rb, seat, tip + 1, e);
                rb_export_local_seals();
                fprintf(stderr, "tessary: rb tip-hold absorb frontier %u→%u before flush (frontier=%u)\n",
                        tip, e, c);
                raise_hold_until(e);
                tip = e;
            }
        }
    }

    // The first tick whose sealed input differs from the one at the old tip.
    const uint32_t f = g_rb.tip_hold_rereplay_from ? g_rb.tip_hold_rereplay_from : tip;
    const uint32_t mm = g_rb.tip_hold_rereplay_mismatch;
    // The search assumes each remote seat kept the input it had at `f`. With f=100 and a mismatch
    // at 105, a remote row at 103 with other buttons moves the restart to 103. Each seat scans
    // only below the earliest tick found so far, so it can only lower it. A missing row counts as
    // different, and a mismatch outside the range means restarting at f + 1.
    uint32_t first_bad = f + 1;
    if (mm > f + 1 && mm <= tip) {
        first_bad = mm;
        for (int seat = 0; seat < rb_seat_count(); ++seat) {
            if (seat == local) continue;
            ZNetInputFrame base{};
            if (!znet_rb_get_sealed_frame(rb, seat, f, &base)) {
                first_bad = f + 1;
                break;
            }
            for (uint32_t t = f + 1; t < first_bad; ++t) {
                ZNetInputFrame x{};
                if (!znet_rb_get_sealed_frame(rb, seat, t, &x) || x.buttons != base.buttons ||
                    x.pad_type != base.pad_type) {
                    first_bad = t;
                    break;
                }
            }
        }
    }
    bool parked = false;
    uint32_t restart = first_bad;
    // When the live tick has not passed `f`, or the audit still describes the state after `f`, the
    // restart is f + 1. The scheduler subtracts one and asks `rb_tip_extend_keep_live` about
    // exactly `f`, which can then avoid a load.
    if (f >= rb_sim_tick()) {
        parked = true;
        restart = f + 1;
    } else if (g_rb.resim_audit_valid && g_rb.resim_audit_sim == f) {
        parked = true;
        restart = f + 1;
    }
    fprintf(
        stderr,
        "tessary: rb tip-hold deferred rereplay flush from=%u first_bad=%u tip=%u coalesce_n=%u parked=%d "
        "prefer_plus=%u\n",
        f, first_bad, tip, g_rb.tip_hold_coalesce_n, parked ? 1 : 0, restart);
    g_rb.tip_hold_rereplay_pending = false;
    g_rb.tip_hold_rereplay_from = g_rb.tip_hold_rereplay_mismatch = 0;
    // The deferral is cleared, but the extension start is kept, because a peer's commit arriving
    // during the replay is judged against it.
    g_rb.tip_extend_from_tick = f;
    if (initiated_here()) send_begin(restart, tip, corr, uint8_t(2 | light_bit()));
    rb_schedule_episode_rereplay(restart);
    raise_hold_until(tip);
    g_rb.tip_hold_quiet_t0_ms = 0;
    fflush(stderr);
    return 1;
}

// Gives up ticks past a peer's commit of this same epoch, since that peer will not verify them any
// more. A hold is committed at a usable snapshot, while a replay or verify is aborted and
// realigned there. Returns 1 when the episode was ended.
int rb_maybe_abandon_tip_extend(void) {
    ZNetRollback* rb = g_rb.rb;
    if (!rb || !znet_rb_is_active(rb)) return 0;
    const uint32_t phase = znet_rb_get_phase(rb);
    if (phase < kZNetRbReplay || phase > kZNetRbTipHold) return 0;
    const uint32_t k = g_rb.peer_commit_tick;
    if (g_rb.peer_commit_epoch != int64_t(epoch_now()) || k == 0) return 0;
    const uint32_t tip = znet_rb_get_target_tick(rb);
    uint32_t from = g_rb.tip_extend_from_tick;
    if (phase == kZNetRbTipHold && !from)
        from = g_rb.tip_hold_rereplay_pending ? g_rb.tip_hold_rereplay_from : 0;
    if (phase == kZNetRbReplay && !from) return 0;
    // In verify, a commit below the tick we posted shows that the peer left before our extension.
    // Without a POST of our own there is no such evidence, so the wait goes on.
    if (phase == kZNetRbVerify && !(g_rb.local_post_sent && g_rb.post_target && k < g_rb.post_target))
        return 0;
    if (phase == kZNetRbTipHold && !from) {
        if (k < tip) return 0;
        fprintf(stderr, "tessary: rb tip-hold peer COMMIT epoch=%u tick=%u — finalize (peer left episode)\n",
                epoch_now(), k);
        rb_finalize_tip_hold();
        return 1;
    }
    if (k > tip) return 0;
    // With an extension from 100 to 108, a commit at 100 or 104 is accepted during replay or
    // verify, while 97 and 108 are not. A hold accepts any commit up to its tip.
    if (!((from < k && k < tip) || k == from || phase == kZNetRbTipHold)) return 0;
    const uint32_t snap = abandon_snap_tick(k);
    if (snap == 0) return 0;
    if (snap != k)
        fprintf(stderr, "tessary: rb tip-extend abandon snap fallback commit=%u → snap=%u\n", k, snap);
    if (phase == kZNetRbTipHold) {
        fprintf(
            stderr,
            "tessary: rb tip-extend ABANDON (TipHold) — peer COMMIT epoch=%u tick=%u (extend_from=%u tip=%u) "
            "— finalize\n",
            epoch_now(), k, from, tip);
        // Reuses the clamp in `rb_finalize_tip_hold`: presenting the extension as deferred from
        // `snap` makes the commit stop there. If `snap` equals the tip nothing is clamped and the
        // hold commits at the tip.
        g_rb.tip_hold_rereplay_pending = true;
        g_rb.tip_hold_rereplay_from = snap;
        g_rb.tip_hold_block_quiet = false;
        rb_finalize_tip_hold();
        return 1;
    }
    fprintf(stderr,
            "tessary: rb tip-extend ABANDON — peer COMMIT epoch=%u tick=%u (extend_from=%u post_target=%u) — "
            "commit there\n",
            epoch_now(), k, from, g_rb.post_target);
    // The agreed tick, abort class and realign tick are set before the abort, and the realignment
    // is queued after it, once the old episode is out of the way. The cooldown is then lifted so
    // that it does not hold back the next rewind.
    rb_set_agreed(snap, snap);
    rb_advertise_agreed_resolved(snap);
    g_rb.abort_wire_class = 0;
    g_rb.abort_wire_realign_tick = snap;
    g_rb.bl_mismatch_streak = 0;
    psx_netplay_rb_abort("tip-extend abandon (peer committed below extension)", 0);
    rb_schedule_live_realign(snap, "tip-extend abandon");
    g_rb.rewind_cooldown_until = 0;
    g_rb.promote_sweep = false;
    fprintf(stderr, "tessary: rb rewind cooldown cleared (%s)\n", "tip-extend abandon");
    psx_netplay_hc_fork_recovery_restart();
    fflush(stderr);
    return 1;
}

// Avoids a load when the running machine already is the state after tick `t`. That needs an audit
// for `t`, an unchanged core digest and a live tick of t + 1, or of `t` with no advance
// outstanding. Any other case returns 0 with nothing changed, and the caller queues a load.
int rb_tip_extend_keep_live(uint32_t t) {
    CPUState* cpu = rb_cpu();
    if (!cpu || !g_rb.resim_audit_valid || g_rb.resim_audit_sim != t) return 0;
    const uint32_t core = rb_state_core_digest(cpu);
    if (core != g_rb.resim_audit_core) return 0;
    const uint32_t live = rb_sim_tick();
    if (!(live == t + 1 || (live == t && !g_rb.needs_advance))) return 0;
    const uint32_t pc = psx_netplay_rb_pick_resume_pc(cpu, cpu->pc);
    if (pc && g_rb.b.bios_word && g_rb.b.entry_word && g_rb.snaps) {
        // The resume PC goes into a copy so that the running CPU is not disturbed. Refreshing the
        // ring is a bonus: if the save fails, the live state is still kept, but the authoritative
        // mark does not move.
        CPUState copy = *cpu;
        copy.pc = pc;
        if (netplay_snap_ring_save(g_rb.snaps, t, &copy, *g_rb.b.bios_word, *g_rb.b.entry_word)) {
            psx_netplay_rb_note_good_bb_pc(pc);
            g_rb.auth_snap_through = std::max(g_rb.auth_snap_through, t);
        }
    }
    g_rb.pending_load_valid = g_rb.tip_extend_rereplay = g_rb.pending_resume_valid = false;
    g_rb.episode_snap_applied = true;
    rb_reset_post_exchange();
    // Set before arming, because arming can go straight to verify when no ticks remain, and a
    // later phase change would undo that.
    znet_rb_set_phase(g_rb.rb, kZNetRbReplay);
    fprintf(stderr, "tessary: rb tip-extend KEEP-LIVE tick=%u core=%08x target=%u (skip stale ring reload)\n",
            t, core, znet_rb_get_target_tick(g_rb.rb));
    rb_arm_rereplay_after_load(t);
    return 1;
}

// Places the replay just after `tick`, whose state the machine now holds. The audit is dropped
// first because it describes a state the machine is about to leave.
void rb_arm_rereplay_after_load(uint32_t tick) {
    ZNetRollback* rb = g_rb.rb;
    g_rb.resim_audit_valid = false;
    if (g_rb.b.hc) znet_hc_prime_after(g_rb.b.hc, tick);
    g_rb.tip_extend_prime_tick = tick;
    g_rb.episode_snap_applied = true;
    g_rb.pending_load_valid = false;
    const uint32_t target = znet_rb_get_target_tick(rb);
    // Nothing to run, as when both tick and target are 100. The tip can be verified at once unless
    // a resume PC is still pending, in which case verification is left to a later step through
    // `empty_span_verify_pending`.
    if (target < tick + 1) {
        znet_session_set_sim_tick(rb_session(), tick);
        g_rb.needs_advance = false;
        if (!g_rb.pending_resume_valid) {
            rb_enter_verify_at_tip(tick);
        } else {
            g_rb.empty_span_verify_pending = true;
            fprintf(stderr,
                    "tessary: rb rereplay empty span load=target=%u (defer verify; resume_pending=1)\n",
                    tick);
        }
        return;
    }
    znet_session_set_sim_tick(rb_session(), tick + 1);
    if (rb_rows_ready(tick + 1)) rb_arm_replay_tick(tick + 1);
}

// `prefer` is the first tick to run again, so the state wanted is the one after the tick before
// it, never earlier than the episode's load. With load 90, prefer=104 asks for 103 and prefer=88
// for 90. It tries to keep the live machine, then to continue a running replay, and only then
// queues a load.
void rb_schedule_episode_rereplay(uint32_t prefer) {
    ZNetRollback* rb = g_rb.rb;
    const uint32_t l = znet_rb_get_load_tick(rb);
    const uint32_t p = std::max(prefer ? prefer - 1 : 0u, l);
    if (rb_tip_extend_keep_live(p)) return;
    const uint32_t target = znet_rb_get_target_tick(rb);
    // The wrong tick has not been run yet in this replay, so it will meet the refreshed rows
    // anyway and a load would only repeat good work.
    if (znet_rb_get_phase(rb) == kZNetRbReplay && g_rb.episode_snap_applied && !g_rb.pending_load_valid &&
        p >= rb_sim_tick()) {
        fprintf(stderr,
                "tessary: rb tip-extend continue replay at sim=%u (prefer=%u target=%u, nothing to redo)\n",
                rb_sim_tick(), p, target);
        return;
    }
    auto has = [](uint32_t t) { return rbe_snap_ring_has(g_rb.snaps, t) != 0; };
    const bool pin_l = g_rb.pin_valid && g_rb.pin_tick == l;
    uint32_t b = l;
    // The episode's own load tick is used whenever the pin or the ring has it, even if a nearer
    // snapshot exists. Only when it is gone does the search go from `p` downwards: with load 90
    // and p=103, a ring holding 101 gives 101. If that finds nothing, a valid pin later than the
    // load tick is taken.
    if (!(pin_l || has(l))) {
        if (has(p)) {
            b = p;
        } else if (p > l) {
            b = l;
            for (uint32_t t = p; t > l; --t)
                if (has(t)) {
                    b = t;
                    break;
                }
        }
        if (b == l && g_rb.pin_valid) b = std::max(l, g_rb.pin_tick);
    }
    // The load is only queued here. The applied mark and the old resume PC are cleared so that the
    // replay does not count the present machine as loaded.
    g_rb.pending_load_tick = b;
    g_rb.pending_load_valid = true;
    g_rb.tip_extend_rereplay = true;
    g_rb.pending_resume_valid = g_rb.episode_snap_applied = false;
    g_rb.needs_advance = false;
    rb_reset_post_exchange();
    znet_rb_set_phase(rb, kZNetRbReplay);
    fprintf(stderr, "tessary: rb tip-extend rereplay load=%u prefer=%u target=%u has_prefer=%d\n", b, p,
            target, has(p) ? 1 : 0);
}

void rb_prefresh_seal_range(int seat, uint32_t a, uint32_t b) {
    // The second condition stops the loop when `t` wraps past the largest tick to 0, which `t <=
    // b` alone would not catch.
    for (uint32_t t = a; t <= b && t >= a; ++t) rb_promote_wire_input(seat, t, nullptr);
}

// Returns the 16 button bits, or -1 when the frame is absent, invalid or shorter than two bytes; 0
// is therefore a real value. The low byte comes first, so payload bytes 0x34 0x12 give 0x1234.
int rb_tip_hold_peek_buttons(int seat, uint32_t tick) {
    ZNetSession* s = rb_session();
    if (!s || seat < 0) return -1;
    const uint32_t wire = znet_sched_wire_for_sim(tick);
    ZNetWireFrame w{};
    const int got = seat == rb_local_seat() ? znet_session_peek_input(s, seat, wire, &w)
                                            : znet_session_peek_remote_input(s, seat, wire, &w);
    if (!got || !w.valid || w.len <= 1) return -1;
    return int(w.payload[0] | (w.payload[1] << 8));
}

// Tells whether a remote seat's input changes within the runway after `t`. Any difference counts,
// a press as well as a release. The starting value comes from the history when it has a valid
// frame, otherwise from the wire, and a seat with neither is skipped.
int rb_tip_hold_wire_pending_release(uint32_t t) {
    if (!g_rb.rb || t == 0) return 0;
    const uint32_t run = runway();
    if (run == 0) return 0;
    for (int seat = 0; seat < rb_seat_count(); ++seat) {
        if (seat == rb_local_seat()) continue;
        int at = -1;
        ZNetInputFrame f{};
        if (g_rb.b.history && znet_ih_get(g_rb.b.history, seat, t, &f) && f.valid)
            at = f.buttons;
        else
            at = rb_tip_hold_peek_buttons(seat, t);
        if (at < 0) continue;
        for (uint32_t u = t + 1; u <= t + run; ++u) {
            const int b = rb_tip_hold_peek_buttons(seat, u);
            // Frames beyond a gap are not considered, so a change counts only when every tick
            // before it has arrived.
            if (b < 0) break;
            if (b != at) return 1;
        }
    }
    return 0;
}

// Records an off-grid snapshot and retires old ones beyond the window. During a hold or a deferred
// replay there is a floor tick, and the window widens to the full array, for instance from 8 to 24
// entries.
void rb_tip_dense_push(uint32_t t) {
    const uint32_t w = psx_netplay_rb_snap_dense();
    if (w == 0) return;
    uint32_t floor = 0;
    if (g_rb.tip_hold_rereplay_pending)
        floor = g_rb.tip_hold_rereplay_from;
    else if (znet_rb_is_tip_holding(g_rb.rb) && g_rb.agreed_valid)
        floor = g_rb.agreed_through;
    const uint32_t window = (floor != 0 && w < kDenseCap) ? kDenseCap : w;
    while (g_rb.tip_dense_fifo_n >= window) {
        const uint32_t oldest = g_rb.tip_dense_fifo[g_rb.tip_dense_fifo_head];
        // Snapshots after the floor may still be needed to restart from, so they stay even when
        // the window is full.
        if (floor != 0 && oldest > floor) break;
        g_rb.tip_dense_fifo_head = (g_rb.tip_dense_fifo_head + 1) % kDenseCap;
        g_rb.tip_dense_fifo_n--;
        const bool pinned = g_rb.pin_valid && g_rb.pin_tick == oldest;
        const bool episode_load = znet_rb_is_active(g_rb.rb) && znet_rb_get_load_tick(g_rb.rb) == oldest;
        const bool agreed = g_rb.agreed_valid && oldest >= g_rb.agreed_low && oldest <= g_rb.agreed_through;
        // The tick has left the window either way, but its snapshot remains in the ring if it is
        // the pinned tick, the active episode's load or inside the agreed range.
        if (!pinned && !episode_load && !agreed) rbe_snap_ring_drop_tick(g_rb.snaps, oldest);
    }
    // The array can still be full when the floor stopped the eviction. The new tick is then not
    // recorded, so this window will not drop its snapshot later.
    if (g_rb.tip_dense_fifo_n < kDenseCap) {
        g_rb.tip_dense_fifo[(g_rb.tip_dense_fifo_head + g_rb.tip_dense_fifo_n) % kDenseCap] = t;
        g_rb.tip_dense_fifo_n++;
    }
}

// Forgets the recorded ticks only; their snapshots stay in the ring.
void rb_tip_dense_reset(void) { g_rb.tip_dense_fifo_n = g_rb.tip_dense_fifo_head = 0; }

// ---- the commit decision of a tip hold ----

namespace {

RbTipHoldVerdict labelled(const char* label, uint32_t cap) { return {kRbHoldCommit, label, cap, nullptr}; }

// A peer far ahead while we are past the young window.
RbTipHoldVerdict defer_peer_or_cap(const RbTipHoldView& v, uint32_t k) {
    // The callers get here at 400 ms or later. Below 2000 ms the result is always DEFER-PEER;
    // beyond that the label tells which cap applied.
    if (v.elapsed_ms < 2000) return labelled("DEFER-PEER", 400);
    if (k == 2000) return labelled("ABSOLUTE", 2000);
    return labelled(v.remote_tip < v.through + 8 ? "REMOTE-HELD" : "PEER-AHEAD", k);
}

}  // namespace

// Decides from the view alone and changes no state. The first 250 ms follow the young rules,
// except that repeated corrections can end the hold sooner; after that, how far the peer is ahead
// and whether input is held choose the cap.
RbTipHoldVerdict rb_tip_hold_verdict(const RbTipHoldView& v) {
    const bool held = v.held_local || v.held_remote;
    const bool ahead = v.remote_tip > v.through;
    const uint64_t e = v.elapsed_ms;
    // The cap in milliseconds, with the peer's lead tested first. For through=100 a remote tip of
    // 108 gives 400 even if buttons are held; otherwise input held only remotely gives 500, and
    // anything else 2000.
    const uint32_t k = v.remote_tip >= v.through + 8 ? 400 : (v.held_remote && !v.held_local) ? 500 : 2000;
    // The young rules: a deadline passed with nothing in the way commits;
    // anything in the way waits; else the quiet window decides.
    auto young = [&]() -> RbTipHoldVerdict {
        // Zero means no deadline. With until=108 the commit comes when the live tick reaches 109,
        // and only if no peer is ahead and nothing is held.
        if (v.until && v.until < v.sim && !ahead && !held) return {kRbHoldCommit, nullptr, 0, nullptr};
        if (v.sim < v.through + v.slack || held || ahead || v.pending)
            return {kRbHoldWait, nullptr, 0, nullptr};
        return {kRbHoldQuiet, nullptr, 0, nullptr};
    };
    // Two or more absorbed corrections with input held or a peer ahead could prolong the hold
    // again and again. It therefore commits from 100 ms on, and before that a passed deadline is
    // enough despite the held input or the lead.
    if (v.has_entry && !v.pending && (held || ahead) && v.coalesce_n >= 2) {
        if (e > 99) return {kRbHoldCommit, "THRASH", 100, nullptr};
        if (v.until && v.until < v.sim) return {kRbHoldCommit, nullptr, 0, nullptr};
        return v.sim < v.through + v.slack ? RbTipHoldVerdict{kRbHoldWait, nullptr, 0, nullptr}
                                           : RbTipHoldVerdict{kRbHoldQuiet, nullptr, 0, nullptr};
    }
    if (!v.has_entry || e <= 249) return young();
    if (v.remote_tip > v.through + 24) {
        // A lead of more than 24 ticks normally commits at once, but a deferred replay gets until
        // 400 ms. Since the peer is ahead, the young rules can only answer wait here.
        if (e < 400 && e < k && v.rereplay_pending) {
            RbTipHoldVerdict r = young();
            r.note = "RACE";
            return r;
        }
        if (e < 400) return labelled("RACE", 24);
        return defer_peer_or_cap(v, k);
    }
    auto defer_peer_wait = [&]() -> RbTipHoldVerdict {
        RbTipHoldVerdict r = young();
        r.note = "DEFER-PEER";
        return r;
    };
    if (held) {
        if (e < k) {
            if (e < 400 && ahead) return defer_peer_wait();
            return {kRbHoldWait, nullptr, 0, "SAFETY"};
        }
        if (ahead) return defer_peer_or_cap(v, k);
        // Limiting the time to 1999 keeps a cap of 2000 from matching, so that case falls through
        // to the ABSOLUTE label. A cap of 500 matches from 500 ms on.
        if (std::min<uint64_t>(e, 1999) >= k) return labelled("REMOTE-HELD", k);
        return e < 2000 ? labelled("SAFETY", 250) : labelled("ABSOLUTE", 2000);
    }
    if (e < 400 && ahead && e < k) return defer_peer_wait();
    if (e >= 400 && ahead) return defer_peer_or_cap(v, k);
    if (std::min<uint64_t>(e, 1999) >= k)
        return labelled(ahead && v.remote_tip >= v.through + 8 ? "PEER-AHEAD" : "REMOTE-HELD", k);
    // Reached with nothing held and no peer ahead: such a hold commits as soon as the young window
    // is over, so 300 ms gives SAFETY, even if wire input is still pending.
    return e < 2000 ? labelled("SAFETY", 250) : labelled("ABSOLUTE", 2000);
}

// The rollback driver's pump and the episode steps it drives: the intake of
// the peers' RB_SYNC notices, seal rows, baselines and POSTs; the baseline
// handshake that proves every seat loaded the same machine before replay;
// following an episode a peer began (with the refusal NACK); the end of a
// verified episode (back to live play or a hold at the tip) and the tip
// hold's commit; and the time-outs of every wait.

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "net/znet_sched.h"
#include "netplay/netplay_digest.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_rb_helpers.h"
#include "netplay/netplay_rb_state.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"

namespace {

using netplay_rb_helpers::kKindAbort;
using netplay_rb_helpers::kKindBegin;
using netplay_rb_helpers::kKindCommit;
using netplay_rb_helpers::kKindNack;
constexpr uint64_t kBurstGapMs = 40, kSealWaitMs = 4000, kVerifyWaitMs = 4000;
// The copy follow_refuse sends at once counts as the first, so the pump adds 23 more, one per
// call.
constexpr uint32_t kNackSends = 24;

using netplay_rb_helpers::epoch_now;
uint32_t peers() { return znet_rb_expected_peer_mask(g_rb.rb); }
// A stamp of 0 means the wait was not started and cannot run out. With 4000 the test turns true at
// 4000 ms exactly, since more than 3999 is asked for.
bool armed_since(uint64_t stamp, uint64_t ms) { return stamp && rb_now_ms() - stamp > ms - 1; }

// Sends the stored digests, not fresh ones, so each repeat says the same as the first message even
// if the machine has moved on since.
void send_baseline(uint32_t ready, int copies) {
    ZNetSession* s = rb_session();
    for (int i = 0; i < copies && s; ++i)
        znet_session_send_rb_baseline(s, epoch_now(), znet_rb_get_load_tick(g_rb.rb), g_rb.local_bl[0], ready,
                                      g_rb.local_bl[1], g_rb.local_bl[2]);
}

// A burst of eight baselines at most every 40 ms.
void baseline_burst(uint32_t ready) {
    if (!g_rb.local_bl_sent) return;
    const uint64_t now = rb_now_ms();
    // The gap is shared by ready and plain bursts: a ready burst asked for 10 ms after a plain one
    // is dropped, and a later call has to send it. That is why the ready-sent flag is set at the
    // end, after a burst has really gone out.
    if (g_rb.last_bl_burst_ms && now - g_rb.last_bl_burst_ms < kBurstGapMs) return;
    g_rb.last_bl_burst_ms = now ? now : 1;
    if (!g_rb.bl_rexmit_logged) {
        fprintf(stderr, "tessary: rb baseline rexmit load=%u dig=%08x ready=%u\n",
                znet_rb_get_load_tick(g_rb.rb), g_rb.local_bl[0], ready);
        g_rb.bl_rexmit_logged = true;
    }
    if (ready && !g_rb.ready_ack_logged) {
        fprintf(stderr, "tessary: rb baseline ready-ACK sent load=%u (burst=%d)\n",
                znet_rb_get_load_tick(g_rb.rb), 8);
        g_rb.ready_ack_logged = true;
    }
    send_baseline(ready, 8);
    if (ready) g_rb.local_bl_ready_sent = true;
}

// Derives the handshake's flags from the quorum, so it has to follow each note. Readiness counts
// only once every expected peer has reported, and the peer digests stay untouched until then. The
// local digests join the view only after they were sent, as they are zero before that.
void bl_publish() {
    g_rb.peer_bl_ok = znet_rb_quorum_complete(&g_rb.bl_q);
    g_rb.peer_bl_ready = g_rb.peer_bl_ok && znet_rb_quorum_all_ready(&g_rb.bl_q);
    if (g_rb.peer_bl_ok) {
        const uint32_t local[4] = {g_rb.local_bl[0], g_rb.local_bl[1], g_rb.local_bl[2], 0};
        uint32_t view[4] = {};
        int first = -1;
        znet_rb_quorum_view(&g_rb.bl_q, g_rb.local_bl_sent ? local : nullptr, view, &first);
        g_rb.peer_bl[0] = view[0];
        g_rb.peer_bl[1] = view[1];
        g_rb.peer_bl[2] = view[2];
    }
}

// The seat a message came from: the sender when it is an expected peer,
// else the only expected peer (-1 with several).
int peer_seat(int from) {
    // The range test comes before the shift, and the result is used to index arrays of eight
    // seats. A caller that gets -1 must drop the message.
    if (from >= 0 && from < 8 && (peers() & (1u << from))) return from;
    return znet_rb_quorum_sole_seat(peers());
}

// Records one seat's report and then tries to move the handshake on at once. It may therefore
// start the replay or abort the episode on a mismatch, so a caller must not assume the same
// episode is still running afterwards.
void accept_peer_baseline(int seat, uint32_t epoch, uint32_t load, uint32_t core, uint32_t ready, uint32_t av,
                          uint32_t aux) {
    // Reports gathered for another epoch are thrown away here, or a peer's answer from an earlier
    // episode would count towards this one.
    if (g_rb.bl_q.epoch != epoch) znet_rb_quorum_reset(&g_rb.bl_q, peers(), epoch);
    const uint32_t v[4] = {core, av, aux, 0};
    const bool was_ready = g_rb.peer_bl_ready;
    znet_rb_quorum_note(&g_rb.bl_q, seat, epoch, v, int(ready & 1));
    bl_publish();
    if (g_rb.peer_bl_ready && !was_ready)
        fprintf(stderr, "tessary: rb peer baseline ready-ACK received load=%u (every seat)\n", load);
    const uint32_t report[7] = {uint32_t(seat), epoch, load, core, ready, av, aux};
    // Peers repeat their baselines in bursts, so the line is printed only when some part of the
    // report differs from the last one printed.
    if (!g_rb.bl_report_valid || !std::equal(report, report + 7, g_rb.bl_report_last)) {
        g_rb.bl_report_valid = true;
        std::copy(report, report + 7, g_rb.bl_report_last);
        fprintf(stderr,
                "tessary: rb peer baseline seat=%d epoch=%u load=%u core=%08x av=%08x ext=%08x ready=%u "
                "(local_applied=%d phase=%u)\n",
                seat, epoch, load, core, av, aux, ready, g_rb.episode_snap_applied ? 1 : 0,
                znet_rb_get_phase(g_rb.rb));
    }
    // The own baseline goes first, because entering the replay requires it to have been sent. Both
    // calls test their own conditions and do nothing when it is too early.
    rb_maybe_send_baseline();
    psx_netplay_rb_enter_replay();
}

void apply_stashed_baseline() {
    for (int seat = 0; seat < 8; ++seat) {
        NetplayRbState::StashedBaseline& b = g_rb.stash_bl[seat];
        if (!b.valid || b.epoch != epoch_now()) continue;
        // Cleared before use: accepting the report can end the episode, and the loop compares each
        // following entry with the epoch that is current by then.
        b.valid = false;
        fprintf(stderr, "tessary: rb baseline unstash seat=%d epoch=%u dig=%08x ready=%u\n", seat, b.epoch,
                b.core, b.ready);
        accept_peer_baseline(seat, b.epoch, b.load, b.core, b.ready, b.av, b.aux);
    }
}

// The index is just a storage place and not a seat, since each entry carries its own seat. Entries
// of other epochs stay for an episode that may still start.
void apply_stashed_seals() {
    for (uint32_t i = 0; i < 8; ++i) {
        NetplayRbState::StashedSeal& x = g_rb.stash_seal[i];
        if (!x.valid || x.epoch != epoch_now()) continue;
        x.valid = false;
        fprintf(stderr, "tessary: rb seal_rows unstash epoch=%u slot=%u row_begin=%u n=%d\n", x.epoch, i,
                x.first, x.count);
        znet_rb_apply_peer_seal_rows(g_rb.rb, x.epoch, x.base, x.target, x.seat, x.first, x.rows,
                                     uint32_t(x.count));
    }
}

// The frontier this side vouches for: the agreed tick while the ring still
// reaches it, else the hash-confirmed one.
uint32_t vouched_frontier() {
    // Returns 0 when nothing can be vouched for. With the ring's oldest tick at 200, an agreed
    // tick of 180 is passed over; a confirmed tick of 230 is then returned, while 190 would give
    // 0.
    const uint32_t oldest = g_rb.snaps ? rbe_snap_ring_oldest_tick(g_rb.snaps) : 0;
    if (g_rb.agreed_valid && g_rb.agreed_through >= oldest) return g_rb.agreed_through;
    ZNetHashConfirm* hc = g_rb.b.hc;
    if (!hc) return 0;
    const uint32_t r = znet_hc_resolved_through(hc);
    if (!znet_hc_confirm_through(hc, r)) return 0;
    if (g_rb.snaps && r < oldest) return 0;
    return r;
}

void send_nack() {
    // The frontier goes in the target field, where on_peer_nack reads it. It is worked out anew
    // for each copy, so a repeat may report a newer tick than the first. A seat of -1 is sent as 0
    // because the field is an unsigned byte.
    znet_session_send_rb_sync(rb_session(), g_rb.nack_epoch, g_rb.nack_mismatch, g_rb.nack_load,
                              vouched_frontier(), uint8_t(std::max(g_rb.nack_seat, 0)), kKindNack, 0);
}

// Refuses a BEGIN with a NACK; repeats of one (epoch, load) only count and
// are summarised every 32. `line` replaces the usual first line when the
// refusal names more than the load.
void follow_refuse(uint32_t epoch, uint32_t m, uint32_t l, int seat, const char* why,
                   const char* line = nullptr) {
    // The stored epoch is wider than 32 bits, so it can also hold a value no real epoch equals.
    if (g_rb.refuse_epoch == int64_t(epoch) && g_rb.refuse_load == l) {
        ++g_rb.refuse_similar;
        if (g_rb.refuse_similar % 32 == 0)
            fprintf(stderr, "tessary: rb follow REFUSED (+%u similar epoch=%u load=%u)%s%s\n",
                    g_rb.refuse_similar, epoch, l, why && *why ? " — " : "", why ? why : "");
    } else {
        // Before another refusal takes over the record, the repeats of the previous one that were
        // counted are printed with its own epoch and load.
        if (g_rb.refuse_similar)
            fprintf(stderr, "tessary: rb follow REFUSED (+%u similar epoch=%u load=%u)\n",
                    g_rb.refuse_similar, uint32_t(g_rb.refuse_epoch), g_rb.refuse_load);
        g_rb.refuse_epoch = epoch;
        g_rb.refuse_load = l;
        g_rb.refuse_similar = 0;
        if (line)
            fprintf(stderr, "%s\n", line);
        else if (why && *why)
            fprintf(stderr, "tessary: rb follow REFUSED epoch=%u load=%u — %s\n", epoch, l, why);
    }
    // While this refusal is pending the pump repeats it anyway, so further copies of the BEGIN
    // cause no extra sends and do not restart the count.
    if (g_rb.nack_pending && g_rb.nack_epoch == epoch && g_rb.nack_load == l) return;
    g_rb.nack_pending = true;
    g_rb.nack_epoch = epoch;
    g_rb.nack_mismatch = m;
    g_rb.nack_load = l;
    g_rb.nack_seat = seat;
    send_nack();
    fprintf(stderr, "tessary: rb follow NACK epoch=%u load=%u frontier=%u\n", epoch, l, vouched_frontier());
    g_rb.nack_sends = 1;
}

// Whether any seat holds a button at the tip: the live local pad, or a
// remote seat's buttons at the tip (the history's, else the wire's).
bool tip_held(uint32_t tip, bool* local, bool* remote) {
    // Pad words have a bit clear for a pressed button, so 0xFFFF means nothing is held. Starting
    // from it makes an unread pad count as idle.
    uint16_t b = 0xFFFF;
    *local = psx_netplay_live_pad_buttons(&b) && b != 0xFFFF;
    *remote = false;
    for (int seat = 0; seat < rb_seat_count(); ++seat) {
        if (seat == rb_local_seat()) continue;
        ZNetInputFrame f{};
        // Stays -1 when neither the history nor the wire knows the tick. Unknown input is not
        // counted as held, so a missing row alone does not keep the hold open.
        int buttons = -1;
        if (g_rb.b.history && znet_ih_get(g_rb.b.history, seat, tip, &f) && f.valid)
            buttons = f.buttons;
        else
            buttons = rb_tip_hold_peek_buttons(seat, tip);
        if (buttons >= 0 && buttons != 0xFFFF) *remote = true;
    }
    return *local || *remote;
}

// The tip hold commits after a quiet window without held input, or when
// one of its caps runs out (a peer far ahead, held buttons, repeated
// extensions).
void tip_hold_decide() {
    ZNetSession* s = rb_session();
    if (!s) return;
    // Collects everything the verdict depends on in one view; rb_tip_hold_verdict decides and the
    // code below only logs and acts. A new condition for the hold belongs in the view, so that the
    // decision stays in one place.
    RbTipHoldView v{};
    v.through = znet_rb_get_target_tick(g_rb.rb);
    v.sim = rb_sim_tick();
    v.slack = uint32_t(std::max(znet_rb_get_tip_seal_slack(g_rb.rb), 0));
    v.until = g_rb.tip_hold_until;
    v.coalesce_n = g_rb.tip_hold_coalesce_n;
    const uint64_t now = rb_now_ms();
    // Without an entry stamp the elapsed time is given as 0, so the difference to a zero stamp
    // does not look like a very long hold.
    v.has_entry = g_rb.tip_hold_enter_ms != 0;
    v.elapsed_ms = v.has_entry ? now - g_rb.tip_hold_enter_ms : 0;
    const bool held = tip_held(v.through, &v.held_local, &v.held_remote);
    const bool release = rb_tip_hold_wire_pending_release(v.through) != 0;
    // The block on the quiet window is lifted only once no button is held and no release is still
    // on its way. Until then it counts as pending, just like a release on the wire.
    if (!held && g_rb.tip_hold_block_quiet && !release) g_rb.tip_hold_block_quiet = false;
    v.pending = release || g_rb.tip_hold_block_quiet;
    v.rereplay_pending = g_rb.tip_hold_rereplay_pending;
    ZNetSessionStats st{};
    znet_session_get_stats(s, &st);
    v.remote_tip = st.highest_remote_tip;
    const RbTipHoldVerdict r = rb_tip_hold_verdict(v);
    // The same note can come back on every pump call, so it is printed once for each tip; an
    // extension to another tip lets it appear again.
    if (r.note && g_rb.tip_hold_note_tick != int64_t(v.through)) {
        g_rb.tip_hold_note_tick = v.through;
        const unsigned el = unsigned(v.elapsed_ms);
        if (r.note[0] == 'S')
            fprintf(
                stderr,
                "tessary: rb tip-hold SAFETY deferred (digital held) through=%u elapsed=%u ms held_local=%d "
                "held_remote=%d remote_tip=%u\n",
                v.through, el, v.held_local ? 1 : 0, v.held_remote ? 1 : 0, v.remote_tip);
        else if (r.note[0] == 'R')
            fprintf(stderr,
                    "tessary: rb tip-hold RACE deferred (rereplay pending) through=%u elapsed=%u ms "
                    "remote_tip=%u — "
                    "wait coalesce (cap %u ms)\n",
                    v.through, el, v.remote_tip, 400u);
        else if (v.rereplay_pending)
            fprintf(stderr,
                    "tessary: rb tip-hold DEFER-PEER wait through=%u elapsed=%u ms remote_tip=%u — flush "
                    "after %u ms "
                    "coalesce\n",
                    v.through, el, v.remote_tip, 400u);
        else
            fprintf(stderr,
                    "tessary: rb tip-hold DEFER-PEER wait through=%u elapsed=%u ms remote_tip=%u — flush "
                    "after %u ms "
                    "(bare peer-ahead; no ABSOLUTE 2000)\n",
                    v.through, el, v.remote_tip, 400u);
    }
    switch (r.action) {
        case kRbHoldWait:
            // Waiting sets the quiet clock back, so the window has to pass without a break before
            // the hold commits.
            g_rb.tip_hold_quiet_t0_ms = 0;
            return;
        case kRbHoldQuiet: {
            const uint32_t runway = znet_rb_get_tip_runway(g_rb.rb);
            // A runway of 0 has no quiet window, and the hold then ends through a commit verdict
            // or another path.
            if (runway == 0) return;
            if (!g_rb.tip_hold_quiet_t0_ms) g_rb.tip_hold_quiet_t0_ms = now ? now : 1;
            if (now - g_rb.tip_hold_quiet_t0_ms >= psx_netplay_rb_tip_quiet_window_ms(runway))
                rb_tip_hold_commit();
            return;
        }
        case kRbHoldCommit:
            if (r.label && !strcmp(r.label, "THRASH"))
                fprintf(stderr, "tessary: rb tip-hold THRASH CAP %u ms (coalesce_n=%u) — commit through=%u\n",
                        100u, v.coalesce_n, v.through);
            else if (r.label)
                fprintf(stderr,
                        "tessary: rb tip-hold %s CAP %u — commit through=%u held=%d pending=%d held_local=%d "
                        "held_remote=%d remote_tip=%u sim=%u\n",
                        r.label, r.cap, v.through, held ? 1 : 0, v.pending ? 1 : 0, v.held_local ? 1 : 0,
                        v.held_remote ? 1 : 0, v.remote_tip, v.sim);
            rb_tip_hold_commit();
            return;
    }
}

// Undoes both things raise_cooldown sets: the tick until which rewinds wait and the sweep mark.
void clear_cooldown(const char* why) {
    g_rb.rewind_cooldown_until = 0;
    g_rb.promote_sweep = false;
    fprintf(stderr, "tessary: rb rewind cooldown cleared (%s)\n", why);
}

using netplay_rb_helpers::raise_cooldown;

// Ends the running episode as a peer's refusal asks, with the wire class
// and realign tick the abort notice carries; the cooldown is set after.
void abort_for_nack(int cls, uint32_t realign, const char* why) {
    // Both fields are filled before the abort because the notice it sends carries them. The order
    // must stay.
    g_rb.abort_wire_class = cls;
    g_rb.abort_wire_realign_tick = realign;
    psx_netplay_rb_abort(why, cls);
}

void on_peer_abort(int from, uint32_t epoch, uint32_t cls, uint32_t realign) {
    (void)from;
    // Abort notices may arrive several times. A repeat of the last one handled is dropped, or it
    // would raise the mismatch streak and the cooldown again.
    if (int64_t(epoch) == g_rb.peer_abort_last_epoch) return;
    g_rb.peer_abort_last_epoch = epoch;
    // The aborted episode is over for every seat: a BEGIN of it that is
    // still waiting here (stashed, or to be joined) or that comes in late
    // over the wire is never followed.
    uint32_t& end = g_rb.aborted_epoch_end[epoch & 7u];
    // The low three bits of an epoch name its initiator, so each initiator has its own end mark.
    // Epoch 83 has seat 3 and sets the mark to 84: 75 and 83 are refused from then on, 91 is not.
    // The maximum keeps a late, older notice from lowering it.
    end = std::max(end, epoch + 1);
    if (g_rb.stash_begin.valid && rb_begin_epoch_aborted(g_rb.stash_begin.epoch))
        g_rb.stash_begin.valid = false;
    if (g_rb.join.valid && rb_begin_epoch_aborted(g_rb.join.epoch)) g_rb.join.valid = false;
    // Read before any abort or realignment below, so the cooldown counts from the tick at which
    // the notice was handled.
    const uint32_t sim = rb_sim_tick();
    const uint32_t ticks = psx_netplay_rb_abort_cooldown_ticks(int(cls));
    char reason[64];
    if (znet_rb_is_active(g_rb.rb) && epoch == epoch_now()) {
        snprintf(reason, sizeof reason, "peer abort epoch=%u class=%u", epoch, cls);
        uint32_t picked = 0;
        // The fallback tick and the loaded flag are taken before the abort, since they describe
        // the episode it ends.
        const bool have_pick = rb_pick_realign_tip(&picked) != 0;
        const bool applied = g_rb.episode_snap_applied;
        g_rb.abort_from_peer = true;
        psx_netplay_rb_abort(reason, int(cls));
        g_rb.abort_from_peer = false;
        // The peer's tick is preferred, so that both copies go on from the same state. The own
        // pick serves only if a snapshot was loaded here; without a load the live run was not
        // disturbed and needs no realignment.
        if (!rb_honor_peer_abort_realign(realign, applied, reason) && applied && have_pick)
            rb_schedule_live_realign(picked, reason);
        if (cls == 0) {
            g_rb.bl_mismatch_streak = 0;
            clear_cooldown(reason);
        } else {
            g_rb.bl_mismatch_streak++;
            // Class 2 lifts the streak to at least 2: the first such abort already counts as two,
            // while class 1 needs two notices to get there.
            if (cls == 2) g_rb.bl_mismatch_streak = std::max(g_rb.bl_mismatch_streak, 2u);
            raise_cooldown(sim + ticks, reason);
        }
        return;
    }
    snprintf(reason, sizeof reason, "peer abort (idle) epoch=%u class=%u", epoch, cls);
    // The notice ends an episode this side has left already, and another
    // one runs here: its own baselines and POST settle the state both
    // copies go on from. A realignment now would load a state under its
    // replay, and the ticks replayed after it would be wrong.
    const bool other_runs = znet_rb_is_active(g_rb.rb);
    if (other_runs && realign)
        fprintf(stderr, "tessary: rb peer abort epoch=%u realign=%u left to the running epoch=%u\n", epoch,
                realign, epoch_now());
    if (realign && !other_runs && rb_honor_peer_abort_realign(realign, false, reason)) {
        if (cls == 0) {
            g_rb.bl_mismatch_streak = 0;
            clear_cooldown(reason);
        } else {
            raise_cooldown(sim + ticks, reason);
        }
    } else if (cls == 2 || cls == 3) {
        // With no realignment made, only classes 2 and 3 delay new rewinds. An idle notice of
        // class 0 or 1 leaves the cooldown as it is.
        raise_cooldown(sim + ticks, reason);
    }
}

// The end of the last run of ticks without the other seat's input (after
// d, up to s) that is followed by input; 0 without such a hole.
uint32_t wire_hole_end(uint32_t d, uint32_t s) {
    int other = -1;
    // Looks at the first seat that is not the local one, so with more than two seats the others
    // are not examined.
    for (int seat = 0; seat < rb_seat_count(); ++seat)
        if (seat != rb_local_seat()) {
            other = seat;
            break;
        }
    if (other < 0 || rb_seat_count() < 2 || d >= s) return 0;
    uint32_t hole = 0;
    bool missing = false;
    // With d=100 and s=106, input at 101, 102 and 105 but none at 103, 104 and 106, the result is
    // 104. The gap at 106 has no input after it yet, so it does not count as a hole.
    for (uint32_t t = d + 1; t <= s; ++t) {
        const bool have = rb_tip_hold_peek_buttons(other, t) >= 0;
        if (!have) {
            missing = true;
        } else if (missing) {
            hole = t - 1;
            missing = false;
        }
    }
    return hole;
}

// The peer refused to follow this side's episode: E is the refused load,
// F the frontier the peer vouches for.
void on_peer_nack(int from, uint32_t epoch, uint32_t e, uint32_t f) {
    ZNetRollback* rb = g_rb.rb;
    // Only the initiator of the running episode reacts. A refusal of an earlier epoch, or one that
    // reaches a follower, has nothing to undo here.
    if (!znet_rb_is_active(rb) || epoch != epoch_now() || znet_rb_is_from_peer_notify(rb)) return;
    const uint32_t s = rb_sim_tick();
    const bool applied = g_rb.episode_snap_applied;
    char reason[96];
    if (e && f >= e) {
        // The peer is ahead of what we would load: play on from its tip.
        if (e > g_rb.peer_nack_floor) {
            // The floor only rises, so a late refusal with a lower load cannot lower it.
            g_rb.peer_nack_floor = e;
            fprintf(stderr, "tessary: rb peer NACK floor=%u (peer frontier=%u ahead — zombie/evicted)\n", e,
                    f);
        }
        rb_apply_peer_resolved(from, f);
        // The peer's frontier is adopted only when it goes past the agreed tick; the agreed mark
        // is not lowered on this path.
        if (!g_rb.agreed_valid || g_rb.agreed_through < f) {
            rb_set_agreed(f, f);
            rb_advertise_agreed_resolved(f);
        }
        snprintf(reason, sizeof reason, "peer follow NACK load=%u (peer tip=%u ahead)", e, f);
        // The correction stays asked for until a load below it runs it
        // again: the reopen from the peer's tip may be refused, and a live
        // run that loaded nothing still holds the wrong guess.
        np_defer_rewind(znet_rb_get_mismatch_tick(rb), znet_rb_get_corrected_slot(rb));
        abort_for_nack(1, 0, reason);
        // If a snapshot was loaded, the machine stands in an episode that has just ended and must
        // be moved to a known state: the newest one not past the peer's frontier. Without a load
        // it plays on untouched. A result of 0 means there is no such snapshot.
        const uint32_t n = rb_newest_snap_at_or_below(f);
        if (applied && n) {
            fprintf(stderr, "tessary: rb NACK peer-ahead realign load=%u → %u (frontier=%u)\n", e, n, f);
            rb_schedule_live_realign(n, reason);
        } else if (!applied) {
            fprintf(stderr, "tessary: rb NACK keep-live peer-ahead load=%u frontier=%u live=%u (no rewind)\n",
                    e, f, s);
        }
        clear_cooldown(reason);
        psx_netplay_hc_fork_recovery_clear();
        // Names the load tick for the reopened episode. It is taken back if the begin is refused,
        // or an unrelated later rewind would find it still set.
        g_rb.peer_ahead_force_load = f;
        // The mismatch must lie past the load. With a frontier of 130, a live tick of 120 gives
        // 131 and one of 140 gives 140.
        const uint32_t m = std::max(s, f + 1);
        fprintf(stderr, "tessary: rb peer-ahead light reopen mismatch=%u load=%u depth≤%u\n", m, f, 4u);
        if (!psx_netplay_rb_begin_rewind(m, rb_local_seat() == 0 ? 1 : 0)) {
            g_rb.peer_ahead_force_load = 0;
            g_rb.peer_ahead_light_episode = false;
            fprintf(stderr, "tessary: rb peer-ahead light reopen deferred (begin refused)\n");
        }
        return;
    }
    snprintf(reason, sizeof reason, "peer follow NACK load=%u", e);
    // The newest tick both sides can go back to. For a refused load of 100, a frontier of 80 gives
    // 80; a frontier of 0 means the peer vouched for nothing, and 99 is tried. A load of 0 gives
    // 0.
    const uint32_t fp = (f && e && e - 1 >= f) ? f : (e ? e - 1 : 0);
    const uint32_t d = rb_newest_snap_at_or_below(fp);
    const bool has_d = d && rbe_snap_ring_has(g_rb.snaps, d);
    // Chooses between falling back to d and playing on. Fallback applies when a snapshot was
    // loaded, when live is not past the refused load, when no earlier state exists, or when the
    // distance is small: d=95 with live 103 falls back, live 104 does not. Testing d >= s first
    // keeps the subtraction from wrapping.
    if (applied || s <= e || d == 0 || d >= s || s - d <= 8) {
        // Everything that claimed agreement at or past the refused load is pulled back to d: the
        // agreed tick, the resolved mark, the hash confirmation and the pin. Leaving one of them
        // would let a later episode pick the same load and be refused again.
        if (g_rb.agreed_valid && g_rb.agreed_through >= e) {
            g_rb.agreed_through = d;
            g_rb.agreed_low = std::min(g_rb.agreed_low, d);
        }
        znet_rb_demote_resolved_through(rb, d);
        if (g_rb.b.hc) znet_hc_prime_after(g_rb.b.hc, d);
        if (g_rb.pin_valid && g_rb.pin_tick >= e) rb_pin_free();
        g_rb.bl_matched = false;
        if (has_d && (applied || e < s)) {
            uint32_t to = d;
            const uint32_t h = wire_hole_end(d, s);
            // Going back to d would need the other seat's input for each tick after it. If some
            // are missing, the target moves past the hole: with d=100, a hole up to 104 and
            // snapshots at 102, 106 and 110, it becomes 106. If no snapshot reaches the hole's
            // end, the newest one is taken.
            if (h) {
                fprintf(stderr, "tessary: rb wire hole %u..%u after demote=%u — realign there would stall\n",
                        d + 1, h, d);
                const uint32_t n = rbe_snap_ring_newest_tick(g_rb.snaps);
                to = n;
                if (n >= h)
                    for (uint32_t t = h; t <= n; ++t)
                        if (rbe_snap_ring_has(g_rb.snaps, t)) {
                            to = t;
                            break;
                        }
                fprintf(stderr, "tessary: rb NACK hole-guard realign_to=%u (demote=%u hole_end=%u)\n", to, d,
                        h);
            }
            // No snapshot is left to go back to, so the abort carries no realign tick and new
            // rewinds wait 24 ticks.
            if (to == 0) {
                abort_for_nack(1, 0, reason);
                raise_cooldown(s + 24, reason);
                return;
            }
            // The abort tells the peers the tick before the local realignment to it is scheduled,
            // so both sides aim at the same state.
            abort_for_nack(0, to, reason);
            fprintf(stderr, "tessary: rb NACK realign (%s) demote=%u realign=%u live_was=%u load=%u\n",
                    applied ? "snap was applied" : "live past refused load", d, to, s, e);
            rb_schedule_live_realign(to, reason);
            clear_cooldown(reason);
        } else if (has_d) {
            // Nothing was loaded and live has not passed the refused load, so this side keeps
            // running. The peers still learn d through the notice.
            abort_for_nack(0, d, reason);
            fprintf(
                stderr,
                "tessary: rb NACK keep-live demote=%u realign_wire=%u live=%u (snap never applied — no local "
                "rewind)\n",
                d, d, s);
            clear_cooldown(reason);
        } else {
            abort_for_nack(1, 0, reason);
            fprintf(
                stderr,
                "tessary: rb NACK keep-live demote=%u realign_wire=%u live=%u (snap never applied — no local "
                "rewind)\n",
                d, 0u, s);
            raise_cooldown(s + 24, reason);
        }
        return;
    }
    // Far past the refused load without having loaded: keep playing and
    // hold new episodes until the peer vouches for more.
    const uint32_t soft = e ? rb_newest_snap_at_or_below(e - 1) : 0;
    if (g_rb.agreed_valid && g_rb.agreed_through >= e) {
        g_rb.agreed_through = soft;
        g_rb.agreed_low = std::min(g_rb.agreed_low, soft);
    }
    // The peers' marks are lowered to what this peer vouches for, and the expired gate and its
    // clock are reset. New episodes then wait for its progress again instead of using marks that
    // have proved too high.
    if (f) {
        g_rb.peer_resolved_through = std::min(g_rb.peer_resolved_through, f);
        for (uint32_t& x : g_rb.peer_frontier) x = std::min(x, f);
        g_rb.peer_resolved_gate_expired = false;
        g_rb.peer_resolved_wait_t0_ms = 0;
        g_rb.past_frontier_sticky = true;
        znet_rb_demote_resolved_through(rb, f);
    }
    if (g_rb.pin_valid && g_rb.pin_tick >= e) rb_pin_free();
    g_rb.bl_matched = false;
    // The live run still holds the wrong guess the episode was to replay,
    // and its input is no longer a guess: nothing would ask again. Keep it
    // as the deferred rewind, which waits for the peer to vouch for more.
    np_defer_rewind(znet_rb_get_mismatch_tick(rb), znet_rb_get_corrected_slot(rb));
    abort_for_nack(1, 0, reason);
    fprintf(
        stderr,
        "tessary: rb NACK keep-live deep frontier=%u soft_agreed=%u live=%u load=%u (no demote Live; sticky "
        "peer gate)\n",
        f, soft, s, e);
    clear_cooldown(reason);
}

void take_sync_notices() {
    ZNetSession* s = rb_session();
    uint32_t epoch, m, l, t;
    uint8_t seat, kind, flags;
    while (znet_session_take_rb_sync(s, &epoch, &m, &l, &t, &seat, &kind, &flags)) {
        // The sender belongs to the message taken last, so it has to be read before anything takes
        // another one.
        const int from = znet_session_rb_last_take_from(s);
        // The content layer sees each notice first; one it recognises as its own must not be read
        // as a rollback message.
        if (psx_netplay_content_note(epoch, m, l, t, seat, kind, flags)) continue;
        switch (kind) {
            case kKindCommit:
                // A commit without a tick says nothing, and one that does not go past the last of
                // the same epoch is a repeat.
                if (l == 0 || (int64_t(epoch) == g_rb.peer_commit_epoch && l <= g_rb.peer_commit_tick)) break;
                g_rb.peer_commit_epoch = epoch;
                g_rb.peer_commit_tick = l;
                rb_apply_peer_resolved(from, l);
                rb_maybe_abandon_tip_extend();
                break;
            case kKindAbort:
                on_peer_abort(from, epoch, m, l);
                break;
            case kKindNack:
                on_peer_nack(from, epoch, l, t);
                break;
            default:
                // BEGIN has no case of its own and lands here with any kind not listed above. The
                // sender known to the transport takes precedence over the seat byte of the
                // message.
                rb_begin_follower(epoch, m, l, t, from >= 0 ? from : seat, flags, false);
                break;
        }
    }
}

void take_seal_rows() {
    ZNetSession* s = rb_session();
    uint32_t epoch, base, target, first;
    uint8_t seat;
    int count = 0;
    ZNetInputFrame rows[kZNetMaxSealRows] = {};
    while (znet_session_take_rb_seal_rows(s, &epoch, &base, &target, &seat, &first, rows, &count)) {
        if (znet_rb_is_active(g_rb.rb) && epoch == epoch_now()) {
            znet_rb_apply_peer_seal_rows(g_rb.rb, epoch, base, target, seat, first, rows, uint32_t(count));
            // The transition is made once, out of the first phase, when the last missing row comes
            // in. Rows that arrive in a later phase are applied without restarting the baseline
            // step.
            if (znet_rb_get_phase(g_rb.rb) == kZNetRbBegun && znet_rb_all_peer_seal_rows_complete(g_rb.rb))
                rb_enter_awaiting_baseline();
            continue;
        }
        // With all eight places taken the newest rows overwrite the last one. Peers repeat their
        // rows, so an overwritten set can arrive again.
        uint32_t slot = 7;
        for (uint32_t i = 0; i < 8; ++i)
            if (!g_rb.stash_seal[i].valid) {
                slot = i;
                break;
            }
        NetplayRbState::StashedSeal& x = g_rb.stash_seal[slot];
        x.valid = true;
        x.epoch = epoch;
        x.base = base;
        x.target = target;
        x.seat = seat;
        x.first = first;
        // Clamped to the room an entry has before the copy, which relies on this count.
        x.count = std::min(count, 24);
        std::copy(rows, rows + x.count, x.rows);
        if (g_rb.seal_stash_logged_epoch != int64_t(epoch)) {
            g_rb.seal_stash_logged_epoch = epoch;
            fprintf(
                stderr,
                "tessary: rb seal_rows stashed epoch=%u slot=%u row_begin=%u n=%d (episode not active yet)\n",
                epoch, slot, first, x.count);
        }
    }
}

void take_baselines() {
    ZNetSession* s = rb_session();
    uint32_t epoch, load, core, ready, av, aux;
    while (znet_session_take_rb_baseline(s, &epoch, &load, &core, &ready, &av, &aux)) {
        const int seat = peer_seat(znet_session_rb_last_take_from(s));
        if (znet_rb_is_active(g_rb.rb) && epoch == epoch_now()) {
            if (seat >= 0) accept_peer_baseline(seat, epoch, load, core, ready, av, aux);
            continue;
        }
        if (seat < 0) continue;
        // One place per seat: a newer baseline replaces the older, whatever epoch that had. A
        // report without a known seat cannot be kept or counted.
        g_rb.stash_bl[seat] = {true, epoch, load, core, ready, av, aux};
        if (g_rb.bl_stash_logged_epoch != int64_t(epoch)) {
            g_rb.bl_stash_logged_epoch = epoch;
            fprintf(stderr,
                    "tessary: rb baseline stashed epoch=%u load=%u dig=%08x (episode not active yet)\n",
                    epoch, load, core);
        }
    }
}

// Progress of a peer's remote tip refreshes a wait stamp; a tip that grew
// past `up_to` (a wire tick) is not progress towards what is waited for.
bool peers_progressed(uint32_t mask, uint32_t up_to = UINT32_MAX) {
    bool moved = false;
    for (int seat = 0; seat < 8; ++seat) {
        if (!(mask & (1u << seat))) continue;
        uint32_t tip = 0;
        if (!znet_session_remote_tip(rb_session(), seat, &tip)) continue;
        // The first tip seen from a seat is only recorded, since there is nothing to compare it
        // with. From 500 to 503 counts as progress, but not with a limit of 501. The loop does not
        // stop early, so the tips of all asked seats are brought up to date.
        if (g_rb.peer_progress_tip[seat] && tip > g_rb.peer_progress_tip[seat] && tip <= up_to) moved = true;
        g_rb.peer_progress_tip[seat] = tip;
    }
    return moved;
}

}  // namespace

void rb_apply_stashed_baseline(void) { apply_stashed_baseline(); }

// This and the wrapper below open the handlers to the driver's other files; duplicates and stale
// epochs are filtered inside them.
void rb_on_peer_abort(int from, uint32_t epoch, uint32_t abort_class, uint32_t realign) {
    on_peer_abort(from, epoch, abort_class, realign);
}

void rb_on_peer_nack(int from, uint32_t epoch, uint32_t load, uint32_t frontier) {
    on_peer_nack(from, epoch, load, frontier);
}

void rb_take_posts(void) {
    ZNetSession* s = rb_session();
    uint32_t epoch, tip, core, av;
    int flag;
    while (znet_session_take_rb_post(s, &epoch, &tip, &core, &av, &flag)) {
        const int seat = peer_seat(znet_session_rb_last_take_from(s));
        // A peer that reached the tip first may have sent its POST while
        // this side still replays: it is kept for the verify.
        const uint32_t phase = znet_rb_get_phase(g_rb.rb);
        if ((phase != kZNetRbVerify && phase != kZNetRbReplay) || epoch != epoch_now() || seat < 0) continue;
        // During the replay the episode's target is the tick to expect, because the verify has not
        // fixed its own yet. A POST for another tip is dropped, so digests of two different ticks
        // are not compared.
        const uint32_t want = phase == kZNetRbVerify ? g_rb.post_target : znet_rb_get_target_tick(g_rb.rb);
        if (tip != want) {
            if (g_rb.post_ignore_logged_tip != int64_t(want)) {
                g_rb.post_ignore_logged_tip = want;
                fprintf(stderr, "tessary: rb post ignore stale tip=%u (episode tip=%u dig_m=%08x)\n", tip,
                        want, core);
            }
            continue;
        }
        if (g_rb.post_q.epoch != epoch) znet_rb_quorum_reset(&g_rb.post_q, peers(), epoch);
        const uint32_t v[4] = {core, av, 0, 0};
        znet_rb_quorum_note(&g_rb.post_q, seat, epoch, v, 1);
        // A verdict needs a POST from each expected peer; until then the reports only gather in
        // the quorum.
        if (!znet_rb_quorum_complete(&g_rb.post_q)) continue;
        uint32_t view[4] = {};
        int first = -1;
        const uint32_t local[4] = {g_rb.post_digest, g_rb.post_av, 0, 0};
        znet_rb_quorum_view(&g_rb.post_q, local, view, &first);
        g_rb.peer_post_ok = true;
        // If the view names a seat, that seat's own pair of digests is stored, so the verify
        // compares with values that belong together.
        g_rb.peer_post_digest = first >= 0 ? g_rb.post_q.values[first][0] : view[0];
        g_rb.peer_post_av = first >= 0 ? g_rb.post_q.values[first][1] : view[1];
        if (phase == kZNetRbVerify && g_rb.local_post_sent && g_rb.verify_wait_ms) {
            const uint64_t rtt = rb_now_ms() - g_rb.verify_wait_ms;
            // Measured from the start of the verify wait, and samples above 2000 ms are left out
            // as stalls. Each new one weighs a quarter: an average of 80 and a sample of 120 give
            // 90. The ready budget is derived from this average.
            if (rtt <= 2000)
                g_rb.rtt_ema_ms =
                    g_rb.rtt_ema_ms ? uint32_t((rtt + 3 * uint64_t(g_rb.rtt_ema_ms)) / 4) : uint32_t(rtt);
        }
    }
}

uint32_t psx_netplay_rb_tip_quiet_window_ms(uint32_t runway) {
    // The largest value stands for no window, and tip_hold_decide does not commit on quiet in that
    // case. Otherwise the runway is turned into time at 60 ticks a second: 6 gives 100 ms, 8 gives
    // 133 and 9 gives 150, with shorter and longer runways held to those ends.
    if (runway == 0) return UINT32_MAX;
    return runway < 6 ? 100 : runway > 9 ? 150 : runway * 1000 / 60;
}

// Returns every mark of the baseline and POST exchange to the state before an episode. Zero stamps
// let the next resend go out at once. Stashed baselines and rows are left alone, since they may
// belong to the episode about to start.
void rb_reset_handshake(void) {
    g_rb.local_bl_sent = g_rb.local_bl_ready_sent = g_rb.peer_bl_ok = g_rb.peer_bl_ready = false;
    g_rb.bl_matched = false;
    for (int i = 0; i < 3; ++i) g_rb.local_bl[i] = g_rb.peer_bl[i] = 0;
    g_rb.bl_q = ZNetQuorum{};
    g_rb.post_q = ZNetQuorum{};
    g_rb.bl_handshake_ms = g_rb.last_bl_burst_ms = g_rb.last_seal_rexmit_ms = g_rb.last_begin_rexmit_ms = 0;
    g_rb.last_post_rexmit_ms = 0;
    g_rb.bl_wait_logged = g_rb.bl_rexmit_logged = g_rb.ready_ack_logged = g_rb.post_wait_logged = false;
    g_rb.begin_rexmit_logged = g_rb.seal_rexmit_logged = g_rb.seal_export_logged = false;
}

void rb_enter_awaiting_baseline(void) {
    // The phase and flags are set before the stash is applied at the end, because accepting a
    // baseline tries to send ours and to enter the replay, and both look at them.
    znet_rb_set_phase(g_rb.rb, kZNetRbAwaitBaseline);
    g_rb.local_bl_sent = g_rb.local_bl_ready_sent = false;
    for (uint32_t& d : g_rb.local_bl) d = 0;
    g_rb.episode_snap_applied = false;
    // The episode's load replaces a realignment still queued: loaded as one,
    // it would skip the keyframe wait and clamp the episode's evidence.
    g_rb.live_realign_pending = false;
    g_rb.pending_resume_valid = false;
    g_rb.empty_span_verify_pending = false;
    g_rb.bl_wait_logged = g_rb.bl_rexmit_logged = false;
    // The load is only requested here. No baseline is sent while the request stands, since a
    // digest taken now would describe the machine before the load.
    g_rb.pending_load_tick = znet_rb_get_load_tick(g_rb.rb);
    g_rb.pending_load_valid = true;
    fprintf(stderr, "tessary: rb episode load_tick=%u (snap pending)\n", g_rb.pending_load_tick);
    fflush(stderr);
    apply_stashed_baseline();
}

void rb_maybe_send_baseline(void) {
    CPUState* cpu = rb_cpu();
    if (!rb_session() || !cpu || !g_rb.rb || !g_rb.episode_snap_applied || g_rb.pending_load_valid) return;
    const uint64_t now = rb_now_ms();
    // The seal rows are repeated about every 40 ms until the peers' POSTs have arrived, because a
    // peer that lacks one row cannot begin its replay.
    if (znet_rb_is_active(g_rb.rb) && znet_rb_inputs_sealed(g_rb.rb) && !g_rb.peer_post_ok &&
        (!g_rb.last_seal_rexmit_ms || now - g_rb.last_seal_rexmit_ms > 39)) {
        g_rb.last_seal_rexmit_ms = now ? now : 1;
        if (!g_rb.seal_rexmit_logged)
            fprintf(stderr, "tessary: rb seal rexmit base=%u span=%u\n", znet_rb_get_seal_base_tick(g_rb.rb),
                    znet_rb_get_target_tick(g_rb.rb) - znet_rb_get_seal_base_tick(g_rb.rb) + 1);
        g_rb.seal_rexmit_logged = true;
        rb_export_local_seals();
    }
    rb_maybe_rexmit_begin();
    // The digests are taken once, right after the load, and kept for all repeats. Taken again
    // later they would cover ticks already replayed and would no longer match the peer's.
    if (!g_rb.local_bl_sent) {
        NetplayCoreDigestParts parts{};
        netplay_core_digest_parts(cpu, &parts);
        g_rb.local_bl[0] = parts.core;
        g_rb.local_bl[1] = netplay_av_digest();
        g_rb.local_bl[2] = netplay_baseline_ext_digest();
        g_rb.local_bl_sent = true;
        g_rb.bl_handshake_ms = now ? now : 1;
        // A light tip sends a single copy at first instead of eight; the bursts below still repeat
        // it if needed.
        const bool light = znet_rb_recommend_light_tip(g_rb.rb);
        send_baseline(0, light ? 1 : 8);
        fprintf(
            stderr,
            "tessary: rb baseline sent load=%u core=%08x av=%08x ext=%08x cd=%08x (burst=%d light=%u) parts "
            "cpu=%08x clk=%08x tim=%08x ram=%08x dirty=%08x spu=%08x mdec=%08x spad=%08x dma=%08x sio=%08x\n",
            znet_rb_get_load_tick(g_rb.rb), g_rb.local_bl[0], g_rb.local_bl[1], g_rb.local_bl[2],
            netplay_cdrom_digest(), light ? 1 : 8, light ? 1u : 0u, parts.cpu, parts.clock, parts.timers,
            parts.ram, parts.dirty, netplay_spu_digest(), netplay_mdec_digest(), netplay_spad_digest(),
            netplay_dma_digest(), netplay_sio_digest());
        fflush(stderr);
        return;
    }
    if (!g_rb.peer_bl_ok) {
        if (!g_rb.bl_wait_logged)
            fprintf(stderr, "tessary: rb waiting peer baseline (local core=%08x)\n", g_rb.local_bl[0]);
        g_rb.bl_wait_logged = true;
        baseline_burst(0);
        return;
    }
    const uint32_t phase = znet_rb_get_phase(g_rb.rb);
    // A follower that has the peers' baselines answers with ready at once. It keeps repeating that
    // while waiting or replaying, since the initiator may not have received it.
    if (znet_rb_is_from_peer_notify(g_rb.rb)) {
        if (!(g_rb.local_bl_ready_sent && phase != kZNetRbAwaitBaseline && phase != kZNetRbReplay))
            baseline_burst(1);
    } else if (phase >= kZNetRbAwaitBaseline && phase <= kZNetRbVerify && !g_rb.peer_post_ok) {
        // For the initiator the ready bit is the GO, so it is set only after each peer has
        // acknowledged; until then the plain baseline is repeated.
        baseline_burst(g_rb.peer_bl_ready ? 1 : 0);
    }
}

namespace {

// A BEGIN of the running episode that raises its target (or asks for a
// replay again at the same target): extend instead of beginning anew.
void follow_extend(uint32_t m, uint32_t t, int seat, uint8_t flags) {
    ZNetRollback* rb = g_rb.rb;
    const uint32_t u = znet_rb_get_target_tick(rb), phase = znet_rb_get_phase(rb), v = rb_sim_tick();
    const uint32_t run = znet_rb_get_tip_runway(rb);
    const int local = rb_local_seat();
    // In lockstep no tick is played on guessed input, so the target is not raised. A held tip is
    // committed to free this side, while in another phase the episode runs on to its old target.
    if (psx_netplay_rb_lockstep_no_invent()) {
        if (phase == kZNetRbTipHold) {
            fprintf(stderr,
                    "tessary: rb tip-extend FOLLOW REFUSED epoch=%u %u→%u — FMV lockstep (tip-hold commit)\n",
                    epoch_now(), u, t);
            fflush(stderr);
            rb_tip_hold_commit();
        } else {
            fprintf(stderr,
                    "tessary: rb tip-extend FOLLOW REFUSED epoch=%u %u→%u — FMV lockstep (keep target)\n",
                    epoch_now(), u, t);
            fflush(stderr);
        }
        return;
    }
    // The span cannot grow that far. A held tip is finished, so that the peer's further ticks can
    // come in a new episode; in other phases the request is ignored.
    if (t > u && !znet_rb_can_extend_target(rb, t)) {
        if (phase == kZNetRbTipHold) {
            fprintf(stderr, "tessary: rb tip-extend FOLLOW SPAN CAP epoch=%u %u→%u — tip-hold commit\n",
                    epoch_now(), u, t);
            rb_tip_hold_commit();
        }
        return;
    }
    // POSTs already exchanged speak for the old tip or for inputs about to change, so both sides
    // must verify again.
    rb_reset_post_exchange();
    // A replay is needed when the peer asks for it, or when this side holds the old target but has
    // played past it, since those ticks ran without the new rows.
    const bool again = (flags & 2) || (phase == kZNetRbTipHold && u < v);
    bool replay_now = false;
    if (t > u) {
        rb_prefresh_seal_range(seat, u + 1, t);
        if (local >= 0 && local != seat) rb_prefresh_seal_range(local, u + 1, t);
        // The row of the mismatch is refreshed too. It may lie before the new ticks, and it is the
        // one the peer corrected.
        rb_prefresh_seal_range(seat, m, m);
        if (!znet_rb_extend_target(rb, t)) return;
        if (phase == kZNetRbTipHold) znet_rb_set_phase(rb, kZNetRbTipHold);
        // Rows must be signed after the refresh and the extension, and exported after that, or the
        // peers would receive the old contents.
        znet_rb_resign_slot_range(rb, seat, u + 1, t);
        znet_rb_resign_slot_range(rb, seat, m, m);
        rb_export_local_seals();
        fprintf(stderr, "tessary: rb tip-extend FOLLOW epoch=%u %u→%u slot=%d rereplay=%d\n", epoch_now(), u,
                t, seat, again ? 1 : 0);
        if (again && phase == kZNetRbTipHold) {
            // Several extensions during one hold lead to one replay. Going from 100 to 103 and
            // then to 106 keeps 100 as the start, and the lowest mismatch seen is kept as well. A
            // mismatch of 0 counts as none.
            if (!g_rb.tip_hold_rereplay_pending) {
                g_rb.tip_hold_rereplay_pending = true;
                g_rb.tip_hold_rereplay_from = g_rb.tip_extend_from_tick = u;
            }
            if (m && (!g_rb.tip_hold_rereplay_mismatch || m < g_rb.tip_hold_rereplay_mismatch))
                g_rb.tip_hold_rereplay_mismatch = m;
            fprintf(stderr, "tessary: rb tip-extend FOLLOW rereplay DEFER epoch=%u from=%u tip=%u slot=%d\n",
                    epoch_now(), g_rb.tip_hold_rereplay_from, t, seat);
        } else if (again) {
            replay_now = true;
        } else if (phase == kZNetRbVerify) {
            // The machine stands at the old tip with its ticks replayed, so it can simply go on. A
            // target raised from 100 to 103 resumes at 101 without loading a snapshot.
            g_rb.tip_extend_from_tick = u;
            g_rb.pending_load_valid = g_rb.tip_extend_rereplay = g_rb.pending_resume_valid = false;
            g_rb.episode_snap_applied = true;
            znet_rb_set_phase(rb, kZNetRbReplay);
            znet_session_set_sim_tick(rb_session(), u + 1);
            // If the rows for the first tick are not there yet, it is not armed here.
            if (rb_rows_ready(u + 1)) rb_arm_replay_tick(u + 1);
            fprintf(stderr, "tessary: rb tip-extend FOLLOW Verify→Replay epoch=%u %u→%u first=%u (no snap)\n",
                    epoch_now(), u, t, u + 1);
            return;
        } else if (phase != kZNetRbTipHold) {
            return;
        }
    } else {
        rb_prefresh_seal_range(seat, m, m);
        znet_rb_resign_slot_range(rb, seat, m, m);
        rb_export_local_seals();
        fprintf(stderr, "tessary: rb tip-extend FOLLOW epoch=%u %u→%u slot=%d rereplay=%d\n", epoch_now(), u,
                t, seat, 1);
        if (phase == kZNetRbTipHold) {
            // The replay starts at the corrected tick, or right after the tip if none was named.
            // Deferred marks are dropped, because this replay is scheduled now.
            const uint32_t from = m ? m : u + 1;
            g_rb.tip_hold_rereplay_pending = false;
            g_rb.tip_hold_rereplay_from = g_rb.tip_hold_rereplay_mismatch = 0;
            g_rb.tip_extend_from_tick = from - 1;
            fprintf(stderr,
                    "tessary: rb tip-extend FOLLOW flush-rereplay epoch=%u prefer_plus=%u tip=%u slot=%d\n",
                    epoch_now(), from, t, seat);
            rb_schedule_episode_rereplay(from);
        } else {
            replay_now = true;
        }
    }
    if (replay_now) {
        // Before replay began the sealed rows are all there is to change.
        if (phase == kZNetRbReplay || phase == kZNetRbVerify) {
            const uint32_t from = m ? m : u + 1;
            g_rb.tip_extend_from_tick = from - 1;
            // A repeated request for the same target is skipped while a repair already runs;
            // restarting on each copy of the notice could keep the replay from finishing.
            if (t == u && phase == kZNetRbReplay &&
                (g_rb.tip_extend_rereplay || g_rb.tip_extend_prime_tick)) {
                fprintf(stderr,
                        "tessary: rb tip-extend FOLLOW rereplay SKIP epoch=%u prefer_plus=%u tip=%u (already "
                        "repairing)\n",
                        epoch_now(), from, t);
            } else {
                rb_schedule_episode_rereplay(from);
                fprintf(stderr,
                        "tessary: rb tip-extend FOLLOW rereplay epoch=%u %u→%u prefer_plus=%u (phase=%u)\n",
                        epoch_now(), u, t, from, phase);
            }
        }
        // The hold lasts at least one runway past the new tip, and quiet time gathered before the
        // change does not count.
        g_rb.tip_hold_until = std::max(g_rb.tip_hold_until, t + run);
        g_rb.tip_hold_quiet_t0_ms = 0;
        g_rb.tip_hold_block_quiet = false;
        fflush(stderr);
        return;
    }
    if (znet_rb_get_phase(rb) == kZNetRbTipHold) {
        g_rb.tip_hold_until = std::max(g_rb.tip_hold_until, t + run);
        // This count feeds the verdict on the hold, which commits when extensions keep coming.
        g_rb.tip_hold_coalesce_n++;
        g_rb.tip_hold_block_quiet = false;
    }
    fflush(stderr);
}

// A BEGIN kept back to be followed later (while this seat's own episode
// runs, or until a realignment has resumed), said once per epoch.
void log_kept_begin(uint32_t epoch, uint32_t l, uint32_t t, bool own_episode) {
    if (g_rb.stash_logged_epoch == int64_t(epoch)) return;
    g_rb.stash_logged_epoch = epoch;
    if (own_episode)
        fprintf(stderr,
                "tessary: rb BEGIN stashed epoch=%u load=%u target=%u (local episode still active — apply "
                "when idle)\n",
                epoch, l, t);
    else
        fprintf(stderr,
                "tessary: rb BEGIN stashed epoch=%u load=%u target=%u (realignment not resumed yet)\n", epoch,
                l, t);
}

}  // namespace

bool rb_begin_epoch_aborted(uint32_t epoch) {
    // A mark of 0 means no abort from that initiator. Otherwise each of its epochs below the mark
    // is over; epochs of other initiators have marks of their own.
    const uint32_t end = g_rb.aborted_epoch_end[epoch & 7u];
    return end != 0 && epoch < end;
}

void rb_begin_follower(uint32_t epoch, uint32_t m, uint32_t l, uint32_t t, int seat, uint8_t flags,
                       bool joining) {
    ZNetRollback* rb = g_rb.rb;
    if (!rb || !rb_session()) return;
    if (rb_begin_epoch_aborted(epoch)) {
        if (g_rb.aborted_begin_logged_epoch != int64_t(epoch)) {
            g_rb.aborted_begin_logged_epoch = epoch;
            fprintf(stderr, "tessary: rb follow IGNORED epoch=%u load=%u — its initiator aborted it\n", epoch,
                    l);
        }
        return;
    }
    uint32_t sim = rb_sim_tick();
    if (znet_rb_is_active(rb) && epoch == epoch_now() && l == znet_rb_get_load_tick(rb)) {
        const uint32_t u = znet_rb_get_target_tick(rb);
        // The same epoch and load with a higher target, or with the replay flag at the same
        // target, changes the running episode. Other repeats go on and are dropped further down.
        if (t > u || (t == u && (flags & 2))) {
            follow_extend(m, t, seat, flags);
            return;
        }
    }
    // A held tip is already verified, so it is finalised to make room for the new episode instead
    // of keeping the BEGIN waiting.
    if (znet_rb_is_tip_holding(rb) && epoch != epoch_now()) {
        fprintf(stderr, "tessary: rb tip-hold yield FOLLOW new epoch=%u (was epoch=%u) — tip-hold commit\n",
                epoch, epoch_now());
        rb_finalize_tip_hold();
    }
    if (znet_rb_is_active(rb)) {
        // Both sides began at once: the lower initiator seat wins.
        const uint32_t p = epoch & 7u, o = epoch_now() & 7u;
        const uint32_t phase = znet_rb_get_phase(rb);
        if (epoch != epoch_now() && p != o && !znet_rb_is_from_peer_notify(rb)) {
            // Yielding is possible only before the replay has begun. Later the peer's BEGIN is
            // stashed below and followed when this episode is over.
            if ((phase == kZNetRbBegun || phase == kZNetRbAwaitBaseline) && p < o) {
                fprintf(stderr,
                        "tessary: rb tie-break YIELD our epoch=%u to peer epoch=%u (slot %u beats %u%s)\n",
                        epoch_now(), epoch, p, o, g_rb.episode_snap_applied ? "; post-snap" : "");
                // Our episode's snapshot may stand loaded already: the
                // machine realigns to the winner's load tick, which the
                // episode followed next loads again. Realigned to our own
                // load tick, it would drop the winner's snapshot with every
                // later one, refuse its episode and set off aborts on every
                // seat that leave the copies realigned to different ticks.
                const bool to_winner = g_rb.episode_snap_applied && g_rb.pending_resume_valid &&
                                       !g_rb.live_realign_pending && l < sim &&
                                       rbe_snap_ring_has(g_rb.snaps, l);
                g_rb.abort_keeps_loaded_state = to_winner;
                g_rb.abort_from_peer = false;
                // The winner's episode replays our correction only if this
                // seat follows it and loads below it; until then it stays
                // asked for.
                np_defer_rewind(znet_rb_get_mismatch_tick(rb), znet_rb_get_corrected_slot(rb));
                psx_netplay_rb_abort("tie-break yield (dual initiation)", 0);
                if (to_winner) rb_schedule_live_realign(l, "tie-break yield after its snapshot load");
                clear_cooldown("tie-break yield");
                // A realignment moved the tick the winner's load is judged by.
                sim = rb_sim_tick();
            } else if (o < p) {
                // The losing peer repeats its BEGIN until it has yielded, so copies are only
                // counted and the total is printed with the next win.
                if (g_rb.tie_win_ours == epoch_now() && g_rb.tie_win_peer == epoch) {
                    ++g_rb.tie_win_repeats;
                    return;
                }
                if (g_rb.tie_win_repeats)
                    fprintf(stderr, "tessary: rb tie-break WIN (suppressed %u repeats)\n",
                            g_rb.tie_win_repeats);
                g_rb.tie_win_ours = epoch_now();
                g_rb.tie_win_peer = epoch;
                g_rb.tie_win_repeats = 0;
                fprintf(
                    stderr,
                    "tessary: rb tie-break WIN our epoch=%u over peer epoch=%u (slot %u beats %u) — drop\n",
                    epoch_now(), epoch, o, p);
                return;
            }
        }
        if (znet_rb_is_active(rb)) {
            // After a yield the episode is no longer active and the BEGIN goes on below. If it
            // still runs, a copy of its own notice or of the last commit is dropped, and anything
            // else is stashed; the newest stashed BEGIN replaces an older one.
            if (epoch == epoch_now() || int64_t(epoch) == g_rb.last_commit_epoch) return;
            g_rb.stash_begin = {true, epoch, m, l, t, seat, flags};
            log_kept_begin(epoch, l, t, true);
            return;
        }
    }
    if (psx_netplay_rb_live_resume_waiting()) {
        // A realignment stands loaded and waits to resume at its next tick.
        // Begun now, the episode would drop that resume, and the guest would
        // run on from the code it stood in before the load, over the
        // restored state. The BEGIN waits until the guest has resumed.
        (joining ? g_rb.join : g_rb.stash_begin) = {true, epoch, m, l, t, seat, flags};
        log_kept_begin(epoch, l, t, false);
        return;
    }
    if (int64_t(epoch) == g_rb.last_commit_epoch) {
        // Answered with a refusal and not with silence, so that a peer still running this epoch
        // learns that it is over here.
        follow_refuse(epoch, m, l, seat, "already committed (zombie epoch)");
        return;
    }
    // A load before the agreed tick would undo what the seats have settled. A joining BEGIN is
    // exempt: its load was ahead when it arrived, and the agreed tick may have passed it during
    // the wait.
    if (g_rb.agreed_valid && rb_follow_floor(seat) > l && !joining) {
        char why[64];
        snprintf(why, sizeof why, "behind agreed tip=%u (zombie load)", rb_follow_floor(seat));
        follow_refuse(epoch, m, l, seat, why);
        return;
    }
    // Media: a plain BEGIN waits out the lockstep unless it needs a heal
    // keyframe; without media keyframes no episode reaches into media.
    const bool media_bit = (flags & kBeginMediaKf) != 0;
    const bool kf_on = netplay_media_kf_enabled() != 0;
    const bool want_heal = netplay_media_want_heal_kf(m, l) != 0;
    {
        const bool lockstep = psx_netplay_rb_lockstep_no_invent() != 0;
        const char* hold = psx_netplay_rb_fmv_desync_hold() ? " [DESYNC hold]" : "";
        char why[96];
        if (!media_bit && lockstep && !(want_heal && kf_on)) {
            snprintf(why, sizeof why, "FMV lockstep%s", hold);
            return follow_refuse(epoch, m, l, seat, why);
        }
        if (!media_bit && !kf_on && netplay_media_heal_kf_needed(m, l)) {
            NetplayMediaView mv;
            netplay_media_view(&mv);
            snprintf(why, sizeof why, "FMV media-range (lo=%u hi=%u settle_until=%u)", mv.media_lo,
                     mv.media_hi, mv.settle_until);
            char line[192];
            snprintf(line, sizeof line, "tessary: rb follow REFUSED epoch=%u load=%u mismatch=%u — %s", epoch,
                     l, m, why);
            return follow_refuse(epoch, m, l, seat, why, line);
        }
        if (media_bit && !kf_on) {
            if (lockstep) {
                snprintf(why, sizeof why, "FMV lockstep%s", hold);
                return follow_refuse(epoch, m, l, seat, why);
            }
            char line[128];
            snprintf(
                line, sizeof line,
                "tessary: rb follow REFUSED epoch=%u — MEDIA-KF disabled but peer requested media episode",
                epoch);
            return follow_refuse(epoch, m, l, seat, "MEDIA-KF disabled but peer requested media episode",
                                 line);
        }
    }
    // After a chained commit the pinned tip stands in for the snapshot, but only if pin, agreed
    // tick and load are all the same tick.
    const bool pin_skip = g_rb.skip_snap && g_rb.agreed_valid && l == g_rb.agreed_through && g_rb.pin_valid &&
                          g_rb.pin_tick == l;
    // A plain BEGIN becomes a keyframe episode by our own wish for a heal
    // keyframe only on the seat that ships keyframes: elsewhere it would
    // wait for a keyframe the initiator, whose episode is plain, never has
    // sent, and both copies would wait for each other until the match ended.
    const bool keyframe_episode = media_bit || (want_heal && rb_local_seat() <= 0);
    // The agreed tick's pinned state serves a load the ring no longer holds
    // (an episode cut short drops the ring's snapshots it had not run again,
    // the tip among them). Refused, the initiator heard a frontier at its
    // own load, took this side for ahead, and its correction was never run.
    const bool from_pin = g_rb.agreed_valid && l == g_rb.agreed_through && g_rb.pin_valid &&
                          g_rb.pin_tick == l && g_rb.pin_data && l < sim;
    // Tried in order: a chain tip or keyframe needs no ring entry, the pinned agreed tick serves
    // next, a load still ahead waits, and a load already passed without a state is refused.
    if (!rbe_snap_ring_has(g_rb.snaps, l) && (pin_skip || keyframe_episode)) {
        fprintf(stderr, "tessary: rb follow skip-snap load=%u (ownership chain tip)\n", l);
    } else if (!rbe_snap_ring_has(g_rb.snaps, l) && from_pin) {
        fprintf(stderr, "tessary: rb follow load=%u from the pinned agreed tick (not in the ring)\n", l);
    } else if (!rbe_snap_ring_has(g_rb.snaps, l)) {
        if (l >= sim) {
            if (!(g_rb.join.valid && g_rb.join.epoch == epoch))
                fprintf(
                    stderr,
                    "tessary: rb follow DEFER epoch=%u load=%u — not reached yet (sim=%u); joining when it "
                    "arrives\n",
                    epoch, l, sim);
            // The load tick has not been played here yet, so no state for it can exist. The BEGIN
            // waits and the pump takes it up once sim is past the load; repeats just refresh the
            // entry.
            g_rb.join = {true, epoch, m, l, t, seat, flags};
            return;
        }
        char why[64];
        snprintf(why, sizeof why, "snap missing (ring count=%u newest=%u)", psx_netplay_rb_snap_count(),
                 rbe_snap_ring_newest_tick(g_rb.snaps));
        follow_refuse(epoch, m, l, seat, why);
        return;
    }
    // This side must vouch for the load: the agreed tick, else the
    // hash-confirmed one (no check when either is older than the ring).
    if (g_rb.b.hc) znet_hc_heal_stale_gap(g_rb.b.hc);
    rb_heal_agreed_watermark_if_aged_out();
    rb_advance_agreed_watermark_from_hc();
    {
        const uint32_t oldest = rbe_snap_ring_oldest_tick(g_rb.snaps);
        bool check = false;
        uint32_t f = 0;
        if (g_rb.agreed_valid) {
            check = g_rb.agreed_through >= oldest;
            f = g_rb.agreed_through;
        } else if (g_rb.b.hc) {
            const uint32_t r = znet_hc_resolved_through(g_rb.b.hc);
            check = znet_hc_confirm_through(g_rb.b.hc, r) && r >= oldest;
            f = r;
        }
        // With an agreed tick of 300 and a load of 305 the BEGIN is refused, unless the resolved
        // mark already reaches 305. When media is involved it is let through, because the keyframe
        // replaces the unconfirmed state.
        f = std::max(f, znet_rb_resolved_through(rb));
        if (check && f < l && kf_on &&
            (media_bit || netplay_media_tick_unsafe(l) || netplay_media_tick_unsafe(m))) {
            fprintf(stderr,
                    "tessary: rb follow MEDIA-KF allow load=%u past frontier=%u (keyframe reconciles)\n", l,
                    f);
        } else if (check && f < l) {
            char why[64];
            snprintf(why, sizeof why, "past frontier=%u (unconfirmed tip)", f);
            follow_refuse(epoch, m, l, seat, why);
            return;
        }
    }
    // The bits above the seat are a running counter. Keeping ours no lower than the peer's (83
    // gives 10) stops the seats' numbering from drifting apart.
    if ((epoch >> 3) > g_rb.epoch) g_rb.epoch = epoch >> 3;
    ZNetRollbackEpisode ep{};
    ep.epoch_id = epoch;
    ep.mismatch_tick = m;
    ep.load_tick = l;
    ep.target_tick = t;
    ep.corrected_seat = seat;
    ep.origin = 0;
    // Marks this side as the follower: it ignores refusals meant for the initiator and waits for
    // the GO before it replays.
    ep.from_peer_notice = 1;
    ep.corr_flags = flags & 1u;
    znet_rb_begin_episode(rb, &ep);
    znet_sched_note_episode_boundary();
    rb_clear_episode_wire_state();
    rb_reset_handshake();
    // A keyframe episode as decided above; a short media BEGIN right after
    // media, loading below its mismatch, is the heal of that fork.
    if (keyframe_episode) netplay_media_kf_episode_begin(0);
    const bool heal = media_bit && l <= t && t <= l + 4 && l < m && psx_netplay_rb_post_fmv_heal_eligible();
    netplay_media_set_heal_mark(heal ? 1 : 0, m);
    // The replay may not run past the target the initiator named; rb_ownership_step reads this as
    // its upper bound.
    g_rb.replay_catchup_cap = t;
    g_rb.episode_snap_applied = g_rb.pending_resume_valid = g_rb.empty_span_verify_pending = false;
    g_rb.needs_advance = false;
    // Accepting a BEGIN ends the repetition of an earlier refusal, which could otherwise reach the
    // peer after this side has followed.
    g_rb.nack_pending = false;
    if (g_rb.stash_begin.valid && g_rb.stash_begin.epoch == epoch) g_rb.stash_begin.valid = false;
    if (!znet_rb_seal_inputs(rb, l, t)) {
        psx_netplay_rb_abort("follow: seal span refused", 1);
        return;
    }
    // Starts the seal timeout in the pump; from here the peers have 4000 ms without progress to
    // deliver their rows.
    g_rb.seal_wait_ms = rb_now_ms();
    rb_export_local_seals();
    fprintf(
        stderr,
        "tessary: rb follow epoch=%u mismatch=%u load=%u target=%u media_kf=%d (snaps=%u local_slot=%d)\n",
        epoch, m, l, t, keyframe_episode ? 1 : 0, psx_netplay_rb_snap_count(), rb_local_seat());
    fflush(stderr);
    // Rows that came before the BEGIN are applied once the own span is sealed. If they complete
    // the set, the baseline step starts now; otherwise early baselines are only recorded, since
    // the replay cannot be entered from this phase.
    apply_stashed_seals();
    if (znet_rb_get_phase(rb) == kZNetRbBegun) {
        if (znet_rb_all_peer_seal_rows_complete(rb))
            rb_enter_awaiting_baseline();
        else
            apply_stashed_baseline();
    }
}

// Must be called often, since all waits, repeats and timeouts are driven from here. It takes in
// messages first, then serves the phase that results, and follows kept BEGINs last, when no
// episode runs.
void psx_netplay_rb_pump(void) {
    ZNetRollback* rb = g_rb.rb;
    ZNetSession* s = rb_session();
    if (!g_rb.bound || !s || !rb) return;
    rb_media_pump_steps();
    uint32_t resolved = 0;
    // Peers' resolved marks come before the notices, so that a BEGIN taken below is judged by the
    // newest of them.
    while (znet_session_take_rb_resolved(s, &resolved))
        rb_apply_peer_resolved(znet_session_rb_last_take_from(s), resolved);
    if (g_rb.b.hc) znet_hc_heal_stale_gap(g_rb.b.hc);
    rb_advance_agreed_watermark_from_hc();
    {
        // Our resolved mark again while the peers have not caught up.
        const uint64_t hb = g_rb.peer_resolved_hb_last_ms, at = rb_now_ms();
        // Repeated every 100 ms. A last stamp later than the present time also triggers a send, so
        // a clock that went back does not silence it.
        if (g_rb.local_advertised_through && g_rb.peer_resolved_through < g_rb.local_advertised_through &&
            (hb == 0 || hb > at || at - hb > 99))
            rb_advertise_agreed_resolved(g_rb.local_advertised_through);
    }
    // Notices come first because a BEGIN may start the episode that rows and baselines behind it
    // belong to; those can then be applied directly instead of being stashed.
    take_sync_notices();
    take_seal_rows();
    take_baselines();
    rb_take_posts();
    if (znet_rb_get_phase(rb) == kZNetRbVerify && g_rb.local_post_sent && g_rb.peer_post_ok) rb_settle_post();

    // A refusal is repeated until the peer has surely seen it.
    if (g_rb.nack_pending) {
        if (g_rb.nack_sends < kNackSends) {
            send_nack();
            ++g_rb.nack_sends;
        } else {
            g_rb.nack_pending = false;
        }
    }
    // The phase is read after the intake, which may have begun, advanced or ended the episode.
    const uint64_t now = rb_now_ms();
    switch (znet_rb_get_phase(rb)) {
        case kZNetRbBegun: {
            if (!g_rb.last_seal_rexmit_ms || now - g_rb.last_seal_rexmit_ms >= kBurstGapMs) {
                g_rb.last_seal_rexmit_ms = now ? now : 1;
                rb_export_local_seals();
            }
            rb_maybe_rexmit_begin();
            // Only seats whose rows are still missing count here: progress of a peer that has
            // delivered must not extend the wait for one that has not.
            uint32_t waiting = 0;
            for (int seat = 0; seat < 8; ++seat)
                if ((peers() & (1u << seat)) && !znet_rb_peer_seal_rows_complete(rb, seat))
                    waiting |= 1u << seat;
            if (peers_progressed(waiting)) g_rb.seal_wait_ms = now;
            if (armed_since(g_rb.seal_wait_ms, kSealWaitMs))
                psx_netplay_rb_abort("seal timeout (peer missing snap / NACK lost)", 1);
            break;
        }
        case kZNetRbAwaitBaseline:
            apply_stashed_baseline();
            // The baseline step re-sends the BEGIN only once the load is
            // applied; a keyframe episode's load waits for the keyframe the
            // peer ships only after following, so the BEGIN goes out here.
            rb_maybe_rexmit_begin();
            rb_maybe_send_baseline();
            psx_netplay_rb_enter_replay();
            break;
        case kZNetRbReplay:
            // The baselines are still repeated during the replay, because a peer may be waiting
            // for the ready mark after this side has started.
            if (g_rb.local_bl_sent && !g_rb.local_post_sent) rb_maybe_send_baseline();
            psx_netplay_rb_poll_replay_stall();
            break;
        case kZNetRbVerify:
            if (!g_rb.local_post_sent || g_rb.peer_post_ok) break;
            // Abandoning the extension settles this episode's wait, so nothing more is sent or
            // timed for it in this call.
            if (rb_maybe_abandon_tip_extend()) break;
            if (!g_rb.post_wait_logged)
                fprintf(stderr, "tessary: rb verify wait peer POST core=%08x\n", g_rb.post_digest);
            g_rb.post_wait_logged = true;
            // Again at most every 40 ms, as the begin notice and the
            // baselines: the pump runs many times a frame while it waits.
            if (!g_rb.last_post_rexmit_ms || now - g_rb.last_post_rexmit_ms >= kBurstGapMs) {
                g_rb.last_post_rexmit_ms = now ? now : 1;
                znet_session_send_rb_post(s, epoch_now(), g_rb.post_target, g_rb.post_digest, g_rb.post_av,
                                          1);
            }
            if (!g_rb.verify_wait_ms) g_rb.verify_wait_ms = now ? now : 1;
            // A peer that plays on past the verified tick without its POST
            // arriving is not catching up: the wait runs out.
            if (peers_progressed(peers() & ~g_rb.post_q.reported, znet_sched_wire_for_sim(g_rb.post_target)))
                g_rb.verify_wait_ms = now ? now : 1;
            if (armed_since(g_rb.verify_wait_ms, kVerifyWaitMs))
                rb_abort_realign("verify timeout (peer POST missing)");
            break;
        case kZNetRbTipHold:
            if (rb_maybe_abandon_tip_extend()) break;
            tip_hold_decide();
            break;
        default:
            break;
    }
    // A BEGIN kept back while a realignment waits to resume is taken once
    // the guest has resumed.
    if (!znet_rb_is_active(rb) && !psx_netplay_rb_live_resume_waiting()) {
        if (g_rb.stash_begin.valid) {
            // Copied and cleared before the call, because rb_begin_follower may stash a BEGIN
            // again and that new entry must survive.
            const NetplayRbState::StashedBegin b = g_rb.stash_begin;
            g_rb.stash_begin.valid = false;
            if (int64_t(b.epoch) != g_rb.last_commit_epoch) {
                fprintf(stderr, "tessary: rb BEGIN unstash epoch=%u load=%u target=%u\n", b.epoch, b.load,
                        b.target);
                rb_begin_follower(b.epoch, b.mismatch, b.load, b.target, b.seat, b.flags, false);
            }
        }
        // Tested again because the stashed BEGIN may just have started an episode. The load must
        // lie before sim, so that its snapshot can exist.
        if (!znet_rb_is_active(rb) && g_rb.join.valid && g_rb.join.load < rb_sim_tick()) {
            const NetplayRbState::StashedBegin j = g_rb.join;
            g_rb.join.valid = false;
            if (int64_t(j.epoch) != g_rb.last_commit_epoch) {
                fprintf(stderr, "tessary: rb follow JOIN epoch=%u load=%u (sim=%u)\n", j.epoch, j.load,
                        rb_sim_tick());
                rb_begin_follower(j.epoch, j.mismatch, j.load, j.target, j.seat, j.flags, true);
            }
        }
    }
}

// Called from several places as a gate: it returns 0 while something is missing or after an abort,
// and 1 only when the replay was entered. All conditions are tested again each time, so an early
// call does no harm.
int psx_netplay_rb_enter_replay(void) {
    ZNetRollback* rb = g_rb.rb;
    ZNetSession* s = rb_session();
    if (!s || !rb || znet_rb_get_phase(rb) != kZNetRbAwaitBaseline) return 0;
    if (!g_rb.episode_snap_applied || !g_rb.local_bl_sent || !g_rb.peer_bl_ok) return 0;
    if (!znet_rb_all_peer_seal_rows_complete(rb)) {
        const uint64_t now = rb_now_ms();
        // Said once, and only after half a second, since rows normally arrive shortly after the
        // baselines.
        if (!g_rb.seal_rows_wait_logged && g_rb.bl_handshake_ms && now - g_rb.bl_handshake_ms >= 500) {
            g_rb.seal_rows_wait_logged = true;
            const uint32_t base = znet_rb_get_seal_base_tick(rb);
            char seats[64] = "";
            size_t len = 0;
            for (int seat = 0; seat < rb_seat_count() && seat < 8; ++seat) {
                if (seat == rb_local_seat()) continue;
                char one[16];
                const int n = snprintf(one, sizeof one, " slot%d=%d", seat,
                                       znet_rb_peer_seal_rows_complete(rb, seat) ? 1 : 0);
                // Each entry takes eight characters, so six of them (48) fit under the limit of 52
                // and the text stays within its 64 bytes.
                if (n <= 0 || len + size_t(n) > 52) break;
                memcpy(seats + len, one, size_t(n) + 1);
                len += size_t(n);
            }
            fprintf(stderr, "tessary: rb waiting peer seal rows base=%u span=%u%s\n", base,
                    znet_rb_get_target_tick(rb) - base + 1, seats);
        }
        return 0;
    }
    const uint32_t l = znet_rb_get_load_tick(rb), t = znet_rb_get_target_tick(rb);
    // Every seat must have loaded the same machine: the core first, then
    // the picture and sound, then the rest (named part by part).
    char reason[160];
    if (g_rb.local_bl[0] != g_rb.peer_bl[0]) {
        snprintf(reason, sizeof reason, "baseline core mismatch local=%08x peer=%08x", g_rb.local_bl[0],
                 g_rb.peer_bl[0]);
        rb_abort_realign(reason);
        return 0;
    }
    if (g_rb.local_bl[1] != g_rb.peer_bl[1]) {
        snprintf(reason, sizeof reason, "baseline av mismatch local=%08x peer=%08x", g_rb.local_bl[1],
                 g_rb.peer_bl[1]);
        rb_abort_realign(reason);
        return 0;
    }
    if (g_rb.local_bl[2] != g_rb.peer_bl[2]) {
        snprintf(reason, sizeof reason,
                 "baseline ext mismatch local=%08x peer=%08x (aux=%08x cd=%08x spad=%08x dma=%08x sio=%08x)",
                 g_rb.local_bl[2], g_rb.peer_bl[2], netplay_aux_digest(), netplay_cdrom_digest(),
                 netplay_spad_digest(), netplay_dma_digest(), netplay_sio_digest());
        rb_abort_realign(reason);
        return 0;
    }
    g_rb.bl_matched = true;
    g_rb.episode_load_tick = l;
    const uint64_t now = rb_now_ms();
    // A peer that has not acknowledged yet but still advances gets a fresh budget, so slowness is
    // not taken for a lost connection.
    if (peers_progressed(znet_rb_quorum_not_ready(&g_rb.bl_q))) g_rb.bl_handshake_ms = now ? now : 1;
    const bool follower = znet_rb_is_from_peer_notify(rb);
    if (znet_rb_recommend_light_tip(rb)) {
        // With a single peer the light path starts without its acknowledgement. With several, each
        // has to be ready first, as one of them might not have loaded yet.
        if (!g_rb.peer_bl_ready && znet_rb_quorum_sole_seat(peers()) < 0) {
            baseline_burst(1);
            return 0;
        }
        g_rb.peer_bl_ready = true;
        baseline_burst(1);
        fprintf(stderr,
                "tessary: rb light-tip skip wait load=%u target=%u (still emitted ready/GO for asymmetric "
                "peer)\n",
                l, t);
    } else {
        // The follower acknowledges and waits for the initiator's GO; the
        // initiator waits for every acknowledgement, then sends the GO.
        const uint32_t budget = psx_netplay_rb_ready_budget_ms(g_rb.rtt_ema_ms);
        // The budget follows the measured round trip and runs from the first baseline sent, or
        // from the last progress seen.
        const bool late = g_rb.bl_handshake_ms && now - g_rb.bl_handshake_ms >= budget;
        baseline_burst(follower || g_rb.peer_bl_ready ? 1 : 0);
        if (!g_rb.peer_bl_ready) {
            if (late && follower) {
                fprintf(stderr, "tessary: rb ready timeout — abort (no initiator GO) waited=%ums budget=%u\n",
                        unsigned(now - g_rb.bl_handshake_ms), budget);
                rb_abort_realign("ready timeout (initiator never sent GO)");
            } else if (late) {
                fprintf(stderr,
                        "tessary: rb ready timeout — abort (no peer ready-ACK) waited=%ums budget=%u\n",
                        unsigned(now - g_rb.bl_handshake_ms), budget);
                rb_abort_realign("ready timeout (peer never ACK'd baseline)");
            }
            return 0;
        }
    }
    // The ticks after the load are about to be run again, so their earlier hashes no longer count
    // and confirmation starts behind the load.
    if (g_rb.b.hc) znet_hc_prime_after(g_rb.b.hc, l);
    znet_rb_set_phase(rb, kZNetRbReplay);
    // The POST state is cleared on entry because rb_take_posts accepts POSTs from this phase on;
    // clearing it later would lose one from a faster peer.
    g_rb.local_post_sent = g_rb.peer_post_ok = false;
    znet_rb_quorum_reset(&g_rb.post_q, peers(), epoch_now());
    // With the target at the load there is nothing to replay, and the loaded state is verified
    // itself. If the guest has yet to resume, the verify waits for it.
    if (t < l + 1) {
        znet_session_set_sim_tick(s, l);
        g_rb.needs_advance = false;
        fprintf(
            stderr,
            "tessary: rb replay empty span load=target=%u (resume_pending=%d peer_ready=%d follower=%d)\n", l,
            g_rb.pending_resume_valid ? 1 : 0, g_rb.peer_bl_ready ? 1 : 0, follower ? 1 : 0);
        if (!g_rb.pending_resume_valid) {
            rb_enter_verify_at_tip(l);
        } else {
            // The resume verifies once the guest stands at the tip.
            g_rb.empty_span_verify_pending = true;
            fprintf(stderr, "tessary: rb empty span defer verify (flush_resume will POST)\n");
        }
        return 1;
    }
    // The loaded state already contains tick l, so the replay starts at l + 1. That tick is armed
    // only if its rows are ready.
    znet_session_set_sim_tick(s, l + 1);
    if (rb_rows_ready(l + 1)) rb_arm_replay_tick(l + 1);
    fprintf(stderr,
            "tessary: rb replay %u..%u (first_arm=%u resume_pending=%d peer_ready=%d follower=%d "
            "hc_primed_after=%u)\n",
            l + 1, t, g_rb.needs_advance ? l + 1 : 0u, g_rb.pending_resume_valid ? 1 : 0,
            g_rb.peer_bl_ready ? 1 : 0, follower ? 1 : 0, l);
    fflush(stderr);
    return 1;
}

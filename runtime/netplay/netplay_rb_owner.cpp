// Ownership of a verified tip: back to live play, a hold at the tip, or a
// new episode chained at once when confirmed inputs already reach well past
// the tip (within a budget of hops and ticks); and, while replaying, the
// step that raises the target towards the confirmed frontier.

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "net/znet_sched.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_rb_helpers.h"
#include "netplay/netplay_rb_state.h"
#include "netplay/netplay_session.h"

namespace {

using netplay_rb_helpers::kKindCommit;

// A decimal setting in lo..hi, else the fallback (read on every call: the
// tests change them).
uint32_t env_in(const char* name, uint32_t lo, uint32_t hi, uint32_t fallback) {
    const char* v = getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    // Trailing characters and values outside the range give the fallback, so "12x" is not read as
    // 12. A number too large for strtoul comes back as ULONG_MAX and fails the upper bound.
    const unsigned long n = strtoul(v, &end, 10);
    if (*end || n < lo || n > hi) return fallback;
    return uint32_t(n);
}

using netplay_rb_helpers::epoch_now;

// A stashed BEGIN of the epoch now ending would only start the finished episode again. One of
// another epoch stays, for the pump to follow once idle.
void drop_stash_of_epoch() {
    if (g_rb.stash_begin.valid && g_rb.stash_begin.epoch == epoch_now()) g_rb.stash_begin.valid = false;
}

// How far the confirmed frontier must lie past the tip before a chain is worth starting. A delay
// of 2, also assumed when none is bound, gives 6; 8 gives 7 and 10 gives 9; a negative delay
// counts as 0.
uint32_t min_ahead() {
    const uint32_t d = g_rb.b.input_delay ? uint32_t(std::max(*g_rb.b.input_delay, 0)) : 2;
    return env_in("PSX_RB_CHAIN_MIN_AHEAD", 1, 64, d < 8 ? 6 : d - 1);
}

// Commits the verified tip as a hold's commit would, keeping it loadable
// for the chained episode.
void chain_commit(uint32_t t) {
    ZNetRollback* rb = g_rb.rb;
    g_rb.episode_count++;
    rb_set_agreed(t, std::min(znet_rb_get_load_tick(rb), t));
    rb_advertise_agreed_resolved(t);
    g_rb.last_commit_epoch = epoch_now();
    drop_stash_of_epoch();
    // The tip travels in the load field, where take_sync_notices reads it. Three copies are
    // harmless, since the receiver skips a commit of the same epoch that does not go further.
    for (int i = 0; i < 3 && rb_session(); ++i)
        znet_session_send_rb_sync(rb_session(), epoch_now(), 0, t, 0, 0, kKindCommit, 0);
    // A pin the verify already made for this tip is reused; otherwise one is taken from the CPU
    // now, while the machine stands at the tip.
    bool pinned = g_rb.pin_valid && g_rb.pin_tick == t;
    if (pinned) {
        fprintf(stderr, "tessary: rb ownership chain keep verify pin tip=%u bytes=%zu\n", t,
                size_t(g_rb.pin_size));
    } else if (rb_pin_baseline_from_cpu(t)) {
        pinned = true;
    } else {
        fprintf(stderr, "tessary: rb ownership chain tip=%u — CPU pin FAILED (skip-snap disabled)\n", t);
    }
    // The pin must outlive the reset of the episode state.
    const bool pin_valid = g_rb.pin_valid;
    const uint32_t pin_tick = g_rb.pin_tick;
    const uint64_t pin_size = g_rb.pin_size;
    znet_rb_session_reset(rb);
    rb_clear_tip_fields();
    g_rb.needs_advance = g_rb.episode_snap_applied = g_rb.empty_span_verify_pending = false;
    rb_clear_episode_wire_state();
    rb_reset_handshake();
    rb_clear_episode_realign_state();
    g_rb.pin_valid = pin_valid;
    g_rb.pin_tick = pin_tick;
    g_rb.pin_size = pin_size;
    // Lets the next episode load from the pin even if the ring has no snapshot of the tip;
    // rb_begin_follower checks the same pin and agreed tick before relying on it.
    g_rb.skip_snap = pinned && g_rb.pin_valid && g_rb.pin_tick == t;
    // Set on the first hop only, since the tick budget is measured from where the chain began and
    // not from the latest tip.
    if (!g_rb.chain_origin_tip) g_rb.chain_origin_tip = t;
    g_rb.chain_hops++;
    znet_sched_note_episode_boundary();
}

}  // namespace

void rb_clear_chain(void) {
    g_rb.chain = g_rb.skip_snap = false;
    g_rb.chain_frontier = g_rb.chain_hops = g_rb.chain_origin_tip = 0;
}

// Ends the episode by its present state: a hold is finalised, a running episode is passed through
// a hold and finalised, or committed directly if the hold did not take. With no episode left, only
// the agreed tick, its notice and the episode boundary remain to be booked.
void rb_ownership_exit_to_live(uint32_t t, uint32_t frontier, const char* why, bool suppress) {
    fprintf(stderr, "tessary: rb ownership Live tip=%u frontier=%u (%s) — no TipHold\n", t, frontier, why);
    // A heal keyframe episode ends here: its fork is kept live in the
    // platform keep-live mode, or accepted past the tick that mode keeps.
    netplay_media_heal_live(t, g_rb.last_begin_mismatch >= 0 ? 1 : 0,
                            g_rb.last_begin_mismatch >= 0 ? uint32_t(g_rb.last_begin_mismatch) : 0u);
    drop_stash_of_epoch();
    g_rb.replay_catchup_cap = 0;
    g_rb.chain_hops = g_rb.chain_origin_tip = 0;
    if (znet_rb_is_tip_holding(g_rb.rb)) {
        rb_finalize_tip_hold();
    } else if (znet_rb_is_active(g_rb.rb)) {
        rb_enter_tip_hold(t);
        if (znet_rb_is_tip_holding(g_rb.rb))
            rb_finalize_tip_hold();
        else
            rb_commit_episode(t, false);
    } else {
        g_rb.episode_count++;
        rb_set_agreed(t, t);
        rb_advertise_agreed_resolved(t);
        znet_sched_note_episode_boundary();
    }
    if (suppress) {
        const uint32_t ticks = env_in("PSX_RB_CHAIN_SUPPRESS_TICKS", 0, 256, 48);
        const uint32_t ms = env_in("PSX_RB_CHAIN_SUPPRESS_MS", 0, 5000, 800);
        // A budget exit at tip 1000 with the defaults blocks chains until tip 1048 and for 800 ms.
        // A setting of 0 leaves that mark off, and the marks work independently.
        g_rb.chain_suppress_until_tip = ticks ? t + ticks : 0;
        g_rb.chain_suppress_until_ms = ms ? rb_now_ms() + ms : 0;
        fprintf(stderr, "tessary: rb ownership chain suppress until tip=%u +%ums (from tip=%u)\n", t + ticks,
                ms, t);
    }
    fflush(stderr);
}

// Picks what follows a matching POST. With a lead of 6 and tip 100, a frontier of 107 or more may
// chain, 101 to 106 goes live, and 100 or less holds the tip. Light and heal episodes go live
// before this is looked at.
void rb_ownership_on_post_match(uint32_t t) {
    const uint32_t c = psx_netplay_rb_confirmed_frontier(t + 1);
    if (g_rb.peer_ahead_light_episode) {
        fprintf(stderr, "tessary: rb peer-ahead light tip=%u frontier=%u → Live (no ownership chain)\n", t,
                c);
        g_rb.peer_ahead_light_episode = false;
        rb_ownership_exit_to_live(t, c, "peer-ahead light", false);
        return;
    }
    {
        NetplayMediaKf kf;
        netplay_media_kf_flags(&kf);
        if (kf.heal) {
            fprintf(stderr, "tessary: rb post-FMV heal KF tip=%u frontier=%u → Live (no ownership chain)\n",
                    t, c);
            rb_ownership_exit_to_live(t, c, "post-FMV heal KF", false);
            return;
        }
    }
    const uint32_t ahead = min_ahead();
    if (t + ahead < c) {
        // Fewer and shorter chains while media runs.
        const bool media = psx_netplay_rb_fmv_media_active() != 0;
        const uint32_t max_hops = env_in("PSX_RB_CHAIN_MAX_HOPS", 0, 64, media ? 1 : 2);
        const uint32_t max_ticks = env_in("PSX_RB_CHAIN_MAX_TICKS", 1, 512, media ? 8 : 48);
        const uint64_t now = rb_now_ms();
        const bool tip_mark = g_rb.chain_suppress_until_tip > t;
        const bool time_mark = g_rb.chain_suppress_until_ms && now < g_rb.chain_suppress_until_ms;
        if (tip_mark || time_mark) {
            fprintf(stderr,
                    "tessary: rb ownership chain SUPPRESS tip=%u frontier=%u min_ahead=%u (until_tip=%u) → "
                    "Live\n",
                    t, c, ahead, g_rb.chain_suppress_until_tip);
            // Passing false leaves the marks as they are; setting them again here would push the
            // pause on with each tip it stops.
            rb_ownership_exit_to_live(t, c, "chain suppress", false);
            return;
        }
        g_rb.chain_suppress_until_tip = 0;
        g_rb.chain_suppress_until_ms = 0;
        // The origin must not lie past the tip, or the unsigned subtraction for the span would
        // wrap and exhaust the budget at once.
        const bool origin = g_rb.chain_origin_tip && g_rb.chain_origin_tip <= t;
        const uint32_t span = origin ? t - g_rb.chain_origin_tip : 0;
        // With two hops allowed, a third is refused; a hop limit of 0 turns that test off. The
        // exit asks for suppression, so the next tip does not open a new chain straight away.
        if ((max_hops && g_rb.chain_hops >= max_hops) || (origin && span >= max_ticks)) {
            fprintf(stderr,
                    "tessary: rb ownership chain BUDGET tip=%u frontier=%u hops=%u span=%u (max_hops=%u "
                    "max_ticks=%u) → Live\n",
                    t, c, g_rb.chain_hops, span, max_hops, max_ticks);
            rb_ownership_exit_to_live(t, c, "chain budget", true);
            return;
        }
        chain_commit(t);
        const int local = rb_local_seat();
        // Only seat 0, or a side without a seat, starts the next episode. The others have
        // committed the same tip and wait for its BEGIN, so the seats do not start rival episodes.
        if (local != 0 && local >= 0) {
            fprintf(stderr,
                    "tessary: rb ownership chain tip=%u frontier=%u — wait FOLLOW (slot %d; skip-snap pin=%d "
                    "hop=%u)\n",
                    t, c, local, g_rb.skip_snap ? 1 : 0, g_rb.chain_hops);
            fflush(stderr);
            return;  // the pump follows a stashed BEGIN once idle
        }
        // The chain marks hold just for the call to begin the rewind and are cleared after it,
        // whether it succeeds or not.
        g_rb.chain = true;
        g_rb.chain_frontier = c;
        const uint32_t m = std::min(c, t + 1);
        fprintf(
            stderr,
            "tessary: rb ownership chain tip=%u frontier=%u mismatch=%u (Replay owns catch-up — no TipHold; "
            "skip-snap pin=%d hop=%u)\n",
            t, c, m, g_rb.skip_snap ? 1 : 0, g_rb.chain_hops);
        const int seat = rb_seat_count() >= 2 ? 1 : std::max(local, 0);
        if (!psx_netplay_rb_begin_rewind(m, seat)) {
            fprintf(stderr, "tessary: rb ownership chain FAILED tip=%u frontier=%u — tip-hold\n", t, c);
            g_rb.skip_snap = false;
            g_rb.replay_catchup_cap = 0;
            g_rb.chain_hops = g_rb.chain_origin_tip = 0;
            // The episode was committed already: nothing to hold.
        }
        g_rb.chain = false;
        g_rb.chain_frontier = 0;
        fflush(stderr);
        return;
    }
    if (c <= t) {
        fprintf(stderr, "tessary: rb ownership final tip=%u frontier=%u min_ahead=%u → tip-hold\n", t, c,
                ahead);
        g_rb.replay_catchup_cap = 0;
        g_rb.chain_hops = g_rb.chain_origin_tip = 0;
        drop_stash_of_epoch();
        rb_enter_tip_hold(t);
        return;
    }
    fprintf(stderr, "tessary: rb ownership final tip=%u frontier=%u min_ahead=%u → Live (confirmed ahead)\n",
            t, c, ahead);
    rb_ownership_exit_to_live(t, c, "final confirmed ahead", false);
}

void rb_ownership_step(void) {
    ZNetRollback* rb = g_rb.rb;
    if (!rb || znet_rb_get_phase(rb) != kZNetRbReplay) return;
    const uint32_t s = rb_sim_tick(), tip = znet_rb_get_target_tick(rb);
    const uint32_t c = psx_netplay_rb_confirmed_frontier(s + 1);
    // Nothing to gain unless the confirmed frontier lies past both the current tick and the
    // target.
    if (std::max(s, tip) >= c) return;
    // Base plus 23 keeps the span at 24 ticks counting the base. With base 100 and frontier 140
    // the end is 123, and a catch-up cap of 110 lowers it to 110.
    uint32_t end = std::min(c, znet_rb_get_seal_base_tick(rb) + 23);
    if (g_rb.replay_catchup_cap) end = std::min(end, g_rb.replay_catchup_cap);
    if (tip >= end) return;
    const int local = rb_local_seat();
    const int seats = rb_seat_count();
    const int seat = seats < 2 ? local : (local == 0 ? 1 : 0);
    // Rows for the new ticks are refreshed before the target is raised, so the longer span is
    // replayed with the confirmed inputs. If the raise is refused, the target stays and the
    // verified tip may chain instead.
    rb_prefresh_seal_range(seat, tip + 1, end);
    if (seats > 1 && local >= 0) rb_prefresh_seal_range(local, tip + 1, end);
    if (znet_rb_can_extend_target(rb, end)) {
        fprintf(stderr, "tessary: rb ownership extend sim=%u target %u→%u frontier=%u\n", s, tip, end, c);
        psx_netplay_rb_tip_extend(end, seat);
    } else {
        fprintf(
            stderr,
            "tessary: rb ownership extend blocked sim=%u target=%u want=%u frontier=%u (chunk Verify will "
            "chain)\n",
            s, tip, end, c);
    }
}

// Realignment after a failed episode: the pinned baseline (a state blob of
// one tick kept outside the snapshot ring), the choice of the tick both
// sides still trust, the live realignment that loads it and clamps every
// newer piece of evidence, and the abort classification with its fork cap,
// streaks and cooldowns; also the honouring of a peer's abort.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

// Decides what happens to local state once a rollback episode fails. rb_abort_realign sorts the
// failure by searching its reason text, lowers the fork cap, picks a tick through
// rb_pick_realign_tip, sends the abort and then queues a load. Local aborts, peer aborts and
// realign requests all queue that load through rb_schedule_live_realign, which only records it in
// g_rb; nothing here performs the load. A pin or ring snapshot must exist for the tick before any
// evidence is clamped, because clamping discards everything newer. State is shared through g_rb,
// and several helpers return 0 both for "tick 0" and for "nothing", so callers check again with
// has().
constexpr uint32_t kStormCooldown = 600;

bool has(uint32_t t) { return g_rb.snaps && rbe_snap_ring_has(g_rb.snaps, t) != 0; }
// The cap is exclusive and 0 means no cap: with a cap of 120, tick 119 passes and 120 does not.
bool below_cap(uint32_t t) { return g_rb.bl_fork_cap == 0 || t < g_rb.bl_fork_cap; }

// Copies a blob into the pin of the tick; the pin's buffer is kept between
// pins and grows only for a larger blob.
bool make_pin(uint32_t tick, const uint8_t* data, uint64_t size) {
    if (!data || size == 0) return false;
    // The larger buffer is allocated before the old one is freed, so a failed malloc leaves the
    // previous pin intact and still valid.
    if (size > g_rb.pin_cap) {
        auto* grown = static_cast<uint8_t*>(malloc(size_t(size)));
        if (!grown) return false;
        free(g_rb.pin_data);
        g_rb.pin_data = grown;
        g_rb.pin_cap = size;
    }
    memcpy(g_rb.pin_data, data, size_t(size));
    g_rb.pin_size = size;
    g_rb.pin_tick = tick;
    g_rb.pin_valid = true;
    return true;
}

// The number after `key` in a reason text, 0 when absent.
uint32_t number_after(const char* why, const char* key) {
    const char* p = why ? strstr(why, key) : nullptr;
    return p ? uint32_t(strtoul(p + strlen(key), nullptr, 10)) : 0;
}

using netplay_rb_helpers::raise_cooldown;

// The wire class and realign tick are stored first so that they are already in place when
// psx_netplay_rb_abort runs.
void abort_with(int cls, uint32_t realign, const char* why) {
    g_rb.abort_wire_class = cls;
    g_rb.abort_wire_realign_tick = realign;
    psx_netplay_rb_abort(why, cls);
}

}  // namespace

// Walks down from the smaller of the tick and the newest snapshot, since the ring may have holes.
// With oldest 5, newest 12 and no snapshot at 9, asking for 9 tests 9, then returns 8. A result of
// 0 may mean tick 0 or no snapshot at all; has(0) tells them apart.
uint32_t rb_newest_snap_at_or_below(uint32_t tick) {
    if (!g_rb.snaps || rbe_snap_ring_count(g_rb.snaps) == 0) return 0;
    const uint32_t oldest = rbe_snap_ring_oldest_tick(g_rb.snaps);
    for (uint32_t t = std::min(tick, rbe_snap_ring_newest_tick(g_rb.snaps)) + 1; t-- > oldest;) {
        if (has(t)) return t;
        if (t == 0) break;
    }
    return 0;
}

// Only invalidates the pin. The buffer and its capacity stay for the next make_pin; rb_pin_release
// is the one that gives the memory back.
void rb_pin_free(void) {
    g_rb.pin_size = 0;
    g_rb.pin_tick = 0;
    g_rb.pin_valid = false;
}

void rb_pin_release(void) {
    rb_pin_free();
    free(g_rb.pin_data);
    g_rb.pin_data = nullptr;
    g_rb.pin_cap = 0;
}

// Saves the CPU state into the ring first and pins the bytes read back from there, so pin and ring
// entry are identical. Returns 0 if a binding, the resume pc, the save or the pin fails.
int rb_pin_baseline_from_cpu(uint32_t tick) {
    CPUState* cpu = rb_cpu();
    if (!cpu || !g_rb.b.bios_word || !g_rb.b.entry_word || !g_rb.snaps) return 0;
    const uint32_t pc = psx_netplay_rb_pick_resume_pc(cpu, cpu->pc);
    if (!pc) return 0;
    // The resume pc goes into a copy, so the running CPU keeps its own pc while the snapshot gets
    // one it can be resumed from.
    CPUState copy = *cpu;
    copy.pc = pc;
    // The ring holds the same state at the tick; everything after it is a
    // future this state does not have.
    if (!netplay_snap_ring_save(g_rb.snaps, tick, &copy, *g_rb.b.bios_word, *g_rb.b.entry_word)) return 0;
    uint64_t size = 0;
    const uint8_t* blob = rbe_snap_ring_peek(g_rb.snaps, tick, &size);
    if (!make_pin(tick, blob, size)) return 0;
    // Newer snapshots are dropped only once the pin has succeeded.
    const uint32_t dropped = rbe_snap_ring_drop_after(g_rb.snaps, tick);
    g_rb.auth_snap_through = std::max(g_rb.auth_snap_through, tick);
    const uint32_t core = netplay_core_digest(&copy);
    const uint32_t state = rb_state_core_digest(&copy);
    // Compares the saved state with the digest audited for the same tick. The substituted pc can
    // make them differ, which is logged once per tick and does not reject the pin.
    if (g_rb.resim_audit_valid && g_rb.resim_audit_sim == tick && g_rb.resim_audit_core != state &&
        g_rb.pin_skew_logged_tick != int64_t(tick)) {
        g_rb.pin_skew_logged_tick = tick;
        fprintf(stderr,
                "tessary: rb PIN-SKEW tick=%u pin_core=%08x fin_core=%08x live_pc=0x%08x snap_pc=0x%08x — pc "
                "substitution shifts digest at save\n",
                tick, state, g_rb.resim_audit_core, cpu->pc, pc);
    }
    fprintf(
        stderr,
        "tessary: rb baseline pinned from CPU tick=%u bytes=%zu core=%08x (ring refresh; dropped_after=%u)\n",
        tick, size_t(size), core, dropped);
    return 1;
}

void rb_pin_baseline_from_ring(uint32_t tick) {
    uint64_t size = 0;
    const uint8_t* blob = g_rb.snaps ? rbe_snap_ring_peek(g_rb.snaps, tick, &size) : nullptr;
    if (!make_pin(tick, blob, size)) return;
    fprintf(stderr, "tessary: rb baseline pinned tick=%u bytes=%zu\n", tick, size_t(size));
}

// Candidates in order of preference: the matched pin, the load tick of the active episode, the
// agreed tick, then the newest snapshot under the fork cap. Each must lie below the cap, and all
// but the pin need a ring snapshot. Without a cap the last choice is not tried, so the result can
// be 0 even though the ring has entries.
int rb_pick_realign_tip(uint32_t* out) {
    if (!out) return 0;
    if (g_rb.bl_matched) {
        if (g_rb.pin_valid && below_cap(g_rb.pin_tick)) return *out = g_rb.pin_tick, 1;
        const uint32_t l = znet_rb_get_load_tick(g_rb.rb);
        if (znet_rb_is_active(g_rb.rb) && below_cap(l) && has(l)) return *out = l, 1;
    }
    if (g_rb.agreed_valid && below_cap(g_rb.agreed_through) && has(g_rb.agreed_through))
        return *out = g_rb.agreed_through, 1;
    if (g_rb.bl_fork_cap && g_rb.bl_fork_cap > 0) {
        const uint32_t t = rb_newest_snap_at_or_below(g_rb.bl_fork_cap - 1);
        // Tick 0 is a legitimate answer only if the ring really holds it.
        if (t || has(0)) {
            fprintf(stderr, "tessary: rb realign tip below fork cap %u → %u\n", g_rb.bl_fork_cap, t);
            return *out = t, 1;
        }
    }
    return 0;
}

// Everything is clamped downwards, never raised. For t=100, an agreed tick of 130 becomes 100
// while one of 90 stays; the snapshot at 100 itself survives, as only later ones are dropped.
void rb_realign_invalidate_evidence(uint32_t t) {
    if (g_rb.b.hc) znet_hc_prime_after(g_rb.b.hc, t);
    if (g_rb.agreed_valid && g_rb.agreed_through > t) g_rb.agreed_through = t;
    g_rb.agreed_low = std::min(g_rb.agreed_low, t);
    g_rb.peer_resolved_through = std::min(g_rb.peer_resolved_through, t);
    for (uint32_t& f : g_rb.peer_frontier) f = std::min(f, t);
    g_rb.local_advertised_through = std::min(g_rb.local_advertised_through, t);
    const uint32_t dropped = g_rb.snaps ? rbe_snap_ring_drop_after(g_rb.snaps, t) : 0;
    g_rb.auth_snap_through = std::min(g_rb.auth_snap_through, t);
    fprintf(stderr, "tessary: rb realign evidence clamp tick=%u (snaps_dropped=%u)\n", t, dropped);
}

// Queues the load of tick t and returns 1, or returns 0 with nothing changed when neither pin nor
// ring holds it.
int rb_schedule_live_realign(uint32_t t, const char* why) {
    const bool pin = g_rb.pin_valid && g_rb.pin_tick == t;
    if (!pin && !has(t)) {
        fprintf(stderr, "tessary: rb realign SKIPPED tick=%u — snap missing (%s)\n", t, why);
        return 0;
    }
    g_rb.pending_load_tick = t;
    g_rb.pending_load_valid = true;
    g_rb.live_realign_pending = true;
    // A resume or tip extension left from the failed episode refers to the timeline being
    // abandoned, so both are cancelled.
    g_rb.pending_resume_valid = false;
    g_rb.tip_extend_rereplay = false;
    rb_realign_invalidate_evidence(t);
    // The blob is the state at t, so the next tick to simulate is t + 1.
    znet_session_set_sim_tick(rb_session(), t + 1);
    // A frame admitted before and still running runs on a state the load
    // replaces: its end is no tick (nor a digest or a snapshot of one).
    g_np.admitted = false;
    fprintf(stderr, "tessary: rb realign queued tick=%u → sim=%u pin=%d (%s)\n", t, t + 1, pin ? 1 : 0, why);
    fflush(stderr);
    return 1;
}

// Loads the newest state strictly before t. With t=100, a ring snapshot at 90 and a pin at 95, the
// pin wins; a pin at 80 loses to the ring. If the ring has nothing, n is 0 and the scheduler makes
// the final check for tick 0.
int psx_netplay_rb_realign_before(uint32_t t, const char* why) {
    if (!g_rb.bound || !t) return 0;
    const uint32_t n = rb_newest_snap_at_or_below(t - 1);
    const bool pin = g_rb.pin_valid && g_rb.pin_tick < t && g_rb.pin_tick > n;
    return rb_schedule_live_realign(pin ? g_rb.pin_tick : n, why);
}

// The wording of the reason steers the whole function: "baseline", "resim core", "FMV media",
// "post " and "desync" are matched as substrings, and "sim=" and "load=" are parsed for ticks.
// Changing such a text at a caller changes the classification.
void rb_abort_realign(const char* why) {
    ZNetRollback* rb = g_rb.rb;
    // Read on entry, because scheduling a realign moves the session's sim tick back and the
    // cooldowns must count from where play stood.
    const uint32_t live = rb_sim_tick();
    const bool fmv = why && strstr(why, "FMV media");
    const bool baseline = why && strstr(why, "baseline");
    const bool resim = why && strstr(why, "resim core");
    const bool post = why && strstr(why, "post ");
    const bool diverge = baseline || resim || fmv || post || (why && strstr(why, "desync"));
    const uint32_t load = znet_rb_get_load_tick(rb);

    // The fork cap: the next episode must load below a tick known to fork.
    uint32_t cand = 0;
    if (fmv)
        cand = load ? load : number_after(why, "load=");
    else if (baseline)
        cand = load;
    // The cap only moves down: after 300, a fork at 280 lowers it to 280, while one at 290 changes
    // nothing.
    if (cand && below_cap(cand)) {
        g_rb.bl_fork_cap = cand;
        fprintf(stderr, "tessary: rb fork cap — next load must be < %u (%s)\n", cand,
                fmv ? "FMV media load" : "baseline mismatch there");
    }

    if (resim) {
        const uint32_t s = number_after(why, "sim=");
        // An unknown tick counts as a repeat. Divergences at 500, 500, 510 give streaks of 1, 2,
        // 1.
        if (!s || s == g_rb.resim_diverge_tick)
            g_rb.resim_diverge_streak++;
        else
            g_rb.resim_diverge_streak = 1;
        g_rb.resim_diverge_tick = s;
        NetplayMediaView mv;
        netplay_media_view(&mv);
        NetplayMediaKf kf;
        netplay_media_kf_flags(&kf);
        if (kf.heal || mv.platform_nondet) {
            // A heal keyframe episode diverging again: the keyframe itself
            // was good, the platforms differ past it. Keep that pin live.
            fprintf(stderr,
                    "tessary: rb §114 resim diverge during heal sim=%u load=%u — keep matched pin (no load-1 "
                    "realign)\n",
                    s, load);
            // A cap equal to this load tick would forbid the very state being kept, so it is
            // lifted.
            if (g_rb.bl_fork_cap == load) g_rb.bl_fork_cap = 0;
            psx_netplay_rb_abort(why, g_rb.abort_wire_class);
            netplay_media_platform_nondet_enter(load, s, live, "resim diverge during heal");
            if (has(load)) rb_schedule_live_realign(load, "§114 platform nondet keep pin");
            fflush(stderr);
            return;
        }
        if (load && below_cap(load)) {
            g_rb.bl_fork_cap = load;
            fprintf(stderr, "tessary: rb fork cap — next load must be < %u (resim diverge there)\n", load);
        }
        // Tried only on the first divergence at a tick that was not already the heal's fork, which
        // keeps a failed heal from requesting itself again.
        if (g_rb.resim_diverge_streak == 1 && mv.heal_fork != s && mv.loop_count == 0 &&
            psx_netplay_rb_post_fmv_heal_eligible()) {
            // Right after media: the next episode ships seat 0's snapshot
            // instead of replaying into the fork again.
            fprintf(
                stderr,
                "tessary: rb post-FMV heal escalate (resim diverge sim=%u load=%u — next begin apply-only "
                "KF)\n",
                s, load);
            // Undoes the cap that may have been set just above, since the heal is meant to use
            // this load tick again.
            if (g_rb.bl_fork_cap == load) g_rb.bl_fork_cap = 0;
            psx_netplay_rb_request_post_fmv_heal_kf();
            abort_with(1, 0, why);
            g_rb.rewind_cooldown_until = 0;
            fprintf(stderr, "tessary: rb rewind cooldown cleared (%s)\n", "post-FMV heal escalate");
            fflush(stderr);
            // Seat 0 begins the heal; the other seats follow its BEGIN.
            if (rb_local_seat() <= 0) psx_netplay_rb_begin_rewind(s, rb_seat_count() > 1 ? 1 : 0);
            return;
        }
        if (g_rb.resim_diverge_streak > 1) {
            fprintf(stderr,
                    "tessary: rb DESYNC — resim diverge storm sim=%u (%u× same tick; matched baseline "
                    "nondeterminism) — §114 keep-live KF stream, cooldown %u ticks\n",
                    s, g_rb.resim_diverge_streak, kStormCooldown);
            abort_with(2, 0, why);
            if (g_rb.bl_fork_cap == load) g_rb.bl_fork_cap = 0;
            netplay_media_platform_nondet_enter(load, s, live, "resim diverge storm");
            if (has(load)) rb_schedule_live_realign(load, "§114 resim storm keep pin");
            raise_cooldown(live + kStormCooldown, "DESYNC resim diverge storm");
            return;
        }
    } else {
        g_rb.resim_diverge_streak = 0;
    }

    // Chosen before the abort is sent, because the picker looks at whether the episode is still
    // active and at its load tick.
    uint32_t r = 0;
    const bool found = rb_pick_realign_tip(&r) != 0;
    if (post && znet_rb_is_active(rb)) rb_log_post_divergence(why);

    // Repeated baseline forks on one key stop realigning.
    if (baseline) {
        const uint32_t key = g_rb.bl_fork_cap ? g_rb.bl_fork_cap : r;
        if (g_rb.fork_streak && key == g_rb.fork_streak_tick) {
            g_rb.fork_streak++;
        } else {
            g_rb.fork_streak = 1;
            g_rb.fork_streak_tick = key;
        }
        // Three mismatches on the same key still realign; the fourth gives up, sends class 2 with
        // no realign tick and leaves the live state running.
        if (g_rb.fork_streak > 3) {
            fprintf(stderr,
                    "tessary: rb DESYNC — unrecoverable fork at tick=%u (%u consecutive baseline mismatches: "
                    "%s) — "
                    "keep-live, cooldown %u ticks\n",
                    key, g_rb.fork_streak, why, kStormCooldown);
            abort_with(2, 0, why);
            raise_cooldown(live + kStormCooldown, "DESYNC fork storm");
            return;
        }
    } else if (!g_rb.bl_fork_cap) {
        g_rb.fork_streak = g_rb.fork_streak_tick = 0;
    }

    char text[224];
    int cls = 1;
    // A "post " failure with a usable tick is class 0: it realigns at once and clears the cooldown
    // rather than raising it.
    if (post && found) {
        g_rb.bl_mismatch_streak = 0;
        cls = 0;
        abort_with(0, r, why);
        rb_schedule_live_realign(r, why);
        g_rb.rewind_cooldown_until = 0;
        g_rb.promote_sweep = false;
        snprintf(text, sizeof text, "%s (live=%u streak=%u class=%d)", why, live, g_rb.bl_mismatch_streak,
                 cls);
        fprintf(stderr, "tessary: rb rewind cooldown cleared (%s)\n", text);
    } else if (found) {
        if (diverge) {
            g_rb.bl_mismatch_streak++;
            // The first divergence is class 1 with 24 ticks of cooldown, further ones in a row
            // class 2 with 48. At live=1000 that means 1024, then 1048.
            cls = g_rb.bl_mismatch_streak >= 2 ? 2 : 1;
        } else {
            g_rb.bl_mismatch_streak = 0;
        }
        abort_with(cls, r, why);
        rb_schedule_live_realign(r, why);
        snprintf(text, sizeof text, "%s (live=%u streak=%u class=%d)", why, live, g_rb.bl_mismatch_streak,
                 cls);
        raise_cooldown(live + (cls == 2 ? 48 : 24), text);
        if (baseline) znet_sched_arm_absurd_invent_catchup();
    } else {
        // No tick is left to trust, so nothing is loaded: class 3, realign tick 0 and the longer
        // cooldown of 90 ticks.
        g_rb.bl_mismatch_streak++;
        cls = 3;
        abort_with(3, 0, why);
        if (baseline && g_rb.bl_fork_cap)
            fprintf(stderr, "tessary: rb realign SKIPPED — no snap below fork cap %u (%s); keep-live\n",
                    g_rb.bl_fork_cap, why);
        snprintf(text, sizeof text, "%s (live=%u streak=%u class=%d)", why, live, g_rb.bl_mismatch_streak,
                 cls);
        raise_cooldown(live + 90, text);
    }
    fflush(stderr);
}

// Returns 1 when a load was queued for the peer's tick a, or for the nearest older snapshot. The
// local fork cap still applies: a=200 with a cap of 180 searches from 179 down.
int rb_honor_peer_abort_realign(uint32_t a, bool follow, const char* why) {
    if (!g_rb.rb || a == 0 || !g_rb.snaps) return 0;
    // A cap of 1 would leave only tick 0 to search.
    if (g_rb.bl_fork_cap == 1) return 0;
    const uint32_t limit = g_rb.bl_fork_cap ? std::min(a, g_rb.bl_fork_cap - 1) : a;
    const uint32_t n = rb_newest_snap_at_or_below(limit);
    if (!has(n)) return 0;
    const bool baseline = why && strstr(why, "baseline");
    // This side had agreed further than the peer did, so the agreement is taken back to a, along
    // with resolved ticks and any pin beyond it. The scheduler then clamps it further, to n.
    if (g_rb.agreed_valid && g_rb.agreed_through > a) {
        fprintf(
            stderr,
            "tessary: rb peer abort realign honor %u (snap=%u, agreed was %u — unilateral tip rolled back)\n",
            a, n, g_rb.agreed_through);
        g_rb.agreed_through = a;
        g_rb.agreed_low = std::min(a, n);
        znet_rb_demote_resolved_through(g_rb.rb, a);
        if (g_rb.b.hc) znet_hc_prime_after(g_rb.b.hc, a);
        if (g_rb.pin_valid && g_rb.pin_tick > a) rb_pin_free();
        // Stops rb_pick_realign_tip from preferring the pin or load tick of a baseline match that
        // no longer holds.
        g_rb.bl_matched = false;
        rb_schedule_live_realign(n, why);
        if (baseline) znet_sched_arm_absurd_invent_catchup();
        return 1;
    }
    const uint32_t live = rb_sim_tick();
    if (follow) {
        fprintf(stderr, "tessary: rb peer abort realign follow %u (snap=%u)\n", a, n);
        rb_schedule_live_realign(n, why);
    } else if (live > n + 1) {
        fprintf(stderr, "tessary: rb peer abort realign live-ahead %u (snap=%u live=%u)\n", a, n, live);
        rb_schedule_live_realign(n, why);
        if (live > n + 8) znet_sched_arm_absurd_invent_catchup();
    } else {
        return 0;
    }
    if (baseline) znet_sched_arm_absurd_invent_catchup();
    return 1;
}

// Forgets the pin, streaks, cap and nack floor, so old forks no longer limit which tick may be
// loaded. The pin buffer stays allocated, and agreed ticks and cooldowns are not touched.
void rb_clear_episode_realign_state(void) {
    rb_pin_free();
    g_rb.bl_mismatch_streak = g_rb.fork_streak = g_rb.fork_streak_tick = 0;
    g_rb.resim_diverge_streak = g_rb.resim_diverge_tick = 0;
    g_rb.bl_fork_cap = 0;
    g_rb.peer_nack_floor = 0;
}

// 0 means that no cap is set.
int np_rb_fork_cap(void) { return int(g_rb.bl_fork_cap); }

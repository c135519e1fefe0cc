// Frame commits: after each admitted frame the machine's state digest is
// recorded, sent to the peers and noted in the hash confirmation; the peers'
// commits are taken on every pump; the first divergence is logged once and
// ends a delay-sync match with a named exit reason instead of playing on out
// of step, while a rollback host answers a divergence that persists with a
// state-resync rewind, and a rollback match whose divergence no repair heals
// within a bounded time ends with the same reason. In rollback mode a tick
// that ran on a guessed remote input keeps its commit back until the guess
// is confirmed (or the replay that corrects it commits the tick again).
//
// The digest committed for a tick is the core and CD-ROM digest; on every
// 32nd tick the sound (SPU, its CD-audio input and the MDEC) joins it, so a
// sound state that parts between the machines is a divergence too.

#include <stdio.h>

#include <algorithm>

#include "base/crc32.h"
#include "devices/mdec.h"
#include "devices/spu.h"
#include "gpu/core/gpu.h"
#include "netplay/netplay_digest.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_rb.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"

namespace {

struct PartEntry {
    uint32_t tick;
    NetplayCoreDigestParts core;
    uint32_t av, cd, spu, mdec, aux;
    bool valid;
    bool held;        // ran on a guess: not noted or sent yet
    uint32_t ran_on;  // the remote inputs it ran on, when held
};
PartEntry g_parts[128];
// The first tick that ran on a guess the peer's input has since
// contradicted, until a replay runs it again (-1: none). A digest of that
// tick or a later live one is of a future that is not the match's.
int64_t g_commit_wrong_guess = -1;
// Past this many ticks after it, live digests go out again, so that
// confirmation goes on comparing even when no replay comes.
constexpr uint32_t kCommitWrongGuessTicks = 64;
NetplayForkWatch g_fork = {-1, 0, 0};
bool g_first_logged;
int64_t g_heal_logged = -1;  // the frontier the last heal line named

// An open divergence of a rollback match: the mismatched tick it began at,
// the latest one, where agreement resumed after it, and the limits by which
// a repair must have made the machines agree again: a count of ticks of
// play and a span of host time, whichever comes first. Ticks alone would
// let a match that repairs slow its play (to a dozen ticks a second) run
// broken for half a minute; host time alone lets a starved copy give up
// while its peer has healed. Every copy sees the divergence within a round
// trip of the others and reaches the same verdict at about the same time;
// the first to end takes its peers with it (a peer leaving during an open
// divergence leaves over it). Ticks inside media spans move the tick limit
// on (no repair may start there); host time runs on. At a limit a copy
// whose frontier already shows agreement again waits a little longer for
// the agreed run its peer may have seen first; and a copy that healed that
// late takes a peer's departure shortly after as the peer giving up on the
// divergence.
constexpr uint32_t kHealLimitTicks = 360;  // six seconds of play
constexpr uint32_t kHealGraceTicks = 60;
constexpr uint64_t kHealLimitMs = 7000;
constexpr uint64_t kHealGraceMs = 1000;
constexpr uint32_t kHealedAfterTicks = 16;
struct DivergenceWatch {
    bool open;
    uint64_t since_ms;
    uint32_t first_tick, last_tick;
    uint32_t limit_tick, last_sim;
    uint64_t limit_ms;
    bool resumed;
    uint32_t resumed_from;
};
DivergenceWatch g_watch;
// Until this tick of play, or this host time, a peer leaving is taken as
// leaving over the divergence that healed just before (-1 / 0: none).
int64_t g_late_heal_until = -1;
uint64_t g_late_heal_until_ms = 0;

// Whether a remote seat's input of the tick is still a guess.
bool runs_on_guess(uint32_t t) {
    for (int seat = 0; seat < g_np.seat_count; ++seat) {
        if (seat == g_np.local_seat || !(g_np.peer_mask & (1u << seat))) continue;
        ZNetInputFrame f{};
        if (znet_ih_get(&g_np.history, seat, t, &f) && f.valid && f.predicted) return true;
    }
    return false;
}

// The remote seats' inputs of the tick as the history holds them now.
uint32_t remote_inputs_sig(uint32_t t) {
    uint32_t words[16] = {};
    int n = 0;
    for (int seat = 0; seat < g_np.seat_count && n < 16; ++seat) {
        if (seat == g_np.local_seat || !(g_np.peer_mask & (1u << seat))) continue;
        ZNetInputFrame f{};
        if (znet_ih_get(&g_np.history, seat, t, &f) && f.valid) {
            words[n] =
                uint32_t(f.buttons) | uint32_t(uint8_t(f.stick_x)) << 16 | uint32_t(uint8_t(f.stick_y)) << 24;
            words[n + 1] = uint32_t(f.pad_type) | uint32_t(f.analog2) << 8 | uint32_t(f.analog3) << 16;
        }
        n += 2;
    }
    return crc32_compute(words, sizeof words);
}

// Held digests whose guesses were confirmed since, oldest first: one whose
// tick now holds other inputs than it ran on is dropped with every held one
// after it, and the guess is noted wrong.
void settle_held_guesses() {
    uint32_t order[128];
    int n = 0;
    for (const PartEntry& e : g_parts)
        if (e.valid && e.held) order[n++] = e.tick;
    std::sort(order, order + n);
    for (int i = 0; i < n; ++i) {
        const PartEntry& e = g_parts[order[i] % 128];
        if (runs_on_guess(e.tick)) return;
        if (remote_inputs_sig(e.tick) == e.ran_on) continue;
        if (g_commit_wrong_guess < 0 || int64_t(e.tick) < g_commit_wrong_guess) g_commit_wrong_guess = e.tick;
        for (int j = i; j < n; ++j) g_parts[order[j] % 128].held = g_parts[order[j] % 128].valid = false;
        return;
    }
}

// The digest a tick commits: its core and CD-ROM digests, with the sound
// parts on ticks that compute them.
uint32_t committed_digest(const PartEntry& e) {
    const uint32_t master[2] = {e.core.core, e.cd};
    if (e.tick % 32 != 0) return e.core.core;
    const uint32_t words[3] = {crc32_compute(master, sizeof master), e.aux, e.spu};
    return crc32_compute(words, sizeof words);
}

void note_and_send(uint32_t t, uint32_t core) {
    znet_hc_note_local(&g_np.hc, t, core);
    // In delay-sync the confirmations go out every tick and carry it.
    if (g_np.rollback)
        znet_session_send_rb_frame_commit(g_np.session, t, core);
    else
        znet_session_queue_frame_commit(g_np.session, t, core);
}

}  // namespace

bool netplay_fork_recovery_due(NetplayForkWatch* w, uint32_t t, uint32_t now, bool capped, bool first_seat) {
    if (!w) return false;
    if (w->fork_tick != int64_t(t)) {
        w->fork_tick = t;
        w->first_seen = now;
        return false;
    }
    if (now - w->first_seen < kNetplayForkPersistTicks * (first_seat ? 1u : 2u)) return false;
    const uint32_t spacing = capped ? 256u : 32u;
    const bool ready = w->last_attempt == 0 || w->last_attempt > now || now - w->last_attempt >= spacing;
    if (!ready) return false;
    w->last_attempt = now;
    return true;
}

void np_commit_reset(void) {
    g_watch = DivergenceWatch{};
    g_late_heal_until = -1;
    g_late_heal_until_ms = 0;
    g_first_logged = false;
    g_heal_logged = -1;
    g_commit_wrong_guess = -1;
    for (PartEntry& e : g_parts) e = PartEntry{};
    g_fork = NetplayForkWatch{-1, 0, 0};
    g_np.last_commit_tick = -1;
}

extern "C" void psx_netplay_hc_fork_recovery_restart(void) {
    const uint32_t now = znet_session_sim_tick(g_np.session);
    g_fork.first_seen = g_fork.last_attempt = now;
    fprintf(stderr, "tessary: rb hc-fork recovery restart (sim=%u — fresh persist)\n", now);
}

extern "C" void psx_netplay_hc_fork_recovery_clear(void) { g_fork = NetplayForkWatch{-1, 0, 0}; }

void np_emit_frame_commit(uint32_t t) {
    if (!g_np_cpu || !g_np.session) return;
    // Held at the tip the frames run on held inputs; their digests are not
    // the match's.
    if (g_np.rollback && psx_netplay_rb_tip_holding() && !psx_netplay_is_resimulating()) return;
    // Nor are the frames of full-motion video: through a movie the seats
    // prove they agree by their snapshots, and only a replayed tick commits.
    if (!(g_np.rollback && psx_netplay_is_resimulating()) && gpu_display_is_depth24() && mdec_recently_active(8))
        return;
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
        if (g_np.spu_parts) {
            SpuPartDigests spu{};
            spu_snapshot_part_digests(&spu);
            fprintf(stderr, "tessary: rb spu parts sim=%u regs=%08x voices=%08x tail=%08x\n", t, spu.regs,
                    spu.voices, spu.rest);
        }
    }
    // The boot check compares the tick-0 digests the seats send.
    if (t == 0 && g_np.rollback) psx_netplay_rb_boot_dig0_note_local(committed_digest(e));
    g_np.last_commit_tick = t;
    if (g_np.rollback) {
        settle_held_guesses();
        // A replay, or a live run from a loaded state, runs the ticks from
        // before the wrong guess again.
        if (g_commit_wrong_guess >= 0 && int64_t(t) <= g_commit_wrong_guess) g_commit_wrong_guess = -1;
        if (g_commit_wrong_guess >= 0 && !psx_netplay_is_resimulating()) {
            if (int64_t(t) <= g_commit_wrong_guess + kCommitWrongGuessTicks) {
                e.valid = false;
                return;
            }
            g_commit_wrong_guess = -1;
        }
    }
    // A digest of a guessed future is no evidence of a divergence: it waits
    // for the guess to be confirmed, and goes only if the guess was right.
    if (g_np.rollback && !psx_netplay_is_resimulating() && runs_on_guess(t)) {
        e.held = true;
        e.ran_on = remote_inputs_sig(t);
        return;
    }
    note_and_send(t, committed_digest(e));
    znet_hc_heal_stale_gap(&g_np.hc);
    np_check_core_diverge();
}

void np_flush_held_commits(void) {
    if (!g_np.session) return;
    settle_held_guesses();
    if (psx_netplay_rb_active() || psx_netplay_rb_load_pending()) return;
    // Oldest first, and only up to the first tick still on a guess.
    uint32_t order[128];
    int n = 0;
    for (const PartEntry& e : g_parts)
        if (e.valid && e.held) order[n++] = e.tick;
    if (!n) return;
    std::sort(order, order + n);
    bool sent = false;
    for (int i = 0; i < n; ++i) {
        PartEntry& e = g_parts[order[i] % 128];
        if (runs_on_guess(e.tick)) break;
        e.held = false;
        note_and_send(e.tick, committed_digest(e));
        sent = true;
    }
    if (!sent) return;
    znet_hc_heal_stale_gap(&g_np.hc);
    np_check_core_diverge();
}

void np_drain_peer_frame_commits(void) {
    if (!g_np.session) return;
    uint32_t tick, digest;
    while (znet_session_take_rb_frame_commit(g_np.session, &tick, &digest)) {
        const int seat = znet_session_rb_last_take_from(g_np.session);
        // A commit past an open extension's prime tick that disagrees with
        // (or precedes) our own replayed digest belongs to a future this
        // replay is rewriting.
        if (g_np.rollback && psx_netplay_rb_ignore_peer_frame_commit(tick, digest)) continue;
        if (tick == 0 && g_np.rollback) psx_netplay_rb_boot_dig0_note_peer(digest);
        if (znet_hc_peer_mask(&g_np.hc))
            znet_hc_note_peer_from(&g_np.hc, seat, tick, digest);
        else
            znet_hc_note_peer(&g_np.hc, tick, digest);
    }
    if (znet_hc_heal_stale_gap(&g_np.hc)) {
        const uint32_t r = znet_hc_resolved_through(&g_np.hc);
        if (int64_t(r) != g_heal_logged) {
            g_heal_logged = r;
            fprintf(stderr, "tessary: rb hash_confirm heal stale gap → resolved=%u\n", r);
        }
    }
    np_check_core_diverge();
}

namespace {

// The fork confirmation stops at: the tick after the frontier, or one past
// a gap the frontier cannot heal over because of it.
bool commit_peek_fork(uint32_t* t, uint32_t* local, uint32_t* peer) {
    return znet_hc_peek_mismatch(&g_np.hc, t, local, peer) ||
           znet_hc_peek_mismatch_past_gap(&g_np.hc, t, local, peer);
}

// A fork is not answered with a resync episode while media holds episodes
// back (unless a desync hold or the heal after media wants one), at a tick a
// media span leaves unsafe, or at a fork already accepted as the platforms'
// own divergence.
bool fork_recovery_held(uint32_t t) {
    NetplayMediaView mv{};
    netplay_media_view(&mv);
    if (mv.accepted_fork && mv.accepted_fork == t) return true;
    const bool media = psx_netplay_rb_fmv_defer_rewind() || psx_netplay_rb_lockstep_no_invent();
    if (media && !psx_netplay_rb_fmv_desync_hold() && !psx_netplay_rb_post_fmv_heal_eligible()) return true;
    return psx_netplay_rb_fmv_episode_unsafe(t) != 0;
}

}  // namespace

void np_check_core_diverge(void) {
    uint32_t t, local, peer;
    if (g_np.diverged) return;
    if (!commit_peek_fork(&t, &local, &peer)) {
        g_fork.fork_tick = -1;
        return;
    }
    if (g_np.rollback && psx_netplay_rb_abort_resim_core_mismatch(t, local, peer)) return;
    // A resync episode is only asked for while nothing else is repairing
    // the state: no episode, tip hold or queued load, and no cooldown. Any
    // seat that sees the fork asks (a fork only one seat sees is repaired
    // too); the first seat asks first.
    const bool repairing = psx_netplay_rb_active() || psx_netplay_rb_tip_holding() ||
                           psx_netplay_rb_load_pending() || psx_netplay_rb_rewind_suppressed();
    if (g_np.rollback && !g_np.spectator && !repairing && !fork_recovery_held(t)) {
        const uint32_t now = znet_session_sim_tick(g_np.session);
        const bool capped = np_rb_fork_cap() != 0;
        if (netplay_fork_recovery_due(&g_fork, t, now, capped, g_np.local_seat == 0)) {
            fprintf(stderr,
                    "tessary: rb hc-fork recovery begin t=%u (persisted %u ticks, no pad mispredict — state "
                    "resync episode%s)\n",
                    t, now - g_fork.first_seen, capped ? "; fork_cap backoff" : "");
            // Right after media the resync goes as a keyframe the peers
            // load whole.
            psx_netplay_rb_request_post_fmv_heal_kf();
            int toward = g_np.local_seat;
            for (int s = 0; s < g_np.seat_count; ++s)
                if (s != g_np.local_seat && (g_np.peer_mask & (1u << s))) {
                    toward = s;
                    break;
                }
            np_rb_begin_rewind(t, toward);
        }
    }
    if (g_first_logged && g_np.rollback) return;
    g_first_logged = true;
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
    // Rollback mode repairs a divergence; delay-sync cannot: the match ends.
    if (g_np.rollback) return;
    g_np.diverged = true;
    g_np.exit_tag = "netplay_desync";
}

void np_divergence_watch(void) {
    if (!g_np.rollback || !g_np.session || g_np.diverged) return;
    DivergenceWatch& w = g_watch;
    uint32_t t = 0, local = 0, peer = 0;
    const bool mismatch = commit_peek_fork(&t, &local, &peer);
    const uint32_t sim = znet_session_sim_tick(g_np.session);
    const uint64_t now = np_now_ms();
    if (mismatch) {
        if (!w.open) {
            w = DivergenceWatch{};
            w.open = true;
            w.since_ms = now;
            w.limit_ms = now + kHealLimitMs;
            w.first_tick = w.last_tick = t;
            w.limit_tick = t + kHealLimitTicks;
            w.last_sim = sim;
            g_late_heal_until = -1;
            g_late_heal_until_ms = 0;
            fprintf(stderr, "tessary: netplay divergence at tick %u — repairing (local=%08x peer=%08x)\n", t,
                    local, peer);
            fflush(stderr);
        }
        if (t > w.last_tick) w.last_tick = t;
        w.resumed = false;
    } else if (w.open) {
        // Healed once the machines agree on a run of ticks after the last
        // mismatch (a frontier that jumped there is counted from the jump).
        const uint32_t r = znet_hc_resolved_through(&g_np.hc);
        if (r > w.last_tick) {
            if (!w.resumed) {
                w.resumed = true;
                w.resumed_from = r;
            } else if (r >= w.resumed_from + kHealedAfterTicks) {
                fprintf(stderr,
                        "tessary: netplay divergence at tick %u healed (agreed through %u, %llu ms)\n",
                        w.first_tick, r, (unsigned long long)(now - w.since_ms));
                fflush(stderr);
                if (sim + kHealGraceTicks >= w.limit_tick)
                    g_late_heal_until = int64_t(w.limit_tick) + kHealGraceTicks;
                if (now + kHealGraceMs >= w.limit_ms) g_late_heal_until_ms = w.limit_ms + kHealGraceMs;
                w = DivergenceWatch{};
                return;
            }
        }
    }
    if (!w.open) return;
    // Ticks of media spans are waited out (the repair starts after them);
    // host time is not: streamed audio may play on for a whole level.
    if (sim > w.last_sim) {
        if (psx_netplay_rb_fmv_media_active()) w.limit_tick += sim - w.last_sim;
        w.last_sim = sim;
    }
    const bool ticks_up = sim >= w.limit_tick + (w.resumed ? kHealGraceTicks : 0);
    const bool time_up = now >= w.limit_ms + (w.resumed ? kHealGraceMs : 0);
    if (!ticks_up && !time_up) return;
    if (ticks_up)
        fprintf(
            stderr,
            "tessary: netplay divergence at tick %u not healed within %u ticks (last mismatch at tick %u, "
            "%llu ms) — ending the match\n",
            w.first_tick, kHealLimitTicks, w.last_tick, (unsigned long long)(now - w.since_ms));
    else
        fprintf(stderr,
                "tessary: netplay divergence at tick %u not healed within %llu ms (last mismatch at tick %u, "
                "%u ticks played) — ending the match\n",
                w.first_tick, (unsigned long long)kHealLimitMs, w.last_tick,
                sim > w.first_tick ? sim - w.first_tick : 0u);
    fflush(stderr);
    g_np.diverged = true;
    g_np.exit_tag = "netplay_desync";
}

int psx_netplay_divergence_open(void) {
    if (!g_np.session) return 0;
    if (g_np.diverged || g_watch.open) return 1;
    if (g_late_heal_until >= 0 && int64_t(znet_session_sim_tick(g_np.session)) < g_late_heal_until) return 1;
    return g_late_heal_until_ms && np_now_ms() < g_late_heal_until_ms ? 1 : 0;
}

// Rollback-mode admission of a live tick: the local input is prepared and
// sent, each remote seat's input is taken from the wire or predicted by
// holding its last one, and the tick's row goes to the pad ports. The wire
// reconciliation compares remote inputs that arrived later with the
// predictions they replace and asks the rollback driver for a rewind where
// a simulated tick ran on a wrong guess; released buttons are scrubbed from
// the guesses after them, and while the tip is held the inputs past it that
// already arrived decide how far the episode extends.

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "net/znet_sched.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_rb.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_snap_glue.h"
#include "netplay/netplay_state.h"

namespace {

struct DeferredRewind {
    bool valid, logged;
    uint32_t tick;
    int seat;
};
DeferredRewind g_deferred;
bool g_reconciling;

// The buttons and sticks of two frames of one seat and tick agree.
bool same_input(const ZNetInputFrame& a, const ZNetInputFrame& b) {
    return a.pad_type == b.pad_type && a.buttons == b.buttons && a.stick_x == b.stick_x &&
           a.stick_y == b.stick_y && a.analog2 == b.analog2 && a.analog3 == b.analog3;
}

// A button misprediction at a tick whose digests the peers already
// confirmed is only promoted (the match's hc_silent setting).
bool hc_silent_enabled() { return g_np.hc_silent; }

// Every seat's input of a tick for the history, the local one from the
// session's own ring (the staged pad, else the neutral local pad, when it
// has none).
PsxNetPad local_pad(uint32_t wire) {
    ZNetWireFrame w{};
    if (znet_session_peek_input(g_np.session, g_np.local_seat, wire, &w) && w.valid)
        return np_pad_from_wire(&w);
    return g_np.staged_set ? g_np.staged : kPsxNetPadNeutralLocal;
}

// Puts a seat's known input of tick t (wire tick `wire`) into the history:
// always the local seat's, a remote seat's when it has arrived. False for a
// remote seat whose input has not.
bool put_known_input(int seat, uint32_t t, uint32_t wire) {
    PsxNetPad p;
    if (seat == g_np.local_seat) {
        p = local_pad(wire);
    } else {
        ZNetWireFrame w{};
        if (!znet_session_peek_remote_input(g_np.session, seat, wire, &w) || !w.valid) return false;
        p = np_pad_from_wire(&w);
    }
    ZNetInputFrame f{};
    netplay_ih_pad_to_frame(&p, t, 0, &f);
    znet_ih_put(&g_np.history, seat, &f);
    return true;
}

}  // namespace

int np_rollback_admit(void) {
    ZNetSession* s = g_np.session;
    const uint32_t t = znet_session_sim_tick(s);
    // Media spans switch invention off: the driver notes them before the
    // scheduler decides on this tick.
    psx_netplay_rb_lockstep_no_invent();
    znet_sched_sync_delay_from_session();
    if (!znet_session_prepare_local_tip(s, t)) {
        znet_sched_set_admit_stall("prepare_tip");
        return 0;
    }
    const uint32_t wire = znet_sched_wire_for_sim(t);
    ZNetSessionStats st{};
    znet_session_get_stats(s, &st);
    if (znet_sched_pre_admit(t, wire, &st)) return 0;

    // Held at the tip with a replay deferred from a tick before this one: no
    // live tick runs until the hold flushes that replay or commits. The frame
    // the deferral withdrew ended uncounted; a frame admitted now would run
    // the same tick again on top of it, and a commit that drops the deferred
    // replay would leave the machine a frame ahead of its tick.
    ZNetRollback* rb = psx_netplay_rb_controller();
    if (psx_netplay_rb_tip_holding() && psx_netplay_rb_tip_hold_rereplay_pending() &&
        psx_netplay_rb_tip_hold_rereplay_from() < t) {
        znet_sched_set_admit_stall("tip_hold_deferred");
        return 0;
    }

    // Held at the tip: past the target and its slack only inputs that are
    // known and released may run, so a press is never guessed.
    if (psx_netplay_rb_tip_holding() &&
        psx_netplay_rb_episode_target() + uint32_t(std::max(znet_rb_get_tip_seal_slack(rb), 0)) < t) {
        for (int seat = 0; seat < g_np.seat_count; ++seat) {
            PsxNetPad p{};
            if (seat == g_np.local_seat) {
                p = local_pad(wire);
            } else {
                ZNetWireFrame w{};
                if (!znet_session_peek_remote_input(s, seat, wire, &w) || !w.valid) {
                    znet_sched_set_admit_stall("tip_hold_remote");
                    return 0;
                }
                p = np_pad_from_wire(&w);
            }
            if (p.buttons != 0xFFFF) {
                znet_sched_set_admit_stall("tip_hold_buttons");
                return 0;
            }
        }
    }

    bool invented = false;
    for (int seat = 0; seat < g_np.seat_count; ++seat) {
        if (put_known_input(seat, t, wire)) {
            if (seat != g_np.local_seat) znet_sched_note_remote_hit();
            continue;
        }
        const char* why = nullptr;
        if (znet_sched_on_remote_miss(seat, t, wire, &st, std::clamp(int(g_np.prediction), 2, 16), &why))
            return 0;
        znet_ih_invent_hold_last(&g_np.history, seat, t, nullptr);
        invented = true;
    }
    znet_sched_post_admit(invented ? 1 : 0);
    np_publish_hist(t);
    g_np.admitted = true;
    znet_sched_clear_admit_stall();
    return 1;
}

int np_load_barrier_frame_row(void) {
    ZNetSession* s = g_np.session;
    const uint32_t t = znet_session_sim_tick(s);
    if (!znet_session_prepare_local_tip(s, t)) return 0;
    const uint32_t wire = znet_sched_wire_for_sim(t);
    for (int seat = 0; seat < g_np.seat_count; ++seat)
        if (!put_known_input(seat, t, wire)) znet_ih_invent_hold_last(&g_np.history, seat, t, nullptr);
    np_publish_hist(t);
    return 1;
}

namespace {

// One kind of summary line of a wire check: how many corrections took that
// path and the first of them.
struct WireTally {
    uint32_t n, first_t;
    int seat;
    uint16_t pub, wire;
    void note(uint32_t t, int s, uint16_t p, uint16_t w) {
        if (n++ == 0) {
            first_t = t;
            seat = s;
            pub = p;
            wire = w;
        }
    }
};

// The summary lines are printed at most once per tick; further pumps of the
// same tick that would print them again are only counted.
int64_t g_summary_tick = -1;
uint32_t g_summary_suppressed;

// Repeats of one tip-hold look-ahead edge are counted, not printed.
uint32_t g_coalesce_tip, g_coalesce_edge, g_coalesce_repeats;
bool g_coalesce_valid;

// A correction that only lets go of buttons the guess held (same pad type):
// the guesses after it still hold them and are scrubbed.
bool only_releases(const ZNetInputFrame& guess, const ZNetInputFrame& real) {
    return guess.pad_type == real.pad_type && guess.buttons != real.buttons &&
           (uint16_t(~real.buttons) & guess.buttons) == 0;
}

bool stick_only(const ZNetInputFrame& guess, const ZNetInputFrame& real) {
    return guess.pad_type == real.pad_type && guess.buttons == real.buttons &&
           guess.analog2 == real.analog2 && guess.analog3 == real.analog3;
}

// Whether the input contract lets an arriving stick replace the guess of a
// simulated tick without a replay; a guessed stick is only replaced once the
// peers' digests agree past its tick.
bool contract_accepts(const ZNetInputFrame& guess, const ZNetInputFrame& real) {
    ZNetInputContractParams params;
    znet_input_contract_params_init_defaults(&params);
    ZNetInputContractFrame stored{}, arriving{};
    znet_ih_frame_to_contract(&guess, &stored);
    znet_ih_frame_to_contract(&real, &arriving);
    uint32_t gate = guess.tick;
    ZNetStickReplaceHooks hooks{};
    hooks.user = &gate;
    hooks.on_accept_predicted = np_hash_confirm_promote_gate;
    return znet_input_contract_stick_replace_decide(&stored, &arriving, 1, &params, &hooks) > 1;
}

// The wire's input of a seat at a tick as a history frame.
bool wire_frame(int seat, uint32_t t, ZNetInputFrame* out) {
    ZNetWireFrame w{};
    if (!znet_session_peek_remote_input(g_np.session, seat, znet_sched_wire_for_sim(t), &w) || !w.valid)
        return false;
    const PsxNetPad p = np_pad_from_wire(&w);
    netplay_ih_pad_to_frame(&p, t, 0, out);
    return true;
}

// While the tip is held: the peer's inputs past the held tip that already
// arrived. Those equal to the held input are taken as they are; the first
// that differs is the edge the episode extends to (or a fresh rewind).
void tip_hold_look_ahead() {
    const uint32_t target = psx_netplay_rb_episode_target(), runway = psx_netplay_rb_tip_runway();
    if (!psx_netplay_rb_tip_holding() || psx_netplay_rb_load_pending() ||
        psx_netplay_rb_phase() == kZNetRbReplay || !target || !runway)
        return;
    for (int seat = 0; seat < g_np.seat_count; ++seat) {
        if (seat == g_np.local_seat || !(g_np.peer_mask & (1u << seat))) continue;
        ZNetInputFrame held{};
        if (!znet_ih_get(&g_np.history, seat, target, &held) || !held.valid) continue;
        uint32_t edge = 0;
        ZNetInputFrame at_edge{};
        for (uint32_t t = target + 1; t <= target + runway; ++t) {
            ZNetInputFrame real{};
            if (!wire_frame(seat, t, &real)) break;
            if (!same_input(held, real)) {
                edge = t;
                at_edge = real;
                break;
            }
        }
        if (!edge) continue;
        for (uint32_t t = target + 1; t < edge; ++t) {
            ZNetInputFrame real{};
            if (wire_frame(seat, t, &real)) znet_ih_promote(&g_np.history, seat, &real);
        }
        if (only_releases(held, at_edge)) np_scrub_ahead_predicted(seat, edge, &at_edge);
        if (g_coalesce_valid && g_coalesce_tip == target && g_coalesce_edge == edge) {
            ++g_coalesce_repeats;
        } else {
            if (g_coalesce_repeats)
                fprintf(stderr, "tessary: rb tip-hold coalesce-ahead (suppressed %u repeats)\n",
                        g_coalesce_repeats);
            g_coalesce_valid = true;
            g_coalesce_tip = target;
            g_coalesce_edge = edge;
            g_coalesce_repeats = 0;
            fprintf(stderr, "tessary: rb tip-hold coalesce-ahead tip=%u edge=%u slot=%d tip_btn=%04x\n",
                    target, edge, seat, held.buttons);
        }
        if (psx_netplay_rb_tip_extend(edge, seat) || psx_netplay_rb_begin_rewind(edge, seat)) {
            np_withdraw_admission();
            return;
        }
        psx_netplay_rb_tip_hold_block_quiet(1);
    }
}

}  // namespace

bool np_hash_confirm_promote_gate(void* gate) {
    const uint32_t* tick = static_cast<const uint32_t*>(gate);
    return tick && znet_hc_confirm_through(&g_np.hc, *tick);
}

void np_scrub_ahead_predicted(int seat, uint32_t from, const ZNetInputFrame* frame) {
    if (!frame || seat < 0 || seat >= g_np.seat_count || !g_np.session) return;
    const uint32_t cur = znet_session_sim_tick(g_np.session);
    const uint32_t last = psx_netplay_rb_tip_holding()
                              ? std::max(cur, psx_netplay_rb_episode_target() + psx_netplay_rb_tip_runway())
                              : cur + 9;
    uint32_t n = 0;
    for (uint32_t t = from + 1; t <= last; ++t) {
        ZNetInputFrame f{};
        // Only guesses are rewritten: an input the peer sent stays as it is.
        if (!znet_ih_get(&g_np.history, seat, t, &f) || !f.valid || !f.predicted || same_input(f, *frame))
            continue;
        ZNetInputFrame g = *frame;
        g.tick = t;
        g.predicted = 1;
        g.valid = 1;
        znet_ih_put(&g_np.history, seat, &g);
        ++n;
    }
    if (n)
        fprintf(stderr, "tessary: rb scrub-ahead release slot=%d from=%u end=%u sim=%u n=%u btn=%04x\n", seat,
                from, last, cur, n, frame->buttons);
}

void np_rollback_reconcile_wire(void) {
    ZNetSession* s = g_np.session;
    if (!g_np.rollback || !s || !znet_session_is_running(s) || g_reconciling) return;
    g_reconciling = true;
    const uint32_t cur = znet_session_sim_tick(s);
    const bool cooldown = psx_netplay_rb_rewind_suppressed();
    const bool busy = psx_netplay_rb_active() || psx_netplay_rb_load_pending();
    // After an abort the driver asks for one sweep that only promotes: the
    // corrections it finds are kept as a deferred rewind, as in cooldown and
    // in the lockstep around a movie (where no episode may run).
    const bool sweep = psx_netplay_rb_take_promote_sweep();
    const bool lockstep = psx_netplay_rb_lockstep_no_invent() != 0;
    const char* mode = sweep ? "sweep" : cooldown ? "cooldown" : lockstep ? "fmv-lockstep" : nullptr;

    // A correction kept for later: begin it once rewinds are allowed again,
    // unless the peers' digests already agree past it.
    if (!mode && g_deferred.valid && !psx_netplay_rb_fmv_defer_rewind()) {
        if (znet_hc_confirm_through(&g_np.hc, g_deferred.tick)) {
            g_deferred = DeferredRewind{};
        } else if (!busy) {
            if (!g_deferred.logged)
                fprintf(
                    stderr,
                    "tessary: rb deferred rewind t=%u slot=%d (completed-tick correction was promote-only "
                    "in cooldown)\n",
                    g_deferred.tick, g_deferred.seat);
            g_deferred.logged = true;
            if (psx_netplay_rb_begin_rewind(g_deferred.tick, g_deferred.seat)) {
                np_withdraw_admission();
                g_deferred = DeferredRewind{};
            }
        }
    }

    // Ticks already run: below the current one, and the current one once
    // its frame was admitted.
    const uint32_t last_run = g_np.admitted ? cur : (cur ? cur - 1 : 0);
    const bool any_run = g_np.admitted || cur > 0;
    WireTally silent{}, no_resim{}, rewind{};
    uint32_t accepted = 0, refused = 0, contract = 0;
    for (int seat = 0; seat < g_np.seat_count; ++seat) {
        if (seat == g_np.local_seat || !(g_np.peer_mask & (1u << seat))) continue;
        for (uint32_t t = cur > 64 ? cur - 64 : 0; t <= cur; ++t) {
            ZNetInputFrame guess{};
            if (!znet_ih_get(&g_np.history, seat, t, &guess) || !guess.valid || !guess.predicted) continue;
            ZNetInputFrame real{};
            if (!wire_frame(seat, t, &real)) continue;
            const bool simulated = any_run && t <= last_run;
            if (same_input(guess, real)) {
                znet_ih_promote(&g_np.history, seat, &real);
                continue;
            }
            const bool release = only_releases(guess, real);
            if (simulated && guess.buttons != real.buttons && hc_silent_enabled() &&
                znet_hc_confirm_through(&g_np.hc, t)) {
                // The peers' digests already agree past the tick.
                znet_ih_promote(&g_np.history, seat, &real);
                silent.note(t, seat, guess.buttons, real.buttons);
            } else if (mode) {
                znet_sched_note_mispredict(cur - t);
                znet_ih_promote(&g_np.history, seat, &real);
                no_resim.note(t, seat, guess.buttons, real.buttons);
                if (simulated && (!g_deferred.valid || t < g_deferred.tick))
                    g_deferred = DeferredRewind{true, false, t, seat};
            } else if (!simulated) {
                // The tick has not run yet: its admission takes the real input.
                znet_ih_promote(&g_np.history, seat, &real);
            } else {
                znet_sched_note_mispredict(cur - t);
                znet_ih_promote(&g_np.history, seat, &real);
                if (stick_only(guess, real) && contract_accepts(guess, real)) {
                    ++contract;
                } else {
                    rewind.note(t, seat, guess.buttons, real.buttons);
                    if (psx_netplay_rb_begin_rewind(t, seat)) {
                        ++accepted;
                        np_withdraw_admission();
                    } else {
                        ++refused;
                        psx_netplay_rb_tip_hold_block_quiet(1);
                    }
                }
            }
            if (release) np_scrub_ahead_predicted(seat, t, &real);
        }
    }

    tip_hold_look_ahead();
    np_flush_held_commits();

    if (silent.n || no_resim.n || rewind.n) {
        if (g_summary_tick == int64_t(cur)) {
            ++g_summary_suppressed;
        } else {
            g_summary_tick = cur;
            if (g_summary_suppressed)
                fprintf(stderr, "tessary: rb wire diag (+%u similar pumps suppressed)\n",
                        g_summary_suppressed);
            g_summary_suppressed = 0;
            if (silent.n)
                fprintf(
                    stderr,
                    "tessary: rb wire hc-silent-promote sim=%u n=%u first_t=%u slot=%d pub=%04x wire=%04x "
                    "(digests matched through t — hist only, no resim)\n",
                    cur, silent.n, silent.first_t, silent.seat, silent.pub, silent.wire);
            if (no_resim.n)
                fprintf(stderr,
                        "tessary: rb wire promote-no-resim sim=%u n=%u reason=%s first_t=%u slot=%d pub=%04x "
                        "wire=%04x (hist ok; sim NOT rolled back — remote feels rejected)\n",
                        cur, no_resim.n, mode ? mode : "?", no_resim.first_t, no_resim.seat, no_resim.pub,
                        no_resim.wire);
            if (rewind.n)
                fprintf(stderr,
                        "tessary: rb wire rewind-request sim=%u t=%u slot=%d pub=%04x wire=%04x → "
                        "episode_open=%u begin_refused=%u contract_promote=%u\n",
                        cur, rewind.first_t, rewind.seat, rewind.pub, rewind.wire, accepted, refused,
                        contract);
        }
    }
    g_reconciling = false;
}

void np_defer_rewind(uint32_t tick, int seat) {
    if (!g_deferred.valid || tick < g_deferred.tick) g_deferred = DeferredRewind{true, false, tick, seat};
}

void np_deferred_rewind_loaded(uint32_t load) {
    if (g_deferred.valid && g_deferred.tick > load) g_deferred = DeferredRewind{};
}

void np_rollback_admit_reset(void) {
    g_deferred = DeferredRewind{};
    g_reconciling = false;
    g_summary_tick = -1;
    g_summary_suppressed = 0;
    g_coalesce_valid = false;
    g_coalesce_tip = g_coalesce_edge = g_coalesce_repeats = 0;
}

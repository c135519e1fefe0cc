// Rollback-mode admission of a live tick: the local input is prepared and
// sent, each remote seat's input is taken from the wire or predicted by
// holding its last one, and the tick's row goes to the pad ports. The wire
// reconciliation compares remote inputs that arrived later with the
// predictions they replace and asks the rollback driver for a rewind where
// a simulated tick ran on a wrong guess.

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

}  // namespace

int np_rollback_admit(void) {
    ZNetSession* s = g_np.session;
    const uint32_t t = znet_session_sim_tick(s);
    znet_sched_sync_delay_from_session();
    if (!znet_session_prepare_local_tip(s, t)) {
        znet_sched_set_admit_stall("prepare_tip");
        return 0;
    }
    const uint32_t wire = znet_sched_wire_for_sim(t);
    ZNetSessionStats st{};
    znet_session_get_stats(s, &st);
    if (znet_sched_pre_admit(t, wire, &st)) return 0;

    // Held at the tip: past the target and its slack only inputs that are
    // known and released may run, so a press is never guessed.
    ZNetRollback* rb = psx_netplay_rb_controller();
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
        ZNetInputFrame f{};
        if (seat == g_np.local_seat) {
            const PsxNetPad p = local_pad(wire);
            netplay_ih_pad_to_frame(&p, t, 0, &f);
            znet_ih_put(&g_np.history, seat, &f);
            continue;
        }
        ZNetWireFrame w{};
        if (znet_session_peek_remote_input(s, seat, wire, &w) && w.valid) {
            znet_sched_note_remote_hit();
            const PsxNetPad p = np_pad_from_wire(&w);
            netplay_ih_pad_to_frame(&p, t, 0, &f);
            znet_ih_put(&g_np.history, seat, &f);
            continue;
        }
        if (psx_netplay_rb_lockstep_no_invent()) {
            znet_sched_set_admit_stall("media_lockstep");
            return 0;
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

void np_rollback_reconcile_wire(void) {
    ZNetSession* s = g_np.session;
    if (!g_np.rollback || !s || !znet_session_is_running(s) || g_reconciling) return;
    g_reconciling = true;
    const uint32_t cur = znet_session_sim_tick(s);
    const bool cooldown = psx_netplay_rb_rewind_suppressed();
    const bool busy = psx_netplay_rb_active() || psx_netplay_rb_load_pending();
    // After an abort the driver asks for one sweep that only promotes: the
    // corrections it finds are kept as a deferred rewind, as in cooldown.
    const bool sweep = psx_netplay_rb_take_promote_sweep();
    const bool promote_only = cooldown || sweep;

    // A correction kept for later: begin it once rewinds are allowed again,
    // unless the peers' digests already agree past it.
    if (!promote_only && g_deferred.valid) {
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
                g_np.admitted = false;
                g_deferred = DeferredRewind{};
            }
        }
    }

    // Ticks already run: below the current one, and the current one once
    // its frame was admitted.
    const uint32_t last_run = g_np.admitted ? cur : (cur ? cur - 1 : 0);
    const bool any_run = g_np.admitted || cur > 0;
    uint32_t accepted = 0, refused = 0;
    for (int seat = 0; seat < g_np.seat_count; ++seat) {
        if (seat == g_np.local_seat || !(g_np.peer_mask & (1u << seat))) continue;
        for (uint32_t t = cur > 64 ? cur - 64 : 0; t <= cur; ++t) {
            ZNetInputFrame guess{};
            if (!znet_ih_get(&g_np.history, seat, t, &guess) || !guess.valid || !guess.predicted) continue;
            ZNetWireFrame w{};
            if (!znet_session_peek_remote_input(s, seat, znet_sched_wire_for_sim(t), &w) || !w.valid)
                continue;
            const PsxNetPad p = np_pad_from_wire(&w);
            ZNetInputFrame real{};
            netplay_ih_pad_to_frame(&p, t, 0, &real);
            const bool simulated = any_run && t <= last_run;
            if (same_input(guess, real) || !simulated) {
                znet_ih_promote(&g_np.history, seat, &real);
                continue;
            }
            if (guess.buttons != real.buttons && hc_silent_enabled() &&
                znet_hc_confirm_through(&g_np.hc, t)) {
                znet_ih_promote(&g_np.history, seat, &real);
                continue;
            }
            znet_sched_note_mispredict(cur - t);
            znet_ih_promote(&g_np.history, seat, &real);
            if (promote_only) {
                if (!g_deferred.valid || t < g_deferred.tick)
                    g_deferred = DeferredRewind{true, false, t, seat};
                continue;
            }
            if (psx_netplay_rb_begin_rewind(t, seat)) {
                ++accepted;
                g_np.admitted = false;
            } else {
                ++refused;
            }
            fprintf(
                stderr,
                "tessary: rb wire rewind-request sim=%u t=%u slot=%d pub=%04x wire=%04x → episode_open=%u "
                "begin_refused=%u contract_promote=%u\n",
                cur, t, seat, guess.buttons, real.buttons, accepted, refused, 0u);
        }
    }
    g_reconciling = false;
}

void np_rollback_admit_reset(void) {
    g_deferred = DeferredRewind{};
    g_reconciling = false;
}

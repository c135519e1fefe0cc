// Frame admission: the session pump with the content agreement between
// peers, the gate in delay-sync and rollback mode, the starvation
// hysteresis, the catch-up budget, the peer liveness timeout and the end of
// an admitted frame.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "net/znet_sched.h"
#include "netplay/netplay_diag.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_module_helpers.h"
#include "netplay/netplay_rb.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"
#include "psx_interrupts.h"
#include "psx_scheduler.h"
#include "psx_traps.h"

NetplayStarvation g_np_starve;

namespace {

// A run of frames the catch-up budget let run unpaced: all of them, those
// of the current vsync (between two paced frames) and the most any vsync
// of the run took.
struct AdmitCatchupRun {
    bool active;
    uint32_t frames;
    uint32_t in_vsync;
    uint32_t most_in_vsync;
    uint64_t since_ms;
};
AdmitCatchupRun g_admit_catchup;

constexpr uint32_t kAdmitContentTag = 0x504D4431u;  // "PMD1"
constexpr int kAdmitBootLivenessMs = 3000;

// A whole decimal number inside lo..hi, else the default.
int env_int(const char* name, int lo, int hi, int def) {
    const char* v = getenv(name);
    if (!v || !*v) return def;
    char* end = nullptr;
    const long n = strtol(v, &end, 10);
    if (*end || n < lo || n > hi) return def;
    return int(n);
}

using netplay_module_helpers::tick_now;

bool content_open() {
    const NetplayContentIdentity& c = g_np_content;
    if (!c.valid) return false;
    if (c.mismatch || c.confirmed != c.expected) return true;
    const uint32_t others = c.expected & ~(1u << c.local_seat);
    return (c.agreeing & others) != others;
}

void content_exchange() {
    NetplayContentIdentity& c = g_np_content;
    if (!c.valid || !znet_session_is_running(g_np.session)) return;
    uint32_t epoch, w0, w1, mask;
    uint8_t seat, kind, flags;
    // In rollback mode the driver's pump takes every notice and hands the
    // content announcements over.
    while (!g_np.rollback &&
           znet_session_take_rb_sync(g_np.session, &epoch, &w0, &w1, &mask, &seat, &kind, &flags))
        psx_netplay_content_note(epoch, w0, w1, mask, seat, kind, flags);
    // Finished once agreed and every peer is past tick 90.
    bool done = !content_open() && tick_now() > 90;
    if (done) {
        const uint32_t others = c.expected & ~(1u << c.local_seat);
        for (int s = 0; s < 8 && done; ++s) {
            if (!(others & (1u << s))) continue;
            uint32_t tip = 0;
            if (!znet_session_remote_tip(g_np.session, s, &tip) || tip <= 90) done = false;
        }
    }
    if (done) return;
    const uint64_t now = np_now_ms();
    if (c.last_send_ms && now - c.last_send_ms < 100) return;
    c.last_send_ms = now ? now : 1;
    for (int i = 0; i < 4; ++i)
        znet_session_send_rb_sync(g_np.session, kAdmitContentTag, c.w[2 * i], c.w[2 * i + 1], c.confirmed,
                                  uint8_t(c.local_seat), 4, uint8_t(i | (c.mismatch ? 0x80 : 0)));
}

void pump_session() {
    np_ice_pump_signals();
    // The session's keep-alive thread speaks for this copy only as long as
    // its peers would wait for it.
    znet_session_keepalive_set_owner_limit(g_np.session, uint32_t(psx_netplay_running_liveness_timeout_ms()));
    znet_session_pump(g_np.session);
    // A transfer moves faster with more receive passes per gate call.
    for (int i = 0; i < 12 && znet_session_state_busy(g_np.session); ++i) znet_session_pump(g_np.session);
    np_drain_peer_frame_commits();
    if (g_np.rollback) {
        np_rollback_reconcile_wire();
        psx_netplay_rb_pump();
    }
    content_exchange();
    if (!content_open()) np_barrier_pump();
    np_divergence_watch();
}

int admit_gameplay() {
    if (znet_session_try_admit(g_np.session, tick_now())) {
        g_np.admitted = true;
        return 1;
    }
    psx_netplay_reassert_ports();
    return 0;
}

int delay_sync_admit() {
    static const int enter = env_int("PSX_NET_STARVATION_ENTER_FRAMES", 0, 64, 4);
    static const int exit_frames = env_int("PSX_NET_STARVATION_EXIT_FRAMES", 0, 64, 3);
    static const int exit_lead = env_int("PSX_NET_STARVATION_EXIT_HR_LEAD", 0, 64, 0);
    static const int burst = env_int("PSX_NET_STARVATION_RECOVERY_BURST", 0, 64, 0);
    static const bool diag = np_delay_sync_diag_enabled() != 0;
    NetplayStarvation& st = g_np_starve;
    const uint32_t t = tick_now();
    const int bs = g_np_barrier.state;
    if (t < 60 || (bs >= 1 && bs <= 3) || (bs >= 5 && bs <= 8)) {
        st = NetplayStarvation{};
        return admit_gameplay();
    }
    const int d = psx_netplay_input_delay();
    const int lead = psx_netplay_remote_lead();
    if (st.starving) {
        if (lead < d + exit_lead) {
            st.exits = 0;
            return 0;
        }
        if (++st.exits < exit_frames) return 0;
        st.starving = false;
        st.recovery_pending = true;
    }
    if (admit_gameplay()) {
        st.misses = 0;
        if (st.recovery_pending) {
            st.recovery_pending = false;
            st.recovery_budget = burst;
            if (diag) {
                if (burst)
                    fprintf(
                        stderr,
                        "tessary: delay_sync_starvation cleared sim=%u lead=%d D=%d — recovery burst %d\n", t,
                        lead, d, burst);
                else
                    fprintf(stderr,
                            "tessary: delay_sync_starvation cleared sim=%u lead=%d D=%d — resume 1:1 "
                            "(rebuild input "
                            "buffer)\n",
                            t, lead, d);
            }
        }
        return 1;
    }
    if (++st.misses == enter && !st.starving) {
        st.starving = true;
        st.exits = 0;
        if (diag && !st.logged) {
            st.logged = true;
            fprintf(stderr, "tessary: delay_sync_starvation latched sim=%u lead=%d D=%d (enter=%d)\n", t,
                    lead, d, enter);
        }
    }
    return 0;
}

// The determinism self-test of a rollback host: a rewind of 16 ticks that
// nothing mispredicted must replay to the same state, or the verify at its
// tip tells.
void det_selftest(uint32_t t) {
    const uint32_t every = g_np.det_selftest_every;
    if (!every || g_np.local_seat != 0 || g_np.spectator || t <= 63) return;
    if (t - g_np.det_selftest_last < every) return;
    if (psx_netplay_rb_active() || psx_netplay_rb_tip_holding() || psx_netplay_rb_load_pending()) return;
    g_np.det_selftest_last = t;
    fprintf(stderr, "tessary: rb det-selftest rewind mismatch=%u\n", t - 16);
    fflush(stderr);
    psx_netplay_rb_begin_rewind(t - 16, g_np.seat_count > 1 ? 1 : 0);
}

}  // namespace

// The tick whose admission an episode took back while its frame was admitted
// (running, or about to), and whether that frame has ended uncounted.
struct WithdrawnAdmission {
    bool valid, ended;
    uint32_t tick;
};
WithdrawnAdmission g_np_withdrawn{};

void np_withdraw_admission(void) {
    if (g_np.admitted) g_np_withdrawn = WithdrawnAdmission{true, false, tick_now()};
    g_np.admitted = false;
}

void np_admission_state_replaced(void) { g_np_withdrawn = WithdrawnAdmission{}; }

namespace {

// No episode, load or replay will replace the live state: live ticks run on it.
bool np_live_state_stands() {
    if (psx_netplay_rb_load_pending()) return false;
    if (!psx_netplay_rb_active()) return true;
    return psx_netplay_rb_tip_holding() && !psx_netplay_rb_tip_hold_rereplay_pending();
}

// Between frames: a withdrawn frame that ended uncounted on a state nothing
// replaced is run again as its tick, from the snapshot before it.
void np_settle_withdrawn_admission() {
    if (!g_np_withdrawn.valid || !g_np_withdrawn.ended) return;
    const uint32_t t = g_np_withdrawn.tick;
    if (tick_now() != t || t == 0) {
        g_np_withdrawn = WithdrawnAdmission{};
        return;
    }
    if (!np_live_state_stands()) return;
    g_np_withdrawn = WithdrawnAdmission{};
    fprintf(stderr, "tessary: netplay tick %u ran uncounted on a state no load replaced — replaying it\n", t);
    psx_netplay_rb_realign_before(t, "uncounted frame kept");
}

}  // namespace

void np_admit_reset(void) {
    g_np_withdrawn = WithdrawnAdmission{};
    g_np_starve = NetplayStarvation{};
    g_admit_catchup = AdmitCatchupRun{};
    np_delay_fit_reset();
    g_np.diverged = false;
    g_np.exit_tag = nullptr;
    g_np.last_commit_tick = -1;
    np_rollback_admit_reset();
}

extern "C" {

int psx_netplay_content_note(uint32_t tag, uint32_t w0, uint32_t w1, uint32_t mask, int seat, int count,
                             int index) {
    NetplayContentIdentity& c = g_np_content;
    if (!c.valid || count != 4 || tag != kAdmitContentTag) return 0;
    if (seat < 0 || seat > 8 || seat == c.local_seat || !(c.expected & (1u << seat))) return 1;
    const int part = index & 0x7F;
    if (!(index & 0x80) && part < 4 && w0 == c.w[2 * part] && w1 == c.w[2 * part + 1]) {
        c.progress[seat] |= uint8_t(1u << part);
        if (c.progress[seat] == 0xF) c.confirmed |= 1u << seat;
        if ((mask & c.expected) == c.expected) c.agreeing |= 1u << seat;
        return 1;
    }
    c.mismatch = true;
    if (!c.mismatch_logged) {
        c.mismatch_logged = true;
        fprintf(stderr,
                "tessary: LAN content differs between peers; choose matching mods, options and media before "
                "restarting.\n");
        fflush(stderr);
    }
    return 1;
}

void psx_netplay_pump(void) {
    if (!psx_netplay_active()) return;
    if (g_np.rollback && psx_netplay_is_resimulating()) {
        // Inside a replayed frame only the link is kept alive; the episode
        // moves at the frame's end, and a frame that never ends is the
        // replay stall.
        np_ice_pump_signals();
        znet_session_pump(g_np.session);
        np_drain_peer_frame_commits();
        psx_netplay_rb_poll_replay_stall();
        return;
    }
    pump_session();
    psx_netplay_diag_tick();
}

int psx_netplay_poll_admit(void) {
    if (!psx_netplay_active()) return 1;
    pump_session();
    if (g_np.rollback) np_settle_withdrawn_admission();
    if (!znet_session_is_running(g_np.session)) {
        psx_netplay_diag_tick();
        psx_netplay_release_pads();
        g_np_starve = NetplayStarvation{};
        return 0;
    }
    if (g_np_content.valid) {
        if (g_np_content.mismatch) {
            znet_sched_set_admit_stall("content_mismatch");
            return 0;
        }
        if (content_open()) {
            znet_sched_set_admit_stall("content_agreement");
            return 0;
        }
    }
    // A diverged match admits nothing more; the host ends it.
    if (g_np.diverged) return 0;
    const int barrier = np_barrier_gate();
    if (barrier >= 0) return barrier;
    // A rollback episode (or its queued load) admits only its replay ticks;
    // a hold at the tip admits live ticks under its own rules.
    if (g_np.rollback &&
        (psx_netplay_rb_load_pending() || (psx_netplay_rb_active() && !psx_netplay_rb_tip_holding()))) {
        g_np.admitted = false;
        const int r = psx_netplay_rb_try_admit();
        if (r) {
            np_rb_produce_local_tip_for_sim(tick_now());
            g_np.admitted = true;
        } else if (psx_netplay_rb_live_resume_waiting() && np_rollback_admit()) {
            // The restored guest resumes into this tick (the wait loop's
            // resume); were it resumed unadmitted, its first frame would be
            // no tick and every later tick a frame late.
            g_np.admitted = true;
        }
        return r;
    }
    if (g_np.admitted) return 1;
    if (g_np.rollback) return np_rollback_admit();
    const int r = delay_sync_admit();
    if (r) znet_sched_clear_admit_stall();
    np_delay_fit_note(r != 0, tick_now() >= 60 && g_np_barrier.state == 0);
    return r;
}

void psx_netplay_finish_frame(void) {
    if (!psx_netplay_active()) return;
    if (g_np_withdrawn.valid && !g_np_withdrawn.ended && !g_np.admitted) {
        // An episode took this frame's admission back: it is the tick
        // after all when the episode ended with the state standing.
        if (tick_now() == g_np_withdrawn.tick && np_live_state_stands() && !psx_netplay_is_resimulating()) {
            g_np_withdrawn = WithdrawnAdmission{};
            g_np.admitted = true;
        } else {
            g_np_withdrawn.ended = true;
        }
    } else if (g_np.admitted) {
        g_np_withdrawn = WithdrawnAdmission{};
    }
    if (g_np_barrier.barrier_frame) {
        // A frame run for a pending load is not a tick of the match.
        g_np_barrier.barrier_frame = false;
    } else if (g_np.rollback && psx_netplay_is_resimulating()) {
        // A replay tick: the driver advances and arms the next one.
        const uint32_t t = tick_now();
        const bool replayed = g_np.admitted;
        znet_session_pump(g_np.session);
        np_rollback_reconcile_wire();
        np_rb_produce_local_tip_for_sim(t);
        psx_netplay_rb_pump();
        psx_netplay_rb_finish_frame();
        if (replayed) np_emit_frame_commit(t);
        np_drain_peer_frame_commits();
    } else if (g_np.admitted) {
        const uint32_t t = tick_now();
        np_emit_frame_commit(t);
        if (g_np.rollback) {
            if (psx_netplay_rb_tip_holding()) np_rollback_reconcile_wire();
            psx_netplay_rb_pump();
            // A realignment queued by the pump set the tick the restored
            // state runs next: this frame's state is kept or counted no more.
            if (tick_now() == t) {
                psx_netplay_rb_request_snap(t);
                det_selftest(t);
                if (g_np_cpu) psx_netplay_rb_poll(g_np_cpu, psx_netplay_snap_resume_hint(g_np_cpu));
            }
        } else if (psx_netplay_rb_ring()) {
            psx_netplay_rb_request_snap(t);
        }
        if (tick_now() == t) znet_session_advance(g_np.session);
        znet_sched_sync_delay_from_session();
    }
    if (g_np.rollback) netplay_media_settle();
    np_cd_bisect_tick(tick_now());
    ++g_np.frames;
    g_np.admitted = false;
    g_np.latched = false;
}

uint32_t psx_netplay_snap_resume_hint(const CPUState* cpu) {
    const uint32_t compiled = psx_compiled_irq_resume_pc();
    if (psx_is_dispatchable(compiled)) return compiled;
    const uint32_t check = psx_last_irq_check_pc();
    if (psx_is_dispatchable(check)) return check;
    return cpu ? cpu->pc : 0;
}

int psx_netplay_remote_lead(void) {
    if (!g_np.session) return 0;
    ZNetSessionStats st;
    znet_session_get_stats(g_np.session, &st);
    return st.remote_lead;
}

int psx_netplay_input_delay(void) {
    if (!g_np.session) return 2;
    const int d = znet_session_committed_delay(g_np.session);
    return d == 0 ? 2 : d;
}

int psx_netplay_catchup_budget(void) {
    int budget = 0;
    // No catch-up while the rollback driver holds after a movie.
    const bool media_hold =
        g_np.rollback && (psx_netplay_rb_fmv_desync_hold() || psx_netplay_rb_post_fmv_heal_sticky());
    if (g_np.session && !psx_start_bisect_no_catchup() && !media_hold) {
        const int cap = env_int("PSX_NET_CATCHUP_CAP", 1, 64, 0);
        const int want =
            std::max(g_np_starve.recovery_budget, psx_netplay_remote_lead() - psx_netplay_input_delay());
        if (cap) budget = std::min(cap, std::max(want, 0));
    }
    if (budget == 0 && g_admit_catchup.active) {
        fprintf(stderr,
                "tessary: netplay catch-up done: %u frame(s) unpaced in %llu ms, at most %u in one vsync "
                "(sim=%u)\n",
                g_admit_catchup.frames, (unsigned long long)(np_now_ms() - g_admit_catchup.since_ms),
                g_admit_catchup.most_in_vsync, tick_now());
        g_admit_catchup = AdmitCatchupRun{};
    }
    // What is left of the budget in this vsync: once it is spent the present
    // routine paces a frame, and the next vsync has the budget again.
    if (g_admit_catchup.in_vsync >= uint32_t(budget)) {
        g_admit_catchup.in_vsync = 0;
        return 0;
    }
    return budget - int(g_admit_catchup.in_vsync);
}

void psx_netplay_catchup_consume_frame(void) {
    if (!g_admit_catchup.active) {
        const int cap = env_int("PSX_NET_CATCHUP_CAP", 1, 64, 0);
        g_admit_catchup.active = true;
        g_admit_catchup.since_ms = np_now_ms();
        fprintf(stderr, "tessary: netplay catch-up: running unpaced (sim=%u remote_lead=%d D=%d cap=%d)\n",
                tick_now(), psx_netplay_remote_lead(), psx_netplay_input_delay(), cap);
    }
    ++g_admit_catchup.frames;
    g_admit_catchup.most_in_vsync = std::max(g_admit_catchup.most_in_vsync, ++g_admit_catchup.in_vsync);
    if (g_np_starve.recovery_budget > 0) --g_np_starve.recovery_budget;
}

int psx_netplay_running_liveness_timeout_ms(void) {
    if (!g_np.session) return 1500;
    static const int ms = env_int("PSX_NET_LIVENESS_MS", 500, 60000, 1500);
    // The check is never off: a peer that goes silent while this side waits
    // for it at the prediction cap is the very case it is for. While the
    // match boots (its first ticks, the boot waits) a slow first frame is
    // allowed more.
    const char* tag = znet_sched_admit_stall_tag();
    if (strcmp(tag, "boot_tip_wait") == 0 || strcmp(tag, "boot_dig0_wait") == 0 || tick_now() < 48)
        return std::max(ms, kAdmitBootLivenessMs);
    return ms;
}

void psx_netplay_touch_peer_liveness(void) {
    if (g_np.session) znet_session_touch_peer_liveness(g_np.session);
}
}

// The netplay session's process-wide state shared by its start, pad staging,
// admission and frame-commit files (emulation thread only).
#pragma once

#include <stdint.h>

#include "cpu_state.h"
#include "net/znet_hash_confirm.h"
#include "net/znet_input_history.h"
#include "net/znet_session.h"
#include "netplay/netplay_config.h"

struct NetplayContentIdentity {
    uint32_t w[8];
    uint32_t expected, confirmed, agreeing;
    uint8_t progress[9];
    uint64_t last_send_ms;
    bool valid, mismatch, mismatch_logged;
    int local_seat;
};

struct NetplayStarvation {
    bool starving, logged, recovery_pending;
    int misses, exits, recovery_budget;
};

struct NetplaySeatCache {
    uint16_t buttons;
    uint8_t sticks[4];
    uint8_t type;
    uint32_t tick;
    bool present;
};

struct NetplayLocalView {
    uint32_t x, y, w, h, tick;
    bool present;
};

struct NetplayState {
    ZNetSession *session;
    bool enabled;
    // pads
    PsxNetPad staged, live;
    bool staged_set, live_set, admitted, latched;
    uint32_t latched_tick;
    // seats
    int seat_count, local_seat;
    bool spectator, input_player;
    PsxNetplaySeatPorts ports;
    uint32_t peer_mask, occupied;
    // transport
    bool ice, adopted;
    char stun_host[128], turn_host[128], turn_user[192], turn_password[128], ice_bind[64];
    uint16_t stun_port, turn_port;
    char bind[64], peer[64];
    // "hosted_lobby" (an online room's ICE match: the lobby server, the
    // room and whether this side hosts it) or "direct_ip".
    const char *connection_kind;
    char lobby_server[160], lobby_id[40];
    bool lobby_host;
    // mode
    bool rollback;
    bool hc_silent;  // a button mispredict at a hash-confirmed tick is only promoted
    bool spu_parts;  // every 32nd tick's digest line comes with the SPU's part digests
    int32_t delay, prediction, force_relay, local_seat_i32;
    uint32_t session_id;
    uint32_t bios_word, entry_word;
    ZNetHashConfirm hc;
    ZNetInputHistory history;
    uint64_t frames;
    // divergence and the exit reason the host's barrier ends the match with
    bool diverged;
    const char *exit_tag;
    int64_t last_commit_tick;
    bool guest_memcard;
    // The rollback host's determinism self-test: every this many ticks a
    // rewind of 16 ticks with nothing mispredicted (0: off), and the tick
    // of the last one.
    uint32_t det_selftest_every, det_selftest_last;
};

// The shared save and load barrier (states 0..10) and the memory-card
// agreement of the match.
struct NetplayBarrier {
    int state;
    int slot;
    uint32_t target;
    bool target_staged, guest_write_reported;
    bool applied, ready_acked, committed, load_apply_failed;
    uint32_t resume_pc;
    // The local load answered from a matching file (skips a second restore
    // when the host's blob is the same).
    struct Verified {
        bool valid, completed;
        int slot;
        uint32_t size, check;
    } verified;
    // A frame run only so the pending load reaches its safe point.
    bool barrier_frame;
    // Waiting for the receivers' word on a sent blob.
    bool report_wait;
    uint64_t report_since_ms;
    bool cards_settled, host_cards_ready, upload_sent, card_probe_sent, cards_failed;
};

extern NetplayState g_np;
extern NetplayBarrier g_np_barrier;
extern NetplayContentIdentity g_np_content;
extern NetplayStarvation g_np_starve;
extern NetplaySeatCache g_np_seat_cache[3];
extern NetplayLocalView g_np_view;
extern CPUState *g_np_cpu;

// The clock every netplay decision reads (milliseconds); one seam so tests
// can drive it.
uint64_t np_now_ms(void);
void np_set_clock(uint64_t (*clock)(void));

// The ICE connections the lobby handed over for one launch.
struct NetplayIceStash {
    int hub_count;
    struct Entry {
        int32_t lobby_seat;
        char name[40];
        ZNetIceAgent *agent;
    } hub[8];
    ZNetIceAgent *guest;
    bool is_host;
};
extern NetplayIceStash g_np_stash;

// ICE: the agent settings from the configuration and the environment (0,
// or -1 after printing why), and the signals between the session and the
// carrier that brings them to the peer.
int np_ice_configure(const PsxNetplayConfig *cfg, int local_seat, ZNetIceConfig *out);
void np_ice_signal_out(const ZNetSignal *signal, void *user);
void np_ice_pump_signals(void);

// Pads: the session callbacks and the application of a tick's pads.
void np_sample_local(uint32_t tick, ZNetWireFrame *frame, void *user);
void np_publish_inputs(uint32_t tick, const ZNetWireFrame *frames, int count, void *user);
void np_pads_reset(void);
// The settled pad of a wire frame (the neutral remote pad without pad
// bytes), and the publication of one tick of the input history to the pad
// ports (rollback mode).
PsxNetPad np_pad_from_wire(const ZNetWireFrame *frame);
void np_publish_hist(uint32_t tick);
// Rollback mode: the latest live sample becomes the local input of the
// running session's current tick.
void np_rb_produce_local_tip_for_sim(uint32_t tick);
// The rollback driver's apply callback: one seat's history frame to its
// port and the seat cache.
void np_apply_hist_frame(int seat, const ZNetInputFrame *frame);

// Rollback mode: the admission of a live tick on known or predicted inputs,
// and the comparison of arrived remote inputs with the predictions made for
// them (promotions and rewind requests).
int np_rollback_admit(void);
// The frame a pending shared load runs in: every seat's input of the tick
// (the remote ones held from their last input where they have not arrived)
// goes to the history and the pad ports; 0 when the local input of the tick
// cannot be prepared.
int np_load_barrier_frame_row(void);
void np_rollback_reconcile_wire(void);
// Rewrites the guesses of a seat after `from` that differ from `frame` (up to
// nine ticks ahead, or past the held tip's runway) as guesses of `frame`.
void np_scrub_ahead_predicted(int seat, uint32_t from, const ZNetInputFrame *frame);
// Whether the peers' digests agree through the tick `gate` points at (the
// input contract's test before it lets a guessed stick be replaced).
bool np_hash_confirm_promote_gate(void *gate);
void np_rollback_admit_reset(void);
// Keeps a correction the driver could not replay (its episode was refused
// by a peer) as the deferred rewind, begun again once rewinds are allowed
// and the peers vouch for its load; the earliest tick is kept.
void np_defer_rewind(uint32_t tick, int seat);
// A snapshot of the tick was loaded: every later tick runs again on the
// inputs the history holds now, so a deferred correction past it is done.
void np_deferred_rewind_loaded(uint32_t load);

// Frame commits: record and send the digest of a finished tick; take the
// peers' commits; look for a divergence.
void np_emit_frame_commit(uint32_t tick);
// Rollback: notes and sends the commits of ticks that ran on guessed inputs
// once those guesses are confirmed, oldest first (not while an episode runs).
void np_flush_held_commits(void);
void np_drain_peer_frame_commits(void);
void np_check_core_diverge(void);
// Rollback: ends the match ("netplay_desync") when a divergence stays
// unhealed past a bound of host time (media spans not counted).
void np_divergence_watch(void);

// Puts back the card paths and save-state folder a sandbox replaced; the
// host's card 2 moves to the match folder (once) for the guest owner's card.
void np_sandbox_restore(void);
void np_enter_host_card_sandbox(void);

// The barrier: reset at start and shutdown, its steps in the session pump,
// and its part of the gate (-1: ordinary admission decides).
void np_barrier_reset(void);
void np_barrier_pump(void);
int np_barrier_gate(void);
// Clears the frame-commit ring and the divergence bookkeeping.
void np_commit_reset(void);

// A rollback host answers a core divergence that persisted this many ticks
// with a state-resync rewind; a later attempt waits 32 ticks (256 under the
// rollback driver's fork cap), unless the last one lies ahead.
inline constexpr uint32_t kNetplayForkPersistTicks = 16;
struct NetplayForkWatch {
    int64_t fork_tick;  // -1 none
    uint32_t first_seen, last_attempt;
};
// Notes the mismatch tick t seen at tick now; true when a recovery begins.
// A seat other than the first waits twice as long before it asks, so that
// when both seats see the fork the first one's episode goes alone.
bool netplay_fork_recovery_due(NetplayForkWatch *w, uint32_t t, uint32_t now, bool capped,
                               bool first_seat = true);
// The rollback driver's side (absent until the driver exists): its fork cap
// and beginning a rewind at t toward a seat (1 when accepted).
int np_rb_fork_cap(void);
int np_rb_begin_rewind(uint32_t t, int seat);
// Binds the rollback driver to this session and starts it (rollback mode),
// and shuts it down with the session.
void np_rb_attach(void);
void np_rb_detach(void);

// Admission bookkeeping reset at start, shutdown and cold reset.
void np_admit_reset(void);
// A rollback episode took back the admission of the current tick: a state
// it loads replaces the one the tick's frame runs on. Should the episode end
// with no load, that frame stays the tick (counted at its end, or replayed
// from the snapshot before it when it already ended uncounted), never a
// second frame for one tick.
void np_withdraw_admission(void);
// A snapshot was restored: a frame whose admission was taken back ran on a
// state that is gone.
void np_admission_state_replaced(void);

// Delay-sync host: fits the input delay to the link from the pace of its
// admissions (each gate call notes whether it admitted the tick; windows
// where the pace means nothing, such as shared loads, are not measured).
void np_delay_fit_note(bool admitted, bool measurable);
void np_delay_fit_reset(void);

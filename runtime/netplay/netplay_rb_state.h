#pragma once
// The rollback driver's module state, shared by its lifecycle, episode and
// frame-hook files (emulation thread only).

#include <stdint.h>

#include "netplay/netplay_rb.h"

struct NetplayRbState {
    bool bound;
    PsxNetplayRbBinding b;
    ZNetRollback* rb;
    RbeSnapRing* snaps;
    uint32_t epoch;
    uint32_t episode_count;
    int64_t last_begin_mismatch;
    bool pending_load_valid;
    uint32_t pending_load_tick;
    bool pending_resume_valid;
    uint32_t pending_resume_pc;
    bool empty_span_verify_pending;
    bool episode_snap_applied;
    uint32_t episode_load_tick;
    bool needs_advance;
    bool pending_save_valid;
    uint32_t pending_save_tick;
    uint32_t auth_snap_through;
    uint32_t last_good_bb_pc;
    bool resim_audit_valid;
    uint32_t resim_audit_sim, resim_audit_core;
    uint64_t replay_ticks, replay_ticks_total;
    uint32_t rewind_cooldown_until;
    bool promote_sweep;
    uint32_t replay_catchup_cap;
    uint32_t rtt_ema_ms;
    uint64_t replay_progress_ms, seal_wait_ms, verify_wait_ms;
    bool local_post_sent, peer_post_ok;
    uint32_t post_digest, post_av, peer_post_digest, peer_post_av, post_target;
    int abort_wire_class;
    uint32_t abort_wire_realign_tick;
    bool abort_from_peer;
    // The abort leaves a loaded, unresumed snapshot to the caller, which
    // realigns elsewhere.
    bool abort_keeps_loaded_state;
    uint32_t peer_nack_floor;
    // log latches
    bool snap_ok_logged, snap_failed_logged, snap_deferred_logged, snap_drop_logged, stall_logged;
    int64_t refused_mismatch;
    uint32_t refused_similar;
    int64_t cooldown_logged_sim;
    int64_t accepted_fork_logged_mismatch, heal_bypass_logged_cap;
    int64_t nack_floor_refuse_logged_load;
    int64_t fork_cap_refuse_logged_cap, fork_cap_bisect_logged_load;
    int64_t choose_raise_logged_load, choose_holdoff_logged_load, choose_resolved_logged_load;
    int64_t media_raise_logged_tick;
    // baseline handshake
    bool local_bl_sent, local_bl_ready_sent, peer_bl_ok, peer_bl_ready, bl_matched;
    uint32_t local_bl[3], peer_bl[3];
    ZNetQuorum bl_q, post_q;
    uint64_t bl_handshake_ms, last_bl_burst_ms, last_seal_rexmit_ms, last_begin_rexmit_ms,
        last_post_rexmit_ms;
    bool bl_wait_logged, bl_rexmit_logged, ready_ack_logged, post_wait_logged;
    bool begin_rexmit_logged, seal_rexmit_logged, seal_export_logged, seal_rows_wait_logged;
    // intake diagnostics: the epochs whose stash was logged, the POST tip
    // last ignored, the last peer baseline report logged
    int64_t seal_stash_logged_epoch, bl_stash_logged_epoch, post_ignore_logged_tip, arm_wait_logged_sim;
    uint32_t bl_report_last[7];
    bool bl_report_valid;
    uint32_t peer_progress_tip[8];
    // messages that arrived before their episode: baselines per seat, seal
    // rows, one BEGIN, and a BEGIN whose load this side has not reached
    struct StashedBaseline {
        bool valid;
        uint32_t epoch, load, core, ready, av, aux;
    } stash_bl[8];
    struct StashedSeal {
        bool valid;
        uint32_t epoch, base, target, first;
        int seat, count;
        ZNetInputFrame rows[24];
    } stash_seal[8];
    struct StashedBegin {
        bool valid;
        uint32_t epoch, mismatch, load, target;
        int seat;
        uint8_t flags;
    } stash_begin, join;
    // tie-break wins (repeats of one pair only count) and the last stash logged
    uint32_t tie_win_ours, tie_win_peer, tie_win_repeats;
    int64_t stash_logged_epoch;
    // follower refusals and commits
    int64_t refuse_epoch;
    uint32_t refuse_load, refuse_similar;
    bool nack_pending;
    uint32_t nack_epoch, nack_mismatch, nack_load, nack_sends;
    int nack_seat;
    int64_t last_commit_epoch, peer_commit_epoch, peer_abort_last_epoch;
    // Per initiator seat, one past the newest epoch a peer's abort notice
    // ended (0: none); a BEGIN of that epoch or an older one is stale.
    uint32_t aborted_epoch_end[8];
    int64_t aborted_begin_logged_epoch;
    uint32_t peer_commit_tick;
    // tip hold
    uint64_t tip_hold_enter_ms, tip_hold_quiet_t0_ms;
    uint32_t tip_hold_until;
    bool tip_hold_block_quiet;
    int64_t tip_hold_note_tick;
    // tip extension: corrections absorbed into the open episode, a replay
    // of a correction below the held tip deferred until the hold ends, and
    // the ticks of the dense (off-grid) snapshots near the tip
    uint32_t tip_hold_coalesce_n;
    bool tip_hold_rereplay_pending;
    uint32_t tip_hold_rereplay_from, tip_hold_rereplay_mismatch;
    uint32_t tip_extend_from_tick, tip_extend_prime_tick;
    bool tip_extend_rereplay;  // the queued load restarts a replay of the open episode
    int64_t tip_extend_refused_sim;
    uint64_t post_tip_hold_holdoff_t0_ms;
    uint32_t tip_dense_fifo[24], tip_dense_fifo_n, tip_dense_fifo_head;
    // the agreed watermark: the last tick every seat committed; the newest
    // tick each peer announced resolved and their minimum
    bool agreed_valid;
    uint32_t agreed_through, agreed_low;
    // where the watermark stood before this seat's digest confirmations
    // alone last moved it, and where they moved it
    uint32_t agreed_hc_from, agreed_hc_to;
    uint32_t peer_frontier[16];
    uint32_t peer_resolved_through;
    bool peer_resolved_gate_expired, past_frontier_sticky;
    uint64_t peer_resolved_wait_t0_ms;
    uint32_t local_advertised_through;
    uint64_t peer_resolved_hb_last_ms;
    // the pinned baseline (a state blob kept outside the ring), the fork
    // cap the next load must stay below, the abort streaks and a queued
    // live realignment
    bool pin_valid;
    uint32_t pin_tick;
    uint64_t pin_size, pin_cap;
    uint8_t* pin_data;
    uint32_t bl_fork_cap, bl_mismatch_streak, fork_streak, fork_streak_tick;
    uint32_t resim_diverge_tick, resim_diverge_streak;
    bool live_realign_pending, live_resume_pending;
    int64_t pin_skew_logged_tick;
    // ownership: a chain of episodes begun at a verified tip, its budget and
    // its suppression marks
    bool chain, skip_snap, peer_ahead_light_episode;
    uint32_t chain_frontier, chain_hops, chain_origin_tip, peer_ahead_force_load;
    uint32_t chain_suppress_until_tip;
    uint64_t chain_suppress_until_ms;
    // boot digest-0 gate
    bool dig0_local_valid, dig0_peer_valid, dig0_synced, dig0_mismatch_logged, dig0_wait_logged;
    uint32_t dig0_local, dig0_peer;
    uint32_t dig0_last_rexmit_ms, dig0_mismatch_since_ms, dig0_mismatch_local, dig0_mismatch_peer;
};

extern NetplayRbState g_rb;
extern PsxNetplayRbHostHooks g_rb_host;

// BEGIN flag bit of a media-keyframe episode (bit 0 is the light tip).
inline constexpr uint8_t kBeginMediaKf = 4;

// Helpers shared by the driver's files.
ZNetSession* rb_session(void);
CPUState* rb_cpu(void);
int rb_seat_count(void);
int rb_local_seat(void);  // -1 without the slot
uint32_t rb_sim_tick(void);
uint64_t rb_now_ms(void);
// The core digest of the CPU's machine state without its PC: the record's
// PC is not where translated code stands, and a snapshot carries the resume
// PC chosen when it was taken instead, so the state a frame finished with
// and a snapshot of it are compared by this digest.
uint32_t rb_state_core_digest(const CPUState* cpu);
// Keeps that digest of the frame a replay just finished at sim, for the
// stale-snapshot check of a later load of sim.
void rb_note_finished_frame(uint32_t sim, const CPUState* cpu);
bool rb_rows_ready(uint32_t sim);
void rb_arm_replay_tick(uint32_t sim);
void rb_enter_verify_at_tip(uint32_t tip);
void rb_clear_episode_wire_state(void);
void rb_clear_pending(void);
void rb_reset_handshake(void);
void rb_export_local_seals(void);
void rb_resend_begin(void);
// Our BEGIN again, at most every 40 ms, while our episode waits for the
// peer's baseline in its first two phases.
void rb_maybe_rexmit_begin(void);
void rb_take_posts(void);
// The pump's media-keyframe host and platform keyframe stream
// (netplay_rb_media.cpp).
void rb_media_pump_steps(void);
void rb_settle_post(void);

// The baseline handshake, the follower of peers' episodes and the end of a
// verified episode (netplay_rb_pump.cpp).
void rb_enter_awaiting_baseline(void);
// Takes the peers' baselines for the current epoch that came before it began.
void rb_apply_stashed_baseline(void);
void rb_maybe_send_baseline(void);
void rb_ownership_on_post_match(uint32_t tip);
void rb_abort_realign(const char* why);
void rb_log_post_divergence(const char* why);
void rb_log_cpu_split(const CPUState* cpu, const char* tag);
// Tip hold and tip extension (netplay_rb_tip.cpp).
void rb_clear_tip_fields(void);
void rb_reset_post_exchange(void);
void rb_commit_episode(uint32_t through, bool tip_hold);
void rb_enter_tip_hold(uint32_t tip);
// Commits a tip hold; with a deferred extension dropped, a fresh episode
// replays the ticks its mismatch made wrong unless the caller begins one.
void rb_finalize_tip_hold(bool replay_dropped = true);
void rb_tip_hold_commit(void);  // flushes a deferred replay, else commits
int rb_flush_tip_hold_deferred_rereplay(void);
int rb_maybe_abandon_tip_extend(void);
int rb_tip_extend_keep_live(uint32_t tick);
void rb_arm_rereplay_after_load(uint32_t tick);
void rb_schedule_episode_rereplay(uint32_t prefer);
void rb_prefresh_seal_range(int seat, uint32_t first, uint32_t last);
int rb_tip_hold_peek_buttons(int seat, uint32_t tick);
int rb_tip_hold_wire_pending_release(uint32_t tick);
void rb_tip_dense_push(uint32_t tick);
void rb_tip_dense_reset(void);

// What a tip hold sees when it decides whether to commit, and the verdict:
// wait (quiet clock reset), run the quiet window, or commit (with the label
// of the cap that forced it, when one did). `note` names a deferral the
// caller logs once per tip.
struct RbTipHoldView {
    bool has_entry;
    uint64_t elapsed_ms;
    bool held_local, held_remote, pending, rereplay_pending;
    uint32_t remote_tip, through, sim, slack, until, coalesce_n;
};
enum RbTipHoldAction { kRbHoldWait, kRbHoldQuiet, kRbHoldCommit };
struct RbTipHoldVerdict {
    RbTipHoldAction action;
    const char* label;
    uint32_t cap;
    const char* note;
};
RbTipHoldVerdict rb_tip_hold_verdict(const RbTipHoldView& view);
bool rb_promote_wire_input(int seat, uint32_t tick, ZNetInputFrame* out);

// The agreed watermark and the peers' resolved marks (netplay_rb_agreed.cpp).
void rb_set_agreed(uint32_t through, uint32_t low);
void rb_advertise_agreed_resolved(uint32_t tick);
void rb_apply_peer_resolved(int seat, uint32_t tick);
void rb_advance_agreed_watermark_from_hc(void);
// The lowest load a follower takes from a leader: the agreed watermark,
// except the part of it that only this seat's digest confirmations moved
// and the leader has not announced resolved.
uint32_t rb_follow_floor(int leader_seat);
void rb_heal_agreed_watermark_if_aged_out(void);
bool rb_peer_resolved_gate_blocks(uint32_t tick);
bool rb_in_tip_holdoff(void);

// Pinned baseline, realignment, fork cap and streaks (netplay_rb_realign.cpp).
int rb_pin_baseline_from_cpu(uint32_t tick);
void rb_pin_baseline_from_ring(uint32_t tick);
void rb_pin_free(void);     // the pin is gone (its buffer stays for the next)
void rb_pin_release(void);  // and its buffer too
int rb_pick_realign_tip(uint32_t* out);
void rb_realign_invalidate_evidence(uint32_t tick);
int rb_schedule_live_realign(uint32_t tick, const char* why);
int rb_honor_peer_abort_realign(uint32_t tick, bool follow, const char* why);
void rb_clear_episode_realign_state(void);
uint32_t rb_newest_snap_at_or_below(uint32_t tick);

// Ownership after a verified tip and while replaying (netplay_rb_owner.cpp).
void rb_ownership_exit_to_live(uint32_t tip, uint32_t frontier, const char* why, bool suppress);
void rb_ownership_step(void);
void rb_clear_chain(void);

// A peer's abort notice (class, realign tick) and its refusal to follow
// this side's episode (the refused load, the frontier it vouches for).
void rb_on_peer_abort(int from, uint32_t epoch, uint32_t abort_class, uint32_t realign);
void rb_on_peer_nack(int from, uint32_t epoch, uint32_t load, uint32_t frontier);

void rb_begin_follower(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, int seat,
                       uint8_t flags, bool joining);
// Whether a peer's abort notice already ended this epoch (or a newer one
// of the same initiator).
bool rb_begin_epoch_aborted(uint32_t epoch);

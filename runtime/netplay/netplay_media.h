#pragma once
// Rollback around full-motion video and streamed media (a 24-bit display,
// recent MDEC decoding, XA streaming), which peers do not replay reliably:
// while media runs rewinds are deferred and input invention is off; after
// it ends a settle window and a lockstep window follow that are released
// once the hash confirmation has matched 16 ticks past the end (at the
// latest 300 ticks after it, else a desync hold keeps invention off for up
// to 600 more ticks). Media keyframes let every seat continue from the
// same snapshot bytes instead of replaying through media; heal keyframes
// and the platform-nondeterminism mode re-synchronise after a divergence
// right after media. Emulation thread only.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kMediaSettleTicks = 24,
    kMediaLockstepMin = 180,
    kMediaLockstepMax = 300,
    kMediaConfirmTicks = 16,
    kMediaUnlockGrace = 64,
    kMediaDesyncHoldTicks = 600,
    kMediaCrcRing = 32,
};

// What the media heartbeat prints beside the tick: the three media sources,
// the CD-ROM's pending FMV stream, whether it is reading and its mode
// register, and whether a deferred present is waiting.
typedef struct NetplayMediaBeat {
    int depth24, mdec, xa, fmv_pend, cd_reading, mode, present_pend;
} NetplayMediaBeat;

// What the media bookkeeping reads and moves in the rollback driver. The
// defaults are the session's; tests put a model in their place.
typedef struct NetplayMediaEnv {
    uint32_t (*live)(void);
    int (*media_active)(void);
    int (*hc_available)(void);
    int (*hc_mismatch)(void);
    int (*hc_confirmed)(uint32_t tick);
    uint32_t (*hc_resolved_through)(void);
    void (*hc_prime_after)(uint32_t tick);
    int (*tip_holding)(void);
    void (*tip_hold_commit)(void);
    int (*session_bound)(void);
    int (*remote_leads)(void);
    // The rollback driver's rewind cooldown and promote-sweep request.
    uint32_t (*cooldown)(void);
    void (*set_cooldown)(uint32_t until);
    int (*promote_sweep)(void);
    void (*set_promote_sweep)(int on);
    // The media-keyframe episode's load tick, the ring snapshot of a tick
    // and the installation of keyframe bytes (1 installed).
    uint32_t (*load_tick)(void);
    const uint8_t *(*ring_snapshot)(uint32_t tick, uint64_t *size);
    int (*install)(uint32_t tick, const uint8_t *blob, uint64_t size);
    // Checks a received keyframe against the binding's identity words (1
    // loads; else 0 with the reason) and ends the running episode.
    int (*check_blob)(const uint8_t *blob, uint64_t size, char *reason, size_t reason_size);
    void (*abort_episode)(const char *reason);
    // The media heartbeat's view of the machine (null: all zero).
    void (*beat)(NetplayMediaBeat *out);
    // Forgets the fork the divergence watch would answer with a resync.
    void (*fork_recovery_clear)(void);
} NetplayMediaEnv;

extern const NetplayMediaEnv g_netplay_media_session_env;

// Null puts the session's back. Resetting forgets every span and hold.
void netplay_media_set_env(const NetplayMediaEnv *env);
void netplay_media_reset(void);
// Forgets the cached PSX_NET_FMV_MEDIA_KF and PSX_NET_FMV_SNAP_INTERVAL.
void netplay_media_reload_switches(void);
int netplay_media_kf_enabled(void);

// Observed state for status lines and tests.
typedef struct NetplayMediaView {
    uint32_t media_lo, media_hi, media_end, settle_until, lockstep_until;
    int released, desync_hold;
    uint32_t desync_arm, streak, sticky_until, heal_fork;
    int platform_nondet, request_heal;
    uint32_t accepted_fork, crc_count, crc_match_through;
    uint32_t loop_fork, loop_count;
    uint32_t dense_through;
} NetplayMediaView;
void netplay_media_view(NetplayMediaView *out);
// A rollback snapshot of `tick` was stored: while media runs its size and
// checksum go into the media checksum ring the heal walk prefers.
void netplay_media_note_snap_saved(uint32_t tick);

// The settle step every predicate runs (per tick from the frame end too).
void netplay_media_settle(void);

int psx_netplay_rb_fmv_media_active(void);
int psx_netplay_rb_fmv_defer_rewind(void);
int psx_netplay_rb_lockstep_no_invent(void);
int psx_netplay_rb_fmv_settle_active(void);
int psx_netplay_rb_fmv_desync_hold(void);
void psx_netplay_rb_clear_fmv_desync_hold(const char *reason);
int psx_netplay_rb_post_fmv_heal_eligible(void);
int psx_netplay_rb_post_fmv_heal_sticky(void);
void psx_netplay_rb_request_post_fmv_heal_kf(void);
// Drops a pending heal request (a BEGIN at an accepted platform fork).
void netplay_media_cancel_heal_request(void);
int psx_netplay_rb_fmv_episode_unsafe(uint32_t tick);
int psx_netplay_rb_fmv_unlock_grace_active(void);
// A peer's media BEGIN is taken only with media keyframes on.
int psx_netplay_rb_media_begin_allowed(void);

// Whether an episode at mismatch tick `mismatch` loading `load` should be a
// heal keyframe episode.
int netplay_media_want_heal_kf(uint32_t mismatch, uint32_t load);
// The same wish whatever the keyframe switch says.
int netplay_media_heal_kf_needed(uint32_t mismatch, uint32_t load);
// Marks (or unmarks) the running episode as a heal keyframe episode for the
// fork at `fork` (a followed heal BEGIN).
void netplay_media_set_heal_mark(int on, uint32_t fork);
// A heal keyframe episode went live at `tip`: its fork (the given one when
// known, else the heal's own) stays healed only as the platform keep-live
// mode at the tip, or is accepted when that mode already kept an older tick.
// Nothing when the running episode is no heal.
void netplay_media_heal_live(uint32_t tip, int fork_known, uint32_t fork);
// Whether a peer proved the same load-tick snapshot of `tick` (the ring of
// the last 32 such proofs).
int netplay_media_crc_has(uint32_t tick);
// Whether `tick` lies inside media or its settle range (or a desync hold is
// on), whatever the keyframe switch says.
int netplay_media_tick_unsafe(uint32_t tick);
// A requested heal turning an episode BEGIN at mismatch `mismatch` (sim
// tick `now`) into a heal keyframe episode. The same mismatch again counts
// one more heal loop; above three loops the heal gives way to the
// platform-nondeterminism mode (keeping the tick before the fork) with a
// 600-tick rewind cooldown, and 0 is returned: no episode. Otherwise the
// heal keyframe is marked with the mismatch as its fork, the request is
// cleared and the loop count returned.
uint32_t netplay_media_heal_begin(uint32_t mismatch, uint32_t now);
// An episode's snapshot of `tick` was just restored: while media runs the
// media range is widened to cover it (1), else 0. `media_kf` is printed
// with the first such load of a span.
int netplay_media_note_episode_load(uint32_t tick, int media_kf);
void netplay_media_platform_nondet_enter(uint32_t tip, uint32_t fork, uint32_t live, const char *reason);
void netplay_media_platform_accept(uint32_t through, uint32_t fork, const char *reason);

// Media-keyframe episodes: begin/end, the probe answer of a receiving
// seat, the transfer completion and whether the keyframe is still awaited.
void netplay_media_kf_episode_begin(int heal);
void netplay_media_kf_episode_end(void);
// Clears the episode, ready, host-armed and sending flags (the heal mark
// stays for the episode being begun).
void netplay_media_kf_wire_reset(void);
int psx_netplay_rb_media_kf_probe_match(uint64_t bytes, uint32_t checksum);
int psx_netplay_rb_media_kf_busy(void);
int netplay_media_kf_install(uint32_t tick, const uint8_t *blob, uint64_t bytes);
// Installs this seat's own ring snapshot of `tick` as the keyframe (1 done).
int netplay_media_kf_seal_local(uint32_t tick);
// A finished keyframe transfer: the received blob, or null when the peers
// agreed none was needed. 1 handled, 0 not a media-keyframe episode.
int psx_netplay_rb_media_kf_on_ready(const uint8_t *blob, uint64_t bytes);
// A keyframe's probe and transfer carry, as their slot byte, the low byte
// of the load tick they were sent for: a transfer can outlive its episode
// (a chained or aborted one), and the next episode must not take its blob,
// the state of another tick, for its own.
uint8_t netplay_media_kf_slot(uint32_t load);
// 1 when a keyframe probe or transfer with this slot byte belongs to the
// running media-keyframe episode; else 0, and a finished transfer sent for
// another load is logged as dropped.
int psx_netplay_rb_media_kf_slot_current(uint8_t slot, int transfer);
// The episode's keyframe flags as the pump's keyframe host moves them.
typedef struct NetplayMediaKf {
    int episode, ready, heal, host_armed, sending;
} NetplayMediaKf;
void netplay_media_kf_flags(NetplayMediaKf *out);
void netplay_media_kf_set_host_armed(int on);
void netplay_media_kf_set_sending(int on);
// A peer proved it holds the same load-tick snapshot.
void netplay_media_kf_note_peer_match(uint32_t tick);
// The platform keyframe stream's bookkeeping (pump): next stream tick,
// streams at one fork, the keep tick, the heal fork and the accepted fork.
typedef struct NetplayMediaStream {
    int platform_nondet, desync_hold;
    uint32_t next_sim, count, keep_tick, heal_fork, accepted_fork;
} NetplayMediaStream;
void netplay_media_stream_view(NetplayMediaStream *out);
void netplay_media_stream_set(uint32_t next_sim, uint32_t count);

// Snapshot spacing while media runs: PSX_NET_FMV_SNAP_INTERVAL (1..16), else
// 2 with media keyframes and 4 without.
uint32_t netplay_media_snap_interval(void);

// How the rollback snapshot request treats sim tick `sim` around media.
// Normal: the usual interval and dense window apply. Skip: media runs and
// `sim` is off the media interval. Dense: a media tick on the media
// interval, or any tick inside the settle and lockstep span after media (or
// a desync hold or the platform-nondeterminism mode); the tick is recorded
// as the highest one that received a media snapshot.
enum { kMediaSnapNormal = 0, kMediaSnapSkip = 1, kMediaSnapDense = 2 };
int netplay_media_snap_cadence(uint32_t sim);

#ifdef __cplusplus
}
#endif

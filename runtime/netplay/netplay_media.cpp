// The media span bookkeeping of rollback netplay: the settle step run by
// every predicate, the lockstep extension and release after media, the
// desync hold and its expiry, heal keyframes, the platform-nondeterminism
// mode and its accept, and the media-keyframe probe ring.

#include "netplay/netplay_media.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "base/fnv1a.h"

namespace {

// Tracks in ticks where streamed media began and ended, and decides from that when rewinds and
// invented input must wait. The settle step drives it: media running, then a settle and a lockstep
// window counted from the end, then a release once enough ticks are confirmed, or a desync hold at
// the cap. Several predicates run that step before they answer, and the heal and platform calls
// lay further holds over the same state. Keyframe episodes keep their flags and the checksum ring
// here too. The rollback driver is reached through the environment's function pointers.
struct MediaState {
    bool was_in_fmv = false;
    // Tick 0 doubles as "not set" for these marks, so the code tests them for nonzero before
    // adding a window to them.
    uint32_t lo = 0, hi = 0, end = 0, settle_until = 0, lockstep_until = 0;
    bool released = false;
    // streak counts confirmed ticks since the last media end or mismatch; confirm_seen is the
    // highest tick already counted, so repeated settle calls within a tick do not count it twice.
    uint32_t confirm_seen = 0, streak = 0;
    bool desync = false;
    // The tick the hold began, from which its expiry is measured; 0 means no expiry is armed, so
    // code that starts a hold at tick 0 stores 1 instead.
    uint32_t desync_arm = 0;
    bool media_kf_episode = false, media_kf_ready = false, heal_kf = false, request_heal = false;
    bool kf_host_armed = false, kf_sending = false;
    uint32_t sticky_until = 0, heal_fork = 0, loop_fork = 0, loop_count = 0;
    bool platform_nondet = false;
    uint32_t platform_keep = 0, kf_next_sim = 0, stream_count = 0, accepted_fork = 0;
    struct Crc {
        uint32_t tick;
        uint64_t bytes;
        uint32_t checksum;
    } crc[kMediaCrcRing]{};
    uint32_t crc_n = 0, crc_head = 0, crc_match_through = 0;
    uint32_t dense_through = 0;
    uint32_t last_log_tick = 0xFFFFFFFFu;
    int last_log_kind = -1;
    bool load_in_media_logged = false;
};

MediaState s;
// -1 means the variable has not been read yet; afterwards 0 or 1 is kept until the switches are
// reloaded.
int s_kf_enabled = -1;
// 0 means not worked out yet, which cannot clash with a result because the interval is at least 1.
int s_snap_interval = 0;
NetplayMediaEnv s_test_env;
bool s_use_test_env = false;

// Picks the environment on each call, so a swap takes effect at once. tip_hold_commit, beat,
// check_blob, abort_episode and fork_recovery_clear are tested for null before use; the other
// entries called here must be set.
const NetplayMediaEnv &E() { return s_use_test_env ? s_test_env : g_netplay_media_session_env; }

// Records a snapshot's size and checksum in the media checksum ring: the
// entry of the same tick is updated in place, else a new one goes in at
// the head (at most the last 32 kept).
// The ring slot holding `tick`, or -1.
int crc_slot(uint32_t tick) {
    // Slots fill from 0 upwards, so the first crc_n are the valid ones even before the ring is
    // full. The order of the slots says nothing about the order of the ticks.
    for (uint32_t i = 0; i < s.crc_n; ++i)
        if (s.crc[i].tick == tick) return int(i);
    return -1;
}

void record_crc(uint32_t tick, uint64_t bytes, uint32_t checksum) {
    // A tick that is simulated and saved again replaces its old checksum; a second entry would
    // push out another tick and leave the stale value to be found first.
    if (const int i = crc_slot(tick); i >= 0) {
        s.crc[i] = {tick, bytes, checksum};
        return;
    }
    // With 32 slots, the 33rd distinct tick lands in slot 0 again and replaces the entry inserted
    // first, while crc_n stays at 32.
    s.crc[s.crc_head] = {tick, bytes, checksum};
    s.crc_head = (s.crc_head + 1) % kMediaCrcRing;
    if (s.crc_n < kMediaCrcRing) ++s.crc_n;
}

// One line per tick and kind for the lines the step would repeat.
bool once_per_tick(uint32_t live, int kind) {
    // Only the last tick and kind pair is remembered. That suffices because one settle pass
    // reaches at most one of the three kinds: 0 the media heartbeat, 1 the lockstep extension, 2
    // the sticky hold.
    if (s.last_log_tick == live && s.last_log_kind == kind) return false;
    s.last_log_tick = live;
    s.last_log_kind = kind;
    return true;
}

void clear_cooldown_and_sweep(const char *reason) {
    E().set_cooldown(0);
    E().set_promote_sweep(0);
    fprintf(stderr, "tessary: rb rewind cooldown cleared (%s)\n", reason);
}

// Ends the hold together with what depends on it: the platform mode with its stream counters, the
// rewind cooldown and the promote sweep. The sticky and lockstep marks stay, so invention can
// remain off after this.
void clear_desync(const char *reason) {
    s.desync = false;
    s.desync_arm = 0;
    if (s.platform_nondet) {
        fprintf(stderr, "tessary: rb §114 platform nondet cleared (%s)\n", reason);
        s.platform_nondet = false;
        s.platform_keep = s.kf_next_sim = s.stream_count = 0;
    }
    fprintf(stderr, "tessary: rb FMV DESYNC invent-hold cleared (%s)\n", reason);
    clear_cooldown_and_sweep(reason);
    fflush(stderr);
}

void expire_desync(uint32_t live) {
    // A hold armed at tick 1300 lapses at 1900. In the platform mode it does not lapse by time; it
    // waits for a rematch, an accept or an explicit clear.
    if (s.desync && s.desync_arm && !s.platform_nondet && live >= s.desync_arm + kMediaDesyncHoldTicks)
        clear_desync("invent-hold expired (no rematch)");
}

void release(uint32_t live, const char *why, const char *what) {
    // The grace can only lengthen the window. Released at tick 1180 it runs to 1244, but a
    // lockstep end already set later, for instance by the platform mode, is kept.
    s.lockstep_until = std::max(s.lockstep_until, live + kMediaUnlockGrace);
    s.released = true;
    E().set_promote_sweep(1);
    fprintf(stderr,
            "tessary: rb FMV lockstep RELEASE sim=%u streak=%u cap=%u dense_until=%u (unlock_grace=%u; "
            "promote_sweep%s; %s)\n",
            live, s.streak, s.end + kMediaLockstepMax, s.lockstep_until, kMediaUnlockGrace, why, what);
}

// Gives up waiting at the cap without a confirmation. The span counts as released so that settling
// goes on to look for a rematch, while the desync hold keeps invention and rewinds off in the
// meantime.
void release_unmatched(uint32_t live) {
    // The 128 ticks outweigh the 64 of the unlock grace, so a release at tick 1300 keeps the
    // window to at least 1428.
    s.lockstep_until = std::max({s.lockstep_until, live + kMediaUnlockGrace, live + 128});
    s.desync = true;
    s.desync_arm = live ? live : 1;
    // Rewinds stay off as long as the hold can last, and a later cooldown already set by the
    // driver is not shortened.
    const uint32_t cool = std::max(E().cooldown(), live + kMediaDesyncHoldTicks);
    E().set_cooldown(cool);
    s.released = true;
    fprintf(stderr, "tessary: rb rewind cooldown until sim=%u (%s)\n", cool,
            "FMV lockstep MAX unmatched (cores never confirmed)");
    fprintf(
        stderr,
        "tessary: rb DESYNC — FMV lockstep MAX unmatched sim=%u streak=%u cap=%u — invent/begin held until "
        "cores rematch (confirm=%u) or invent-hold expires (+%u ticks) / netplay save\n",
        live, s.streak, s.end + kMediaLockstepMax, kMediaConfirmTicks, kMediaDesyncHoldTicks);
    fprintf(stderr,
            "tessary: rb FMV lockstep RELEASE sim=%u streak=%u cap=%u dense_until=%u (unlock_grace=%u; "
            "promote_sweep; MAX unmatched; DESYNC hold — invent off until rematch)\n",
            live, s.streak, s.end + kMediaLockstepMax, s.lockstep_until, kMediaUnlockGrace);
}

// The last tick still treated as touched by media: the latest of the highest media tick plus 24,
// the settle end and the media end plus 24. Media that ended at tick 1000 gives 1024; with nothing
// recorded the result is 0.
uint32_t unsafe_end() {
    uint32_t e = 0;
    if (s.hi) e = std::max(e, s.hi + kMediaSettleTicks);
    if (s.settle_until) e = std::max(e, s.settle_until);
    if (s.end) e = std::max(e, s.end + kMediaSettleTicks);
    return e;
}

// A running span or a desync hold makes every tick unsafe, whatever its number. Otherwise the tick
// must lie between the start of the span and unsafe_end(), both included.
bool tick_unsafe(uint32_t t, bool media) {
    if (media || s.desync) return true;
    return s.lo && t >= s.lo && t <= unsafe_end();
}

// Before the sticky end, a bound session holds invention only while remote_leads() answers
// nonzero; with no session bound the hold applies unconditionally.
bool sticky_invent_hold(uint32_t live) {
    if (live >= s.sticky_until) return false;
    if (!E().session_bound()) return true;
    return E().remote_leads() != 0;
}

// A heal keyframe makes sense only outside media and with keyframes on: during a desync hold,
// before the release of the last span up to a bound, or while the heal is sticky.
bool heal_eligible(uint32_t live, bool media) {
    if (!netplay_media_kf_enabled() || media) return false;
    if (s.desync) return true;
    if (s.end && !s.released) {
        if (!E().session_bound()) return true;
        // With media ended at tick 1000 the bound is 1364. If the platform mode moved the lockstep
        // end beyond that, say to 1400, the bound follows it to 1464.
        const uint32_t bound =
            s.end + 364 < s.lockstep_until ? s.lockstep_until + kMediaUnlockGrace : s.end + 364;
        if (live <= bound) return true;
    }
    return live < s.sticky_until;
}

}  // namespace

extern "C" {

void netplay_media_set_env(const NetplayMediaEnv *env) {
    // The struct is copied, so the caller's need not outlive the call; null only switches back to
    // the session's environment.
    s_use_test_env = env != nullptr;
    if (env) s_test_env = *env;
}

// Leaves the chosen environment and the cached switches alone, so a test can reset the state
// without setting up its model again.
void netplay_media_reset(void) { s = MediaState{}; }

void netplay_media_reload_switches(void) {
    // Both caches go together because the default interval depends on the keyframe switch.
    s_kf_enabled = -1;
    s_snap_interval = 0;
}

int netplay_media_kf_enabled(void) {
    if (s_kf_enabled < 0) {
        const char *v = getenv("PSX_NET_FMV_MEDIA_KF");
        // Only a value starting with '0' turns keyframes off; unset or any other text leaves them
        // on.
        s_kf_enabled = (v && v[0] == '0') ? 0 : 1;
    }
    return s_kf_enabled;
}

uint32_t netplay_media_snap_interval(void) {
    if (!s_snap_interval) {
        int iv = netplay_media_kf_enabled() ? 2 : 4;
        if (const char *v = getenv("PSX_NET_FMV_SNAP_INTERVAL")) {
            // Once the variable is set, its fallback is 4 even with keyframes on. "8" gives 8,
            // while "0", "17" and "8x" all give 4.
            iv = 4;
            char *end = nullptr;
            const long n = strtol(v, &end, 10);
            if (end != v && *end == '\0' && n >= 1 && n <= 16) iv = int(n);
        }
        s_snap_interval = iv;
    }
    return uint32_t(s_snap_interval);
}

int netplay_media_snap_cadence(uint32_t sim) {
    if (E().media_active()) {
        const uint32_t w = netplay_media_snap_interval();
        // With an interval of 2, tick 1001 is skipped and tick 1002 is stored densely; an interval
        // of 1 skips nothing.
        if (w > 1 && sim % w != 0) return kMediaSnapSkip;
    } else if (sim >= s.settle_until && !s.platform_nondet && !s.desync &&
               (!s.end || sim >= s.lockstep_until + 32 || sim >= s.end + kMediaLockstepMax + 32)) {
        return kMediaSnapNormal;
    }
    s.dense_through = std::max(s.dense_through, sim);
    return kMediaSnapDense;
}

void netplay_media_view(NetplayMediaView *out) {
    *out = NetplayMediaView{s.lo,
                            s.hi,
                            s.end,
                            s.settle_until,
                            s.lockstep_until,
                            s.released,
                            s.desync,
                            s.desync_arm,
                            s.streak,
                            s.sticky_until,
                            s.heal_fork,
                            s.platform_nondet,
                            s.request_heal,
                            s.accepted_fork,
                            s.crc_n,
                            s.crc_match_through,
                            s.loop_fork,
                            s.loop_count,
                            s.dense_through};
}

// May run many times in one tick: the transitions are guarded by flags, and confirmed ticks are
// counted only once. It must run at least once after media stops, since the media end is taken
// from the tick at which this step first sees it inactive.
void netplay_media_settle(void) {
    const NetplayMediaEnv &e = E();
    const uint32_t live = e.live();
    if (e.media_active()) {
        if (!s.was_in_fmv) {
            s.was_in_fmv = true;
            // The start is overwritten for each new span, while the highest media tick is only
            // ever raised here.
            s.lo = live;
            fprintf(stderr, "tessary: rb FMV rewind-defer ON (depth24/mdec; no invent)\n");
            if (e.tip_holding()) {
                fprintf(stderr, "tessary: rb FMV mid TipHold — tip-hold commit through=%u\n", live);
                if (e.tip_hold_commit) e.tip_hold_commit();
            }
        }
        s.hi = std::max(s.hi, live);
        // A rewind can put the live tick below the recorded start, which then moves down with it.
        // A span seen first at tick 0 gets its start from the next nonzero tick, as 0 reads as
        // unset.
        if (!s.lo || s.lo > live) s.lo = live;
        if (live % 32 == 0 && once_per_tick(live, 0)) {
            NetplayMediaBeat b{};
            if (e.beat) e.beat(&b);
            fprintf(
                stderr,
                "tessary: rb FMV media sim=%u depth24=%d mdec=%d xa=%d fmv_pend=%d cd_reading=%d mode=%02x "
                "present_pend=%d\n",
                live, b.depth24, b.mdec, b.xa, b.fmv_pend, b.cd_reading, unsigned(b.mode) & 0xFFu,
                b.present_pend);
        }
        fflush(stderr);
        return;
    }
    if (s.was_in_fmv) {
        s.was_in_fmv = false;
        s.load_in_media_logged = false;
        s.end = live;
        s.hi = std::max(s.hi, live);
        // Confirmations from before this end say nothing about the ticks after it, so counting
        // starts again and the span needs a release of its own.
        s.streak = s.confirm_seen = 0;
        s.released = false;
        s.settle_until = live + kMediaSettleTicks;
        // Media ending at tick 1000 gives a settle end of 1024 and a lockstep end of 1180, with
        // the cap at 1300. These are plain assignments, so windows left from an earlier span are
        // replaced, not extended.
        s.lockstep_until = live + kMediaLockstepMin;
        e.hc_prime_after(live);
        fprintf(
            stderr,
            "tessary: rb FMV settle until sim=%u invent_hold=%u dense_lockstep min=%u max=%u confirm=%u (no "
            "invent through lockstep MIN — covers loading tip+1; hc primed)\n",
            s.settle_until, s.lockstep_until, s.lockstep_until, s.end + kMediaLockstepMax,
            kMediaConfirmTicks);
        fflush(stderr);
    }
    if (!s.end) return;
    if (e.hc_available()) {
        if (e.hc_mismatch()) {
            // confirm_seen is kept, so ticks confirmed before the mismatch are not counted again
            // and 16 fresh ones are needed.
            s.streak = 0;
        } else if (e.hc_confirmed(s.end)) {
            const uint32_t through = e.hc_resolved_through();
            // With the end at 1000, confirmation through 1010 adds 10 and a later one through 1017
            // adds 7, making 17. Ticks up to the end itself do not count.
            const uint32_t base = std::max(s.end, s.confirm_seen);
            if (through > base) s.streak += through - base;
            s.confirm_seen = std::max(s.confirm_seen, through);
        }
    }
    if (!s.released) {
        // The minimum window holds even if the streak is long enough already.
        if (live < s.end + kMediaLockstepMin) return;
        if (s.streak >= kMediaConfirmTicks) {
            release(live, live < s.end + kMediaLockstepMax ? "; cores matched" : "; MAX",
                    "invent off through unlock_grace §113");
        } else if (live < s.end + kMediaLockstepMax) {
            // Moves the lockstep end just one tick past live, so at tick 1180 it becomes 1181.
            // Invention stays off from tick to tick, but a release can follow as soon as the
            // streak suffices.
            const uint32_t until = std::min(live + 1, s.end + kMediaLockstepMax);
            if (until > s.lockstep_until) s.lockstep_until = until;
            if (once_per_tick(live, 1))
                fprintf(stderr,
                        "tessary: rb FMV lockstep EXTEND until=%u sim=%u streak=%u (waiting core confirm)\n",
                        s.lockstep_until, live, s.streak);
        } else {
            release_unmatched(live);
        }
        fflush(stderr);
        return;
    }
    // Reached only after the release, so a hold set by the unmatched release is lifted here once
    // 16 ticks in a row have been confirmed.
    if (s.desync && s.streak >= kMediaConfirmTicks) {
        char why[64];
        snprintf(why, sizeof why, "cores rematched streak=%u sim=%u", s.streak, live);
        clear_desync(why);
    }
    if (s.sticky_until && s.streak >= kMediaConfirmTicks) {
        // The rematch must come from beyond the fork. If live is still at or before it, the
        // matching ticks do not show that the divergence is gone, and the hold stays.
        if (s.heal_fork == 0 || s.heal_fork < live) {
            s.sticky_until = 0;
            fprintf(stderr, "tessary: rb post-FMV heal sticky cleared (%s)\n", "cores rematched");
        } else if (once_per_tick(live, 2)) {
            fprintf(stderr,
                    "tessary: rb post-FMV heal sticky hold (tip rematch sim=%u fork=%u — need walk past fork "
                    "before "
                    "clear)\n",
                    live, s.heal_fork);
        }
    }
}

int psx_netplay_rb_fmv_media_active(void) { return E().media_active() ? 1 : 0; }

int psx_netplay_rb_fmv_defer_rewind(void) {
    netplay_media_settle();
    const uint32_t live = E().live();
    // Expiry follows the settle step, so a rematch in the same tick ends the hold under its own
    // reason. A hold just set by that step has its arm tick at live and cannot expire yet.
    expire_desync(live);
    if (!E().media_active()) return (s.desync || live < s.settle_until) ? 1 : 0;
    // During media, rewinds are deferred only without keyframes; with them an episode can load a
    // keyframe instead of replaying.
    return netplay_media_kf_enabled() ? 0 : 1;
}

int psx_netplay_rb_lockstep_no_invent(void) {
    netplay_media_settle();
    const uint32_t live = E().live();
    expire_desync(live);
    return (E().media_active() || s.desync || sticky_invent_hold(live) || live < s.lockstep_until) ? 1 : 0;
}

int psx_netplay_rb_fmv_settle_active(void) {
    netplay_media_settle();
    return E().live() < s.settle_until ? 1 : 0;
}

int psx_netplay_rb_fmv_desync_hold(void) {
    // Applies the expiry but does not settle, so a rematch shows up here only after another call
    // has run the settle step.
    expire_desync(E().live());
    return s.desync ? 1 : 0;
}

void psx_netplay_rb_clear_fmv_desync_hold(const char *reason) {
    if (s.desync) clear_desync(reason ? reason : "cleared");
}

int psx_netplay_rb_post_fmv_heal_eligible(void) {
    netplay_media_settle();
    expire_desync(E().live());
    return heal_eligible(E().live(), E().media_active() != 0) ? 1 : 0;
}

int psx_netplay_rb_post_fmv_heal_sticky(void) {
    // Without a session the live tick is not compared: a sticky end counts until something clears
    // it.
    if (!E().session_bound()) return s.sticky_until != 0 ? 1 : 0;
    return E().live() < s.sticky_until ? 1 : 0;
}

void psx_netplay_rb_request_post_fmv_heal_kf(void) {
    if (!psx_netplay_rb_post_fmv_heal_eligible()) return;
    if (s.loop_count >= 4 && s.loop_fork && !s.platform_nondet) return;
    s.request_heal = true;
    fprintf(stderr,
            "tessary: rb post-FMV heal KF requested (hc-fork / silent core fork; sticky_until=%u loop=%u "
            "platform=%d)\n",
            s.sticky_until, s.loop_count, s.platform_nondet ? 1 : 0);
    fflush(stderr);
}

void netplay_media_cancel_heal_request(void) { s.request_heal = false; }

int psx_netplay_rb_fmv_episode_unsafe(uint32_t tick) {
    // Called for its effects, settling and expiring the hold; the answer is not used. With
    // keyframes on, no tick blocks an episode.
    psx_netplay_rb_fmv_defer_rewind();
    if (netplay_media_kf_enabled()) return 0;
    return tick_unsafe(tick, E().media_active() != 0) ? 1 : 0;
}

int netplay_media_tick_unsafe(uint32_t tick) { return tick_unsafe(tick, E().media_active() != 0) ? 1 : 0; }

int psx_netplay_rb_fmv_unlock_grace_active(void) {
    // After the release lockstep_until marks the end of the grace; before it the same field is the
    // lockstep window, hence this test.
    if (!s.released) return 0;
    if (!E().session_bound()) return s.lockstep_until != 0 ? 1 : 0;
    return E().live() < s.lockstep_until ? 1 : 0;
}

int psx_netplay_rb_media_begin_allowed(void) { return netplay_media_kf_enabled(); }

int netplay_media_want_heal_kf(uint32_t mismatch, uint32_t load) {
    if (!netplay_media_kf_enabled()) return 0;
    return netplay_media_heal_kf_needed(mismatch, load);
}

int netplay_media_heal_kf_needed(uint32_t mismatch, uint32_t load) {
    const bool media = E().media_active() != 0;
    if (media || s.desync) return 1;
    // A load inside the range is enough even if the mismatch lies past it. For a span from 900
    // with unsafe end 1024, loading 1020 for a mismatch at 1030 needs a heal; loading 890 for it
    // does not unless one was requested or is marked.
    if (s.lo && load >= s.lo && load <= unsafe_end()) return 1;
    if (s.request_heal || s.heal_kf) return 1;
    return tick_unsafe(mismatch, media) ? 1 : 0;
}

uint32_t netplay_media_heal_begin(uint32_t mismatch, uint32_t now) {
    // The count is tested too, because the fork starts at 0 and a first mismatch at tick 0 would
    // otherwise look like a repeat.
    if (s.loop_count && s.loop_fork == mismatch) {
        ++s.loop_count;
    } else {
        s.loop_fork = mismatch;
        s.loop_count = 1;
    }
    // Mismatches at 1001 return 1, 2 and 3; the fourth in a row enters the platform mode with tick
    // 1000 kept and returns 0. A mismatch at another tick in between starts again at 1.
    if (s.loop_count <= 3) {
        s.heal_kf = true;
        s.heal_fork = mismatch;
        s.request_heal = false;
        return s.loop_count;
    }
    // The heal keeps forking at the same tick: the seats' platforms differ
    // there. Keep live from the tick before it with the keyframe stream.
    fprintf(stderr,
            "tessary: rb DESYNC — post-FMV heal loop storm fork=%u (%u×) — tip+1 platform nondet; §114 "
            "keep-live KF stream, cooldown %u ticks\n",
            mismatch, s.loop_count, kMediaDesyncHoldTicks);
    s.request_heal = s.heal_kf = false;
    netplay_media_platform_nondet_enter(mismatch ? mismatch - 1 : 0, mismatch, now, "heal loop storm");
    // Must follow the platform entry, which sets the cooldown and the sweep to 0 and would wipe
    // out the values set here.
    const uint32_t cool = std::max(E().cooldown(), now + kMediaDesyncHoldTicks);
    E().set_cooldown(cool);
    E().set_promote_sweep(1);
    fprintf(stderr, "tessary: rb rewind cooldown until sim=%u (%s)\n", cool,
            "DESYNC post-FMV heal loop storm");
    fflush(stderr);
    return 0;
}

int netplay_media_note_episode_load(uint32_t tick, int media_kf) {
    if (!E().media_active()) return 0;
    // Noted only if the settle step has not seen the media yet; the flag limits it to one line
    // until a span ends.
    if (!s.was_in_fmv && !s.load_in_media_logged) {
        s.load_in_media_logged = true;
        fprintf(stderr, "tessary: rb FMV rewind-defer ON (depth24/mdec; media_kf=%d)\n", media_kf ? 1 : 0);
        fflush(stderr);
    }
    if (!s.lo || s.lo > tick) s.lo = tick;
    s.hi = std::max(s.hi, tick);
    return 1;
}

// Starts or renews the mode that holds invention while keyframes keep the seats together. A tip of
// 1000 with fork 1001 keeps tick 1000 and moves the sticky and lockstep ends to at least 1300.
// With only a fork the sticky end is counted from the fork, and the kept tick and lockstep end
// stay as they were.
void netplay_media_platform_nondet_enter(uint32_t tip, uint32_t fork, uint32_t live, const char *reason) {
    s.platform_nondet = true;
    if (!live) live = tip;
    auto sticky_to = [&](uint32_t base, uint32_t fork_tick) {
        // Added in 64 bits and capped, since a wrapped sum near the top of the tick range would
        // give a sticky end already in the past.
        const uint64_t want = uint64_t(base) + kMediaLockstepMax;
        const uint32_t v = want > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(want);
        s.sticky_until = std::max(s.sticky_until, v);
        s.heal_fork = fork_tick;
        fprintf(stderr,
                "tessary: rb post-FMV heal sticky until sim=%u (fork=%u tip=%u — re-heal + invent hold)\n",
                s.sticky_until, fork_tick, tip);
    };
    s.desync = true;
    s.desync_arm = live ? live : 1;
    if (tip) {
        s.platform_keep = tip;
        sticky_to(tip, fork ? fork : tip);
        s.lockstep_until = std::max(s.lockstep_until, s.sticky_until);
    } else if (fork) {
        sticky_to(fork, fork);
    }
    s.loop_count = 0;
    s.kf_next_sim = live + 16;
    s.request_heal = s.heal_kf = false;
    clear_cooldown_and_sweep("§114 platform nondet");
    fprintf(
        stderr,
        "tessary: rb §114 platform nondet keep-live pin=%u fork=%u live=%u — invent off until rematch; KF "
        "stream iv=%u (%s)\n",
        s.platform_keep, fork, live, 16u, reason ? reason : "");
    fflush(stderr);
}

// Takes the fork as permanent: confirmation is primed past the later of the two ticks, and pending
// heals, the platform mode, the sticky mark and the desync hold are dropped. With both ticks 0 the
// confirmation and the accepted fork are left untouched.
void netplay_media_platform_accept(uint32_t through, uint32_t fork, const char *reason) {
    const char *why = reason ? reason : "";
    if (through || fork) {
        E().hc_prime_after(std::max(through, fork));
        s.accepted_fork = fork ? fork : through;
    }
    s.request_heal = s.heal_kf = false;
    s.stream_count = 0;
    if (s.platform_nondet) {
        s.platform_nondet = false;
        s.platform_keep = s.kf_next_sim = 0;
        fprintf(stderr, "tessary: rb §114 platform nondet cleared (%s)\n", why);
    }
    if (s.sticky_until) {
        s.sticky_until = s.heal_fork = 0;
        fprintf(stderr, "tessary: rb post-FMV heal sticky cleared (%s)\n", why);
    }
    // The platform mode was cleared above, so clear_desync() skips that part and only ends the
    // hold, the cooldown and the sweep.
    if (s.desync) clear_desync(why);
    if (E().fork_recovery_clear) E().fork_recovery_clear();
    fprintf(
        stderr,
        "tessary: rb §115 platform fork accepted through=%u fork=%u (%s) — invent unlocked; no re-heal for "
        "this tip+1\n",
        through, fork, why);
    fflush(stderr);
}

void netplay_media_kf_episode_begin(int heal) {
    s.media_kf_episode = true;
    s.media_kf_ready = false;
    s.heal_kf = heal != 0;
    if (heal) s.request_heal = false;
}

void netplay_media_set_heal_mark(int on, uint32_t fork) {
    s.heal_kf = on != 0;
    if (on) s.heal_fork = fork;
}

void netplay_media_heal_live(uint32_t tip, int fork_known, uint32_t fork) {
    if (!s.heal_kf) return;
    const uint32_t f = fork_known ? fork : s.heal_fork;
    // The mark goes first, so a second call for the same episode does nothing. The streak restarts
    // because matches from before the heal must not lift the holds entered below.
    s.heal_kf = false;
    s.streak = 0;
    // A heal that still forked past the kept tick: the platforms really
    // differ there, so the fork is accepted instead of healed once more.
    if (s.platform_nondet && s.platform_keep && s.platform_keep < tip)
        netplay_media_platform_accept(tip, f, "heal Live past platform keep");
    else
        netplay_media_platform_nondet_enter(tip, f, E().live(), "post-FMV heal KF Live");
}

// A hit means a size and checksum were recorded for the tick, by a local save during media or by a
// matching probe, and not yet pushed out.
int netplay_media_crc_has(uint32_t tick) { return crc_slot(tick) >= 0 ? 1 : 0; }

void netplay_media_kf_episode_end(void) {
    s.media_kf_episode = s.media_kf_ready = s.heal_kf = s.kf_host_armed = s.kf_sending = false;
}

void netplay_media_kf_wire_reset(void) {
    s.media_kf_episode = s.media_kf_ready = s.kf_host_armed = s.kf_sending = false;
}

void netplay_media_kf_flags(NetplayMediaKf *out) {
    *out = {s.media_kf_episode, s.media_kf_ready, s.heal_kf, s.kf_host_armed, s.kf_sending};
}
void netplay_media_kf_set_host_armed(int on) { s.kf_host_armed = on != 0; }
void netplay_media_kf_set_sending(int on) { s.kf_sending = on != 0; }
void netplay_media_kf_note_peer_match(uint32_t tick) {
    s.crc_match_through = std::max(s.crc_match_through, tick);
}

void netplay_media_stream_view(NetplayMediaStream *out) {
    *out = {s.platform_nondet, s.desync,    s.kf_next_sim,  s.stream_count,
            s.platform_keep,   s.heal_fork, s.accepted_fork};
}
void netplay_media_stream_set(uint32_t next_sim, uint32_t count) {
    s.kf_next_sim = next_sim;
    s.stream_count = count;
}

int netplay_media_kf_seal_local(uint32_t tick) {
    uint64_t size = 0;
    const uint8_t *snap = E().ring_snapshot(tick, &size);
    // A tick without a snapshot in the ring, or with an empty one, installs nothing and leaves the
    // episode waiting.
    return snap && size ? netplay_media_kf_install(tick, snap, size) : 0;
}

int psx_netplay_rb_media_kf_on_ready(const uint8_t *blob, uint64_t bytes) {
    if (!s.media_kf_episode) return 0;
    const uint32_t load = E().load_tick();
    // If the probe already matched, the keyframe is in place and an incoming blob is ignored; only
    // the sending flag is cleared.
    if (!s.media_kf_ready) {
        if (blob && bytes) {
            char why[256] = "";
            // A missing checker counts as a rejection, so unchecked bytes are not installed. The
            // transfer is still reported as handled, and the episode is aborted instead of left
            // waiting.
            if (!E().check_blob || !E().check_blob(blob, bytes, why, sizeof why)) {
                fprintf(stderr, "tessary: rb MEDIA-KF install reject load=%u bytes=%zu — %s\n", load,
                        size_t(bytes), why[0] ? why : "unknown");
                fflush(stderr);
                s.kf_sending = false;
                if (E().abort_episode) E().abort_episode("MEDIA-KF install integrity reject");
                return 1;
            }
            if (netplay_media_kf_install(load, blob, bytes))
                fprintf(stderr, "tessary: rb MEDIA-KF installed load=%u bytes=%zu\n", load, size_t(bytes));
            else
                fprintf(stderr, "tessary: rb MEDIA-KF install FAILED load=%u bytes=%zu\n", load,
                        size_t(bytes));
            fflush(stderr);
        } else {
            // No blob means the peers agreed on the state, so this seat's own snapshot serves. If
            // it is gone, the episode stays busy although 1 is returned.
            netplay_media_kf_seal_local(load);
        }
    }
    s.kf_sending = false;
    return 1;
}

// Tick 1000 gives 232, and so does 1256: loads a multiple of 256 ticks apart cannot be told apart
// by this byte.
uint8_t netplay_media_kf_slot(uint32_t load) { return uint8_t(load & 0xFFu); }

int psx_netplay_rb_media_kf_slot_current(uint8_t slot, int transfer) {
    if (!s.media_kf_episode) return 0;
    const uint32_t load = E().load_tick();
    if (slot == netplay_media_kf_slot(load)) return 1;
    if (transfer) {
        fprintf(stderr,
                "tessary: rb MEDIA-KF stale transfer dropped load=%u slot=%u (sent for an earlier episode)\n",
                load, unsigned(slot));
        fflush(stderr);
    }
    return 0;
}

int netplay_media_kf_install(uint32_t tick, const uint8_t *blob, uint64_t bytes) {
    if (!blob || !bytes) return 0;
    // Ready is set only after the driver took the bytes; a failure leaves
    // psx_netplay_rb_media_kf_busy() answering 1.
    if (!E().install(tick, blob, bytes)) return 0;
    s.media_kf_ready = true;
    return 1;
}

void netplay_media_note_snap_saved(uint32_t tick) {
    if (!E().media_active()) return;
    uint64_t size = 0;
    const uint8_t *snap = E().ring_snapshot(tick, &size);
    if (snap) record_crc(tick, size, fnv1a32(snap, size_t(size)));
}

int psx_netplay_rb_media_kf_busy(void) { return s.media_kf_episode && !s.media_kf_ready ? 1 : 0; }

int psx_netplay_rb_media_kf_probe_match(uint64_t bytes, uint32_t checksum) {
    if (!s.media_kf_episode) return 0;
    const uint32_t load = E().load_tick();
    uint64_t size = 0;
    const uint8_t *snap = E().ring_snapshot(load, &size);
    // The size is compared first, so the hash is computed only for snapshots that could match.
    if (!snap || size != bytes || fnv1a32(snap, size_t(size)) != checksum) return 0;
    // Recorded before the install, so the checksum stays known even if the install fails; the
    // matched-through tick moves only after it succeeds.
    record_crc(load, bytes, checksum);
    if (!netplay_media_kf_install(load, snap, size)) return 0;
    s.crc_match_through = std::max(s.crc_match_through, load);
    return 1;
}

}  // extern "C"

// Media lockstep on a fake tick clock: the settle window, the lockstep
// released 64 ticks after the cores confirm 16 ticks past the end, the
// desync hold when they never confirm and its expiry, media keyframes
// switched off, the keyframe probe, the tip hold committed when media
// starts, the platform-nondeterminism mode and its accept, and the
// snapshot spacing during media.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/fnv1a.h"
#include "gpu/core/gpu.h"
#include "net/znet_hash_confirm.h"
#include "net/znet_session.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_state.h"

namespace {

struct Fake {
    uint32_t live = 0, resolved = 0, cooldown = 0, load = 0, installed_tick = 0;
    int media = 0, mismatch = 0, tip_hold = 0, commits = 0, sweep = 0, remote_leads = 0, installs = 0;
    int fork_clears = 0;
    std::vector<uint8_t> snap, installed;
    std::string aborted;
} g;

NetplayMediaEnv fake_env() {
    NetplayMediaEnv e{};
    e.live = [] { return g.live; };
    e.media_active = [] { return g.media; };
    e.hc_available = [] { return 1; };
    e.hc_mismatch = [] { return g.mismatch; };
    e.hc_confirmed = [](uint32_t t) { return g.resolved >= t ? 1 : 0; };
    e.hc_resolved_through = [] { return g.resolved; };
    e.hc_prime_after = [](uint32_t t) { g.resolved = t; };
    e.tip_holding = [] { return g.tip_hold; };
    e.tip_hold_commit = [] { ++g.commits, g.tip_hold = 0; };
    e.session_bound = [] { return 1; };
    e.fork_recovery_clear = [] { ++g.fork_clears; };
    e.remote_leads = [] { return g.remote_leads; };
    e.cooldown = [] { return g.cooldown; };
    e.set_cooldown = [](uint32_t v) { g.cooldown = v; };
    e.promote_sweep = [] { return g.sweep; };
    e.set_promote_sweep = [](int on) { g.sweep = on; };
    e.load_tick = [] { return g.load; };
    e.ring_snapshot = [](uint32_t t, uint64_t* size) -> const uint8_t* {
        *size = t == g.load ? g.snap.size() : 0;
        return t == g.load && !g.snap.empty() ? g.snap.data() : nullptr;
    };
    e.install = [](uint32_t t, const uint8_t* b, uint64_t n) {
        ++g.installs;
        g.installed_tick = t;
        g.installed.assign(b, b + n);
        return 1;
    };
    // Blobs opening with 0xEE stand for ones the state checker rejects.
    e.check_blob = [](const uint8_t* b, uint64_t, char* why, size_t cap) {
        if (b[0] != 0xEE) return 1;
        snprintf(why, cap, "%s", "section 3 truncated");
        return 0;
    };
    e.abort_episode = [](const char* why) {
        g.aborted = why;
        netplay_media_kf_episode_end();
    };
    return e;
}

struct Media : ::testing::Test {
    void SetUp() override {
        g = Fake{};
        netplay_media_reset();
        const NetplayMediaEnv e = fake_env();
        netplay_media_set_env(&e);
        netplay_media_reload_switches();
    }
    void TearDown() override {
        netplay_media_reset();
        netplay_media_set_env(nullptr);
        unsetenv("PSX_NET_FMV_MEDIA_KF");
        unsetenv("PSX_NET_FMV_SNAP_INTERVAL");
        netplay_media_reload_switches();
    }
    // Media from tick `from` up to (not including) `end`, one settle step per
    // tick.
    void media_span(uint32_t from, uint32_t end) {
        g.media = 1;
        for (g.live = from; g.live < end; ++g.live) netplay_media_settle();
        g.media = 0;
    }
    void step_to(uint32_t last, uint32_t every = 1) {
        for (; g.live <= last; g.live += every) netplay_media_settle();
        g.live = last;
    }
};

constexpr uint32_t kEnd = 1000;

TEST_F(Media, ConfirmedBy200EndsLockstepAt264AndAsksForAPromoteSweep) {
    media_span(900, kEnd);
    g.live = kEnd;
    EXPECT_EQ(psx_netplay_rb_lockstep_no_invent(), 1);
    EXPECT_EQ(g.resolved, kEnd);  // hash confirmation primed after the end
    g.live = kEnd + 23;
    EXPECT_EQ(psx_netplay_rb_fmv_settle_active(), 1);
    EXPECT_EQ(psx_netplay_rb_fmv_defer_rewind(), 1);
    g.live = kEnd + 24;
    EXPECT_EQ(psx_netplay_rb_fmv_settle_active(), 0);
    EXPECT_EQ(psx_netplay_rb_fmv_defer_rewind(), 0);
    step_to(kEnd + 199);
    NetplayMediaView v{};
    netplay_media_view(&v);
    EXPECT_EQ(v.released, 0);
    EXPECT_EQ(v.lockstep_until, kEnd + 200u);  // extended one tick at a time past 180
    g.resolved = kEnd + 16;
    g.live = kEnd + 200;
    ::testing::internal::CaptureStderr();
    netplay_media_settle();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(
        out.find("tessary: rb FMV lockstep RELEASE sim=1200 streak=16 cap=1300 dense_until=1264 "
                 "(unlock_grace=64; promote_sweep; cores matched; invent off through unlock_grace §113)\n"),
        std::string::npos)
        << out;
    netplay_media_view(&v);
    EXPECT_EQ(v.released, 1);
    EXPECT_EQ(v.lockstep_until, kEnd + 264u);
    EXPECT_EQ(g.sweep, 1);
    g.live = kEnd + 263;
    EXPECT_EQ(psx_netplay_rb_lockstep_no_invent(), 1);
    EXPECT_EQ(psx_netplay_rb_fmv_unlock_grace_active(), 1);
    g.live = kEnd + 264;
    EXPECT_EQ(psx_netplay_rb_lockstep_no_invent(), 0);
    EXPECT_EQ(psx_netplay_rb_fmv_unlock_grace_active(), 0);
    EXPECT_EQ(psx_netplay_rb_fmv_desync_hold(), 0);
}

TEST_F(Media, FifteenConfirmedTicksAreNotEnough) {
    media_span(900, kEnd);
    step_to(kEnd + 250);
    g.resolved = kEnd + 15;
    step_to(kEnd + 299);
    NetplayMediaView v{};
    netplay_media_view(&v);
    EXPECT_EQ(v.released, 0);
    EXPECT_EQ(v.streak, 15u);
    // A mismatch starts the count again.
    g.mismatch = 1;
    g.live = kEnd + 299;
    netplay_media_settle();
    netplay_media_view(&v);
    EXPECT_EQ(v.streak, 0u);
}

TEST_F(Media, NeverConfirmedArmsTheDesyncHoldWhichExpiresAfter600) {
    media_span(900, kEnd);
    // Settle steps every 7 ticks: the first one at or after end + 300 is a.
    step_to(kEnd + 298, 7);
    g.live = kEnd + 298;
    netplay_media_settle();
    EXPECT_EQ(psx_netplay_rb_fmv_desync_hold(), 0);
    const uint32_t a = kEnd + 305;
    g.live = a;
    netplay_media_settle();
    NetplayMediaView v{};
    netplay_media_view(&v);
    EXPECT_EQ(v.desync_hold, 1);
    EXPECT_EQ(v.desync_arm, a);
    EXPECT_EQ(g.cooldown, a + 600);
    EXPECT_EQ(g.sweep, 0);
    g.live = a + 599;
    EXPECT_EQ(psx_netplay_rb_lockstep_no_invent(), 1);
    EXPECT_EQ(psx_netplay_rb_fmv_desync_hold(), 1);
    EXPECT_EQ(psx_netplay_rb_fmv_defer_rewind(), 1);
    EXPECT_EQ(psx_netplay_rb_post_fmv_heal_eligible(), 1);  // the hold wants a heal
    g.live = a + 600;
    // Expired, the hold asks for no heal, whichever predicate looks first.
    EXPECT_EQ(psx_netplay_rb_post_fmv_heal_eligible(), 0);
    EXPECT_EQ(psx_netplay_rb_fmv_desync_hold(), 0);
    EXPECT_EQ(psx_netplay_rb_lockstep_no_invent(), 0);
    EXPECT_EQ(g.cooldown, 0u);  // cleared with the hold
}

TEST_F(Media, RematchClearsTheDesyncHoldEarly) {
    media_span(900, kEnd);
    step_to(kEnd + 300);
    ASSERT_EQ(psx_netplay_rb_fmv_desync_hold(), 1);
    g.resolved = kEnd + 320;
    g.live = kEnd + 330;
    EXPECT_EQ(psx_netplay_rb_fmv_defer_rewind(), 0);
    EXPECT_EQ(psx_netplay_rb_fmv_desync_hold(), 0);
}

TEST_F(Media, WithoutMediaKeyframesMediaBeginsAreRefusedAndTheSpanIsUnsafe) {
    for (const char* kf : {"1", "0"}) {
        SetUp();
        setenv("PSX_NET_FMV_MEDIA_KF", kf, 1);
        netplay_media_reload_switches();
        const int on = kf[0] == '1';
        EXPECT_EQ(psx_netplay_rb_media_begin_allowed(), on);
        g.media = 1;
        g.live = 500;
        EXPECT_EQ(psx_netplay_rb_fmv_defer_rewind(), on ? 0 : 1) << kf;
        EXPECT_EQ(psx_netplay_rb_lockstep_no_invent(), 1);
        media_span(501, 600);
        g.live = 600;
        netplay_media_settle();
        g.live = 700;
        // The range 500 .. end + 24 (624) is unsafe for an episode only
        // without media keyframes.
        EXPECT_EQ(psx_netplay_rb_fmv_episode_unsafe(499), 0) << kf;
        EXPECT_EQ(psx_netplay_rb_fmv_episode_unsafe(500), on ? 0 : 1) << kf;
        EXPECT_EQ(psx_netplay_rb_fmv_episode_unsafe(624), on ? 0 : 1) << kf;
        EXPECT_EQ(psx_netplay_rb_fmv_episode_unsafe(625), 0) << kf;
        EXPECT_EQ(netplay_media_want_heal_kf(650, 550), on) << kf;
    }
}

TEST_F(Media, TipHoldIsCommittedWhenMediaStarts) {
    g.tip_hold = 1;
    media_span(10, 12);
    EXPECT_EQ(g.commits, 1);
}

TEST_F(Media, ProbeInstallsOnlyAnIdenticalSnapshot) {
    g.load = 777;
    g.snap = {1, 2, 3, 4, 5};
    const uint32_t sum = fnv1a32(g.snap.data(), g.snap.size());
    EXPECT_EQ(psx_netplay_rb_media_kf_probe_match(5, sum), 0);  // no media-keyframe episode
    netplay_media_kf_episode_begin(0);
    EXPECT_EQ(psx_netplay_rb_media_kf_busy(), 1);
    EXPECT_EQ(psx_netplay_rb_media_kf_probe_match(5, sum ^ 1), 0);
    EXPECT_EQ(psx_netplay_rb_media_kf_probe_match(4, sum), 0);
    EXPECT_EQ(g.installs, 0);
    EXPECT_EQ(psx_netplay_rb_media_kf_busy(), 1);
    EXPECT_EQ(psx_netplay_rb_media_kf_probe_match(5, sum), 1);
    EXPECT_EQ(g.installed_tick, 777u);
    EXPECT_EQ(psx_netplay_rb_media_kf_busy(), 0);
    EXPECT_EQ(psx_netplay_rb_media_kf_probe_match(5, sum), 1);  // same tick: one record
    NetplayMediaView v{};
    netplay_media_view(&v);
    EXPECT_EQ(v.crc_count, 1u);
    EXPECT_EQ(v.crc_match_through, 777u);
}

// Snapshots stored while media runs go into the checksum ring (one entry
// per tick, the newest 32 kept); stored outside media they do not.
TEST_F(Media, SnapshotsSavedDuringMediaFillTheChecksumRing) {
    g.snap = {9, 8, 7};
    NetplayMediaView v{};
    g.load = 5;
    netplay_media_note_snap_saved(5);
    netplay_media_view(&v);
    EXPECT_EQ(v.crc_count, 0u);
    g.media = 1;
    netplay_media_note_snap_saved(5);
    netplay_media_note_snap_saved(5);
    netplay_media_view(&v);
    EXPECT_EQ(v.crc_count, 1u);
    EXPECT_EQ(v.crc_match_through, 0u);  // stored, not yet proven with a peer
    for (uint32_t t = 6; t < 6 + 40; ++t) {
        g.load = t;
        netplay_media_note_snap_saved(t);
    }
    netplay_media_view(&v);
    EXPECT_EQ(v.crc_count, 32u);
}

// The end of a keyframe transfer on a receiving seat: a blob that passes the
// state checker is installed at the load tick, a rejected one aborts the
// episode, and "no transfer needed" installs this seat's own snapshot.
TEST_F(Media, TransferCompletionInstallsOrRejects) {
    g.load = 640;
    g.snap = {9, 8, 7};
    const std::vector<uint8_t> good = {1, 2, 3, 4}, bad = {0xEE, 0, 0, 0};
    EXPECT_EQ(psx_netplay_rb_media_kf_on_ready(good.data(), good.size()), 0);  // no keyframe episode
    EXPECT_EQ(g.installs, 0);

    const struct {
        const char* name;
        const std::vector<uint8_t>* blob;
        std::vector<uint8_t> installed;
        const char* abort;
        const char* line;
    } cases[] = {
        {"received", &good, good, "", "tessary: rb MEDIA-KF installed load=640 bytes=4\n"},
        {"rejected",
         &bad,
         {},
         "MEDIA-KF install integrity reject",
         "tessary: rb MEDIA-KF install reject load=640 bytes=4 — section 3 truncated\n"},
        {"peers agree", nullptr, {9, 8, 7}, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g.installed.clear();
        g.aborted.clear();
        netplay_media_kf_episode_begin(0);
        netplay_media_kf_set_sending(1);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(psx_netplay_rb_media_kf_on_ready(c.blob ? c.blob->data() : nullptr, c.blob ? 4 : 0), 1);
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(g.installed, c.installed);
        EXPECT_EQ(g.aborted, c.abort);
        NetplayMediaKf k{};
        netplay_media_kf_flags(&k);
        EXPECT_EQ(k.sending, 0);
        EXPECT_EQ(psx_netplay_rb_media_kf_busy(), 0);
        if (c.installed.size()) EXPECT_EQ(g.installed_tick, 640u);
        if (c.line) EXPECT_NE(out.find(c.line), std::string::npos) << out;
        netplay_media_kf_episode_end();
    }

    // Installed once: a late second blob changes nothing.
    netplay_media_kf_episode_begin(0);
    ASSERT_EQ(psx_netplay_rb_media_kf_on_ready(good.data(), good.size()), 1);
    const int installs = g.installs;
    EXPECT_EQ(psx_netplay_rb_media_kf_on_ready(bad.data(), bad.size()), 1);
    EXPECT_EQ(g.installs, installs);
    EXPECT_EQ(g.aborted, "");
    netplay_media_kf_episode_end();

    // Nothing to install locally: the keyframe stays awaited.
    g.snap.clear();
    netplay_media_kf_episode_begin(0);
    EXPECT_EQ(psx_netplay_rb_media_kf_on_ready(nullptr, 0), 1);
    EXPECT_EQ(psx_netplay_rb_media_kf_busy(), 1);
}

TEST_F(Media, PlatformNondeterminismHoldsUntilAccepted) {
    netplay_media_platform_nondet_enter(2000, 1990, 2005, "test");
    NetplayMediaView v{};
    netplay_media_view(&v);
    EXPECT_EQ(v.platform_nondet, 1);
    EXPECT_EQ(v.desync_hold, 1);
    EXPECT_EQ(v.sticky_until, 2300u);
    EXPECT_EQ(v.heal_fork, 1990u);
    EXPECT_GE(v.lockstep_until, 2300u);
    // The hold does not expire in this mode.
    g.live = 2005 + 700;
    EXPECT_EQ(psx_netplay_rb_fmv_desync_hold(), 1);
    netplay_media_platform_accept(2100, 1990, "test");
    netplay_media_view(&v);
    EXPECT_EQ(v.platform_nondet, 0);
    EXPECT_EQ(v.desync_hold, 0);
    EXPECT_EQ(v.sticky_until, 0u);
    EXPECT_EQ(v.accepted_fork, 1990u);
    EXPECT_EQ(g.resolved, 2100u);  // primed after max(through, fork)
    EXPECT_EQ(g.fork_clears, 1);   // the divergence watch forgets the fork
}

// A requested heal after media: each BEGIN at the same fork counts one more
// loop; the fourth is no episode but the platform-nondeterminism mode with a
// 600-tick cooldown from the sim tick. Another fork starts at loop 1 again.
TEST_F(Media, HealLoopsAtOneForkStormAtTheFourth) {
    media_span(900, kEnd);
    g.live = kEnd + 10;
    auto request = [] {
        psx_netplay_rb_request_post_fmv_heal_kf();
        NetplayMediaView v{};
        netplay_media_view(&v);
        return v.request_heal;
    };
    ASSERT_EQ(psx_netplay_rb_post_fmv_heal_eligible(), 1);
    for (uint32_t loop = 1; loop <= 3; ++loop) {
        ASSERT_EQ(request(), 1);
        EXPECT_EQ(netplay_media_heal_begin(1005, g.live), loop);
        NetplayMediaView v{};
        netplay_media_view(&v);
        NetplayMediaKf k{};
        netplay_media_kf_flags(&k);
        EXPECT_EQ(v.request_heal, 0);
        EXPECT_EQ(k.heal, 1);
        EXPECT_EQ(v.heal_fork, 1005u);
        EXPECT_EQ(v.platform_nondet, 0);
        netplay_media_kf_episode_end();
    }
    ASSERT_EQ(request(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(netplay_media_heal_begin(1005, g.live), 0u);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(
        out.find("tessary: rb DESYNC — post-FMV heal loop storm fork=1005 (4×) — tip+1 platform nondet; "
                 "§114 keep-live KF stream, cooldown 600 ticks\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("tessary: rb rewind cooldown until sim=1610 (DESYNC post-FMV heal loop storm)\n"),
              std::string::npos)
        << out;
    // The cooldown line comes after the mode's own clear of the cooldown.
    EXPECT_LT(out.find("cooldown cleared"), out.find("cooldown until sim=1610"));
    NetplayMediaView v{};
    netplay_media_view(&v);
    NetplayMediaKf k{};
    netplay_media_kf_flags(&k);
    EXPECT_EQ(v.platform_nondet, 1);
    EXPECT_EQ(v.desync_hold, 1);
    EXPECT_EQ(v.request_heal, 0);
    EXPECT_EQ(k.heal, 0);
    EXPECT_EQ(v.heal_fork, 1005u);
    EXPECT_EQ(v.sticky_until, 1004u + 300);  // kept from the tick before the fork
    EXPECT_EQ(g.cooldown, kEnd + 10 + 600);
    EXPECT_EQ(g.sweep, 1);

    // Once the mode took over, the same fork counts from 1 again, and so
    // does a new one.
    const struct { uint32_t fork, loop; } next[] = {{1005, 1}, {1005, 2}, {1007, 1}, {1007, 2}, {1005, 1}};
    for (const auto& n : next) {
        ASSERT_EQ(request(), 1);
        EXPECT_EQ(netplay_media_heal_begin(n.fork, g.live), n.loop) << n.fork;
        netplay_media_view(&v);
        EXPECT_EQ(v.loop_fork, n.fork);
        EXPECT_EQ(v.loop_count, n.loop);
        netplay_media_kf_episode_end();
    }
}

TEST_F(Media, SnapshotSpacingDuringMedia) {
    const struct {
        const char* kf;
        const char* iv;
        uint32_t want;
    } cases[] = {
        {nullptr, nullptr, 2}, {"0", nullptr, 4}, {nullptr, "8", 8}, {nullptr, "17", 4}, {nullptr, "0", 4}};
    for (const auto& c : cases) {
        if (c.kf)
            setenv("PSX_NET_FMV_MEDIA_KF", c.kf, 1);
        else
            unsetenv("PSX_NET_FMV_MEDIA_KF");
        if (c.iv)
            setenv("PSX_NET_FMV_SNAP_INTERVAL", c.iv, 1);
        else
            unsetenv("PSX_NET_FMV_SNAP_INTERVAL");
        netplay_media_reload_switches();
        EXPECT_EQ(netplay_media_snap_interval(), c.want) << (c.kf ? c.kf : "-") << " " << (c.iv ? c.iv : "-");
    }
}

// While media runs only ticks on the media interval get a snapshot, and
// those count as media snapshots; the normal cadence needs no media at all.
TEST_F(Media, SnapshotCadenceDuringMediaFollowsTheMediaInterval) {
    EXPECT_EQ(netplay_media_snap_cadence(17), kMediaSnapNormal);
    const struct {
        const char* iv;
        uint32_t tick;
        int want;
    } cases[] = {{nullptr, 901, kMediaSnapSkip},
                 {nullptr, 902, kMediaSnapDense},
                 {"5", 902, kMediaSnapSkip},
                 {"5", 905, kMediaSnapDense},
                 {"1", 903, kMediaSnapDense}};
    for (const auto& c : cases) {
        netplay_media_reset();
        if (c.iv)
            setenv("PSX_NET_FMV_SNAP_INTERVAL", c.iv, 1);
        else
            unsetenv("PSX_NET_FMV_SNAP_INTERVAL");
        netplay_media_reload_switches();
        g.media = 1;
        g.live = c.tick;
        netplay_media_settle();
        EXPECT_EQ(netplay_media_snap_cadence(c.tick), c.want) << (c.iv ? c.iv : "-") << " " << c.tick;
        NetplayMediaView v{};
        netplay_media_view(&v);
        EXPECT_EQ(v.dense_through, c.want == kMediaSnapDense ? c.tick : 0u) << (c.iv ? c.iv : "-");
    }
}

// After media every tick gets a snapshot through the settle and lockstep
// windows: until the lockstep end + 32, or the media end + 332 when that is
// earlier, and for as long as a desync hold lasts. The dense-through mark
// follows the highest such tick.
TEST_F(Media, SnapshotsAreDenseThroughSettleAndLockstep) {
    enum Release { kMatched, kMaxMatched, kUnmatched };
    for (const Release r : {kMatched, kMaxMatched, kUnmatched}) {
        SCOPED_TRACE(r);
        g = Fake{};
        netplay_media_reset();
        media_span(900, kEnd);
        g.live = kEnd;
        netplay_media_settle();
        EXPECT_EQ(netplay_media_snap_cadence(kEnd + 1), kMediaSnapDense);  // settle
        EXPECT_EQ(netplay_media_snap_cadence(kEnd + 100), kMediaSnapDense);
        NetplayMediaView v{};
        const uint32_t release_at = r == kMatched ? kEnd + 200 : kEnd + 300;
        step_to(release_at - 1);
        if (r != kUnmatched) g.resolved = kEnd + 16;
        g.live = release_at;
        netplay_media_settle();
        netplay_media_view(&v);
        ASSERT_EQ(v.released, 1);
        if (r == kMatched) {
            EXPECT_EQ(v.lockstep_until, kEnd + 264);
            EXPECT_EQ(netplay_media_snap_cadence(kEnd + 295), kMediaSnapDense);
            EXPECT_EQ(netplay_media_snap_cadence(kEnd + 296), kMediaSnapNormal);
            netplay_media_view(&v);
            EXPECT_EQ(v.dense_through, kEnd + 295);
        } else if (r == kMaxMatched) {
            // Lockstep end 1364 + 32 lies past the end + 332 cap.
            EXPECT_EQ(v.lockstep_until, kEnd + 364);
            EXPECT_EQ(netplay_media_snap_cadence(kEnd + 331), kMediaSnapDense);
            EXPECT_EQ(netplay_media_snap_cadence(kEnd + 332), kMediaSnapNormal);
        } else {
            ASSERT_EQ(v.desync_hold, 1);
            EXPECT_EQ(v.lockstep_until, kEnd + 428);
            EXPECT_EQ(netplay_media_snap_cadence(kEnd + 500), kMediaSnapDense);
            // Once the hold is gone the end + 332 cap applies again.
            psx_netplay_rb_clear_fmv_desync_hold("test");
            EXPECT_EQ(netplay_media_snap_cadence(kEnd + 400), kMediaSnapNormal);
            netplay_media_view(&v);
            EXPECT_EQ(v.dense_through, kEnd + 500);  // the mark only rises
        }
    }
}

// The heartbeat every 32 ticks of media names the media sources, the
// CD-ROM's pending stream, read state and mode, and a waiting present.
TEST_F(Media, HeartbeatPrintsTheMachineView) {
    NetplayMediaEnv e = fake_env();
    e.beat = [](NetplayMediaBeat* b) { *b = NetplayMediaBeat{0, 1, 1, 1, 1, 0xC8, 1}; };
    netplay_media_set_env(&e);
    ::testing::internal::CaptureStderr();
    media_span(63, 65);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("tessary: rb FMV media sim=64 depth24=0 mdec=1 xa=1 fmv_pend=1 cd_reading=1 mode=c8 "
                       "present_pend=1\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("media sim=63"), std::string::npos) << out;
}

}  // namespace

namespace {

// The session's own reading of media: a 24-bit display (GP1 display mode
// bit 4) counts as media while it is on.
TEST(MediaSession, TwentyFourBitDisplayIsMedia) {
    netplay_media_set_env(nullptr);
    gpu_write_gp1(0x08000000u);
    EXPECT_EQ(psx_netplay_rb_fmv_media_active(), 0);
    gpu_write_gp1(0x08000010u);
    EXPECT_EQ(psx_netplay_rb_fmv_media_active(), 1);
    gpu_write_gp1(0x08000000u);
    EXPECT_EQ(psx_netplay_rb_fmv_media_active(), 0);
}

// In a two-seat match the hash confirmation compares with the one peer
// directly (no seat mask); confirmed ticks past the end of media still
// count, so the lockstep is released as soon as 16 are confirmed, never
// held into the unmatched desync.
TEST(MediaSession, TwoSeatConfirmationReleasesTheLockstep) {
    ZNetSessionConfig zc{};
    zc.seat_count = 2;
    zc.local_seat = 1;
    zc.input_delay = 2;
    zc.session_id = 1;
    zc.magic = kZNetMagic;
    ZNetSessionCallbacks cb{};
    cb.sample_local_input = [](uint32_t, ZNetWireFrame* f, void*) { *f = ZNetWireFrame{}; };
    cb.publish_inputs = [](uint32_t, const ZNetWireFrame*, int, void*) {};
    ZNetSession* session = znet_session_create(&zc, &cb);
    ASSERT_NE(session, nullptr);
    const NetplayState saved = g_np;
    g_np.session = session;
    g_np.peer_mask = 1u;  // seat 0, as the match's start sets it
    znet_hc_reset(&g_np.hc);
    znet_hc_set_peer_mask(&g_np.hc, 0);
    netplay_media_set_env(nullptr);
    netplay_media_reset();
    const auto settle_at = [&](uint32_t tick) {
        znet_session_set_sim_tick(session, tick);
        netplay_media_settle();
    };
    gpu_write_gp1(0x08000010u);
    settle_at(100);
    gpu_write_gp1(0x08000000u);
    settle_at(200);  // media ends here
    for (uint32_t t = 201; t <= 220; ++t) {
        znet_hc_note_local(&g_np.hc, t, 0xABC0u + t);
        znet_hc_note_peer(&g_np.hc, t, 0xABC0u + t);
    }
    settle_at(380);
    NetplayMediaView v;
    netplay_media_view(&v);
    EXPECT_TRUE(v.released);
    EXPECT_FALSE(v.desync_hold);
    EXPECT_EQ(v.lockstep_until, 380u + 64u);
    netplay_media_reset();
    g_np = saved;
    znet_session_destroy(session);
}

}  // namespace

// The rollback driver: start in a rollback session (ring depth and cadence
// settings, controller configuration), the safe resume PC rules, the load
// choice and target cap of a begun episode, abort cooldowns, the ready
// budget, the deferred load's boot PC rule and the boot digest gate.

#include "netplay/netplay_rb.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/fnv1a.h"
#include "disc_fingerprint.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_vram_dirty.h"
#include "net/net_test_util.h"
#include "net/znet_proto.h"
#include "net/znet_sched.h"
#include "net/znet_session_detail.h"
#include "netplay/netplay_diag.h"
#include "netplay/netplay_host_services.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_rb_state.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_snap_glue.h"
#include "netplay/netplay_state.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace {

using netplay_test::kFp;

uint64_t g_clock = 1000;

int g_mirror_resets = 0;
void count_mirror_reset() { ++g_mirror_resets; }
uint64_t test_clock() { return g_clock; }

// Stores a small stand-in blob under the tick (the load choice only asks
// which ticks the ring holds).
void put_snap(uint32_t tick) {
    auto* blob = static_cast<uint8_t*>(malloc(4));
    memcpy(blob, &tick, 4);
    ASSERT_EQ(rbe_snap_ring_store(psx_netplay_rb_ring(), tick, blob, 4), 1);
}

// Stands in for the state loader: every blob loads, and the guest resumes at
// a safe RAM PC.
int load_at_safe_pc(const uint8_t*, size_t, uint32_t, uint32_t, CPUState* cpu) {
    cpu->pc = 0x80010000u;
    return 1;
}

// A rollback-mode session on loopback (its peer never answers: the driver
// only needs the session record).
struct RbSession : ::testing::Test {
    uint32_t saved_ram = 0;
    std::string log;

    void SetUp() override {
        saved_ram = g_psx_ram_size;
        g_psx_ram_size = 0x200000;
        // Out of range: both keep their defaults.
        setenv("PSX_NET_SNAP_INTERVAL", "33", 1);
        setenv("PSX_NET_SNAP_DENSE", "25", 1);
        np_set_clock(test_clock);
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        c.enabled = 1;
        c.transport = 2;
        c.mode = 1;
        std::snprintf(c.disc_fp, sizeof c.disc_fp, "%s", kFp);
        std::snprintf(c.bind, sizeof c.bind, "127.0.0.1:%d", net_test::free_port());
        std::snprintf(c.peer, sizeof c.peer, "127.0.0.1:%d", net_test::free_port());
        ::testing::internal::CaptureStderr();
        const int started = psx_netplay_start(&c);
        log = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(started, 0);
    }
    void TearDown() override {
        psx_netplay_shutdown();
        np_set_clock(nullptr);
        g_psx_ram_size = saved_ram;
    }
};

TEST_F(RbSession, StartBuildsTheRingAndController) {
    EXPECT_NE(log.find("tessary: rb snap ring ready depth=40 snap_interval=16 tip_dense=8\n"),
              std::string::npos)
        << log;
    ASSERT_NE(psx_netplay_rb_ring(), nullptr);
    EXPECT_EQ(rbe_snap_ring_depth(psx_netplay_rb_ring()), 40u);
    ZNetRollback* rb = psx_netplay_rb_controller();
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(znet_rb_get_tip_runway(rb), 24u);
    EXPECT_EQ(znet_rb_get_tip_seal_slack(rb), 2);
    EXPECT_EQ(znet_rb_get_light_tip_max_depth(rb), 24u);
    EXPECT_FALSE(psx_netplay_rb_active());
    // The match's snapshots store only the VRAM rows drawn since the last
    // one: dirty-row tracking is on while the driver runs, and each switch
    // forgets the state blob's VRAM mirror.
    EXPECT_EQ(gpu_vram_dirty_tracking(), 1);
    PsxNetplayHostServices services{};
    services.boot_state_vram_mirror_reset = count_mirror_reset;
    netplay_set_host_services(&services);
    g_mirror_resets = 0;
    psx_netplay_rb_shutdown();
    EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
    EXPECT_EQ(g_mirror_resets, 1);
    psx_netplay_rb_start();  // the previous driver is shut down first
    EXPECT_EQ(gpu_vram_dirty_tracking(), 1);
    EXPECT_EQ(g_mirror_resets, 3);
    netplay_set_host_services(nullptr);

    psx_netplay_rb_shutdown();
    psx_netplay_rb_shutdown();  // twice is harmless
    EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
    EXPECT_EQ(psx_netplay_rb_ring(), nullptr);
    EXPECT_EQ(psx_netplay_rb_controller(), nullptr);
}

TEST(RbDriver, StartWithoutASessionStaysDown) {
    psx_netplay_rb_bind(nullptr);
    psx_netplay_rb_start();
    EXPECT_EQ(psx_netplay_rb_ring(), nullptr);
    EXPECT_EQ(psx_netplay_rb_controller(), nullptr);
}

TEST(RbDriver, SafeResumePcs) {
    const uint32_t saved = g_psx_ram_size;
    g_psx_ram_size = 0x200000;
    struct Case {
        uint32_t pc;
        bool safe;  // outside boot
        bool boot;  // at sim tick 0
    } cases[] = {
        {0xBFC00420, true, true},                                // BIOS ROM
        {0x80010000, true, false},                               // game RAM: never at boot
        {0x80076880, true, false},  {0x80000080, false, false},  // exception vectors
        {0x80000000, false, false}, {0xBFC00180, false, false},
        {0x80000048, false, false},                              // not dispatchable
        {0x00000000, false, false}, {0x80010002, false, false},  // misaligned
        {0x80000FFC, false, false},                              // below physical 0x1000
        {0x00000800, false, false}, {0x80200000, false, false},  // past the installed RAM
        {0xA01FFFFC, true, false},                               // the last word, uncached mirror
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx_netplay_rb_safe_resume_pc(c.pc), c.safe) << std::hex << c.pc;
        EXPECT_EQ(psx_netplay_rb_boot_resume_pc(c.pc), c.boot) << std::hex << c.pc;
    }
    EXPECT_EQ(psx_netplay_rb_canon_pc(0x800768C8), 0x80076880u);
    EXPECT_EQ(psx_netplay_rb_canon_pc(0x8006CD54), 0x8006CDA0u);
    EXPECT_EQ(psx_netplay_rb_canon_pc(0x80010000), 0x80010000u);

    // The sticky PC is stored canonical and never takes an unsafe address.
    psx_netplay_rb_shutdown();
    psx_netplay_rb_note_good_bb_pc(0x800768C8);
    EXPECT_EQ(psx_netplay_rb_sticky_bb_pc(), 0x80076880u);
    psx_netplay_rb_note_good_bb_pc(0x80000080);
    psx_netplay_rb_note_good_bb_pc(0x80000400);
    EXPECT_EQ(psx_netplay_rb_sticky_bb_pc(), 0x80076880u);

    // Without a running tick (boot) only BIOS ROM candidates are taken.
    psx_netplay_rb_shutdown();
    CPUState cpu{};
    cpu.pc = 0x80010000;
    cpu.gpr[31] = 0x80020000;
    EXPECT_EQ(psx_netplay_rb_pick_resume_pc(&cpu, 0x80030000), 0u);
    EXPECT_EQ(psx_netplay_rb_pick_resume_pc(&cpu, 0xBFC00420), 0xBFC00420u);
    g_psx_ram_size = saved;
}

TEST_F(RbSession, PicksRamPcsOnceTheMatchRuns) {
    znet_session_set_sim_tick(g_np.session, 50);
    CPUState cpu{};
    cpu.pc = 0x800768C8;
    cpu.gpr[31] = 0x80000080;  // a vector: skipped
    EXPECT_EQ(psx_netplay_rb_pick_resume_pc(&cpu, 0x80000010), 0x80076880u);
    cpu.gpr[31] = 0x80020000;  // r31 comes before the hint and the pc
    EXPECT_EQ(psx_netplay_rb_pick_resume_pc(&cpu, 0x80030000), 0x80020000u);
}

TEST(RbDriver, CooldownsAndReadyBudget) {
    const struct {
        int cls;
        uint32_t ticks;
    } cool[] = {{0, 0}, {1, 24}, {2, 48}, {3, 90}, {7, 24}, {-1, 24}};
    for (auto c : cool) EXPECT_EQ(psx_netplay_rb_abort_cooldown_ticks(c.cls), c.ticks) << c.cls;
    const struct {
        uint32_t rtt, budget;
    } ready[] = {{500, 5000}, {2000, 12000}, {2, 4000}, {3, 4000}, {4, 4000}, {401, 4010}, {100000, 12000}};
    for (auto r : ready) EXPECT_EQ(psx_netplay_rb_ready_budget_ms(r.rtt), r.budget) << r.rtt;
}

TEST_F(RbSession, LoadChoiceWithoutHashConfirmation) {
    // Interval 16, no hash confirmation: the newest snapshot 96 is one
    // interval back from being safe, so a mismatch at 100 starts the walk
    // at 80.
    g_rb.b.hc = nullptr;
    for (uint32_t t : {0u, 16u, 32u, 48u, 64u, 80u, 96u}) put_snap(t);
    uint32_t l = 0;
    ASSERT_EQ(psx_netplay_rb_choose_load_tick(100, &l), 1);
    EXPECT_EQ(l, 80u);
    // Without 80 the walk goes on down the grid.
    rbe_snap_ring_drop_tick(psx_netplay_rb_ring(), 80);
    ASSERT_EQ(psx_netplay_rb_choose_load_tick(100, &l), 1);
    EXPECT_EQ(l, 64u);
    // A mismatch at tick 0 can only load tick 0.
    ASSERT_EQ(psx_netplay_rb_choose_load_tick(0, &l), 1);
    EXPECT_EQ(l, 0u);
    rbe_snap_ring_drop_tick(psx_netplay_rb_ring(), 0);
    EXPECT_EQ(psx_netplay_rb_choose_load_tick(0, &l), 0);
}

TEST_F(RbSession, BeginCapsTheSpanAndAbortCoolsDown) {
    // No hash confirmation; the newest snapshot is 32: one interval back
    // from it, 16 is the load.
    g_rb.b.hc = nullptr;
    put_snap(16);
    put_snap(32);
    znet_session_set_sim_tick(g_np.session, 70);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_rb_begin_rewind(60, 1), 1);
    const std::string out = ::testing::internal::GetCapturedStderr();
    ZNetRollback* rb = psx_netplay_rb_controller();
    EXPECT_EQ(znet_rb_get_phase(rb), (uint32_t)kZNetRbBegun);
    EXPECT_EQ(znet_rb_get_load_tick(rb), 16u);
    // Suggested 70 + 2, capped at the load + 24.
    EXPECT_EQ(znet_rb_get_target_tick(rb), 16u + kPsxNetplayRbMaxSpan);
    EXPECT_TRUE(znet_rb_inputs_sealed(rb));
    EXPECT_EQ(znet_rb_get_epoch_id(rb), (1u << 3) | 0u);
    EXPECT_NE(out.find("SPAN CAP"), std::string::npos) << out;
    // One episode at a time: a second correction for the same seat extends
    // the open one (its target to the live tick) instead.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(psx_netplay_rb_begin_rewind(61, 1), 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(znet_rb_get_epoch_id(rb), (1u << 3) | 0u);
    EXPECT_EQ(znet_rb_get_target_tick(rb), 70u);
    EXPECT_EQ(psx_netplay_rb_begin_rewind(61, 0), 0);  // another seat's correction waits

    ::testing::internal::CaptureStderr();
    psx_netplay_rb_abort("test", 3);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(psx_netplay_rb_active());
    EXPECT_TRUE(psx_netplay_rb_rewind_suppressed());
    znet_session_set_sim_tick(g_np.session, 70 + 89);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(psx_netplay_rb_begin_rewind(150, 1), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("COOLDOWN"), std::string::npos);
    znet_session_set_sim_tick(g_np.session, 70 + 90);
    EXPECT_FALSE(psx_netplay_rb_rewind_suppressed());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(psx_netplay_rb_begin_rewind(150, 1), 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(znet_rb_get_epoch_id(rb) >> 3, 2u);
}

TEST_F(RbSession, BootDigestGateHoldsUntilBothAgree) {
    ZNetHashConfirm& hc = g_np.hc;
    ::testing::internal::CaptureStderr();
    g_clock = 1000;
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);  // no local digest yet
    znet_hc_note_local(&hc, 0, 0x1234);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);  // no peer digest: re-send
    EXPECT_EQ(g_rb.dig0_last_rexmit_ms, 1000u);
    g_clock = 1099;
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
    EXPECT_EQ(g_rb.dig0_last_rexmit_ms, 1000u);
    g_clock = 1100;
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
    EXPECT_EQ(g_rb.dig0_last_rexmit_ms, 1100u);

    // A different peer digest holds and starts the mismatch clock.
    psx_netplay_rb_boot_dig0_note_peer(0x9999);
    g_clock = 1300;
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_mismatch_since_ms(), 1300u);
    EXPECT_EQ(g_rb.dig0_last_rexmit_ms, 1300u);

    psx_netplay_rb_boot_dig0_note_peer(0x1234);
    g_clock = 1350;
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 0);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_mismatch_since_ms(), 0u);
    psx_netplay_rb_boot_dig0_note_peer(0x5555);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 0);  // never holds again
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("tessary: rb boot dig0 MISMATCH local=00001234 peer=00009999"), std::string::npos)
        << out;
    EXPECT_NE(out.find("tessary: rb boot dig0 synced core=00001234"), std::string::npos) << out;
}

TEST(RbDriver, TipHoldQuietWindow) {
    const struct {
        uint32_t runway, ms;
    } cases[] = {{1, 100}, {3, 100}, {5, 100}, {6, 100}, {8, 133}, {9, 150}, {12, 150}, {32, 150}};
    for (const auto& c : cases) EXPECT_EQ(psx_netplay_rb_tip_quiet_window_ms(c.runway), c.ms) << c.runway;
    EXPECT_EQ(psx_netplay_rb_tip_quiet_window_ms(0), UINT32_MAX);  // a runway of 0 never commits
}

// A peer's BEGIN: followed when the load snapshot is here, kept for later
// while this side has not reached the load, refused (with a NACK) when the
// snapshot is gone, stashed while a local episode runs, and dropped by the
// lower initiator seat when both began at once.
TEST_F(RbSession, FollowingAPeersEpisode) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    g_rb.b.hc = nullptr;  // no hash confirmation: every load is vouched for
    put_snap(16);
    znet_session_set_sim_tick(g_np.session, 40);
    ::testing::internal::CaptureStderr();
    const uint32_t peer_epoch = (3u << 3) | 1u;
    rb_begin_follower(peer_epoch, 30, 16, 32, 1, 0, false);
    EXPECT_EQ(znet_rb_get_phase(rb), (uint32_t)kZNetRbBegun);
    EXPECT_TRUE(znet_rb_is_from_peer_notify(rb));
    EXPECT_EQ(znet_rb_get_epoch_id(rb), peer_epoch);
    EXPECT_EQ(znet_rb_get_load_tick(rb), 16u);
    EXPECT_EQ(znet_rb_get_target_tick(rb), 32u);
    EXPECT_TRUE(znet_rb_inputs_sealed(rb));
    EXPECT_EQ(g_rb.epoch, 3u);  // our next episode numbers past the peer's

    // Another epoch while this one runs waits in the stash; after an abort
    // the pump follows it.
    rb_begin_follower((4u << 3) | 1u, 35, 16, 36, 1, 0, false);
    EXPECT_EQ(znet_rb_get_epoch_id(rb), peer_epoch);
    EXPECT_TRUE(g_rb.stash_begin.valid);
    g_rb.abort_from_peer = true;
    psx_netplay_rb_abort("test", 0);
    g_rb.abort_from_peer = false;
    psx_netplay_rb_pump();
    EXPECT_EQ(znet_rb_get_epoch_id(rb), (4u << 3) | 1u);
    EXPECT_EQ(znet_rb_get_target_tick(rb), 36u);
    g_rb.abort_from_peer = true;
    psx_netplay_rb_abort("test", 0);
    g_rb.abort_from_peer = false;

    // A load this side has not simulated yet is joined once it has.
    rb_begin_follower((5u << 3) | 1u, 70, 64, 80, 1, 0, false);
    EXPECT_FALSE(psx_netplay_rb_active());
    EXPECT_TRUE(g_rb.join.valid);
    znet_session_set_sim_tick(g_np.session, 66);
    put_snap(64);
    psx_netplay_rb_pump();
    EXPECT_EQ(znet_rb_get_epoch_id(rb), (5u << 3) | 1u);
    g_rb.abort_from_peer = true;
    psx_netplay_rb_abort("test", 0);
    g_rb.abort_from_peer = false;

    // A load whose snapshot is gone is refused with a NACK.
    rb_begin_follower((6u << 3) | 1u, 20, 8, 24, 1, 0, false);
    EXPECT_FALSE(psx_netplay_rb_active());
    EXPECT_TRUE(g_rb.nack_pending);
    EXPECT_EQ(g_rb.nack_load, 8u);

    // Both began: seat 0's own episode wins over seat 1's BEGIN.
    znet_session_set_sim_tick(g_np.session, 70);
    ASSERT_EQ(psx_netplay_rb_begin_rewind(66, 1), 1);
    const uint32_t ours = znet_rb_get_epoch_id(rb);
    EXPECT_EQ(ours & 7u, 0u);
    rb_begin_follower(((g_rb.epoch + 1) << 3) | 1u, 66, 64, 70, 1, 0, false);
    EXPECT_EQ(znet_rb_get_epoch_id(rb), ours);
    EXPECT_FALSE(g_rb.stash_begin.valid);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("tessary: rb follow epoch=25 mismatch=30 load=16 target=32"), std::string::npos)
        << out;
    EXPECT_NE(out.find("tessary: rb BEGIN stashed epoch=33 load=16 target=36 (local episode still active"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("tessary: rb tie-break WIN our epoch=" + std::to_string(ours) + " over peer epoch="),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("tessary: rb follow DEFER epoch=41 load=64"), std::string::npos) << out;
    EXPECT_NE(out.find("tessary: rb follow JOIN epoch=41 load=64 (sim=66)"), std::string::npos) << out;
    EXPECT_NE(out.find("tessary: rb follow REFUSED epoch=49 load=8 — snap missing"), std::string::npos)
        << out;
}

// A verified tip whose next inputs are not confirmed yet is held: it
// commits after the quiet window of the runway (24 ticks: 150 ms) without a
// held button, and a button held only by the other seat at the tip keeps it
// open until the remote-held cap of 500 ms.
TEST_F(RbSession, TipHoldCommitsAfterTheQuietWindow) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    put_snap(64);
    for (int round = 0; round < 2; ++round) {
        const bool held = round == 1;
        znet_session_set_sim_tick(g_np.session, 70);
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(psx_netplay_rb_begin_rewind(66, 1), 1);
        const uint32_t tip = znet_rb_get_target_tick(rb);
        ZNetInputFrame f{};
        f.tick = tip;
        f.buttons = held ? 0xFFBF : 0xFFFF;
        f.valid = 1;
        znet_ih_put(&g_np.history, 1, &f);
        znet_rb_set_phase(rb, kZNetRbVerify);
        g_clock = 5000;
        rb_ownership_on_post_match(tip);
        EXPECT_TRUE(psx_netplay_rb_tip_holding());
        znet_session_set_sim_tick(g_np.session, tip + 2);  // past the slack
        psx_netplay_rb_pump();                             // the quiet clock starts
        g_clock = 5149;
        psx_netplay_rb_pump();
        EXPECT_TRUE(psx_netplay_rb_tip_holding());
        g_clock = 5150;
        psx_netplay_rb_pump();
        EXPECT_EQ(psx_netplay_rb_tip_holding(), held);
        if (held) {
            g_clock = 5000 + 499;
            psx_netplay_rb_pump();
            EXPECT_TRUE(psx_netplay_rb_tip_holding());
            g_clock = 5000 + 500;
            psx_netplay_rb_pump();
            EXPECT_FALSE(psx_netplay_rb_tip_holding());
        }
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(psx_netplay_rb_active());
        EXPECT_EQ(psx_netplay_rb_episode_count(), uint32_t(round + 1));
        EXPECT_TRUE(g_rb.agreed_valid);
        EXPECT_EQ(g_rb.agreed_through, tip);
        EXPECT_NE(out.find("tessary: rb tip-hold through=" + std::to_string(tip)), std::string::npos) << out;
        EXPECT_NE(out.find("tessary: rb episode commit through=" + std::to_string(tip) + " (tip-hold)"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("REMOTE-HELD CAP 500") != std::string::npos, held) << out;
    }
}

// Opens an episode for seat 1 at a mismatch of 66 from the snapshot at 64
// and takes it to a verified tip that is held (the inputs past the tip are
// not confirmed yet); returns the tip.
uint32_t hold_at_tip(ZNetRollback* rb) {
    put_snap(64);
    znet_session_set_sim_tick(g_np.session, 70);
    EXPECT_EQ(psx_netplay_rb_begin_rewind(66, 1), 1);
    const uint32_t tip = znet_rb_get_target_tick(rb);
    znet_rb_set_phase(rb, kZNetRbVerify);
    rb_ownership_on_post_match(tip);
    EXPECT_TRUE(psx_netplay_rb_tip_holding());
    return tip;
}

// Corrections that arrive while the tip is held raise the target and defer
// their replay: the first keeps its from-tick, the lowest mismatch wins,
// and committing while the replay is still deferred commits only through
// that from-tick.
TEST_F(RbSession, CorrectionsDuringTheTipHoldAreDeferred) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    ::testing::internal::CaptureStderr();
    const uint32_t tip = hold_at_tip(rb);
    znet_session_set_sim_tick(g_np.session, tip + 3);
    EXPECT_EQ(psx_netplay_rb_begin_rewind(tip + 2, 1), 1);
    EXPECT_TRUE(psx_netplay_rb_tip_holding());
    EXPECT_EQ(znet_rb_get_target_tick(rb), tip + 3);
    EXPECT_TRUE(psx_netplay_rb_tip_hold_rereplay_pending());
    EXPECT_EQ(psx_netplay_rb_tip_hold_rereplay_from(), tip);
    EXPECT_FALSE(psx_netplay_rb_load_pending());  // nothing replays during the hold

    znet_session_set_sim_tick(g_np.session, tip + 5);
    EXPECT_EQ(psx_netplay_rb_begin_rewind(tip + 1, 1), 1);
    EXPECT_EQ(znet_rb_get_target_tick(rb), tip + 5);
    EXPECT_EQ(psx_netplay_rb_tip_hold_rereplay_from(), tip);
    EXPECT_EQ(g_rb.tip_hold_rereplay_mismatch, tip + 1);
    EXPECT_EQ(g_rb.tip_hold_coalesce_n, 2u);
    // Another seat's correction does not join this episode.
    EXPECT_EQ(psx_netplay_rb_tip_extend(tip + 1, 0), 0);

    rb_finalize_tip_hold();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_rb.agreed_through, tip);
    EXPECT_NE(out.find("commit clamp " + std::to_string(tip + 5) + "→" + std::to_string(tip)),
              std::string::npos)
        << out;
    // The ticks the dropped extension would have replayed (from the lowest
    // mismatch) are replayed by a fresh episode.
    EXPECT_NE(out.find("rb episode commit through=" + std::to_string(tip)), std::string::npos) << out;
    EXPECT_NE(out.find("fresh episode mismatch=" + std::to_string(tip + 1)), std::string::npos) << out;
    EXPECT_TRUE(psx_netplay_rb_active()) << out;
    EXPECT_FALSE(psx_netplay_rb_tip_holding());
}

// The deferred replay runs when the hold ends: the episode goes back to
// replay with a load of its load tick queued; a correction below the live
// tick during replay does the same at once.
TEST_F(RbSession, DeferredReplayReloadsTheEpisode) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    ::testing::internal::CaptureStderr();
    const uint32_t tip = hold_at_tip(rb);
    znet_session_set_sim_tick(g_np.session, tip + 3);
    ASSERT_EQ(psx_netplay_rb_begin_rewind(tip + 2, 1), 1);
    ASSERT_EQ(rb_flush_tip_hold_deferred_rereplay(), 1);
    EXPECT_EQ(znet_rb_get_phase(rb), (uint32_t)kZNetRbReplay);
    EXPECT_FALSE(psx_netplay_rb_tip_hold_rereplay_pending());
    EXPECT_TRUE(g_rb.pending_load_valid);
    EXPECT_TRUE(g_rb.tip_extend_rereplay);
    EXPECT_EQ(g_rb.pending_load_tick, 64u);
    EXPECT_EQ(rb_flush_tip_hold_deferred_rereplay(), 0);  // nothing left

    // Replaying (snapshot applied) and a correction at a tick already run.
    g_rb.pending_load_valid = g_rb.tip_extend_rereplay = false;
    g_rb.episode_snap_applied = true;
    znet_session_set_sim_tick(g_np.session, 68);
    EXPECT_EQ(psx_netplay_rb_tip_extend(66, 1), 1);
    EXPECT_TRUE(g_rb.pending_load_valid);
    EXPECT_EQ(g_rb.pending_load_tick, 64u);
    EXPECT_FALSE(g_rb.episode_snap_applied);
    // A correction at or past the live tick only raises the target.
    g_rb.pending_load_valid = g_rb.tip_extend_rereplay = false;
    g_rb.episode_snap_applied = true;
    const uint32_t before = znet_rb_get_target_tick(rb);
    EXPECT_EQ(psx_netplay_rb_tip_extend(before + 4, 1), 1);
    EXPECT_EQ(znet_rb_get_target_tick(rb), before + 4);
    EXPECT_FALSE(g_rb.pending_load_valid);
    // Below the load tick nothing can be corrected.
    EXPECT_EQ(psx_netplay_rb_tip_extend(60, 1), 0);
    ::testing::internal::GetCapturedStderr();
}

// A peer commit at or past the held tip ends the hold at once; an
// extension that would make the sealed span longer than 64 ticks commits
// the hold instead.
TEST_F(RbSession, PeerCommitAndSpanCapEndTheHold) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    ::testing::internal::CaptureStderr();
    uint32_t tip = hold_at_tip(rb);
    g_rb.peer_commit_epoch = znet_rb_get_epoch_id(rb);
    g_rb.peer_commit_tick = tip - 1;
    EXPECT_EQ(rb_maybe_abandon_tip_extend(), 0);
    EXPECT_TRUE(psx_netplay_rb_tip_holding());
    g_rb.peer_commit_tick = tip;
    EXPECT_EQ(rb_maybe_abandon_tip_extend(), 1);
    EXPECT_FALSE(psx_netplay_rb_active());
    EXPECT_EQ(psx_netplay_rb_episode_count(), 1u);

    g_rb.post_tip_hold_holdoff_t0_ms = 0;
    g_rb.peer_resolved_through = 0;
    tip = hold_at_tip(rb);
    const uint32_t base = znet_rb_get_seal_base_tick(rb);
    znet_session_set_sim_tick(g_np.session, base + 64);
    EXPECT_EQ(psx_netplay_rb_tip_extend(tip + 1, 1), 0);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(psx_netplay_rb_tip_holding());
    EXPECT_EQ(psx_netplay_rb_episode_count(), 2u);
    EXPECT_NE(out.find("peer COMMIT epoch="), std::string::npos) << out;
    EXPECT_NE(out.find("SPAN CAP"), std::string::npos) << out;
}

// The dense window keeps the newest eight off-grid snapshots: older ones
// leave the ring unless they are pinned or inside the agreed span.
TEST_F(RbSession, DenseWindowEvictsTheOldestOffGridSnapshots) {
    for (uint32_t t = 1; t <= 10; ++t) {
        put_snap(t);
        rb_tip_dense_push(t);
        if (t == 2) g_rb.pin_valid = true, g_rb.pin_tick = 2;
    }
    RbeSnapRing* ring = psx_netplay_rb_ring();
    EXPECT_FALSE(rbe_snap_ring_has(ring, 1));
    EXPECT_TRUE(rbe_snap_ring_has(ring, 2));  // pinned
    for (uint32_t t = 3; t <= 10; ++t) EXPECT_TRUE(rbe_snap_ring_has(ring, t)) << t;
    g_rb.pin_valid = false;
    g_rb.agreed_valid = true;
    g_rb.agreed_low = 3;
    g_rb.agreed_through = 3;
    put_snap(11);
    rb_tip_dense_push(11);
    EXPECT_TRUE(rbe_snap_ring_has(ring, 3));  // agreed
    put_snap(12);
    rb_tip_dense_push(12);
    EXPECT_FALSE(rbe_snap_ring_has(ring, 4));
    g_rb.pin_tick = 0;
}

// A tip hold keeps a snapshot of every tick, but a grid tick it passed
// (interval 16) stays after the hold as the normal cadence keeps it: the
// dense window drops only the off-grid ones. A seat that lost the grid tick
// would load below it, and its peer refuses a load behind a tick it agreed.
TEST_F(RbSession, GridTickSnappedDuringTheTipHoldOutlivesTheDenseWindow) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    ::testing::internal::CaptureStderr();
    const uint32_t tip = hold_at_tip(rb);
    ASSERT_LT(tip, 79u);
    auto snap = [](uint32_t sim) {
        g_rb.pending_save_valid = false;
        psx_netplay_rb_request_snap(sim);
        const bool requested = g_rb.pending_save_valid && g_rb.pending_save_tick == sim;
        g_rb.pending_save_valid = false;
        if (requested) put_snap(sim);
        return requested;
    };
    for (uint32_t t = tip + 1; t <= 80; ++t) EXPECT_TRUE(snap(t)) << t;  // every tick in the hold
    rb_finalize_tip_hold(false);
    EXPECT_FALSE(psx_netplay_rb_tip_holding());
    for (uint32_t t = 81; t <= 95; ++t) EXPECT_TRUE(snap(t)) << t;
    ::testing::internal::GetCapturedStderr();
    RbeSnapRing* ring = psx_netplay_rb_ring();
    EXPECT_TRUE(rbe_snap_ring_has(ring, 80));
    EXPECT_FALSE(rbe_snap_ring_has(ring, 79));  // off the grid, out of the window
    for (uint32_t t = 88; t <= 95; ++t) EXPECT_TRUE(rbe_snap_ring_has(ring, t)) << t;
}

// The caps that end a tip hold, through 100 (slack 2): which rule wins for
// the time since entry, held buttons, the peer's tip and pending work.
TEST(RbDriver, TipHoldCommitRules) {
    struct Case {
        uint64_t elapsed;
        bool held_local, held_remote, pending, rereplay;
        uint32_t remote_tip, until, coalesce;
        RbTipHoldAction action;
        const char* label;
        uint32_t cap;
        const char* note;
    };
    const Case cases[] = {
        {100, false, false, false, false, 100, 0, 0, kRbHoldQuiet, nullptr, 0, nullptr},
        {100, false, true, false, false, 100, 0, 0, kRbHoldWait, nullptr, 0, nullptr},
        {100, false, false, true, false, 100, 0, 0, kRbHoldWait, nullptr, 0, nullptr},
        {100, false, false, false, false, 100, 102, 0, kRbHoldCommit, nullptr, 0,
         nullptr},  // deadline passed
        {150, true, false, false, false, 100, 0, 3, kRbHoldCommit, "THRASH", 100, nullptr},
        {300, false, false, false, false, 130, 0, 0, kRbHoldCommit, "RACE", 24, nullptr},
        {300, false, false, false, true, 130, 0, 0, kRbHoldWait, nullptr, 0, "RACE"},
        {450, false, false, false, false, 130, 0, 0, kRbHoldCommit, "DEFER-PEER", 400, nullptr},
        {300, false, true, false, false, 100, 0, 0, kRbHoldWait, nullptr, 0, "SAFETY"},
        {500, false, true, false, false, 100, 0, 0, kRbHoldCommit, "REMOTE-HELD", 500, nullptr},
        {1999, true, false, false, false, 100, 0, 0, kRbHoldWait, nullptr, 0, "SAFETY"},
        {2000, true, false, false, false, 100, 0, 0, kRbHoldCommit, "ABSOLUTE", 2000, nullptr},
        {300, false, false, false, false, 100, 0, 0, kRbHoldCommit, "SAFETY", 250, nullptr},
        {300, false, false, false, false, 105, 0, 0, kRbHoldWait, nullptr, 0, "DEFER-PEER"},
        {2100, false, false, false, false, 105, 0, 0, kRbHoldCommit, "ABSOLUTE", 2000, nullptr},
        {2100, false, false, false, false, 110, 0, 0, kRbHoldCommit, "PEER-AHEAD", 400, nullptr},
    };
    for (const Case& c : cases) {
        RbTipHoldView v{};
        v.has_entry = true;
        v.elapsed_ms = c.elapsed;
        v.held_local = c.held_local;
        v.held_remote = c.held_remote;
        v.pending = c.pending;
        v.rereplay_pending = c.rereplay;
        v.remote_tip = c.remote_tip;
        v.through = 100;
        v.sim = 103;
        v.slack = 2;
        v.until = c.until;
        v.coalesce_n = c.coalesce;
        const RbTipHoldVerdict r = rb_tip_hold_verdict(v);
        const std::string what =
            "elapsed=" + std::to_string(c.elapsed) + " remote=" + std::to_string(c.remote_tip);
        EXPECT_EQ(r.action, c.action) << what;
        EXPECT_STREQ(r.label, c.label) << what;
        if (c.label) {
            EXPECT_EQ(r.cap, c.cap) << what;
        }
        EXPECT_STREQ(r.note, c.note) << what;
    }
}

// Confirmed (not guessed) input of both seats for ticks a..b.
void confirm_inputs(uint32_t a, uint32_t b) {
    for (uint32_t t = a; t <= b; ++t)
        for (int seat = 0; seat < 2; ++seat) {
            ZNetInputFrame f{};
            f.tick = t;
            f.buttons = 0xFFFF;
            f.valid = 1;
            znet_ih_put(&g_np.history, seat, &f);
        }
}

// A verified tip whose inputs are already confirmed well past it chains a
// new episode from the tip (seat 0 leads); within the minimum lead it goes
// live; a chain out of hops goes live and keeps further chains off for a
// while.
TEST_F(RbSession, OwnershipChainsGoesLiveAndRunsOutOfBudget) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    ::testing::internal::CaptureStderr();
    put_snap(64);
    znet_session_set_sim_tick(g_np.session, 70);
    ASSERT_EQ(psx_netplay_rb_begin_rewind(66, 1), 1);
    uint32_t tip = znet_rb_get_target_tick(rb);
    put_snap(tip);
    confirm_inputs(tip + 1, tip + 7);  // 7 ahead: more than the 6 a delay below 8 asks
    znet_session_set_sim_tick(g_np.session, tip + 8);
    znet_rb_set_phase(rb, kZNetRbVerify);
    rb_ownership_on_post_match(tip);
    EXPECT_EQ(psx_netplay_rb_episode_count(), 1u);
    EXPECT_EQ(g_rb.agreed_through, tip);
    ASSERT_TRUE(psx_netplay_rb_active());
    EXPECT_EQ(znet_rb_get_load_tick(rb), tip);  // the chained episode starts at the tip
    EXPECT_EQ(znet_rb_get_mismatch_tick(rb), tip + 1);
    EXPECT_EQ(g_rb.chain_hops, 1u);

    // Second hop, then the third is over budget: live, and chains stay off.
    uint32_t prev = tip;
    tip = znet_rb_get_target_tick(rb);
    put_snap(tip);
    confirm_inputs(prev + 1, tip + 7);
    znet_session_set_sim_tick(g_np.session, tip + 8);
    znet_rb_set_phase(rb, kZNetRbVerify);
    rb_ownership_on_post_match(tip);
    EXPECT_EQ(g_rb.chain_hops, 2u);
    ASSERT_TRUE(psx_netplay_rb_active());
    prev = tip;
    tip = znet_rb_get_target_tick(rb);
    confirm_inputs(prev + 1, tip + 7);
    znet_rb_set_phase(rb, kZNetRbVerify);
    rb_ownership_on_post_match(tip);
    EXPECT_FALSE(psx_netplay_rb_active());
    EXPECT_EQ(psx_netplay_rb_episode_count(), 3u);
    EXPECT_EQ(g_rb.agreed_through, tip);
    EXPECT_EQ(g_rb.chain_suppress_until_tip, tip + 48);

    // Confirmed only a little ahead (3 < 6): straight to live play.
    g_rb.post_tip_hold_holdoff_t0_ms = 0;
    znet_session_set_sim_tick(g_np.session, tip + 20);
    ASSERT_EQ(psx_netplay_rb_begin_rewind(tip + 12, 1), 1);
    const uint32_t t2 = znet_rb_get_target_tick(rb);
    confirm_inputs(tip + 1, t2 + 3);
    znet_rb_set_phase(rb, kZNetRbVerify);
    rb_ownership_on_post_match(t2);
    EXPECT_FALSE(psx_netplay_rb_active());
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("ownership chain BUDGET"), std::string::npos) << out;
    EXPECT_NE(out.find("→ Live (confirmed ahead)"), std::string::npos) << out;
}

// A baseline mismatch caps the next load below its load tick and realigns
// live to the newest snapshot below the cap; repeats on the same cap raise
// the class and the cooldown, and the fourth gives up realigning.
TEST_F(RbSession, BaselineForksRealignBelowTheCapUntilTheyStorm) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    g_rb.b.hc = nullptr;
    for (uint32_t t : {32u, 48u, 64u}) put_snap(t);
    znet_session_set_sim_tick(g_np.session, 70);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_rb_begin_rewind(60, 1), 1);
    ASSERT_EQ(znet_rb_get_load_tick(rb), 48u);
    const char* fork = "baseline core mismatch local=00000001 peer=00000002";
    rb_abort_realign(fork);
    EXPECT_FALSE(psx_netplay_rb_active());
    EXPECT_EQ(psx_netplay_rb_baseline_fork_cap(), 48u);
    EXPECT_EQ(g_rb.rewind_cooldown_until, 70u + 24);
    EXPECT_TRUE(g_rb.live_realign_pending);
    EXPECT_EQ(g_rb.pending_load_tick, 32u);
    EXPECT_EQ(znet_session_sim_tick(g_np.session), 33u);
    EXPECT_FALSE(rbe_snap_ring_has(psx_netplay_rb_ring(), 48));  // newer evidence is gone

    // The same fork again: class 2 (48 ticks); the fourth stops realigning.
    const uint32_t want[3] = {48, 48, 600};
    for (int round = 0; round < 3; ++round) {
        g_rb.pending_load_valid = g_rb.live_realign_pending = false;
        znet_session_set_sim_tick(g_np.session, 100 + 100 * round);
        rb_abort_realign(fork);
        EXPECT_EQ(g_rb.rewind_cooldown_until, 100u + 100 * round + want[round]) << round;
        EXPECT_EQ(g_rb.pending_load_valid, round < 2) << round;
    }
    // A reason without a divergence keyword resets the streak: class 1.
    znet_session_set_sim_tick(g_np.session, 1000);
    rb_abort_realign("verify timeout (peer POST missing)");
    EXPECT_EQ(g_rb.bl_mismatch_streak, 0u);
    EXPECT_EQ(g_rb.rewind_cooldown_until, 1024u);
    // Nothing to load there: the realign is skipped and nothing changes.
    g_rb.pending_load_tick = 32;
    EXPECT_EQ(rb_schedule_live_realign(999, "test"), 0);
    EXPECT_EQ(g_rb.pending_load_tick, 32u);
    // A peer rolled back below the tip we agreed: our watermark follows.
    g_rb.agreed_valid = true;
    g_rb.agreed_through = g_rb.agreed_low = 60;
    EXPECT_EQ(rb_honor_peer_abort_realign(40, false, "peer abort"), 1);
    EXPECT_EQ(g_rb.agreed_through, 32u);  // and on to the snapshot it realigns to
    EXPECT_EQ(g_rb.pending_load_tick, 32u);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("tessary: rb fork cap — next load must be < 48 (baseline mismatch there)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("unrecoverable fork at tick=48 (4 consecutive"), std::string::npos) << out;
    EXPECT_NE(out.find("tessary: rb realign SKIPPED tick=999"), std::string::npos) << out;
}

// The peers' resolved mark is the lowest of their frontiers; a commit
// raises the watermark, which the hash confirmation then advances only
// once the holdoff after the commit passed; a watermark whose snapshots
// aged out jumps to the newest interval snapshot without advertising it.
TEST_F(RbSession, AgreedWatermarkAndPeerFrontiers) {
    const uint32_t saved_mask = g_np.peer_mask;
    g_np.peer_mask = 0x6;  // seats 1 and 2
    rb_apply_peer_resolved(1, 100);
    EXPECT_EQ(g_rb.peer_resolved_through, 0u);
    rb_apply_peer_resolved(2, 80);
    EXPECT_EQ(g_rb.peer_resolved_through, 80u);
    rb_apply_peer_resolved(2, 120);
    EXPECT_EQ(g_rb.peer_resolved_through, 100u);
    rb_apply_peer_resolved(5, 200);  // not a peer seat, and several peers: dropped
    EXPECT_EQ(g_rb.peer_resolved_through, 100u);
    g_np.peer_mask = saved_mask;

    for (uint32_t t : {16u, 32u, 48u}) put_snap(t);
    g_rb.agreed_valid = true;
    g_rb.agreed_through = g_rb.agreed_low = 16;
    znet_hc_prime_after(&g_np.hc, 0);
    for (uint32_t t = 1; t <= 40; ++t) {
        znet_hc_note_local(&g_np.hc, t, t);
        znet_hc_note_peer(&g_np.hc, t, t);
    }
    ASSERT_TRUE(znet_hc_confirm_through(&g_np.hc, 40));
    g_clock = 10000;
    g_rb.post_tip_hold_holdoff_t0_ms = 9800;
    rb_advance_agreed_watermark_from_hc();
    EXPECT_EQ(g_rb.agreed_through, 16u);  // 200 ms after a commit
    g_clock = 10100;
    rb_advance_agreed_watermark_from_hc();
    EXPECT_EQ(g_rb.agreed_through, 32u);
    EXPECT_EQ(g_rb.local_advertised_through, 32u);

    rbe_snap_ring_drop_tick(psx_netplay_rb_ring(), 16);
    rbe_snap_ring_drop_tick(psx_netplay_rb_ring(), 32);
    put_snap(64);
    znet_hc_reset(&g_np.hc);
    rb_heal_agreed_watermark_if_aged_out();
    EXPECT_EQ(g_rb.agreed_through, 64u);
    EXPECT_EQ(g_rb.local_advertised_through, 32u);

    // Verifying at a tip the peer already announced resolved: its POST was
    // lost, and the tip is held all the same.
    ZNetRollback* rb = psx_netplay_rb_controller();
    for (uint32_t& f : g_rb.peer_frontier) f = 0;
    g_rb.peer_resolved_through = 0;
    znet_session_set_sim_tick(g_np.session, 70);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_rb_begin_rewind(66, 1), 1);
    const uint32_t tip = znet_rb_get_target_tick(rb);
    znet_rb_set_phase(rb, kZNetRbReplay);
    rb_enter_verify_at_tip(tip);
    rb_apply_peer_resolved(1, tip - 1);
    EXPECT_EQ(znet_rb_get_phase(rb), (uint32_t)kZNetRbVerify);
    rb_apply_peer_resolved(1, tip);
    EXPECT_TRUE(psx_netplay_rb_tip_holding());
    ::testing::internal::GetCapturedStderr();
}

// A peer that refuses our episode because it already is past the load:
// we take its tip as agreed and reopen a light episode from it, at most 4
// ticks deep. A refusal by a peer that vouches only for less, while our
// live tick is far past and nothing was loaded, keeps playing and makes
// the peers' mark sticky.
TEST_F(RbSession, RefusedEpisodesFollowThePeersFrontier) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    g_rb.b.hc = nullptr;
    for (uint32_t t : {48u, 64u, 80u}) put_snap(t);
    znet_session_set_sim_tick(g_np.session, 90);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_rb_begin_rewind(70, 1), 1);
    const uint32_t load = znet_rb_get_load_tick(rb);
    ASSERT_EQ(load, 64u);
    rb_on_peer_nack(1, znet_rb_get_epoch_id(rb), load, 80);
    EXPECT_EQ(g_rb.peer_nack_floor, 64u);
    EXPECT_EQ(g_rb.agreed_through, 80u);
    ASSERT_TRUE(psx_netplay_rb_active());
    EXPECT_EQ(znet_rb_get_load_tick(rb), 80u);
    EXPECT_EQ(znet_rb_get_target_tick(rb), 84u);
    EXPECT_TRUE(g_rb.peer_ahead_light_episode);
    EXPECT_EQ(g_rb.rewind_cooldown_until, 0u);

    // The peer vouches only for 40 while we are at 120 and never loaded.
    g_rb.abort_from_peer = true;
    psx_netplay_rb_abort("test", 0);
    g_rb.abort_from_peer = false;
    g_rb.agreed_valid = false;
    g_rb.peer_nack_floor = 0;
    g_rb.peer_ahead_light_episode = false;
    put_snap(32);
    put_snap(96);
    znet_session_set_sim_tick(g_np.session, 120);
    ASSERT_EQ(psx_netplay_rb_begin_rewind(100, 1), 1);
    const uint32_t l2 = znet_rb_get_load_tick(rb);
    ASSERT_GT(120u - l2, 8u);
    rb_on_peer_nack(1, znet_rb_get_epoch_id(rb), l2, 40);
    EXPECT_FALSE(psx_netplay_rb_active());
    EXPECT_TRUE(g_rb.past_frontier_sticky);
    EXPECT_FALSE(g_rb.pending_load_valid);  // nothing rewinds
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("tessary: rb peer-ahead light reopen mismatch=90 load=80"), std::string::npos) << out;
    EXPECT_NE(out.find("NACK keep-live deep frontier=40"), std::string::npos) << out;
}

// A BEGIN of the episode we follow that only raises its target moves the
// verify back to replay without loading anything; one that asks for a
// replay again queues the episode's load; while holding at the tip it is
// deferred.
TEST_F(RbSession, FollowedExtensionsRaiseOrReplay) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    g_rb.b.hc = nullptr;
    put_snap(16);
    znet_session_set_sim_tick(g_np.session, 40);
    ::testing::internal::CaptureStderr();
    const uint32_t epoch = (3u << 3) | 1u;
    rb_begin_follower(epoch, 30, 16, 32, 1, 0, false);
    ASSERT_TRUE(psx_netplay_rb_active());
    znet_rb_set_phase(rb, kZNetRbVerify);
    g_rb.episode_snap_applied = true;
    rb_begin_follower(epoch, 30, 16, 36, 1, 0, false);
    EXPECT_EQ(znet_rb_get_target_tick(rb), 36u);
    EXPECT_EQ(znet_rb_get_phase(rb), (uint32_t)kZNetRbReplay);
    EXPECT_EQ(znet_session_sim_tick(g_np.session), 33u);
    EXPECT_FALSE(g_rb.pending_load_valid);

    // The replay-again bit: the load of the episode is queued.
    znet_session_set_sim_tick(g_np.session, 36);
    rb_begin_follower(epoch, 31, 16, 36, 1, 2, false);
    EXPECT_TRUE(g_rb.pending_load_valid);
    EXPECT_TRUE(g_rb.tip_extend_rereplay);
    EXPECT_EQ(g_rb.pending_load_tick, 16u);

    // Held at the tip, a raise with replay is deferred.
    g_rb.pending_load_valid = g_rb.tip_extend_rereplay = false;
    znet_rb_set_phase(rb, kZNetRbVerify);
    rb_enter_tip_hold(36);
    ASSERT_TRUE(psx_netplay_rb_tip_holding());
    znet_session_set_sim_tick(g_np.session, 40);
    rb_begin_follower(epoch, 37, 16, 40, 1, 2, false);
    EXPECT_TRUE(psx_netplay_rb_tip_holding());
    EXPECT_EQ(znet_rb_get_target_tick(rb), 40u);
    EXPECT_TRUE(psx_netplay_rb_tip_hold_rereplay_pending());
    EXPECT_EQ(psx_netplay_rb_tip_hold_rereplay_from(), 36u);
    EXPECT_FALSE(g_rb.pending_load_valid);
    ::testing::internal::GetCapturedStderr();
}

}  // namespace

// A replay whose core digest parts from a peer's frame commit is aborted
// there (no POST is ever sent for it) and realigned below the load, which
// becomes the fork cap; the same tick diverging again is a storm. Commits
// from before the load, outside a replay, or past an open extension that
// our replay has not reached are not the replay's to judge.
TEST_F(RbSession, ReplayCoreDivergenceAborts) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    for (uint32_t t : {32u, 48u, 64u}) put_snap(t);
    znet_session_set_sim_tick(g_np.session, 70);
    ::testing::internal::CaptureStderr();
    g_rb.b.hc = nullptr;  // the load follows the newest snapshot
    ASSERT_EQ(psx_netplay_rb_begin_rewind(60, 1), 1);
    g_rb.b.hc = &g_np.hc;
    const uint32_t load = znet_rb_get_load_tick(rb);
    ASSERT_GE(load, 48u);
    EXPECT_EQ(psx_netplay_rb_abort_resim_core_mismatch(load + 2, 1, 2), 0);  // not replaying yet
    znet_rb_set_phase(rb, kZNetRbReplay);
    EXPECT_EQ(psx_netplay_rb_abort_resim_core_mismatch(load - 1, 1, 2), 0);  // before the load
    g_rb.tip_extend_prime_tick = load + 1;  // no local digest yet past the prime tick
    EXPECT_EQ(psx_netplay_rb_abort_resim_core_mismatch(load + 2, 1, 2), 0);
    g_rb.tip_extend_prime_tick = 0;
    EXPECT_TRUE(psx_netplay_rb_active());

    // Through the session glue: the hash confirmation's first mismatch.
    znet_hc_prime_after(&g_np.hc, load);
    znet_hc_note_local(&g_np.hc, load + 1, 0x11);
    znet_hc_note_peer(&g_np.hc, load + 1, 0x22);
    CPUState cpu{};
    CPUState* const saved_cpu = g_np_cpu;
    g_np_cpu = &cpu;
    // The newest vertical-blank interrupt context goes with the register dump.
    const uint64_t saved_seq = g_irqctx_seq;
    g_irqctx_seq = 7;
    g_irqctx_ring[7] = PsxIrqCtxRecord{};
    g_irqctx_ring[7].seq = 7;
    g_irqctx_ring[7].vblank_pending = 1;
    g_irqctx_ring[7].exit_pc = 0x80012340u;
    np_check_core_diverge();
    g_irqctx_seq = saved_seq;
    g_np_cpu = saved_cpu;
    EXPECT_FALSE(psx_netplay_rb_active());
    EXPECT_EQ(psx_netplay_rb_baseline_fork_cap(), load);
    EXPECT_TRUE(g_rb.live_realign_pending);
    EXPECT_LT(g_rb.pending_load_tick, load);
    EXPECT_EQ(g_rb.rewind_cooldown_until, 70u + 24);

    // The same tick diverging on the next attempt: keep live for 600 ticks.
    g_rb.pending_load_valid = g_rb.live_realign_pending = false;
    g_rb.bl_fork_cap = g_rb.rewind_cooldown_until = 0;
    znet_session_set_sim_tick(g_np.session, 70);
    g_rb.b.hc = nullptr;  // the load follows the newest snapshot
    ASSERT_EQ(psx_netplay_rb_begin_rewind(60, 1), 1);
    g_rb.b.hc = &g_np.hc;
    znet_rb_set_phase(rb, kZNetRbVerify);
    EXPECT_EQ(psx_netplay_rb_abort_resim_core_mismatch(load + 1, 0x11, 0x22), 1);
    EXPECT_EQ(g_rb.rewind_cooldown_until, 70u + 600);
    const std::string out = ::testing::internal::GetCapturedStderr();
    const std::string head = "tessary: rb ABORT — resim core diverge sim=" + std::to_string(load + 1) +
                             " local=00000011 peer=00000022 (no false POST commit)";
    EXPECT_NE(out.find(head), std::string::npos) << out;
    EXPECT_NE(out.find("tessary: rb cpu-split abort"), std::string::npos) << out;
    EXPECT_NE(out.find("tessary: rb gpr-dump abort r00=00000000"), std::string::npos) << out;
    EXPECT_NE(out.find("tessary: rb irqctx abort vb seq=7 "), std::string::npos) << out;
    EXPECT_NE(out.find("exit_pc=80012340"), std::string::npos) << out;
    EXPECT_NE(out.find("(resim diverge there)"), std::string::npos) << out;
    EXPECT_NE(out.find("resim diverge storm sim=" + std::to_string(load + 1) + " (2×"), std::string::npos)
        << out;
}

// An episode cut short leaves the ring's snapshots of ticks the machine has
// not run again since its load: they hold the guesses it was correcting. The
// realignment a peer's abort asks for then loads a tick the replay ran again,
// or the episode's own load, never one of those.
TEST_F(RbSession, AnAbortedEpisodeRealignsOnlyToTicksItRanAgain) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    struct Case {
        uint32_t phase;
        uint32_t replayed;  // ticks past the load the replay ran again
    };
    for (const Case c : {Case{kZNetRbReplay, 1}, Case{kZNetRbAwaitBaseline, 0}}) {
        for (uint32_t t : {32u, 48u, 64u, 66u, 67u, 68u}) put_snap(t);
        g_rb.rewind_cooldown_until = 0;
        g_rb.pending_load_valid = g_rb.live_realign_pending = false;
        znet_session_set_sim_tick(g_np.session, 69);
        ::testing::internal::CaptureStderr();
        g_rb.b.hc = nullptr;  // the load follows the newest snapshot
        ASSERT_EQ(psx_netplay_rb_begin_rewind(66, 1), 1);
        g_rb.b.hc = &g_np.hc;
        const uint32_t load = znet_rb_get_load_tick(rb);
        ASSERT_LT(load, 66u);
        g_rb.episode_snap_applied = true;
        znet_rb_set_phase(rb, c.phase);
        if (c.phase == kZNetRbReplay) {
            for (uint32_t t = load + 1; t <= load + c.replayed; ++t) put_snap(t);
            znet_session_set_sim_tick(g_np.session, load + c.replayed + 1);
        }
        psx_netplay_rb_abort("peer abort", 1);
        EXPECT_EQ(rb_honor_peer_abort_realign(68, true, "peer abort"), 1) << c.phase;
        EXPECT_EQ(g_rb.pending_load_tick, load + c.replayed) << c.phase;
        for (uint32_t t = load + c.replayed + 1; t <= 68; ++t)
            EXPECT_EQ(rbe_snap_ring_has(psx_netplay_rb_ring(), t), 0) << c.phase << " " << t;
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find("tessary: rb abort drops "), std::string::npos) << out;
    }
}

// A failed POST prints the inputs each replayed tick used beside the
// history's, and the first tick whose frame commits already disagreed.
TEST_F(RbSession, PostDivergenceNamesTheFirstForkedTick) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    for (uint32_t t : {32u, 48u, 64u}) put_snap(t);
    znet_session_set_sim_tick(g_np.session, 70);
    ::testing::internal::CaptureStderr();
    g_rb.b.hc = nullptr;  // the load follows the newest snapshot
    ASSERT_EQ(psx_netplay_rb_begin_rewind(60, 1), 1);
    g_rb.b.hc = &g_np.hc;
    const uint32_t load = znet_rb_get_load_tick(rb), tip = znet_rb_get_target_tick(rb);
    ASSERT_GT(tip, load + 3);
    znet_hc_prime_after(&g_np.hc, load > 0 ? load - 1 : 0);
    for (uint32_t t = load; t <= load + 3; ++t) {
        znet_hc_note_local(&g_np.hc, t, t);
        znet_hc_note_peer(&g_np.hc, t, t < load + 2 ? t : 0xdead);
    }
    znet_rb_set_phase(rb, kZNetRbVerify);
    rb_abort_realign("post core diverge local=00000001 peer=00000002");
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("tessary: rb POST-DIVERGE diag epoch="), std::string::npos) << out;
    EXPECT_NE(out.find("tessary: rb POST-DIVERGE in t=" + std::to_string(load) + " s0="), std::string::npos)
        << out;
    char want[200];
    std::snprintf(want, sizeof want,
                  "tessary: rb POST-DIVERGE fc coverage local=4 peer=4 both=4 ok=2 span=%u", tip - load + 1);
    EXPECT_NE(out.find(want), std::string::npos) << out;
    std::snprintf(
        want, sizeof want,
        "tessary: rb POST-DIVERGE fc FIRST_MISMATCH t=%u local=%08x peer=0000dead (POST tip=%u — fork "
        "was %u ticks earlier)",
        load + 2, load + 2, tip, tip - load - 2);
    EXPECT_NE(out.find(want), std::string::npos) << out;
}

// The host's answer to a core divergence that persists 16 ticks: a restart
// by the driver makes the fork fresh again (and counts as an attempt), a
// clear forgets it, so the next attempt waits only for the persistence.
TEST_F(RbSession, ForkRecoveryRestartAndClear) {
    ASSERT_EQ(g_np.local_seat, 0);
    znet_hc_prime_after(&g_np.hc, 9);
    znet_hc_note_local(&g_np.hc, 10, 1);
    znet_hc_note_peer(&g_np.hc, 10, 2);
    ::testing::internal::CaptureStderr();
    const auto at = [](uint32_t sim) {
        znet_session_set_sim_tick(g_np.session, sim);
        np_check_core_diverge();
    };
    at(100);
    at(110);
    psx_netplay_hc_fork_recovery_restart();
    at(126);  // 16 ticks since the restart, but the restart was an attempt
    at(142);  // begins
    at(150);
    psx_netplay_hc_fork_recovery_clear();
    at(151);
    at(166);
    at(167);  // begins: 16 ticks since seen anew, no attempt remembered
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("tessary: rb hc-fork recovery restart (sim=110 — fresh persist)"), std::string::npos)
        << out;
    const std::string begin = "tessary: rb hc-fork recovery begin t=10 (persisted ";
    const size_t first = out.find(begin);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.compare(first + begin.size(), 9, "32 ticks,"), 0) << out;
    const size_t second = out.find(begin, first + 1);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_EQ(out.compare(second + begin.size(), 9, "16 ticks,"), 0) << out;
    EXPECT_EQ(out.find(begin, second + 1), std::string::npos) << out;
}

// While a movie plays no resync episode is asked for a fork however long it
// persists; once it has ended (the hash confirmation starts afresh after
// it), a fork seen in its lockstep is answered as usual, the heal after
// media wanting the episode.
TEST_F(RbSession, ForkRecoveryWaitsOutAMovie) {
    const std::string begin = "tessary: rb hc-fork recovery begin t=";
    const auto at = [](uint32_t sim) {
        znet_session_set_sim_tick(g_np.session, sim);
        np_check_core_diverge();
    };
    const auto fork_at = [](uint32_t t) {
        znet_hc_prime_after(&g_np.hc, t - 1);
        znet_hc_note_local(&g_np.hc, t, 1);
        znet_hc_note_peer(&g_np.hc, t, 2);
    };
    for (const bool movie : {false, true}) {
        SCOPED_TRACE(movie);
        netplay_media_reset();
        psx_netplay_hc_fork_recovery_clear();
        g_rb.rewind_cooldown_until = 0;
        fork_at(10);
        ::testing::internal::CaptureStderr();
        if (movie) gpu_write_gp1(0x08000010u);  // a 24-bit display
        at(100);
        at(116);
        at(132);
        const std::string during = ::testing::internal::GetCapturedStderr();
        if (!movie) {
            EXPECT_NE(during.find(begin + "10 (persisted 16 ticks,"), std::string::npos) << during;
            continue;
        }
        EXPECT_EQ(during.find(begin), std::string::npos) << during;
        ::testing::internal::CaptureStderr();
        gpu_write_gp1(0x08000000u);
        at(133);  // the movie ends
        fork_at(140);
        at(141);
        at(157);
        if (psx_netplay_rb_active()) psx_netplay_rb_abort("test", 0);
        const std::string after = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(after.find("tessary: rb FMV settle until sim=157 "), std::string::npos) << after;
        EXPECT_NE(after.find(begin + "140 (persisted 16 ticks,"), std::string::npos) << after;
    }
    netplay_media_reset();
}

// Media that starts while the tip is held ends the hold: the episode
// commits through its tip at once.
TEST_F(RbSession, MediaStartingCommitsARunningTipHold) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    netplay_media_reset();
    ::testing::internal::CaptureStderr();
    const uint32_t tip = hold_at_tip(rb);
    gpu_write_gp1(0x08000010u);  // a 24-bit display
    psx_netplay_rb_lockstep_no_invent();
    gpu_write_gp1(0x08000000u);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(psx_netplay_rb_tip_holding()) << out;
    EXPECT_FALSE(psx_netplay_rb_active()) << out;
    const std::string mid = "tessary: rb FMV mid TipHold — tip-hold commit through=";
    ASSERT_NE(out.find(mid), std::string::npos) << out;
    EXPECT_NE(out.find("tessary: rb episode commit through=" + std::to_string(tip) + " (tip-hold)", out.find(mid)),
              std::string::npos)
        << out;
    netplay_media_reset();
}

// A replay extending the episode learns that the peer committed inside the
// extension: the episode is given up there, the cooldown cleared, and the
// host's fork watch starts afresh from the realigned state.
TEST_F(RbSession, PeerCommitInsideAnExtensionAbandonsIt) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    g_rb.b.hc = nullptr;
    put_snap(64);
    put_snap(68);
    znet_session_set_sim_tick(g_np.session, 70);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_rb_begin_rewind(66, 1), 1);
    const uint32_t tip = znet_rb_get_target_tick(rb);
    ASSERT_GT(tip, 68u);
    znet_rb_set_phase(rb, kZNetRbReplay);
    g_rb.tip_extend_from_tick = 66;
    g_rb.peer_commit_epoch = znet_rb_get_epoch_id(rb);
    g_rb.peer_commit_tick = 68;
    g_rb.rewind_cooldown_until = 500;
    EXPECT_EQ(rb_maybe_abandon_tip_extend(), 1);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(psx_netplay_rb_active());
    EXPECT_EQ(g_rb.rewind_cooldown_until, 0u);
    EXPECT_EQ(g_rb.pending_load_tick, 68u);
    EXPECT_NE(out.find("tessary: rb tip-extend ABANDON — peer COMMIT epoch="), std::string::npos) << out;
    EXPECT_NE(out.find("tessary: rb hc-fork recovery restart (sim=69 — fresh persist)"), std::string::npos)
        << out;
}

// The wire check on a running session whose seat 1 is a peer: the peer's
// inputs are put into the session's receive ring by hand, and the guesses
// into the history, so every outcome is reached without a link.
struct RbWire : RbSession {
    int saved_state = 0;
    void SetUp() override {
        RbSession::SetUp();
        if (HasFatalFailure()) return;
        saved_state = g_np.session->state;
        g_np.session->state = 3;
        g_np.session->occupied |= 3u;
        g_np.peer_mask |= 2u;
        ASSERT_EQ(g_np.seat_count, 2);
        np_rollback_admit_reset();
        znet_session_set_sim_tick(g_np.session, 100);
        g_np.admitted = true;  // tick 100 ran too
    }
    void TearDown() override {
        np_rollback_admit_reset();
        if (g_np.session) g_np.session->state = saved_state;  // no farewell wait
        RbSession::TearDown();
    }
    static ZNetWireFrame wire_of(uint32_t t, uint16_t buttons, uint8_t stick_x) {
        ZNetWireFrame w{};
        w.tick = znet_sched_wire_for_sim(t);
        w.len = 8;
        w.payload[0] = uint8_t(buttons);
        w.payload[1] = uint8_t(buttons >> 8);
        w.payload[2] = stick_x;
        for (int i = 3; i < 6; ++i) w.payload[i] = 0x80;
        w.payload[6] = 1;
        w.valid = 1;
        return w;
    }
    // What the history holds for that input (predicted or not).
    static void hist(uint32_t t, uint16_t buttons, uint8_t stick_x = 0x80, int predicted = 1) {
        const ZNetWireFrame w = wire_of(t, buttons, stick_x);
        const PsxNetPad p = np_pad_from_wire(&w);
        ZNetInputFrame f{};
        netplay_ih_pad_to_frame(&p, t, predicted, &f);
        f.predicted = uint8_t(predicted);
        ASSERT_EQ(znet_ih_put(&g_np.history, 1, &f), 1);
    }
    static void wire(uint32_t t, uint16_t buttons, uint8_t stick_x = 0x80) {
        const ZNetWireFrame w = wire_of(t, buttons, stick_x);
        znet_ring_store(&g_np.session->remote[1], &w);
    }
    static ZNetInputFrame at(uint32_t t) {
        ZNetInputFrame f{};
        EXPECT_EQ(znet_ih_get(&g_np.history, 1, t, &f), 1) << t;
        return f;
    }
    // The peers' digests agree through the tick.
    static void confirm_through(uint32_t t) {
        znet_hc_prime_after(&g_np.hc, 89);
        for (uint32_t i = 90; i <= t; ++i) {
            znet_hc_note_local(&g_np.hc, i, i);
            znet_hc_note_peer(&g_np.hc, i, i);
        }
        ASSERT_TRUE(znet_hc_confirm_through(&g_np.hc, t));
    }
};

// A wrong guess at a tick that already ran, by kind of difference, whether
// the peers' digests agree past it and whether hc-silent is on: either an
// episode is asked for, or the real input only replaces the guess.
struct WireCase {
    const char* name;
    uint16_t guess_buttons, wire_buttons;
    uint8_t guess_stick, wire_stick;
    bool confirmed, hc_silent, episode;
    const char* line;
};

struct RbWireCases : RbWire, ::testing::WithParamInterface<WireCase> {};

TEST_P(RbWireCases, MispredictOutcome) {
    const WireCase& c = GetParam();
    put_snap(80);
    g_np.hc_silent = c.hc_silent;
    if (c.confirmed) confirm_through(96);
    hist(95, c.guess_buttons, c.guess_stick);
    wire(95, c.wire_buttons, c.wire_stick);
    ::testing::internal::CaptureStderr();
    np_rollback_reconcile_wire();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_netplay_rb_active(), c.episode) << out;
    if (c.episode) {
        EXPECT_EQ(znet_rb_get_mismatch_tick(psx_netplay_rb_controller()), 95u);
    }
    const ZNetInputFrame f = at(95);
    EXPECT_EQ(f.predicted, 0);
    EXPECT_EQ(f.buttons, c.wire_buttons);
    EXPECT_EQ(f.stick_x, int8_t(c.wire_stick - 0x80));
    if (c.line) {
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    } else {
        EXPECT_EQ(out.find("tessary: rb wire "), std::string::npos) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Wire, RbWireCases,
    ::testing::Values(
        WireCase{"ButtonConfirmed", 0xFFFF, 0xFFBF, 0x80, 0x80, true, true, false,
                 "tessary: rb wire hc-silent-promote sim=100 n=1 first_t=95 slot=1 pub=ffff wire=ffbf"},
        WireCase{"ButtonConfirmedSilentOff", 0xFFFF, 0xFFBF, 0x80, 0x80, true, false, true,
                 "tessary: rb wire rewind-request sim=100 t=95 slot=1 pub=ffff wire=ffbf → episode_open=1 "
                 "begin_refused=0 contract_promote=0"},
        WireCase{"ButtonUnconfirmed", 0xFFFF, 0xFFBF, 0x80, 0x80, false, true, true,
                 "tessary: rb wire rewind-request sim=100 t=95 slot=1"},
        // A small change of an analog stick replaces a guess once the digests
        // agree past it; a large one, or one not yet confirmed, replays.
        WireCase{"StickWobbleConfirmed", 0xFFFF, 0xFFFF, 0x80 + 40, 0x80 + 42, true, true, false, nullptr},
        WireCase{"StickWobbleUnconfirmed", 0xFFFF, 0xFFFF, 0x80 + 40, 0x80 + 42, false, true, true,
                 "tessary: rb wire rewind-request sim=100 t=95 slot=1 pub=ffff wire=ffff"},
        WireCase{"StickJumpConfirmed", 0xFFFF, 0xFFFF, 0x80 + 20, 0x80 + 50, true, true, true,
                 "tessary: rb wire rewind-request sim=100 t=95"}),
    [](const ::testing::TestParamInfo<WireCase>& i) { return std::string(i.param.name); });

// While rewinds are held back (cooldown, or the one sweep after an abort)
// corrections are only promoted; the earliest simulated one becomes a
// deferred rewind, begun once rewinds are allowed again.
namespace {
// Shows a movie from one tick to the next (the media bookkeeping's view).
void display_media(uint32_t from, uint32_t end);
}  // namespace

TEST_F(RbWire, PromoteOnlyModesKeepTheEarliestCorrection) {
    put_snap(80);
    for (const char* mode : {"cooldown", "sweep", "fmv-lockstep"}) {
        SCOPED_TRACE(mode);
        np_rollback_admit_reset();
        g_rb.rewind_cooldown_until = std::string(mode) == "cooldown" ? 200 : 0;
        g_rb.promote_sweep = std::string(mode) == "sweep";
        if (std::string(mode) == "fmv-lockstep") {
            // A movie ended at tick 70: tick 100 lies in the lockstep after it.
            display_media(60, 70);
            znet_session_set_sim_tick(g_np.session, 100);
        }
        for (uint32_t t : {100u, 95u}) {
            hist(t, 0xFFFF);
            wire(t, 0xFFBF);
        }
        ::testing::internal::CaptureStderr();
        np_rollback_reconcile_wire();
        std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(psx_netplay_rb_active()) << out;
        for (uint32_t t : {95u, 100u}) {
            EXPECT_EQ(at(t).predicted, 0);
            EXPECT_EQ(at(t).buttons, 0xFFBF);
        }
        EXPECT_NE(out.find("tessary: rb wire promote-no-resim sim=100 n=2 reason=" + std::string(mode) +
                           " first_t=95 slot=1 pub=ffff wire=ffbf (hist ok; sim NOT rolled back"),
                  std::string::npos)
            << out;
        g_rb.rewind_cooldown_until = 0;
        netplay_media_reset();
        ::testing::internal::CaptureStderr();
        np_rollback_reconcile_wire();
        out = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(psx_netplay_rb_active()) << out;
        EXPECT_EQ(znet_rb_get_mismatch_tick(psx_netplay_rb_controller()), 95u);
        EXPECT_NE(out.find("tessary: rb deferred rewind t=95 slot=1"), std::string::npos) << out;
        psx_netplay_rb_abort("test", 0);
    }
}

// A wrong guess whose episode the peer refuses while our live run is far
// past the load: the input is no longer a guess, so the correction is kept
// and asked for again, from a load the peer vouches for.
TEST_F(RbWire, CorrectionOfARefusedEpisodeIsAskedForAgain) {
    g_rb.b.hc = nullptr;
    for (uint32_t t : {32u, 64u, 80u}) put_snap(t);
    hist(95, 0xFFFF);
    wire(95, 0xFFBF);
    ::testing::internal::CaptureStderr();
    rb_apply_peer_resolved(1, 64);
    np_rollback_reconcile_wire();
    ZNetRollback* rb = psx_netplay_rb_controller();
    const bool begun = psx_netplay_rb_active();
    const uint32_t load = znet_rb_get_load_tick(rb);
    rb_on_peer_nack(1, znet_rb_get_epoch_id(rb), load, 40);
    const bool after_nack = psx_netplay_rb_active();
    znet_session_set_sim_tick(g_np.session, 101);
    np_rollback_reconcile_wire();
    const std::string out = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(begun) << out;
    EXPECT_GT(load, 40u);
    EXPECT_FALSE(after_nack) << out;
    EXPECT_EQ(at(95).predicted, 0);
    EXPECT_NE(out.find("NACK keep-live deep frontier=40"), std::string::npos) << out;
    ASSERT_TRUE(psx_netplay_rb_active()) << out;
    EXPECT_EQ(znet_rb_get_mismatch_tick(rb), 95u);
    EXPECT_EQ(znet_rb_get_load_tick(rb), 32u);
    EXPECT_EQ(znet_rb_get_corrected_slot(rb), 1);
    EXPECT_NE(out.find("tessary: rb deferred rewind t=95 slot=1"), std::string::npos) << out;
    psx_netplay_rb_abort("test", 0);
}

// A peer that refuses our episode because it agreed past the load: the light
// episode reopened from its tip may be refused too (the only snapshot we
// could load lies at the refused load). The correction stays asked for and
// is begun once a snapshot past the refused load exists; when our own load
// had been applied, the realignment to it runs the corrected tick again and
// nothing is asked for.
TEST_F(RbWire, CorrectionOfAPeerAheadRefusalStaysAskedForUntilALoadRunsIt) {
    PsxNetplayHostServices hs{};
    hs.boot_state_load_buffer = load_at_safe_pc;
    netplay_set_host_services(&hs);
    for (const bool applied : {false, true}) {
        SCOPED_TRACE(applied);
        psx_netplay_rb_shutdown();
        psx_netplay_rb_start();
        np_rollback_admit_reset();
        ZNetRollback* rb = psx_netplay_rb_controller();
        g_rb.b.hc = nullptr;
        znet_session_set_sim_tick(g_np.session, 100);
        for (uint32_t t : {64u, 80u}) put_snap(t);
        rb_set_agreed(80, 80);
        hist(95, 0xFFFF);
        wire(95, 0xFFBF);
        ::testing::internal::CaptureStderr();
        np_rollback_reconcile_wire();
        const bool begun = psx_netplay_rb_active();
        const uint32_t load = znet_rb_get_load_tick(rb);
        if (applied) g_rb.episode_snap_applied = true;
        rb_on_peer_nack(1, znet_rb_get_epoch_id(rb), load, 84);
        const bool reopened = psx_netplay_rb_active();
        if (applied) {
            CPUState cpu{};
            EXPECT_EQ(psx_netplay_rb_apply_pending_load(&cpu), 1);
            g_rb.pending_resume_valid = g_rb.live_resume_pending = false;
        }
        // Asked again on every pump, refused at the floor, said once.
        for (int i = 0; i < 3; ++i) np_rollback_reconcile_wire();
        // The live run passes the peer's tip.
        put_snap(84);
        znet_session_set_sim_tick(g_np.session, 101);
        np_rollback_reconcile_wire();
        np_rollback_reconcile_wire();
        const std::string out = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(begun) << out;
        ASSERT_EQ(load, 80u) << out;
        EXPECT_FALSE(reopened) << out;
        EXPECT_NE(out.find("tessary: rb peer-ahead light reopen deferred (begin refused)"), std::string::npos)
            << out;
        const std::string floor_line = "tessary: rb choose_load refuse load=80 ≤ peer NACK floor 80\n";
        const size_t first = out.find(floor_line);
        EXPECT_NE(first, std::string::npos) << out;
        EXPECT_EQ(out.find(floor_line, first + 1), std::string::npos) << out;
        if (applied) {
            EXPECT_NE(out.find("tessary: rb realign applied tick=80"), std::string::npos) << out;
            EXPECT_FALSE(psx_netplay_rb_active()) << out;
            EXPECT_EQ(out.find("tessary: rb deferred rewind"), std::string::npos) << out;
        } else {
            ASSERT_TRUE(psx_netplay_rb_active()) << out;
            EXPECT_EQ(znet_rb_get_mismatch_tick(rb), 95u);
            EXPECT_EQ(znet_rb_get_load_tick(rb), 84u);
            EXPECT_EQ(znet_rb_get_corrected_slot(rb), 1);
            EXPECT_NE(out.find("tessary: rb deferred rewind t=95 slot=1"), std::string::npos) << out;
            psx_netplay_rb_abort("test", 0);
        }
    }
    netplay_set_host_services(nullptr);
}

// Right after the match starts the only snapshot is the boot's, at tick 0:
// an episode loads it and waits there for the baselines, and then the
// peer refuses it (a follow NACK of load 0) or aborts it without a realign
// tick. The machine holds the tick-0 state while the frame the load
// interrupted would go on from game code: it must resume from the loaded
// state, as it does from a later tick's. It went on instead (tick 0 read as
// "no snapshot"), and the copy halted dispatching a wild address.
TEST_F(RbWire, AnEpisodeRefusedAfterItsBootLoadResumesFromThatLoad) {
    PsxNetplayHostServices hs{};
    hs.boot_state_load_buffer = load_at_safe_pc;
    netplay_set_host_services(&hs);
    for (const bool nack : {true, false}) {
        SCOPED_TRACE(nack ? "follow NACK" : "peer abort");
        psx_netplay_rb_shutdown();
        psx_netplay_rb_start();
        np_rollback_admit_reset();
        ZNetRollback* rb = psx_netplay_rb_controller();
        g_rb.b.hc = nullptr;
        znet_session_set_sim_tick(g_np.session, 40);
        put_snap(0);
        hist(35, 0xFFFF);
        wire(35, 0xFFBF);
        ::testing::internal::CaptureStderr();
        np_rollback_reconcile_wire();
        const bool begun = psx_netplay_rb_active();
        const uint32_t load = znet_rb_get_load_tick(rb);
        // Its snapshot loaded, the guest stopped at it for the handshake.
        g_rb.episode_snap_applied = g_rb.pending_resume_valid = true;
        g_rb.episode_load_tick = 0;
        g_rb.pending_load_valid = false;
        if (nack)
            rb_on_peer_nack(1, znet_rb_get_epoch_id(rb), 0, 38);
        else
            rb_on_peer_abort(1, znet_rb_get_epoch_id(rb), 1, 0);
        const bool still = psx_netplay_rb_active();
        const bool queued =
            g_rb.pending_load_valid && g_rb.live_realign_pending && g_rb.pending_load_tick == 0;
        const uint32_t sim = znet_session_sim_tick(g_np.session);
        CPUState cpu{};
        const int applied = psx_netplay_rb_apply_pending_load(&cpu);
        const std::string out = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(begun) << out;
        ASSERT_EQ(load, 0u) << out;
        EXPECT_FALSE(still) << out;
        EXPECT_TRUE(queued) << out;
        EXPECT_EQ(sim, 1u) << out;
        EXPECT_EQ(applied, 1) << out;
        EXPECT_TRUE(g_rb.pending_resume_valid) << out;
        EXPECT_EQ(g_rb.pending_resume_pc >> 20, 0xBFCu) << out;  // the boot resumes in ROM
        g_rb.pending_resume_valid = g_rb.live_resume_pending = false;
    }
    netplay_set_host_services(nullptr);
}

// Seat 1 yields its episode to seat 0's, which it then cannot follow (the
// winner loads below the tick seat 1 agreed): the winner's episode would
// have replayed seat 1's correction, so seat 1 asks for it again.
TEST_F(RbWire, YieldedCorrectionIsAskedForAgainWhenTheWinnerIsNotFollowed) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    g_rb.b.hc = nullptr;
    ASSERT_NE(g_rb.b.local_seat, nullptr);
    const int32_t saved_seat = *g_rb.b.local_seat;
    *g_rb.b.local_seat = 1;
    for (uint32_t t : {64u, 80u}) put_snap(t);
    rb_set_agreed(80, 80);
    ::testing::internal::CaptureStderr();
    const int begun = psx_netplay_rb_begin_rewind(95, 0);
    const uint32_t winner = ((g_rb.epoch + 1) << 3) | 0u;
    rb_begin_follower(winner, 96, 64, 100, 1, 0, false);
    const bool followed = psx_netplay_rb_active();
    np_rollback_reconcile_wire();
    np_rollback_reconcile_wire();
    *g_rb.b.local_seat = saved_seat;
    const std::string out = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(begun, 1) << out;
    EXPECT_NE(out.find("tie-break YIELD"), std::string::npos) << out;
    EXPECT_FALSE(followed) << out;
    EXPECT_NE(out.find("behind agreed tip=80"), std::string::npos) << out;
    ASSERT_TRUE(psx_netplay_rb_active()) << out;
    EXPECT_NE(znet_rb_get_epoch_id(rb), winner);
    EXPECT_EQ(znet_rb_get_mismatch_tick(rb), 95u);
    EXPECT_EQ(znet_rb_get_load_tick(rb), 80u);
    EXPECT_EQ(znet_rb_get_corrected_slot(rb), 0);
    EXPECT_NE(out.find("tessary: rb deferred rewind t=95 slot=0"), std::string::npos) << out;
    psx_netplay_rb_abort("test", 0);
}

// Two wrong guesses in one scan: the episode the first opens takes the
// peer's inputs of its whole span, so the second needs no request of its
// own, and one summary line is printed. A second pump of the same tick
// prints nothing and is counted on the next tick's lines.
TEST_F(RbWire, SummaryLinesOncePerTick) {
    put_snap(80);
    for (uint32_t t : {96u, 98u}) {
        hist(t, 0xFFFF);
        wire(t, 0xFFBF);
    }
    ::testing::internal::CaptureStderr();
    np_rollback_reconcile_wire();
    EXPECT_EQ(at(98).predicted, 0);
    EXPECT_EQ(at(98).buttons, 0xFFBF);
    hist(98, 0xFFFF);
    np_rollback_reconcile_wire();
    znet_session_set_sim_tick(g_np.session, 101);
    hist(99, 0xFFFF);
    wire(99, 0xFFBF);
    np_rollback_reconcile_wire();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(
        out.find("tessary: rb wire rewind-request sim=100 t=96 slot=1 pub=ffff wire=ffbf → episode_open=1 "
                 "begin_refused=0 contract_promote=0"),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find("rewind-request sim=100", out.find("rewind-request sim=100") + 1), std::string::npos)
        << out;
    const size_t diag = out.find("tessary: rb wire diag (+1 similar pumps suppressed)");
    ASSERT_NE(diag, std::string::npos) << out;
    EXPECT_NE(out.find("tessary: rb wire rewind-request sim=101 t=99", diag), std::string::npos) << out;
}

// A correction that only lets go of a held button: the guesses after it
// that still hold it are rewritten (nine ticks ahead at most); an input the
// peer already sent stays as it is.
TEST_F(RbWire, ReleaseScrubsTheGuessesAhead) {
    g_rb.rewind_cooldown_until = 200;
    for (uint32_t t = 97; t <= 100; ++t) hist(t, 0xFFBF);
    hist(101, 0xFFBF, 0x80, 0);  // sent by the peer
    hist(110, 0xFFBF);           // past the scrub's end
    wire(97, 0xFFFF);
    ::testing::internal::CaptureStderr();
    np_rollback_reconcile_wire();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("tessary: rb scrub-ahead release slot=1 from=97 end=109 sim=100 n=3 btn=ffff"),
              std::string::npos)
        << out;
    for (uint32_t t = 98; t <= 100; ++t) {
        EXPECT_EQ(at(t).buttons, 0xFFFF) << t;
        EXPECT_EQ(at(t).predicted, 1) << t;
    }
    EXPECT_EQ(at(101).buttons, 0xFFBF);
    EXPECT_EQ(at(110).buttons, 0xFFBF);
    // A new press is no release: nothing is scrubbed.
    hist(102, 0xFFFF);
    hist(103, 0xFFFF);
    wire(102, 0xFFEF);
    znet_session_set_sim_tick(g_np.session, 103);
    ::testing::internal::CaptureStderr();
    np_rollback_reconcile_wire();
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("scrub-ahead"), std::string::npos);
    EXPECT_EQ(at(103).buttons, 0xFFFF);
}

// Held at the tip: the peer's inputs past the tip that equal the held one
// are taken, and the first that differs extends the episode to it.
TEST_F(RbWire, TipHoldLooksAheadToTheFirstChange) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    ::testing::internal::CaptureStderr();
    const uint32_t tip = hold_at_tip(rb);
    ASSERT_TRUE(psx_netplay_rb_tip_holding());
    hist(tip, 0xFFFF, 0x80, 0);
    hist(tip + 1, 0xFFFF);
    wire(tip + 1, 0xFFFF);
    wire(tip + 2, 0xFFFF);
    wire(tip + 3, 0xFFBF);
    wire(tip + 4, 0xFFBF);
    np_rollback_reconcile_wire();
    const std::string out = ::testing::internal::GetCapturedStderr();
    char want[128];
    std::snprintf(want, sizeof want, "tessary: rb tip-hold coalesce-ahead tip=%u edge=%u slot=1 tip_btn=ffff",
                  tip, tip + 3);
    EXPECT_NE(out.find(want), std::string::npos) << out;
    EXPECT_EQ(at(tip + 1).predicted, 0);
    EXPECT_EQ(at(tip + 2).predicted, 0);
    EXPECT_EQ(at(tip + 2).buttons, 0xFFFF);
    EXPECT_TRUE(psx_netplay_rb_tip_holding());
    EXPECT_EQ(znet_rb_get_target_tick(rb), std::max(tip + 3, psx_netplay_sim_tick()));
    EXPECT_TRUE(psx_netplay_rb_tip_hold_rereplay_pending());
}

// The look-ahead defers a replay while the frame of the tick after the tip
// runs: that frame is withdrawn and ends uncounted, and no live tick is
// admitted on top of it while the replay is deferred. When a peer's commit
// then drops the deferred extension, the uncounted tick runs again from the
// snapshot of the tip. (Admitted anew instead, the tick got a second frame
// on the same state and, with no replay to replace it, every later tick of
// this copy ran a frame ahead of its peer's.)
TEST_F(RbWire, DeferredReplayInTheHoldAdmitsNoLiveTickOnTheWithdrawnFrame) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    g_rb.b.hc = nullptr;
    ::testing::internal::CaptureStderr();
    const uint32_t tip = hold_at_tip(rb);
    ASSERT_TRUE(psx_netplay_rb_tip_holding());
    if (!rbe_snap_ring_has(psx_netplay_rb_ring(), tip)) put_snap(tip);
    hist(tip, 0xFFFF, 0x80, 0);
    wire(tip + 1, 0xFFFF);
    wire(tip + 2, 0xFFBF);
    znet_session_set_sim_tick(g_np.session, tip + 1);
    g_np.admitted = true;  // the frame of tip + 1 runs
    np_rollback_reconcile_wire();
    ASSERT_TRUE(psx_netplay_rb_tip_hold_rereplay_pending());
    EXPECT_EQ(psx_netplay_rb_tip_hold_rereplay_from(), tip);
    EXPECT_FALSE(g_np.admitted);
    psx_netplay_finish_frame();
    EXPECT_EQ(znet_session_sim_tick(g_np.session), tip + 1);  // uncounted

    // Past the content agreement, the memory-card settlement and the boot
    // digest gate, the frame gate has only the rollback admission left.
    g_np_content.valid = false;
    g_np_barrier.cards_settled = true;
    psx_netplay_rb_boot_dig0_note_local(1);
    psx_netplay_rb_boot_dig0_note_peer(1);
    const int admitted = psx_netplay_poll_admit();
    EXPECT_EQ(admitted, 0);
    EXPECT_STREQ(znet_sched_admit_stall_tag(), "tip_hold_deferred");

    // The peer committed at the tip: the hold commits there, dropping the
    // extension, and nothing reloads the live state. (A frame the gate let
    // run ends after that.)
    g_rb.peer_commit_epoch = znet_rb_get_epoch_id(rb);
    g_rb.peer_commit_tick = tip;
    ASSERT_EQ(rb_maybe_abandon_tip_extend(), 1);
    EXPECT_FALSE(psx_netplay_rb_active());
    EXPECT_EQ(g_rb.agreed_through, tip);
    if (admitted) psx_netplay_finish_frame();

    psx_netplay_poll_admit();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(g_np.admitted);
    EXPECT_EQ(znet_session_sim_tick(g_np.session), tip + 1);
    EXPECT_TRUE(psx_netplay_rb_load_pending());
    EXPECT_NE(out.find("tessary: rb realign queued tick=" + std::to_string(tip) + " "), std::string::npos)
        << out;
    g_np.admitted = false;
}

// A tick that ran on a guessed remote input keeps its commit back: a peer
// digest that differs meanwhile is no divergence. A confirmed guess sends
// it; a wrong one leaves it to the replay that corrects the tick.
TEST_F(RbWire, GuessedTicksCommitOnceConfirmed) {
    put_snap(80);
    CPUState cpu{};
    CPUState* const saved_cpu = g_np_cpu;
    g_np_cpu = &cpu;
    znet_hc_prime_after(&g_np.hc, 99);
    ::testing::internal::CaptureStderr();
    hist(100, 0xFFFF);
    np_emit_frame_commit(100);
    uint32_t local = 0;
    EXPECT_EQ(znet_hc_local_digest(&g_np.hc, 100, &local), 0);
    wire(100, 0xFFFF);
    np_rollback_reconcile_wire();
    ASSERT_EQ(znet_hc_local_digest(&g_np.hc, 100, &local), 1);
    znet_hc_note_peer(&g_np.hc, 100, local);
    EXPECT_EQ(znet_hc_resolved_through(&g_np.hc), 100u);

    znet_session_set_sim_tick(g_np.session, 101);
    hist(101, 0xFFFF);
    np_emit_frame_commit(101);
    znet_hc_note_peer(&g_np.hc, 101, local ^ 1);  // the peer ran the real input
    np_check_core_diverge();
    wire(101, 0xFFBF);
    np_rollback_reconcile_wire();
    const std::string out = ::testing::internal::GetCapturedStderr();
    g_np_cpu = saved_cpu;
    EXPECT_TRUE(psx_netplay_rb_active()) << out;
    EXPECT_EQ(znet_hc_local_digest(&g_np.hc, 101, &local), 0);
    EXPECT_EQ(out.find("FIRST CORE DIVERGE"), std::string::npos) << out;
}

// A peer's control notices as the session queues them from the wire.
void peer_sync(uint8_t kind, uint32_t epoch, uint32_t m, uint32_t l, uint32_t t) {
    ZNetMsg msg{};
    msg.type = kZNetRbSync;
    msg.seat = 1;
    msg.kind = kind;
    msg.epoch_id = epoch;
    msg.mismatch_tick = m;
    msg.load_tick = l;
    msg.target_tick = t;
    znet_detail::on_side_channel(g_np.session, msg);
}

void peer_post(uint32_t epoch, uint32_t tip, uint32_t core, uint32_t av) {
    ZNetMsg msg{};
    msg.type = kZNetRbPost;
    msg.seat = 1;
    msg.epoch_id = epoch;
    msg.tip_tick = tip;
    msg.values[0] = core;
    msg.values[1] = av;
    msg.post_flag = 1;
    znet_detail::on_side_channel(g_np.session, msg);
}

// The pump takes a peer's commit notice only when it moves past the last
// one of its epoch, and an abort notice once per epoch.
TEST_F(RbWire, PumpIgnoresRepeatedCommitAndAbortNotices) {
    const uint32_t epoch = (7u << 3) | 1u;
    ::testing::internal::CaptureStderr();
    peer_sync(3, epoch, 0, 50, 0);
    psx_netplay_rb_pump();
    EXPECT_EQ(g_rb.peer_commit_tick, 50u);
    EXPECT_EQ(g_rb.peer_frontier[1], 50u);
    peer_sync(3, epoch, 0, 40, 0);  // not above the last commit
    psx_netplay_rb_pump();
    EXPECT_EQ(g_rb.peer_commit_tick, 50u);
    peer_sync(3, epoch, 0, 60, 0);
    psx_netplay_rb_pump();
    EXPECT_EQ(g_rb.peer_commit_tick, 60u);
    EXPECT_EQ(g_rb.peer_frontier[1], 60u);

    // No episode runs here: a class 2 abort holds rewinds back 48 ticks.
    peer_sync(2, epoch, 2, 0, 0);
    psx_netplay_rb_pump();
    EXPECT_EQ(g_rb.rewind_cooldown_until, 100u + 48);
    znet_session_set_sim_tick(g_np.session, 110);
    peer_sync(2, epoch, 3, 0, 0);  // the same epoch again
    psx_netplay_rb_pump();
    EXPECT_EQ(g_rb.rewind_cooldown_until, 100u + 48);
    peer_sync(2, epoch + 8, 3, 0, 0);  // the next epoch: class 3, 90 ticks
    psx_netplay_rb_pump();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_rb.rewind_cooldown_until, 110u + 90);
}

// A peer's abort of an episode this side has left already realigns this
// side only while no other episode runs: under a running replay the load
// put another state beneath the ticks still to replay, and the digests of
// those ticks went out wrong (the peer then reported a divergence).
TEST_F(RbWire, AnAbortOfAnEarlierEpisodeLeavesTheRunningReplayAlone) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    g_rb.b.hc = nullptr;  // the load follows the newest snapshot
    for (uint32_t t : {64u, 80u, 96u}) put_snap(t);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_rb_begin_rewind(97, 1), 1);
    ASSERT_GT(znet_rb_get_load_tick(rb), 64u);
    g_rb.episode_snap_applied = true;
    znet_rb_set_phase(rb, kZNetRbReplay);
    znet_session_set_sim_tick(g_np.session, 99);
    const uint32_t earlier = (3u << 3) | 1u;
    peer_sync(2, earlier, 0, 64, 0);
    psx_netplay_rb_pump();
    EXPECT_TRUE(psx_netplay_rb_active());
    EXPECT_EQ(znet_rb_get_phase(rb), kZNetRbReplay);
    EXPECT_FALSE(g_rb.live_realign_pending);
    EXPECT_FALSE(g_rb.pending_load_valid);
    psx_netplay_rb_abort("test", 0);
    g_rb.live_realign_pending = g_rb.pending_load_valid = false;
    znet_session_set_sim_tick(g_np.session, 99);
    peer_sync(2, earlier + 8, 0, 64, 0);  // nothing runs now: realigned
    psx_netplay_rb_pump();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("tessary: rb peer abort epoch=25 realign=64 left to the running epoch="),
              std::string::npos)
        << out;
    EXPECT_TRUE(g_rb.live_realign_pending) << out;
    EXPECT_EQ(g_rb.pending_load_tick, 64u);
    g_rb.live_realign_pending = g_rb.pending_load_valid = false;
}

// An episode its initiator aborted is over: its BEGIN, waiting here to be
// joined or re-sent late over the wire, is never followed (this side would
// wait for a baseline the initiator never sends); the initiator's next
// episode is.
TEST_F(RbWire, ABeginOfAnAbortedEpisodeIsNotFollowed) {
    const uint32_t epoch = (9u << 3) | 1u;
    ::testing::internal::CaptureStderr();
    peer_sync(1, epoch, 110, 108, 112);  // its load not reached yet: joined later
    psx_netplay_rb_pump();
    EXPECT_TRUE(g_rb.join.valid);
    peer_sync(2, epoch, 0, 0, 0);
    psx_netplay_rb_pump();
    EXPECT_FALSE(g_rb.join.valid);
    peer_sync(1, epoch, 110, 108, 112);  // a late re-send
    psx_netplay_rb_pump();
    EXPECT_FALSE(g_rb.join.valid);
    put_snap(108);
    znet_session_set_sim_tick(g_np.session, 111);
    peer_sync(1, epoch, 110, 108, 112);
    psx_netplay_rb_pump();
    EXPECT_FALSE(psx_netplay_rb_active());
    peer_sync(1, epoch + 8, 110, 108, 112);
    psx_netplay_rb_pump();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(psx_netplay_rb_active()) << out;
    EXPECT_EQ(znet_rb_get_epoch_id(psx_netplay_rb_controller()), epoch + 8);
    EXPECT_NE(out.find("tessary: rb follow IGNORED epoch=73 load=108 — its initiator aborted it"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("follow JOIN epoch=73"), std::string::npos) << out;
    EXPECT_EQ(out.find("follow epoch=73 "), std::string::npos) << out;
}

// A POST that answers ours feeds the round-trip estimate, unless the round
// trip took longer than 2000 ms.
TEST_F(RbWire, SlowPostRoundTripsLeaveTheEstimate) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    put_snap(80);
    ::testing::internal::CaptureStderr();
    for (const uint64_t took : {2500u, 200u}) {
        SCOPED_TRACE(took);
        g_rb.rewind_cooldown_until = 0;
        ASSERT_EQ(psx_netplay_rb_begin_rewind(95, 1), 1);
        znet_rb_set_phase(rb, kZNetRbVerify);
        g_rb.post_target = znet_rb_get_target_tick(rb);
        g_rb.local_post_sent = true;
        g_rb.post_digest = 0x1234;
        g_rb.post_av = 0x5678;
        psx_netplay_rb_set_rtt_estimate_ms(100);
        g_clock = 10000;
        g_rb.verify_wait_ms = g_clock - took;
        peer_post(znet_rb_get_epoch_id(rb), g_rb.post_target, 0x1234, 0x5678);
        rb_take_posts();
        EXPECT_TRUE(g_rb.peer_post_ok);
        EXPECT_EQ(psx_netplay_rb_rtt_estimate_ms(), took > 2000 ? 100u : (200u + 3 * 100u) / 4);
        g_rb.abort_from_peer = true;
        psx_netplay_rb_abort("test", 0);
        g_rb.abort_from_peer = false;
    }
    ::testing::internal::GetCapturedStderr();
}

// Each wait of an episode ends by the injected clock: seal rows 4000 ms
// without progress, a replay 5000 ms without a finished frame, the peer's
// POST 4000 ms; one millisecond earlier the episode still runs.
TEST_F(RbWire, EpisodeWaitsTimeOut) {
    struct Wait {
        uint32_t phase;
        uint64_t limit;
        const char* reason;
    };
    const Wait waits[] = {
        {kZNetRbBegun, 4000, "seal timeout (peer missing snap / NACK lost)"},
        {kZNetRbReplay, 5000, "replay stall (no finish_frame after resume)"},
        {kZNetRbVerify, 4000, "verify timeout (peer POST missing)"},
    };
    ZNetRollback* rb = psx_netplay_rb_controller();
    put_snap(80);
    for (const Wait& w : waits) {
        SCOPED_TRACE(w.reason);
        g_rb.rewind_cooldown_until = 0;
        g_rb.live_realign_pending = g_rb.pending_load_valid = false;
        znet_session_set_sim_tick(g_np.session, 100);
        g_clock = 20000;
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(psx_netplay_rb_begin_rewind(95, 1), 1);
        znet_rb_set_phase(rb, w.phase);
        g_rb.seal_wait_ms = g_rb.replay_progress_ms = g_rb.verify_wait_ms = g_clock;
        g_rb.local_post_sent = w.phase == kZNetRbVerify;
        g_rb.peer_post_ok = false;
        g_clock += w.limit - 1;
        psx_netplay_rb_pump();
        EXPECT_TRUE(psx_netplay_rb_active());
        g_clock += 1;
        psx_netplay_rb_pump();
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(psx_netplay_rb_active()) << out;
        EXPECT_NE(out.find(w.reason), std::string::npos) << out;
    }
}

// While the peer's POST is missing, its input arriving up to the verified
// tick extends the wait; input past that tick does not (the peer moved on and
// its POST was lost), so the wait runs out 4000 ms after the last progress.
TEST_F(RbWire, VerifyWaitExtendsOnlyWhileThePeerIsBelowTheTarget) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    put_snap(80);
    g_clock = 20000;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_rb_begin_rewind(95, 1), 1);
    znet_rb_set_phase(rb, kZNetRbVerify);
    const uint32_t p = znet_rb_get_target_tick(rb);
    g_rb.post_target = p;
    g_rb.local_post_sent = true;
    g_rb.peer_post_ok = false;
    g_rb.verify_wait_ms = g_clock;
    g_rb.peer_progress_tip[1] = 0;
    wire(p - 3, 0xFFFF);
    psx_netplay_rb_pump();  // the tip is remembered
    g_clock += 3000;
    wire(p, 0xFFFF);
    psx_netplay_rb_pump();  // progress: the wait starts again at 23000
    g_clock += 3999;
    psx_netplay_rb_pump();
    EXPECT_TRUE(psx_netplay_rb_active());
    wire(p + 2, 0xFFFF);
    g_clock += 1;
    psx_netplay_rb_pump();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(psx_netplay_rb_active()) << out;
    EXPECT_NE(out.find("verify timeout (peer POST missing)"), std::string::npos) << out;
}

// A refused BEGIN is answered again on each of the next 24 pumps, then no
// more; our resolved mark is advertised again once 100 ms passed while the
// peers are behind it.
TEST_F(RbWire, RefusalsAndResolvedMarksAreSentAgain) {
    g_rb.nack_pending = true;
    g_rb.nack_sends = 0;
    for (int i = 0; i < 24; ++i) {
        psx_netplay_rb_pump();
        EXPECT_TRUE(g_rb.nack_pending) << i;
    }
    EXPECT_EQ(g_rb.nack_sends, 24u);
    psx_netplay_rb_pump();
    EXPECT_FALSE(g_rb.nack_pending);

    g_clock = 30000;
    rb_advertise_agreed_resolved(90);
    EXPECT_EQ(g_rb.peer_resolved_hb_last_ms, 30000u);
    g_clock += 99;
    psx_netplay_rb_pump();
    EXPECT_EQ(g_rb.peer_resolved_hb_last_ms, 30000u);
    g_clock += 1;
    psx_netplay_rb_pump();
    EXPECT_EQ(g_rb.peer_resolved_hb_last_ms, 30100u);
}

// Our episode's BEGIN goes out again while we wait for the peer's baseline
// (the load is often applied before any re-send of the first phase), at
// most every 40 ms, and no more once the peer's baseline arrived.
// The peer's port bound here, made known to the host's transport as seat 1:
// counts the BEGIN notices that reached it.
struct PeerPort {
    int sock = -1;
    PeerPort() {
        const char* colon = strrchr(g_np.peer, ':');
        EXPECT_NE(colon, nullptr);
        sock = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(atoi(colon ? colon + 1 : "0")));
        EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // The host's transport sends to the seats it heard from.
        ZNetTransport& tr = g_np.session->transport;
        tr.peer = a;
        tr.peer_known = true;
        tr.seat_addr[1] = a;
        tr.seat_known[1] = true;
    }
    ~PeerPort() { close(sock); }
    // Follow refusals (NACK notices) since the last call.
    int nacks() const {
        int n = 0;
        uint8_t buf[kZNetMaxDatagram];
        for (ssize_t len; (len = recv(sock, buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
            ZNetMsg m{};
            if (znet_proto_decode(buf, int(len), kZNetMagic, &m) == 0 && m.type == kZNetRbSync &&
                m.kind == 0)
                ++n;
        }
        return n;
    }
    // BEGIN notices since the last call, and the media bit of the last one.
    int begins(bool* media = nullptr) const {
        int n = 0;
        uint8_t buf[kZNetMaxDatagram];
        for (ssize_t len; (len = recv(sock, buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
            ZNetMsg m{};
            if (znet_proto_decode(buf, int(len), kZNetMagic, &m) == 0 && m.type == kZNetRbSync &&
                m.kind == 1) {
                ++n;
                if (media) *media = (m.flags & kBeginMediaKf) != 0;
            }
        }
        return n;
    }
};

TEST_F(RbWire, BeginIsSentAgainUntilThePeerAnswers) {
    const PeerPort peer;
    const auto begins = [&peer] { return peer.begins(); };
    ZNetRollback* rb = psx_netplay_rb_controller();
    put_snap(80);
    CPUState cpu{};
    CPUState* const saved_cpu = g_np_cpu;
    g_np_cpu = &cpu;
    g_clock = 50000;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_rb_begin_rewind(95, 1), 1);
    EXPECT_EQ(begins(), 1);
    // The snapshot is loaded; our baseline goes out and the peer's is awaited.
    znet_rb_set_phase(rb, kZNetRbAwaitBaseline);
    g_rb.episode_snap_applied = true;
    g_rb.pending_load_valid = false;
    psx_netplay_rb_pump();
    EXPECT_EQ(begins(), 1);
    g_clock += 39;
    psx_netplay_rb_pump();
    EXPECT_EQ(begins(), 0);
    g_clock += 1;
    psx_netplay_rb_pump();
    EXPECT_EQ(begins(), 1);
    g_rb.peer_bl_ok = true;
    g_clock += 100;
    psx_netplay_rb_pump();
    const std::string out = ::testing::internal::GetCapturedStderr();
    g_np_cpu = saved_cpu;
    EXPECT_EQ(begins(), 0) << out;
    EXPECT_TRUE(psx_netplay_rb_active()) << out;
    const std::string rexmit = "tessary: rb BEGIN rexmit epoch=";
    const size_t at = out.find(rexmit);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(rexmit, at + 1), std::string::npos) << out;  // the first re-send only
}

// A begun episode starts clean: a refusal still owed to the peer's earlier
// episode is not sent into it, the time-sync scheduler rebuilds its cushion
// after the boundary, and a baseline the peer sent for this epoch before it
// began here is taken at once.
TEST_F(RbWire, BeginStartsTheEpisodeClean) {
    const PeerPort peer;
    put_snap(80);
    g_rb.nack_pending = true;
    g_rb.nack_sends = 3;
    g_rb.nack_epoch = (7u << 3) | 1u;
    g_rb.nack_load = 40;
    const uint32_t epoch = ((g_rb.epoch + 1) << 3) | uint32_t(g_np.local_seat & 7);
    g_rb.stash_bl[1] = {true, epoch, 80, 0x1234u, 0, 0, 0};
    g_clock = 60000;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_rb_begin_rewind(95, 1), 1);
    EXPECT_EQ(znet_rb_get_epoch_id(psx_netplay_rb_controller()), epoch);
    psx_netplay_rb_pump();
    psx_netplay_rb_pump();
    ZNetSessionStats st{};
    st.highest_remote_tip = 100;
    g_clock += 5000;  // past the scheduler's once-a-second lines
    znet_sched_pre_admit(101, znet_sched_wire_for_sim(101), &st);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(peer.nacks(), 0) << out;
    EXPECT_FALSE(g_rb.nack_pending);
    EXPECT_NE(out.find("cushion=1"), std::string::npos) << out;
    EXPECT_FALSE(g_rb.stash_bl[1].valid);
    EXPECT_NE(out.find("tessary: rb baseline unstash seat=1 epoch=" + std::to_string(epoch)), std::string::npos)
        << out;
}

// Inside a replayed frame the pump only keeps the link alive: a remote
// input that arrived is not reconciled with its guess in the middle of the
// frame (the frame's end does that), but a replay whose frame never ends is
// aborted as a stall.
TEST_F(RbWire, PumpInsideAReplayedFrameOnlyWatchesForAStall) {
    put_snap(80);
    g_clock = 70000;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_rb_begin_rewind(95, 1), 1);
    ZNetRollback* rb = psx_netplay_rb_controller();
    znet_rb_set_phase(rb, kZNetRbReplay);
    hist(100, 0xFFFF);
    wire(100, 0xFFF7);
    g_rb.replay_progress_ms = g_clock;
    g_clock += 4999;
    psx_netplay_pump();
    EXPECT_TRUE(psx_netplay_rb_active());
    EXPECT_EQ(at(100).predicted, 1);
    g_clock += 1;
    psx_netplay_pump();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(psx_netplay_rb_active()) << out;
    EXPECT_NE(out.find("replay stall (no finish_frame after resume)"), std::string::npos) << out;
}

// A keyframe episode begun during media (a chained one: the lockstep window
// refuses others) whose peer rows were all there goes
// straight to the baseline wait, where its load waits for the keyframe
// (here: the answer to this seat's probe), which needs the peer to follow:
// the BEGIN must keep going out (with its media bit) or one lost notice
// leaves both sides waiting for ever.
TEST_F(RbWire, KeyframeEpisodeSendsItsBeginAgainWhileTheKeyframeIsAwaited) {
    const PeerPort peer;
    const uint32_t saved_words[2] = {g_np.bios_word, g_np.entry_word};
    g_np.bios_word = 0x1234;
    g_np.entry_word = 0x80010000;
    PsxNetplayHostServices hs{};
    hs.boot_state_check_buffer = [](const uint8_t*, size_t, uint32_t, uint32_t, char*, size_t) { return 1; };
    netplay_set_host_services(&hs);
    ZNetRollback* rb = psx_netplay_rb_controller();
    put_snap(80);
    CPUState cpu{};
    CPUState* const saved_cpu = g_np_cpu;
    g_np_cpu = &cpu;
    g_clock = 50000;
    gpu_write_gp1(0x08000010u);
    ::testing::internal::CaptureStderr();
    // Media runs, so the lockstep window is open: only a chained episode
    // begins here.
    g_rb.chain = true;
    const int begun = psx_netplay_rb_begin_rewind(95, 1);
    g_rb.chain = false;
    const std::string begin_out = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(begun, 1) << begin_out;
    ::testing::internal::CaptureStderr();
    bool media = false;
    EXPECT_EQ(peer.begins(&media), 1);
    EXPECT_TRUE(media);
    NetplayMediaKf kf{};
    netplay_media_kf_flags(&kf);
    ASSERT_TRUE(kf.episode);
    rb_enter_awaiting_baseline();
    ASSERT_EQ(znet_rb_get_phase(rb), kZNetRbAwaitBaseline);
    for (int i = 0; i < 3; ++i) {
        g_clock += 40;
        psx_netplay_rb_pump();
        media = false;
        EXPECT_EQ(peer.begins(&media), 1) << i;
        EXPECT_TRUE(media) << i;
    }
    EXPECT_FALSE(g_rb.episode_snap_applied);
    EXPECT_EQ(psx_netplay_rb_media_kf_busy(), 1);
    g_rb.peer_bl_ok = true;  // the peer answered
    g_clock += 100;
    psx_netplay_rb_pump();
    const std::string out = ::testing::internal::GetCapturedStderr();
    gpu_write_gp1(0x08000000u);
    g_np_cpu = saved_cpu;
    g_np.bios_word = saved_words[0];
    g_np.entry_word = saved_words[1];
    netplay_set_host_services(nullptr);
    EXPECT_TRUE(psx_netplay_rb_active()) << out;
    EXPECT_EQ(peer.begins(), 0) << out;
    EXPECT_NE(out.find("tessary: rb BEGIN rexmit epoch="), std::string::npos) << out;
}

// With the SPU part digests asked for, every 32nd tick's digest line comes
// with them; a peer commit that lets the hash confirmation step over a gap
// names the new frontier once.
TEST_F(RbWire, SpuPartsAndHealLines) {
    CPUState cpu{};
    CPUState* const saved_cpu = g_np_cpu;
    g_np_cpu = &cpu;
    g_np.spu_parts = true;
    ::testing::internal::CaptureStderr();
    np_emit_frame_commit(96);
    np_emit_frame_commit(97);
    g_np.spu_parts = false;
    np_emit_frame_commit(128);
    g_np_cpu = saved_cpu;

    // Tick 11 was never recorded; 12 and 13 agree once the peer's arrive.
    znet_hc_prime_after(&g_np.hc, 10);
    for (uint32_t t = 12; t <= 13; ++t) {
        znet_hc_note_local(&g_np.hc, t, t);
        ZNetMsg m{};
        m.type = kZNetRbFrameCommit;
        m.seat = 1;
        m.commit_tick = t;
        m.digest = t;
        znet_detail::on_side_channel(g_np.session, m);
    }
    np_drain_peer_frame_commits();
    np_drain_peer_frame_commits();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("tessary: rb spu parts sim=96 regs="), std::string::npos) << out;
    EXPECT_EQ(out.find("spu parts sim=97"), std::string::npos) << out;
    EXPECT_EQ(out.find("spu parts sim=128"), std::string::npos) << out;
    const std::string heal = "tessary: rb hash_confirm heal stale gap → resolved=13\n";
    const size_t at = out.find(heal);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(heal, at + 1), std::string::npos) << out;
    EXPECT_EQ(znet_hc_resolved_through(&g_np.hc), 13u);
}

// Both seats began an episode at once: seat 1 yields to seat 0's (and
// follows it, with no cooldown); seat 0 drops seat 1's BEGIN, printing the
// win once however often the BEGIN repeats.
TEST_F(RbSession, DualInitiationLowerSeatWins) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    g_rb.b.hc = nullptr;
    put_snap(64);
    znet_session_set_sim_tick(g_np.session, 70);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_rb_begin_rewind(66, 1), 1);
    const uint32_t ours = znet_rb_get_epoch_id(rb);
    const uint32_t theirs = ((g_rb.epoch + 1) << 3) | 1u;
    for (int i = 0; i < 3; ++i) rb_begin_follower(theirs, 66, 64, 70, 1, 0, false);
    EXPECT_EQ(znet_rb_get_epoch_id(rb), ours);
    psx_netplay_rb_abort("test", 0);

    // The same as seat 1 against seat 0's BEGIN.
    ASSERT_NE(g_rb.b.local_seat, nullptr);
    const int32_t saved_seat = *g_rb.b.local_seat;
    *g_rb.b.local_seat = 1;
    g_rb.rewind_cooldown_until = 0;
    ASSERT_EQ(psx_netplay_rb_begin_rewind(66, 0), 1);
    const uint32_t mine = znet_rb_get_epoch_id(rb);
    EXPECT_EQ(mine & 7u, 1u);
    const uint32_t seat0 = ((g_rb.epoch + 1) << 3) | 0u;
    rb_begin_follower(seat0, 66, 64, 70, 0, 0, false);
    *g_rb.b.local_seat = saved_seat;
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(psx_netplay_rb_active()) << out;
    EXPECT_EQ(znet_rb_get_epoch_id(rb), seat0);
    EXPECT_TRUE(znet_rb_is_from_peer_notify(rb));
    EXPECT_EQ(g_rb.rewind_cooldown_until, 0u);
    char want[160];
    std::snprintf(want, sizeof want,
                  "tessary: rb tie-break WIN our epoch=%u over peer epoch=%u (slot 0 beats 1) — drop", ours,
                  theirs);
    const size_t win = out.find(want);
    ASSERT_NE(win, std::string::npos) << out;
    EXPECT_EQ(out.find("tie-break WIN", win + std::strlen(want)), std::string::npos) << out;
    std::snprintf(want, sizeof want,
                  "tessary: rb tie-break YIELD our epoch=%u to peer epoch=%u (slot 0 beats 1", mine, seat0);
    EXPECT_NE(out.find(want), std::string::npos) << out;
    EXPECT_NE(out.find("tessary: rb rewind cooldown cleared (tie-break yield)"), std::string::npos) << out;
}

// Seat 1 yields to seat 0's episode after its own episode's snapshot was
// loaded (the guest waits at it for the baselines). Yielding is no
// divergence: the ring keeps the winner's load, the machine realigns there
// and follows at once. Realigned to its own load instead, it dropped the
// winner's snapshot, refused the episode and both copies' aborts left them
// realigned to different ticks. When the winner's load is not in the ring
// the loaded state is realigned to as before (the join waits for the tick).
TEST_F(RbSession, YieldingAfterItsSnapshotLoadFollowsTheWinnersLoad) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    g_rb.b.hc = nullptr;
    ASSERT_NE(g_rb.b.local_seat, nullptr);
    const int32_t saved_seat = *g_rb.b.local_seat;
    *g_rb.b.local_seat = 1;
    struct Case {
        uint32_t winner_load;
        bool in_ring, follows;
        uint32_t sim_after;
    } const cases[] = {{96, true, true, 97}, {104, false, false, 81}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.winner_load);
        psx_netplay_rb_shutdown();
        psx_netplay_rb_start();
        rb = psx_netplay_rb_controller();
        g_rb.b.hc = nullptr;
        put_snap(80);
        znet_session_set_sim_tick(g_np.session, 120);
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(psx_netplay_rb_begin_rewind(100, 0), 1);
        ASSERT_EQ(znet_rb_get_load_tick(rb), 80u);
        if (c.in_ring) put_snap(c.winner_load);
        put_snap(112);
        // Our load applied, its resume waiting for the handshake.
        g_rb.episode_snap_applied = g_rb.pending_resume_valid = true;
        g_rb.pending_load_valid = false;
        const uint32_t seat0 = ((g_rb.epoch + 1) << 3) | 0u;
        rb_begin_follower(seat0, 100, c.winner_load, c.winner_load + 8, 0, 0, false);
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find("tie-break YIELD"), std::string::npos) << out;
        EXPECT_EQ(out.find("snap missing"), std::string::npos) << out;
        EXPECT_EQ(znet_session_sim_tick(g_np.session), c.sim_after) << out;
        EXPECT_EQ(psx_netplay_rb_active(), c.follows) << out;
        if (c.follows) {
            EXPECT_EQ(znet_rb_get_epoch_id(rb), seat0);
            EXPECT_EQ(znet_rb_get_load_tick(rb), c.winner_load);
            EXPECT_TRUE(rbe_snap_ring_has(psx_netplay_rb_ring(), c.winner_load));
            EXPECT_FALSE(rbe_snap_ring_has(psx_netplay_rb_ring(), 112));
        } else {
            EXPECT_TRUE(g_rb.join.valid && g_rb.join.epoch == seat0) << out;
        }
        // Either way the loaded state is no longer waited on.
        EXPECT_FALSE(g_rb.pending_resume_valid);
        EXPECT_TRUE(g_rb.live_realign_pending);
    }
    *g_rb.b.local_seat = saved_seat;
}

// Seal rows and baselines of an episode this side does not run yet are kept
// for it (the first of an epoch is logged); a POST for another tip than the
// episode's is ignored, logged once per tip.
TEST_F(RbWire, MessagesForOtherEpisodesAreKeptOrIgnored) {
    const uint32_t later = (9u << 3) | 1u;
    for (int i = 0; i < 2; ++i) {
        ZNetMsg rows{};
        rows.type = kZNetRbSealRows;
        rows.seat = 1;
        rows.row_seat = 1;
        rows.epoch_id = later;
        rows.seal_base_tick = 80;
        rows.target_tick = 90;
        rows.first_row_tick = uint32_t(i * 24);
        rows.row_count = 3;
        znet_detail::on_side_channel(g_np.session, rows);
        ZNetMsg bl{};
        bl.type = kZNetRbBaseline;
        bl.seat = 1;
        bl.epoch_id = later;
        bl.baseline_tick = 80;
        bl.values[0] = 0xC0DE0000u + uint32_t(i);
        znet_detail::on_side_channel(g_np.session, bl);
    }
    ::testing::internal::CaptureStderr();
    psx_netplay_rb_pump();
    EXPECT_TRUE(g_rb.stash_seal[0].valid && g_rb.stash_seal[1].valid);
    EXPECT_TRUE(g_rb.stash_bl[1].valid);
    EXPECT_EQ(g_rb.stash_bl[1].core, 0xC0DE0001u);  // the newest report of the seat

    ZNetRollback* rb = psx_netplay_rb_controller();
    put_snap(80);
    ASSERT_EQ(psx_netplay_rb_begin_rewind(95, 1), 1);
    znet_rb_set_phase(rb, kZNetRbVerify);
    g_rb.post_target = znet_rb_get_target_tick(rb);
    for (int i = 0; i < 2; ++i) peer_post(znet_rb_get_epoch_id(rb), g_rb.post_target - 1, 1, 2);
    rb_take_posts();
    peer_post(znet_rb_get_epoch_id(rb), g_rb.post_target - 2, 1, 2);
    rb_take_posts();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(g_rb.peer_post_ok);
    const auto count = [&out](const std::string& s) {
        int n = 0;
        for (size_t at = out.find(s); at != std::string::npos; at = out.find(s, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("tessary: rb seal_rows stashed epoch=73 slot=0 row_begin=0 n=3 (episode not active yet)"),
              1)
        << out;
    EXPECT_EQ(count("seal_rows stashed"), 1) << out;
    EXPECT_EQ(count("tessary: rb baseline stashed epoch=73 load=80 dig=c0de0001 (episode not active yet)"), 1)
        << out;
    EXPECT_EQ(count("baseline stashed"), 1) << out;
    EXPECT_EQ(count("tessary: rb post ignore stale tip="), 1) << out;
}

// Seat 0 hosts a media keyframe: it probes the peer with the size and
// checksum of its load-tick snapshot, seals its own snapshot as the
// keyframe when the peer holds the same bytes, and sends it otherwise.
// A snapshot that fails the state checker, or missing identity words,
// ends the episode instead.
static int check_first_byte(const uint8_t* b, size_t, uint32_t, uint32_t, char* why, size_t cap) {
    if (b[0] != 0xEE) return 1;
    snprintf(why, cap, "%s", "bad section");
    return 0;
}

TEST_F(RbWire, MediaKeyframeHostProbesThenSealsOrSends) {
    PsxNetplayHostServices hs{};
    hs.boot_state_check_buffer = check_first_byte;
    netplay_set_host_services(&hs);
    ASSERT_EQ(rb_local_seat(), 0);
    ZNetSession* s = g_np.session;
    struct Case {
        const char* name;
        bool peer_has_it;
        const char* line;
    } cases[] = {
        {"peer holds the same bytes", true, "tessary: rb MEDIA-KF hash match load=80 — local pin sealed\n"},
        {"peer lacks it", false, "tessary: rb MEDIA-KF transfer start load=80 bytes=4\n"},
    };
    put_snap(80);
    uint64_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sealing stores a copy in the ring: look the blob up each time.
        const uint8_t* blob = rbe_snap_ring_peek(psx_netplay_rb_ring(), 80, &n);
        ASSERT_EQ(n, 4u);
        g_np.bios_word = 0x1234;
        g_np.entry_word = 0x80010000;
        g_rb.rewind_cooldown_until = 0;
        g_rb.pin_valid = false;
        znet_session_set_sim_tick(g_np.session, 100);
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(psx_netplay_rb_begin_rewind(95, 1), 1);
        ASSERT_EQ(znet_rb_get_load_tick(psx_netplay_rb_controller()), 80u);
        netplay_media_kf_episode_begin(0);
        psx_netplay_rb_pump();
        ASSERT_TRUE(s->probe.active);
        EXPECT_EQ(s->probe.operation, 3);
        EXPECT_EQ(s->probe.slot, 80);  // the load tick's low byte names the episode
        EXPECT_EQ(s->probe.size, 4u);
        EXPECT_EQ(s->probe.sim_tick, znet_checksum(blob, 4));
        EXPECT_EQ(psx_netplay_rb_media_kf_busy(), 1);
        psx_netplay_rb_pump();  // no answer yet: still waiting
        EXPECT_EQ(psx_netplay_rb_media_kf_busy(), 1);
        s->probe.replied = s->probe.expected;
        s->probe.agree = c.peer_has_it ? s->probe.expected : 0;
        psx_netplay_rb_pump();
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find("tessary: rb MEDIA-KF probe load=80 bytes=4 crc="), std::string::npos) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(psx_netplay_rb_media_kf_busy(), 0);
        EXPECT_TRUE(g_rb.pin_valid);
        EXPECT_EQ(g_rb.pin_tick, 80u);
        NetplayMediaKf k{};
        netplay_media_kf_flags(&k);
        EXPECT_EQ(k.sending, c.peer_has_it ? 0 : 1);
        EXPECT_EQ(znet_session_state_busy(s), c.peer_has_it ? 0 : 1);
        // The sender's transfer completing ends the sending mark.
        if (!c.peer_has_it) {
            EXPECT_EQ(s->out.slot, 80);
            EXPECT_EQ(psx_netplay_rb_media_kf_on_ready(nullptr, 0), 1);
            netplay_media_kf_flags(&k);
            EXPECT_EQ(k.sending, 0);
        }
        ::testing::internal::CaptureStderr();
        psx_netplay_rb_abort("test", 0);
        ::testing::internal::GetCapturedStderr();
        znet_session_state_finish(s, 0);
    }

    const struct {
        const char* name;
        uint32_t bios;
        uint8_t first;
        const char* line;
        const char* abort;
    } refusals[] = {
        {"identity words unset", 0, 1,
         "tessary: rb MEDIA-KF host — integrity unset (bios=00000000 entry=80010000)\n",
         "MEDIA-KF integrity unset"},
        {"checker rejects", 0x1234, 0xEE, "tessary: rb MEDIA-KF host — snap reject load=80 — bad section\n",
         "MEDIA-KF snap integrity reject"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        g_np.bios_word = r.bios;
        g_rb.rewind_cooldown_until = 0;
        uint8_t* b = const_cast<uint8_t*>(rbe_snap_ring_peek(psx_netplay_rb_ring(), 80, &n));
        b[0] = r.first;
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(psx_netplay_rb_begin_rewind(95, 1), 1);
        netplay_media_kf_episode_begin(0);
        psx_netplay_rb_pump();
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(r.line), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("tessary: rb episode ABORT — ") + r.abort), std::string::npos) << out;
        EXPECT_FALSE(psx_netplay_rb_active());
        EXPECT_FALSE(s->probe.active);
    }
    netplay_set_host_services(nullptr);
}

// While the cores stay forked after media (platform-nondeterminism mode),
// seat 0 asks for a keyframe episode every 16 ticks; a fork that keeps
// coming back at the same stale tick is accepted after more than six
// streams, which ends the mode.
TEST_F(RbWire, PlatformKeyframeStreamRunsEvery16TicksThenAccepts) {
    znet_hc_prime_after(&g_np.hc, 89);
    for (uint32_t i = 90; i <= 96; ++i) {
        znet_hc_note_local(&g_np.hc, i, i);
        znet_hc_note_peer(&g_np.hc, i, i == 96 ? 0xBAD : i);
    }
    uint32_t fork = 0, a = 0, b = 0;
    ASSERT_TRUE(znet_hc_peek_mismatch(&g_np.hc, &fork, &a, &b));
    ASSERT_EQ(fork, 96u);
    ::testing::internal::CaptureStderr();
    netplay_media_platform_nondet_enter(95, 96, 100, "test");
    std::string out;
    uint32_t begins = 0;
    for (uint32_t sim = 100; sim <= 240; ++sim) {
        znet_session_set_sim_tick(g_np.session, sim);
        psx_netplay_rb_pump();
        if (psx_netplay_rb_active()) {
            ++begins;
            psx_netplay_rb_abort("test", 0);
        }
        g_rb.rewind_cooldown_until = 0;
    }
    out = ::testing::internal::GetCapturedStderr();
    // First stream at enter + 16; the fork is the stale heal fork, so each
    // stream rides the host's tip.
    EXPECT_NE(out.find("tessary: rb §115 KF stream ride host tip fork=96→116 sim=116 (stale tip+1)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("tessary: rb §114 KF stream begin fork=116 stream_mm=116 sim=116 (platform nondet; "
                       "stream=1)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("stream=6)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("tessary: rb §114 KF stream begin fork=115"), std::string::npos) << out;
    EXPECT_EQ(out.find("stream=7)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("tessary: rb §115 KF stream CAP fork=212 count=7 sim=212 — accept platform tip+1\n"),
              std::string::npos)
        << out;
    NetplayMediaView v{};
    netplay_media_view(&v);
    EXPECT_EQ(v.platform_nondet, 0);
    EXPECT_EQ(v.desync_hold, 0);
    EXPECT_EQ(v.accepted_fork, 212u);
    // Nothing more once accepted.
    EXPECT_EQ(out.find("sim=228 (platform nondet"), std::string::npos) << out;
    netplay_media_reset();
}

// Resuming a replay into media (here a 24-bit display) arms the CD-ROM
// crumb window at the current tick; a resume outside media leaves it.
jmp_buf g_resume_jump;
void jump_back(uint32_t) { longjmp(g_resume_jump, 1); }

TEST_F(RbSession, ResumeIntoMediaArmsTheCdWindow) {
    setenv("PSX_RB_CD_BISECT", "1", 1);
    put_snap(80);
    const PsxNetplayRbHostHooks saved = g_rb_host;
    g_rb_host.resume_at = jump_back;
    for (const bool media : {false, true}) {
        SCOPED_TRACE(media);
        np_cd_bisect_reload();
        znet_session_set_sim_tick(g_np.session, 100);
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(psx_netplay_rb_begin_rewind(95, 1), 1);
        // The movie starts after the BEGIN (no episode begins inside it).
        gpu_write_gp1(media ? 0x08000010u : 0x08000000u);
        netplay_media_settle();
        znet_rb_set_phase(psx_netplay_rb_controller(), kZNetRbReplay);
        g_rb.pending_resume_pc = 0xBFC00420;
        g_rb.pending_resume_valid = true;
        if (setjmp(g_resume_jump) == 0) psx_netplay_rb_flush_resume();
        psx_netplay_rb_abort("test", 0);
        g_rb.rewind_cooldown_until = 0;
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(media ? "tessary: rb flush_resume pc=0xbfc00420 depth24=1 mdec_recent=0 media=1 "
                                 : "tessary: rb flush_resume pc=0xbfc00420 depth24=0 mdec_recent=0 media=0 "),
                  std::string::npos)
            << out;
        EXPECT_EQ(np_cd_bisect_armed_until(), media ? 100u + 48u : 0u);
    }
    gpu_write_gp1(0x08000000u);
    g_rb_host = saved;
    unsetenv("PSX_RB_CD_BISECT");
    np_cd_bisect_reload();
    // The media span seen here ends with the driver: a later match starts clean.
    NetplayMediaView v{};
    netplay_media_view(&v);
    EXPECT_EQ(v.media_lo, 100u);
    psx_netplay_rb_shutdown();
    netplay_media_view(&v);
    EXPECT_EQ(v.media_lo, 0u);
    EXPECT_EQ(v.lockstep_until, 0u);
}

namespace {

// A media span on the session's own reading of media (a 24-bit display)
// from sim tick `from` to `end` (its first tick without media).
void display_media(uint32_t from, uint32_t end) {
    gpu_write_gp1(0x08000010u);
    for (uint32_t t = from; t < end; ++t) {
        znet_session_set_sim_tick(g_np.session, t);
        netplay_media_settle();
    }
    gpu_write_gp1(0x08000000u);
    znet_session_set_sim_tick(g_np.session, end);
    netplay_media_settle();
}

// A heal requested right after media turns the BEGIN into an episode that
// only installs the load's keyframe (target = load), clearing the request,
// the ownership chain and the peer-ahead light mark; the fourth BEGIN at
// the same fork is no episode but the platform keep-live mode with a
// 600-tick cooldown, which then holds back no heal at a new fork.
TEST_F(RbSession, PostMediaHealIsAnApplyOnlyKeyframeEpisodeUntilItLoops) {
    g_rb.b.hc = nullptr;      // the load follows the newest snapshot
    display_media(100, 111);  // media 100..111, unsafe through 135
    for (uint32_t t : {112u, 128u, 144u}) put_snap(t);
    znet_session_set_sim_tick(g_np.session, 150);
    ZNetRollback* rb = psx_netplay_rb_controller();
    ::testing::internal::CaptureStderr();
    for (uint32_t loop = 1; loop <= 3; ++loop) {
        SCOPED_TRACE(loop);
        g_rb.chain = true;
        g_rb.peer_ahead_light_episode = true;
        psx_netplay_rb_request_post_fmv_heal_kf();
        ASSERT_EQ(psx_netplay_rb_begin_rewind(140, 1), 1);
        EXPECT_EQ(znet_rb_get_load_tick(rb), 128u);
        EXPECT_EQ(znet_rb_get_target_tick(rb), 128u);
        NetplayMediaKf k{};
        netplay_media_kf_flags(&k);
        NetplayMediaView v{};
        netplay_media_view(&v);
        EXPECT_EQ(k.episode, 1);
        EXPECT_EQ(k.heal, 1);
        EXPECT_EQ(v.request_heal, 0);
        EXPECT_EQ(v.heal_fork, 140u);
        EXPECT_EQ(v.loop_count, loop);
        EXPECT_FALSE(g_rb.chain);
        EXPECT_FALSE(g_rb.peer_ahead_light_episode);
        psx_netplay_rb_abort("test", 0);
    }
    psx_netplay_rb_request_post_fmv_heal_kf();
    EXPECT_EQ(psx_netplay_rb_begin_rewind(140, 1), 0);
    EXPECT_FALSE(psx_netplay_rb_active());
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("→128 (apply-only; mismatch=140 load=128 loop=1)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("tessary: rb begin post-FMV heal KF CAP target "), std::string::npos) << out;
    EXPECT_NE(out.find("tessary: rb begin epoch=24 mismatch=140 load=128 target=128 slot=1 "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" media_kf=1 heal=1 (snaps=3 112..144 local_slot=0)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("loop=3)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("tessary: rb DESYNC — post-FMV heal loop storm fork=140 (4×) — tip+1 platform nondet; "
                       "§114 keep-live KF stream, cooldown 600 ticks\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("tessary: rb rewind cooldown until sim=750 (DESYNC post-FMV heal loop storm)\n"),
              std::string::npos)
        << out;
    NetplayMediaView v{};
    netplay_media_view(&v);
    EXPECT_EQ(v.platform_nondet, 1);
    EXPECT_EQ(g_rb.rewind_cooldown_until, 750u);
    EXPECT_TRUE(g_rb.promote_sweep);

    // The mode's keyframe stream is not held back by that cooldown, and a
    // new fork is its first heal loop (loading the newest snapshot of the
    // media cadence below it).
    ::testing::internal::CaptureStderr();
    psx_netplay_rb_request_post_fmv_heal_kf();
    ASSERT_EQ(psx_netplay_rb_begin_rewind(145, 1), 1);
    out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("(apply-only; mismatch=145 load=144 loop=1)\n"), std::string::npos) << out;
    EXPECT_EQ(znet_rb_get_target_tick(rb), 144u);
}

// A divergence found while replaying right after media asks for a heal and
// seat 0 begins it at once at the diverged tick; the heal diverging again
// keeps its load live in the platform keep-live mode.
TEST_F(RbSession, ReplayDivergenceAfterMediaEscalatesToAHeal) {
    g_rb.b.hc = nullptr;
    display_media(100, 111);
    for (uint32_t t : {112u, 128u, 144u}) put_snap(t);
    znet_session_set_sim_tick(g_np.session, 150);
    ZNetRollback* rb = psx_netplay_rb_controller();
    ::testing::internal::CaptureStderr();
    // Inside the lockstep window only a chained episode begins this way.
    g_rb.chain = true;
    ASSERT_EQ(psx_netplay_rb_begin_rewind(140, 1), 1);
    g_rb.chain = false;
    ASSERT_EQ(znet_rb_get_load_tick(rb), 128u);
    znet_rb_set_phase(rb, kZNetRbReplay);
    ASSERT_EQ(rb_local_seat(), 0);
    EXPECT_EQ(psx_netplay_rb_abort_resim_core_mismatch(130, 1, 2), 1);
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("tessary: rb post-FMV heal escalate (resim diverge sim=130 load=128 — next begin "
                       "apply-only KF)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("tessary: rb rewind cooldown cleared (post-FMV heal escalate)\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("→128 (apply-only; mismatch=130 load=128 loop=1)\n"), std::string::npos) << out;
    ASSERT_TRUE(psx_netplay_rb_active());
    EXPECT_EQ(znet_rb_get_mismatch_tick(rb), 130u);
    EXPECT_EQ(znet_rb_get_corrected_slot(rb), 1);
    EXPECT_EQ(psx_netplay_rb_baseline_fork_cap(), 0u);  // the heal may load at the diverged load
    EXPECT_EQ(g_rb.rewind_cooldown_until, 0u);

    znet_rb_set_phase(rb, kZNetRbReplay);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(psx_netplay_rb_abort_resim_core_mismatch(131, 1, 2), 1);
    out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("tessary: rb §114 resim diverge during heal sim=131 load=128 — keep matched pin (no "
                       "load-1 realign)\n"),
              std::string::npos)
        << out;
    EXPECT_FALSE(psx_netplay_rb_active());
    NetplayMediaView v{};
    netplay_media_view(&v);
    EXPECT_EQ(v.platform_nondet, 1);
    EXPECT_EQ(v.heal_fork, 131u);
    EXPECT_TRUE(g_rb.live_realign_pending);
    EXPECT_EQ(g_rb.pending_load_tick, 128u);
}

// Without media keyframes no episode reaches into a media span: neither a
// mismatch inside it nor a load inside it.
TEST_F(RbSession, WithoutMediaKeyframesEpisodesStayOutOfMedia) {
    setenv("PSX_NET_FMV_MEDIA_KF", "0", 1);
    netplay_media_reload_switches();
    g_rb.b.hc = nullptr;
    display_media(100, 111);
    for (uint32_t t : {112u, 128u, 144u}) put_snap(t);
    // Past the lockstep: never confirmed, the hold arms at 420 and expires
    // at 1020, leaving the media range.
    for (uint32_t t : {420u, 1030u}) {
        znet_session_set_sim_tick(g_np.session, t);
        psx_netplay_rb_fmv_defer_rewind();
    }
    g_rb.rewind_cooldown_until = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(psx_netplay_rb_begin_rewind(120, 1), 0);
    EXPECT_EQ(psx_netplay_rb_begin_rewind(150, 1), 0);  // loads 128
    put_snap(160);
    EXPECT_EQ(psx_netplay_rb_begin_rewind(180, 1), 1);  // loads 144
    const std::string out = ::testing::internal::GetCapturedStderr();
    unsetenv("PSX_NET_FMV_MEDIA_KF");
    netplay_media_reload_switches();
    EXPECT_NE(out.find("tessary: rb begin REFUSED mismatch=120 — FMV media-range (lo=100 hi=111 "
                       "settle_until=135; no episode into media)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("tessary: rb begin REFUSED mismatch=150 load=128 — FMV media-range load (lo=100 "
                       "hi=111 settle_until=135)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(znet_rb_get_load_tick(psx_netplay_rb_controller()), 144u);
}

// The snapshot request around media (normal interval 16, dense window 8):
// during media only the media interval's ticks are requested; after it
// every tick through the lockstep end + 32 is, as a media snapshot rather
// than a dense one near the tip; then the normal cadence returns.
TEST_F(RbSession, SnapshotRequestsAroundMedia) {
    auto requested = [](uint32_t sim) {
        g_rb.pending_save_valid = false;
        psx_netplay_rb_request_snap(sim);
        return g_rb.pending_save_valid && g_rb.pending_save_tick == sim;
    };
    NetplayMediaView v{};
    gpu_write_gp1(0x08000010u);
    znet_session_set_sim_tick(g_np.session, 100);
    netplay_media_settle();
    EXPECT_FALSE(requested(101));
    EXPECT_TRUE(requested(102));
    netplay_media_view(&v);
    EXPECT_EQ(v.dense_through, 102u);
    display_media(101, 111);  // ends at 111: lockstep until 291
    const uint32_t fifo = g_rb.tip_dense_fifo_n;
    for (uint32_t t : {112u, 200u, 322u}) EXPECT_TRUE(requested(t)) << t;
    EXPECT_EQ(g_rb.tip_dense_fifo_n, fifo);
    netplay_media_view(&v);
    EXPECT_EQ(v.dense_through, 322u);
    EXPECT_TRUE(requested(323));  // off the grid: kept by the dense window
    EXPECT_EQ(g_rb.tip_dense_fifo_n, fifo + 1);
    EXPECT_TRUE(requested(336));
    netplay_media_view(&v);
    EXPECT_EQ(v.dense_through, 322u);
    g_rb.pending_save_valid = false;
}

// An episode's load that lands in media (here the display went 24-bit after
// the BEGIN) realigns instead, unless the episode is a keyframe episode
// whose keyframe is installed.
TEST_F(RbSession, EpisodeLoadIntoMediaAbortsOutsideKeyframeEpisodes) {
    PsxNetplayHostServices hs{};
    hs.boot_state_load_buffer = load_at_safe_pc;
    netplay_set_host_services(&hs);
    g_rb.b.hc = nullptr;
    for (uint32_t t : {64u, 80u}) put_snap(t);
    for (const bool keyframe : {false, true}) {
        SCOPED_TRACE(keyframe);
        netplay_media_reset();
        g_rb.bl_fork_cap = g_rb.rewind_cooldown_until = 0;
        znet_session_set_sim_tick(g_np.session, 100);
        ::testing::internal::CaptureStderr();
        if (keyframe) {
            // Media at the BEGIN: seat 0's media BEGIN, a keyframe episode.
            gpu_write_gp1(0x08000010u);
            rb_begin_follower((9u << 3) | 1u, 90, 64, 100, 1, kBeginMediaKf, false);
            ASSERT_TRUE(psx_netplay_rb_active());
        } else {
            ASSERT_EQ(psx_netplay_rb_begin_rewind(90, 1), 1);
        }
        ASSERT_EQ(znet_rb_get_load_tick(psx_netplay_rb_controller()), 64u);
        gpu_write_gp1(0x08000010u);
        if (keyframe) {
            ASSERT_EQ(netplay_media_kf_seal_local(64), 1);
        }
        g_rb.pending_load_tick = 64;
        g_rb.pending_load_valid = true;
        CPUState cpu{};
        const int applied = psx_netplay_rb_apply_pending_load(&cpu);
        const std::string out = ::testing::internal::GetCapturedStderr();
        gpu_write_gp1(0x08000000u);
        EXPECT_NE(out.find("tessary: rb snap applied tick=64 pc=0x80010000"), std::string::npos) << out;
        NetplayMediaView v{};
        netplay_media_view(&v);
        EXPECT_EQ(v.media_lo, 64u);
        if (keyframe) {
            EXPECT_EQ(applied, 1);
            EXPECT_TRUE(psx_netplay_rb_active());
            EXPECT_EQ(out.find("ABORT"), std::string::npos) << out;
            ::testing::internal::CaptureStderr();
            psx_netplay_rb_abort("test", 0);
            ::testing::internal::GetCapturedStderr();
        } else {
            EXPECT_EQ(applied, 0);
            EXPECT_FALSE(psx_netplay_rb_active());
            EXPECT_NE(out.find("tessary: rb FMV rewind-defer ON (depth24/mdec; media_kf=0)\n"),
                      std::string::npos)
                << out;
            EXPECT_NE(out.find("tessary: rb episode ABORT — episode load into FMV media (load=64)\n"),
                      std::string::npos)
                << out;
            EXPECT_EQ(psx_netplay_rb_baseline_fork_cap(), 64u);
            // The snapshot was loaded: the machine resumes from it, not from
            // the frame the load interrupted.
            EXPECT_NE(out.find("tessary: rb realign queued tick=64 → sim=65"), std::string::npos) << out;
            g_rb.live_realign_pending = g_rb.pending_load_valid = false;
        }
    }
    netplay_set_host_services(nullptr);
}

// The state loader, the guest's CPU and the resume (a jump back to the
// test) a realignment needs, for the time of one test.
struct RealignRig {
    PsxNetplayHostServices hs{};
    PsxNetplayRbHostHooks saved = g_rb_host;
    CPUState cpu{};
    RealignRig() {
        hs.boot_state_load_buffer = load_at_safe_pc;
        netplay_set_host_services(&hs);
        g_rb_host.resume_at = jump_back;
        g_np_cpu = &cpu;
    }
    ~RealignRig() {
        g_np.admitted = false;
        g_np_cpu = nullptr;
        g_rb_host = saved;
        netplay_set_host_services(nullptr);
    }
};

// A realignment restores the state of a tick and the guest resumes into the
// tick after it, as the copy that ran on live did: the guest stays stopped
// at the restored state until that tick is admitted, and the frame it then
// runs is that tick (a frame resumed unadmitted was no tick, and put every
// later tick of this copy a frame behind its peer's).
TEST_F(RbSession, RealignedGuestResumesIntoTheAdmittedNextTick) {
    const RealignRig rig;
    put_snap(64);
    znet_session_set_sim_tick(g_np.session, 100);
    ::testing::internal::CaptureStderr();
    // Queued while a frame runs: that frame runs on a state the load
    // replaces, and its end is no tick.
    g_np.admitted = true;
    ASSERT_EQ(rb_schedule_live_realign(64, "test"), 1);
    EXPECT_FALSE(g_np.admitted);
    EXPECT_EQ(znet_session_sim_tick(g_np.session), 65u);
    EXPECT_FALSE(psx_netplay_rb_live_resume_waiting());  // not restored yet
    g_np.admitted = false;
    EXPECT_EQ(psx_netplay_rb_try_admit(), 0);  // restores
    EXPECT_TRUE(psx_netplay_rb_live_resume_waiting());
    EXPECT_EQ(rig.cpu.pc, 0x80010000u);
    // Unadmitted: no resume (the admission wait and the present both ask).
    volatile int resumed = 0;
    if (setjmp(g_resume_jump) == 0)
        psx_netplay_rb_flush_resume();
    else
        resumed = 1;
    EXPECT_EQ(resumed, 0);
    EXPECT_TRUE(psx_netplay_rb_live_resume_waiting());
    // Admitted: the guest resumes at the restored state, into tick 65.
    g_np.admitted = true;
    if (setjmp(g_resume_jump) == 0)
        psx_netplay_rb_flush_resume();
    else
        resumed = 1;
    EXPECT_EQ(resumed, 1);
    EXPECT_FALSE(psx_netplay_rb_live_resume_waiting());
    EXPECT_EQ(znet_session_sim_tick(g_np.session), 65u);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("tessary: rb realign applied tick=64 pc=0x80010000"), std::string::npos) << out;
    EXPECT_NE(out.find("tessary: rb flush_resume pc=0x80010000"), std::string::npos) << out;
}

// A BEGIN that arrives while a realignment stands restored and waits for
// its tick is followed once the guest has resumed. Begun at once, the
// episode dropped the resume, and when it then ended without a load of its
// own the guest ran on from the code it stood in before the load, over the
// restored state: its peer, resumed properly, disagreed from the next tick.
TEST_F(RbWire, ABeginWaitsForARealignedGuestToResume) {
    const RealignRig rig;
    g_rb.b.hc = nullptr;
    put_snap(96);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(rb_schedule_live_realign(96, "test"), 1);
    EXPECT_EQ(psx_netplay_rb_try_admit(), 0);  // restores
    ASSERT_TRUE(psx_netplay_rb_live_resume_waiting());
    const uint32_t epoch = (9u << 3) | 1u;
    peer_sync(1, epoch, 97, 96, 100);
    for (int i = 0; i < 3; ++i) psx_netplay_rb_pump();
    EXPECT_FALSE(psx_netplay_rb_active());
    EXPECT_TRUE(psx_netplay_rb_live_resume_waiting());
    g_np.admitted = true;
    volatile int resumed = 0;
    if (setjmp(g_resume_jump) == 0)
        psx_netplay_rb_flush_resume();
    else
        resumed = 1;
    EXPECT_EQ(resumed, 1);
    psx_netplay_rb_pump();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(psx_netplay_rb_active()) << out;
    EXPECT_EQ(znet_rb_get_epoch_id(psx_netplay_rb_controller()), epoch);
    const std::string kept =
        "tessary: rb BEGIN stashed epoch=73 load=96 target=100 (realignment not resumed yet)";
    ASSERT_NE(out.find(kept), std::string::npos) << out;
    EXPECT_EQ(out.find(kept, out.find(kept) + 1), std::string::npos) << out;  // said once
    EXPECT_LT(out.find("tessary: rb flush_resume pc=0x80010000"), out.find("tessary: rb follow epoch=73 "))
        << out;
}

// A BEGIN that loads the agreed tick is followed when only the pinned
// baseline still holds that tick (an episode cut short dropped it from the
// ring), and the load takes the pin; any other tick the ring lacks is still
// refused. Refused, the initiator heard a frontier at its own load, took
// this side for ahead and never ran its correction.
TEST_F(RbWire, ABeginAtThePinnedAgreedTickIsFollowedFromThePin) {
    RealignRig rig;
    g_rb.b.hc = nullptr;
    for (uint32_t t : {80u, 96u}) put_snap(t);
    ::testing::internal::CaptureStderr();
    rb_pin_baseline_from_ring(96);
    rbe_snap_ring_drop_tick(psx_netplay_rb_ring(), 96);
    rb_set_agreed(96, 96);
    rb_begin_follower((5u << 3) | 1u, 100, 98, 104, 1, 0, false);  // neither ring nor pin
    EXPECT_FALSE(psx_netplay_rb_active());
    rb_begin_follower((6u << 3) | 1u, 100, 96, 104, 1, 0, false);
    ASSERT_TRUE(psx_netplay_rb_active());
    EXPECT_EQ(znet_rb_get_load_tick(psx_netplay_rb_controller()), 96u);
    rb_enter_awaiting_baseline();  // as the peer's seal rows complete
    EXPECT_EQ(psx_netplay_rb_apply_pending_load(&rig.cpu), 1);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("tessary: rb follow REFUSED epoch=41 load=98 — snap missing"), std::string::npos)
        << out;
    EXPECT_NE(out.find("tessary: rb follow load=96 from the pinned agreed tick (not in the ring)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("tessary: rb snap applied tick=96"), std::string::npos) << out;
}

// A keyframe episode followed while a realignment is still queued loads its
// own tick, and only once the keyframe is installed. Taken for the queued
// realignment, the load ran at once from this seat's own ring, ahead of the
// keyframe the episode waits for, and clamped the episode's evidence.
TEST_F(RbWire, AnEpisodeLoadReplacesAQueuedRealignment) {
    RealignRig rig;
    g_rb.b.hc = nullptr;
    for (uint32_t t : {64u, 80u}) put_snap(t);
    netplay_media_reset();
    znet_session_set_sim_tick(g_np.session, 100);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(rb_schedule_live_realign(80, "test"), 1);
    gpu_write_gp1(0x08000010u);
    rb_begin_follower((9u << 3) | 1u, 70, 64, 80, 1, kBeginMediaKf, false);
    const bool active = psx_netplay_rb_active();
    if (active) {
        rb_enter_awaiting_baseline();  // as the peer's seal rows complete
        EXPECT_EQ(psx_netplay_rb_apply_pending_load(&rig.cpu), 0);  // no keyframe yet
        EXPECT_EQ(netplay_media_kf_seal_local(64), 1);
        EXPECT_EQ(psx_netplay_rb_apply_pending_load(&rig.cpu), 1);
    }
    gpu_write_gp1(0x08000000u);
    const std::string out = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(active) << out;
    EXPECT_NE(out.find("tessary: rb snap applied tick=64 pc=0x80010000"), std::string::npos) << out;
    EXPECT_EQ(out.find("tessary: rb realign applied"), std::string::npos) << out;
    ::testing::internal::CaptureStderr();
    psx_netplay_rb_abort("test", 0);
    ::testing::internal::GetCapturedStderr();
    netplay_media_reset();
}

// An episode takes back the admission of the tick whose frame runs, then
// ends with no load: the live state stands and that frame is the tick. Ended
// while the frame ran, the frame's end counts; when the frame had already
// ended uncounted, the tick runs again from the snapshot before it. (Admitted
// anew instead, the tick got a second frame and every later tick of this
// copy ran a frame behind its peer's.)
TEST_F(RbSession, FrameWhoseEpisodeEndsWithoutALoadStaysItsTick) {
    g_rb.b.hc = nullptr;
    for (const bool ended_first : {false, true}) {
        SCOPED_TRACE(ended_first ? "frame ended before the abort" : "abort while the frame ran");
        g_rb.rewind_cooldown_until = 0;
        g_rb.cooldown_logged_sim = -1;
        const uint32_t t = ended_first ? 200 : 100;
        put_snap(t - 52);
        put_snap(t - 36);
        put_snap(t - 1);
        znet_session_set_sim_tick(g_np.session, t);
        g_np.admitted = true;  // tick t's frame runs
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(psx_netplay_rb_begin_rewind(t, 1), 1);
        np_withdraw_admission();
        EXPECT_FALSE(g_np.admitted);
        if (ended_first) {
            psx_netplay_finish_frame();
            EXPECT_EQ(znet_session_sim_tick(g_np.session), t);  // the episode replaces it
        }
        psx_netplay_rb_abort("test", 0);
        EXPECT_FALSE(psx_netplay_rb_active());
        if (!ended_first) psx_netplay_finish_frame();
        psx_netplay_poll_admit();
        const std::string out = ::testing::internal::GetCapturedStderr();
        char queued[64];
        std::snprintf(queued, sizeof queued, "tessary: rb realign queued tick=%u ", t - 1);
        if (ended_first) {
            EXPECT_EQ(znet_session_sim_tick(g_np.session), t);
            EXPECT_TRUE(psx_netplay_rb_load_pending());
            EXPECT_NE(out.find(queued), std::string::npos) << out;
        } else {
            EXPECT_EQ(znet_session_sim_tick(g_np.session), t + 1);
            EXPECT_FALSE(psx_netplay_rb_load_pending());
            EXPECT_EQ(out.find("rb realign queued"), std::string::npos) << out;
        }
    }
    g_np.admitted = false;
}

}  // namespace

namespace {

// Media 100..111 seen by the session (lockstep open through 291), snapshots
// at the given ticks, the sim tick at 150 and no episode state left over.
void media_then_lockstep(std::initializer_list<uint32_t> snaps) {
    netplay_media_reset();
    g_rb.b.hc = nullptr;
    g_rb.chain = false;
    g_rb.rewind_cooldown_until = 0;
    g_rb.cooldown_logged_sim = -1;
    display_media(100, 111);
    for (uint32_t t : snaps)
        if (!rbe_snap_ring_has(psx_netplay_rb_ring(), t)) put_snap(t);
    znet_session_set_sim_tick(g_np.session, 150);
}

void end_episode() {
    g_rb.abort_from_peer = true;
    psx_netplay_rb_abort("test", 0);
    g_rb.abort_from_peer = false;
}

struct LockstepCase {
    const char* what;
    bool kf_on;
    void (*arrange)();
    int begun;
};

}  // namespace

// Inside the lockstep window after media a local BEGIN is refused unless
// media keyframes are on and a keyframe episode, a heal request, a heal
// mark or the platform keep-live mode is running, or an ownership chain
// begins it; the refusal names the desync hold while one is on.
TEST_F(RbSession, LockstepWindowRefusesBeginsButTheKeyframeOnes) {
    const LockstepCase cases[] = {
        {"plain", true, [] {}, 0},
        {"heal request", true, [] { psx_netplay_rb_request_post_fmv_heal_kf(); }, 1},
        {"heal mark", true, [] { netplay_media_set_heal_mark(1, 140); }, 1},
        {"keyframe episode", true, [] { netplay_media_kf_episode_begin(0); }, 1},
        {"platform mode", true, [] { netplay_media_platform_nondet_enter(120, 125, 150, "test"); }, 1},
        {"ownership chain", true, [] { g_rb.chain = true; }, 1},
        {"platform mode, keyframes off", false,
         [] { netplay_media_platform_nondet_enter(120, 125, 150, "test"); }, 0},
    };
    for (const LockstepCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.kf_on) setenv("PSX_NET_FMV_MEDIA_KF", "0", 1);
        netplay_media_reload_switches();
        ::testing::internal::CaptureStderr();
        media_then_lockstep({112, 128, 144});
        c.arrange();
        const int begun = psx_netplay_rb_begin_rewind(140, 1);
        std::string out = ::testing::internal::GetCapturedStderr();
        unsetenv("PSX_NET_FMV_MEDIA_KF");
        netplay_media_reload_switches();
        EXPECT_EQ(begun, c.begun) << out;
        EXPECT_EQ(out.find("tessary: rb begin REFUSED mismatch=140 — FMV lockstep (no tip episode; admit "
                           "waits for wire)") != std::string::npos,
                  c.begun == 0)
            << out;
        end_episode();
    }
    // Never confirmed by 411: the desync hold is named.
    ::testing::internal::CaptureStderr();
    media_then_lockstep({});
    znet_session_set_sim_tick(g_np.session, 420);
    EXPECT_EQ(psx_netplay_rb_begin_rewind(415, 1), 0);
    EXPECT_EQ(psx_netplay_rb_begin_rewind(416, 1), 0);  // once per sim tick
    const std::string out = ::testing::internal::GetCapturedStderr();
    const std::string line =
        "tessary: rb begin REFUSED mismatch=415 — FMV lockstep (no tip episode; admit waits for wire) "
        "[DESYNC "
        "hold]\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find("mismatch=416 — FMV lockstep"), std::string::npos) << out;
}

struct FollowCase {
    const char* what;
    bool kf_on, media_span;
    uint32_t load, target;
    uint8_t flags;
    const char* refused;  // nullptr: followed
    int media_kf, heal;
    int32_t local_seat;  // this side's seat
};

// A peer's BEGIN inside the lockstep window: a plain one is refused unless
// its load needs a heal keyframe, and is then a keyframe episode on the
// seat that ships keyframes only (elsewhere that keyframe would never come:
// the initiator's episode is plain); a media BEGIN is a keyframe episode,
// and a short one (target within 4 of its load, below the mismatch) is the
// heal of the mismatch; without media keyframes media BEGINs are refused.
TEST_F(RbSession, LockstepWindowFollowsOnlyKeyframeBegins) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    const FollowCase cases[] = {
        {"plain", true, true, 144, 150, 0, "load=144 — FMV lockstep\n", 0, 0},
        {"plain, load in media", true, true, 112, 150, 0, nullptr, 1, 0},
        {"plain, load in media, on a seat that ships no keyframes", true, true, 112, 150, 0, nullptr, 0, 0,
         1},
        {"media, on a seat that ships no keyframes", true, true, 128, 150, kBeginMediaKf, nullptr, 1, 0, 1},
        {"media", true, true, 128, 150, kBeginMediaKf, nullptr, 1, 0},
        {"media, short", true, true, 128, 132, kBeginMediaKf, nullptr, 1, 1},
        {"media, 5 past the load", true, true, 128, 133, kBeginMediaKf, nullptr, 1, 0},
        {"media, keyframes off", false, true, 128, 150, kBeginMediaKf, "load=128 — FMV lockstep\n", 0, 0},
        {"media, keyframes off, no span", false, false, 128, 150, kBeginMediaKf,
         " — MEDIA-KF disabled but peer requested media episode\n", 0, 0},
        {"plain, no span", true, false, 128, 150, 0, nullptr, 0, 0},
    };
    uint32_t n = 10;
    for (const FollowCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.kf_on) setenv("PSX_NET_FMV_MEDIA_KF", "0", 1);
        netplay_media_reload_switches();
        ::testing::internal::CaptureStderr();
        if (c.media_span) {
            media_then_lockstep({112, 128, 144});
        } else {
            netplay_media_reset();
            znet_session_set_sim_tick(g_np.session, 150);
        }
        const uint32_t epoch = (n++ << 3) | 1u;
        int32_t seat = c.local_seat;
        int32_t* const own_seat = g_rb.b.local_seat;
        if (seat) g_rb.b.local_seat = &seat;
        rb_begin_follower(epoch, 140, c.load, c.target, seat ? 0 : 1, c.flags, false);
        g_rb.b.local_seat = own_seat;
        const std::string out = ::testing::internal::GetCapturedStderr();
        unsetenv("PSX_NET_FMV_MEDIA_KF");
        netplay_media_reload_switches();
        NetplayMediaKf k{};
        netplay_media_kf_flags(&k);
        NetplayMediaView v{};
        netplay_media_view(&v);
        if (c.refused) {
            EXPECT_FALSE(psx_netplay_rb_active()) << out;
            EXPECT_NE(out.find("tessary: rb follow REFUSED epoch=" + std::to_string(epoch)),
                      std::string::npos)
                << out;
            EXPECT_NE(out.find(c.refused), std::string::npos) << out;
            EXPECT_TRUE(g_rb.nack_pending);
            // The refusal goes to the initiator as a NACK with this seat's frontier.
            EXPECT_NE(out.find("tessary: rb follow NACK epoch=" + std::to_string(epoch) +
                               " load=" + std::to_string(c.load) + " frontier="),
                      std::string::npos)
                << out;
        } else {
            ASSERT_TRUE(psx_netplay_rb_active()) << out;
            EXPECT_EQ(znet_rb_get_epoch_id(rb), epoch);
            EXPECT_EQ(k.episode, c.media_kf);
            EXPECT_EQ(k.heal, c.heal);
            if (c.heal) EXPECT_EQ(v.heal_fork, 140u);
            EXPECT_NE(out.find("media_kf=" + std::to_string(c.media_kf) + " (snaps="), std::string::npos)
                << out;
        }
        end_episode();
        g_rb.nack_pending = false;
    }
}

// A leader's BEGIN that loads below this seat's agreed watermark. The
// leader ran tick 600 on a wrong guess of this seat's input whose effect
// shows only at 620; this seat holds the leader's digests, equal through
// 616, and its watermark moved on them to 608, while the leader learned the
// real input before it held this seat's digests and corrects from 592. That
// correction is followed: the watermark only this seat's confirmations
// moved vouches for nothing the leader announced. A load below a watermark
// a commit set, or one the leader announced resolved too, is a zombie load.
TEST_F(RbSession, ACorrectionBelowAWatermarkOnlyThisSeatConfirmedIsFollowed) {
    struct Case {
        const char* what;
        void (*arrange)();
        const char* refused;  // nullptr: followed
    };
    static const auto confirmed_here_through_616 = [] {
        rb_set_agreed(592, 592);
        znet_hc_prime_after(&g_np.hc, 592);
        for (uint32_t t = 593; t <= 616; ++t) {
            znet_hc_note_local(&g_np.hc, t, t);
            znet_hc_note_peer(&g_np.hc, t, t);
        }
        rb_advance_agreed_watermark_from_hc();
        ASSERT_EQ(g_rb.agreed_through, 608u);
    };
    const Case cases[] = {
        {"watermark moved by this seat's confirmations alone", [] { confirmed_here_through_616(); }, nullptr},
        {"watermark the leader announced resolved as well",
         [] {
             confirmed_here_through_616();
             rb_apply_peer_resolved(0, 608);
         },
         "behind agreed tip=608 (zombie load)"},
        {"watermark a commit set", [] { rb_set_agreed(608, 608); }, "behind agreed tip=608 (zombie load)"},
    };
    ZNetRollback* rb = psx_netplay_rb_controller();
    int32_t seat = 1;
    int32_t* const own_seat = g_rb.b.local_seat;
    uint32_t n = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t t : {576u, 592u, 608u}) put_snap(t);
        znet_session_set_sim_tick(g_np.session, 630);
        g_rb.b.local_seat = &seat;
        ::testing::internal::CaptureStderr();
        c.arrange();
        const uint32_t epoch = (n++ << 3) | 0u;
        rb_begin_follower(epoch, 600, 592, 620, 0, 0, false);
        const std::string out = ::testing::internal::GetCapturedStderr();
        g_rb.b.local_seat = own_seat;
        if (c.refused) {
            EXPECT_FALSE(psx_netplay_rb_active()) << out;
            EXPECT_NE(out.find(c.refused), std::string::npos) << out;
        } else {
            ASSERT_TRUE(psx_netplay_rb_active()) << out;
            EXPECT_EQ(znet_rb_get_epoch_id(rb), epoch);
            EXPECT_EQ(znet_rb_get_load_tick(rb), 592u);
            EXPECT_EQ(out.find("zombie load"), std::string::npos) << out;
        }
        end_episode();
        g_rb.nack_pending = false;
        g_rb.agreed_hc_from = g_rb.agreed_hc_to = 0;
        g_rb.peer_resolved_through = 0;
        for (uint32_t& f : g_rb.peer_frontier) f = 0;
    }
}

// A verified heal keyframe episode goes live without chaining; its fork is
// then kept live in the platform mode from the tip, or, when that mode
// already kept an older tick, accepted.
TEST_F(RbSession, HealKeyframeEpisodeEndsInPlatformModeOrAccepts) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    for (const bool platform : {false, true}) {
        SCOPED_TRACE(platform);
        ::testing::internal::CaptureStderr();
        media_then_lockstep({112, 128, 144});
        if (platform) netplay_media_platform_nondet_enter(120, 125, 150, "test");
        psx_netplay_rb_request_post_fmv_heal_kf();
        ASSERT_EQ(psx_netplay_rb_begin_rewind(140, 1), 1);
        ASSERT_EQ(znet_rb_get_target_tick(rb), 128u);
        confirm_inputs(129, 140);  // confirmed far ahead: still no chain
        znet_rb_set_phase(rb, kZNetRbVerify);
        rb_ownership_on_post_match(128);
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(psx_netplay_rb_active());
        EXPECT_NE(out.find("tessary: rb post-FMV heal KF tip=128 frontier="), std::string::npos) << out;
        EXPECT_NE(out.find(" (post-FMV heal KF) — no TipHold\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("rb ownership chain"), std::string::npos) << out;
        NetplayMediaKf k{};
        netplay_media_kf_flags(&k);
        NetplayMediaView v{};
        netplay_media_view(&v);
        NetplayMediaStream st{};
        netplay_media_stream_view(&st);
        EXPECT_EQ(k.heal, 0);
        EXPECT_EQ(v.streak, 0u);
        if (!platform) {
            EXPECT_EQ(v.platform_nondet, 1);
            EXPECT_EQ(st.keep_tick, 128u);
            EXPECT_EQ(v.heal_fork, 140u);  // the last BEGIN's mismatch
            EXPECT_NE(
                out.find("tessary: rb §114 platform nondet keep-live pin=128 fork=140 live=150 — invent "
                         "off until rematch; KF stream iv=16 (post-FMV heal KF Live)\n"),
                std::string::npos)
                << out;
        } else {
            EXPECT_EQ(v.platform_nondet, 0);
            EXPECT_EQ(v.accepted_fork, 140u);
            EXPECT_NE(out.find("tessary: rb §115 platform fork accepted through=128 fork=140 (heal Live past "
                               "platform keep) — invent unlocked; no re-heal for this tip+1\n"),
                      std::string::npos)
                << out;
        }
    }
}

// After media a heal's load walks the media snapshot cadence down from
// just below the mismatch and prefers a tick a peer proved identical;
// without one it takes the first snapshot on the way.
TEST_F(RbSession, HealLoadPrefersTicksProvenIdenticalAfterMedia) {
    ::testing::internal::CaptureStderr();
    media_then_lockstep({112, 120, 128, 136});
    psx_netplay_rb_request_post_fmv_heal_kf();
    uint32_t l = 0;
    ASSERT_EQ(psx_netplay_rb_choose_load_tick(140, &l), 1);
    EXPECT_EQ(l, 136u);
    // A peer proves its snapshot of 120 equal to ours.
    rb_begin_follower((30u << 3) | 1u, 125, 120, 150, 1, kBeginMediaKf, false);
    ASSERT_TRUE(psx_netplay_rb_active());
    const uint32_t at = 120;
    ASSERT_EQ(psx_netplay_rb_media_kf_probe_match(4, fnv1a32(&at, 4)), 1);
    end_episode();
    g_rb.chain_suppress_until_tip = 0;
    NetplayMediaView v{};
    netplay_media_view(&v);
    EXPECT_EQ(v.crc_count, 1u);
    psx_netplay_rb_request_post_fmv_heal_kf();
    ASSERT_EQ(psx_netplay_rb_choose_load_tick(140, &l), 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(l, 120u);
}

// While media runs an ownership chain has one hop and 8 ticks of budget.
TEST_F(RbSession, OwnershipBudgetIsShortDuringMedia) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    ::testing::internal::CaptureStderr();
    put_snap(64);
    znet_session_set_sim_tick(g_np.session, 70);
    ASSERT_EQ(psx_netplay_rb_begin_rewind(66, 1), 1);
    gpu_write_gp1(0x08000010u);  // the movie starts
    uint32_t tip = znet_rb_get_target_tick(rb);
    put_snap(tip);
    confirm_inputs(tip + 1, tip + 7);
    znet_session_set_sim_tick(g_np.session, tip + 8);
    znet_rb_set_phase(rb, kZNetRbVerify);
    rb_ownership_on_post_match(tip);
    ASSERT_TRUE(psx_netplay_rb_active());
    EXPECT_EQ(g_rb.chain_hops, 1u);
    const uint32_t prev = tip;
    tip = znet_rb_get_target_tick(rb);
    confirm_inputs(prev + 1, tip + 7);
    znet_rb_set_phase(rb, kZNetRbVerify);
    rb_ownership_on_post_match(tip);
    const std::string out = ::testing::internal::GetCapturedStderr();
    gpu_write_gp1(0x08000000u);
    EXPECT_FALSE(psx_netplay_rb_active());
    EXPECT_NE(out.find("hops=1 span=10 (max_hops=1 max_ticks=8) → Live\n"), std::string::npos) << out;
}

// A loader that restores nothing, and one that restores a machine without
// any safe place to resume.
static int load_fails(const uint8_t*, size_t, uint32_t, uint32_t, CPUState*) { return 0; }
static int load_without_resume_pc(const uint8_t*, size_t, uint32_t, uint32_t, CPUState* cpu) {
    *cpu = CPUState{};
    return 1;
}

// A chained episode starts at the verified tip this seat pinned: its load
// restores the pin (no ring snapshot) and the session runs on from the tick
// after it. A pin that does not restore falls back to the ordinary load; a
// restored machine without a safe resume PC ends the episode. Once the pin
// holds another tick the chain is over: a load at the agreed tick is an
// ordinary episode's, from the ring, and the flag goes.
TEST_F(RbSession, AChainedEpisodeLoadsThePinnedTipWithoutASnapshot) {
    const RealignRig rig;
    ZNetRollback* rb = psx_netplay_rb_controller();
    struct Case {
        const char* name;
        int (*load)(const uint8_t*, size_t, uint32_t, uint32_t, CPUState*);
        const char* line;
        bool resumes;
        bool pin_moved_on = false;
    } cases[] = {
        {"pin", load_at_safe_pc,
         "tessary: rb ownership continue skip-snap load=%u pc=0x80010000 (pin restore; "
         "sim=%u; resume deferred)\n",
         true},
        {"fails", load_fails, "tessary: rb ownership skip-snap FAILED load=%u — fall through\n", false},
        {"no pc", load_without_resume_pc,
         "tessary: rb ownership skip-snap FAILED load=%u — no safe resume pc\n", false},
        {"pin moved on", load_at_safe_pc, "tessary: rb snap applied tick=%u pc=0x80010000 (resume deferred)\n",
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        g_rb.post_tip_hold_holdoff_t0_ms = 0;
        g_rb.rewind_cooldown_until = 0;
        g_rb.last_good_bb_pc = 0;
        rb_clear_chain();
        put_snap(64);
        znet_session_set_sim_tick(g_np.session, 70);
        ASSERT_EQ(psx_netplay_rb_begin_rewind(66, 1), 1);
        const uint32_t tip = znet_rb_get_target_tick(rb);
        // The verify pinned the tip; the ring never held it.
        auto* blob = static_cast<uint8_t*>(malloc(4));
        free(g_rb.pin_data);
        g_rb.pin_data = blob;
        g_rb.pin_cap = g_rb.pin_size = 4;
        g_rb.pin_tick = tip;
        g_rb.pin_valid = true;
        confirm_inputs(tip + 1, tip + 7);
        znet_session_set_sim_tick(g_np.session, tip + 8);
        znet_rb_set_phase(rb, kZNetRbVerify);
        rb_ownership_on_post_match(tip);
        ASSERT_TRUE(psx_netplay_rb_active());
        ASSERT_EQ(znet_rb_get_load_tick(rb), tip);
        if (c.pin_moved_on) {
            put_snap(tip);
            g_rb.pin_tick = tip + 1;
        }
        rb_enter_awaiting_baseline();
        PsxNetplayHostServices hs = rig.hs;
        hs.boot_state_load_buffer = c.load;
        netplay_set_host_services(&hs);
        EXPECT_EQ(psx_netplay_rb_try_admit(), 0);  // restores; the guest resumes later
        const std::string out = ::testing::internal::GetCapturedStderr();
        char line[200];
        std::snprintf(line, sizeof line, c.line, tip, tip + 1);
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_EQ(g_rb.pending_resume_valid, c.resumes);
        if (c.pin_moved_on) {
            EXPECT_FALSE(g_rb.skip_snap);
            EXPECT_TRUE(g_rb.episode_snap_applied);
            EXPECT_EQ(out.find("ownership continue skip-snap"), std::string::npos) << out;
        } else if (c.resumes) {
            EXPECT_EQ(znet_session_sim_tick(g_np.session), tip + 1);
            EXPECT_TRUE(g_rb.episode_snap_applied);
            EXPECT_EQ(g_rb.pending_resume_pc, 0x80010000u);
        } else {
            EXPECT_FALSE(psx_netplay_rb_active()) << out;  // the ordinary load found no snapshot either
        }
        if (std::string(c.name) == "no pc") {
            EXPECT_NE(out.find("tessary: rb episode ABORT — ownership skip-snap: no resume pc\n"),
                      std::string::npos)
                << out;
        }
        ::testing::internal::CaptureStderr();
        if (psx_netplay_rb_active()) psx_netplay_rb_abort("test", 0);
        g_rb.pending_resume_valid = g_rb.pending_load_valid = g_rb.live_realign_pending = false;
        ::testing::internal::GetCapturedStderr();
    }
}

// The peer's sealed rows of the whole span of the running episode.
static void seal_peer_rows(ZNetRollback* rb) {
    const uint32_t l = znet_rb_get_load_tick(rb), t = znet_rb_get_target_tick(rb);
    std::vector<ZNetInputFrame> rows(t - l + 1);
    for (uint32_t i = 0; i < rows.size(); ++i) {
        rows[i].tick = l + i;
        rows[i].buttons = 0xFFFF;
        rows[i].analog2 = rows[i].analog3 = 0x80;  // sticks centred
        rows[i].valid = 1;
    }
    ASSERT_EQ(znet_rb_apply_peer_seal_rows(rb, znet_rb_get_epoch_id(rb), l, t, 1, 0, rows.data(),
                                           uint32_t(rows.size())),
              1);
}

// A chained episode that replays again from the tip it began at (a
// correction came while it verified its own tip, which the pin now holds)
// reloads that tick as a replay again: the first tick is armed before the
// guest resumes, so the frame the guest runs from the restored state is that
// tick, as on the first pass.
TEST_F(RbSession, AChainedEpisodeReplayedAgainArmsItsFirstTickBeforeTheResume) {
    const RealignRig rig;
    ZNetRollback* rb = psx_netplay_rb_controller();
    ::testing::internal::CaptureStderr();
    put_snap(64);
    znet_session_set_sim_tick(g_np.session, 70);
    ASSERT_EQ(psx_netplay_rb_begin_rewind(66, 1), 1);
    const uint32_t tip = znet_rb_get_target_tick(rb);
    // The verify pinned the tip and kept it in the ring.
    put_snap(tip);
    auto* blob = static_cast<uint8_t*>(malloc(4));
    free(g_rb.pin_data);
    g_rb.pin_data = blob;
    g_rb.pin_cap = g_rb.pin_size = 4;
    g_rb.pin_tick = tip;
    g_rb.pin_valid = true;
    confirm_inputs(tip + 1, tip + 7);
    znet_session_set_sim_tick(g_np.session, tip + 8);
    znet_rb_set_phase(rb, kZNetRbVerify);
    rb_ownership_on_post_match(tip);
    ASSERT_TRUE(psx_netplay_rb_active());
    ASSERT_EQ(znet_rb_get_load_tick(rb), tip);
    ASSERT_TRUE(g_rb.skip_snap);
    // The chained episode replayed to its own tip, which the pin now holds.
    g_rb.pin_tick = znet_rb_get_target_tick(rb);
    seal_peer_rows(rb);
    rb_schedule_episode_rereplay(tip + 3);
    ASSERT_TRUE(g_rb.pending_load_valid);
    ASSERT_EQ(g_rb.pending_load_tick, tip);
    EXPECT_EQ(psx_netplay_rb_try_admit(), 0);  // restores; the guest resumes later
    const std::string out = ::testing::internal::GetCapturedStderr();
    char line[120];
    std::snprintf(line, sizeof line, "tessary: rb tip-extend snap applied tick=%u pc=0x80010000", tip);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    std::snprintf(line, sizeof line, "tessary: rb arm sim=%u ", tip + 1);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_TRUE(g_rb.pending_resume_valid);
    EXPECT_TRUE(g_rb.needs_advance);
    EXPECT_FALSE(g_rb.tip_extend_rereplay);
    EXPECT_EQ(znet_session_sim_tick(g_np.session), tip + 1);
    ::testing::internal::CaptureStderr();
    psx_netplay_rb_abort("test", 0);
    g_rb.pending_resume_valid = g_rb.pending_load_valid = false;
    ::testing::internal::GetCapturedStderr();
}

// A replay tick's audit line names the core digest and every seat's sealed
// input; the frame end's digest is the one the next tick's arm names.
TEST_F(RbWire, ReplayTicksAreAuditedAtArmAndFrameEnd) {
    const RealignRig rig;
    ZNetRollback* rb = psx_netplay_rb_controller();
    put_snap(80);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_rb_begin_rewind(95, 1), 1);
    const uint32_t l = znet_rb_get_load_tick(rb);
    seal_peer_rows(rb);
    znet_rb_set_phase(rb, kZNetRbReplay);
    g_rb.episode_snap_applied = true;
    g_rb.pending_load_valid = g_rb.pending_resume_valid = false;
    znet_session_set_sim_tick(g_np.session, l + 1);
    ASSERT_EQ(psx_netplay_rb_try_admit(), 1);  // arms l + 1
    psx_netplay_rb_finish_frame();             // and the next
    const std::string out = ::testing::internal::GetCapturedStderr();
    char want[96];
    std::snprintf(want, sizeof want, "tessary: rb audit arm sim=%u dig=", l + 1);
    const size_t arm1 = out.find(want);
    ASSERT_NE(arm1, std::string::npos) << out;
    std::snprintf(want, sizeof want, "tessary: rb audit fin sim=%u dig=", l + 1);
    const size_t fin = out.find(want);
    ASSERT_NE(fin, std::string::npos) << out;
    std::snprintf(want, sizeof want, "tessary: rb audit arm sim=%u dig=", l + 2);
    const size_t arm2 = out.find(want);
    ASSERT_NE(arm2, std::string::npos) << out;
    const auto digest = [&](size_t at) { return out.substr(out.find("dig=", at) + 4, 8); };
    const auto rest = [&](size_t at) { return out.substr(at, out.find('\n', at) - at); };
    EXPECT_EQ(digest(arm2), digest(fin));
    // dig and core are the one core digest; the seats' sealed inputs follow.
    const std::string line = rest(arm1);
    EXPECT_NE(line.find("core=" + digest(arm1) + " av=00000000 cd=00000000 cyc="), std::string::npos) << line;
    EXPECT_NE(line.find(" s0=ffff:t0:"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 20), " s1=ffff:t0:00008080") << line;
    ::testing::internal::CaptureStderr();
    psx_netplay_rb_abort("test", 0);
    ::testing::internal::GetCapturedStderr();
}

// Baselines are compared part by part once every peer's seal rows are in:
// the core, then the picture and sound, then the rest, which names its
// own parts.
TEST_F(RbWire, ABaselineMismatchNamesThePartThatDiffers) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    put_snap(80);
    const std::string ext_parts = [] {
        char t[96];
        std::snprintf(t, sizeof t, " (aux=%08x cd=%08x spad=%08x dma=%08x sio=%08x)", netplay_aux_digest(),
                      netplay_cdrom_digest(), netplay_spad_digest(), netplay_dma_digest(),
                      netplay_sio_digest());
        return std::string(t);
    }();
    struct Case {
        int part;
        std::string reason;
    } cases[] = {{0, "baseline core mismatch local=00000011 peer=00000012"},
                 {1, "baseline av mismatch local=00000021 peer=00000022"},
                 {2, "baseline ext mismatch local=00000031 peer=00000032" + ext_parts}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        g_rb.rewind_cooldown_until = 0;
        g_rb.bl_fork_cap = 0;
        znet_session_set_sim_tick(g_np.session, 100);
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(psx_netplay_rb_begin_rewind(95, 1), 1);
        seal_peer_rows(rb);
        znet_rb_set_phase(rb, kZNetRbAwaitBaseline);
        g_rb.episode_snap_applied = g_rb.local_bl_sent = g_rb.peer_bl_ok = true;
        g_rb.pending_load_valid = false;
        for (int i = 0; i < 3; ++i) g_rb.local_bl[i] = g_rb.peer_bl[i] = 0x40u + uint32_t(i);
        g_rb.local_bl[c.part] = 0x11u + 0x10u * uint32_t(c.part);
        g_rb.peer_bl[c.part] = g_rb.local_bl[c.part] + 1;
        EXPECT_EQ(psx_netplay_rb_try_admit(), 0);
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find("tessary: rb episode ABORT — " + c.reason + "\n"), std::string::npos) << out;
        EXPECT_FALSE(psx_netplay_rb_active());
        g_rb.pending_load_valid = g_rb.live_realign_pending = false;
    }
}

// An episode whose target is its load replays nothing: with the guest still
// to resume at the restored state, the verify waits for that resume.
TEST_F(RbWire, AnEmptySpanVerifiesAtTheResume) {
    g_rb.b.hc = nullptr;
    ZNetRollback* rb = psx_netplay_rb_controller();
    put_snap(80);
    ::testing::internal::CaptureStderr();
    rb_begin_follower((9u << 3) | 1u, 81, 80, 80, 1, 0, false);
    ASSERT_TRUE(psx_netplay_rb_active());
    ASSERT_EQ(znet_rb_get_target_tick(rb), 80u);
    seal_peer_rows(rb);
    znet_rb_set_phase(rb, kZNetRbAwaitBaseline);
    g_rb.episode_snap_applied = g_rb.local_bl_sent = g_rb.peer_bl_ok = g_rb.peer_bl_ready = true;
    g_rb.pending_load_valid = false;
    g_rb.pending_resume_valid = true;  // restored; the guest resumes later
    g_rb.pending_resume_pc = 0x80010000u;
    EXPECT_EQ(psx_netplay_rb_try_admit(), 0);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("tessary: rb replay empty span load=target=80 (resume_pending=1"), std::string::npos)
        << out;
    EXPECT_NE(out.find("tessary: rb empty span defer verify (flush_resume will POST)\n"), std::string::npos)
        << out;
    EXPECT_TRUE(g_rb.empty_span_verify_pending);
    EXPECT_EQ(znet_rb_get_phase(rb), uint32_t(kZNetRbReplay));  // no POST before the resume
    ::testing::internal::CaptureStderr();
    g_rb.pending_resume_valid = g_rb.empty_span_verify_pending = false;
    psx_netplay_rb_abort("test", 0);
    ::testing::internal::GetCapturedStderr();
}

// Around a movie a missing remote input is waited for, never invented, and
// the stall tag names the window that holds the match in lockstep: the
// media itself, the settle after it, the lockstep, and the desync hold of
// a lockstep whose cores never matched.
TEST_F(RbWire, AMissingInputAroundMediaWaitsWithTheWindowsTag) {
    g_rb.b.hc = nullptr;
    netplay_media_reset();
    const auto admit_at = [](uint32_t sim) {
        znet_session_set_sim_tick(g_np.session, sim);
        g_np.admitted = false;
        return np_rollback_admit();
    };
    ::testing::internal::CaptureStderr();
    gpu_write_gp1(0x08000010u);  // a 24-bit display: the movie plays
    EXPECT_EQ(admit_at(100), 0);
    EXPECT_STREQ(znet_sched_admit_stall_tag(), "fmv_media");
    gpu_write_gp1(0x08000000u);
    display_media(100, 111);
    const struct {
        uint32_t sim;
        const char* tag;
    } windows[] = {{120, "fmv_settle"}, {200, "fmv_lockstep"}, {420, "fmv_desync_hold"}};
    for (const auto& w : windows) {
        EXPECT_EQ(admit_at(w.sim), 0) << w.sim;
        EXPECT_STREQ(znet_sched_admit_stall_tag(), w.tag) << w.sim;
    }
    ::testing::internal::GetCapturedStderr();
    netplay_media_reset();
}

// The rollback host's determinism self-test, every PSX_RB_DET_SELFTEST
// ticks: a rewind of 16 ticks that nothing mispredicted, begun at a frame's
// end while no episode runs.
struct RbSelfTest : RbWire {
    void SetUp() override {
        setenv("PSX_RB_DET_SELFTEST", "32", 1);
        RbWire::SetUp();
        unsetenv("PSX_RB_DET_SELFTEST");
    }
};

TEST_F(RbSelfTest, RewindsSixteenTicksAtAFramesEnd) {
    g_rb.b.hc = nullptr;
    put_snap(80);
    ::testing::internal::CaptureStderr();
    psx_netplay_finish_frame();  // tick 100 ends
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("tessary: rb det-selftest rewind mismatch=84\n"), std::string::npos) << out;
    ASSERT_TRUE(psx_netplay_rb_active()) << out;
    EXPECT_EQ(znet_rb_get_mismatch_tick(psx_netplay_rb_controller()), 84u);
    EXPECT_EQ(znet_rb_get_corrected_slot(psx_netplay_rb_controller()), 1);
    // Not again while its episode runs, nor before 32 more ticks passed.
    ::testing::internal::CaptureStderr();
    psx_netplay_rb_abort("test", 0);
    g_rb.rewind_cooldown_until = 0;
    for (uint32_t t = 101; t < 132; ++t) {
        znet_session_set_sim_tick(g_np.session, t);
        g_np.admitted = true;
        psx_netplay_finish_frame();
    }
    out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("det-selftest"), std::string::npos) << out;
    if (psx_netplay_rb_active()) psx_netplay_rb_abort("test", 0);
}

// A peer's BEGIN that raises the target of the running episode while a
// movie holds the match in lockstep is refused: the target stays, and a
// tip hold is committed instead.
TEST_F(RbSession, AFollowedExtensionInTheLockstepKeepsTheTarget) {
    ZNetRollback* rb = psx_netplay_rb_controller();
    put_snap(64);
    znet_session_set_sim_tick(g_np.session, 70);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_rb_begin_rewind(66, 1), 1);
    const uint32_t epoch = znet_rb_get_epoch_id(rb), l = znet_rb_get_load_tick(rb),
                   u = znet_rb_get_target_tick(rb);
    netplay_media_reset();
    gpu_write_gp1(0x08000010u);  // the movie starts
    rb_begin_follower(epoch, 66, l, u + 4, 1, 0, false);
    EXPECT_EQ(znet_rb_get_target_tick(rb), u);
    znet_rb_set_phase(rb, kZNetRbTipHold);
    rb_begin_follower(epoch, 66, l, u + 4, 1, 0, false);
    gpu_write_gp1(0x08000000u);
    const std::string out = ::testing::internal::GetCapturedStderr();
    char line[160];
    std::snprintf(line, sizeof line,
                  "tessary: rb tip-extend FOLLOW REFUSED epoch=%u %u→%u — FMV lockstep (keep target)\n",
                  epoch, u, u + 4);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    std::snprintf(line, sizeof line,
                  "tessary: rb tip-extend FOLLOW REFUSED epoch=%u %u→%u — FMV lockstep (tip-hold commit)\n",
                  epoch, u, u + 4);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_FALSE(psx_netplay_rb_active());
    netplay_media_reset();
}

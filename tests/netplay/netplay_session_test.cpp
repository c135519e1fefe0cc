// The netplay session on loopback against a library session playing the
// other seat: start codes and clamps, the hub seat map, pad staging and its
// latch, the local view window, the content agreement, delay-sync
// admission with its starvation hysteresis and the catch-up budget, and the
// BIOS settlement and message tables.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "bare_peer.h"
#include "common/temp_dir.h"
#include "devices/mdec.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "disc_fingerprint.h"
#include "gpu/core/gpu.h"
#include "net/net_test_util.h"
#include "net/znet_sched.h"
#include "net/znet_session.h"
#include "netplay/netplay_bios.h"
#include "netplay/netplay_host_services.h"
#include "netplay/netplay_messages.h"
#include "netplay/netplay_rb.h"
#include "netplay/netplay_rb_state.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"

namespace {

using netplay_test::kFp;

PsxNetplayConfig base_config(int port) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.enabled = 1;
    c.transport = 2;
    std::snprintf(c.disc_fp, sizeof c.disc_fp, "%s", kFp);
    std::snprintf(c.bind, sizeof c.bind, "127.0.0.1:%d", port);
    return c;
}

struct Session : ::testing::Test {
    void TearDown() override {
        np_set_clock(nullptr);  // a test that stopped midway may have set one
        psx_netplay_shutdown();
        for (const char* v : {"PSX_NET_CATCHUP_CAP", "PSX_NET_STARVATION_ENTER_FRAMES"}) unsetenv(v);
    }
};

TEST_F(Session, StartCodesAndClamps) {
    PsxNetplayConfig c = base_config(net_test::free_port());
    // A fingerprint must be exactly 64 hex digits; empty would let any two
    // discs agree.
    for (const char* fp : {"", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde",
                           "g123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}) {
        std::snprintf(c.disc_fp, sizeof c.disc_fp, "%s", fp);
        EXPECT_EQ(psx_netplay_start(&c), -5) << fp;
        EXPECT_EQ(psx_netplay_active(), 0);
    }
    std::snprintf(c.disc_fp, sizeof c.disc_fp,
                  "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF");
    c.seat_count = 8;
    c.local_slot = 5;
    c.delay = 25;
    ASSERT_EQ(psx_netplay_start(&c), 0);
    EXPECT_EQ(psx_netplay_seat_count(), 2);
    EXPECT_EQ(psx_netplay_local_slot(), 1);
    EXPECT_EQ(psx_netplay_input_delay(), 20);
    EXPECT_STREQ(psx_netplay_transport_name(), "lan");
    EXPECT_EQ(psx_netplay_is_host(), 0);

    c.host_spectates = 1;
    c.local_slot = -3;
    c.mode = 1;
    c.delay = 3;
    ASSERT_EQ(psx_netplay_start(&c), 0);
    EXPECT_EQ(psx_netplay_seat_count(), 3);
    EXPECT_EQ(psx_netplay_local_slot(), 0);
    EXPECT_EQ(psx_netplay_input_delay(), 5);
    EXPECT_EQ(psx_netplay_is_host(), 1);

    c.enabled = 0;
    EXPECT_EQ(psx_netplay_start(&c), -1);
    EXPECT_EQ(psx_netplay_start(nullptr), -1);
}

// A title netplay profile that the session's mods did not commit refuses
// the start; a rollback start names its mode and the program it runs.
TEST_F(Session, StartRefusesAnUncommittedTitleProfileAndAnnouncesRollback) {
    PsxNetplayHostServices services{};
    services.psx_mod_netplay_profile_uncommitted = [] { return 1; };
    netplay_set_host_services(&services);
    PsxNetplayConfig c = base_config(net_test::free_port());
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_netplay_start(&c), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "tessary: title netplay profile was not committed\n");
    EXPECT_EQ(psx_netplay_active(), 0);
    netplay_set_host_services(nullptr);

    c.mode = 1;
    c.delay = 6;
    c.prediction = 7;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_start(&c), 0);
    err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("tessary: netplay mode=rollback (D=6 P=7 invent+contract)\n"), std::string::npos)
        << out;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    struct stat st {};
    ASSERT_EQ(stat(self, &st), 0);
    EXPECT_NE(err.find(std::string("tessary: rb binary path=") + self + " size=" +
                       std::to_string(st.st_size) + " (same game version + digests; per-peer PGO OK)\n"),
              std::string::npos)
        << err;
}

TEST_F(Session, LanBindFailureReleasesTheSessionAndNamesThePort) {
    const int port = net_test::free_port();
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    PsxNetplayConfig c = base_config(port);
    EXPECT_EQ(psx_netplay_start(&c), -3);
    EXPECT_EQ(psx_netplay_active(), 0);
    int type = 0, err = 0;
    psx_netplay_last_start_failure(&type, &err);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(err, 98);
    close(s);

    char text[320];
    netplay_start_failure_text(-3, 1, "0.0.0.0:7777", "", 1, 98, nullptr, text, sizeof text);
    EXPECT_STREQ(text,
                 "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 98). Another program or the "
                 "operating system holds that port. Choose another port and start again.");
    netplay_start_failure_text(-3, 1, ":7777", "", 1, 5, "bad\nthing", text, sizeof text);
    EXPECT_STREQ(text, "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 5).");
    netplay_start_failure_text(-4, 1, "", "", 0, 0, nullptr, text, sizeof text);
    EXPECT_STREQ(text, "Netplay could not start the online connection.");
    netplay_start_failure_text(-2, 0, "", "", 0, 0, nullptr, text, sizeof text);
    EXPECT_STREQ(text, "This build has no netplay: it was built without the netplay library.");
    EXPECT_EQ(netplay_exit_reason_text("nope"), nullptr);
    EXPECT_STREQ(netplay_exit_reason_text("netplay_peer_disconnect"),
                 "The match ended: the other player left or stopped responding.");
    EXPECT_NE(netplay_exit_reason_text("netplay_desync"), nullptr);
    EXPECT_EQ(netplay_boot_mismatch_expired(0, 100000, 1), 0);
    EXPECT_EQ(netplay_boot_mismatch_expired(10, 20, 10), 1);
}

// Save-state folder calls seen by the sandbox test.
std::string g_root, g_configured;
const char* fake_root() { return g_root.c_str(); }
void fake_configure(const char* root, uint32_t, uint32_t, const char*, uint32_t) { g_configured = root; }

std::string bound(int slot) {
    const char* p = nullptr;
    memcard_debug_info(slot, &p, nullptr, nullptr, nullptr);
    return p ? p : "";
}

TEST_F(Session, GuestSandboxIsRestoredAtShutdown) {
    test_common::TempDir dir("np_sandbox");
    g_root = (dir.path() / "states").string();
    PsxNetplayHostServices services{};
    services.savestate_root_dir = fake_root;
    services.savestate_configure = fake_configure;
    netplay_set_host_services(&services);
    const std::string card1 = (dir.path() / "mine1.mcd").string(),
                      card2 = (dir.path() / "mine2.mcd").string();
    memcard_rebind_path(0, card1.c_str());
    memcard_rebind_path(1, card2.c_str());

    PsxNetplayConfig c = base_config(net_test::free_port());
    c.local_slot = 1;
    ASSERT_EQ(psx_netplay_start(&c), 0);
    psx_netplay_bind_guest_saves();
    EXPECT_EQ(g_configured, g_root + "/netplay");
    EXPECT_EQ(bound(0), g_root + "/netplay/card1.mcd");
    EXPECT_EQ(bound(1), g_root + "/netplay/card2.mcd");
    psx_netplay_shutdown();
    EXPECT_EQ(g_configured, g_root);
    EXPECT_EQ(bound(0), card1);
    EXPECT_EQ(bound(1), card2);
    netplay_set_host_services(nullptr);
    memcard_rebind_path(0, nullptr);
    memcard_rebind_path(1, nullptr);
}

// The rollback driver's snapshots and media keyframes carry the save
// states' integrity words; binding the CPU (after the save states are
// configured) takes them, so a keyframe host never finds them unset.
TEST_F(Session, BindingTheCpuTakesTheSaveStateIntegrityWords) {
    PsxNetplayHostServices services{};
    services.savestate_get_integrity = [](uint32_t* bios, uint32_t* entry) {
        *bios = 0x1234ABCDu;
        *entry = 0x80010000u;
    };
    netplay_set_host_services(&services);
    PsxNetplayConfig c = base_config(net_test::free_port());
    c.mode = 1;
    ASSERT_EQ(psx_netplay_start(&c), 0);
    CPUState cpu{};
    psx_netplay_bind_cpu(&cpu);
    ASSERT_NE(g_rb.b.bios_word, nullptr);
    EXPECT_EQ(*g_rb.b.bios_word, 0x1234ABCDu);
    EXPECT_EQ(*g_rb.b.entry_word, 0x80010000u);
    psx_netplay_bind_cpu(nullptr);
    psx_netplay_shutdown();
    netplay_set_host_services(nullptr);
}

// Ending a match leaves nothing of it to steer the machine: the overlay
// loader forgets its misses and the interrupt check its resume point.
TEST_F(Session, ShutdownForgetsOverlayMissesAndResumeLatches) {
    static int cleared = 0;
    cleared = 0;
    PsxNetplayHostServices services{};
    services.overlay_loader_clear_lazy_miss = [] { ++cleared; };
    netplay_set_host_services(&services);
    PsxNetplayConfig c = base_config(net_test::free_port());
    ASSERT_EQ(psx_netplay_start(&c), 0);
    cleared = 0;
    g_psx_irq_last_check_pc = 0x80012340u;
    psx_netplay_shutdown();
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(psx_last_irq_check_pc(), 0u);
    netplay_set_host_services(nullptr);
}

TEST(NetplayHubMap, SeatsFromLobbySeats) {
    struct Case {
        int seats, n;
        int32_t lobby[2];
        int rc, error;
        int32_t out[2];
    };
    const Case cases[] = {
        {3, 2, {1, 2}, 0, 0, {1, 2}}, {3, 2, {0, 1}, -1, 2, {}}, {3, 2, {1, 1}, -1, 3, {}},
        {3, 1, {1, 0}, -1, 4, {}},    {3, 0, {1, 2}, -1, 1, {}},
    };
    for (const Case& c : cases) {
        int32_t out[2] = {-1, -1};
        int error = -1;
        EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, c.seats, 0, c.lobby, c.n, out, &error), c.rc);
        EXPECT_EQ(error, c.error);
        if (c.rc == 0) {
            EXPECT_EQ(out[0], c.out[0]);
            EXPECT_EQ(out[1], c.out[1]);
        }
    }
    // With the host spectating, lobby seat 0 plays session seat 1.
    const int32_t lobby[2] = {0, 1};
    int32_t out[2];
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 3, 1, lobby, 2, out, nullptr), 0);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_STREQ(psx_ice_hub_map_error_text(3), "two connections for one seat");
    EXPECT_STREQ(psx_ice_hub_map_error_text(9), "unknown");
}

// A library session in seat 1 as the other machine.
struct Match : Session {
    ZNetSession* peer = nullptr;
    static inline uint16_t peer_buttons = 0xFFFF;
    static void sample(uint32_t tick, ZNetWireFrame* f, void*) {
        *f = ZNetWireFrame{};
        f->tick = tick;
        f->len = 8;
        f->payload[0] = uint8_t(peer_buttons);
        f->payload[1] = uint8_t(peer_buttons >> 8);
        for (int i = 2; i < 6; ++i) f->payload[i] = 0x80;
        f->valid = 1;
    }
    static void publish(uint32_t, const ZNetWireFrame*, int, void*) {}
    void start(int delay = 2, int mode = 0) {
        const int p0 = net_test::free_port(), p1 = net_test::free_port();
        PsxNetplayConfig c = base_config(p0);
        c.delay = delay;
        c.mode = mode;
        std::snprintf(c.peer, sizeof c.peer, "127.0.0.1:%d", p1);
        ASSERT_EQ(psx_netplay_start(&c), 0);
        peer = netplay_test::start_bare_peer(1, delay, p1, p0, sample, publish);
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(psx_netplay_is_running());
        // The peer here is a bare library session that takes no part in
        // the memory-card agreement (its own tests cover it).
        g_np_barrier.cards_settled = true;
    }
    void TearDown() override {
        if (peer) znet_session_destroy(peer);
        peer_buttons = 0xFFFF;
        Session::TearDown();
    }
    // Agrees the content for the local side as the peer would.
    static void agree() {
        for (int i = 0; i < 4; ++i)
            psx_netplay_content_note(0x504D4431u, g_np_content.w[2 * i], g_np_content.w[2 * i + 1], 3, 1, 4,
                                     i);
    }
};

TEST_F(Match, FirstSampleOfATickIsSentAndTheLiveOneMoves) {
    start();
    PsxNetPad first{0xFFDF, 0x80, 0x80, 0x80, 0x80, 0, 0}, second{0xBFFF, 0x80, 0x80, 0x80, 0x80, 0, 0};
    psx_netplay_stage_local(&first);
    EXPECT_EQ(psx_netplay_needs_local_sample(), 0);
    psx_netplay_stage_local(&second);
    ZNetWireFrame f{};
    np_sample_local(7, &f, nullptr);
    EXPECT_EQ(f.tick, 7u);
    EXPECT_EQ(f.len, 8);
    EXPECT_EQ(f.payload[0] | (f.payload[1] << 8), 0xFFDF);
    uint16_t live = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(&live), 1);
    EXPECT_EQ(live, 0xBFFF);
    // The next frame latches anew.
    psx_netplay_finish_frame();
    EXPECT_EQ(psx_netplay_needs_local_sample(), 1);
    psx_netplay_stage_local(nullptr);
    np_sample_local(8, &f, nullptr);
    EXPECT_EQ(f.payload[0] | (f.payload[1] << 8), 0xFFFF);
    EXPECT_EQ(f.payload[6], 1);  // the neutral pad is analog
}

// In rollback mode the produced tip of a tick carries the latest sample,
// not the first one latched.
TEST_F(Match, RollbackTipCarriesTheLatestSample) {
    start(2, 1);
    const uint32_t t = znet_session_sim_tick(g_np.session);
    PsxNetPad first{0xFFDF, 0x80, 0x80, 0x80, 0x80, 0, 1}, second{0xBFFF, 0x80, 0x80, 0x80, 0x80, 0, 1};
    psx_netplay_stage_local(&first);
    psx_netplay_stage_local(&second);
    np_rb_produce_local_tip_for_sim(t);
    ZNetWireFrame f{};
    // The sample goes out for the tick the input delay puts it at.
    const uint32_t sent = t + uint32_t(znet_session_committed_delay(g_np.session));
    ASSERT_EQ(znet_session_peek_input(g_np.session, g_np.local_seat, sent, &f), 1);
    EXPECT_EQ(f.payload[0] | (f.payload[1] << 8), 0xBFFF);
    EXPECT_EQ(psx_netplay_needs_local_sample(), 0);  // latched for the tick
}

TEST_F(Match, LocalViewAnswersFromTick36To108) {
    start();
    znet_session_set_sim_tick(g_np.session, 100);
    psx_netplay_present_local_view(0, 0, 320, 240);
    psx_netplay_present_local_view(1000, 0, 100, 10);  // outside VRAM: ignored
    uint32_t x, y, w, h;
    for (uint32_t t : {36u, 100u, 108u}) {
        znet_session_set_sim_tick(g_np.session, t);
        EXPECT_EQ(psx_netplay_local_view(320, 240, &x, &y, &w, &h), 1) << t;
        EXPECT_EQ(w, 320u);
    }
    for (uint32_t t : {35u, 109u}) {
        znet_session_set_sim_tick(g_np.session, t);
        EXPECT_EQ(psx_netplay_local_view(320, 240, &x, &y, &w, &h), 0) << t;
    }
    znet_session_set_sim_tick(g_np.session, 100);
    EXPECT_EQ(psx_netplay_local_view(300, 240, &x, &y, &w, &h), 0);  // wider than the frame
}

// A peer whose remote lead is 4 or more past its input delay shows the
// shared frame, holds that 60 ticks, and returns to its own view once the
// lead is below 2 past the delay; a hold left far ahead by a rollback is
// pulled back to 60 ticks.
TEST_F(Match, OwnViewIsShedWhileThisPeerIsBehind) {
    start(2);
    ZNetWireFrame f{};
    f.tick = 300;
    f.len = 8;
    f.valid = 1;
    znet_ring_store(&g_np.session->remote[1], &f);
    struct Step {
        uint32_t sim;
        int shed;
    };
    const Step steps[] = {
        {297, 0},  // lead 3: 1 past the delay
        {294, 1},  // lead 6: shed, held to 354
        {299, 1},  // caught up, the hold still runs
        {150, 1},  // a hold 204 ahead comes back to 210
        {299, 0},  // past 210 and caught up
    };
    testing::internal::CaptureStderr();
    for (const Step& st : steps) {
        znet_session_set_sim_tick(g_np.session, st.sim);
        EXPECT_EQ(psx_netplay_local_view_shed(), st.shed) << st.sim;
    }
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("tessary: netplay own view SHED: this peer is behind, presenting the shared frame "
                       "(sim=294 remote_lead=6 D=2; 1 checks shed)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("tessary: netplay own view restored: caught up (sim=299 remote_lead=1 D=2; 3 checks shed)"),
              std::string::npos)
        << out;
}

// After a rollback load the local seat's port keeps a button pressed when
// either the player's sample or the restored port has it pressed.
TEST_F(Match, HeldButtonsSurviveARollbackLoad) {
    start();
    const int port = psx_netplay_seat_port(&g_np.ports, g_np.local_seat);
    ASSERT_GE(port, 0);
    struct Case {
        uint16_t sample, restored, shown;
    } cases[] = {
        {0xFFF7, 0xFFFF, 0xFFF7},  // Start held, restored released: pressed again
        {0xFFFF, 0xFFF7, 0xFFF7},  // released now, pressed in the restored state: stays
        {0xBFFF, 0xFFDF, 0xBFDF},  // one each: both pressed
    };
    for (const Case& c : cases) {
        psx_netplay_finish_frame();
        PsxNetPad pad{c.sample, 0x80, 0x80, 0x80, 0x80, 0, 1};
        psx_netplay_stage_local(&pad);
        sio_set_pad_state_slot(port, c.restored);
        psx_netplay_on_rb_snap_loaded();
        EXPECT_EQ(sio_get_pad_buttons_slot(port), c.shown) << std::hex << c.sample << " " << c.restored;
    }
}

TEST_F(Match, ContentMismatchIsReportedOnceAndNeverAdmits) {
    start();
    EXPECT_EQ(psx_netplay_poll_admit(), 0);
    EXPECT_STREQ(znet_sched_admit_stall_tag(), "content_agreement");
    // Not an announcement, from the local seat, from outside the match.
    EXPECT_EQ(psx_netplay_content_note(1, 0, 0, 3, 1, 4, 0), 0);
    EXPECT_EQ(psx_netplay_content_note(0x504D4431u, 0, 0, 3, 0, 4, 0), 1);
    EXPECT_EQ(psx_netplay_content_note(0x504D4431u, 0, 0, 3, 5, 4, 0), 1);
    EXPECT_FALSE(g_np_content.mismatch);
    // Matching words with the mismatch bit still mismatch.
    testing::internal::CaptureStderr();
    psx_netplay_content_note(0x504D4431u, g_np_content.w[4], g_np_content.w[5], 3, 1, 4, 0x82);
    psx_netplay_content_note(0x504D4431u, 1, 2, 3, 1, 4, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line =
        "tessary: LAN content differs between peers; choose matching mods, options and media before "
        "restarting.\n";
    EXPECT_NE(err.find(line), std::string::npos);
    EXPECT_EQ(err.find(line), err.rfind(line));
    for (int i = 0; i < 20; ++i) {
        znet_session_pump(peer);
        EXPECT_EQ(psx_netplay_poll_admit(), 0);
    }
    EXPECT_STREQ(znet_sched_admit_stall_tag(), "content_mismatch");
}

TEST_F(Match, AgreedMatchAdmitsInLockstepAndCommitsDigests) {
    start();
    agree();
    int admitted = 0;
    for (int i = 0; i < 3000 && admitted < 10; ++i) {
        znet_session_pump(peer);
        if (znet_session_try_admit(peer, znet_session_sim_tick(peer))) znet_session_advance(peer);
        if (psx_netplay_poll_admit()) {
            ++admitted;
            psx_netplay_finish_frame();
        }
        usleep(500);
    }
    EXPECT_EQ(admitted, 10);
    EXPECT_EQ(psx_netplay_sim_tick(), 10u);
}

TEST_F(Match, FirstCoreDivergenceEndsTheMatchWithAnExitReason) {
    start();
    agree();
    EXPECT_EQ(psx_netplay_exit_tag(), nullptr);
    znet_hc_note_local(&g_np.hc, 0, 0x1111u);
    znet_hc_note_peer(&g_np.hc, 0, 0x2222u);
    testing::internal::CaptureStderr();
    np_check_core_diverge();
    np_check_core_diverge();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "tessary: rb FIRST CORE DIVERGE sim=0 local=00001111 peer=00002222";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line), err.rfind(line));
    ASSERT_NE(psx_netplay_exit_tag(), nullptr);
    EXPECT_STREQ(psx_netplay_exit_tag(), "netplay_desync");
    // Nothing more is admitted, however the peer's inputs arrive.
    for (int i = 0; i < 50; ++i) {
        znet_session_pump(peer);
        if (znet_session_try_admit(peer, znet_session_sim_tick(peer))) znet_session_advance(peer);
        EXPECT_EQ(psx_netplay_poll_admit(), 0);
        usleep(500);
    }
}

// A tick of full-motion video (24-bit display with the MDEC decoding) sends
// no commit; either alone does.
TEST_F(Match, NoCommitDuringFullMotionVideo) {
    start();
    agree();
    CPUState cpu{};
    g_np_cpu = &cpu;
    struct Case {
        bool depth24, mdec, sent;
    } cases[] = {{false, false, true}, {true, false, true}, {false, true, true}, {true, true, false}};
    uint32_t t = 5;
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        gpu_write_gp1(c.depth24 ? 0x08000010u : 0x08000000u);
        mdec_last_color_decode_cycle = c.mdec ? psx_get_cycle_count() : MDEC_NEVER_DECODED;
        np_emit_frame_commit(++t);
        uint32_t d = 0;
        EXPECT_EQ(znet_hc_local_digest(&g_np.hc, t, &d) != 0, c.sent) << c.depth24 << c.mdec;
    }
    testing::internal::GetCapturedStderr();
    gpu_write_gp1(0x08000000u);
    mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
    g_np_cpu = nullptr;
}

// Every tick's commit carries the core digest; only ticks 0, 32, 64 ... add
// the device parts (and print them).
TEST_F(Match, CommitsCarryDevicePartsOnlyEveryThirtySecondTick) {
    start();
    agree();
    CPUState cpu{};
    g_np_cpu = &cpu;
    testing::internal::CaptureStderr();
    for (uint32_t t = 0; t <= 32; ++t) np_emit_frame_commit(t);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tessary: rb live dig local sim=0 "), std::string::npos) << err;
    EXPECT_NE(err.find("tessary: rb live dig local sim=32 "), std::string::npos) << err;
    EXPECT_EQ(err.find("sim=31 "), std::string::npos) << err;
    EXPECT_EQ(err.find("sim=1 "), std::string::npos) << err;
    std::map<uint32_t, uint32_t> sent;
    for (int i = 0; i < 200 && sent.size() < 33; ++i) {
        // Commits ride the confirmations this side's pump sends.
        znet_session_pump(g_np.session);
        znet_session_pump(peer);
        uint32_t tick, digest;
        while (znet_session_take_rb_frame_commit(peer, &tick, &digest)) sent[tick] = digest;
        usleep(500);
    }
    ASSERT_EQ(sent.size(), 33u);
    // A peer agreeing through tick 30 and disagreeing at tick 31 shows that
    // tick's device parts as zero.
    for (uint32_t t = 0; t <= 30; ++t) znet_hc_note_peer(&g_np.hc, t, sent[t]);
    znet_hc_note_peer(&g_np.hc, 31, sent[31] ^ 1u);
    testing::internal::CaptureStderr();
    np_check_core_diverge();
    err = testing::internal::GetCapturedStderr();
    g_np_cpu = nullptr;
    EXPECT_NE(err.find("FIRST CORE DIVERGE sim=31"), std::string::npos) << err;
    EXPECT_NE(err.find("av=00000000 cd=00000000 spu=00000000 mdec=00000000 aux=00000000"), std::string::npos)
        << err;
}

TEST_F(Match, StarvationLatchesAfterFourMissesAndClearsAtLeadD) {
    start();
    agree();
    // Past the first 60 ticks, with no input from the peer: every admission
    // fails.
    znet_session_set_sim_tick(g_np.session, 100);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(psx_netplay_poll_admit(), 0);
    EXPECT_FALSE(g_np_starve.starving);
    EXPECT_EQ(psx_netplay_poll_admit(), 0);
    EXPECT_TRUE(g_np_starve.starving);
    // The peer catches up to a lead of D (its tip two ticks ahead): three
    // frames at that lead unlatch.
    znet_session_set_sim_tick(peer, 100);
    for (int i = 0; i < 200 && psx_netplay_remote_lead() < 2; ++i) {
        znet_session_try_admit(peer, 100);
        znet_session_pump(peer);
        psx_netplay_pump();
        usleep(1000);
    }
    ASSERT_GE(psx_netplay_remote_lead(), 2);
    EXPECT_EQ(psx_netplay_poll_admit(), 0);
    EXPECT_EQ(psx_netplay_poll_admit(), 0);
    EXPECT_TRUE(g_np_starve.starving);
    psx_netplay_poll_admit();
    EXPECT_FALSE(g_np_starve.starving);
}

TEST_F(Match, CatchupBudgetNeedsACap) {
    start();
    EXPECT_EQ(psx_netplay_catchup_budget(), 0);
    setenv("PSX_NET_CATCHUP_CAP", "8", 1);
    // The peer runs twelve ticks ahead of a delay of two.
    znet_session_set_sim_tick(peer, 10);
    for (int i = 0; i < 200 && psx_netplay_remote_lead() < 12; ++i) {
        znet_session_try_admit(peer, 10);
        znet_session_pump(peer);
        psx_netplay_pump();
        usleep(1000);
    }
    ASSERT_EQ(psx_netplay_remote_lead(), 12);
    EXPECT_EQ(psx_netplay_catchup_budget(), 8);
    // A run of unpaced frames is named when it starts and when the budget
    // is spent. Eight extra frames a vsync: after them a frame is paced,
    // and the next vsync has the eight again.
    testing::internal::CaptureStderr();
    psx_netplay_catchup_consume_frame();
    psx_netplay_catchup_consume_frame();
    EXPECT_EQ(psx_netplay_catchup_budget(), 6);
    for (int i = 0; i < 6; ++i) psx_netplay_catchup_consume_frame();
    EXPECT_EQ(psx_netplay_catchup_budget(), 0);
    EXPECT_EQ(psx_netplay_catchup_budget(), 8);
    psx_netplay_catchup_consume_frame();
    unsetenv("PSX_NET_CATCHUP_CAP");
    EXPECT_EQ(psx_netplay_catchup_budget(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tessary: netplay catch-up: running unpaced (sim=0 remote_lead=12 D=2 cap=8)"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("tessary: netplay catch-up done: 9 frame(s) unpaced in "), std::string::npos) << err;
    EXPECT_NE(err.find(" ms, at most 8 in one vsync (sim=0)"), std::string::npos) << err;
}

// The silent-peer check is never switched off once the match boots: at the
// prediction cap it keeps its time-out, during the boot it allows more.
TEST_F(Match, LivenessTimeoutIsNeverOff) {
    start();
    znet_session_set_sim_tick(g_np.session, 100);
    struct Case {
        const char* tag;
        uint32_t tick;
        int ms;
    } cases[] = {{"", 100, 1500},
                 {"pcap_freeze", 100, 1500},
                 {"boot_tip_wait", 100, 3000},
                 {"boot_dig0_wait", 100, 3000},
                 {"", 10, 3000}};
    for (const Case& c : cases) {
        znet_session_set_sim_tick(g_np.session, c.tick);
        znet_sched_set_admit_stall(c.tag);
        EXPECT_EQ(psx_netplay_running_liveness_timeout_ms(), c.ms) << c.tag << " " << c.tick;
    }
    znet_sched_clear_admit_stall();
    // A BYE counts however long the time-out.
    ASSERT_EQ(znet_session_send_bye(peer), 0);
    for (int i = 0; i < 100 && !psx_netplay_peer_disconnected(1); ++i) {
        psx_netplay_pump();
        usleep(1000);
    }
    EXPECT_EQ(psx_netplay_peer_disconnected(1), 1);
}

uint64_t g_fake_ms = 1000;
uint64_t liveness_fake_clock() { return g_fake_ms; }

// A rollback match whose machines disagree: repaired (agreement resumes
// for sixteen ticks after the last mismatch) the watch closes; unhealed
// 360 ticks of play after the mismatched tick the match ends with the
// divergence reason, in less host time than its other limit.
TEST_F(Match, UnhealedDivergenceEndsARollbackMatch) {
    np_set_clock(liveness_fake_clock);
    start(5, 1);
    agree();
    testing::internal::CaptureStderr();
    auto diverge_at = [&](uint32_t t, uint32_t sim) {
        znet_session_set_sim_tick(g_np.session, sim);
        znet_hc_note_local(&g_np.hc, t, 0x1111u + t);
        znet_hc_note_peer(&g_np.hc, t, 0x2222u + t);
        np_divergence_watch();
    };
    // Agreement after a repair that loaded below the fork and replayed:
    // the frontier jumps past it, then the agreed ticks follow.
    auto repair = [&](uint32_t through, uint32_t from, uint32_t to, uint32_t sim) {
        znet_session_set_sim_tick(g_np.session, sim);
        znet_hc_prime_after(&g_np.hc, through);
        np_divergence_watch();
        for (uint32_t t = from; t <= to; ++t) {
            znet_hc_note_local(&g_np.hc, t, t);
            znet_hc_note_peer(&g_np.hc, t, t);
            np_divergence_watch();
        }
    };
    auto at_sim = [&](uint32_t sim) {
        znet_session_set_sim_tick(g_np.session, sim);
        np_divergence_watch();
    };
    diverge_at(0, 10);
    EXPECT_EQ(psx_netplay_divergence_open(), 1);
    g_fake_ms += 3000;
    repair(40, 41, 56, 60);
    EXPECT_EQ(psx_netplay_divergence_open(), 0);
    g_fake_ms += 60000;  // host time alone ends nothing
    at_sim(2000);
    EXPECT_EQ(psx_netplay_exit_tag(), nullptr);

    // Healed only just before the limit: a peer leaving soon after still
    // leaves over the divergence, later it does not.
    diverge_at(2001, 2010);
    repair(2350, 2351, 2367, 2345);
    EXPECT_EQ(psx_netplay_divergence_open(), 1);
    at_sim(2420);
    EXPECT_EQ(psx_netplay_divergence_open(), 1);
    at_sim(2421);
    EXPECT_EQ(psx_netplay_divergence_open(), 0);

    // At the limit with agreement resumed but not yet long enough, the copy
    // waits a little longer for it.
    diverge_at(3000, 3010);
    repair(3350, 3351, 3355, 3355);
    at_sim(3360);
    at_sim(3419);
    EXPECT_EQ(psx_netplay_exit_tag(), nullptr);
    repair(3355, 3356, 3367, 3419);
    EXPECT_EQ(psx_netplay_exit_tag(), nullptr);

    // A divergence that no repair heals.
    diverge_at(4000, 4005);
    g_fake_ms += 6000;
    at_sim(4359);
    EXPECT_EQ(psx_netplay_exit_tag(), nullptr);
    at_sim(4360);
    const std::string err = testing::internal::GetCapturedStderr();
    np_set_clock(nullptr);
    ASSERT_NE(psx_netplay_exit_tag(), nullptr);
    EXPECT_STREQ(psx_netplay_exit_tag(), "netplay_desync");
    EXPECT_EQ(psx_netplay_divergence_open(), 1);
    EXPECT_NE(err.find("tessary: netplay divergence at tick 0 — repairing (local=00001111 peer=00002222)"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("tessary: netplay divergence at tick 0 healed (agreed through 56, 3000 ms)"),
              std::string::npos)
        << err;
    EXPECT_NE(
        err.find("tessary: netplay divergence at tick 4000 not healed within 360 ticks (last mismatch at "
                 "tick 4000, 6000 ms) — ending the match"),
        std::string::npos)
        << err;
    EXPECT_EQ(psx_netplay_poll_admit(), 0);
}

// Repairs slow play down: a divergence that none heals ends the match
// seven seconds of host time after it was seen, however few ticks were
// played meanwhile, media or not; agreement that has resumed by then gets a second more,
// and a copy that healed within that second takes a peer leaving soon after
// as leaving over the divergence.
TEST_F(Match, UnhealedDivergenceEndsWithinSevenSecondsOfHostTime) {
    np_set_clock(liveness_fake_clock);
    start(5, 1);
    agree();
    testing::internal::CaptureStderr();
    auto at = [&](uint32_t sim, uint64_t ms) {
        g_fake_ms += ms;
        znet_session_set_sim_tick(g_np.session, sim);
        np_divergence_watch();
    };
    auto diverge_at = [&](uint32_t t, uint32_t sim) {
        znet_hc_note_local(&g_np.hc, t, 0x1111u + t);
        znet_hc_note_peer(&g_np.hc, t, 0x2222u + t);
        at(sim, 0);
    };
    auto agree_on = [&](uint32_t through, uint32_t from, uint32_t to, uint32_t sim) {
        znet_session_set_sim_tick(g_np.session, sim);
        znet_hc_prime_after(&g_np.hc, through);
        np_divergence_watch();
        for (uint32_t t = from; t <= to; ++t) {
            znet_hc_note_local(&g_np.hc, t, t);
            znet_hc_note_peer(&g_np.hc, t, t);
            np_divergence_watch();
        }
    };
    // Healed 6.5 s after it was seen: a peer leaving within the next 1.5 s
    // leaves over it.
    diverge_at(0, 5);
    at(40, 6500);
    agree_on(40, 41, 57, 60);
    EXPECT_EQ(psx_netplay_divergence_open(), 1);
    g_fake_ms += 1499;
    EXPECT_EQ(psx_netplay_divergence_open(), 1);
    g_fake_ms += 1;
    EXPECT_EQ(psx_netplay_divergence_open(), 0);

    // Inside media (a 24-bit display, or streamed audio a whole level
    // long) its ticks do not count, its time does. Agreement resumed but
    // not yet long enough at the limit: one more second; then the match
    // ends.
    gpu_write_gp1(0x08000010u);
    diverge_at(200, 205);
    at(700, 3000);
    EXPECT_EQ(psx_netplay_exit_tag(), nullptr);
    at(730, 3000);
    agree_on(730, 731, 735, 736);
    at(740, 1999);
    EXPECT_EQ(psx_netplay_exit_tag(), nullptr);
    diverge_at(741, 742);  // it forks again
    gpu_write_gp1(0x08000000u);
    ASSERT_NE(psx_netplay_exit_tag(), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    np_set_clock(nullptr);
    EXPECT_STREQ(psx_netplay_exit_tag(), "netplay_desync");
    EXPECT_EQ(psx_netplay_divergence_open(), 1);
    EXPECT_NE(err.find("tessary: netplay divergence at tick 200 not healed within 7000 ms (last mismatch at "
                       "tick 741, 542 ticks played) — ending the match"),
              std::string::npos)
        << err;
    EXPECT_EQ(psx_netplay_poll_admit(), 0);
}

// A delay-sync host whose ticks take far longer than the console's frame
// while it waits for the peer raises the delay to what that pace needs (in
// lockstep the ticks come in bursts: one waits the round trip, the next
// follows at once); at the console's pace, or after one long stall, it
// keeps it.
TEST_F(Match, DelaySyncHostFitsItsDelayToTheLink) {
    np_set_clock(liveness_fake_clock);
    start(2, 0);
    agree();
    // Sixty-one admissions, each tick taking the next of the pattern's
    // (duration, of it waiting) pairs.
    auto window = [&](std::vector<std::pair<uint64_t, uint64_t>> pattern) {
        for (int t = 0; t <= 60; ++t) {
            const auto [took, wait] = pattern[size_t(t) % pattern.size()];
            g_fake_ms += took - wait;
            np_delay_fit_note(false, true);
            g_fake_ms += wait;
            np_delay_fit_note(true, true);
        }
    };
    testing::internal::CaptureStderr();
    window({{17, 1}});  // the console's pace: nothing changes
    np_delay_fit_note(false, true);
    g_fake_ms += 2000;  // a peer paused for two seconds once
    window({{17, 1}});
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("delay-sync delay"), std::string::npos);
    testing::internal::CaptureStderr();
    window({{110, 108}, {0, 0}});
    window({{110, 108}, {0, 0}});  // held until the first change applies
    const std::string err = testing::internal::GetCapturedStderr();
    np_set_clock(nullptr);
    EXPECT_NE(err.find("tessary: netplay delay-sync delay 2 → 8 (55.0 ms per tick, 98% of it waiting for the "
                       "peers; rtt="),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("delay-sync delay"), err.rfind("delay-sync delay")) << err;
}

TEST(NetplayBios, Settlement) {
    const uint32_t k1001 = 0x37157331u, k5501 = 0x8D8CB7E4u;
    struct Case {
        NetplayBiosOffer o[2];
        int kind;
        int a, b;
    };
    const Case cases[] = {
        {{{1, 1, 1, 0, k1001, 1}, {1, 1, 1, 0, k1001, 0}}, 1, -1, -1},
        {{{1, 1, 1, 0, k1001, 0}, {1, 1, 1, 1, k1001, 0}}, 0, -1, -1},
        {{{1, 1, 1, 0, k1001, 1}, {1, 1, 1, 1, k1001, 0}}, 1, -1, -1},
        {{{1, 1, 1, 0, k1001, 1}, {1, 1, 1, 0, k5501, 0}}, 0, -1, -1},
        {{{1, 1, 1, 0, k1001, 1}, {1, 0, 1, 0, k5501, 0}}, 2, 0, 1},
        {{{1, 1, 1, 0, k1001, 1}, {1, 0, 0, 0, 0, 0}}, 2, 1, -1},
    };
    for (const Case& c : cases) {
        NetplayBiosVerdict v;
        netplay_bios_settle(&v, c.o, 2);
        EXPECT_EQ(v.kind, c.kind);
        EXPECT_EQ(v.seat_a, c.a);
        EXPECT_EQ(v.seat_b, c.b);
        if (v.kind == 1) {
            EXPECT_EQ(v.retail_crc, 0x37157331u);
        }
    }
    // An absent first seat and two matching dumps.
    NetplayBiosOffer three[3] = {{0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, k1001, 0}, {1, 1, 1, 0, k1001, 0}};
    NetplayBiosVerdict v;
    EXPECT_EQ(netplay_bios_settle(&v, three, 3)->kind, 0);
    three[2].can_openbios = 0;
    netplay_bios_settle(&v, three, 3);
    EXPECT_EQ(v.kind, 2);
    EXPECT_EQ(v.seat_a, 0);

    char text[200];
    const NetplayBiosOffer diff[2] = {{1, 1, 1, 0, k1001, 1}, {1, 0, 1, 0, k5501, 0}};
    netplay_bios_describe_refusal(netplay_bios_settle(&v, diff, 2), diff, 2, text, sizeof text);
    EXPECT_STREQ(
        text,
        "Players use different BIOS images (SCPH-1001 and SCPH-5501), and not everyone has OpenBIOS. Use "
        "the same BIOS dump.");
    const NetplayBiosOffer none[2] = {{1, 1, 1, 0, k1001, 1}, {1, 0, 0, 0, 0, 0}};
    netplay_bios_describe_refusal(netplay_bios_settle(&v, none, 2), none, 2, text, sizeof text);
    EXPECT_STREQ(text,
                 "A player has no usable BIOS dump for this game (or an older build), and not everyone has "
                 "OpenBIOS.");
    EXPECT_STREQ(netplay_bios_token(0), "openbios");
    EXPECT_STREQ(netplay_bios_token(1), "scph1001");
    EXPECT_STREQ(netplay_bios_token(2), "");
}

TEST(NetplayBios, CrcTexts) {
    EXPECT_EQ(netplay_bios_parse_crc(" 1a2b3c4D\n"), 0x1a2b3c4Du);
    for (const char* bad : {"1a2b3c4", "1a2b3c4d5", "1a2b3c4dx", "", " ", static_cast<const char*>(nullptr)})
        EXPECT_EQ(netplay_bios_parse_crc(bad), 0u) << (bad ? bad : "null");
    char buf[16] = "x";
    netplay_bios_format_crc(0, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    netplay_bios_format_crc(0xAB, buf, sizeof buf);
    EXPECT_STREQ(buf, "000000ab");
    netplay_bios_describe_crc(0xFF3EEB8Cu, buf, sizeof buf);
    EXPECT_STREQ(buf, "SCPH-5500");
    netplay_bios_describe_crc(0x12u, buf, sizeof buf);
    EXPECT_STREQ(buf, "BIOS 00000012");
}

// Rollback with the peer's inputs through tick 62: tick 63 runs on a
// guess, a snapshot of tick 48 is kept, and the peer's real tick 63 (pressed)
// is then on its way.
struct RollbackMatch : Match {
    void guess_tick_63() {
        start(2, 1);
        agree();
        psx_netplay_rb_boot_dig0_note_local(1);  // no machine here: both booted alike
        psx_netplay_rb_boot_dig0_note_peer(1);
        // The peer's inputs reach up to tick 62 (a tick's sample covers the
        // input delay ahead); this side is at 63.
        const uint32_t d = uint32_t(znet_session_committed_delay(peer));
        znet_session_set_sim_tick(peer, 62 - d);
        ASSERT_EQ(znet_session_prepare_local_tip(peer, 62 - d), 1);
        znet_session_set_sim_tick(g_np.session, 63);
        int admitted = 0;
        for (int i = 0; i < 500 && !admitted; ++i) {
            znet_session_pump(peer);
            admitted = psx_netplay_poll_admit();
            usleep(1000);
        }
        ASSERT_EQ(admitted, 1) << znet_sched_admit_stall_tag();
        ZNetInputFrame guess{};
        ASSERT_EQ(znet_ih_get(&g_np.history, 1, 63, &guess), 1);
        EXPECT_EQ(guess.predicted, 1);
        EXPECT_EQ(guess.buttons, 0xFFFF);
        psx_netplay_finish_frame();
        EXPECT_EQ(psx_netplay_sim_tick(), 64u);

        // A snapshot to go back to, then the peer's tick 63 arrives pressed.
        auto* blob = static_cast<uint8_t*>(malloc(4));
        ASSERT_EQ(rbe_snap_ring_store(psx_netplay_rb_ring(), 48, blob, 4), 1);
        peer_buttons = 0xFFBF;
        znet_session_set_sim_tick(peer, 63);
        ASSERT_EQ(znet_session_prepare_local_tip(peer, 63), 1);
    }
};

// Rollback: a tick whose remote input has not arrived runs on the seat's
// last input, marked as a guess; when the real input arrives and differs,
// the wire check asks the driver for an episode that loads the snapshot
// before it.
TEST_F(RollbackMatch, RollbackRunsOnAGuessAndRewindsWhenTheWireDisagrees) {
    guess_tick_63();
    if (HasFatalFailure()) return;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 500 && !psx_netplay_rb_active(); ++i) {
        znet_session_pump(peer);
        psx_netplay_pump();
        usleep(1000);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(psx_netplay_rb_active()) << err;
    ZNetRollback* rb = psx_netplay_rb_controller();
    EXPECT_EQ(znet_rb_get_mismatch_tick(rb), 63u);
    EXPECT_EQ(znet_rb_get_load_tick(rb), 48u);
    EXPECT_EQ(znet_rb_get_corrected_slot(rb), 1);
    ZNetInputFrame row{};
    ASSERT_TRUE(znet_rb_get_sealed_frame(rb, 1, 63, &row));
    EXPECT_EQ(row.buttons, 0xFFBF);  // the replay runs on the real input
    EXPECT_NE(err.find("tessary: rb wire rewind-request sim=64 t=63 slot=1 pub=ffff wire=ffbf"),
              std::string::npos)
        << err;
}

// The tip is held and a correction past it defers the extension's replay
// from the tip, taking back the admission of the live tick whose frame runs:
// that frame ends uncounted on a state the replay is to replace. No live
// tick is admitted on it meanwhile (it would be that tick's second frame,
// and every later tick of this copy a frame ahead of its peer's); when the
// peer's commit then drops the extension, the tick runs again from the
// snapshot of the tip.
TEST_F(RollbackMatch, NoLiveTickRunsOnAFrameWhoseAdmissionTheHoldTookBack) {
    guess_tick_63();
    if (HasFatalFailure()) return;
    // The hold's time limits stay far off however long the attempts below
    // take on a busy machine: this side's clock stands still meanwhile.
    g_fake_ms = znet_os_monotonic_ms();
    np_set_clock(liveness_fake_clock);
    testing::internal::CaptureStderr();
    ZNetRollback* rb = psx_netplay_rb_controller();
    ASSERT_EQ(psx_netplay_rb_begin_rewind(63, 1), 1);
    const uint32_t tip = znet_rb_get_target_tick(rb);
    znet_rb_set_phase(rb, kZNetRbVerify);
    rb_ownership_on_post_match(tip);
    ASSERT_TRUE(psx_netplay_rb_tip_holding());
    auto* blob = static_cast<uint8_t*>(malloc(4));
    ASSERT_EQ(rbe_snap_ring_store(psx_netplay_rb_ring(), tip, blob, 4), 1);

    znet_session_set_sim_tick(g_np.session, tip + 1);
    g_np.admitted = true;  // tick tip + 1's frame runs
    ASSERT_EQ(psx_netplay_rb_begin_rewind(tip + 2, 1), 1);
    np_withdraw_admission();
    ASSERT_TRUE(psx_netplay_rb_tip_hold_rereplay_pending());
    psx_netplay_finish_frame();
    EXPECT_EQ(psx_netplay_sim_tick(), tip + 1);  // uncounted
    for (int i = 0; i < 50; ++i) {
        znet_session_pump(peer);
        ASSERT_EQ(psx_netplay_poll_admit(), 0) << i;
        ASSERT_TRUE(psx_netplay_rb_tip_holding());
        usleep(1000);
    }
    EXPECT_STREQ(znet_sched_admit_stall_tag(), "tip_hold_deferred");

    g_rb.peer_commit_epoch = znet_rb_get_epoch_id(rb);
    g_rb.peer_commit_tick = tip;
    ASSERT_EQ(rb_maybe_abandon_tip_extend(), 1);
    EXPECT_FALSE(psx_netplay_rb_tip_holding());
    psx_netplay_poll_admit();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("commit clamp " + std::to_string(tip + 2) + "→" + std::to_string(tip)),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("tessary: netplay tick " + std::to_string(tip + 1) + " ran uncounted"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("tessary: rb realign queued tick=" + std::to_string(tip) + " "), std::string::npos)
        << err;
    EXPECT_TRUE(psx_netplay_rb_load_pending());
    EXPECT_EQ(psx_netplay_sim_tick(), tip + 1);
}

// After an abort the driver asks for one sweep that only promotes: the
// correction replaces the guess without an episode and is kept as a
// deferred rewind, begun by the next wire check.
TEST_F(RollbackMatch, PromoteSweepDefersTheRewind) {
    guess_tick_63();
    if (HasFatalFailure()) return;
    ZNetWireFrame w{};
    for (int i = 0; i < 500; ++i) {
        znet_session_pump(peer);
        znet_session_pump(g_np.session);
        if (znet_session_peek_remote_input(g_np.session, 1, znet_sched_wire_for_sim(63), &w) && w.valid)
            break;
        usleep(1000);
    }
    ASSERT_TRUE(w.valid);
    g_rb.promote_sweep = true;
    testing::internal::CaptureStderr();
    np_rollback_reconcile_wire();
    EXPECT_FALSE(g_rb.promote_sweep);  // taken
    EXPECT_FALSE(psx_netplay_rb_active());
    ZNetInputFrame row{};
    ASSERT_EQ(znet_ih_get(&g_np.history, 1, 63, &row), 1);
    EXPECT_EQ(row.predicted, 0);
    EXPECT_EQ(row.buttons, 0xFFBF);
    np_rollback_reconcile_wire();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(psx_netplay_rb_active()) << err;
    EXPECT_EQ(znet_rb_get_mismatch_tick(psx_netplay_rb_controller()), 63u);
    EXPECT_NE(err.find("tessary: rb deferred rewind t=63 slot=1 (completed-tick correction was promote-only"),
              std::string::npos)
        << err;
}

// The digest of a tick that ran on a guess waits for the guess to be
// confirmed, and goes out only if the confirmed input is the one the tick
// ran on: here the peer's real tick 63 was pressed where the guess held
// nothing, so the digest (of a future the match never had) is dropped.
TEST_F(RollbackMatch, AHeldDigestOfAWrongGuessIsNeverSent) {
    CPUState cpu{};
    g_np_cpu = &cpu;
    guess_tick_63();
    g_np_cpu = nullptr;
    if (HasFatalFailure()) return;
    EXPECT_EQ(znet_hc_local_digest(&g_np.hc, 63, nullptr), 0);  // held
    ZNetWireFrame w{};
    for (int i = 0; i < 500; ++i) {
        znet_session_pump(peer);
        znet_session_pump(g_np.session);
        if (znet_session_peek_remote_input(g_np.session, 1, znet_sched_wire_for_sim(63), &w) && w.valid)
            break;
        usleep(1000);
    }
    ASSERT_TRUE(w.valid);
    // The real input replaces the guess (a promote-only sweep: no episode).
    g_rb.promote_sweep = true;
    testing::internal::CaptureStderr();
    np_rollback_reconcile_wire();
    ZNetInputFrame row{};
    ASSERT_EQ(znet_ih_get(&g_np.history, 1, 63, &row), 1);
    ASSERT_EQ(row.predicted, 0);
    ASSERT_FALSE(psx_netplay_rb_active());
    np_flush_held_commits();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(znet_hc_local_digest(&g_np.hc, 63, nullptr), 0);
}

}  // namespace

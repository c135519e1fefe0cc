// The ICE branches of the netplay start: the settings taken from the
// environment and their refusals, and a start that adopts the waiting
// room's completed connection from the lobby's hand-over and plays.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "disc_fingerprint.h"
#include "net/ice_test_util.h"
#include "net/znet_session.h"
#include "netplay/lobby_fake_link.h"
#include "netplay/lobby_state.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"

namespace {

using netplay_test::kFp;
const char* const kEnv[] = {"PSX_NET_TURN_HOST", "PSX_NET_TURN_USER",       "PSX_NET_TURN_PASS",
                            "PSX_NET_TURN_PORT", "PSX_NET_ALLOW_STUN_ONLY", "PSX_NET_FORCE_TURN",
                            "PSX_NET_STUN_HOST", "PSX_NET_STUN_PORT"};

PsxNetplayConfig ice_config(int local) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.enabled = 1;
    c.transport = 1;
    c.local_slot = local;
    std::snprintf(c.disc_fp, sizeof c.disc_fp, "%s", kFp);
    return c;
}

struct IceStart : ::testing::Test {
    void SetUp() override {
        for (const char* v : kEnv) unsetenv(v);
    }
    void TearDown() override {
        psx_netplay_shutdown();
        psx_netplay_ice_stash_discard();
        for (const char* v : kEnv) unsetenv(v);
        g_lc.join.ice_launch = 0;
        g_lc.launch_pending = 0;
        g_lc.is_host = 0;
        g_il = IceLaunchHandoff{};
    }
    // Starts and answers the code with what was printed.
    int start(const PsxNetplayConfig& c, std::string* log) {
        testing::internal::CaptureStderr();
        const int rc = psx_netplay_start(&c);
        *log = testing::internal::GetCapturedStderr();
        return rc;
    }
};

TEST_F(IceStart, SettingsDecideOrRefuseTheStart) {
    std::string log;
    // No TURN server: refused unless STUN-only is allowed.
    EXPECT_EQ(start(ice_config(0), &log), -4);
    EXPECT_NE(log.find("psx_netplay: ICE STUN-only (no TURN) stun=(default):19302"), std::string::npos)
        << log;
    EXPECT_EQ(psx_netplay_active(), 0);
    setenv("PSX_NET_ALLOW_STUN_ONLY", "0", 1);
    EXPECT_EQ(start(ice_config(0), &log), -4);
    // Forced relay needs a TURN server even when STUN-only is allowed.
    setenv("PSX_NET_ALLOW_STUN_ONLY", "1", 1);
    setenv("PSX_NET_FORCE_TURN", "1", 1);
    EXPECT_EQ(start(ice_config(0), &log), -4);
    EXPECT_NE(log.find("FORCE_TURN requires Coturn credentials"), std::string::npos) << log;
    unsetenv("PSX_NET_FORCE_TURN");
    ASSERT_EQ(start(ice_config(0), &log), 0) << log;
    EXPECT_STREQ(psx_netplay_transport_name(), "ice");
    EXPECT_NE(log.find("psx_netplay: started transport=ice"), std::string::npos) << log;
    EXPECT_NE(log.find("peer=(ice)"), std::string::npos) << log;
    EXPECT_EQ(psx_netplay_ice_failed(), 0);
    psx_netplay_shutdown();

    // With TURN: the server, user and STUN override are printed, the
    // password never.
    setenv("PSX_NET_TURN_HOST", "127.0.0.1", 1);
    setenv("PSX_NET_TURN_USER", "alice", 1);
    setenv("PSX_NET_TURN_PASS", "hunter2-secret", 1);
    setenv("PSX_NET_STUN_HOST", "127.0.0.1", 1);
    setenv("PSX_NET_STUN_PORT", "3479", 1);
    unsetenv("PSX_NET_ALLOW_STUN_ONLY");
    ASSERT_EQ(start(ice_config(1), &log), 0) << log;
    EXPECT_NE(log.find("stun=127.0.0.1:3479 turn=127.0.0.1:3478 user=alice"), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
    EXPECT_EQ(std::string(g_np.turn_password), "hunter2-secret");
}

// A connected lobby gives the ICE start its TURN server: the start asks for
// credentials when the lobby holds none and takes the answer; neither the
// lobby's user name nor the password is printed.
TEST_F(IceStart, TheLobbysTurnCredentialsServeTheStart) {
    lobby_test::FakeLink link(true);
    handle_server_json(R"({"op":"welcome","player_id":"me"})");
    // The welcome's own request was refused.
    handle_server_json(R"({"op":"turn_credentials","ok":false,"error":"no_turn"})");
    link.sent();
    link.server_says(R"({"op":"turn_credentials","ok":true,"turn_host":"127.0.0.1","turn_port":3480,)"
                     R"("username":"1700000000:alice","password":"hunter2-secret","stun_host":"127.0.0.1"})");
    std::string log;
    ASSERT_EQ(start(ice_config(0), &log), 0) << log;
    auto asked = [&] {
        int n = 0;
        for (const std::string& t : link.sent()) n += t.find("get_turn_credentials") != std::string::npos;
        return n;
    };
    EXPECT_EQ(asked(), 1);
    EXPECT_NE(log.find("stun=127.0.0.1:3478 turn=127.0.0.1:3480 user=(lobby)"), std::string::npos) << log;
    EXPECT_EQ(log.find("alice"), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
    EXPECT_EQ(std::string(g_np.turn_user), "1700000000:alice");
    psx_netplay_shutdown();

    // Credentials still valid are used again without asking.
    ASSERT_EQ(start(ice_config(0), &log), 0) << log;
    EXPECT_EQ(asked(), 0);
    EXPECT_NE(log.find("turn=127.0.0.1:3480"), std::string::npos) << log;
}

// A room of the online lobby launched over ICE peer to peer: the start
// takes the ICE path whatever transport the settings name, and the match
// is recorded as the lobby's own, with its server, room and host.
TEST_F(IceStart, ALobbyRoomsIceLaunchTakesTheIcePath) {
    lobby_test::FakeLink link(true);
    handle_server_json(R"({"op":"welcome","player_id":"me"})");
    handle_server_json(R"({"op":"turn_credentials","ok":true,"turn_host":"127.0.0.1","turn_port":3480,)"
                       R"("username":"1700000000:alice","password":"pw","stun_host":"127.0.0.1"})");
    std::snprintf(g_lc.url_host, sizeof g_lc.url_host, "lobby.example");
    g_lc.url_port = 8765;
    g_lc.in_lobby = 1;
    g_lc.is_host = 1;
    g_lc.join = LobbyJoinInfo{};
    g_lc.join.valid = 1;
    g_lc.join.transport_ice = 1;
    std::snprintf(g_lc.join.lobby_id, sizeof g_lc.join.lobby_id, "L7");
    PsxNetplayConfig c = ice_config(0);
    c.transport = 0;
    std::string log;
    ASSERT_EQ(start(c, &log), 0) << log;
    EXPECT_NE(log.find("psx_netplay: lobby launch transport=ice — ICE peer-to-peer\n"), std::string::npos)
        << log;
    EXPECT_STREQ(psx_netplay_transport_name(), "ice");
    EXPECT_STREQ(g_np.connection_kind, "hosted_lobby");
    EXPECT_STREQ(g_np.lobby_server, "lobby.example:8765");
    EXPECT_STREQ(g_np.lobby_id, "L7");
    EXPECT_TRUE(g_np.lobby_host);
    psx_netplay_shutdown();

    // Outside a room the same settings play a direct match.
    g_lc.in_lobby = 0;
    c.transport = 2;
    std::snprintf(c.bind, sizeof c.bind, "127.0.0.1:0");
    ASSERT_EQ(start(c, &log), 0) << log;
    EXPECT_EQ(log.find("lobby launch transport=ice"), std::string::npos) << log;
    EXPECT_STREQ(g_np.connection_kind, "direct_ip");
    EXPECT_STREQ(g_np.lobby_id, "");
    g_lc.join = LobbyJoinInfo{};
    g_lc.is_host = 0;
}

TEST_F(IceStart, HubStartIsRefusedWithoutAHandOver) {
    PsxNetplayConfig c = ice_config(0);
    c.host_relay_ice = 1;
    std::string log;
    EXPECT_EQ(start(c, &log), -5);
    EXPECT_NE(log.find("psx_netplay: host relay over ICE refused: no ICE connection was handed over for this "
                       "launch"),
              std::string::npos)
        << log;
    // LAN transport refuses the hub outright.
    c.transport = 2;
    EXPECT_EQ(start(c, &log), -4);
    EXPECT_NE(log.find("PSX_NET_TRANSPORT=lan forces UDP"), std::string::npos) << log;
}

// The host's lobby handed over a completed agent for the guest in lobby
// seat 1; the guest's side is a library session over the other agent.
TEST_F(IceStart, HostAdoptsTheHandedOverConnectionAndPlays) {
    ZNetIceAgent *guest_agent = nullptr, *host_agent = nullptr;
    ASSERT_TRUE(net_test::connect_loopback_pair(&guest_agent, &host_agent));
    g_lc.join.ice_launch = 1;
    g_lc.launch_pending = 1;
    g_lc.is_host = 1;
    g_il.ready = 1;
    g_il.is_host = 1;
    g_il.guest_count = 1;
    g_il.entries[0].seat = 1;
    std::snprintf(g_il.entries[0].name, sizeof g_il.entries[0].name, "guest");
    g_il.entries[0].agent = host_agent;

    PsxNetplayConfig c = ice_config(0);
    c.host_relay_ice = 1;
    std::string log;
    ASSERT_EQ(start(c, &log), 0) << log;
    EXPECT_NE(log.find("psx_netplay: ICE hub lobby seat 1 -> session slot 1"), std::string::npos) << log;
    EXPECT_NE(log.find("psx_netplay: started transport=ice_hub"), std::string::npos) << log;
    EXPECT_STREQ(psx_netplay_transport_name(), "ice_hub");
    EXPECT_EQ(g_il.entries[0].agent, nullptr);  // the session owns it now
    EXPECT_EQ(psx_netplay_ice_stash_held(), 0);

    ZNetSessionConfig zc{};
    zc.seat_count = 2;
    zc.local_seat = 1;
    zc.input_delay = uint8_t(c.delay);
    zc.input_slack = 3;
    zc.session_id = 1;
    zc.magic = kZNetMagic;
    ZNetSessionCallbacks cb{};
    cb.sample_local_input = [](uint32_t tick, ZNetWireFrame* f, void*) {
        *f = ZNetWireFrame{};
        f->tick = tick;
        f->len = 8;
        f->payload[0] = f->payload[1] = 0xFF;
        f->valid = 1;
    };
    cb.publish_inputs = [](uint32_t, const ZNetWireFrame*, int, void*) {};
    ZNetSession* peer = znet_session_create(&zc, &cb);
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(znet_session_adopt_ice_agent(peer, guest_agent), 0);
    for (int i = 0; i < 3000 && !(psx_netplay_is_running() && znet_session_is_running(peer)); ++i) {
        psx_netplay_pump();
        znet_session_pump(peer);
        usleep(1000);
    }
    EXPECT_TRUE(psx_netplay_is_running());
    EXPECT_TRUE(znet_session_is_running(peer));
    psx_netplay_shutdown();
    znet_session_destroy(peer);
}

}  // namespace

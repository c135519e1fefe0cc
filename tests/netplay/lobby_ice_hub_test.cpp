// The lobby's host ICE hub: a hosting lobby client in a room that relays
// over ICE builds a connection to its seated guest through the lobby's
// signal messages (a guest-side hub stands in for the other machine), and
// the launch hands the completed connection to the netplay start.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/znet_host_ice.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_json.h"
#include "netplay/lobby_state.h"
#include "netplay/netplay_session.h"

namespace {

const char kSlots[] = R"("slots":[{"slot":0,"player_id":"p0","display_name":"H","ready":true},)"
                      R"({"slot":1,"player_id":"p1","display_name":"G","ready":true}])";

struct Outgoing {
    int code, flag;
    std::string text;
};

TEST(LobbyIceHub, HostRoomConnectsItsGuestAndHandsTheConnectionToTheLaunch) {
    psx_lobby_disconnect();
    setenv("ZNET_HOST_ICE_BIND", "127.0.0.1", 1);
    std::strcpy(g_lc.player_id, "p0");
    handle_server_json(
        (std::string(R"({"op":"joined","lobby_id":"R1","host_endpoint":"203.0.113.1:7777",)") + kSlots + "}")
            .c_str());
    ASSERT_EQ(g_lc.member_count, 2);
    // Connected (messages queue until the socket is upgraded) and hosting
    // a room whose relay runs over ICE.
    g_lc.sock = ::open("/dev/null", O_WRONLY);
    g_lc.connected = 1;
    g_lc.upgraded = 0;
    g_lc.in_lobby = 1;
    g_lc.is_host = 1;
    std::strcpy(g_lc.host_player_id, "p0");
    g_lc.match_caps.valid = 1;
    g_lc.match_caps.relay_host = 1;
    g_lc.match_caps.relay_via_ice = 1;

    ZNetHostIce* guest = znet_host_ice_create();
    std::vector<Outgoing> to_host;
    ZNetHostIcePeerRef host_peer[] = {{"p0", 0}};
    ZNetHostIceUpdate gu{};
    gu.enabled = 1;
    gu.local_seat = 1;
    gu.peers = host_peer;
    gu.peer_count = 1;
    gu.stun_host = "";
    gu.bind_address = "127.0.0.1";
    gu.send_signal = [](const char*, int code, int flag, const char* text, void* u) {
        static_cast<std::vector<Outgoing>*>(u)->push_back({code, flag, text});
        return 0;
    };
    gu.user = &to_host;

    int host_signals = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end && !znet_host_ice_peer_completed(guest, "p0")) {
        lobby_hub_pump();
        // What the host's lobby sent goes to the guest's hub.
        for (int i = 0; i < g_lc.out_count; ++i) {
            const LobbyJson m = lobby_json_parse(g_lc.out_queue[i]);
            char op[16] = "", to[40] = "";
            static char text[2100];
            text[0] = '\0';
            json_get_str(m, "op", op, sizeof op);
            if (std::strcmp(op, "signal") != 0) continue;
            json_get_str(m, "to_player_id", to, sizeof to);
            EXPECT_STREQ(to, "p1");
            json_get_str(m, "text", text, sizeof text);
            ++host_signals;
            znet_host_ice_push_signal(guest, "p0", 0, json_get_int(m, "type", 0), json_get_int(m, "flag", 0),
                                      text);
        }
        g_lc.out_count = 0;
        znet_host_ice_update(guest, &gu);
        // And the guest's reach the host's lobby as server messages.
        for (const Outgoing& o : to_host) {
            static char escaped[4200];
            json_escape(o.text.c_str(), escaped, sizeof escaped);
            handle_server_json((R"({"op":"signal","type":)" + std::to_string(o.code) + R"(,"flag":)" +
                                std::to_string(o.flag) + R"(,"from_player_id":"p1","text":")" + escaped +
                                "\"}")
                                   .c_str());
        }
        to_host.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(znet_host_ice_peer_completed(guest, "p0"), 1);
    EXPECT_GT(host_signals, 0);
    // Let the host's side see its agent complete too.
    for (int i = 0; i < 200; ++i) {
        lobby_hub_pump();
        g_lc.out_count = 0;
        znet_host_ice_update(guest, &gu);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    handle_server_json((std::string(R"({"op":"launch","relay_via":"ice","transport":"host",)"
                                    R"("host_endpoint":"203.0.113.1:7777",)") +
                        kSlots + "}")
                           .c_str());
    EXPECT_EQ(psx_lobby_launch_pending(), 1) << psx_lobby_last_error();
    ASSERT_EQ(g_il.guest_count, 1);
    EXPECT_EQ(g_il.entries[0].seat, 1);
    EXPECT_STREQ(g_il.entries[0].name, "p1");
    ASSERT_NE(g_il.entries[0].agent, nullptr);
    EXPECT_EQ(znet_ice_agent_state(g_il.entries[0].agent), uint32_t(kZNetIceCompleted));
    // The netplay start takes it from here.
    EXPECT_EQ(psx_netplay_ice_stash_from_lobby(), 1);
    EXPECT_EQ(psx_netplay_ice_stash_held(), 1);
    psx_netplay_ice_stash_discard();

    znet_host_ice_destroy(&guest);
    psx_lobby_disconnect();
    lobby_hub_pump();  // the room is gone: the hub lets go of everything
    unsetenv("ZNET_HOST_ICE_BIND");
}

// The hub hears only seated players: a spectator (a player whose last
// listing is among the spectators, even one also listed in a seat) and a
// sender outside the room are refused with one line, a seated guest is not.
TEST(LobbyIceHub, HubSignalsFromSpectatorsAndStrangersAreRefused) {
    psx_lobby_disconnect();
    setenv("ZNET_HOST_ICE_BIND", "127.0.0.1", 1);
    std::strcpy(g_lc.player_id, "p0");
    handle_server_json(
        (std::string(R"({"op":"joined","lobby_id":"R1","host_endpoint":"203.0.113.1:7777",)") +
         R"("slots":[{"slot":0,"player_id":"p0","display_name":"H"},{"slot":1,"player_id":"p1"},)"
         R"({"slot":2,"player_id":"p3"}],"spectators":[{"player_id":"p2"},{"player_id":"p3"}]})")
            .c_str());
    ASSERT_EQ(g_lc.member_count, 5);
    g_lc.sock = ::open("/dev/null", O_WRONLY);
    g_lc.connected = 1;
    g_lc.in_lobby = 1;
    g_lc.is_host = 1;
    std::strcpy(g_lc.host_player_id, "p0");
    g_lc.match_caps.valid = 1;
    g_lc.match_caps.relay_host = 1;
    g_lc.match_caps.relay_via_ice = 1;
    lobby_hub_pump();
    g_lc.out_count = 0;

    const struct {
        const char* from;
        bool refused;
    } cases[] = {{"p1", false}, {"p2", true}, {"p3", true}, {"px", true}};
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        handle_server_json(
            (std::string(R"({"op":"signal","type":131,"flag":0,"text":"x","from_player_id":")") + c.from + "\"}")
                .c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("refused (not a seated player)") != std::string::npos, c.refused) << c.from << ": " << err;
    }
    psx_lobby_disconnect();
    lobby_hub_pump();
    unsetenv("ZNET_HOST_ICE_BIND");
}

}  // namespace

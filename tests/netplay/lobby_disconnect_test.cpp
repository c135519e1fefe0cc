// A lobby connection that ends while the player hosts a room: the host
// relay gives its router port mapping back and the host ICE hub lets go of
// its connections at once, not at some later pump that may never come.
// Runs in a network namespace behind a veth pair with the Python fake
// router as the default gateway.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/temp_dir.h"
#include "net/nat_test_util.h"
#include "net/net_test_util.h"
#include "net/znet_host_ice.h"
#include "net/znet_host_relay.h"
#include "net/znet_os.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_fake_link.h"
#include "netplay/lobby_requests.h"
#include "netplay/lobby_state.h"

namespace {

using lobby_test::FakeLink;
using lobby_test::seat_members;

// The machine is 10.77.0.2 on rt0; the router is 10.77.0.1 on the veth's
// other end, the default gateway.
const char* const kRouterNet =
    "ip link add rt0 type veth peer name rt0p || { echo 'no veth'; exit 77; }; "
    "ip addr add 10.77.0.2/24 dev rt0 && ip addr add 10.77.0.1/24 dev rt0p && ip link set rt0 up && "
    "ip link set rt0p up && ip route add default via 10.77.0.1 dev rt0 && ip route add 224.0.0.0/4 dev rt0";

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The client hosts a room of two whose relay runs through the host, over
// ICE or not.
void host_relayed_room(bool over_ice) {
    g_lc.in_lobby = 1;
    g_lc.is_host = 1;
    std::strcpy(g_lc.join.lobby_id, "R1");
    std::strcpy(g_lc.host_player_id, "me");
    std::strcpy(g_lc.local_bind, "0.0.0.0:7777");
    g_lc.match_caps.valid = 1;
    g_lc.match_caps.relay_host = 1;
    g_lc.match_caps.relay_via_ice = over_ice ? 1 : 0;
    seat_members({{0, "me"}, {1, "p2"}});
}

// The server hangs up; the next pump finds the connection closed.
void server_hangs_up(FakeLink& link) {
    ::shutdown(link.server_fd(), SHUT_RDWR);
    psx_lobby_pump();
    ASSERT_EQ(0, psx_lobby_connected());
}

TEST(LobbyDisconnect, TheHostRelayAndTheIceHubAreGivenUpAtOnce) {
    ZNET_RUN_IN_NETNS(kRouterNet);
    test_common::TempDir dir("lobby-disconnect");
    const std::string log = (dir.path() / "router.log").string();
    const std::string ready = (dir.path() / "router.ready").string();
    nat_test::Child router({"python3", nat_test::script("fake_router.py"), "--gateway", "10.77.0.1", "--log",
                            log, "--ready", ready});
    ASSERT_TRUE(nat_test::wait_for([&] { return !nat_test::read_text(ready).empty(); }, 10000));
    nat_test::ManualClock clock;

    {
        // The router forwards the game port for the hosted room.
        FakeLink link(true);
        host_relayed_room(false);
        ZNetHostRelayStatus st{};
        for (int i = 0; i < 2000 && !st.advertised[0]; ++i) {
            psx_lobby_pump();
            psx_lobby_host_relay_status(&st);
            znet_os_sleep_micros(1000);
            clock.now += 20;
        }
        ASSERT_STREQ("203.0.113.77:7777", st.advertised) << nat_test::read_text(log);
        EXPECT_EQ(0, occurrences(nat_test::read_text(log), "DeletePortMapping"));
        server_hangs_up(link);
        EXPECT_EQ(1, occurrences(nat_test::read_text(log), "SOAP DeletePortMapping /dev/ctl/IPConn 7777"))
            << nat_test::read_text(log);
        psx_lobby_host_relay_status(&st);
        EXPECT_EQ(0u, st.role);
        EXPECT_STREQ("", st.endpoint);
    }
    {
        // The hub holds a connection being built to the seated guest.
        ::setenv("ZNET_HOST_ICE_BIND", "10.77.0.2", 1);
        FakeLink link(true);
        host_relayed_room(true);
        psx_lobby_pump();
        ZNetHostIceStatus hub{};
        ASSERT_EQ(1, psx_lobby_host_ice_status(&hub));
        ASSERT_EQ(1, hub.rows);
        EXPECT_STREQ("p2", hub.row[0].name);
        server_hangs_up(link);
        EXPECT_EQ(0, psx_lobby_host_ice_status(&hub));
        EXPECT_EQ(0, hub.rows);
        ::unsetenv("ZNET_HOST_ICE_BIND");
    }
}

}  // namespace

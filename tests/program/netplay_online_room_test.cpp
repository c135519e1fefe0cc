// An online room made through the host's netplay table against the test
// lobby server, in a network namespace of its own: the table's create
// opens the room with this machine's bind, a second hand-written client
// joins it, both become ready, the table's start reaches the server with
// the match settings, and the launch the server sends becomes a launch
// record that plays against the guest's bind; and the table joining a
// room a hand-written host opened.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/temp_dir.h"
#include "net/net_test_util.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_test_server.h"
#include "program/netplay_table.h"

namespace {

void pump() { psx_lobby_pump(); }

bool pump_until(const std::function<bool()>& done) {
    return lobby_test::wait_for(
        [&] {
            pump();
            return done();
        },
        10000);
}

TEST(OnlineRoom, CreateJoinReadyStartThroughTheTable) {
    using namespace lobby_test;
    ZNET_RUN_IN_NETNS("");
    NEED_SERVER();
    test_common::TempDir dir("np-online-room");
    LobbyServer server(dir.path(), {});
    ASSERT_TRUE(server.start());
    DoderoLauncherCNetplayCallbacks t{};
    ae_np_fill_table(&t, false);
    psx_lobby_disconnect();
    psx_lobby_set_display_name("Tarn");
    ASSERT_EQ(0, psx_lobby_connect(url().c_str()));
    ASSERT_TRUE(pump_until([] { return psx_lobby_player_id()[0] != 0; }));

    DoderoLauncherCSettings settings{};
    char endpoint[96] = "";
    ASSERT_EQ(0, t.create(t.user_data, "Den", endpoint, sizeof endpoint, "", &settings, 0, 0));
    EXPECT_STREQ("0.0.0.0:7777", endpoint) << "the first free game port";
    ASSERT_TRUE(pump_until([&] { return t.in_lobby(t.user_data) == 1; }));
    EXPECT_EQ(1, t.is_host(t.user_data));
    const std::string lobby_id = psx_lobby_join_info().lobby_id;
    ASSERT_FALSE(lobby_id.empty());

    RawClient vex;
    ASSERT_TRUE(vex.open(kPort));
    ASSERT_FALSE(vex.wait_op("welcome", pump).empty());
    vex.say(R"({"op":"hello","display_name":"Vex","game_name":"Skyrend"})");
    vex.say(R"({"op":"join","lobby_id":")" + lobby_id + R"(","password":"","guest_bind":"0.0.0.0:7778"})");
    ASSERT_FALSE(vex.wait_op("joined", pump).empty());
    ASSERT_TRUE(pump_until([&] { return t.member_count(t.user_data) == 2; }));

    ASSERT_EQ(0, t.set_ready(t.user_data, 1));
    vex.say(R"({"op":"set_ready","ready":true})");
    ASSERT_TRUE(pump_until([] { return psx_lobby_all_ready() == 1; }));
    ASSERT_EQ(0, t.request_start(t.user_data, &settings));
    const std::string launch = vex.wait_op("launch", pump);
    ASSERT_FALSE(launch.empty()) << server.log();
    EXPECT_NE(std::string::npos, launch.find(R"("session_bios":"openbios")")) << launch;
    ASSERT_TRUE(pump_until([&] { return t.launch_pending(t.user_data) == 1; })) << psx_lobby_last_error();

    DoderoLauncherCNetplayLaunch l{};
    ASSERT_EQ(1, t.fill_launch(t.user_data, &l));
    EXPECT_EQ(1, l.valid);
    EXPECT_EQ(0, l.slot);
    EXPECT_STREQ("127.0.0.1:7778", l.peer);
    EXPECT_NE(nullptr, std::strstr(l.bind, ":7777")) << l.bind;
    EXPECT_EQ(2, l.participants);
    EXPECT_EQ(3u, l.participant_mask);
    EXPECT_EQ(0, l.force_input_relay) << "host and guest are on different ports";

    const std::string log = server.log();
    const size_t create = log.find(R"("op":"create")");
    const size_t start = log.find(R"("op":"start")");
    ASSERT_NE(std::string::npos, create) << log;
    ASSERT_NE(std::string::npos, start) << log;
    EXPECT_LT(create, start);
    t.leave(t.user_data);
    psx_lobby_disconnect();
}

// The other side: a hand-written host opens the room and the table joins
// it as the guest, with the default guest bind, and launches against the
// host's bind once the host starts.
TEST(OnlineRoom, JoinThroughTheTableAndLaunchAsGuest) {
    using namespace lobby_test;
    ZNET_RUN_IN_NETNS("");
    NEED_SERVER();
    test_common::TempDir dir("np-online-room");
    LobbyServer server(dir.path(), {});
    ASSERT_TRUE(server.start());
    DoderoLauncherCNetplayCallbacks t{};
    ae_np_fill_table(&t, false);
    psx_lobby_disconnect();
    ASSERT_EQ(0, psx_lobby_connect(url().c_str()));
    ASSERT_TRUE(pump_until([] { return psx_lobby_player_id()[0] != 0; }));

    RawClient vex;
    ASSERT_TRUE(vex.open(kPort));
    ASSERT_FALSE(vex.wait_op("welcome", pump).empty());
    vex.say(R"({"op":"create","name":"Keep","game_name":"Skyrend","password":"pw","max_slots":2,)"
            R"("host_bind":"0.0.0.0:7777"})");
    const std::string created = vex.wait_op("created", pump);
    char lobby_id[40] = "";
    psx_lobby_json_str(created.c_str(), "lobby_id", lobby_id, sizeof lobby_id);
    ASSERT_NE('\0', lobby_id[0]) << created;

    char endpoint[96] = "";
    ASSERT_EQ(-1, t.join(t.user_data, nullptr, "pw", endpoint, sizeof endpoint));
    ASSERT_EQ(0, t.join(t.user_data, lobby_id, "pw", endpoint, sizeof endpoint));
    EXPECT_STREQ("0.0.0.0:7778", endpoint) << "an empty endpoint takes the default guest bind";
    ASSERT_TRUE(pump_until([&] { return t.in_lobby(t.user_data) == 1; })) << server.log();
    EXPECT_EQ(0, t.is_host(t.user_data));
    EXPECT_EQ(-1, t.request_start(t.user_data, nullptr)) << "only the host starts";

    ASSERT_EQ(0, t.set_ready(t.user_data, 1));
    vex.say(R"({"op":"set_ready","ready":true})");
    ASSERT_TRUE(pump_until([] { return psx_lobby_all_ready() == 1; }));
    // The launch carries the host's match settings; without them there is
    // nothing to play by.
    vex.say(R"({"op":"start","match_caps":{"v":1,"input_delay":4,"input_prediction":10,)"
            R"("session_bios":"openbios"}})");
    ASSERT_TRUE(pump_until([&] { return t.launch_pending(t.user_data) == 1; })) << psx_lobby_last_error();
    DoderoLauncherCNetplayLaunch l{};
    ASSERT_EQ(1, t.fill_launch(t.user_data, &l));
    EXPECT_EQ(1, l.slot);
    EXPECT_EQ(4, l.input_delay);
    EXPECT_STREQ("127.0.0.1:7777", l.peer);
    EXPECT_NE(nullptr, std::strstr(l.bind, ":7778")) << l.bind;
    EXPECT_EQ(2, l.participants);
    t.leave(t.user_data);
    psx_lobby_disconnect();
}

}  // namespace

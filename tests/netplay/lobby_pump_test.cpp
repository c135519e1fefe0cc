// The lobby pump over a stand-in connection, each test in its own network
// namespace: the host's endpoint advertisement, the ICE latency probe (on a
// fake agent) with its path reports and latency signals, the UDP latency
// probe to the room's host, and the hand-over of ICE agents to the game
// session with its expiry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "net/net_test_util.h"
#include "net/turn_server.h"
#include "net/znet_nat_clock.h"
#include "net/znet_rtt_probe.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_fake_link.h"
#include "netplay/lobby_requests.h"
#include "netplay/lobby_state.h"
#include "netplay/lobby_test_server.h"

namespace {

using lobby_test::FakeLink;
using lobby_test::seat_members;

// Counts the messages that contain the part, not its occurrences: a text holding it twice still
// counts once.
int count_of(const std::vector<std::string>& texts, const std::string& part) {
    return static_cast<int>(std::count_if(texts.begin(), texts.end(),
                                          [&](const std::string& t) { return t.find(part) != std::string::npos; }));
}

// Replaces the whole record, so nothing an earlier test put there survives. No STUN server is
// named; a test that wants endpoint discovery fills stun_host and stun_port itself.
void valid_turn() {
    g_lc.turn = LobbyTurnCredentials{};
    g_lc.turn.valid = 1;
    std::strcpy(g_lc.turn.turn_host, "127.0.0.1");
    std::strcpy(g_lc.turn.username, "u");
    std::strcpy(g_lc.turn.password, "p");
    g_lc.turn.ttl_secs = 86400;
    g_lc.turn.fetched_at = 0;  // never expires
}

class Pump : public ::testing::Test {
protected:
    // The link exists only inside the namespace, so each test body runs ZNET_RUN_IN_NETNS before
    // it touches link_. The clock shift is a global shared by all tests and is cleared at both
    // ends, or a test that moved the clock would age the next one's deadlines.
    void SetUp() override {
        if (!net_test::in_netns()) return;
        link_ = std::make_unique<FakeLink>(true);
        g_lobby_clock_shift_ms = 0;
    }
    void TearDown() override {
        link_.reset();
        g_lobby_clock_shift_ms = 0;
    }
    // Puts the client into a hosted room by writing its state directly. Advertisement state 1
    // means still to be done, 2 means finished and 0 means dropped; the deadline lies 500 ms ahead
    // on the lobby clock, which the tests move through g_lobby_clock_shift_ms.
    static void host_room() {
        g_lc.in_lobby = 1;
        g_lc.is_host = 1;
        std::strcpy(g_lc.join.lobby_id, "R1");
        g_host_adv_state = 1;
        g_host_adv_deadline_ms = lobby_now_ms() + 500;
    }
    std::unique_ptr<FakeLink> link_;
};

TEST_F(Pump, ALoopbackHostEndpointIsAdvertisedWithoutDiscovery) {
    ZNET_RUN_IN_NETNS("");
    host_room();
    std::strcpy(g_lc.local_bind, "127.0.0.1:7777");
    std::strcpy(g_lc.join.host_endpoint, "127.0.0.1:7777");
    valid_turn();
    psx_lobby_pump();
    // sent() hands over only the texts written since its previous call. Comparing the whole vector
    // shows that this is the one message the pump wrote, and the second call below sees only what
    // the second pump adds.
    EXPECT_EQ(std::vector<std::string>{R"({"op":"set_host_endpoint","host_endpoint":"127.0.0.1:7777"})"},
              link_->sent());
    EXPECT_EQ(2, g_host_adv_state);
    psx_lobby_pump();
    EXPECT_TRUE(link_->sent().empty()) << "the advertisement runs once per room";
}

TEST_F(Pump, WithoutCredentialsTheAdvertisementWaitsHalfASecond) {
    ZNET_RUN_IN_NETNS("");
    host_room();
    std::strcpy(g_lc.local_bind, "127.0.0.1:7777");
    std::strcpy(g_lc.join.host_endpoint, "127.0.0.1:7777");
    psx_lobby_pump();
    EXPECT_EQ(0, count_of(link_->sent(), "set_host_endpoint"));
    EXPECT_EQ(1, g_host_adv_state);
    // The shift is a total, not a step: 400 leaves the deadline of 500 about 100 ms away, while
    // 501 is past it however quickly the test ran. No credentials ever arrive, so the last pump
    // advertises on the deadline alone.
    g_lobby_clock_shift_ms = 400;
    psx_lobby_pump();
    EXPECT_EQ(0, count_of(link_->sent(), "set_host_endpoint"));
    g_lobby_clock_shift_ms = 501;
    psx_lobby_pump();
    EXPECT_EQ(1, count_of(link_->sent(), "set_host_endpoint"));
    EXPECT_EQ(2, g_host_adv_state);
}

TEST_F(Pump, TheAdvertisementStopsForAGuestAndWithoutABind) {
    ZNET_RUN_IN_NETNS("");
    host_room();
    // A guest drops the advertisement (state 0), whereas a host without a bind address finishes it
    // with nothing sent (state 2). host_room() is called again in between because the first pump
    // has already changed the state.
    g_lc.is_host = 0;
    psx_lobby_pump();
    EXPECT_EQ(0, g_host_adv_state);
    host_room();
    // With credentials present the pump does not wait for the deadline, so the empty bind is what
    // decides the outcome here.
    valid_turn();
    g_lc.local_bind[0] = '\0';
    psx_lobby_pump();
    EXPECT_EQ(2, g_host_adv_state);
    EXPECT_EQ(0, count_of(link_->sent(), "set_host_endpoint"));
}

// The host's public endpoint comes from the STUN server the credentials
// name (coturn on loopback); the host binds a public-looking address.
TEST_F(Pump, ADiscoveredPublicEndpointIsAdvertised) {
    ZNET_RUN_IN_NETNS(net_test::netns_add_interface("zpub", "198.51.100.7/24"));
    test_common::TempDir dir("lobby-stun");
    net_test::TurnServer turn(dir.path().string());
    ASSERT_TRUE(turn.running()) << "coturn did not start";
    host_room();
    valid_turn();
    std::strcpy(g_lc.turn.stun_host, "127.0.0.1");
    g_lc.turn.stun_port = turn.port();
    std::strcpy(g_lc.local_bind, "198.51.100.7:27200");
    psx_lobby_pump();
    // The join record started without a host endpoint, so this value was filled in by the pump
    // from the STUN answer before the message went out.
    EXPECT_STREQ("198.51.100.7:27200", g_lc.join.host_endpoint);
    EXPECT_EQ(std::vector<std::string>{R"({"op":"set_host_endpoint","host_endpoint":"198.51.100.7:27200"})"},
              link_->sent());

    // Bound to a private address every answer maps privately: nothing is
    // advertised and the endpoint stays empty.
    g_lc.join.host_endpoint[0] = '\0';
    std::strcpy(g_lc.local_bind, "127.0.0.1:27201");
    // The first pump left the state at 2 and would not run again, so the advertisement is armed by
    // hand. The credentials are still valid, so it goes ahead in the next pump.
    g_host_adv_state = 1;
    // The capture has to start before the pump and end right after it. The "(none)" in the
    // expected text stands for the endpoint emptied above; the message is checked in two pieces,
    // leaving its middle part open.
    testing::internal::CaptureStderr();
    psx_lobby_pump();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("psx_lobby: STUN mapped private 127.0.0.1:27201")) << err;
    EXPECT_NE(std::string::npos, err.find(") — keeping (none) (use LAN beacon for local list RTT)"))
        << err;
    EXPECT_EQ(0, count_of(link_->sent(), "set_host_endpoint"));
    EXPECT_EQ(2, g_host_adv_state);
}

// Every listed room is pinged on its candidates; the first answer of a room
// gives its latency and retires its other pings.
TEST_F(Pump, TheRoomListRoundTakesEachRoomsFirstAnswer) {
    ZNET_RUN_IN_NETNS(net_test::netns_add_interface("zlan", "192.168.7.1/24"));
    ZNetRttProbe* lan = nullptr;
    ZNetRttProbe* pub = nullptr;
    // Both probes play the same room, one for each of its candidate endpoints. They answer only
    // when the test pumps them, which lets the test choose who replies first.
    ASSERT_EQ(0, znet_rtt_probe_open(&lan, "192.168.7.1:27101"));
    ASSERT_EQ(0, znet_rtt_probe_open(&pub, "127.0.0.1:27102"));
    // The identity has to match the game name and version of the listings below, because the
    // client leaves out rooms of another version.
    psx_lobby_set_game_identity("Skyrend", "1.0.2");
    handle_server_json(R"({"op":"lobby_list","players":[],"lobbies":[{"lobby_id":"A","game_name":"Skyrend",)"
                       R"("game_version":"1.0.2","host_endpoint":"127.0.0.1:27102",)"
                       R"("lan_endpoints":["192.168.7.1:27101"]},{"lobby_id":"B","game_name":"Skyrend",)"
                       R"("game_version":"1.0.2"}]})");
    ASSERT_EQ(2, g_lc.listing_count);
    ASSERT_EQ(1, lobby_list_rtt_active()) << "room A has candidates to ping";
    int ms = -1;
    ASSERT_TRUE(lobby_test::wait_for(
        [&] {
            // Only the LAN probe is pumped in this loop, so the room's first answer can come from
            // nowhere else; the ping to the other candidate stays unread in its socket.
            znet_rtt_probe_pump(lan, &ms);
            psx_lobby_pump();
            return g_lc.listings[0].rtt_ms >= 0;
        },
        2000));
    const int first = g_lc.listings[0].rtt_ms;
    EXPECT_EQ(0, lobby_list_rtt_active()) << "no ping is left waiting";
    // The late answer is now at least 50 ms old, so it would give a visibly different latency if
    // it were still taken. Room B named no endpoints and keeps -1, the value for not measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    znet_rtt_probe_pump(pub, &ms);
    psx_lobby_pump();
    EXPECT_EQ(first, g_lc.listings[0].rtt_ms);
    EXPECT_EQ(-1, g_lc.listings[1].rtt_ms);
    znet_rtt_probe_close(&lan);
    znet_rtt_probe_close(&pub);
}

// A fake ICE agent: connected over a server-reflexive pair, answering
// every poll with a pong 40 ms after its stamp.
struct FakeAgent {
    // Works as a flag in spite of its name: fake_poll sets it to 1 and fake_recv_at clears it, so
    // each poll yields a single pong.
    int polls_pending = 0;
    int created = 0;
    std::string kind = "srflx";
} g_agent;

// The handle is the address of g_agent cast to the agent type. The fakes ignore the handle they
// are given and use g_agent directly, so several agents would share one state, and the pointer
// must not reach a function that expects a real agent.
ZNetIceAgent* fake_create(const ZNetIceConfig*, ZNetIceEmitFn, void*) {
    ++g_agent.created;
    return reinterpret_cast<ZNetIceAgent*>(&g_agent);
}
void fake_destroy(ZNetIceAgent*) {}
int fake_start(ZNetIceAgent*) { return 0; }
void fake_poll(ZNetIceAgent*) { g_agent.polls_pending = 1; }
void fake_push(ZNetIceAgent*, const ZNetSignal*) {}
uint32_t fake_state(const ZNetIceAgent*) { return kZNetIceCompleted; }
int fake_send(ZNetIceAgent*, const void*, int) { return 0; }
// Returns -1 once the pong of the last poll has been taken, so a caller that reads until failure
// comes to an end.
int fake_recv_at(ZNetIceAgent*, void* buf, int cap, int* len, uint64_t* at) {
    if (!g_agent.polls_pending) return -1;
    g_agent.polls_pending = 0;
    // The arrival time is computed from the stamp and not read from the clock: a stamp of 5000
    // arrives at 5040. The latency is therefore exactly 40 on any machine, and the tests can
    // compare against that number.
    const uint64_t stamp = znet_nat_now_ms();
    const std::string pong = "ZNETIR2Q" + std::to_string(stamp) + " 0";
    std::memcpy(buf, pong.data(), pong.size());
    *len = static_cast<int>(pong.size());
    *at = stamp + 40;
    return cap > 0 ? 0 : -1;
}
void fake_selected(ZNetIceAgent*, char* kind, size_t kind_size, char*, size_t, char*, size_t) {
    std::snprintf(kind, kind_size, "%s", g_agent.kind.c_str());
}
int fake_has_turn(const ZNetIceAgent*) { return 0; }
int fake_forced(const ZNetIceAgent*) { return 0; }
int fake_restart(ZNetIceAgent*) { return 0; }

// The entries are positional and must follow the member order of ZNetIceRttAgentOps. Some share a
// signature, such as fake_start and fake_restart, so swapping those two would still compile.
const ZNetIceRttAgentOps kFakeOps = {fake_create, fake_destroy,  fake_start,    fake_poll,
                                     fake_push,   fake_state,    fake_send,     fake_recv_at,
                                     fake_selected, fake_has_turn, fake_forced, fake_restart};

class IceProbePump : public Pump {
protected:
    void SetUp() override {
        Pump::SetUp();
        // A fresh agent for each test, otherwise the creation count and a kind changed to "relay"
        // would carry over into the next one.
        g_agent = FakeAgent{};
        znet_ice_rtt_set_agent_ops(&kFakeOps);
    }
    void TearDown() override {
        // The fixture below is torn down while the fakes are still installed; the agent table is
        // put back only afterwards.
        Pump::TearDown();
        znet_ice_rtt_set_agent_ops(nullptr);
    }
    // The local player is "me": in seat 0 as host, in seat 1 as guest. The layout for three
    // members seats "me" first whatever the flag says, so it fits a host only.
    static void room(bool host, int members) {
        g_lc.in_lobby = 1;
        g_lc.is_host = host ? 1 : 0;
        std::strcpy(g_lc.join.lobby_id, "R1");
        if (members == 2)
            seat_members({{0, host ? "me" : "h"}, {1, host ? "p2" : "me"}});
        else
            seat_members({{0, "me"}, {1, "p2"}, {2, "p3"}});
        std::strcpy(g_lc.host_player_id, host ? "me" : "h");
        valid_turn();
    }
};

TEST_F(IceProbePump, APathIsReportedOnceAndAgainAfterTenSeconds) {
    ZNET_RUN_IN_NETNS("");
    room(true, 2);
    psx_lobby_pump();
    auto sent = link_->sent();
    EXPECT_EQ(1, count_of(sent, R"({"op":"path_report","path":"direct"})"));
    EXPECT_EQ(1, g_agent.created);
    EXPECT_EQ(40, g_lc.seat_rtt_ms[1]) << "the peer's seat has its latency";
    EXPECT_EQ(0, count_of(sent, R"("type":102)")) << "the host does not report its latency";
    // None of these pumps may report again. Their texts are not collected here but come out
    // together with those of the 9000 ms pump in the check below.
    for (int i = 0; i < 3; ++i) psx_lobby_pump();
    g_lobby_clock_shift_ms = 9000;
    psx_lobby_pump();
    EXPECT_EQ(0, count_of(link_->sent(), "path_report"));
    // The ten seconds run from the first report, made at shift 0, so 9000 is too early and 10001
    // is due. The change to "relay" then goes out with the clock unmoved, which leaves the changed
    // class as its only cause.
    g_lobby_clock_shift_ms = 10001;
    psx_lobby_pump();
    EXPECT_EQ(1, count_of(link_->sent(), R"({"op":"path_report","path":"direct"})"));
    // A changed class is reported at once.
    g_agent.kind = "relay";
    psx_lobby_pump();
    EXPECT_EQ(1, count_of(link_->sent(), R"({"op":"path_report","path":"relay"})"));
}

TEST_F(IceProbePump, ThreeMembersNeverReportAPath) {
    ZNET_RUN_IN_NETNS("");
    room(true, 3);
    // One pump is enough for a report in a room of two, so three pumps without any show that the
    // member count holds it back.
    for (int i = 0; i < 3; ++i) psx_lobby_pump();
    EXPECT_EQ(0, count_of(link_->sent(), "path_report"));
}

TEST_F(IceProbePump, ASteadyLatencyIsSignalledOnceAndAgainInTheNextRoom) {
    ZNET_RUN_IN_NETNS("");
    room(false, 2);
    // Every pump measures the same 40 ms, yet the room hears of it once. The client is the guest
    // here; the host in the path test sends no such signal.
    for (int i = 0; i < 5; ++i) psx_lobby_pump();
    const auto sent = link_->sent();
    EXPECT_EQ(1, count_of(sent, R"("type":102,"flag":0,"text":"40")")) << sent.size();
    EXPECT_EQ(40, g_lc.seat_rtt_ms[0]);

    // The room changes: the same latency is news to the new room.
    psx_lobby_leave();
    // The server's own message seats the second room, so the client goes through its normal join
    // handling instead of having its state written by the test.
    handle_server_json(R"({"op":"joined","lobby_id":"R2","local_slot":1,"player_count":2,"host_player_id":"h",)"
                       R"("slots":[{"slot":0,"player_id":"h"},{"slot":1,"player_id":"me"}]})");
    valid_turn();
    ASSERT_EQ(2, g_lc.member_count);
    for (int i = 0; i < 3; ++i) psx_lobby_pump();
    EXPECT_EQ(1, count_of(link_->sent(), R"("type":102,"flag":0,"text":"40")"));
}

TEST_F(IceProbePump, WithoutCredentialsTheProbeAsksForThemOnce) {
    ZNET_RUN_IN_NETNS("");
    room(true, 2);
    // room() has just filled in valid credentials, so they are wiped again. Three pumps then lead
    // to a single request, because an unanswered one is not repeated each time.
    g_lc.turn = LobbyTurnCredentials{};
    for (int i = 0; i < 3; ++i) psx_lobby_pump();
    EXPECT_EQ(1, count_of(link_->sent(), R"({"op":"get_turn_credentials"})"));
    EXPECT_EQ(0, g_agent.created);
    // Forced relay without a complete TURN server opens no probe.
    valid_turn();
    // The record still says valid, but without a password the TURN server cannot be used, and
    // force_turn rules out a direct path. The creation count covers both halves of the test.
    g_lc.turn.password[0] = '\0';
    g_lc.match_caps.valid = 1;
    g_lc.match_caps.force_turn = 1;
    psx_lobby_pump();
    EXPECT_EQ(0, g_agent.created);
}

// The guest's UDP probe pings the host's endpoint, whose probe answers; the
// latency lands on the host's seat and is signalled.
TEST_F(Pump, TheUdpProbeMeasuresTheHost) {
    ZNET_RUN_IN_NETNS("");
    ZNetRttProbe* host = nullptr;
    ASSERT_EQ(0, znet_rtt_probe_open(&host, "127.0.0.1:27001"));
    g_lc.in_lobby = 1;
    std::strcpy(g_lc.join.lobby_id, "R1");
    seat_members({{0, "h"}, {1, "me"}});
    std::strcpy(g_lc.host_player_id, "h");
    std::strcpy(g_lc.join.host_endpoint, "127.0.0.1:27001");
    // Without TURN credentials no ICE probe starts.
    bool measured = lobby_test::wait_for(
        [&] {
            // The host's probe lives in the same thread and answers only when pumped, so the loop
            // has to serve both ends before it looks at the seat.
            int ms = -1;
            znet_rtt_probe_pump(host, &ms);
            psx_lobby_pump();
            return g_lc.seat_rtt_ms[0] >= 0;
        },
        3000);
    ASSERT_TRUE(measured);
    // This latency is really measured, unlike the fixed 40 of the fake agent, so only a generous
    // upper bound is checked.
    EXPECT_LT(g_lc.seat_rtt_ms[0], 1000);
    EXPECT_EQ(1, count_of(link_->sent(), R"("type":102)"));
    znet_rtt_probe_close(&host);
}

TEST_F(Pump, TheIceHandOverIsTakenWholeOrExpires) {
    ZNET_RUN_IN_NETNS("");
    PsxLobbyIceHubEntry out[2];
    EXPECT_EQ(-1, psx_lobby_ice_take_hub(out, 1));
    EXPECT_STREQ("no ICE hub handover is pending", psx_lobby_ice_launch_error());
    EXPECT_EQ(nullptr, psx_lobby_ice_take_guest_agent());
    EXPECT_STREQ("no ICE hub handover is pending", psx_lobby_ice_launch_error()) << "an earlier error stays";

    auto prepare = [] {
        // The agents are null, since only the bookkeeping of the hand-over is tested. The time
        // comes from the lobby clock, so prepare() has to run before the clock is shifted.
        g_il = IceLaunchHandoff{};
        g_il.ready = 1;
        g_il.is_host = 1;
        g_il.guest_count = 2;
        g_il.entries[0] = {1, "p1", nullptr};
        g_il.entries[1] = {2, "p2", nullptr};
        g_il.prepared_ms = lobby_now_ms();
    };
    prepare();
    // Two entries do not fit an array of one. The call takes nothing rather than the first entry,
    // so the caller can try again with more room.
    EXPECT_EQ(-1, psx_lobby_ice_take_hub(out, 1));
    EXPECT_STREQ("output array too small for 2 seats", psx_lobby_ice_launch_error());
    EXPECT_EQ(1, g_il.ready) << "the hand-over stays available";
    EXPECT_EQ(-1, psx_lobby_ice_take_hub(nullptr, 2));
    ASSERT_EQ(2, psx_lobby_ice_take_hub(out, 2));
    EXPECT_EQ(2, out[1].lobby_seat);
    EXPECT_STREQ("p2", out[1].name);
    // A successful take uses the hand-over up, which is why prepare() is needed again for the
    // expiry below.
    EXPECT_EQ(0, g_il.ready);

    // Unclaimed for a minute, the pump throws it away.
    prepare();
    g_lobby_clock_shift_ms = 59000;
    psx_lobby_pump();
    EXPECT_EQ(1, g_il.ready);
    g_lobby_clock_shift_ms = 60001;
    psx_lobby_pump();
    EXPECT_EQ(0, g_il.ready);
    EXPECT_EQ(0, g_il.guest_count);
}

}  // namespace

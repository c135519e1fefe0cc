// The online lobby client's requests over a stand-in connection: their
// exact texts, the refusals of their preconditions, the local state they
// change, the queue before the upgrade, and the TURN credential cache. Also
// the requests reaching the test lobby server in order.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "net/net_test_util.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_fake_link.h"
#include "netplay/lobby_requests.h"
#include "netplay/lobby_state.h"
#include "netplay/lobby_test_server.h"
#include "netplay/netplay_host_services.h"

namespace {

using lobby_test::FakeLink;

class Requests : public ::testing::Test {
protected:
    // The link is connected but not yet upgraded, so requests stay in the client's queue, where
    // FakeLink::queued() shows them without removing them. Tests set out_count to 0 themselves to
    // start from an empty queue.
    void SetUp() override {
        link_ = std::make_unique<FakeLink>(false);
        psx_lobby_set_game_identity("Skyrend", "1.0.2");
        // The name is emptied so that the defaults "Host" and "Guest" show up in the texts. The
        // slot count and spectator preference are globals that appear in the create message, so
        // they are fixed here too.
        g_lc.display_name[0] = '\0';
        g_lc.disc_fp[0] = '\0';
        g_lobby_max_slots = 2;
        g_allow_spectators_pref = 0;
    }
    void TearDown() override { link_.reset(); }
    // Writes the room state directly, with no server message involved. The password, members and
    // host id stay as they were.
    static void enter_room(bool host) {
        g_lc.in_lobby = 1;
        g_lc.is_host = host ? 1 : 0;
        std::strcpy(g_lc.join.lobby_id, "R1");
    }
    std::unique_ptr<FakeLink> link_;
};

TEST_F(Requests, CreateFillsDefaultsAndALaterSignalWaitsBehindIt) {
    // Empty and null arguments are both replaced: the room name by "Lobby", the game by the stored
    // identity, the bind by the default address and port, which is also kept in local_bind.
    ASSERT_EQ(0, psx_lobby_create("", "", nullptr, nullptr, "", nullptr));
    EXPECT_STREQ("0.0.0.0:7777", g_lc.local_bind);
    // The signal takes its lobby_id from the join record, so the record has to be filled before
    // the signal is queued, although the create request itself has not gone out yet.
    enter_room(true);
    ASSERT_EQ(0, psx_lobby_send_signal(1, 0, "v=0 \"x\""));
    const std::vector<std::string> want = {
        R"({"op":"create","name":"Lobby","game_name":"Skyrend","game_version":"1.0.2","password":"",)"
        R"("max_slots":2,"allow_spectators":false,"host_bind":"0.0.0.0:7777","display_name":"Host","disc_fp":""})",
        R"({"op":"signal","lobby_id":"R1","to_player_id":"","type":1,"flag":0,"text":"v=0 \"x\""})"};
    EXPECT_EQ(want, FakeLink::queued());
    EXPECT_TRUE(link_->sent().empty());
    // The upgrade completes: the queue goes out in order.
    g_lc.upgraded = 1;
    // Order matters: a signal that overtook the create would reach the server before the room it
    // names exists.
    flush_out_queue();
    EXPECT_EQ(want, link_->sent());

    // A given game name replaces the stored identity; the version passed wins.
    ASSERT_EQ(0, psx_lobby_create("Den", "Other", "2.0", "pw", "192.168.1.4:7000", nullptr));
    EXPECT_STREQ("Other", g_lc.game_name);
    EXPECT_STREQ("2.0", psx_lobby_game_version());
    // After the upgrade a request goes straight to the link, so this create is found in sent() and
    // needs no flush.
    const auto sent = link_->sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_NE(std::string::npos, sent[0].find(R"("name":"Den","game_name":"Other","game_version":"2.0","password":"pw")"));
    EXPECT_NE(std::string::npos, sent[0].find(R"("host_bind":"192.168.1.4:7000")"));
}

// A title netplay profile the host registered names the version every
// request speaks and the room list keeps, over the one passed or stored;
// a profile saying "dev" asks for the rooms of every version.
TEST_F(Requests, RegisteredTitleVersionIsTheOneTheLobbySpeaks) {
    // A lambda that captures nothing converts to the plain function pointer the service table
    // needs. The string pointer is static so that such a lambda can still read it and the test can
    // change its value halfway through.
    static const char* profile_version = "2.1.0";
    PsxNetplayHostServices services{};
    services.psx_mod_netplay_version = [](const char*) { return profile_version; };
    netplay_set_host_services(&services);
    g_lc.upgraded = 1;
    // The version passed here, the one stored by the fixture and the profile's all differ, so each
    // text shows which of them won.
    ASSERT_EQ(0, psx_lobby_create("Den", "Skyrend", "1.5", nullptr, "", nullptr));
    ASSERT_EQ(0, psx_lobby_request_list());
    enter_room(false);
    g_lc.in_lobby = 0;
    ASSERT_EQ(0, psx_lobby_join("R9", nullptr, nullptr));
    auto sent = link_->sent();
    ASSERT_EQ(3u, sent.size());
    EXPECT_NE(std::string::npos, sent[0].find(R"("game_name":"Skyrend","game_version":"2.1.0")")) << sent[0];
    EXPECT_EQ(R"({"op":"list","game_name":"Skyrend","game_version":"2.1.0"})", sent[1]);
    EXPECT_NE(std::string::npos, sent[2].find(R"("game_version":"2.1.0")")) << sent[2];
    // Room A carries the version the fixture stored and is dropped; room B carries the profile's
    // version and stays, as the first and only entry.
    handle_server_json(
        R"({"op":"lobby_list","lobbies":[{"lobby_id":"A","game_name":"Skyrend","game_version":"1.0.2"},)"
        R"({"lobby_id":"B","game_name":"Skyrend","game_version":"2.1.0"}]})");
    ASSERT_EQ(1, g_lc.listing_count);
    EXPECT_STREQ("B", g_lc.listings[0].lobby_id);

    profile_version = "dev";
    ASSERT_EQ(0, psx_lobby_request_list());
    sent = link_->sent();
    ASSERT_EQ(1u, sent.size());
    // For "dev" the version field is left out altogether instead of being sent empty, so the
    // server has nothing to filter on.
    EXPECT_EQ(R"({"op":"list","game_name":"Skyrend"})", sent[0]);
    profile_version = "2.1.0";
    // The service table is global state; without this the next tests would go on speaking the
    // profile's version.
    netplay_set_host_services(nullptr);
}

TEST_F(Requests, RefusalsSendNothing) {
    // A full queue refuses create and join; not connected refuses both.
    for (int i = 0; i < kLobbyOutSlots; ++i) queue_send("{}");
    EXPECT_EQ(-1, psx_lobby_create("a", "", nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(-1, psx_lobby_join("R1", nullptr, nullptr));
    // Nothing drains the queue before the upgrade, so it is emptied by hand. From here on a
    // refusal comes from the mod offer and not from a lack of space.
    g_lc.out_count = 0;
    g_lc.mod_offer.valid = 1;
    // A negative count makes an offer marked valid unusable, and the join is refused. A count of 0
    // is no obstacle: the join goes out without a mod_offer field.
    g_lc.mod_offer.count = -1;
    EXPECT_EQ(-1, psx_lobby_join("R1", nullptr, nullptr));
    g_lc.mod_offer.count = 0;
    ASSERT_EQ(0, psx_lobby_join("R1", nullptr, nullptr));
    EXPECT_EQ(std::string::npos, FakeLink::queued()[0].find("mod_offer"));
    EXPECT_NE(std::string::npos, FakeLink::queued()[0].find(R"("guest_bind":"0.0.0.0:7778","display_name":"Guest")"));
    // Room requests outside a room, and chat without text.
    g_lc.out_count = 0;
    EXPECT_EQ(-1, psx_lobby_kick(1));
    EXPECT_EQ(-1, psx_lobby_set_ready(1));
    enter_room(false);
    EXPECT_EQ(-1, psx_lobby_kick(1)) << "only the host kicks";
    EXPECT_EQ(-1, psx_lobby_send_chat(""));
    // One check covers all the refusals since the queue was emptied: none of them left a text
    // behind.
    EXPECT_EQ(0, g_lc.out_count);
    g_lc.connected = 0;
    EXPECT_EQ(-1, psx_lobby_send_server_chat("hi"));
    EXPECT_EQ(-1, psx_lobby_request_turn_credentials());
}

TEST_F(Requests, SlotRulesOfKickMoveAndSeatMove) {
    enter_room(true);
    struct Case {
        const char* what;
        int from, to;
        int want;
    } cases[] = {
        {"move", 3, 3, -1},  {"move", 64, 64, -1}, {"move", 64, 65, 0}, {"move", 2, 64, 0},
        {"move", 67, 0, 0},  {"move", 3, 68, -1},  {"move", -1, 2, -1}, {"kick", 0, 68, -1},
        {"kick", 0, 67, 0},  {"kick", 0, 8, -1},   {"kick", 0, -1, -1}, {"self", 0, 64, 0},
        {"self", 0, 63, -1},
    };
    // Four spectator slots follow the base, so with base 64 slot 67 is accepted and 68 is not.
    // Moving a slot onto itself is refused, even for a spectator (64 to 64), while 64 to 65
    // passes. The from value has a meaning only in the "move" cases.
    for (const Case& c : cases) {
        g_lc.out_count = 0;
        int got;
        if (std::string(c.what) == "move")
            got = psx_lobby_move_member(c.from, c.to);
        else if (std::string(c.what) == "kick")
            got = psx_lobby_kick(c.to);
        else
            got = psx_lobby_seat_move_self(c.to);
        EXPECT_EQ(c.want, got) << c.what << " " << c.from << " -> " << c.to;
        // The return value and the queue must agree: an accepted request adds exactly one text, a
        // refused one adds none.
        EXPECT_EQ(c.want == 0 ? 1 : 0, g_lc.out_count) << c.what << " " << c.from << " -> " << c.to;
    }
    g_lc.out_count = 0;
    ASSERT_EQ(0, psx_lobby_move_member(64, 65));
    EXPECT_EQ(std::vector<std::string>{R"({"op":"move","from_slot":64,"to_slot":65})"}, FakeLink::queued());
    // Another spectator base moves the spectator slots with it.
    g_lc.join.spectator_slot_base = 16;
    EXPECT_EQ(0, psx_lobby_kick(19));
    EXPECT_EQ(-1, psx_lobby_kick(64));
}

TEST_F(Requests, SeatSwapWaitsOnlyForARequestThatWasQueued) {
    enter_room(false);
    for (int i = 0; i < kLobbyOutSlots; ++i) queue_send("{}");
    EXPECT_EQ(0, psx_lobby_seat_swap_request(1)) << "a full queue drops the request silently";
    // The return value is 0 in both cases, so swap_outgoing is the only sign of whether the
    // request was queued. Were it set here, the next request would be refused while waiting for an
    // answer that cannot come.
    EXPECT_EQ(0, g_lc.swap_outgoing) << "nothing was asked, so nothing waits";
    g_lc.out_count = 0;
    EXPECT_EQ(0, psx_lobby_seat_swap_request(1));
    EXPECT_EQ(1, g_lc.swap_outgoing);
    EXPECT_EQ(-1, psx_lobby_seat_swap_request(0)) << "the previous request still waits";
    EXPECT_EQ(std::vector<std::string>{R"({"op":"seat_swap_request","target_slot":1})"}, FakeLink::queued());

    // An answer consumes the ask even when it is refused.
    g_lc.out_count = 0;
    g_lc.swap_ask_pending = 1;
    std::strcpy(g_lc.swap_asker_player_id, "p\"2");
    g_lc.connected = 0;
    EXPECT_EQ(-1, psx_lobby_seat_swap_respond(1));
    EXPECT_EQ(0, g_lc.swap_ask_pending);
    g_lc.connected = 1;
    // The refused answer cleared only the pending mark, so that alone is set again. The asker's id
    // is still in place, and its quote comes out escaped in the text.
    g_lc.swap_ask_pending = 1;
    ASSERT_EQ(0, psx_lobby_seat_swap_respond(0));
    EXPECT_EQ(std::vector<std::string>{R"({"op":"seat_swap_answer","accept":false,"asker_player_id":"p\"2"})"},
              FakeLink::queued());
}

TEST_F(Requests, ReadyTextsWithOffers) {
    char buf[512];
    ASSERT_EQ(0, psx_lobby_ready_message(1, buf, sizeof buf));
    EXPECT_STREQ(R"({"op":"set_ready","ready":true})", buf);
    // The retail CRC is set in both offers but sent only in the second, which can use the retail
    // BIOS; there it is written as eight lowercase hex digits. The first sends an empty string.
    g_lc.bios_offer = {1, 1, 0, 1, 0x1234ABCDu};
    g_lc.memcard_offer = {1, 1, 0};
    ASSERT_EQ(0, psx_lobby_ready_message(0, buf, sizeof buf));
    EXPECT_STREQ(R"({"op":"set_ready","ready":false,"bios_offer":{"v":1,"prefer":"openbios","can_openbios":true,)"
                 R"("can_scph1001":false,"retail_crc":""},"memcard_offer":{"v":1,"has_card":true,"share":false}})",
                 buf);
    g_lc.bios_offer = {1, 0, 1, 0, 0x1234ABCDu};
    g_lc.memcard_offer = {};
    ASSERT_EQ(0, psx_lobby_ready_message(1, buf, sizeof buf));
    EXPECT_NE(std::string::npos, std::string(buf).find(R"("prefer":"scph1001")"));
    EXPECT_NE(std::string::npos, std::string(buf).find(R"("retail_crc":"1234abcd")"));
    // A text that does not fit is refused and not cut, since half a JSON message would be useless
    // to the server.
    EXPECT_EQ(-1, psx_lobby_ready_message(1, buf, 20));
    EXPECT_EQ(-1, psx_lobby_ready_message(1, nullptr, 20));
}

TEST_F(Requests, BlockListKeepsOnlyUsableIds) {
    struct Case {
        const char* accounts;
        const char* want;
    } cases[] = {
        {"a;;b;", R"({"op":"set_blocks","accounts":["a","b"]})"},
        {nullptr, R"({"op":"set_blocks","accounts":[]})"},
        {"0123456789012345678901234567890123456789;c", R"({"op":"set_blocks","accounts":["c"]})"},
        {"x\"y", R"({"op":"set_blocks","accounts":["x\"y"]})"},
    };
    // Empty parts between separators vanish, and the id of 40 characters is left out whole instead
    // of being shortened. A null list is still sent, as an empty array, so it can clear the blocks
    // set before.
    for (const Case& c : cases) {
        g_lc.out_count = 0;
        ASSERT_EQ(0, psx_lobby_set_blocks(c.accounts));
        EXPECT_EQ(std::vector<std::string>{c.want}, FakeLink::queued()) << (c.accounts ? c.accounts : "(null)");
    }
    g_lc.connected = 0;
    EXPECT_EQ(-1, psx_lobby_set_blocks("a"));
}

TEST_F(Requests, TurnCredentialsAreAskedForOnlyNearTheirEnd) {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    // Builds a cache entry of a given age. The pending mark and the queue are reset with it, so
    // each case starts as if nothing had been asked.
    auto cached = [&](std::int64_t age, int ttl) {
        g_lc.turn = LobbyTurnCredentials{};
        g_lc.turn.valid = 1;
        std::strcpy(g_lc.turn.turn_host, "turn.example");
        g_lc.turn.fetched_at = now - age;
        g_lc.turn.ttl_secs = ttl;
        g_lc.turn_request_pending = 0;
        g_lc.out_count = 0;
    };
    // 20 of the 120 seconds are left, so new credentials are requested. With a lifetime of 200
    // there are 100 left: the call still succeeds but sends nothing and the cached set stays in
    // use.
    cached(100, 120);
    ASSERT_EQ(0, psx_lobby_request_turn_credentials());
    EXPECT_EQ(std::vector<std::string>{R"({"op":"get_turn_credentials"})"}, FakeLink::queued());
    EXPECT_EQ(1, g_lc.turn_request_pending);
    cached(100, 200);
    ASSERT_EQ(0, psx_lobby_request_turn_credentials());
    EXPECT_EQ(0, g_lc.out_count);
    EXPECT_EQ(1, psx_lobby_turn_credentials().valid);
    // Past their time to live (or from the future) they are forgotten.
    for (std::int64_t age : {130, -50}) {
        cached(age, 120);
        // Marked as pending so that the clearing can be seen. The age of 130 exceeds the lifetime
        // of 120; the age of -50 gives a fetch time 50 seconds ahead of the clock.
        g_lc.turn_request_pending = 1;
        const LobbyTurnCredentials t = psx_lobby_turn_credentials();
        EXPECT_EQ(0, t.valid) << age;
        EXPECT_STREQ("", t.turn_host) << age;
        EXPECT_EQ(0, g_lc.turn.fetched_at) << age;
        EXPECT_EQ(0, g_lc.turn_request_pending) << age;
    }
}

TEST_F(Requests, LeaveResetsTheRoomAndKeepsTheList) {
    enter_room(true);
    // Each field gets a value that differs from its reset state, so the checks below cannot pass
    // merely because a field was never touched.
    g_lc.listing_count = 3;
    g_lc.member_count = 2;
    g_lc.seat_rtt_ms[1] = 40;
    g_lc.signal_count = 2;
    g_lc.launch_pending = 1;
    g_host_adv_state = 1;
    g_lc.match_caps.valid = 1;
    std::strcpy(g_lc.host_player_id, "me");
    EXPECT_EQ(0, psx_lobby_leave());
    EXPECT_EQ(std::vector<std::string>{R"({"op":"leave"})"}, FakeLink::queued());
    EXPECT_EQ(0, g_lc.in_lobby);
    EXPECT_EQ(0, g_lc.is_host);
    EXPECT_EQ(0, g_lc.member_count);
    EXPECT_EQ(0, g_lc.launch_pending);
    EXPECT_EQ(0, g_lc.signal_count);
    EXPECT_EQ(0, g_host_adv_state);
    EXPECT_EQ(0, g_lc.match_caps.valid);
    // -1 means not measured; a reset to 0 would read as a latency of 0 ms.
    EXPECT_EQ(-1, g_lc.seat_rtt_ms[1]);
    EXPECT_STREQ("", g_lc.host_player_id);
    EXPECT_EQ(3, g_lc.listing_count);
    EXPECT_STREQ("R1", g_lc.join.lobby_id) << "the join record stays";
}

TEST_F(Requests, StartSettlesTheSessionBiosAndRelaysOverIceWhenAsked) {
    enter_room(true);
    PsxLobbyMatchCaps caps = psx_lobby_default_match_caps();
    caps.valid = 1;
    caps.relay_host = 1;
    // The offer can run only the open BIOS and prefers it, so the start settles on "openbios" and
    // writes that into the room's caps; the caps passed in name no such choice in this test.
    g_lc.bios_offer = {1, 1, 0, 1, 0};
    g_relay_via_ice_pref = 1;
    ASSERT_EQ(0, psx_lobby_request_start(&caps));
    EXPECT_STREQ("openbios", g_lc.match_caps.session_bios);
    EXPECT_EQ(1, g_lc.match_caps.relay_via_ice);
    ASSERT_EQ(1, g_lc.out_count);
    // 33 is the length of the expected opening, so the comparison stops after the caps' version
    // and leaves the remaining fields open.
    EXPECT_EQ(0, std::strncmp(g_lc.out_queue[0], R"({"op":"start","match_caps":{"v":1)", 33)) << g_lc.out_queue[0];
    g_relay_via_ice_pref = 0;
    ASSERT_EQ(0, psx_lobby_request_start(&caps));
    EXPECT_EQ(0, g_lc.match_caps.relay_via_ice);
    // The preference is a global that the fixture does not reset, so it is put back for the tests
    // that follow.
    g_relay_via_ice_pref = 1;
    // Without caps the start is bare and the room's caps stay.
    g_lc.out_count = 0;
    ASSERT_EQ(0, psx_lobby_request_start(nullptr));
    EXPECT_EQ(std::vector<std::string>{R"({"op":"start"})"}, FakeLink::queued());
    EXPECT_STREQ("openbios", g_lc.match_caps.session_bios);
}

// Against the test lobby server: the first requests of a session, in order.
TEST(LobbyRequestsServer, HelloListThenCreateWithDefaults) {
    using namespace lobby_test;
    ZNET_RUN_IN_NETNS("");
    NEED_SERVER();
    test_common::TempDir dir("lobby-req");
    LobbyServer server(dir.path(), {});
    ASSERT_TRUE(server.start());
    // The client is one global object, so a connection left by an earlier test is closed first.
    // The empty display name makes the server see the default.
    psx_lobby_disconnect();
    psx_lobby_set_display_name("");
    psx_lobby_set_game_identity("Skyrend", "1.0.2");
    ASSERT_EQ(0, psx_lobby_connect(url().c_str()));
    auto pump_until = [](const std::function<bool()>& done, int ms) {
        return wait_for(
            [&] {
                psx_lobby_pump();
                return done();
            },
            ms);
    };
    // A player id shows that the server has answered, so the create below is issued on a working
    // connection. Each wait pumps the client, because nothing is read or written without it.
    ASSERT_TRUE(pump_until([] { return psx_lobby_player_id()[0] != 0; }, 10000));
    ASSERT_EQ(0, psx_lobby_create(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(pump_until([] { return psx_lobby_in_lobby() == 1; }, 10000));
    const std::string log = server.log();
    const size_t hello = log.find(R"("op":"hello")");
    const size_t list = log.find(R"("op":"list")");
    const size_t create = log.find(R"("op":"create")");
    ASSERT_NE(std::string::npos, create) << log;
    // Only the create is asserted to be present. A missing hello or list gives npos, the largest
    // size_t, which is less than nothing, so the matching comparison fails as well.
    EXPECT_LT(hello, list);
    EXPECT_LT(list, create);
    // Cuts the log down to the rest of the create line, so the defaults checked below cannot be
    // found in some other message.
    const std::string line = log.substr(create, log.find('\n', create) - create);
    EXPECT_NE(std::string::npos, line.find(R"("name":"Lobby")")) << line;
    EXPECT_NE(std::string::npos, line.find(R"("display_name":"Host")")) << line;
    EXPECT_NE(std::string::npos, line.find(R"("host_bind":"0.0.0.0:7777")")) << line;
    psx_lobby_disconnect();
}

}  // namespace

// The lobby client's room paths against the test lobby server, with a
// hand-written second player: server chat, a seat swap asked and accepted,
// a reported chat line, a kick. Runs in a network namespace of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/temp_dir.h"
#include "net/net_test_util.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_requests.h"
#include "netplay/lobby_state.h"
#include "netplay/lobby_test_server.h"

namespace {

using lobby_test::LobbyServer;
using lobby_test::RawClient;
using lobby_test::python_has_aiohttp;
using lobby_test::url;

// Plays two scenarios against a live lobby server. In the first, the lobby client hosts a room and
// a RawClient joins it, and each step waits for the state left by the one before, because the swap
// changes the seat that the kick names. In the second, three raw clients queue for automatch in a
// fixed order. The client is driven by calling psx_lobby_pump before each check of a condition, so
// a wait on its state has to go through this helper.
bool lobby_rooms_pump_until(const std::function<bool()>& done) {
    return lobby_test::wait_for(
        [&] {
            psx_lobby_pump();
            return done();
        },
        10000);
}

// Looks the player up by id, because a member's index in the list and its slot are separate
// values. The -1 for an unknown id lets a wait loop call this while the list is still changing.
int lobby_rooms_seat_of(const char* player_id) {
    for (int i = 0; i < psx_lobby_member_count(); ++i) {
        LobbyMember m;
        if (psx_lobby_member_get(i, &m) && std::strcmp(m.player_id, player_id) == 0) return m.slot;
    }
    return -1;
}

TEST(LobbyServerRooms, ChatSwapReportAndKickAgainstTheServer) {
    ZNET_RUN_IN_NETNS("");
    NEED_SERVER();
    test_common::TempDir dir("lobby-rooms");
    // Declared after dir, so it is destroyed first: the process ends while the folder with its
    // database and log is still there.
    LobbyServer server(dir.path(), {});
    ASSERT_TRUE(server.start());
    psx_lobby_set_display_name("Tarn");
    psx_lobby_set_game_identity("Skyrend", "1.0.2");
    ASSERT_EQ(0, psx_lobby_connect(url().c_str()));
    // A successful connect does not yet give a player id. The id fills in while pumping, and the
    // create request waits for it.
    ASSERT_TRUE(lobby_rooms_pump_until([] { return psx_lobby_player_id()[0] != 0; }));
    ASSERT_EQ(0, queue_and_flush(R"({"op":"create","name":"Ironveil","game_name":"Skyrend","max_slots":2})"));
    ASSERT_TRUE(lobby_rooms_pump_until([] { return psx_lobby_in_lobby() == 1; }));
    const std::string room = psx_lobby_join_info().lobby_id;

    RawClient wren;
    ASSERT_TRUE(wren.open(lobby_test::kPort));
    const std::string welcome = wren.wait_op("welcome", psx_lobby_pump);
    const std::string key = "\"player_id\":\"";
    const size_t at = welcome.find(key);
    ASSERT_NE(std::string::npos, at) << welcome;
    const size_t from = at + key.size();
    // Takes the text between the opening quote and the next one. For a value of "p7", from is the
    // index of the p and the length is 2.
    const std::string wren_id = welcome.substr(from, welcome.find('"', from) - from);
    wren.say(R"({"op":"hello","display_name":"Wren","game_name":"Skyrend"})");
    wren.say(R"({"op":"join","lobby_id":")" + room + R"(","password":""})");
    ASSERT_TRUE(lobby_rooms_pump_until([] { return psx_lobby_member_count() == 2; }));
    // The room has two seats and the host sits in seat 0, so the guest must be in seat 1. The swap
    // below depends on this.
    ASSERT_EQ(1, lobby_rooms_seat_of(wren_id.c_str()));

    // Server chat reaches every player of the game, with its sender.
    wren.say(R"({"op":"server_chat","game_name":"Skyrend","text":"hi \ud83d\ude00"})");
    ASSERT_TRUE(lobby_rooms_pump_until([] { return g_lc.server_chat_count == 1; }));
    LobbyChatLine line;
    ASSERT_TRUE(psx_lobby_server_chat_get(0, &line));
    EXPECT_STREQ("Wren", line.from_name);
    // The surrogate pair in the JSON must come out as one four-byte UTF-8 character, not as two
    // separately encoded halves.
    EXPECT_STREQ("hi \xF0\x9F\x98\x80", line.text);

    // A seat swap: asked by Wren, accepted here, seats exchanged.
    wren.say(R"({"op":"seat_swap_request","target_slot":0})");
    ASSERT_TRUE(lobby_rooms_pump_until([] { return g_lc.swap_ask_pending == 1; }));
    EXPECT_STREQ("Wren", g_lc.swap_asker_name);
    EXPECT_EQ(1, g_lc.swap_from_slot);
    ASSERT_EQ(0, psx_lobby_seat_swap_respond(1));
    // The pump keeps the lobby client running while Wren's socket is polled. An empty result means
    // the message did not come within ten seconds.
    EXPECT_NE("", wren.wait_op("seat_swap_result", psx_lobby_pump));
    ASSERT_TRUE(lobby_rooms_pump_until([&] { return lobby_rooms_seat_of(wren_id.c_str()) == 0; }));
    EXPECT_EQ(1, lobby_rooms_seat_of(psx_lobby_player_id()));

    // A room chat line reported by its message id reaches the server.
    wren.say(R"({"op":"chat","text":"buy gold"})");
    ASSERT_TRUE(lobby_rooms_pump_until([] { return g_lc.chat_count == 1; }));
    LobbyChatLine said;
    ASSERT_TRUE(psx_lobby_chat_get(0, &said));
    ASSERT_NE('\0', said.mid[0]);
    const char* mids[] = {said.mid};
    ASSERT_EQ(0, psx_lobby_report_chat(mids, 1, "spam", ""));
    // The evidence for the report is the server's log, which is read again on each poll until the
    // message id shows up in it.
    ASSERT_TRUE(lobby_test::wait_for(
        [&] {
            return server.log().find(std::string("\"mids\":[\"") + said.mid + "\"]") != std::string::npos;
        },
        10000));

    // The host kicks Wren (now in seat 0).
    ASSERT_EQ(0, psx_lobby_kick(0));
    EXPECT_NE("", wren.wait_op("kicked", psx_lobby_pump));
    ASSERT_TRUE(lobby_rooms_pump_until([] { return psx_lobby_member_count() == 1; }));
    psx_lobby_disconnect();
}

// A player who blocked another's account is never paired with that player
// by the server's automatch; a third player is paired instead.
TEST(LobbyServerRooms, ABlockedPlayerIsNeverMatched) {
    ZNET_RUN_IN_NETNS("");
    NEED_SERVER();
    test_common::TempDir dir("lobby-blocks");
    // Each flag ties a session token to an account. The hello messages below send the token, while
    // the block list names the account.
    LobbyServer server(dir.path(),
                       {"--session", "sa:acct-a", "--session", "sb:acct-b", "--session", "sc:acct-c"});
    ASSERT_TRUE(server.start());
    const std::string fp(64, 'a');
    const std::string queue = R"({"op":"automatch_queue","titles":[{"game_name":"Skyrend","disc_fp":")" + fp +
                              R"(","ruleset_id":"r1","max_slots":2}]})";
    RawClient a, b, c;
    for (auto [client, session] : {std::pair{&a, "sa"}, std::pair{&b, "sb"}, std::pair{&c, "sc"}}) {
        ASSERT_TRUE(client->open(lobby_test::kPort));
        ASSERT_FALSE(client->until_op("welcome").empty());
        client->say(std::string(R"({"op":"hello","display_name":"P","game_name":"Skyrend","session":")") +
                    session + "\"}");
    }
    // The block is sent ahead of the queue request on the same connection, so it precedes a's
    // entry into matching.
    a.say(R"({"op":"set_blocks","accounts":["acct-b"]})");
    a.say(queue);
    // Waiting for the answer makes sure a is already queued when b arrives, so a pairing of the
    // two would be possible but for the block.
    ASSERT_FALSE(a.until_op("automatch_queued").empty());
    b.say(queue);
    b.say(R"({"op":"automatch_rtt","rtt_ms":5})");
    // The rtt answer serves as a marker: until_op also returns what was read before it, so a match
    // announced to b ahead of the answer would be seen here.
    const std::vector<std::string> seen = b.until_op("automatch_rtt_ok");
    ASSERT_FALSE(seen.empty());
    for (const std::string& m : seen) EXPECT_EQ(std::string::npos, m.find("automatch_found")) << m;

    c.say(queue);
    // Both c and a must be told of a match, which shows that a stayed in the queue while b was
    // passed over.
    EXPECT_FALSE(c.until_op("automatch_found").empty());
    EXPECT_FALSE(a.until_op("automatch_found").empty());
    // A second marker for b, now that a and c are paired.
    b.say(R"({"op":"automatch_rtt","rtt_ms":5})");
    for (const std::string& m : b.until_op("automatch_rtt_ok"))
        EXPECT_EQ(std::string::npos, m.find("automatch_found")) << m;
}

}  // namespace

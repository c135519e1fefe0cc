// Match start and launch records: a LAN host alone cannot start, the
// session number wraps past 4294967295 to 1, a LAN guest launches only
// after the BIOS settled, a start made before a guest joined again after a
// match reaches it with its JOIN, an online launch between two ends behind one
// address relays its inputs, and the launch-query answers: an unknown
// query, the identity of this machine's disc with its ready and start
// messages, and the settlement of a replayed room.

#include "program/netplay_start.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/temp_dir.h"
#include "net/net_test_util.h"
#include "netplay/lan_lobby.h"
#include "netplay/lobby_session_bios.h"
#include "netplay/lobby_state.h"
#include "program/launcher_media_checks.h"
#include "program/netplay_rooms.h"

namespace {

std::string g_start_dir;
std::string start_dir_fn(const char*) { return g_start_dir; }

struct LanStart : testing::Test {
    test_common::TempDir dir{"np-start"};
    void SetUp() override {
        g_start_dir = dir.path().string();
        g_lnch_exe_dir_fn = start_dir_fn;
        g_lnch_lan_player_id = "host-id";
    }
    void TearDown() override {
        ae_np_lan_reset_records();
        ae_np_set_session_bios_token("", 0);
        g_lnch_pending_direct_launch = DoderoLauncherCNetplayLaunch{};
        std::error_code ec;
        std::filesystem::remove(ae_np_lan_file(), ec);
        g_lnch_exe_dir_fn = nullptr;
    }
    // Writes a started-or-not two-seat room with a guest in seat 1.
    static void seat_guest(std::uint32_t session) {
        AeLanLobbyState room;
        ASSERT_TRUE(ae_np_read_lan_state(&room));
        room.slot_names[1] = "Wren";
        room.slot_ids[1] = "guest-id";
        room.session_id = session;
        ASSERT_TRUE(ae_np_write_lan_state(room));
    }
};

TEST_F(LanStart, HostAloneRefusedAndSessionWraps) {
    ZNET_RUN_IN_NETNS("");
    char endpoint[96] = "0.0.0.0:7811";
    ASSERT_EQ(ae_np_create("Den", endpoint, sizeof endpoint, "", nullptr, 1), 0);
    EXPECT_EQ(ae_np_request_start(nullptr), -1);
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_FALSE(room.started);

    seat_guest(4294967295u);
    ASSERT_EQ(ae_np_request_start(nullptr), 0);
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_TRUE(room.started);
    EXPECT_EQ(room.session_id, 1u);
    EXPECT_STREQ(g_lnch_session_bios, "openbios");

    ASSERT_EQ(ae_np_launch_pending(), 1);
    DoderoLauncherCNetplayLaunch l{};
    ASSERT_EQ(ae_np_fill_launch(&l), 1);
    EXPECT_EQ(l.valid, 1);
    EXPECT_EQ(l.slot, 0);
    EXPECT_EQ(l.session_id, 1u);
    EXPECT_STREQ(l.bind, "0.0.0.0:7811");
    EXPECT_STREQ(l.peer, "");
    EXPECT_EQ(l.participants, 2);
    EXPECT_EQ(l.participant_mask, 3u);
    EXPECT_EQ(l.seats[0], 0);
    EXPECT_EQ(l.seats[1], 1);
}

TEST_F(LanStart, GuestWaitsForTheSettledBios) {
    AeLanLobbyState room;
    room.endpoint = "127.0.0.1:7812";
    room.slot_names[0] = "Hostess";
    room.slot_ids[0] = "other-host";
    room.slot_names[1] = "Wren";
    room.slot_ids[1] = "host-id";
    room.started = true;
    room.session_id = 9;
    ASSERT_TRUE(ae_np_write_lan_state(room));
    g_lnch_joined_lan = true;
    g_lnch_lan_my_slot = 1;
    EXPECT_EQ(ae_np_launch_pending(), 0);
    ae_np_set_session_bios_token("openbios", 0);
    ASSERT_EQ(ae_np_launch_pending(), 1);
    DoderoLauncherCNetplayLaunch l{};
    ASSERT_EQ(ae_np_fill_launch(&l), 1);
    EXPECT_EQ(l.slot, 1);
    EXPECT_EQ(l.session_id, 9u);
    EXPECT_STREQ(l.bind, "0.0.0.0:0");
    EXPECT_STREQ(l.peer, "127.0.0.1:7812");
}

// A guest of the room on another machine, with a UDP socket of its own on
// loopback (a new one, on a new port, after each match).
struct RemoteGuest {
    int fd = -1;
    explicit RemoteGuest() {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~RemoteGuest() { ::close(fd); }
    void join(int port) const {
        const std::string text = "VESK3 JOIN\nguest-id\nWren\n\n";
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The verbs of the datagrams waiting ("START 5" for a start of session
    // 5), after a short wait for the first.
    std::vector<std::string> take() const {
        std::vector<std::string> out;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 100);
        char buf[9000];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf - 1, MSG_DONTWAIT);
            if (n < 0) break;
            const std::string text(buf, static_cast<std::size_t>(n));
            const std::size_t space = text.find(' '), tag_end = text.find('\n');
            std::string verb = text.substr(space + 1, tag_end - space - 1);
            if (verb == "START")
                verb += " " + text.substr(tag_end + 1, text.find('\n', tag_end + 1) - tag_end - 1);
            out.push_back(verb);
        }
        return out;
    }
};

bool has_verb(const std::vector<std::string>& got, const std::string& verb) {
    return std::find(got.begin(), got.end(), verb) != got.end();
}

// Back in the room after a match, the host may start the next one before
// its guest on another machine has joined again from its new port: the
// host then waits, and the guest's JOIN brings it the start; the host
// leaves for the match only once the start could reach it.
TEST_F(LanStart, AStartReachesAGuestThatJoinsAgainAfterIt) {
    ZNET_RUN_IN_NETNS("");
    const int port = net_test::free_port();
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "0.0.0.0:%d", port);
    ASSERT_EQ(ae_np_create("Den", endpoint, sizeof endpoint, "", nullptr, 1), 0);
    AeLanLobbyState room;
    {
        RemoteGuest wren;
        wren.join(port);
        ae_np_lan_udp_pump();
        ASSERT_TRUE(has_verb(wren.take(), "UPDATE"));
        // The first match: the start goes out and the host leaves for it.
        ASSERT_EQ(ae_np_request_start(nullptr), 0);
        ASSERT_TRUE(ae_np_read_lan_state(&room));
        EXPECT_TRUE(has_verb(wren.take(), "START " + std::to_string(room.session_id)));
        ASSERT_EQ(ae_np_launch_pending(), 1);
        ae_np_clear_launch_pending();
    }
    ae_np_prepare_lobby_rematch();

    RemoteGuest wren;
    ASSERT_EQ(ae_np_request_start(nullptr), 0);
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    const std::string start = "START " + std::to_string(room.session_id);
    for (int frame = 0; frame < 3; ++frame) {
        ae_np_lan_udp_pump();
        EXPECT_EQ(ae_np_launch_pending(), 0) << "the guest could not know of the start yet";
    }
    wren.join(port);
    ae_np_lan_udp_pump();
    const auto got = wren.take();
    EXPECT_TRUE(has_verb(got, start)) << got.size();
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_TRUE(room.started);
    EXPECT_EQ(ae_np_launch_pending(), 1);
}

// Moving a player carries the seat's BIOS and memory-card offers along,
// and the room list reports the room's real seat count.
TEST_F(LanStart, MoveCarriesOffersAndRowShowsSeats) {
    ZNET_RUN_IN_NETNS("");
    char endpoint[96] = "0.0.0.0:7813";
    ASSERT_EQ(ae_np_create("Den", endpoint, sizeof endpoint, "", nullptr, 1), 0);
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    room.max_seats = 4;
    room.slot_names[1] = "Wren";
    room.slot_ids[1] = "guest-id";
    ASSERT_TRUE(ae_np_write_lan_state(room));
    ae_np_lan_store_slot_bios(1, 0, 0, 1, 0x1234abcdu);
    g_lnch_lan_slot_memcard[1] = LanSlotMemcard{1, 1, 1};

    ASSERT_EQ(ae_np_move_member(1, 3), 0);
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_EQ(room.slot_names[3], "Wren");
    EXPECT_TRUE(room.slot_names[1].empty());
    EXPECT_EQ(g_lnch_lan_slot_bios[3].retail_crc, 0x1234abcdu);
    EXPECT_EQ(g_lnch_lan_slot_bios[1].retail_crc, 0u);
    EXPECT_EQ(g_lnch_lan_slot_memcard[3].has_card, 1);
    EXPECT_EQ(g_lnch_lan_slot_memcard[1].present, 0);
    EXPECT_EQ(ae_np_move_member(2, 2), -1);
    EXPECT_EQ(ae_np_kick_member(0), -1);  // the host's own seat
    EXPECT_EQ(ae_np_kick_member(2), -1);  // an empty seat

    ae_np_list_scope_set(1);
    EXPECT_EQ(ae_np_list_count(), 1);
    DoderoLauncherCNetplayLobby row{};
    ASSERT_EQ(ae_np_list_get(0, &row), 1);
    EXPECT_STREQ(row.id, "lan:0.0.0.0:7813");
    EXPECT_EQ(row.max_players, 4);
    EXPECT_EQ(row.players, 2);
    EXPECT_EQ(ae_np_list_get(1, &row), 0);
    ae_np_list_scope_set(0);
}

// Room chat in a hosted LAN room: lines are cut to 255 bytes, control-only
// lines are refused, and numbering continues from the lines ever pushed.
TEST_F(LanStart, ChatCutsLinesAndKeepsNumbering) {
    ZNET_RUN_IN_NETNS("");
    char endpoint[96] = "0.0.0.0:7814";
    ASSERT_EQ(ae_np_create("Den", endpoint, sizeof endpoint, "", nullptr, 1), 0);
    EXPECT_EQ(ae_np_chat_count(), 0);
    const int base = g_lnch_lan_chat_seq_base;
    EXPECT_EQ(ae_np_chat_send(std::string(300, 'a').c_str()), 0);
    EXPECT_EQ(ae_np_chat_send("\x01\x02\x03"), -1);
    EXPECT_EQ(ae_np_chat_send("two\nlines"), 0);
    ASSERT_EQ(ae_np_chat_count(), 2);
    DoderoLauncherCNetplayChatMessage line{};
    ASSERT_EQ(ae_np_chat_get(0, &line), 1);
    EXPECT_EQ(std::strlen(line.text), 255u);
    EXPECT_EQ(line.is_mine, 1);
    EXPECT_EQ(line.seq, base);
    ASSERT_EQ(ae_np_chat_get(1, &line), 1);
    EXPECT_STREQ(line.text, "two lines");
    EXPECT_EQ(line.seq, base + 1);
    EXPECT_EQ(ae_np_chat_get(2, &line), 0);
    // No peer sits in seat 1: a swap cannot be asked for.
    EXPECT_EQ(ae_np_seat_swap_request(1), -1);
}

TEST(OnlineLaunch, SameEndpointsRelayInputs) {
    const LobbyClientState saved = g_lc;
    g_lc.in_lobby = 1;
    g_lc.is_host = 0;
    std::snprintf(g_lc.player_id, sizeof g_lc.player_id, "p-guest");
    std::snprintf(g_lc.host_player_id, sizeof g_lc.host_player_id, "p-host");
    g_lc.join = LobbyJoinInfo{};
    g_lc.join.valid = 1;
    g_lc.join.session_id = 77;
    g_lc.join.local_slot = 1;
    std::snprintf(g_lc.join.host_endpoint, sizeof g_lc.join.host_endpoint, "198.51.100.4:7777");
    std::snprintf(g_lc.join.guest_endpoint, sizeof g_lc.join.guest_endpoint, "198.51.100.4:7777");
    std::snprintf(g_lc.join.peer_bind, sizeof g_lc.join.peer_bind, "0.0.0.0:7778");
    std::snprintf(g_lc.join.peer_endpoint, sizeof g_lc.join.peer_endpoint, "198.51.100.4:7777");
    g_lc.match_caps = PsxLobbyMatchCaps{};
    g_lc.match_caps.valid = 1;
    g_lc.match_caps.input_delay = 4;
    g_lc.match_caps.input_prediction = 30;
    g_lc.member_count = 2;
    g_lc.members[0] = LobbyMember{};
    g_lc.members[0].slot = 0;
    std::snprintf(g_lc.members[0].player_id, sizeof g_lc.members[0].player_id, "p-host");
    g_lc.members[1] = LobbyMember{};
    g_lc.members[1].slot = 1;
    std::snprintf(g_lc.members[1].player_id, sizeof g_lc.members[1].player_id, "p-guest");

    DoderoLauncherCNetplayLaunch l{};
    ASSERT_EQ(ae_np_fill_launch(&l), 1);
    EXPECT_EQ(l.force_input_relay, 1);
    EXPECT_EQ(l.host_relay, 0);
    EXPECT_EQ(l.slot, 1);
    EXPECT_EQ(l.session_id, 77u);
    EXPECT_EQ(l.input_prediction, 16);
    EXPECT_STREQ(l.bind, "0.0.0.0:7778");

    // Different endpoints: a direct match.
    std::snprintf(g_lc.join.guest_endpoint, sizeof g_lc.join.guest_endpoint, "203.0.113.9:7778");
    ASSERT_EQ(ae_np_fill_launch(&l), 1);
    EXPECT_EQ(l.force_input_relay, 0);
    g_lc = saved;
}

TEST(LaunchQuery, UnknownQueryAnswer) {
    test_common::TempDir dir("np-query");
    const std::string q = (dir.path() / "Q").string();
    std::ofstream(q) << "{\"handoff_query\":\"nope\"}";
    ASSERT_EQ(ae_np_answer_query(q.c_str(), nullptr, ""), 0);
    std::ifstream in(q + ".answer", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "{\"v\":1,\"engine\":\"tessary\",\"handoff\":1,\"error\":\"unknown query\"}\n");

    // A query that is a folder reads as empty; an answer path blocked by a
    // folder cannot be written.
    const std::filesystem::path folder = dir.path() / "F";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(ae_np_answer_query(folder.string().c_str(), nullptr, ""), 0);
    std::filesystem::create_directories(dir.path() / "B.answer");
    std::ofstream(dir.path() / "B") << "{}";
    EXPECT_EQ(ae_np_answer_query((dir.path() / "B").string().c_str(), nullptr, ""), 1);
}

std::string ask(const test_common::TempDir& dir, const std::string& query, const char* default_disc = "") {
    const std::string q = (dir.path() / "Q").string();
    std::ofstream(q, std::ios::trunc) << query;
    EXPECT_EQ(ae_np_answer_query(q.c_str(), nullptr, default_disc), 0);
    std::ifstream in(q + ".answer", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LaunchQuery, IdentityCarriesDiscReadyAndStart) {
    test_common::TempDir dir("np-query");
    const LobbyClientState saved = g_lc;
    const std::string a = ask(dir, R"({"handoff_query":"identity","handoff_disc":""})");
    const std::string head =
        R"({"v":1,"engine":"tessary","handoff":1,"join_fields":{"disc_fp":""},"disc_ok":false,)";
    EXPECT_EQ(a.rfind(head, 0), 0u) << a;
    EXPECT_NE(a.find(R"(,"ready":{"op":"set_ready","ready":true)"), std::string::npos) << a;
    EXPECT_NE(a.find(R"(,"start":{"op":"start")"), std::string::npos) << a;
    EXPECT_EQ(a.substr(a.size() - 3), "}}\n");
    // For a netplay game the default disc is checked: one that cannot be
    // read is not usable, and the check explains why.
    const bool was_available = g_lnch_netplay_available;
    g_lnch_netplay_available = true;
    const std::string missing = (dir.path() / "none.cue").string();
    const std::string b = ask(dir, R"({"handoff_query":"identity"})", missing.c_str());
    EXPECT_NE(b.find(R"("disc_ok":false,"disc_detail":")"), std::string::npos) << b;
    EXPECT_EQ(b.find(R"("disc_detail":"")"), std::string::npos) << "the failed check explains itself: " << b;
    g_lnch_netplay_available = was_available;
    g_lc = saved;
}

TEST(LaunchQuery, SettleReplaysTheRoomOrSaysWhy) {
    test_common::TempDir dir("np-query");
    const LobbyClientState saved = g_lc;
    struct Case {
        const char* query;
        const char* want_error;  // null: settled
    } cases[] = {
        {R"({"handoff_query":"settle"})", "the launch record names no player"},
        {R"({"handoff_query":"settle","handoff_player_id":"me"})", "the launch record has no seat"},
        {R"({"handoff_query":"settle","handoff_player_id":"me","handoff_seat":{"op":"pong"}})", nullptr},
    };
    for (const Case& c : cases) {
        g_lc.member_count = 0;
        const std::string a = ask(dir, c.query);
        if (c.want_error) {
            EXPECT_EQ(a, std::string(R"({"v":1,"engine":"tessary","handoff":1,"error":")") + c.want_error +
                             "\"}\n");
        } else {
            // Alone with the built-in BIOS offer: the match settles on it.
            EXPECT_EQ(a.rfind(R"({"v":1,"engine":"tessary","handoff":1,"start":{"op":"start")", 0), 0u) << a;
            EXPECT_NE(a.find("openbios"), std::string::npos) << a;
            EXPECT_EQ(a.find("error"), std::string::npos) << a;
        }
    }
    g_lc = saved;
}

}  // namespace

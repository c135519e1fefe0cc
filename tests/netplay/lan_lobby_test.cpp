// The LAN lobby: the room file (older and current layouts, publication),
// seating and names, the chat ring, the player id, the password check, the
// message formats, the host's handling of guests' requests on loopback, the
// remote guest's mirroring of its host, and room discovery with beacons on
// a veth link inside a network namespace of the test's own.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/file_text.h"
#include "common/temp_dir.h"
#include "net/net_test_util.h"
#include "netplay/lan_discovery.h"
#include "netplay/lan_lobby.h"
#include "netplay/lobby_identity.h"
#include "netplay/lobby_prefs.h"
#include "netplay/lobby_session_bios.h"
#include "netplay/lobby_state.h"
#include "platform/clock.h"

namespace fs = std::filesystem;

namespace {

std::string g_dir;
std::string dir_fn(const char*) { return g_dir; }

std::uint32_t g_now = 100000;
std::uint32_t fake_now() { return g_now; }

using test_common::read_text;

void write_all(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// A plain UDP socket of the test, standing in for the other machines.
struct Udp {
    int64_t sock = kZNetInvalidSocket;
    int port = 0;
    explicit Udp(int bind_port = 0, const char* address = "127.0.0.1") {
        sock = znet_os_socket_create_dgram();
        sockaddr_in a{};
        znet_os_resolve_sockaddr(address, static_cast<uint16_t>(bind_port), &a);
        znet_os_bind(sock, &a);
        znet_os_set_nonblocking(sock);
        socklen_t len = sizeof a;
        getsockname(static_cast<int>(sock), reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Udp() { znet_os_socket_destroy(&sock); }
    void send(int to_port, const std::string& text, const char* to = "127.0.0.1") const {
        sockaddr_in a{};
        znet_os_resolve_sockaddr(to, static_cast<uint16_t>(to_port), &a);
        znet_os_sendto(sock, text.data(), static_cast<int>(text.size()), &a);
    }
    // Every datagram waiting (after a short wait for the first).
    std::vector<std::string> take(int wait_ms = 50) const {
        std::vector<std::string> out;
        znet_os_poll_recv(sock, wait_ms);
        char buf[9000];
        for (;;) {
            const int n = znet_os_recvfrom(sock, buf, sizeof buf, nullptr, nullptr);
            if (n < 0) break;
            out.emplace_back(buf, static_cast<size_t>(n));
        }
        return out;
    }
    sockaddr_in address() const {
        sockaddr_in a{};
        znet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(port), &a);
        return a;
    }
};

bool has(const std::vector<std::string>& v, const std::string& prefix) {
    for (const auto& s : v)
        if (s.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

int system_chat_count(const std::string& text) {
    int n = 0;
    for (int i = 0; i < g_lnch_lan_chat_count; ++i) {
        const LanChatEntry& e = g_lnch_lan_chat[(g_lnch_lan_chat_head + i) % kLanChatRing];
        if (e.system && text == e.text) ++n;
    }
    return n;
}

struct LanLobby : ::testing::Test {
    test_common::TempDir tmp{"lan_lobby"};
    void SetUp() override {
        g_dir = tmp.path().string();
        g_lnch_exe_dir_fn = dir_fn;
        g_lnch_argv0 = "tessary";
        ae_np_lan_set_clock(fake_now);
        g_now = 100000;
        ae_np_lan_reset_records();
        g_lnch_lan_discovered_n = 0;
        g_lnch_memcard_offer = LnchMemcardOffer{0, 0, 0};
        // A player with no name set and no online identity, whatever tests
        // of the online lobby left in this process.
        ae_np_set_player_name(nullptr);
        g_lc.player_id[0] = '\0';
        g_lnch_lan_player_id.clear();
    }
    void TearDown() override {
        ae_np_lan_reset_records();
        ae_np_lan_set_clock(nullptr);
        g_lnch_exe_dir_fn = nullptr;
    }
    fs::path file() const { return tmp.path() / "netplay_lan_lobby.txt"; }

    // A hosted room of `seats` seats with the host in seat 0, on `port`.
    AeLanLobbyState host_room(int port, int seats = 2, const char* password = "") {
        AeLanLobbyState room;
        room.room_name = "Den";
        room.endpoint = "127.0.0.1:" + std::to_string(port);
        room.max_seats = seats;
        room.slot_names[0] = "Host";
        room.slot_ids[0] = ae_np_lan_local_player_id();
        room.password = ae_np_lan_password_digest(password);
        EXPECT_TRUE(ae_np_write_lan_state(room));
        g_lnch_hosting_lan = true;
        ae_np_lan_udp_pump();  // opens the room's socket
        return room;
    }
};

// ---- Room file ----

// The datagram trace follows the environment each room's socket opens
// under, not the one the process first looked at.
TEST_F(LanLobby, TraceFollowsTheEnvironmentEachRoomOpensUnder) {
    sockaddr_in discard{};
    discard.sin_family = AF_INET;
    discard.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    discard.sin_port = htons(9);
    for (const bool traced : {true, false, true}) {
        SCOPED_TRACE(traced);
        if (traced)
            setenv("PSX_NET_LOBBY_TRACE", "1", 1);
        else
            unsetenv("PSX_NET_LOBBY_TRACE");
        ASSERT_TRUE(ae_np_lan_udp_ensure(false, 0));
        testing::internal::CaptureStderr();
        ae_np_lan_udp_sendto(&discard, "PING\nsecond line");
        ae_np_lan_udp_close();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("LAN trace: send PING to 7f000001:9\n") != std::string::npos, traced) << err;
    }
    unsetenv("PSX_NET_LOBBY_TRACE");
}

TEST_F(LanLobby, OlderNineLineFileSeatsTheLegacyNames) {
    write_all(file(), "Den\nGame\n10.0.0.2:7777\nHostA\nGuestB\n0\n1\n\n5\n");
    AeLanLobbyState s;
    ASSERT_TRUE(ae_np_read_lan_state(&s));
    EXPECT_EQ(s.max_seats, 2);
    EXPECT_EQ(s.host_seat, 1);
    EXPECT_EQ(s.slot_names[0], "GuestB");
    EXPECT_EQ(s.slot_names[1], "HostA");
    EXPECT_EQ(s.session_id, 5u);
    EXPECT_FALSE(s.started);
}

TEST_F(LanLobby, SeatCountOutsideTwoToEightKeepsTwoSeats) {
    for (const char* count : {"9", "1"}) {
        write_all(file(), std::string("R\nG\nh:1\nA\nB\n1\n0\n\n0\n") + count + "\nA\nB\nida\nidb\ncaps\n");
        AeLanLobbyState s;
        ASSERT_TRUE(ae_np_read_lan_state(&s)) << count;
        EXPECT_EQ(s.max_seats, 2) << count;
        EXPECT_EQ(s.slot_ids[1], "idb") << count;
        EXPECT_EQ(s.match_caps_text, "caps") << count;
        EXPECT_EQ(s.session_id, 1u) << count;  // 0 reads as 1
        EXPECT_TRUE(s.started) << count;
    }
}

TEST_F(LanLobby, WrittenRoomReadsBackAndIsPublishedWhole) {
    AeLanLobbyState s;
    s.room_name = "Den";
    s.endpoint = "1.2.3.4:7777";
    s.max_seats = 4;
    s.host_seat = 5;      // out of range: normalised to 0
    s.host_name = "Ann";  // the empty host seat takes the legacy name
    s.slot_names[2] = "Cy";
    s.slot_ids[2] = "id-c";
    s.session_id = 0;
    ASSERT_TRUE(ae_np_write_lan_state(s));
    EXPECT_EQ(read_text(file()), "Den\n\n1.2.3.4:7777\nAnn\nCy\n0\n0\n\n1\n4\nAnn\n\nCy\n\n\n\nid-c\n\n");
    for (const auto& e : fs::directory_iterator(tmp.path()))
        EXPECT_EQ(e.path().filename(), "netplay_lan_lobby.txt");  // no temporary left behind
    AeLanLobbyState r;
    ASSERT_TRUE(ae_np_read_lan_state(&r));
    EXPECT_EQ(r.slot_names[0], "Ann");
    EXPECT_EQ(r.guest_name, "Cy");

    // A path blocked by a folder is not written, and says so.
    fs::remove(file());
    fs::create_directory(file());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ae_np_write_lan_state(s));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("netplay: cannot write the LAN room file"),
              std::string::npos);
}

// ---- Seats, names, chat, identity, password ----

TEST_F(LanLobby, SeatingMakesNamesUniqueAndKeepsRejoiningSeats) {
    AeLanLobbyState s;
    s.endpoint = "h:1";
    s.max_seats = 4;
    s.slot_names[0] = "Bob";
    s.slot_ids[0] = "host";
    EXPECT_EQ(ae_np_lan_seat_guest(&s, "a", "Bob"), 1);
    EXPECT_EQ(s.slot_names[1], "Bob (2)");
    EXPECT_EQ(ae_np_lan_seat_guest(&s, "b", "Bob"), 2);
    EXPECT_EQ(s.slot_names[2], "Bob (3)");
    EXPECT_EQ(ae_np_lan_seat_guest(&s, "a", "Bob (2)"), 1);  // own old name is no clash
    EXPECT_EQ(s.slot_names[1], "Bob (2)");
    EXPECT_EQ(ae_np_lan_seat_guest(&s, "c", ""), 3);
    EXPECT_EQ(s.slot_names[3], "Player");
    EXPECT_EQ(ae_np_lan_seat_guest(&s, "d", "Dee"), -1);     // full
    EXPECT_EQ(ae_np_lan_seat_guest(&s, "host", "Bob"), -1);  // the host is not seated as a guest
}

TEST_F(LanLobby, ChatRingDropsTheOldestAfterSixtyFour) {
    for (int i = 1; i <= 65; ++i) ae_np_lan_chat_push("id", "Ann", ("line " + std::to_string(i)).c_str(), 0);
    EXPECT_EQ(g_lnch_lan_chat_count, 64);
    EXPECT_EQ(g_lnch_lan_chat_seq, 65);
    EXPECT_EQ(g_lnch_lan_chat_seq_base, 1);
    EXPECT_STREQ(g_lnch_lan_chat[g_lnch_lan_chat_head].text, "line 2");
    EXPECT_STREQ(g_lnch_lan_chat[(g_lnch_lan_chat_head + 63) % kLanChatRing].text, "line 65");
}

TEST_F(LanLobby, PlayerIdIsStableLowerCaseUuidText) {
    const std::string id = ae_np_lan_local_player_id();
    EXPECT_TRUE(
        std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << id;
    EXPECT_EQ(id, ae_np_lan_local_player_id());
}

TEST_F(LanLobby, PasswordIsKeptSaltedAndChecked) {
    const std::string a = ae_np_lan_password_digest("hunter2"), b = ae_np_lan_password_digest("hunter2");
    EXPECT_NE(a, b);  // a fresh salt each time
    EXPECT_EQ(a.find("hunter2"), std::string::npos);
    EXPECT_TRUE(ae_np_lan_password_matches(a, "hunter2"));
    EXPECT_TRUE(ae_np_lan_password_matches(b, "hunter2"));
    EXPECT_FALSE(ae_np_lan_password_matches(a, "hunter3"));
    EXPECT_FALSE(ae_np_lan_password_matches(a, ""));
    EXPECT_TRUE(ae_np_lan_password_matches("", ""));
    EXPECT_FALSE(ae_np_lan_password_matches("", "x"));
    EXPECT_EQ(ae_np_lan_password_digest(""), "");
    // The bare digest of the password: SHA-256("abc").
    EXPECT_TRUE(ae_np_lan_password_matches("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                                           "abc"));
}

// The salt comes from the kernel's random source, not from the clock and
// the process id (which another player on the machine could replay).
TEST_F(LanLobby, TheSaltIsNotMadeFromTheClock) {
    const std::uint64_t before = plat_clock_counter();
    const std::string digest = ae_np_lan_password_digest("hunter2");
    const std::uint64_t after = plat_clock_counter();
    ASSERT_EQ(0u, digest.find("sha256$"));
    const std::string salt = digest.substr(7, 32);
    char candidate[33];
    for (std::uint64_t t = before; t <= after; ++t) {
        std::uint64_t x = t ^ (static_cast<std::uint64_t>(::getpid()) << 40);
        for (int i = 0; i < 16; ++i) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            std::snprintf(candidate + 2 * i, 3, "%02x", static_cast<unsigned>(x >> 56));
        }
        ASSERT_NE(salt, std::string(candidate)) << "salt derived from the clock at " << t;
    }
}

// ---- Message formats ----

TEST_F(LanLobby, EndpointsAndBeaconOfAnEmptyRoom) {
    struct {
        const char* endpoint;
        int port;
    } ports[] = {{"10.0.0.1:7800", 7800}, {"10.0.0.1:0", 7777}, {"10.0.0.1:70000", 7777}, {"10.0.0.1", 7777}};
    for (const auto& c : ports) EXPECT_EQ(ae_np_lan_endpoint_port(c.endpoint), c.port) << c.endpoint;
    char host[64];
    EXPECT_TRUE(ae_np_lan_endpoint_host("10.0.0.1:7777", host));
    EXPECT_STREQ(host, "10.0.0.1");
    EXPECT_FALSE(ae_np_lan_endpoint_host((std::string(64, 'a') + ":1").c_str(), host));
    EXPECT_FALSE(ae_np_lan_endpoint_host(":7777", host));

    AeLanLobbyState s;
    s.session_id = 0;
    char beacon[768];
    const int n = ae_np_lan_format_beacon(beacon, s);
    EXPECT_EQ(std::string(beacon, n), "VESK1 BEACON\nLAN Lobby\nPSX\n\n0\n2\n0\n1\n6\n10\n1\n");
    s.max_seats = 3;
    s.slot_names[0] = "A";
    s.slot_names[2] = "C";
    s.password = "x";
    ae_np_lan_format_beacon(beacon, s);
    EXPECT_EQ(std::string(beacon), "VESK1 BEACON\nLAN Lobby\nPSX\n\n2\n3\n1\n1\n6\n10\n1\n");
}

TEST_F(LanLobby, JoinWithoutABiosOfferCarriesOpenBios) {
    char join[448];
    const int n = ae_np_lan_build_join(join, "pw");
    EXPECT_EQ(std::string(join, n), "VESK3 JOIN\n" + std::string(ae_np_lan_local_player_id()) +
                                        "\nPlayer\npw\nopenbios\n1\n0\n0\n0\n\n");
}

TEST_F(LanLobby, UpdatesGoToKnownSeatsInEveryVersion) {
    Udp guest;
    ASSERT_TRUE(ae_np_lan_udp_ensure(false, 0));
    AeLanLobbyState s;
    s.endpoint = "127.0.0.1:1";
    s.slot_names[0] = "Ann";
    s.slot_ids[0] = "ida";
    s.slot_names[1] = "Bob";
    s.slot_ids[1] = "idb";
    g_lnch_lan_peers[1] = guest.address();
    g_lnch_lan_peer_ok[1] = true;
    ae_np_lan_send_update_to_peers(s);
    const auto got = guest.take();
    ASSERT_EQ(got.size(), 3u);  // no capabilities: no MODS
    EXPECT_EQ(got[0], "VESK3 UPDATE\n2\n0\n0\n1\nida\nAnn\nidb\nBob\n");
    EXPECT_EQ(got[1], "VESK4 UPDATE\n2\n0\n0\n1\nida\nAnn\n0\n1\n1\n0\nidb\nBob\n0\n1\n1\n0\n");
    EXPECT_EQ(got[2],
              "VESK5 UPDATE\n2\n0\n0\n1\n1\nida\nAnn\n0\n1\n1\n0\n0\n0\n0\nidb\nBob\n0\n1\n1\n0\n0\n0\n0\n");

    s.match_caps_text = "{\"v\":1}";
    s.session_id = 9;
    ae_np_lan_send_update_to_peers(s);
    const auto with_caps = guest.take();
    ASSERT_EQ(with_caps.size(), 4u);
    EXPECT_EQ(with_caps[0], "VESK6 MODS\n9\n{\"v\":1}");
}

TEST_F(LanLobby, VersionThreeUpdateNeedsEveryIdLine) {
    AeLanLobbyState s;
    char good[] = "3\n1\n1\n7\nida\nAnn\nidb\nBob";
    ASSERT_EQ(ae_np_lan_parse_vesk3_update(good, &s), 0);
    EXPECT_EQ(s.max_seats, 3);
    EXPECT_EQ(s.host_seat, 1);
    EXPECT_TRUE(s.started);
    EXPECT_EQ(s.session_id, 7u);
    EXPECT_EQ(s.slot_names[1], "Bob");  // the last name may end the body
    EXPECT_EQ(s.slot_names[2], "");
    char bad[] = "2\n0\n0\n1\nida\nAnn\nidb";
    EXPECT_EQ(ae_np_lan_parse_vesk3_update(bad, &s), -1);
    char short_head[] = "2\n0\n0";
    AeLanLobbyState untouched;
    EXPECT_EQ(ae_np_lan_parse_vesk3_update(short_head, &untouched), -1);
    EXPECT_EQ(untouched.max_seats, 2);
}

// ---- The host's pump (in a namespace: the host also broadcasts beacons) ----

TEST_F(LanLobby, HostAnswersJoinsAndKeepsSeatsToTheirOwners) {
    ZNET_RUN_IN_NETNS("");
    const int port = net_test::free_port();
    host_room(port, 3, "secret");
    Udp ann, bob, mallory;
    const std::string tail = "openbios\n1\n0\n1\n1\n\n";

    ann.send(port, "VESK3 JOIN\nid-ann\nAnn\nwrong\n" + tail);
    ae_np_lan_udp_pump();
    EXPECT_EQ(ann.take(), std::vector<std::string>{"VESK1 ERR\nbad_password\n"});
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_TRUE(room.slot_names[1].empty());

    ann.send(port, "VESK3 JOIN\nid-ann\nAnn\nsecret\n" + tail);
    ae_np_lan_udp_pump();
    auto got = ann.take();
    EXPECT_TRUE(has(got, "VESK5 UPDATE\n3\n0\n0\n1\n1\n")) << got.size();
    EXPECT_TRUE(has(got, "VESK5 CHAT\n\n\nAnn has joined.\n"));
    EXPECT_EQ(g_lnch_lan_slot_memcard[1].present, 1);
    EXPECT_EQ(g_lnch_lan_slot_bios[1].prefer_openbios, 1);

    // A repeated JOIN keeps the seat and announces nothing more.
    ann.send(port, "VESK3 JOIN\nid-ann\nAnn\nsecret\n" + tail);
    ae_np_lan_udp_pump();
    ann.take();
    EXPECT_EQ(system_chat_count("Ann has joined."), 1);

    // A JOIN without the offer tail clears the seat's offers.
    bob.send(port, "VESK3 JOIN\nid-bob\nBob\nsecret\n");
    ae_np_lan_udp_pump();
    bob.take();
    EXPECT_EQ(g_lnch_lan_slot_bios[2].present, 0);
    EXPECT_EQ(g_lnch_lan_slot_bios[2].can_openbios, 1);
    EXPECT_EQ(g_lnch_lan_slot_memcard[2].present, 0);

    // While another process of this machine changes the room, a change
    // waits for it and is skipped after half a second.
    {
        const int held = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        mallory.send(port, "VESK3 JOIN\nid-mal\nMal\nsecret\n");
        ::testing::internal::CaptureStderr();
        ae_np_lan_udp_pump();
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("netplay: the LAN room file is busy"),
                  std::string::npos);
        EXPECT_TRUE(mallory.take().empty());
        ::close(held);
    }

    // The room is full now.
    mallory.send(port, "VESK3 JOIN\nid-mal\nMal\nsecret\n");
    ae_np_lan_udp_pump();
    EXPECT_EQ(mallory.take(), std::vector<std::string>{"VESK1 ERR\nfull\n"});

    // Requests naming a seated player count only from that player's address.
    mallory.send(port, "VESK3 LEAVE\nid-ann\n");
    mallory.send(port, "VESK5 CHATREQ\nid-ann\nspoofed\n");
    mallory.send(port, "VESK3 LEAVE\n\n");  // names nobody
    ae_np_lan_udp_pump();
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_EQ(room.slot_names[1], "Ann");
    EXPECT_EQ(room.slot_names[2], "Bob");
    for (int i = 0; i < g_lnch_lan_chat_count; ++i)
        EXPECT_STRNE(g_lnch_lan_chat[(g_lnch_lan_chat_head + i) % kLanChatRing].text, "spoofed");

    // Ann's own chat line is relayed with its carriage return as a space;
    // a line of control characters alone is dropped.
    bob.take();
    ann.send(port, "VESK5 CHATREQ\nid-ann\nhi\rthere\n");
    ann.send(port, "VESK5 CHATREQ\nid-ann\n\x01\x02\n");
    ae_np_lan_udp_pump();
    EXPECT_EQ(bob.take(), std::vector<std::string>{"VESK5 CHAT\nid-ann\nAnn\nhi there\n"});

    // Ann leaves from her own address.
    ann.send(port, "VESK3 LEAVE\nid-ann\n");
    ae_np_lan_udp_pump();
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_TRUE(room.slot_names[1].empty());
    EXPECT_FALSE(g_lnch_lan_peer_ok[1]);
    EXPECT_EQ(system_chat_count("Ann has left."), 1);
}

// A LEAVE from an address no seated guest joined from changes nothing: the
// started room stays started, its file is not written again and no guest
// hears of it; the same LEAVE from a seated guest's address counts.
TEST_F(LanLobby, AStrangersLeaveChangesNothing) {
    ZNET_RUN_IN_NETNS("");
    const int port = net_test::free_port();
    host_room(port, 3);
    Udp ann, stranger;
    ann.send(port, "VESK3 JOIN\nid-ann\nAnn\n\n");
    ae_np_lan_udp_pump();
    ASSERT_TRUE(has(ann.take(), "VESK5 UPDATE\n"));
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    room.started = true;
    ASSERT_TRUE(ae_np_write_lan_state(room));
    const auto written = fs::last_write_time(file());
    fs::last_write_time(file(), written - std::chrono::hours(1));
    const auto marked = fs::last_write_time(file());

    for (const char* leave : {"VESK3 LEAVE\n\n", "VESK3 LEAVE\n", "VESK3 LEAVE\nid-nobody\n",
                              "VESK1 LEAVE\nNobody\n", "VESK1 LEAVE\n", "VESK3 LEAVE\nid-ann\n"}) {
        SCOPED_TRACE(leave);
        stranger.send(port, leave);
        ae_np_lan_udp_pump();
        EXPECT_TRUE(ann.take().empty()) << "a guest heard of a stranger's LEAVE";
        EXPECT_TRUE(stranger.take().empty());
        EXPECT_EQ(fs::last_write_time(file()), marked) << "the room file was written again";
        ASSERT_TRUE(ae_np_read_lan_state(&room));
        EXPECT_TRUE(room.started);
        EXPECT_EQ(room.slot_names[1], "Ann");
    }

    // Ann's own LEAVE naming nobody is hers to send: the room is no longer
    // started and every guest gets the room.
    ann.send(port, "VESK3 LEAVE\n\n");
    ae_np_lan_udp_pump();
    EXPECT_TRUE(has(ann.take(), "VESK5 UPDATE\n3\n0\n0\n"));
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_FALSE(room.started);
}

// The room file is written when the room changes: a seated guest's JOIN,
// which comes again every 400 ms, gets the room sent again but leaves the
// file as it is; the same guest joining under a new name rewrites it.
TEST_F(LanLobby, TheRoomFileIsWrittenOnlyWhenTheRoomChanges) {
    ZNET_RUN_IN_NETNS("");
    const int port = net_test::free_port();
    host_room(port, 2);
    Udp ann;
    ann.send(port, "VESK3 JOIN\nid-ann\nAnn\n\n");
    ae_np_lan_udp_pump();
    ASSERT_TRUE(has(ann.take(), "VESK5 UPDATE\n"));
    const std::string joined = read_text(file());
    fs::last_write_time(file(), fs::last_write_time(file()) - std::chrono::hours(1));
    const auto marked = fs::last_write_time(file());

    for (int again = 0; again < 3; ++again) {
        g_now += 400;
        ann.send(port, "VESK3 JOIN\nid-ann\nAnn\n\n");
        ae_np_lan_udp_pump();
        EXPECT_TRUE(has(ann.take(), "VESK5 UPDATE\n")) << "the room goes to the guest again";
    }
    EXPECT_EQ(fs::last_write_time(file()), marked) << "an unchanged room was written again";
    EXPECT_EQ(read_text(file()), joined);

    ann.send(port, "VESK3 JOIN\nid-ann\nAnnie\n\n");
    ae_np_lan_udp_pump();
    ann.take();
    EXPECT_NE(fs::last_write_time(file()), marked);
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_EQ(room.slot_names[1], "Annie");
    for (const auto& e : fs::directory_iterator(tmp.path()))
        EXPECT_EQ(e.path().filename(), "netplay_lan_lobby.txt");  // no temporary left behind
}

// A neighbour floods the room host's port with junk: one pump call takes
// its share of the flood and returns (the rest waits for the next call),
// and a guest still joins while the flood goes on. How long the calls took
// is printed, not judged: a loaded machine takes what it takes.
TEST_F(LanLobby, AFloodOfJunkHoldsNoPumpCallAndTheRoomStillWorks) {
    ZNET_RUN_IN_NETNS("");
    const int port = net_test::free_port();
    host_room(port, 2);
    // A flood waiting in the room's socket, more than one call takes: the
    // call leaves the rest for the next one.
    ASSERT_GE(znet_os_recvbuf_at_least(g_lnch_lan_udp, 8 << 20), 4 << 20);
    {
        const Udp junk;
        for (int i = 0; i < 3 * kZNetPumpDatagrams; ++i) junk.send(port, "junk");
    }
    ae_np_lan_udp_pump();
    int left = 0;
    char buf[64];
    while (znet_os_recvfrom(g_lnch_lan_udp, buf, sizeof buf, nullptr, nullptr) >= 0) ++left;
    EXPECT_GT(left, 0) << "one call read the whole flood";
    // The room's socket again as the room opens it.
    ae_np_lan_udp_close();
    ae_np_lan_udp_pump();

    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    const auto flood_until = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    // About 82,000 datagrams a second, in bursts of 82 a millisecond.
    std::thread flood([&] {
        const Udp junk;
        const std::string d(200, '\x7f');
        for (auto burst = std::chrono::steady_clock::now(); !stop.load() && burst < flood_until;
             burst += std::chrono::milliseconds(1)) {
            for (int i = 0; i < 82; ++i) junk.send(port, d);
            sent.fetch_add(82);
            std::this_thread::sleep_until(burst + std::chrono::milliseconds(1));
        }
    });

    // Ann joins while the flood goes on, asking as a guest does, every
    // 400 ms (what reaches the room's socket while it is full is lost, as on
    // any flooded link).
    Udp ann;
    std::atomic<bool> seated{false};
    std::thread asks([&] {
        while (!seated.load() && !stop.load()) {
            ann.send(port, "VESK3 JOIN\nid-ann\nAnn\n\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
    });
    double longest_ms = 0;
    int calls = 0;
    const auto pumped_from = std::chrono::steady_clock::now();
    const auto give_up = pumped_from + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < give_up &&
           (!seated.load() || std::chrono::steady_clock::now() < pumped_from + std::chrono::seconds(3))) {
        const auto t0 = std::chrono::steady_clock::now();
        ae_np_lan_udp_pump();
        longest_ms = std::max(
            longest_ms,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        ++calls;
        if (has(ann.take(0), "VESK5 UPDATE\n")) seated = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));  // a frame of the launcher
    }
    const bool flooding = !stop.load() && std::chrono::steady_clock::now() < flood_until;
    stop = true;
    flood.join();
    asks.join();
    std::printf("[LAN flood] %ld junk datagrams sent; %d pump calls meanwhile, the longest %.2f ms; Ann %s\n",
                sent.load(), calls, longest_ms, seated.load() ? "seated" : "not seated");
    EXPECT_TRUE(flooding);
    EXPECT_TRUE(seated.load()) << "the room did not answer a join during the flood";
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_EQ(room.slot_names[1], "Ann");
}

// Another address that knows the room password and a guest's id (both sent
// in clear) cannot take that guest's seat; once the guest leaves, the seat
// is free again.
TEST_F(LanLobby, ASeatStaysWithTheAddressThatJoinedIt) {
    ZNET_RUN_IN_NETNS("");
    const int port = net_test::free_port();
    host_room(port, 2, "secret");
    Udp ann, mallory;
    ann.send(port, "VESK3 JOIN\nid-ann\nAnn\nsecret\n");
    ae_np_lan_udp_pump();
    ann.take();
    ASSERT_TRUE(g_lnch_lan_peer_ok[1]);

    mallory.send(port, "VESK3 JOIN\nid-ann\nMallory\nsecret\n");
    ae_np_lan_udp_pump();
    EXPECT_EQ(mallory.take(), std::vector<std::string>{"VESK1 ERR\nseat_taken\n"});
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_EQ(room.slot_names[1], "Ann");
    EXPECT_EQ(ntohs(g_lnch_lan_peers[1].sin_port), ann.port) << "the host's messages still go to Ann";

    // Mallory cannot speak for the seat either.
    mallory.send(port, "VESK5 CHATREQ\nid-ann\nspoofed\n");
    ae_np_lan_udp_pump();
    for (int i = 0; i < g_lnch_lan_chat_count; ++i)
        EXPECT_STRNE(g_lnch_lan_chat[(g_lnch_lan_chat_head + i) % kLanChatRing].text, "spoofed");

    // Ann re-joins from her own address and keeps her seat.
    ann.send(port, "VESK3 JOIN\nid-ann\nAnn\nsecret\n");
    ae_np_lan_udp_pump();
    EXPECT_FALSE(has(ann.take(), "VESK1 ERR"));

    ann.send(port, "VESK3 LEAVE\nid-ann\n");
    ae_np_lan_udp_pump();
    mallory.send(port, "VESK3 JOIN\nid-ann\nMallory\nsecret\n");
    ae_np_lan_udp_pump();
    EXPECT_FALSE(has(mallory.take(), "VESK1 ERR"));
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_EQ(room.slot_names[1], "Mallory");
}

// The host measures each seated guest while the room waits: its probe's
// ping is answered by the guest and the seat gets the latency the match
// start reads; pings from machines of the room are answered, others not.
TEST_F(LanLobby, TheHostMeasuresItsGuestsBeforeTheStart) {
    ZNET_RUN_IN_NETNS("");
    const int port = net_test::free_port();
    host_room(port, 2, "");
    Udp ann;
    ann.send(port, "VESK3 JOIN\nid-ann\nAnn\n\n");
    ae_np_lan_udp_pump();
    ann.take();
    EXPECT_EQ(-1, g_lnch_lan_seat_rtt_ms[1]);

    g_now += 1000;
    ae_np_lan_udp_pump();
    std::string ping;
    sockaddr_in prober{};
    znet_os_poll_recv(ann.sock, 500);
    char buf[512];
    for (int n;
         ping.empty() && (n = znet_os_recvfrom(ann.sock, buf, sizeof buf - 1, &prober, nullptr)) >= 0;) {
        buf[n] = '\0';
        if (std::strncmp(buf, "ZNETDJ1\nPING\n", 13) == 0) ping = buf;
    }
    ASSERT_FALSE(ping.empty()) << "the host pings the seated guest";
    const std::string pong = "ZNETDJ1\nPONG\n" + ping.substr(13);
    znet_os_sendto(ann.sock, pong.data(), static_cast<int>(pong.size()), &prober);
    for (int i = 0; i < 100 && g_lnch_lan_seat_rtt_ms[1] < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ae_np_lan_udp_pump();
    }
    EXPECT_GE(g_lnch_lan_seat_rtt_ms[1], 0);
    EXPECT_LT(g_lnch_lan_seat_rtt_ms[1], 5000);

    ann.take();
    ann.send(port, "ZNETDJ1\nPING\n12345\n");
    ae_np_lan_udp_pump();
    EXPECT_TRUE(has(ann.take(), "ZNETDJ1\nPONG\n12345\n"));
    Udp stranger(0, "127.0.0.2");
    stranger.send(port, "ZNETDJ1\nPING\n777\n");
    ae_np_lan_udp_pump();
    EXPECT_TRUE(stranger.take().empty());

    // Ann leaves: her seat's latency is forgotten.
    ann.send(port, "VESK3 LEAVE\nid-ann\n");
    ae_np_lan_udp_pump();
    EXPECT_EQ(-1, g_lnch_lan_seat_rtt_ms[1]);
}

// A seated guest measures its host the same way: its probe pings the
// host's address, the host's answer gives the host's seat its latency
// (what the guest's seat rows show), and the guest answers pings from its
// host only. Before the host seats it, nothing is pinged.
TEST_F(LanLobby, ASeatedGuestMeasuresItsHost) {
    ZNET_RUN_IN_NETNS("");
    Udp host;
    Udp stranger(0, "127.0.0.2");
    g_lnch_joined_lan = g_lnch_remote_lan = true;
    g_lnch_lan_endpoint = "127.0.0.1:" + std::to_string(host.port);
    g_lnch_remote_lan_state.endpoint = g_lnch_lan_endpoint;
    const std::string me = ae_np_lan_local_player_id();
    auto pings = [](const std::vector<std::string>& got) {
        int n = 0;
        for (const std::string& d : got) n += d.rfind("ZNETDJ1\nPING\n", 0) == 0;
        return n;
    };

    ae_np_lan_udp_pump();
    g_now += 1000;
    ae_np_lan_udp_pump();
    EXPECT_EQ(pings(host.take()), 0) << "a guest the host has not seated pings nobody";
    sockaddr_in guest{};
    socklen_t len = sizeof guest;
    getsockname(static_cast<int>(g_lnch_lan_udp), reinterpret_cast<sockaddr*>(&guest), &len);
    const int gport = ntohs(guest.sin_port);

    host.send(gport, "VESK5 UPDATE\n2\n0\n0\n7\n0\nidh\nHost\n1\n1\n1\n0\n0\n0\n0\n" + me +
                         "\nPlayer\n0\n1\n1\n0\n1\n1\n0\n");
    ae_np_lan_udp_pump();
    ASSERT_EQ(g_lnch_lan_my_slot, 1);
    EXPECT_EQ(g_lnch_lan_seat_rtt_ms[0], -1);

    g_now += 1000;
    ae_np_lan_udp_pump();
    // The guest pinged when it was seated and again now; only the answer to
    // its latest ping counts, so the last one waiting is answered.
    std::string ping;
    sockaddr_in prober{};
    znet_os_poll_recv(host.sock, 500);
    char buf[512];
    for (int n; (n = znet_os_recvfrom(host.sock, buf, sizeof buf - 1, &prober, nullptr)) >= 0;) {
        buf[n] = '\0';
        if (std::strncmp(buf, "ZNETDJ1\nPING\n", 13) == 0) ping = buf;
    }
    ASSERT_FALSE(ping.empty()) << "the seated guest pings its host";
    const std::string pong = "ZNETDJ1\nPONG\n" + ping.substr(13);
    znet_os_sendto(host.sock, pong.data(), static_cast<int>(pong.size()), &prober);
    for (int i = 0; i < 100 && g_lnch_lan_seat_rtt_ms[0] < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ae_np_lan_udp_pump();
    }
    EXPECT_GE(g_lnch_lan_seat_rtt_ms[0], 0);
    EXPECT_LT(g_lnch_lan_seat_rtt_ms[0], 5000);
    EXPECT_EQ(g_lnch_lan_seat_rtt_ms[1], -1) << "no latency to itself";

    host.take();
    host.send(gport, "ZNETDJ1\nPING\n4242\n");
    ae_np_lan_udp_pump();
    EXPECT_TRUE(has(host.take(), "ZNETDJ1\nPONG\n4242\n"));
    stranger.send(gport, "ZNETDJ1\nPING\n777\n");
    ae_np_lan_udp_pump();
    EXPECT_TRUE(stranger.take().empty());
}

TEST_F(LanLobby, SeatMovesAndSwapRequests) {
    ZNET_RUN_IN_NETNS("");
    const int port = net_test::free_port();
    host_room(port, 4);
    Udp ann, bob;
    ann.send(port, "VESK3 JOIN\nid-ann\nAnn\n\nscph1001\n0\n1\n0\n0\n1a2b3c4d\n");
    bob.send(port, "VESK3 JOIN\nid-bob\nBob\n\n");
    ae_np_lan_udp_pump();
    EXPECT_EQ(g_lnch_lan_slot_bios[1].retail_crc, 0x1a2b3c4du);

    // To an empty seat: Ann moves with her address and offers.
    ann.send(port, "VESK5 SEATMOVE\nid-ann\n3\n");
    ae_np_lan_udp_pump();
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_EQ(room.slot_names[3], "Ann");
    EXPECT_TRUE(g_lnch_lan_peer_ok[3]);
    EXPECT_EQ(g_lnch_lan_slot_bios[3].retail_crc, 0x1a2b3c4du);

    // To the host's seat: the host is asked, nothing is sent.
    ann.take();
    ann.send(port, "VESK5 SEATMOVE\nid-ann\n0\n");
    ae_np_lan_udp_pump();
    EXPECT_TRUE(g_lnch_lan_swap.pending);
    EXPECT_STREQ(g_lnch_lan_swap.requester_id, "id-ann");
    EXPECT_EQ(g_lnch_lan_swap.requester_slot, 3);
    EXPECT_TRUE(ann.take().empty());

    // To Bob's seat: Bob is asked; his yes swaps them and Ann hears so.
    ann.send(port, "VESK5 SEATMOVE\nid-ann\n2\n");
    ae_np_lan_udp_pump();
    EXPECT_EQ(bob.take(1000).back(), "VESK5 SWAPASK\nid-ann\nAnn\n3\n");
    bob.send(port, "VESK5 SWAPANS\nid-bob\nid-ann\n1\n");
    ae_np_lan_udp_pump();
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_EQ(room.slot_names[2], "Ann");
    EXPECT_EQ(room.slot_names[3], "Bob");
    EXPECT_TRUE(has(ann.take(), "VESK5 SWAPRES\n1\n"));

    // The host moving into another seat takes the host seat with it.
    ASSERT_TRUE(ae_np_lan_swap_seats(0, 1));
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_EQ(room.host_seat, 1);
    EXPECT_EQ(room.host_name, "Host");
}

TEST_F(LanLobby, BeaconsOnTheWireAndRoomDiscovery) {
    ZNET_RUN_IN_NETNS(
        "ip link add lan0 type veth peer name lan0p && ip link set lan0p up && ip link set lan0 up && "
        "ip addr add 10.77.0.1/24 dev lan0 && ip route add default dev lan0");
    // The wire: every IPv4 datagram leaving through lan0 shows on its peer.
    const int wire = socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK, htons(0x0800));
    ASSERT_GE(wire, 0);
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(0x0800);
    ll.sll_ifindex = static_cast<int>(if_nametoindex("lan0p"));
    ASSERT_EQ(bind(wire, reinterpret_cast<sockaddr*>(&ll), sizeof ll), 0);
    auto beacons_on_wire = [&] {
        int n = 0;
        unsigned char pkt[2048];
        for (;;) {
            const ssize_t len = recv(wire, pkt, sizeof pkt, 0);
            if (len < 0) break;
            const auto* ip = reinterpret_cast<const iphdr*>(pkt);
            const size_t off = ip->ihl * 4u + sizeof(udphdr);
            if (ip->protocol == IPPROTO_UDP && static_cast<size_t>(len) > off &&
                std::memcmp(pkt + off, "VESK1 BEACON\n", 13) == 0)
                ++n;
        }
        return n;
    };

    AeLanLobbyState room;
    room.endpoint = "10.77.0.1:7777";
    room.slot_names[0] = "Host";
    room.slot_ids[0] = ae_np_lan_local_player_id();
    ASSERT_TRUE(ae_np_write_lan_state(room));
    g_lnch_hosting_lan = true;

    ae_np_lan_udp_pump();  // first beacon
    g_now += 1999;
    ae_np_lan_udp_pump();  // too soon
    usleep(50000);
    EXPECT_EQ(beacons_on_wire(), 1);
    g_now += 1;
    ae_np_lan_udp_pump();
    usleep(50000);
    EXPECT_EQ(beacons_on_wire(), 1);

    // A second host of the test's own answers BROWSE on port 7778 with a
    // beacon of seven fields announcing nine seats.
    Udp other(7778, "0.0.0.0");
    ae_np_lan_browse_start(300);
    ASSERT_TRUE(znet_os_socket_valid(g_lan_browse_sock));
    const std::uint32_t t0 = g_now;
    usleep(50000);
    g_now += 20;
    ae_np_lan_udp_pump();  // the hosted room answers the BROWSE
    sockaddr_in browser{};
    char buf[64];
    socklen_t len = sizeof browser;
    ASSERT_GT(recvfrom(static_cast<int>(other.sock), buf, sizeof buf, 0,
                       reinterpret_cast<sockaddr*>(&browser), &len),
              0);
    const std::string seven = "VESK1 BEACON\nOther\nGame\n10.77.0.1:7778\n1\n9\n0\n42";
    sendto(static_cast<int>(other.sock), seven.data(), seven.size(), 0, reinterpret_cast<sockaddr*>(&browser),
           len);
    usleep(50000);
    g_now += 10;
    ae_np_lan_browse_pump();
    ASSERT_EQ(g_lnch_lan_discovered_n, 2);
    const LanDiscoveredRoom* hosted = nullptr;
    const LanDiscoveredRoom* seventh = nullptr;
    for (int i = 0; i < g_lnch_lan_discovered_n; ++i) {
        if (std::string(g_lnch_lan_discovered[i].endpoint) == "10.77.0.1:7777")
            hosted = &g_lnch_lan_discovered[i];
        if (std::string(g_lnch_lan_discovered[i].endpoint) == "10.77.0.1:7778")
            seventh = &g_lnch_lan_discovered[i];
    }
    ASSERT_TRUE(hosted && seventh);
    EXPECT_STREQ(hosted->name, "LAN Lobby");
    EXPECT_EQ(hosted->latency_ms, static_cast<int>(g_now - t0));
    EXPECT_EQ(seventh->max_players, 8);
    EXPECT_EQ(seventh->input_delay, 6);
    EXPECT_EQ(seventh->input_prediction, 10);
    EXPECT_EQ(seventh->rollback, 1);
    EXPECT_EQ(seventh->session_id, 42u);

    // The scan ends after its window.
    g_now = t0 + 300;
    ae_np_lan_browse_pump();
    EXPECT_FALSE(znet_os_socket_valid(g_lan_browse_sock));
    EXPECT_EQ(g_lnch_lan_discovered_n, 2);

    // A started room beacons no more and answers no BROWSE.
    room.started = true;
    ASSERT_TRUE(ae_np_write_lan_state(room));
    beacons_on_wire();
    g_now += 5000;
    ae_np_lan_udp_pump();
    usleep(50000);
    EXPECT_EQ(beacons_on_wire(), 0);
    EXPECT_FALSE(ae_np_lan_list_visible());
    close(wire);
}

TEST_F(LanLobby, DiscoveredListKeepsSixteenAndPrunesAfterEightSeconds) {
    auto room = [](int i, std::uint32_t seen) {
        LanDiscoveredRoom r{};
        std::snprintf(r.endpoint, sizeof r.endpoint, "10.0.0.%d:7777", i);
        r.last_seen_ms = seen;
        return r;
    };
    for (int i = 0; i < 16; ++i) ae_np_lan_discovered_upsert(room(i, 1000 + i));
    ae_np_lan_discovered_upsert(room(3, 5000));  // same endpoint: in place
    EXPECT_EQ(g_lnch_lan_discovered_n, 16);
    ae_np_lan_discovered_upsert(room(99, 6000));  // replaces the least recently seen, entry 0
    EXPECT_STREQ(g_lnch_lan_discovered[0].endpoint, "10.0.0.99:7777");
    ae_np_lan_discovered_upsert(room(0, 0));
    EXPECT_STREQ(g_lnch_lan_discovered[1].endpoint, "10.0.0.0:7777");  // then entry 1 (seen 1001)
    LanDiscoveredRoom empty{};
    ae_np_lan_discovered_upsert(empty);
    EXPECT_EQ(g_lnch_lan_discovered_n, 16);

    g_lnch_lan_discovered_n = 0;
    ae_np_lan_discovered_upsert(room(1, 2000));
    ae_np_lan_discovered_upsert(room(2, 1999));
    ae_np_lan_discovered_prune(10000);
    ASSERT_EQ(g_lnch_lan_discovered_n, 1);
    EXPECT_STREQ(g_lnch_lan_discovered[0].endpoint, "10.0.0.1:7777");
}

// ---- The remote guest's pump (unicast on loopback) ----

TEST_F(LanLobby, RemoteGuestMirrorsItsHostOnly) {
    Udp host, stranger;
    g_lnch_joined_lan = g_lnch_remote_lan = true;
    g_lnch_lan_endpoint = "127.0.0.1:" + std::to_string(host.port);
    g_lnch_remote_lan_state.password = "pw";
    g_lnch_remote_lan_state.endpoint = g_lnch_lan_endpoint;
    const std::string me = ae_np_lan_local_player_id();

    ae_np_lan_udp_pump();
    auto got = host.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rfind("VESK3 JOIN\n" + me + "\nPlayer\npw\n", 0), 0u) << got[0];
    g_now += 399;
    ae_np_lan_udp_pump();
    EXPECT_TRUE(host.take(20).empty());  // the pulse waits more than 399 ms
    g_now += 1;
    ae_np_lan_udp_pump();
    EXPECT_EQ(host.take().size(), 1u);

    // Find the guest's own port from the JOIN it sent.
    sockaddr_in guest{};
    socklen_t len = sizeof guest;
    getsockname(static_cast<int>(g_lnch_lan_udp), reinterpret_cast<sockaddr*>(&guest), &len);
    const int gport = ntohs(guest.sin_port);

    const std::string update = "VESK5 UPDATE\n3\n0\n0\n7\n0\nidh\nHost\n1\n1\n1\n0\n0\n0\n0\n" + me +
                               "\nPlayer\n0\n1\n1\n0\n1\n1\n0\nidc\nCy\n0\n1\n1\n0\n0\n0\n0\n";
    stranger.send(gport, update);
    ae_np_lan_udp_pump();
    EXPECT_EQ(g_lnch_remote_lan_state.max_seats, 2);  // a stranger's update is ignored

    host.send(gport, update);
    ae_np_lan_udp_pump();
    EXPECT_EQ(g_lnch_remote_lan_state.max_seats, 3);
    EXPECT_EQ(g_lnch_lan_my_slot, 1);
    EXPECT_EQ(g_lnch_remote_lan_state.session_id, 7u);
    EXPECT_EQ(g_lnch_remote_lan_state.password, "pw");
    EXPECT_EQ(g_lnch_lan_slot_bios[0].present, 1);

    // A start of version 1 with an empty BIOS line settles OpenBIOS.
    std::strcpy(g_lnch_session_bios, "scph1001");
    host.send(gport, "VESK1 START\n7\n4\n12\n0\n\n1\n");
    ae_np_lan_udp_pump();
    EXPECT_TRUE(g_lnch_remote_lan_state.started);
    EXPECT_STREQ(g_lnch_session_bios, "openbios");
    EXPECT_EQ(g_lnch_session_bios_crc, 0u);
    EXPECT_EQ(g_lnch_lobby_input_delay, 4);
    EXPECT_EQ(g_lnch_lobby_input_prediction, 12);
    EXPECT_EQ(g_lnch_rollback, 0);
    EXPECT_EQ(g_lnch_lan_guest_memcard_active, 1);
    g_lnch_lobby_input_delay = 6;
    g_lnch_lobby_input_prediction = 10;
    g_lnch_rollback = 1;

    // An update without this guest drops it out of the room.
    host.send(gport,
              "VESK5 UPDATE\n2\n0\n0\n7\n1\nidh\nHost\n0\n1\n1\n0\n0\n0\n0\nidc\nCy\n0\n1\n1\n0\n0\n0\n0\n");
    ae_np_lan_udp_pump();
    EXPECT_FALSE(g_lnch_joined_lan);
    EXPECT_FALSE(znet_os_socket_valid(g_lnch_lan_udp));
    EXPECT_EQ(g_lnch_lan_my_slot, -1);
    EXPECT_EQ(g_lnch_remote_lan_state.slot_names[1], "Cy");  // the last update stays
}

}  // namespace

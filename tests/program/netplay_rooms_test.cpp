// Netplay rooms for the launcher, each test in a network namespace of its
// own: the online create's search for a free UDP port, LAN joins that are
// refused before anything is sent or time out on a silent host (also when
// started and polled without blocking), and a real LAN host (a child
// process running the LAN table on loopback) answering a wrong password,
// seating the guest (blocking and polled), being measured by its seated
// guest and refusing a full room.

#include "program/netplay_rooms.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "net/net_test_util.h"
#include "netplay/lan_discovery.h"
#include "netplay/lan_lobby.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_state.h"
#include "program/launcher_handoff.h"
#include "base/crc32.h"
#include "host/host_bios_choice.h"
#include "host/host_runtime_files.h"
#include "native/bios_backend.h"
#include "program/netplay_table.h"

namespace {

int bind_udp(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string g_dir;
std::string dir_fn(const char*) { return g_dir; }

// After an online match the room is a waiting room again: the launch and
// the match's signals are gone, no signal is taken until the next launch and
// the latency probes may start again.
TEST(NetplayRooms, ARematchReturnsTheOnlineRoomToWaiting) {
    psx_lobby_disconnect();
    g_lc.in_lobby = 1;
    g_lc.launch_pending = 1;
    g_lc.match_launched = 1;
    g_lc.signal_accept = 1;
    g_lc.signal_count = 3;
    g_lc.signal_tail = 3;
    g_lnch_pending_direct_launch.valid = 1;
    ae_np_prepare_lobby_rematch();
    EXPECT_EQ(0, g_lc.launch_pending);
    EXPECT_EQ(0, g_lc.match_launched);
    EXPECT_EQ(0, g_lc.signal_accept);
    EXPECT_EQ(0, g_lc.signal_count);
    EXPECT_EQ(0, psx_lobby_poll_signal(nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(0, g_lnch_pending_direct_launch.valid);
    EXPECT_EQ(1, g_lc.in_lobby) << "the room itself is kept";
    psx_lobby_disconnect();
}

// The launcher's chat rows show a line without its control and direction
// characters; the client's ring keeps the line as it came.
TEST(NetplayRooms, ChatRowsShowLinesWithoutControlCharacters) {
    psx_lobby_disconnect();
    LobbyChatLine& l = g_lc.chat[0];
    l = LobbyChatLine{};
    std::snprintf(l.from_name, sizeof l.from_name, "Bad\nName");
    std::snprintf(l.text, sizeof l.text, "one\ntwo\x1b[31m\xE2\x80\xAEthree");
    std::snprintf(l.mid, sizeof l.mid, "m1");
    g_lc.chat_count = 1;
    DoderoLauncherCNetplayChatMessage row{};
    ASSERT_EQ(1, ae_np_chat_get(0, &row));
    EXPECT_STREQ("Bad Name", row.name);
    EXPECT_STREQ("one two[31mthree", row.text);
    EXPECT_STREQ("m1", row.message_id);
    EXPECT_STREQ("one\ntwo\x1b[31m\xE2\x80\xAEthree", g_lc.chat[0].text);
    psx_lobby_disconnect();
}

// Every name the launcher shows that a player or a server chose, a room's
// or a player's, online or on the LAN, is shown as chat lines are: without
// direction overrides, the bell, terminal sequences or line breaks. The
// client's records keep the name as sent (reports and moderation name it).
TEST(NetplayRooms, NamesInTheListsAndSeatsAreShownAsChatLinesAre) {
    const char* const raw = "\xE2\x80\xAENAME\xE2\x80\xAC\x1b[2J\a\nline2";
    const std::string shown = "NAME[2J line2";
    DoderoLauncherCNetplayCallbacks table{};
    ae_np_fill_table(&table, false);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<std::string()> read;  // the launcher's copy
        std::function<std::string()> kept;  // the client's record
        std::string expect;
    };
    const Case cases[] = {
        {"an online room in the room list",
         [&] {
             std::snprintf(g_lc.listings[0].name, sizeof g_lc.listings[0].name, "%s", raw);
             g_lc.listing_count = 1;
         },
         [] {
             DoderoLauncherCNetplayLobby row{};
             EXPECT_EQ(1, ae_np_list_get(0, &row));
             return std::string(row.name);
         },
         [] { return std::string(g_lc.listings[0].name); }, shown},
        {"a LAN room found by a scan",
         [&] {
             LanDiscoveredRoom& d = g_lnch_lan_discovered[0];
             d = LanDiscoveredRoom{};
             std::snprintf(d.endpoint, sizeof d.endpoint, "10.0.0.9:7777");
             std::snprintf(d.name, sizeof d.name, "%s", raw);
             d.max_players = 2;
             d.last_seen_ms = ae_np_lan_now_ms();
             g_lnch_lan_discovered_n = 1;
         },
         [] {
             DoderoLauncherCNetplayLobby row{};
             EXPECT_EQ(1, ae_np_list_get(0, &row));
             return std::string(row.name);
         },
         [] { return std::string(g_lnch_lan_discovered[0].name); }, "LAN - " + shown},
        {"a seat of an online room",
         [&] {
             g_lc.in_lobby = 1;
             std::snprintf(g_lc.members[0].display_name, sizeof g_lc.members[0].display_name, "%s", raw);
             g_lc.member_count = 1;
         },
         [] {
             DoderoLauncherCNetplayMember m{};
             EXPECT_EQ(1, ae_np_member_get(0, &m));
             return std::string(m.name);
         },
         [] { return std::string(g_lc.members[0].display_name); }, shown},
        {"a seat of a LAN room on another machine",
         [&] {
             g_lnch_joined_lan = g_lnch_remote_lan = true;
             g_lnch_remote_lan_state.endpoint = "10.0.0.9:7777";
             g_lnch_remote_lan_state.slot_names[0] = "Host";
             g_lnch_remote_lan_state.slot_names[1] = raw;
             g_lnch_remote_lan_state.slot_ids[1] = "id-raw";
         },
         [] {
             DoderoLauncherCNetplayMember m{};
             EXPECT_EQ(1, ae_np_member_get(1, &m));
             return std::string(m.name);
         },
         [] { return g_lnch_remote_lan_state.slot_names[1]; }, shown},
        {"a player asking for a seat swap",
         [&] {
             g_lc.swap_ask_pending = 1;
             std::snprintf(g_lc.swap_asker_name, sizeof g_lc.swap_asker_name, "%s", raw);
         },
         [] {
             char name[64] = "";
             int seat = -1;
             EXPECT_EQ(1, ae_np_seat_swap_incoming(name, sizeof name, &seat));
             return std::string(name);
         },
         [] { return std::string(g_lc.swap_asker_name); }, shown},
        {"a player and the room they are in, in the online list",
         [&] {
             // A connection the list is read over (disconnecting closes it).
             g_lc.sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
             g_lc.connected = 1;
             std::snprintf(g_lc.online[0].display_name, sizeof g_lc.online[0].display_name, "%s", raw);
             std::snprintf(g_lc.online[0].lobby_name, sizeof g_lc.online[0].lobby_name, "%s", raw);
             g_lc.online_count = 1;
         },
         [&] {
             DoderoLauncherCNetplayOnlinePlayer p{};
             EXPECT_EQ(1, table.online_get(table.user_data, 0, &p));
             return std::string(p.name) + "|" + p.lobby_name;
         },
         [] { return std::string(g_lc.online[0].display_name); }, shown + "|" + shown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        psx_lobby_disconnect();
        ae_np_lan_reset_records();
        g_lnch_lan_discovered_n = 0;
        c.arrange();
        EXPECT_EQ(c.expect, c.read());
        EXPECT_EQ(raw, c.kept()) << "the record keeps the name as sent";
    }
    psx_lobby_disconnect();
    ae_np_lan_reset_records();
}

TEST(NetplayRooms, OnlineCreateFindsAFreePort) {
    ZNET_RUN_IN_NETNS("");
    std::vector<int> held = {bind_udp(7777), bind_udp(7778)};
    char endpoint[96] = "";
    // No online create request exists here, but the endpoint is settled
    // and written back first.
    ae_np_create("Room", endpoint, sizeof endpoint, "", nullptr, 0);
    EXPECT_STREQ(endpoint, "0.0.0.0:7779");

    std::snprintf(endpoint, sizeof endpoint, ":9000");
    held.push_back(bind_udp(9000));
    ae_np_create("Room", endpoint, sizeof endpoint, "", nullptr, 0);
    EXPECT_STREQ(endpoint, "0.0.0.0:9001");

    for (int p = 7779; p < 7777 + 32; ++p) held.push_back(bind_udp(p));
    std::snprintf(endpoint, sizeof endpoint, "0.0.0.0:7777");
    EXPECT_EQ(ae_np_create("Room", endpoint, sizeof endpoint, "", nullptr, 0), -4);
    EXPECT_STREQ(endpoint, "0.0.0.0:7777");
    for (int fd : held) close(fd);
}

TEST(NetplayRooms, LanJoinRefusalsAndSilentHost) {
    ZNET_RUN_IN_NETNS("");
    char endpoint[64] = "host";
    EXPECT_EQ(ae_np_join("lan:", "", endpoint, sizeof endpoint), -1);
    EXPECT_STREQ(endpoint, "0.0.0.0:7778");

    const int silent = bind_udp(7790);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ae_np_join("lan:127.0.0.1:7790", "", nullptr, 0), -3);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 700);
    EXPECT_LT(ms, 3000);
    EXPECT_FALSE(g_lnch_joined_lan);
    close(silent);
}

// Polls a started join every 5 ms until it answers; the longest poll.
int poll_join(long long* longest_ms) {
    *longest_ms = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int rc = 1;
    while (rc == 1 && std::chrono::steady_clock::now() < give_up) {
        const auto t = std::chrono::steady_clock::now();
        rc = ae_np_join_poll();
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
                .count();
        if (ms > *longest_ms) *longest_ms = ms;
        if (rc == 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return rc;
}

TEST(NetplayRooms, PolledLanJoinOnASilentHost) {
    ZNET_RUN_IN_NETNS("");
    char endpoint[64] = "";
    EXPECT_EQ(ae_np_join_start("lan:", "", endpoint, sizeof endpoint), -1);
    EXPECT_STREQ(endpoint, "0.0.0.0:7778");
    EXPECT_EQ(ae_np_join_poll(), -1);

    const int silent = bind_udp(7791);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(ae_np_join_start("lan:127.0.0.1:7791", "", nullptr, 0), 1);
    long long longest = 0;
    EXPECT_EQ(poll_join(&longest), -3);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 700);
    EXPECT_LT(ms, 1900);
    EXPECT_LT(longest, 50);  // no poll waits for the host
    EXPECT_FALSE(g_lnch_joined_lan);
    EXPECT_EQ(ae_np_join_poll(), -3);  // the answer stays until the next join

    // Leaving drops a join that still waits.
    ASSERT_EQ(ae_np_join_start("lan:127.0.0.1:7791", "", nullptr, 0), 1);
    ae_np_leave();
    EXPECT_EQ(ae_np_join_poll(), -1);
    close(silent);
}

// The JOIN a LAN guest sends carries its BIOS offer as it is at the join,
// not the one the lobby client last held: here the player's remembered BIOS
// is a retail image the registry knows, and the game forbids the open BIOS.
TEST(NetplayRooms, LanJoinSendsTheBiosOfferAsItIsNow) {
    ZNET_RUN_IN_NETNS("");
    test_common::TempDir dir("np-rooms-bios");
    g_dir = dir.path().string();
    g_lnch_exe_dir_fn = dir_fn;
    program_attach_launcher();
    static const std::string retail_bytes(524288, '\x5a');
    static PsxBiosImage retail{};
    retail.size = 524288;
    retail.crc32 = crc32_compute(retail_bytes.data(), retail_bytes.size());
    retail.image_id = "SCPH1001";
    static PsxBiosBackend backend{};
    backend.image = &retail;
    psx_bios_registry_reset_for_tests();
    ASSERT_EQ(psx_bios_register(&backend), 1);
    const std::filesystem::path image = dir.path() / "mine.bin";
    std::ofstream(image, std::ios::binary) << retail_bytes;
    std::ofstream(dir.path() / "bios.cfg") << image.string() << "\n";
    host_set_player_files_folder(dir.path());
    s_openbios_allowed = false;
    const LobbyBiosOffer stale{1, 1, 0, 1, 0};
    psx_lobby_set_bios_offer(&stale);

    const int host = bind_udp(7795);
    ASSERT_GE(host, 0);
    std::string join;
    std::thread fake_host([host, &join] {
        char buf[2560];
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        while (join.empty() && std::chrono::steady_clock::now() < give_up) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                recvfrom(host, buf, sizeof buf - 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            buf[n] = '\0';
            if (std::strncmp(buf, "VESK1 PING", 10) == 0)
                sendto(host, "VESK1 PONG\n", 11, 0, reinterpret_cast<sockaddr*>(&from), len);
            else if (std::strncmp(buf, "VESK3 JOIN\n", 11) == 0)
                join = buf;
        }
    });
    g_lnch_lan_player_id = "guest-bios";
    psx_lobby_set_display_name("Wren");
    EXPECT_EQ(ae_np_join("lan:127.0.0.1:7795", "pw", nullptr, 0), -3);  // never seated
    fake_host.join();
    close(host);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", retail.crc32);
    EXPECT_EQ(join, std::string("VESK3 JOIN\nguest-bios\nWren\npw\nscph1001\n0\n1\n0\n0\n") + crc + "\n");
}

// An older LAN host answers a JOIN with a room update of version 2 (seats
// by name) or 1 (a host and a guest name): the guest finds its seat by its
// display name, exactly or as the start of a seat's name, and a room that
// names someone else refuses the join.
TEST(NetplayRooms, OlderHostsSeatAGuestByName) {
    ZNET_RUN_IN_NETNS("");
    const struct {
        const char* update;
        int rc, seat;
    } cases[] = {
        {"VESK2 UPDATE\n3\n0\n0\n5\nHost\nAsh\nWren\n", 0, 2},
        {"VESK2 UPDATE\n2\n0\n0\n5\nHost\nWren (2)", 0, 1},
        {"VESK1 UPDATE\nHost\nWren\n1\n0", 0, 0},
        {"VESK1 UPDATE\nHost\nAsh\n0\n0\n", -1, -1},
    };
    int port = 7800;
    for (const auto& c : cases) {
        const int host = bind_udp(port);
        ASSERT_GE(host, 0);
        std::thread fake_host([host, &c] {
            char buf[2560];
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(4);
            bool answered = false;
            while (!answered && std::chrono::steady_clock::now() < give_up) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n = recvfrom(host, buf, sizeof buf - 1, MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr*>(&from), &len);
                if (n <= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                buf[n] = '\0';
                if (std::strncmp(buf, "VESK1 PING", 10) == 0) {
                    sendto(host, "VESK1 PONG\n", 11, 0, reinterpret_cast<sockaddr*>(&from), len);
                } else if (std::strncmp(buf, "VESK3 JOIN\n", 11) == 0) {
                    sendto(host, c.update, std::strlen(c.update), 0, reinterpret_cast<sockaddr*>(&from), len);
                    answered = true;
                }
            }
        });
        g_lnch_lan_player_id = "guest-old";
        psx_lobby_set_display_name("Wren");
        const std::string target = "lan:127.0.0.1:" + std::to_string(port);
        EXPECT_EQ(ae_np_join(target.c_str(), "", nullptr, 0), c.rc) << c.update;
        fake_host.join();
        close(host);
        if (c.rc == 0) {
            EXPECT_TRUE(g_lnch_joined_lan && g_lnch_remote_lan) << c.update;
            EXPECT_EQ(g_lnch_lan_my_slot, c.seat) << c.update;
            ae_np_leave();
        } else {
            EXPECT_FALSE(g_lnch_joined_lan) << c.update;
        }
        ++port;
    }
}

// Nanoseconds this thread has waited for a core so far (the kernel's run
// queue count), or 0 where it is not kept.
long long run_queue_wait_ns() {
    std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    if (!f) return 0;
    unsigned long long ran = 0, waited = 0;
    const int n = std::fscanf(f, "%llu %llu", &ran, &waited);
    std::fclose(f);
    return n == 2 ? static_cast<long long>(waited) : 0;
}

// A LAN room host (a child process pumping once a frame) that a neighbour
// floods with 80,000 malformed datagrams a second for 10 s, among them 200
// LEAVEs a second naming nobody: a guest joins during the flood, no guest
// hears of the strangers' LEAVEs, and no pump call holds the host's thread
// over 50 ms. A call's time leaves out what the thread spent waiting for a
// core, which a busy machine gives to others.
TEST(NetplayRooms, AGuestJoinsALanHostThatANeighbourFloods) {
    ZNET_RUN_IN_NETNS("");
    test_common::TempDir host_dir("np-flood-host");
    test_common::TempDir guest_dir("np-flood-guest");
    g_lnch_exe_dir_fn = dir_fn;
    int ready[2], stop[2], report[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(stop), 0);
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_dir = host_dir.path().string();
        g_lnch_lan_player_id = "host-id";
        psx_lobby_set_display_name("Hostess");
        char endpoint[96] = "0.0.0.0:7811";
        const int rc = ae_np_create("Den", endpoint, sizeof endpoint, "", nullptr, 1);
        const char byte = rc == 0 ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        long long longest_ns = 0;
        char told = 0;
        // Until the test says stop (or, should it never, for a minute).
        for (int frame = 0; frame < 3750 && read(stop[0], &told, 1) != 1; ++frame) {
            const auto t0 = std::chrono::steady_clock::now();
            const long long w0 = run_queue_wait_ns();
            ae_np_lan_udp_pump();
            const long long held =
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
                    .count() -
                (run_queue_wait_ns() - w0);
            if (held > longest_ns) longest_ns = held;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));  // a launcher frame
        }
        char line[64];
        const int n = std::snprintf(line, sizeof line, "%lld %d\n", longest_ns / 1000, ae_np_member_count());
        (void)!write(report[1], line, static_cast<size_t>(n));
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    g_dir = guest_dir.path().string();
    g_lnch_lan_player_id = "guest-one";
    psx_lobby_set_display_name("Wren");

    std::atomic<long> sent{0};
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(7811);
        // Cut short, unknown or not text at all; one in 400 a LEAVE.
        const std::string junk[] = {std::string(200, '\x7f'), "VESK3 JOIN\nid-x", "VESK5 CHATREQ\n",
                                    "VESK9 WHAT\n", "VESK1 JOIN\n", std::string(64, '\0')};
        const auto from = std::chrono::steady_clock::now();
        auto burst = from;
        for (long k = 0; burst < from + std::chrono::seconds(10); burst += std::chrono::milliseconds(1)) {
            for (int i = 0; i < 80; ++i, ++k) {
                const std::string& d = k % 400 == 0 ? std::string("VESK3 LEAVE\n\n") : junk[k % 6];
                sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            }
            sent.fetch_add(80);
            std::this_thread::sleep_until(burst + std::chrono::milliseconds(1));
        }
        flooding = false;
        close(fd);
    });
    // The join starts once a second's worth of the flood has gone out.
    while (flooding && sent.load() < 80000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(ae_np_join_start("lan:127.0.0.1:7811", "", nullptr, 0), 1);
    long long longest_poll = 0;
    const int joined = poll_join(&longest_poll);
    const bool joined_in_flood = flooding.load();
    EXPECT_EQ(joined, 0) << "the flooded host did not seat the guest";
    EXPECT_TRUE(joined_in_flood) << "the join ended after the flood; the test measured nothing";
    EXPECT_EQ(g_lnch_lan_my_slot, 1);

    // The seated guest, not pumping (so sending no JOIN), counts the rooms
    // the host sends it for the rest of the flood: a few answers to the
    // join's own requests, none for the strangers' LEAVEs.
    int updates = 0;
    char buf[2560];
    while (flooding.load()) {
        const ssize_t n = recv(static_cast<int>(g_lnch_lan_udp), buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (n >= 13 && std::memcmp(buf, "VESK5 UPDATE\n", 13) == 0) ++updates;
    }
    flood.join();
    EXPECT_LT(updates, 40) << "the host sent its room on strangers' LEAVEs";

    (void)!write(stop[1], "s", 1);
    char line[64] = {};
    ASSERT_GT(read(report[0], line, sizeof line - 1), 0);
    long long longest_us = -1;
    int members = 0;
    ASSERT_EQ(std::sscanf(line, "%lld %d", &longest_us, &members), 2) << line;
    std::printf("[LAN flood] %ld datagrams; the longest host pump call held its thread %.2f ms; %d updates "
                "reached the guest after its join\n",
                sent.load(), longest_us / 1000.0, updates);
    EXPECT_LT(longest_us, 50000);
    EXPECT_EQ(members, 2) << "the guest is still seated";
    waitpid(child, nullptr, 0);
    ae_np_lan_reset_records();
    g_lnch_exe_dir_fn = nullptr;
}

TEST(NetplayRooms, RealLanHostOnLoopback) {
    ZNET_RUN_IN_NETNS("");
    test_common::TempDir host_dir("np-rooms-host");
    test_common::TempDir guest_dir("np-rooms-guest");
    g_lnch_exe_dir_fn = dir_fn;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_dir = host_dir.path().string();
        g_lnch_lan_player_id = "host-id";
        psx_lobby_set_display_name("Hostess");
        char endpoint[96] = "0.0.0.0:7801";
        const int rc = ae_np_create("Den", endpoint, sizeof endpoint, "pw", nullptr, 1);
        const char byte = rc == 0 ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        for (int i = 0; i < 2000; ++i) {
            ae_np_lan_udp_pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    g_dir = guest_dir.path().string();
    g_lnch_lan_player_id = "guest-one";
    psx_lobby_set_display_name("Wren");

    EXPECT_EQ(ae_np_join("lan:127.0.0.1:7801", "wrong", nullptr, 0), -2);
    EXPECT_FALSE(g_lnch_joined_lan);
    ASSERT_EQ(ae_np_join("lan:127.0.0.1:7801", "pw", nullptr, 0), 0);
    EXPECT_EQ(ae_np_in_lobby(), 1);
    EXPECT_EQ(ae_np_is_host(), 0);
    EXPECT_EQ(ae_np_member_count(), 2);
    DoderoLauncherCNetplayMember m{};
    ASSERT_EQ(ae_np_member_get(1, &m), 1);
    EXPECT_STREQ(m.name, "Wren");
    EXPECT_EQ(m.is_local, 1);
    EXPECT_EQ(m.is_host, 0);

    // Leaving and joining again without blocking: the host answers the
    // polled join with the same seat.
    ae_np_leave();
    EXPECT_FALSE(g_lnch_joined_lan);
    ASSERT_EQ(ae_np_join_start("lan:127.0.0.1:7801", "wrong", nullptr, 0), 1);
    long long longest = 0;
    EXPECT_EQ(poll_join(&longest), -2);
    EXPECT_FALSE(g_lnch_joined_lan);
    ASSERT_EQ(ae_np_join_start("lan:127.0.0.1:7801", "pw", nullptr, 0), 1);
    ASSERT_EQ(poll_join(&longest), 0);
    EXPECT_LT(longest, 50);
    EXPECT_EQ(g_lnch_lan_my_slot, 1);
    EXPECT_EQ(ae_np_in_lobby(), 1);
    ASSERT_EQ(ae_np_member_get(1, &m), 1);
    EXPECT_STREQ(m.name, "Wren");
    EXPECT_EQ(m.is_local, 1);

    // While the room waits the seated guest measures its host: the host's
    // seat row shows the latency (loopback: well under a second), the
    // guest's own row none.
    DoderoLauncherCNetplayMember host_row{};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < give_up &&
           (ae_np_member_get(0, &host_row) != 1 || host_row.latency_ms < 0)) {
        ae_np_lan_udp_pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_STREQ(host_row.name, "Hostess");
    EXPECT_EQ(host_row.is_host, 1);
    EXPECT_GE(host_row.latency_ms, 0);
    EXPECT_LT(host_row.latency_ms, 1000);
    ASSERT_EQ(ae_np_member_get(1, &m), 1);
    EXPECT_EQ(m.latency_ms, -1);

    // A second guest finds the two-seat room full.
    ae_np_lan_reset_records();
    g_lnch_lan_player_id = "guest-two";
    psx_lobby_set_display_name("Finch");
    EXPECT_EQ(ae_np_join("lan:127.0.0.1:7801", "pw", nullptr, 0), -1);

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ae_np_lan_reset_records();
    g_lnch_exe_dir_fn = nullptr;
}

}  // namespace

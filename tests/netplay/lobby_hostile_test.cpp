// The lobby client against a hostile server, over the real receive path:
// keys hidden inside text values, messages cut short, numbers out of range,
// a stream that never stops and a server that never answers. Each test runs
// in a network namespace of its own (the pump opens the LAN beacon socket).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "net/net_test_util.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_fake_link.h"
#include "netplay/lobby_state.h"

namespace {

using lobby_test::FakeLink;

struct HostileServerCase {
    const char* what;
    std::string message;
    std::function<void()> check;
};

const LobbyChatLine* only_chat_line() {
    EXPECT_EQ(1, g_lc.chat_count);
    return g_lc.chat_count == 1 ? &g_lc.chat[g_lc.chat_head] : nullptr;
}

void nothing_acted_on() {
    EXPECT_EQ(0, g_lc.chat_count);
    EXPECT_EQ(0, g_lc.in_lobby);
    EXPECT_EQ(0, g_lc.swap_ask_pending);
    EXPECT_STREQ("me", g_lc.player_id);
}

TEST(LobbyHostileServer, NoSpoofedLineNoCutOrOutOfRangeMessageIsActedOn) {
    ZNET_RUN_IN_NETNS("");
    const HostileServerCase cases[] = {
        {"a plain chat line is shown as sent",
         R"({"op":"chat","from_player_id":"p2","from":"Bob","text":"hi \ud83d\ude00","mid":"m1"})",
         [] {
             const LobbyChatLine* l = only_chat_line();
             ASSERT_NE(nullptr, l);
             EXPECT_STREQ("p2", l->from_player_id);
             EXPECT_STREQ("hi \xF0\x9F\x98\x80", l->text);
             EXPECT_EQ(0, l->is_self);
             EXPECT_EQ(0, l->system);
         }},
        {"a sender named like the id key does not become the local player",
         R"({"op":"chat","from":"from_player_id","text":"me","from_player_id":"p2","mid":"m1"})",
         [] {
             const LobbyChatLine* l = only_chat_line();
             ASSERT_NE(nullptr, l);
             EXPECT_STREQ("p2", l->from_player_id);
             EXPECT_EQ(0, l->is_self);
         }},
        {"a sender named like the system key does not make a system line",
         R"({"op":"chat","from_player_id":"p2","from":"system","ok":true,"text":"the server says"})",
         [] {
             const LobbyChatLine* l = only_chat_line();
             ASSERT_NE(nullptr, l);
             EXPECT_EQ(0, l->system);
             EXPECT_STREQ("system", l->from_name);
         }},
        {"keys written inside the text stay text",
         R"({"op":"chat","from_player_id":"p2","from":"Bob","text":"x\",\"system\":true,\"from_player_id\":\"me"})",
         [] {
             const LobbyChatLine* l = only_chat_line();
             ASSERT_NE(nullptr, l);
             EXPECT_EQ(0, l->system);
             EXPECT_EQ(0, l->is_self);
             EXPECT_STREQ("x\",\"system\":true,\"from_player_id\":\"me", l->text);
         }},
        {"a welcome cut short", R"({"op":"welcome","player_id":"stolen)", nothing_acted_on},
        {"a joined cut short", R"({"op":"joined","lobby_id":"L1","local_slot":1,"max_slots":2)",
         nothing_acted_on},
        {"a chat line cut short", R"({"op":"chat","from_player_id":"p2","from":"Bob","text":"hel)",
         nothing_acted_on},
        {"a slot beyond int", R"({"op":"joined","lobby_id":"L1","local_slot":4294967297,"max_slots":2})",
         nothing_acted_on},
        {"a fractional seat count", R"({"op":"joined","lobby_id":"L1","local_slot":1,"max_slots":1e300})",
         nothing_acted_on},
        {"a negative swap slot", R"({"op":"seat_swap_ask","asker_player_id":"p2","from_slot":-99999})",
         nothing_acted_on},
        {"a sender id that is a number", R"({"op":"chat","from_player_id":17,"from":"Bob","text":"hi"})",
         nothing_acted_on},
        {"not an object", R"(["op","chat"])", nothing_acted_on},
        {"nested past any message", std::string(40, '[') + std::string(40, ']'), nothing_acted_on},
    };
    for (const HostileServerCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLink link(true);
        link.server_says(c.message);
        psx_lobby_pump();
        ASSERT_EQ(1, psx_lobby_connected()) << "a bad message is dropped, the connection stays";
        c.check();
    }
}

TEST(LobbyHostileServer, OnePumpCallReadsABoundedAmountOfAnEndlessStream) {
    ZNET_RUN_IN_NETNS("");
    FakeLink link(true);
    const std::string line =
        R"({"op":"server_chat","from_player_id":"s","from":"S","text":"flood flood flood"})";
    std::string frame(1, static_cast<char>(0x81));
    frame += static_cast<char>(line.size());
    frame += line;
    // The server keeps writing (far more than one call may read) while the
    // client pumps once.
    std::atomic<bool> stop{false};
    std::atomic<size_t> written{0};
    std::thread writer([&] {
        const size_t limit = 8u << 20;
        std::string burst;
        for (int i = 0; i < 64; ++i) burst += frame;
        while (!stop.load() && written.load() < limit) {
            const ssize_t n = ::send(link.server_fd(), burst.data(), burst.size(), MSG_NOSIGNAL);
            if (n > 0) written += static_cast<size_t>(n);
            if (n < static_cast<ssize_t>(burst.size())) std::this_thread::yield();
            if (n > 0 && n < static_cast<ssize_t>(burst.size())) {
                // Keep frames whole: finish the rest of this burst.
                size_t off = static_cast<size_t>(n);
                while (off < burst.size() && !stop.load()) {
                    const ssize_t m =
                        ::send(link.server_fd(), burst.data() + off, burst.size() - off, MSG_NOSIGNAL);
                    if (m > 0) {
                        off += static_cast<size_t>(m);
                        written += static_cast<size_t>(m);
                    } else {
                        std::this_thread::yield();
                    }
                }
            }
        }
    });
    while (written.load() < 100 * 1000) std::this_thread::yield();
    psx_lobby_pump();
    const int handled = g_lc.server_chat_seq;
    stop = true;
    writer.join();
    // At most the per-call budget plus one receive buffer of frames.
    const int most = static_cast<int>((kLobbyPumpReadBudget + kLobbyFrameBytes) / frame.size()) + 1;
    EXPECT_GT(handled, 0);
    EXPECT_LE(handled, most);
    EXPECT_EQ(1, psx_lobby_connected());
}

TEST(LobbyHostileServer, ASilentServerEndsInTheTimeOut) {
    ZNET_RUN_IN_NETNS("");
    g_lobby_clock_stopped_ms = 1000000;
    {
        FakeLink link(false);
        psx_lobby_pump();
        EXPECT_EQ(1, psx_lobby_connected());
        EXPECT_EQ(0, psx_lobby_upgraded());
        g_lobby_clock_stopped_ms += kLobbyHandshakeTimeoutMs - 1;
        psx_lobby_pump();
        EXPECT_EQ(1, psx_lobby_connected()) << "still within the time-out";
        g_lobby_clock_stopped_ms += 1;
        psx_lobby_pump();
        EXPECT_EQ(0, psx_lobby_connected());
        EXPECT_EQ(0, psx_lobby_connecting())
            << "nothing left in progress: the page says it could not connect";
    }
    g_lobby_clock_stopped_ms = 0;
}

TEST(LobbyHostileServer, RefusedTurnCredentialsAreAskedForWithGrowingPauses) {
    ZNET_RUN_IN_NETNS("");
    g_lobby_clock_stopped_ms = 1000000;
    {
        FakeLink link(true);
        // Two members in a room: the latency probe wants credentials.
        g_lc.in_lobby = 1;
        lobby_test::seat_members({{0, "me"}, {1, "p2"}});
        auto asks = [&] {
            flush_out_queue();
            int n = 0;
            for (const std::string& t : link.sent())
                if (t.find("get_turn_credentials") != std::string::npos) ++n;
            return n;
        };
        psx_lobby_pump();
        EXPECT_EQ(1, asks());
        const std::int64_t pauses[] = {2000, 4000, 8000, 16000, 60000, 60000};
        for (const std::int64_t pause : pauses) {
            SCOPED_TRACE(pause);
            link.server_says(R"({"op":"turn_credentials","ok":false,"error":"no_turn"})");
            psx_lobby_pump();
            g_lobby_clock_stopped_ms += pause - 1;
            psx_lobby_pump();
            EXPECT_EQ(0, asks());
            g_lobby_clock_stopped_ms += 1;
            psx_lobby_pump();
            EXPECT_EQ(1, asks());
        }
    }
    g_lobby_clock_stopped_ms = 0;
}

}  // namespace

// The lobby client against a hostile server, over the real receive path:
// keys hidden inside text values, messages cut short, numbers out of range,
// a stream that never stops, a server that never answers or never welcomes,
// rooms without their fields and fields a player slipped into a relayed
// line. Each test runs in a network namespace of its own (the pump opens the
// LAN beacon socket).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/temp_dir.h"
#include "net/net_test_util.h"
#include "netplay/chat_filter.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_fake_link.h"
#include "netplay/lobby_requests.h"
#include "netplay/lobby_state.h"
#include "netplay/lobby_test_server.h"

namespace {

using lobby_test::FakeLink;
using lobby_test::LobbyServer;
using lobby_test::RawClient;

// One message and what may come of it. The message is a std::string because one row is put
// together at run time, and check runs after a single pump.
struct HostileServerCase {
    const char* what;
    std::string message;
    std::function<void()> check;
};

// Uses EXPECT and returns null on a wrong count, because ASSERT cannot be used in a function that
// returns a value; callers assert on the pointer. It points into the client's own chat store, so
// it is to be read before the next message or disconnect.
const LobbyChatLine* only_chat_line() {
    EXPECT_EQ(1, g_lc.chat_count);
    return g_lc.chat_count == 1 ? &g_lc.chat[g_lc.chat_head] : nullptr;
}

// FakeLink sets the player id to "me", so a welcome that took effect despite being cut short would
// show as a changed id.
void nothing_acted_on() {
    EXPECT_EQ(0, g_lc.chat_count);
    EXPECT_EQ(0, g_lc.in_lobby);
    EXPECT_EQ(0, g_lc.swap_ask_pending);
    EXPECT_STREQ("me", g_lc.player_id);
}

TEST(LobbyHostileServer, NoSpoofedLineNoCutOrOutOfRangeMessageIsActedOn) {
    ZNET_RUN_IN_NETNS("");
    // The frames themselves are whole, so only the JSON inside can be at fault. The slot
    // 4294967297 is 2^32 + 1, which cut down to 32 bits would be the believable slot 1; it has to
    // be refused before any such conversion.
    const HostileServerCase cases[] = {
        {"a plain chat line is shown as sent",
         R"({"op":"chat","from_player_id":"p2","from":"Bob","text":"hi \ud83d\ude00","mid":"m1"})",
         [] {
             const LobbyChatLine* l = only_chat_line();
             ASSERT_NE(nullptr, l);
             EXPECT_STREQ("p2", l->from_player_id);
             // The two escapes are a surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
             // which is F0 9F 98 80 in UTF-8.
             EXPECT_STREQ("hi \xF0\x9F\x98\x80", l->text);
             EXPECT_EQ(0, l->is_self);
             EXPECT_EQ(0, l->system);
         }},
        {"a sender named like the id key does not become the local player",
         R"({"op":"chat","from":"from_player_id","text":"me","from_player_id":"p2","mid":"m1"})",
         [] {
             // The key's name appears first as the value of "from". Looking for its text alone
             // would stop there, so the id has to come from the real member further on.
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
             // The quotes in the text are escaped, so everything up to the last quote is one
             // string value. Undoing the escapes must not turn its contents into members.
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
        // Each case gets a new link, whose constructor disconnects the old state; the checks count
        // on a chat count that starts at 0.
        FakeLink link(true);
        link.server_says(c.message);
        // One pump is enough, because bytes sent over a local socket pair can be read at once.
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
    // The line is 79 bytes, short enough for a one-byte length, and the frame is 81. A longer
    // text, above 125 bytes, would need the extended length form.
    frame += static_cast<char>(line.size());
    frame += line;
    // The server keeps writing (far more than one call may read) while the
    // client pumps once.
    std::atomic<bool> stop{false};
    std::atomic<size_t> written{0};
    std::thread writer([&] {
        // The limit of 8 MiB ends the writer even if the reader keeps up with it. The socket does
        // not block, so a full buffer gives -1 or a short count, not a wait.
        const size_t limit = 8u << 20;
        std::string burst;
        for (int i = 0; i < 64; ++i) burst += frame;
        while (!stop.load() && written.load() < limit) {
            const ssize_t n = ::send(link.server_fd(), burst.data(), burst.size(), MSG_NOSIGNAL);
            if (n > 0) written += static_cast<size_t>(n);
            if (n < static_cast<ssize_t>(burst.size())) std::this_thread::yield();
            // A new burst begins with a frame header. After a short send the rest must go first,
            // or the client would read that header as payload and lose its place in the stream.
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
    // Taken right after the single pump, on the thread that pumps, so it counts the lines of that
    // one call whatever the writer does meanwhile.
    const int handled = g_lc.server_chat_seq;
    // Must come before the join: nobody reads any more, so the writer would find the buffer full
    // and never reach its limit.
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
    // The client's clock stands at this value and moves only where the test adds to it, so the
    // time-out can be tested to the millisecond. Setting it to 0 at the end lets it run again for
    // other tests.
    g_lobby_clock_stopped_ms = 1000000;
    {
        // The link is connected but not upgraded, the state in which the client still waits for
        // the server's answer.
        FakeLink link(false);
        psx_lobby_pump();
        EXPECT_EQ(1, psx_lobby_connected());
        EXPECT_EQ(0, psx_lobby_upgraded());
        // One millisecond short of the limit the connection must hold, and at the limit itself it
        // must end.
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

// A frame in progress is timed from the last bytes that came: a stream of
// messages that keeps ending in the middle of the next one (a busy server
// on a slow link) finishes every message and stays; a frame to which
// nothing more comes for the whole time-out ends the connection.
TEST(LobbyHostileServer, EveryFrameHasItsOwnTimeOut) {
    ZNET_RUN_IN_NETNS("");
    g_lobby_clock_stopped_ms = 1000000;
    {
        FakeLink link(true);
        // The text must stay short, since the length goes into a single byte: "first" gives a
        // 67-byte line and a 69-byte frame.
        auto frame = [](const char* text) {
            const std::string line =
                std::string(R"({"op":"server_chat","from_player_id":"s","from":"S","text":")") + text + "\"}";
            return std::string(1, static_cast<char>(0x81)) + static_cast<char>(line.size()) + line;
        };
        const std::string a = frame("first"), b = frame("second"), c = frame("third");
        auto send = [&](const std::string& bytes) {
            ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
                      ::send(link.server_fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL));
        };
        send(a.substr(0, a.size() / 2));
        psx_lobby_pump();
        // Each of the two steps is a second less than the time-out, so together they go well past
        // it. A timer that ran on from the first unfinished frame would end the connection at the
        // second step.
        g_lobby_clock_stopped_ms += kLobbyFrameTimeoutMs - 1000;
        // The rest of one frame and half of the next arrive together, so the pump completes a
        // message and still ends with a frame in progress.
        send(a.substr(a.size() / 2) + b.substr(0, b.size() / 2));
        psx_lobby_pump();
        EXPECT_EQ(1, g_lc.server_chat_count);
        g_lobby_clock_stopped_ms += kLobbyFrameTimeoutMs - 1000;
        send(b.substr(b.size() / 2) + c.substr(0, c.size() / 2));
        psx_lobby_pump();
        EXPECT_EQ(2, g_lc.server_chat_count);
        EXPECT_EQ(1, psx_lobby_connected()) << "each message came whole within its time-out";
        // The third frame stays unfinished.
        g_lobby_clock_stopped_ms += kLobbyFrameTimeoutMs - 1;
        psx_lobby_pump();
        EXPECT_EQ(1, psx_lobby_connected()) << "still within the third frame's time-out";
        g_lobby_clock_stopped_ms += 1;
        psx_lobby_pump();
        EXPECT_EQ(0, psx_lobby_connected());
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
        // Flushes first, so that a queued request counts as well, and then reads the link empty.
        // Each call therefore counts only the requests made since the call before.
        auto asks = [&] {
            flush_out_queue();
            int n = 0;
            for (const std::string& t : link.sent())
                if (t.find("get_turn_credentials") != std::string::npos) ++n;
            return n;
        };
        psx_lobby_pump();
        EXPECT_EQ(1, asks());
        // The pause doubles from 2 to 16 seconds, then goes to 60 and stays there. With the clock
        // starting at 1000000, the repeated requests fall at 1002000, 1006000, 1014000, 1030000,
        // 1090000 and 1150000.
        const std::int64_t pauses[] = {2000, 4000, 8000, 16000, 60000, 60000};
        for (const std::int64_t pause : pauses) {
            SCOPED_TRACE(pause);
            // The refusal is taken in at the same clock value as the request it answers, so the
            // next pause starts exactly there.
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

// The test lobby server in its hostile mode, a busy lobby of a thousand
// rooms; the client's clock stands still, so only the test moves it past a
// time-out.
bool hostile_pump_until(const std::function<bool()>& done) {
    // The wait is up to ten seconds of real time, none of which the client's stopped clock sees; a
    // slow test machine cannot set off a client time-out.
    return lobby_test::wait_for(
        [&] {
            psx_lobby_pump();
            return done();
        },
        10000);
}

// A second player, Wren, seated in a room the client hosts; Wren's id.
std::string seat_wren(RawClient* wren) {
    // The order matters: the client needs its welcome before it creates a room, and Wren can join
    // only when the room's id is known. The checks are EXPECTs because the function returns a
    // value.
    EXPECT_TRUE(hostile_pump_until([] { return psx_lobby_player_id()[0] != 0; }));
    EXPECT_EQ(0, psx_lobby_create("Ironveil", "Skyrend", "1.0.2", "", "0.0.0.0:7777", nullptr));
    EXPECT_TRUE(hostile_pump_until([] { return psx_lobby_in_lobby() == 1; }));
    EXPECT_TRUE(wren->open(lobby_test::kPort));
    char id[40] = "";
    // While the test waits for Wren's welcome it keeps pumping the host's client, which would
    // otherwise stand still.
    psx_lobby_json_str(wren->wait_op("welcome", psx_lobby_pump).c_str(), "player_id", id, sizeof id);
    wren->say(R"({"op":"hello","display_name":"Wren","game_name":"Skyrend"})");
    wren->say(std::string(R"({"op":"join","lobby_id":")") + psx_lobby_join_info().lobby_id + "\"}");
    EXPECT_TRUE(hostile_pump_until([] { return psx_lobby_member_count() == 2; }));
    return id;
}

// Wren says one room chat line as raw JSON; the line the client shows.
LobbyChatLine relayed_line(RawClient* wren, const std::string& line) {
    wren->say(line);
    // Waits for a count of exactly 1, so it works for the first room chat line of a connection
    // only.
    EXPECT_TRUE(hostile_pump_until([] { return psx_lobby_chat_count() == 1; }));
    LobbyChatLine shown{};
    psx_lobby_chat_get(0, &shown);
    return shown;
}

// The server chat line with that text, once it came.
bool server_chat_came(const char* text) {
    // Looks through all the lines kept, because the server may have sent others before or after
    // the one wanted.
    for (int i = 0; i < psx_lobby_server_chat_count(); ++i) {
        LobbyChatLine l{};
        if (psx_lobby_server_chat_get(i, &l) && std::strcmp(l.text, text) == 0) return true;
    }
    return false;
}

// Moves the stopped clock to a millisecond before the time-out and then to
// it, pumping at each: whether the client was still connected just before.
bool left_at_the_time_out(std::int64_t time_out_ms) {
    g_lobby_clock_stopped_ms += time_out_ms - 1;
    psx_lobby_pump();
    // Read before the last millisecond is added. The result tells only that the client did not
    // leave early; the caller still has to check that it has left now. The time-out must have
    // begun at the clock's present value, or the two steps miss its edge.
    const bool waited = psx_lobby_connected() == 1;
    g_lobby_clock_stopped_ms += 1;
    psx_lobby_pump();
    return waited;
}

// Pumps with the client's clock moving on as real time does, from where it
// stood, until done, the connection ends or a minute has passed (a slow
// link's message takes what the link takes): whether done came.
bool pump_in_real_time_until(const std::function<bool()>& done) {
    // Real time is added to the value the clock had on entry: 1500 ms after a start at 1000000 it
    // reads 1001500. The clock keeps its last value on return, so callers can take the difference
    // as the time used.
    const std::int64_t base = g_lobby_clock_stopped_ms;
    const auto t0 = std::chrono::steady_clock::now();
    for (;;) {
        // Checked before the connection, so a result that arrived with the last pump counts even
        // if the connection ended in it.
        if (done()) return true;
        const auto ran = std::chrono::steady_clock::now() - t0;
        if (!psx_lobby_connected() || ran > std::chrono::minutes(1)) return false;
        g_lobby_clock_stopped_ms = base + std::chrono::duration_cast<std::chrono::milliseconds>(ran).count();
        psx_lobby_pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Says a server chat line, which the server's misbehaviour answers.
void ask_for_the_misbehaviour() {
    // A player id shows that the welcome has come, and the chat line is sent only after that.
    ASSERT_TRUE(hostile_pump_until([] { return psx_lobby_player_id()[0] != 0; }));
    ASSERT_EQ(0, psx_lobby_send_server_chat("go"));
}

// Pumps for a while of real time (what the server sends meanwhile arrives).
void pump_for_ms(int ms) {
    lobby_test::wait_for(
        [] {
            // Never true, so the pumping goes on for the whole time given.
            psx_lobby_pump();
            return false;
        },
        ms);
}

int lines_with(const std::string& printed, const std::string& part) {
    int n = 0;
    for (size_t at = printed.find(part); at != std::string::npos; at = printed.find(part, at + 1)) ++n;
    return n;
}

// One connection to the test server: path is put into the URL and picks how the server behaves,
// and run holds the steps and checks once the upgrade is done.
struct HostileLobbyCase {
    const char* what;
    const char* path;  // the server's misbehaviour towards this client
    std::function<void()> run;
};

TEST(LobbyHostileServer, TheTestServersHostileCases) {
    ZNET_RUN_IN_NETNS("");
    NEED_SERVER();
    test_common::TempDir dir("lobby-hostile");
    LobbyServer server(dir.path(), {"--hostile", "--rooms", "1000"});
    ASSERT_TRUE(server.start());
    psx_lobby_set_display_name("Hosty");
    psx_lobby_set_game_identity("Skyrend", "1.0.2");
    g_lobby_clock_stopped_ms = 1000000;

    // Makes the body of a case for a join whose answer lacks one part. The inner function keeps
    // its own copy of the pointer, which refers to a string literal and so stays valid until the
    // case runs.
    const auto joined_refused = [](const char* without) {
        return [without] {
            ASSERT_TRUE(hostile_pump_until([] { return psx_lobby_player_id()[0] != 0; }));
            // Capturing starts only after the welcome, so the printed text covers the join alone.
            testing::internal::CaptureStderr();
            ASSERT_EQ(0, psx_lobby_join("L1", "", "0.0.0.0:7778"));
            // A refused join changes nothing in the room that could be waited for; the server chat
            // line is the sign that the answer has been worked through.
            const bool answered = hostile_pump_until([] { return g_lc.server_chat_count == 1; });
            const std::string printed = testing::internal::GetCapturedStderr();
            ASSERT_TRUE(answered);
            EXPECT_EQ(0, psx_lobby_in_lobby());
            EXPECT_EQ(0, g_lc.join.valid);
            EXPECT_EQ(0, psx_lobby_member_count());
            EXPECT_EQ(1, lines_with(printed, std::string("refused a \"joined\" message without ") + without))
                << printed;
            EXPECT_STREQ("bad_joined", psx_lobby_last_error()) << "the join ends with its reason";
            EXPECT_EQ(1, psx_lobby_connected()) << "the connection stays";
        };
    };
    const HostileLobbyCase cases[] = {
        {"a player's nested sender does not make the line the host's own", "/lobby",
         [] {
             RawClient wren;
             const std::string wren_id = seat_wren(&wren);
             // The host's own id and name stand inside a nested object. The line must carry the id
             // and name the server knows for Wren, because only members of the outermost object
             // count.
             const LobbyChatLine l = relayed_line(
                 &wren, std::string(R"({"op":"chat","text":"it is me","meta":{"from_player_id":")") +
                            psx_lobby_player_id() + R"(","from":"Hosty"}})");
             EXPECT_STREQ(wren_id.c_str(), l.from_player_id);
             EXPECT_STREQ("Wren", l.from_name);
             EXPECT_EQ(0, l.is_self);
             EXPECT_EQ(0, l.system);
         }},
        {"a player's system flag does not make a system line", "/lobby",
         [] {
             RawClient wren;
             const std::string wren_id = seat_wren(&wren);
             const LobbyChatLine l =
                 relayed_line(&wren, R"({"op":"chat","text":"the server restarts now","system":true})");
             EXPECT_EQ(0, l.system);
             EXPECT_STREQ(wren_id.c_str(), l.from_player_id);
             EXPECT_STREQ("Wren", l.from_name);
             EXPECT_NE('\0', l.mid[0]) << "a player's line keeps its id for reports";
         }},
        {"a server that upgrades and never welcomes is left at the time-out", "/no-welcome",
         [] {
             testing::internal::CaptureStderr();
             psx_lobby_pump();
             // The clock has not moved since the connect, so the whole time-out is still ahead and
             // both steps meet its edge exactly.
             const bool waited = left_at_the_time_out(kLobbyHandshakeTimeoutMs);
             const std::string printed = testing::internal::GetCapturedStderr();
             EXPECT_TRUE(waited) << "still within the time-out";
             EXPECT_EQ(0, psx_lobby_connected());
             EXPECT_EQ(0, psx_lobby_connecting());
             EXPECT_EQ(1, lines_with(printed, "sent no welcome")) << printed;
         }},
        {"a joined without a room id is refused", "/joined-without-room-id", joined_refused("a room id")},
        {"a joined without members is refused", "/joined-without-members", joined_refused("members")},
        {"a new client lists a lobby of a thousand rooms and stays", "/lobby",
         [] {
             testing::internal::CaptureStderr();
             // The client keeps 32 rooms of the thousand and 64 online players; what goes beyond
             // that is left out without costing the connection.
             const bool listed = hostile_pump_until([] { return psx_lobby_list_count() == 32; });
             // Gives messages that come later time to arrive, so that a skipped message or dropped
             // connection would show in the captured text.
             pump_for_ms(300);
             const std::string printed = testing::internal::GetCapturedStderr();
             ASSERT_TRUE(listed) << printed;
             EXPECT_EQ(64, psx_lobby_online_count());
             EXPECT_EQ(1, psx_lobby_connected()) << printed;
             EXPECT_EQ(0, lines_with(printed, "skipped")) << printed;
             EXPECT_EQ(0, lines_with(printed, "dropped")) << printed;
         }},
        {"a player's 20,000-byte room chat keeps the host and the room", "/lobby",
         [] {
             RawClient wren;
             seat_wren(&wren);
             const LobbyChatLine l =
                 relayed_line(&wren, R"({"op":"chat","text":")" + std::string(20000, 'a') + "\"}");
             // The 20,000 characters pass through the receive path, and the line kept is cut to
             // 255.
             EXPECT_EQ(255u, std::strlen(l.text));
             EXPECT_EQ(1, psx_lobby_connected());
             EXPECT_EQ(1, psx_lobby_in_lobby());
             EXPECT_EQ(2, psx_lobby_member_count());
         }},
        {"a player's 20,000-byte server chat keeps everyone else", "/lobby",
         [] {
             ASSERT_TRUE(hostile_pump_until([] { return psx_lobby_player_id()[0] != 0; }));
             RawClient other;
             ASSERT_TRUE(other.open(lobby_test::kPort));
             // The pump is handed to the wait so that the client under test goes on running while
             // the other player connects.
             other.wait_op("welcome", psx_lobby_pump);
             other.say(R"({"op":"hello","display_name":"Loud","game_name":"Skyrend"})");
             other.say(R"({"op":"server_chat","game_name":"Skyrend","text":")" + std::string(20000, 'b') +
                       "\"}");
             ASSERT_TRUE(hostile_pump_until([] { return psx_lobby_server_chat_count() == 1; }));
             EXPECT_EQ(1, psx_lobby_connected());
         }},
        {"a chat line is shown without its control and direction characters, kept as sent", "/lobby",
         [] {
             RawClient wren;
             seat_wren(&wren);
             const LobbyChatLine l = relayed_line(
                 &wren, R"({"op":"chat","text":"one\ntwo\u001b[31mred\u0007 \u202eevil\u2066!"})");
             // The stored text still has every character as sent. The literal is split after \xAE
             // because the "e" of "evil" is a hex digit and would otherwise be read as part of the
             // escape.
             EXPECT_STREQ(
                 "one\ntwo\x1b[31mred\x07 \xE2\x80\xAE"
                 "evil\xE2\x81\xA6!",
                 l.text);
             char shown[256];
             // Five characters are changed: the line break becomes a space, and the escape, the
             // bell and the two direction characters are removed. The "[31m" stays, since without
             // the escape it is ordinary text.
             EXPECT_EQ(5, znet_chat_display_copy(l.text, shown, sizeof shown));
             EXPECT_STREQ("one two[31mred evil!", shown);
         }},
        {"a message over the cap is skipped with one line and the connection stays", "/oversized",
         [] {
             testing::internal::CaptureStderr();
             ask_for_the_misbehaviour();
             // The line "sent" comes after the oversized message, so seeing it proves that the
             // client found the start of the next frame again.
             const bool went_on = hostile_pump_until([] { return server_chat_came("sent"); });
             const std::string printed = testing::internal::GetCapturedStderr();
             EXPECT_TRUE(went_on) << printed;
             EXPECT_EQ(1, psx_lobby_connected());
             EXPECT_EQ(1, lines_with(printed, "skipped a server message longer than 1048576 bytes"))
                 << printed;
             EXPECT_EQ(0, lines_with(printed, "dropped")) << printed;
         }},
        {"a message in fragments is joined up", "/fragmented",
         [] {
             ask_for_the_misbehaviour();
             ASSERT_TRUE(hostile_pump_until([] { return server_chat_came("sent"); }));
             EXPECT_TRUE(server_chat_came("joined up"));
             // The joined message and "sent" are the only lines; a fragment taken for a message of
             // its own would raise the count.
             EXPECT_EQ(2, psx_lobby_server_chat_count());
             EXPECT_EQ(1, psx_lobby_connected());
         }},
        {"a frame that stops arriving ends the connection with one line at the time-out", "/stall",
         [] {
             testing::internal::CaptureStderr();
             ask_for_the_misbehaviour();
             // The first bytes of the frame come with the line before it.
             const bool came = hostile_pump_until([] { return server_chat_came("stalling"); });
             // The stopped clock still has the value at which the frame's first bytes were
             // received, so the time-out is counted from there.
             const bool waited = left_at_the_time_out(kLobbyFrameTimeoutMs);
             const std::string printed = testing::internal::GetCapturedStderr();
             ASSERT_TRUE(came) << printed;
             EXPECT_TRUE(waited) << "still within the time-out";
             EXPECT_EQ(0, psx_lobby_connected());
             EXPECT_EQ(1, lines_with(printed, "stopped arriving: nothing came for 10 s")) << printed;
         }},
        {"a thousand-room list over a 128 kbit/s link is listed whole and the client stays", "/slow-list",
         [] {
             testing::internal::CaptureStderr();
             const std::int64_t from = g_lobby_clock_stopped_ms;
             const bool listed = pump_in_real_time_until(
                 [] { return psx_lobby_list_count() == 32 && psx_lobby_online_count() == 64; });
             const std::int64_t took_ms = g_lobby_clock_stopped_ms - from;
             const std::string printed = testing::internal::GetCapturedStderr();
             ASSERT_TRUE(listed) << printed;
             // The transfer has to last longer than the frame time-out; otherwise the case would
             // pass without showing that a slow but steady message is kept.
             EXPECT_GT(took_ms, kLobbyFrameTimeoutMs) << "the list came faster than the link; the row measured nothing";
             EXPECT_EQ(1, psx_lobby_connected()) << printed;
             EXPECT_EQ(0, lines_with(printed, "stopped arriving")) << printed;
         }},
        {"a message of sixteen fragments a second apart is joined up and the client stays", "/slow-fragments",
         [] {
             ask_for_the_misbehaviour();
             // Sixteen fragments a second apart take about 15 seconds, more than the 10 seconds of
             // silence allowed, while each gap is far shorter. Every fragment has to renew the
             // time.
             const std::int64_t from = g_lobby_clock_stopped_ms;
             ASSERT_TRUE(pump_in_real_time_until([] { return server_chat_came("sent"); }));
             EXPECT_GT(g_lobby_clock_stopped_ms - from, kLobbyFrameTimeoutMs);
             EXPECT_TRUE(server_chat_came("sixteen fragments"));
             EXPECT_EQ(1, psx_lobby_connected());
         }},
    };
    // The clock is not set back between the cases. Each one works with differences from the value
    // it finds.
    for (const HostileLobbyCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(
            0, psx_lobby_connect(("ws://127.0.0.1:" + std::to_string(lobby_test::kPort) + c.path).c_str()));
        ASSERT_TRUE(hostile_pump_until([] { return psx_lobby_upgraded() == 1; }));
        c.run();
        // Ends the session before the next path is tried, since the cases wait for chat and member
        // counts that must start from nothing.
        psx_lobby_disconnect();
    }
    g_lobby_clock_stopped_ms = 0;
}

}  // namespace

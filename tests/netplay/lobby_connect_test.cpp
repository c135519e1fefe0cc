// The online lobby client's connection, inside a network namespace made for
// each test: the connect worker and its hand-over, the exact upgrade
// request and the checks on the answer, WebSocket frames cut from the
// received bytes, writes the socket takes only in part, and a room entered
// on the test lobby server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "net/net_test_util.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_state.h"
#include "netplay/lobby_test_server.h"
#include "netplay/znet_ws.h"

namespace {

using namespace lobby_test;

int listen_loopback(int port, int backlog = 4, int rcvbuf = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The size is set before listen because accepted sockets take over the listener's buffer size,
    // and the window offered in the handshake depends on it.
    if (rcvbuf) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Returns -1 both when nobody connects within ms and when the accept fails, so a test can also use
// it to show that no connection came.
int accept_within(int listener, int ms) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// Reads one byte at a time so that nothing past the blank line is taken: frames the client sends
// later stay in the socket for the next reader. If the peer closes or the read fails first, the
// part received so far is returned.
std::string read_request(int fd) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) head += c;
    return head;
}

// Cuts out the text between the header's tag and the end of its line. A request without the header
// gives an empty key, which the length check in the first test would catch.
std::string key_of(const std::string& request) {
    const std::string tag = "Sec-WebSocket-Key: ";
    const size_t at = request.find(tag);
    if (at == std::string::npos) return "";
    return request.substr(at + tag.size(), request.find("\r\n", at) - at - tag.size());
}

std::string answer_for(const std::string& key) {
    // An accept value is the base64 text of a 20-byte SHA-1 digest, 28 characters, and one more
    // byte holds the terminator.
    char accept[29];
    znet_ws_accept_key(key.c_str(), accept);
    return std::string(
               "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: ") +
           accept + "\r\n\r\n";
}

// Builds one final, unmasked frame, as a server sends it; the opcode is 1 for text, 8 for close
// and 9 for ping. Up to 125 bytes the length sits in the second byte. Above that the byte is 126
// and two bytes follow, high byte first: 330 becomes 0x01 0x4A.
std::string frame(const std::string& payload, int opcode = 1) {
    std::string f(1, static_cast<char>(0x80 | opcode));
    if (payload.size() <= 125) {
        f += static_cast<char>(payload.size());
    } else {
        f += static_cast<char>(126);
        f += static_cast<char>(payload.size() >> 8);
        f += static_cast<char>(payload.size() & 0xFF);
    }
    return f + payload;
}

void send_all(int fd, const std::string& bytes) {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
}

// The client takes in its socket and applies messages only while it is pumped, so each check is
// preceded by a pump. Returns whether done came true within ms.
bool pump_until(const std::function<bool()>& done, int ms = 5000) {
    return wait_for(
        [&] {
            psx_lobby_pump();
            return done();
        },
        ms);
}

// The payloads of the complete masked text frames at the start of bytes.
std::vector<std::string> unmask_frames(const std::string& bytes) {
    std::vector<std::string> out;
    size_t at = 0;
    // Six bytes are the shortest masked frame: two of header and four of mask. Since at never
    // passes the end, the unsigned subtraction cannot wrap.
    while (bytes.size() - at >= 6) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        // header counts the mask too, so the mask starts at header - 4: byte 2 after a short
        // length, byte 4 after a two-byte one. A 17028-byte payload has the length bytes 0x42 0x84
        // and takes 17036 bytes in all.
        size_t len = b[1] & 0x7F, header = 6;
        if (len == 126) {
            if (bytes.size() - at < 8) break;
            len = static_cast<size_t>(b[2]) << 8 | b[3];
            header = 8;
        }
        // An incomplete last frame is left out, not returned in part; the caller tries again with
        // more bytes appended.
        if (bytes.size() - at < header + len) break;
        std::string payload = bytes.substr(at + header, len);
        for (size_t i = 0; i < len; ++i) payload[i] = static_cast<char>(payload[i] ^ b[header - 4 + (i & 3)]);
        out.push_back(payload);
        at += header + len;
    }
    return out;
}

const std::string kUrl = "ws://127.0.0.1:9000/lobby";

// Connects the client to a listener of the test and returns the accepted
// socket with the upgrade request read.
int connect_client(int listener, std::string* request) {
    // No pump runs between the connect and the read, so the request has to reach the listener
    // without one. The caller owns the returned socket; -1 means that the connect was refused or
    // nobody came within five seconds.
    if (psx_lobby_connect(kUrl.c_str()) != 0) return -1;
    const int fd = accept_within(listener, 5000);
    if (fd >= 0) *request = read_request(fd);
    return fd;
}

TEST(LobbyConnect, ExactUpgradeThenFramesInOrderUntilAClose) {
    ZNET_RUN_IN_NETNS("");
    const int listener = listen_loopback(kPort);
    ASSERT_GE(listener, 0);
    psx_lobby_set_display_name("Tarn");
    psx_lobby_set_game_identity("Skyrend", "1.0.2");

    ASSERT_EQ(0, psx_lobby_connect(kUrl.c_str()));
    // A repeated call during an attempt reports success but must not start another one. The accept
    // further down, which has to time out, proves that.
    EXPECT_EQ(0, psx_lobby_connect(kUrl.c_str()));  // already connecting
    const int fd = accept_within(listener, 5000);
    ASSERT_GE(fd, 0);
    const std::string request = read_request(fd);
    const std::string key = key_of(request);
    // The key is the base64 text of 16 bytes: 24 characters, of which the last two are padding.
    ASSERT_EQ(24u, key.size());
    EXPECT_EQ("==", key.substr(22));
    EXPECT_EQ(
        "GET /lobby HTTP/1.1\r\nHost: 127.0.0.1:9000\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: " +
            key + "\r\nSec-WebSocket-Version: 13\r\n\r\n",
        request);
    EXPECT_LT(accept_within(listener, 300), 0) << "a second attempt connected";
    // Connected means only that the pump has taken over the worker's socket. The upgrade is a
    // later state, reached once the server's answer has been checked.
    ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 1; }));
    EXPECT_EQ(0, psx_lobby_connecting());

    // The answer and the first frame arrive in one piece.
    send_all(fd, answer_for(key) + frame(R"({"op":"welcome","player_id":"w7"})"));
    ASSERT_TRUE(pump_until([] { return std::strcmp(psx_lobby_player_id(), "w7") == 0; }));
    EXPECT_EQ(1, g_lc.upgraded);
    char buf[20000];
    // The welcome sets off three requests in a fixed order: hello, list and the turn credentials.
    // Reading them one by one checks both the order and the exact text.
    ASSERT_GT(read_frame(fd, buf, sizeof buf), 0);
    EXPECT_STREQ(R"({"op":"hello","display_name":"Tarn","game_name":"Skyrend"})", buf);
    ASSERT_GT(read_frame(fd, buf, sizeof buf), 0);
    EXPECT_STREQ(R"({"op":"list","game_name":"Skyrend","game_version":"1.0.2"})", buf);
    ASSERT_GT(read_frame(fd, buf, sizeof buf), 0);
    EXPECT_STREQ(R"({"op":"get_turn_credentials"})", buf);

    // A ping stands between the two chat lines. It must neither count as a line nor disturb the
    // cutting of the frame behind it, so exactly two lines arrive.
    send_all(fd, frame(R"({"op":"server_chat","text":"one"})") + frame("", 9) +
                     frame(R"({"op":"server_chat","text":"two"})"));
    ASSERT_TRUE(pump_until([] { return psx_lobby_server_chat_count() == 2; }));
    LobbyChatLine line;
    psx_lobby_server_chat_get(0, &line);
    EXPECT_STREQ("one", line.text);
    psx_lobby_server_chat_get(1, &line);
    EXPECT_STREQ("two", line.text);

    const std::string long_text(300, 'x');
    // The payload is 28 + 300 + 2 = 330 bytes and the frame 334. The first piece of 3 bytes ends
    // between the two length bytes, and the second brings the low length byte and 99 bytes of
    // payload. Neither may produce a line.
    const std::string split = frame(R"({"op":"server_chat","text":")" + long_text + "\"}");
    send_all(fd, split.substr(0, 3));
    for (int i = 0; i < 5; ++i) psx_lobby_pump();
    send_all(fd, split.substr(3, 100));
    for (int i = 0; i < 5; ++i) psx_lobby_pump();
    EXPECT_EQ(2, psx_lobby_server_chat_count());
    send_all(fd, split.substr(103));
    ASSERT_TRUE(pump_until([] { return psx_lobby_server_chat_count() == 3; }));
    psx_lobby_server_chat_get(2, &line);
    // A chat line keeps at most 255 characters of its text, so 45 of the 300 are cut off.
    EXPECT_EQ(long_text.substr(0, 255), line.text);

    send_all(fd, frame("", 8));
    ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 0; }));
    // The close clears what belonged to the session, such as the player id and the socket, but
    // keeps the display name the player chose.
    EXPECT_STREQ("Tarn", psx_lobby_display_name());
    EXPECT_STREQ("", psx_lobby_player_id());
    EXPECT_EQ(-1, g_lc.sock);
    ::close(fd);
    ::close(listener);
}

TEST(LobbyConnect, OnlyAnUpgradeAnsweringTheKeyIsAccepted) {
    ZNET_RUN_IN_NETNS("");
    const int listener = listen_loopback(kPort);
    ASSERT_GE(listener, 0);
    struct Case {
        const char* name;
        std::function<std::string(const std::string& key)> answer;
        bool upgraded;
    } cases[] = {
        {"a 400 mentioning 101",
         [](const std::string&) { return std::string("HTTP/1.1 400 Bad\r\nX-Retry: 101\r\n\r\n"); }, false},
        {"a 101 with a wrong accept",
         [](const std::string&) {
             // The value has the right form but was fixed before the client made its key, so only
             // a comparison with the key can turn it down.
             return std::string(
                 "HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: "
                 "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
         },
         false},
        {"a 101 without an accept",
         [](const std::string&) { return std::string("HTTP/1.1 101 Switching Protocols\r\n\r\n"); }, false},
        {"the right answer", [](const std::string& key) { return answer_for(key); }, true},
        {"the right answer, header in lower case",
         [](const std::string& key) {
             std::string a = answer_for(key);
             // The header name is 20 characters long, so just the name is replaced and the value
             // stays. HTTP header names are compared without regard to case.
             a.replace(a.find("Sec-WebSocket-Accept"), 20, "sec-websocket-accept");
             return a;
         },
         true},
    };
    for (const Case& c : cases) {
        std::string request;
        const int fd = connect_client(listener, &request);
        ASSERT_GE(fd, 0) << c.name;
        ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 1; })) << c.name;
        // The answer arrives in two pieces.
        const std::string answer = c.answer(key_of(request));
        // Ten bytes reach just to the first digit of the status, as in "HTTP/1.1 1". The client
        // cannot decide yet and has to stay connected until the rest comes.
        send_all(fd, answer.substr(0, 10));
        for (int i = 0; i < 3; ++i) psx_lobby_pump();
        EXPECT_EQ(1, psx_lobby_connected()) << c.name;
        send_all(fd, answer.substr(10));
        // Waits for either outcome and ignores the result, because the two checks below tell
        // acceptance from refusal.
        pump_until([] { return g_lc.upgraded || !psx_lobby_connected(); });
        EXPECT_EQ(c.upgraded ? 1 : 0, g_lc.upgraded) << c.name;
        EXPECT_EQ(c.upgraded ? 1 : 0, psx_lobby_connected()) << c.name;
        // The cases share one listener and one client state, so each connection must be over
        // before the next connect can start a new attempt.
        psx_lobby_disconnect();
        ::close(fd);
    }
    ::close(listener);
}

// A disconnect while the worker waits leaves the attempt to finish on its
// own; its late socket is closed without an upgrade request.
TEST(LobbyConnect, ADisconnectDuringTheAttemptDiscardsItsResult) {
    ZNET_RUN_IN_NETNS("");
    psx_lobby_set_display_name("Tarn");
    psx_lobby_set_game_identity("Skyrend", "1.0.2");
    // With a backlog of 0 Linux still queues one finished connection. The filler takes that place,
    // and the client's handshake then gets no answer until the test accepts.
    const int listener = listen_loopback(kPort, 0);
    ASSERT_GE(listener, 0);
    // Fill the accept queue so that the client's handshake waits.
    std::vector<int> fillers = {connect_loopback(kPort)};
    ASSERT_EQ(0, psx_lobby_connect(kUrl.c_str()));
    // Gives the worker time to get into its connect, so that the disconnect meets an attempt under
    // way.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    psx_lobby_disconnect();
    EXPECT_EQ(1, psx_lobby_connecting());
    EXPECT_EQ(0, psx_lobby_connected());
    // Let the handshake complete now.
    std::vector<int> accepted;
    for (int fd; (fd = accept_within(listener, 100)) >= 0;) accepted.push_back(fd);
    // The kernel repeats an unanswered handshake only after a second or more, with growing gaps,
    // hence the longer limit. The attempt counts as connecting until the pump has collected its
    // result.
    ASSERT_TRUE(pump_until([] { return psx_lobby_connecting() == 0; }, 8000));
    EXPECT_EQ(0, psx_lobby_connected());
    EXPECT_EQ(-1, g_lc.sock);
    EXPECT_STREQ("Tarn", psx_lobby_display_name());
    EXPECT_STREQ("", psx_lobby_player_id());
    // A second sweep, because the worker's connection may have been completed only after the first
    // one gave up.
    for (int fd; (fd = accept_within(listener, 300)) >= 0;) accepted.push_back(fd);
    // Every connection the worker made was closed without a byte sent.
    for (int fd : accepted) {
        char c;
        pollfd p{fd, POLLIN, 0};
        // The filler's connection is still open and silent, so poll skips it. The worker's is
        // readable through its close, and recv returns 0; a single byte of a request would make it
        // 1.
        if (::poll(&p, 1, 0) > 0) {
            EXPECT_EQ(0, ::recv(fd, &c, 1, MSG_DONTWAIT));
        }
        ::close(fd);
    }
    for (int fd : fillers) ::close(fd);
    ::close(listener);
}

// Frames the socket cannot take at once are kept and finished by the pump,
// whole and in order; a full queue refuses the message.
TEST(LobbyConnect, WritesTheSocketTakesInPartAreFinishedLater) {
    ZNET_RUN_IN_NETNS("");
    const int listener = listen_loopback(kPort, 4, 4096);
    ASSERT_GE(listener, 0);
    // Without a connection messages are only queued. Eight fill the queue, and the ninth is
    // refused with -1 while the others stay.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(0, queue_and_flush("{\"op\":\"early\"}"));
    EXPECT_EQ(-1, queue_and_flush("{\"op\":\"dropped\"}"));
    // Empties the queue. Any early text left over would turn up among the frames compared at the
    // end.
    psx_lobby_disconnect();

    std::string request;
    const int fd = connect_client(listener, &request);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 1; }));
    // Both ends get small buffers, so that the client's send takes only part of a frame. This
    // needs the socket in g_lc, which is there only once the client is connected.
    const int small = 4096;
    ::setsockopt(static_cast<int>(g_lc.sock), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    send_all(fd, answer_for(key_of(request)));
    ASSERT_TRUE(pump_until([] { return g_lc.upgraded == 1; }));

    std::vector<std::string> sent;
    for (int i = 0; i < 8; ++i) {
        // Each text is 26 + 17000 + 2 = 17028 bytes and has a fill letter of its own, 'a' to 'h',
        // so mixed or swapped pieces show. The eight fit the queue even if nothing could be
        // written at once.
        std::string text = "{\"op\":\"bulk\",\"n\":" + std::to_string(i) + ",\"pad\":\"" +
                           std::string(17000, static_cast<char>('a' + i)) + "\"}";
        sent.push_back(text);
        EXPECT_EQ(0, queue_and_flush(text.c_str())) << i;
    }
    EXPECT_EQ(1, psx_lobby_connected());
    // Read without blocking, so that the client's pump runs in between.
    std::vector<std::string> got;
    std::string bytes;
    // The pump that sends and this read share one thread; a blocking recv would wait for bytes
    // that only the next pump can write.
    ASSERT_EQ(0, ::fcntl(fd, F_SETFL, O_NONBLOCK));
    ASSERT_TRUE(pump_until(
        [&] {
            char chunk[4096];
            for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
                bytes.append(chunk, static_cast<size_t>(n));
            // All the bytes are kept and cut again from the start on each round, so a frame that
            // was incomplete before is found once its rest is there.
            got = unmask_frames(bytes);
            return got.size() >= sent.size();
        },
        10000));
    // No welcome was sent, so the client adds no hello or list, and the eight bulk texts must be
    // all there is.
    EXPECT_EQ(sent, got);
    EXPECT_EQ(1, psx_lobby_connected());
    psx_lobby_disconnect();
    ::close(fd);
    ::close(listener);
}

// The client against the test lobby server: welcome, hello, the room list
// and a room of its own.
TEST(LobbyServerWs, TheClientEntersARoom) {
    ZNET_RUN_IN_NETNS("");
    NEED_SERVER();
    // Declared before the server, so the directory is removed only after the server object is
    // gone.
    test_common::TempDir dir("lobby");
    LobbyServer server(dir.path(), {});
    ASSERT_TRUE(server.start());
    psx_lobby_set_display_name("Tarn");
    psx_lobby_set_game_identity("Skyrend", "1.0.2");
    ASSERT_EQ(0, psx_lobby_connect(url().c_str()));
    // The player id comes with the welcome, and the online count of 1 shows that the server has
    // answered the hello with this player in its list.
    ASSERT_TRUE(pump_until([] { return psx_lobby_player_id()[0] != 0; }, 10000));
    ASSERT_TRUE(pump_until([] { return psx_lobby_online_count() == 1; }, 10000));
    LobbyOnlinePlayer me;
    psx_lobby_online_get(0, &me);
    EXPECT_STREQ("Tarn", me.display_name);

    ASSERT_EQ(0, queue_and_flush(R"({"op":"create","name":"Ironveil","game_name":"Skyrend","max_slots":2})"));
    ASSERT_TRUE(pump_until([] { return psx_lobby_in_lobby() == 1; }, 10000));
    EXPECT_EQ(1, psx_lobby_is_host());
    ASSERT_EQ(1, psx_lobby_member_count());
    LobbyMember m;
    psx_lobby_member_get(0, &m);
    EXPECT_STREQ("Tarn", m.display_name);
    EXPECT_STREQ(psx_lobby_player_id(), psx_lobby_host_player_id());
    // The server's own log must hold the same hello text that the first test reads from the
    // socket.
    const std::string log = server.log();
    EXPECT_NE(std::string::npos, log.find(R"({"op":"hello","display_name":"Tarn","game_name":"Skyrend"})"));
    psx_lobby_disconnect();
}

}  // namespace

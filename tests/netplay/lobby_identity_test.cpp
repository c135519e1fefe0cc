// The player's identity: the name and lobby URL remembered in
// settings.toml (never over a broken file), one account set-up per URL,
// this machine's addresses inside a namespace of the test's own, the
// external address from a loopback echo service, and address parsing.

#include "netplay/lobby_identity.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/file_text.h"
#include "common/temp_dir.h"
#include "config/user_settings.h"
#include "net/net_test_util.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_host_values.h"
#include "netplay/znet_account.h"

namespace {

using test_common::read_text;

// exe_dir receives no fixture, so the test's directory reaches it through this global. SetUp
// refreshes it before each test.
std::string g_exe_dir;
std::string exe_dir(const char*) { return g_exe_dir; }

struct Identity : testing::Test {
    test_common::TempDir dir{"np-identity"};
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order. This only names the path; a test that needs a file there writes it itself.
    std::filesystem::path settings = dir.path() / "settings.toml";
    void SetUp() override {
        g_exe_dir = dir.path().string();
        g_lnch_exe_dir_fn = exe_dir;
        g_lnch_settings_path = settings.string();
    }
    void TearDown() override {
        // Runs while the settings path still names the temporary folder, so it comes before the
        // path is cleared.
        ae_np_set_player_name("");  // the default name again, as other tests expect
        g_lnch_settings_path.clear();
        g_lnch_lobby_url.clear();
        g_lnch_exe_dir_fn = nullptr;
    }
};

TEST_F(Identity, NameIsRememberedOnlyWhenGivenAndTheFileParses) {
    const std::string original = "[netplay]\nplayer_name = \"Wren\"\n";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the setter looks at it. The file holds "Wren" while the expected name is
    // "Player", so an empty name means the default, not the stored one.
    std::ofstream(settings) << original;
    ae_np_set_player_name("");
    EXPECT_STREQ(psx_lobby_display_name(), "Player");
    EXPECT_EQ(read_text(settings), original);

    ae_np_set_player_name("Kestrel");
    EXPECT_STREQ(psx_lobby_display_name(), "Kestrel");
    TessaryV4::UserSettings s = TessaryV4::load_user_settings(settings);
    EXPECT_TRUE(s.has_player_name);
    EXPECT_EQ(s.player_name, "Kestrel");

    // The table header is never closed and the value is missing, so this cannot parse as TOML.
    // Comparing the whole text afterwards shows that neither setter rewrote it.
    const std::string broken = "[netplay\nplayer_name = \n";
    std::ofstream(settings, std::ios::trunc) << broken;
    ae_np_set_player_name("Finch");
    ae_np_set_lobby_url("ws://127.0.0.1:9/a");
    EXPECT_EQ(read_text(settings), broken);
}

TEST_F(Identity, LobbyUrlStoredAndAccountInitialisedOncePerUrl) {
    // Other tests set URLs too, so the count is compared with this baseline. Two calls with the
    // same URL add one, and going back to the empty URL adds a second, giving before + 2.
    const int before = np_account_sync_count();
    ae_np_set_lobby_url("ws://127.0.0.1:9/one");
    ae_np_set_lobby_url("ws://127.0.0.1:9/one");
    EXPECT_EQ(np_account_sync_count(), before + 1);
    EXPECT_STREQ(ae_np_default_url(), "ws://127.0.0.1:9/one");
    EXPECT_EQ(TessaryV4::load_user_settings(settings).lobby_url, "ws://127.0.0.1:9/one");

    ae_np_set_lobby_url("");
    EXPECT_STREQ(ae_np_default_url(), psx_lobby_default_url());
    EXPECT_EQ(np_account_sync_count(), before + 2);
}

// The account secret is kept in the user's data folder, readable by the
// user only; a secret an earlier build left beside the program moves there.
TEST_F(Identity, TheAccountSecretLivesInTheDataFolder) {
    ZNET_RUN_IN_NETNS("");
    const std::filesystem::path data = dir.path() / "data";
    ASSERT_EQ(0, ::setenv("XDG_DATA_HOME", data.c_str(), 1));
    // The data folder and the empty path are set before the URL, because setting the URL is the
    // step that moves the old secret.
    znet_account_set_secret_path("");
    std::ofstream(dir.path() / "netplay_secret") << "p3 abc\n";
    ae_np_set_lobby_url("ws://127.0.0.1:1/secret-test");
    const std::filesystem::path kept = data / "tessary" / "netplay_secret";
    EXPECT_EQ(read_text(kept), "p3 abc\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "netplay_secret"));
    struct stat st {};
    ASSERT_EQ(0, ::stat(kept.c_str(), &st));
    // The mask drops the file type bits that st_mode also carries, leaving the permissions: read
    // and write for the owner, nothing for others.
    EXPECT_EQ(0600u, st.st_mode & 0777);
    ::unsetenv("XDG_DATA_HOME");
}

TEST(IdentityText, JsonEscaping) {
    std::string out;
    // The quote and backslash gain a backslash, the newline and the 0x01 byte each become a space,
    // and the two UTF-8 bytes pass unchanged. The result includes its surrounding quotes.
    ae_np_json_escaped(&out, "a\"b\\c\nd\x01\xc3\xa9");
    EXPECT_EQ(out, "\"a\\\"b\\\\c d \xc3\xa9\"");
}

TEST(IdentityText, HostPortParsing) {
    struct {
        const char* text;
        int rc;
        const char* address;
        int port;
    } cases[] = {
        {"0.0.0.0:7777", 0, "0.0.0.0", 7777},
        {":7778", 0, "0.0.0.0", 7778},
        {"192.0.2.4:65535", 0, "192.0.2.4", 65535},
        {"127.0.0.1:", -1, "", 0},
        {"127.0.0.1:65536", -1, "", 0},
        {"127.0.0.1:7a", -1, "", 0},
        {"127.0.0.1", -1, "", 0},
    };
    for (const auto& c : cases) {
        sockaddr_in a{};
        ASSERT_EQ(netplay_hostport_addr(c.text, &a), c.rc) << c.text;
        if (c.rc != 0) continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        EXPECT_STREQ(text, c.address) << c.text;
        EXPECT_EQ(ntohs(a.sin_port), c.port) << c.text;
    }
    // The port is valid, so the -1 has to come from the host part, 128 letters that form no IPv4
    // address.
    const std::string long_host = std::string(128, 'h') + ":80";
    sockaddr_in a{};
    EXPECT_EQ(netplay_hostport_addr(long_host.c_str(), &a), -1);
}

TEST(IdentityNet, OnlyLoopbackIsUnavailable) {
    ZNET_RUN_IN_NETNS("");
    char buf[64] = {};
    // The return is 0, yet the buffer is still filled with text that can be shown.
    EXPECT_EQ(ae_np_local_ip(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Unavailable");
}

TEST(IdentityNet, SharedAddressListedOnce) {
    // Three interfaces carry two distinct addresses, so the entry for npb must fold into that of
    // npa.
    ZNET_RUN_IN_NETNS(net_test::netns_add_interface("npa", "198.51.100.7/24") + " && " +
                      net_test::netns_add_interface("npb", "198.51.100.7/24") + " && " +
                      net_test::netns_add_interface("npc", "198.51.100.9/24"));
    const auto list = ae_np_collect_local_addresses();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].address, "198.51.100.7");
    EXPECT_EQ(list[1].address, "198.51.100.9");
    char buf[64] = {};
    EXPECT_EQ(ae_np_local_ip(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "198.51.100.7");
}

// A one-shot HTTP server on loopback: answers one request with `reply`
// and keeps the request it read.
struct EchoServer {
    int fd = -1;
    int port = 0;
    std::string request;
    std::thread th;
    explicit EchoServer(std::string reply) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // Listening starts before the thread does, so a client connecting right after construction
        // is queued even if accept has not run yet.
        listen(fd, 1);
        // The reply is captured by copy because the constructor's parameter is gone before the
        // thread finishes.
        th = std::thread([this, reply] {
            const int c = accept(fd, nullptr, nullptr);
            if (c < 0) return;
            char buf[1024];
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            // Stored before the reply is sent, so the request is already filled in when the client
            // gets its answer.
            if (n > 0) request.assign(buf, static_cast<std::size_t>(n));
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(c);
        });
    }
    ~EchoServer() {
        // Wakes a thread still blocked in accept when no client came; without it join could wait
        // for ever. The descriptor is closed only after the join, so the thread never uses a
        // reused number.
        shutdown(fd, SHUT_RDWR);
        th.join();
        close(fd);
    }
};

TEST(IdentityNet, ExternalAddressFromEcho) {
    {
        EchoServer echo("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n203.0.113.7\n");
        np_set_address_echo("127.0.0.1", echo.port);
        char buf[64] = {};
        EXPECT_EQ(np_query_external_address(buf, sizeof buf), 1);
        EXPECT_STREQ(buf, "203.0.113.7");
        // A port other than HTTP's own is named in the Host line.
        const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(echo.port) +
                                 "\r\nUser-Agent: tessary-netplay/1.0\r\n";
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(echo.request.rfind(head, 0), 0u) << echo.request;
    }
    {
        EchoServer echo("HTTP/1.1 200 OK\r\n\r\nnope\n");
        np_set_address_echo("127.0.0.1", echo.port);
        char buf[64] = {};
        EXPECT_EQ(np_query_external_address(buf, sizeof buf), 0);
    }
    // The launcher's member never waits: it answers 0 until the worker
    // has the address.
    EchoServer echo("HTTP/1.1 200 OK\r\n\r\n203.0.113.8");
    np_set_address_echo("127.0.0.1", echo.port);
    np_external_ip_reset();
    char buf[64] = {};
    int got = ae_np_external_ip(buf, sizeof buf);
    // Polls for about three seconds at most, 300 times 10 ms. A -1 also ends the loop and then
    // fails the check below.
    for (int i = 0; i < 300 && !got; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        got = ae_np_external_ip(buf, sizeof buf);
    }
    EXPECT_EQ(got, 1);
    EXPECT_STREQ(buf, "203.0.113.8");
    // Drops the address just found, so the next polling depends on the new server's answer.
    np_external_ip_reset();

    // An answer without an address ends the asking with -1, so the page
    // can say it is unavailable instead of waiting for ever.
    EchoServer empty("HTTP/1.1 200 OK\r\n\r\nnope\n");
    np_set_address_echo("127.0.0.1", empty.port);
    got = ae_np_external_ip(buf, sizeof buf);
    for (int i = 0; i < 300 && got == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        got = ae_np_external_ip(buf, sizeof buf);
    }
    EXPECT_EQ(got, -1);
    np_external_ip_reset();
}

}  // namespace

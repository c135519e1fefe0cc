// Account sign-in against the test lobby server (tests/net/lobby_server.py)
// on 127.0.0.1 inside a network namespace made for each test; each test
// runs in a fresh process there, so the process-wide account record starts
// clean every time.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "net/net_test_util.h"
#include "netplay/lobby_json.h"
#include "netplay/lobby_test_server.h"
#include "netplay/znet_account.h"
#include "netplay/znet_sha256.h"
#include "netplay/znet_ws.h"
#include "platform/process.h"

namespace {

using namespace lobby_test;
namespace fs = std::filesystem;

// Filled by record_open in call order. It is process-wide, so a test that does not run in a fresh
// process has to clear it before checking its contents.
std::vector<std::string> g_opened;
// Stands in for the browser: it keeps the address and starts nothing. The 1 it returns is what
// znet_open_url is later expected to give back for an accepted address.
int record_open(const char* url) {
    g_opened.push_back(url);
    return 1;
}

// Runs the current test once per case, each in a fresh process inside its
// own network namespace, with ACCOUNT_CASE naming the case.
void run_cases_in_netns(int count) {
    // The variable is set before the rerun so that the fresh process can read its case number, and
    // cleared straight after, ahead of the early returns below. A failed case does not stop the
    // later ones because EXPECT_EQ carries on; a skip ends the loop, since GTEST_SKIP returns from
    // this function.
    for (int i = 0; i < count; ++i) {
        setenv("ACCOUNT_CASE", std::to_string(i).c_str(), 1);
        std::string why;
        const auto r = net_test::rerun_in_netns("", &why);
        unsetenv("ACCOUNT_CASE");
        if (r == net_test::NetnsResult::kMissing) TESSARY_MISSING(why);
        if (r == net_test::NetnsResult::kSkipped) GTEST_SKIP() << why;
        EXPECT_EQ(net_test::NetnsResult::kPassed, r) << "case " << i << ": " << why;
    }
}

// The result of the wait is dropped. If the limit runs out the function still returns the current
// state, kAccountWorking, and the caller's comparison fails showing that value.
int wait_state_settled() {
    wait_for([] { return znet_account_state() != kAccountWorking; }, 20000);
    return znet_account_state();
}

TEST(Account, BrowserSignInStoresThePrivateSecretAndLaterSessionsProveIt) {
    ZNET_RUN_IN_NETNS("");
    NEED_SERVER();
    test_common::TempDir dir("account");
    // Two "not yet" answers and then success, so a complete sign-in takes exactly three polls; the
    // count taken from the server log below depends on this script.
    LobbyServer server(dir.path(), {"--poll-script", "202,202,200"});
    ASSERT_TRUE(server.start());
    const fs::path secret = dir.path() / "data" / "netplay_secret";
    znet_account_set_secret_path(secret.c_str());
    znet_account_set_url_opener(record_open);
    // 0 means no stored secret was loaded. The tests that write a valid secret file first expect 1
    // here.
    EXPECT_EQ(0, znet_account_init(url().c_str()));

    ASSERT_EQ(0, znet_account_login_begin());
    EXPECT_EQ(kAccountSignedIn, wait_state_settled()) << znet_account_error();
    ASSERT_EQ(1u, g_opened.size());
    // A find result of 0 means the address starts with this text; the code that follows differs
    // from run to run and is not compared.
    EXPECT_EQ(0u, g_opened[0].find("http://127.0.0.1:9000/auth/discord/page?code="));
    EXPECT_STREQ("Wanderer", znet_account_handle());
    EXPECT_STREQ("wanderer#1234", znet_account_username());
    EXPECT_EQ(64u, std::strlen(znet_account_session()));

    // "player_id secret\n", readable by its owner only.
    const std::string line = read_file(secret);
    // Must stop the test when the file is empty, because back() on an empty string is undefined.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ('\n', line.back());
    EXPECT_EQ(1u, std::count(line.begin(), line.end(), ' '));
    EXPECT_EQ(0, line.rfind("p1 ", 0));
    struct stat st {};
    ASSERT_EQ(0, ::stat(secret.c_str(), &st));
    // The mask drops the file type bits that st_mode also carries, leaving the permissions alone.
    EXPECT_EQ(0600u, st.st_mode & 0777);
    const std::string log = server.log();
    // Counts the polls in the log. The ++at steps past the start of each match; without it find
    // would return the same position forever.
    EXPECT_EQ(3, [&] {
        int n = 0;
        for (size_t at = 0; (at = log.find("POST /auth/discord/poll", at)) != std::string::npos; ++at) ++n;
        return n;
    }());
    // Cuts the bare secret out of the line: 3 characters for "p1 " at the front and 1 for the
    // newline at the end. For "p1 abc\n", 7 characters long, this is substr(3, 3), "abc".
    EXPECT_EQ(std::string::npos, log.find(line.substr(3, line.size() - 4)))
        << "the secret never travels again";

    // A restarted server still knows the player; the automatic session
    // answers its challenge with the proof the server computes.
    server.stop();
    ASSERT_TRUE(server.start());
    // No login_begin this time: the pump alone starts the session from the stored secret. The
    // state was signed in before this call too, so the log entries checked below are what show
    // that a new session took place.
    znet_account_pump();
    EXPECT_EQ(kAccountSignedIn, wait_state_settled()) << znet_account_error();
    const std::string after = server.log();
    // rfind takes the last match, so the two positions compared belong to the most recent
    // challenge and the most recent proof.
    const size_t challenge = after.rfind("POST /auth/challenge {\"player_id\":\"p1\"}");
    const size_t proof = after.rfind("proof /auth/session p1 ok");
    ASSERT_NE(std::string::npos, challenge) << after;
    ASSERT_NE(std::string::npos, proof) << after;
    EXPECT_LT(challenge, proof);

    // Name change and sign-out (which deletes the secret file).
    EXPECT_EQ(0, znet_account_set_handle("Ironveil"));
    EXPECT_STREQ("Ironveil", znet_account_handle());
    EXPECT_EQ(-1, znet_account_set_handle(""));
    ASSERT_EQ(0, znet_account_sign_out());
    // Waits for the signed-out state itself, and the check after it reports the state reached if
    // the wait runs out.
    wait_for([] { return znet_account_state() == kAccountSignedOut; }, 10000);
    EXPECT_EQ(kAccountSignedOut, znet_account_state());
    EXPECT_FALSE(fs::exists(secret));
    EXPECT_NE(std::string::npos, server.log().find("proof /auth/secret/revoke p1 ok"));
}

TEST(Account, SessionOutcomesForAStoredSecret) {
    // Each run is its own process with its own server: a rejected secret is
    // forgotten with its file, a server that keeps failing keeps it.
    struct Case {
        // Command-line flags for the test server, followed by what the client must end up with:
        // its state, whether the secret file survives, the error text, and how many challenge
        // requests the log holds.
        std::vector<std::string> flags;
        int state;
        bool file_kept;
        const char* error;
        int challenges;
    };
    // ACCOUNT_CASE indexes this array, so the count given to run_cases_in_netns has to match its
    // length. The failing server is asked three times before the client gives up, while the 404 is
    // accepted after one request.
    const Case cases[] = {
        {{"--seed", "p7:s3cr3t"}, kAccountSignedIn, true, "", 1},
        {{}, kAccountSignedOut, false, "", 1},  // unknown player: 404
        {{"--challenge-status", "500"},
         kAccountError,
         true,
         "Could not reach the sign-in server. Your sign-in is saved; this will retry next time.",
         3},
    };
    // The outer process only launches the cases and returns here. The rest runs in the child,
    // where ACCOUNT_CASE is set, so getenv does not give null to atoi.
    if (!net_test::in_netns()) return run_cases_in_netns(3);
    const char* which = getenv("ACCOUNT_CASE");
    NEED_SERVER();
    const Case& c = cases[std::atoi(which)];
    test_common::TempDir dir("account");
    LobbyServer server(dir.path(), c.flags);
    ASSERT_TRUE(server.start());
    const fs::path secret = dir.path() / "netplay_secret";
    // The seeded case signs in only if the proof is made from "s3cr3t" alone, so it also shows
    // that the CR is not taken as part of the secret.
    write_file(secret, "p7 s3cr3t\r\n");  // written elsewhere: CR before LF
    znet_account_set_secret_path(secret.c_str());
    EXPECT_EQ(1, znet_account_init(url().c_str()));
    znet_account_pump();
    EXPECT_EQ(c.state, wait_state_settled());
    EXPECT_EQ(c.file_kept, fs::exists(secret));
    EXPECT_STREQ(c.error, znet_account_error());
    const std::string log = server.log();
    int challenges = 0;
    for (size_t at = 0; (at = log.find("POST /auth/challenge", at)) != std::string::npos; ++at) ++challenges;
    EXPECT_EQ(c.challenges, challenges);

    // The automatic session runs once per process, even after a failure.
    znet_account_pump();
    // Leaves time for a second session, if the pump had wrongly started one, to move the state
    // before it is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(c.state, znet_account_state());
}

TEST(Account, FailedBrowserSignInsExplainThemselves) {
    struct Case {
        std::vector<std::string> flags;
        const char* error;
    };
    // The scripts cover a refusal on the first poll and one after a pending answer; the last case
    // has a server without the sign-in service at all.
    const Case cases[] = {
        {{"--poll-script", "410"}, "Discord sign-in did not complete. Press Retry."},
        {{"--poll-script", "202,403"},
         "That sign-in expired before it finished. Press Retry to start a new one."},
        {{"--no-discord"}, "This lobby server does not offer Discord sign-in."},
    };
    if (!net_test::in_netns()) return run_cases_in_netns(3);
    const char* which = getenv("ACCOUNT_CASE");
    NEED_SERVER();
    const Case& c = cases[std::atoi(which)];
    test_common::TempDir dir("account");
    LobbyServer server(dir.path(), c.flags);
    ASSERT_TRUE(server.start());
    znet_account_set_secret_path((dir.path() / "netplay_secret").c_str());
    znet_account_set_url_opener(record_open);
    znet_account_init(url().c_str());
    // Starting succeeds in all three cases, even without Discord support on the server. The
    // failure arrives later through the state and the error text.
    ASSERT_EQ(0, znet_account_login_begin());
    EXPECT_EQ(kAccountError, wait_state_settled());
    EXPECT_STREQ(c.error, znet_account_error());
    // Sign-in is expected to become unavailable only when the server does not offer it. After a
    // refused or expired attempt it stays available, so Retry can work.
    EXPECT_EQ(std::strcmp(c.error, "This lobby server does not offer Discord sign-in.") == 0 ? 0 : 1,
              znet_account_available());
    EXPECT_FALSE(fs::exists(dir.path() / "netplay_secret"));
}

TEST(Account, RequestsGoToTheLobbyHostAndPortAsWrittenAndFitTheirBuffer) {
    ZNET_RUN_IN_NETNS("");
    // A bare listener on the default port records the request.
    const int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(8765);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    // Listening starts before the thread and the request, so a connection made before accept is
    // reached waits in the backlog instead of being refused.
    ASSERT_EQ(0, ::listen(lfd, 4));
    // Written by the peer thread and read here only after join, which is why it needs no lock.
    std::string request;
    std::thread peer([&] {
        const int c = ::accept(lfd, nullptr, nullptr);
        char buf[4096];
        ssize_t n = 0;
        // TCP may deliver the request in pieces, so reading goes on until the body has appeared; a
        // closed or failed connection ends the loop as well.
        while (request.find("{\"a\":1}") == std::string::npos && (n = ::recv(c, buf, sizeof buf, 0)) > 0)
            request.append(buf, static_cast<size_t>(n));
        // Content-Length 9 is the exact size of {"x":"y"}. The send below uses sizeof minus 1 to
        // leave out the terminating NUL.
        const char answer[] = "HTTP/1.1 418 I'm a teapot\r\nContent-Length: 9\r\n\r\n{\"x\":\"y\"}";
        ::send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
        ::close(c);
    });
    test_common::TempDir dir("account");
    znet_account_set_secret_path((dir.path() / "netplay_secret").c_str());
    znet_account_init("ws://localhost/lobby");
    char out[64];
    // The HTTP status is handed back as it is, even an unusual one such as 418, and the body lands
    // in out.
    EXPECT_EQ(418, http_post("/auth/challenge", "{\"a\":1}", out, sizeof out));
    peer.join();
    ::close(lfd);
    EXPECT_EQ(
        "POST /auth/challenge HTTP/1.1\r\nHost: localhost:8765\r\nContent-Type: application/json\r\n"
        "Content-Length: 7\r\nConnection: close\r\n\r\n{\"a\":1}",
        request);
    EXPECT_STREQ("{\"x\":\"y\"}", out);

    // A body that would not fit is refused whole instead of sent cut.
    const std::string big = "{\"a\":\"" + std::string(2000, 'x') + "\"}";
    // The listener is closed by now, so an attempt to connect would give a different error.
    // Getting this one shows that the size is checked first.
    EXPECT_EQ(kHttpRequestTooLarge, http_post("/auth/challenge", big.c_str(), out, sizeof out));
    // Port 9000 of the URL; nothing listens there.
    znet_account_init("ws://127.0.0.1:9000/x");
    EXPECT_EQ(kHttpConnectFailed, http_post("/auth/challenge", "{}", out, sizeof out));
    // No TLS: a wss:// lobby leaves sign-in off.
    znet_account_init("wss://127.0.0.1:9000/x");
    EXPECT_EQ(kHttpResolveFailed, http_post("/auth/challenge", "{}", out, sizeof out));
}

TEST(Account, SecretFileLoadingAndMigration) {
    ZNET_RUN_IN_NETNS("");
    test_common::TempDir dir("account");
    const fs::path old_copy = dir.path() / "beside-program" / "netplay_secret";
    const fs::path secret = dir.path() / "data" / "tessary" / "netplay_secret";
    write_file(old_copy, "p3 abc\n");
    znet_account_set_secret_path(secret.c_str());
    znet_account_set_legacy_secret_path(old_copy.c_str());
    // Nothing exists at the new path, so init finds the secret at the legacy path and returns 1 as
    // for a normal load. No pump follows, so no session is started with it.
    EXPECT_EQ(1, znet_account_init("ws://127.0.0.1:1/"));
    EXPECT_EQ("p3 abc\n", read_file(secret));
    EXPECT_FALSE(fs::exists(old_copy)) << "the old copy is deleted once moved";
    struct stat st {};
    ASSERT_EQ(0, ::stat(secret.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST(Account, SecretFileWithoutASpaceLoadsNothing) {
    ZNET_RUN_IN_NETNS("");
    test_common::TempDir dir("account");
    const fs::path secret = dir.path() / "netplay_secret";
    write_file(secret, "p3abc\n");
    znet_account_set_secret_path(secret.c_str());
    // Points the legacy path at a file that does not exist, so no older copy can supply a secret
    // in place of the malformed one.
    znet_account_set_legacy_secret_path((dir.path() / "none").c_str());
    // A null URL is accepted here; the 0 says that the line without a space was not taken as a
    // secret. The pump that follows then has nothing to start a session with.
    EXPECT_EQ(0, znet_account_init(nullptr));
    znet_account_pump();
    EXPECT_EQ(kAccountSignedOut, znet_account_state());
}

TEST(Account, OnlyWebAddressesAreOpened) {
    znet_account_set_url_opener(record_open);
    // This test does not ask for a fresh process, so addresses recorded earlier in the same
    // process could still be in the list.
    g_opened.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, znet_open_url("file:///etc/passwd"));
    EXPECT_EQ(0, znet_open_url("javascript:alert(1)"));
    EXPECT_EQ(
        "znet_account: refusing to open a non-http(s) URL\nznet_account: refusing to open a non-http(s) "
        "URL\n",
        testing::internal::GetCapturedStderr());
    EXPECT_EQ(1, znet_open_url("https://example.invalid/x"));
    // Comparing the whole list also proves that neither refused address reached the opener.
    EXPECT_EQ(std::vector<std::string>{"https://example.invalid/x"}, g_opened);
    // Removes the recorder again, since the opener setting would otherwise outlast this test in
    // the process.
    znet_account_set_url_opener(nullptr);
}

// One frame, waiting up to 5 s for it to arrive.
// The test server's WebSocket lobby speaks first with "welcome"; its
// accept value is the one the client computes.
TEST(LobbyServerWs, HandshakeWelcomeAndARoom) {
    ZNET_RUN_IN_NETNS("");
    NEED_SERVER();
    test_common::TempDir dir("lobby");
    LobbyServer server(dir.path(), {});
    ASSERT_TRUE(server.start());
    const int fd = connect_loopback(kPort);
    ASSERT_GE(fd, 0);
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    const std::string upgrade =
        "GET /lobby HTTP/1.1\r\nHost: 127.0.0.1:9000\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Key: " +
        key + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    ASSERT_EQ(static_cast<ssize_t>(upgrade.size()), ::send(fd, upgrade.data(), upgrade.size(), 0));
    std::string head;
    // The head is read one byte at a time because the server speaks first: its welcome frame may
    // directly follow the blank line, and a larger read would swallow bytes that read_frame needs.
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) head += c;
    EXPECT_NE(std::string::npos, head.find("101"));
    // The accept value is a 20-byte SHA-1 digest in base64, 28 characters, plus the terminating
    // NUL.
    char accept[29];
    znet_ws_accept_key(key.c_str(), accept);
    EXPECT_NE(std::string::npos, head.find(accept)) << head;

    char buf[4096];
    ASSERT_GT(read_frame(fd, buf, sizeof buf), 0);
    char op[32], pid[40];
    LobbyJson frame = lobby_json_parse(buf);
    json_get_str(frame, "op", op, sizeof op);
    json_get_str(frame, "player_id", pid, sizeof pid);
    EXPECT_STREQ("welcome", op);
    EXPECT_STRNE("", pid);

    ASSERT_EQ(0,
              znet_ws_write_text(fd, R"({"op":"create","name":"Ironveil room","game_name":"Skyrend"})", 1));
    ASSERT_GT(read_frame(fd, buf, sizeof buf), 0);
    frame = lobby_json_parse(buf);
    json_get_str(frame, "op", op, sizeof op);
    EXPECT_STREQ("created", op);
    // The room's host must be the same player id that the welcome frame gave this connection.
    char host_pid[40];
    json_get_str(frame, "host_player_id", host_pid, sizeof host_pid);
    EXPECT_STREQ(pid, host_pid);
    // No room with this id was created on this fresh server, so the reply carries an error code
    // instead of a room.
    ASSERT_EQ(0, znet_ws_write_text(fd, R"({"op":"join","lobby_id":"L99"})", 1));
    ASSERT_GT(read_frame(fd, buf, sizeof buf), 0);
    char code[64];
    json_get_str(lobby_json_parse(buf), "code", code, sizeof code);
    EXPECT_STREQ("gone", code);
    ::close(fd);
    EXPECT_NE(std::string::npos, server.log().find(R"("op":"create")"));
}

}  // namespace

// Two launchers meet in a LAN room for real: each runs in a window on a
// private X server, inside a network namespace of the test's own, with the
// program's game information and netplay table for a two-player game. The
// host opens the netplay page, hosts a LAN / Direct IP lobby and creates
// it; the guest joins it directly at 127.0.0.1:7777; once both launchers
// show both seats taken, the host presses PLAY and both launchers end with
// a launch whose input delay and prediction follow the start rules for the
// latency the host saw (rollback, and delay-sync for a title that allows no
// rollback). In the rollback room the host's room settings show the public
// address that the namespace's address-echo service (named in its
// settings.toml) answers, and "hi 😀" typed with real key presses in the guest's chat
// arrives in the host's chat as typed.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/precondition.h"
#include "common/xvfb.h"
#include "host/host_test_util.h"
#include "net/nat_test_util.h"
#include "net/net_test_util.h"
#include "netplay/lobby_test_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each launcher step waits at most this long; the whole run is bounded by
// the namespace run's limit.
constexpr int kStepSeconds = 150;
constexpr int kRunSeconds = 400;

// One launcher process: its standard output read line by line.
class Child {
public:
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    bool start(const fs::path& dir, const std::string& display, const std::map<std::string, std::string>& vars) {
        dir_ = dir;
        std::map<std::string, std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string kv = *e;
            const std::size_t eq = kv.find('=');
            if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        for (const char* drop : {"WAYLAND_DISPLAY", "LNG_SCRIPT", "LNG_SMOKE_FRAMES", "LNG_FORCE_SCALE",
                                 "VIZUZA_DORPLAY_LAUNCH", "DODERO_DISC_HINT"})
            env.erase(drop);
        env["DISPLAY"] = display;
        env["SDL_VIDEODRIVER"] = "x11";
        env["HOME"] = (dir / "home").string();
        env["LOBBY_CHILD_STEP_SECONDS"] = std::to_string(kStepSeconds);
        for (const auto& [k, v] : vars) env[k] = v;
        std::vector<std::string> texts;
        for (const auto& [k, v] : env) texts.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (std::string& t : texts) envp.push_back(t.data());
        envp.push_back(nullptr);

        const std::string exe = (fs::path(TESSARY_BINARY_DIR) / "tests" / "lobby_launcher_child").string();
        const std::string work = dir.string();
        std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>(work.c_str()), nullptr};
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, (dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const int rc = posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        out_ = fds[0];
        if (rc != 0) pid_ = -1;
        return rc == 0;
    }

    // Reads until a line holds `want` (true), or the output ends or time
    // runs out (false).
    bool wait_line(const std::string& want, int seconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        std::size_t seen = 0;
        while (true) {
            for (; seen < lines_.size(); ++seen)
                if (lines_[seen].find(want) != std::string::npos) return true;
            if (out_ < 0 || Clock::now() >= deadline) return false;
            read_some(deadline);
        }
    }

    // Reads to the end of the output and reaps the process: its exit code,
    // or -1 when it had to be killed.
    int finish(int seconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (out_ >= 0 && Clock::now() < deadline) read_some(deadline);
        if (out_ >= 0) {
            kill(pid_, SIGKILL);
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        const bool killed = out_ >= 0;
        pid_ = -1;
        return !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The value of `key=` on the result line, or "" when absent.
    std::string field(const std::string& key) const {
        for (const std::string& line : lines_) {
            if (line.rfind("lobby-child result=", 0) != 0) continue;
            const std::string tag = " " + key + "=";
            std::string padded = " " + line.substr(std::string("lobby-child ").size());
            const std::size_t at = padded.find(tag);
            if (at == std::string::npos) return "";
            const std::size_t from = at + tag.size();
            return padded.substr(from, padded.find(' ', from) - from);
        }
        return "";
    }
    int number(const std::string& key) const {
        const std::string v = field(key);
        return v.empty() ? -9999 : std::atoi(v.c_str());
    }
    std::string result_line() const {
        for (const std::string& line : lines_)
            if (line.rfind("lobby-child result=", 0) == 0) return line;
        return "";
    }
    // The highest latency of another member that the host saw on PLAY.
    int latency() const {
        for (const std::string& line : lines_)
            if (line.rfind("lobby-child: latency=", 0) == 0) return std::atoi(line.c_str() + 21);
        return -9999;
    }

    std::string transcript() const {
        std::string text;
        for (const std::string& l : lines_) text += "  " + l + "\n";
        return text + "standard error:\n" + host_test::read_file(dir_ / "stderr.txt");
    }

private:
    void read_some(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 1000))) <= 0) return;
        char chunk[4096];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) {
            close(out_);
            out_ = -1;
            if (!partial_.empty()) lines_.push_back(partial_);
            partial_.clear();
            return;
        }
        partial_.append(chunk, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = partial_.find('\n')) != std::string::npos) {
            lines_.push_back(partial_.substr(0, nl));
            partial_.erase(0, nl + 1);
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    fs::path dir_;
    std::string partial_;
    std::vector<std::string> lines_;
};

// The automatic input delay and prediction the host settles on PLAY for
// the highest latency of the other players (unknown latencies count as 0).
struct Start {
    int delay, prediction;
};
Start expected_start(bool rollback, int latency_ms, int prediction_before) {
    const int l = std::max(latency_ms, 0);
    if (!rollback) {
        const int delay = l <= 0 ? 4 : std::min((l + 32) / 33 + 3, 20);
        return {delay, prediction_before};
    }
    int delay = 10;
    if (l < 50)
        delay = 4;
    else if (l < 80)
        delay = 5;
    else if (l < 120)
        delay = 7;
    else if (l < 160)
        delay = 8;
    else if (l < 200)
        delay = 9;
    return {delay, std::min(std::max(delay, 2) + 4, 16)};
}

// Runs the test body again inside a network namespace with one more
// interface, so that the host has a LAN address to advertise.
const std::string kNetns = net_test::netns_add_interface("lobby0", "198.51.100.7/24");

// The address the namespace's echo service answers, and where it listens.
constexpr const char* kPublicAddress = "203.0.113.7";
constexpr int kEchoPort = 8080;

bool tcp_port_open(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}
constexpr int kNetnsLimitMs = (kRunSeconds + 60) * 1000;

void host_and_join(bool rollback) {
    test_common::Xvfb host_x("1280x1024x24"), guest_x("1280x1024x24");
    ASSERT_TRUE(host_x.ok() && guest_x.ok()) << "Xvfb did not start";
    host_test::ScratchDir dir;
    const fs::path host_dir = dir / "host", guest_dir = dir / "guest";
    for (const fs::path& d : {host_dir, guest_dir}) fs::create_directories(d / "home");
    const fs::path host_disc = host_test::make_quick_disc(host_dir, "skyrend", "SLUS_123.45");
    const fs::path guest_disc = host_test::make_quick_disc(guest_dir, "skyrend", "SLUS_123.45");
    ASSERT_FALSE(host_disc.empty() || guest_disc.empty());

    const std::string mode = rollback ? "1" : "0";
    // The rollback room also shows the public address and carries a typed
    // chat line from the guest to the host before the start.
    const bool chat = rollback;
    std::unique_ptr<nat_test::Child> echo;
    if (chat) {
        if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool missing");
        echo = std::make_unique<nat_test::Child>(std::vector<std::string>{
            "python3", nat_test::script("address_echo.py"), "--port", std::to_string(kEchoPort), "--address",
            kPublicAddress, "--log", (dir / "echo.log").string()});
        ASSERT_TRUE(nat_test::wait_for([] { return tcp_port_open(kEchoPort); }, 10000)) << "no echo service";
        host_test::write_file(host_dir / "settings.toml",
                              "[netplay]\naddress_echo = \"127.0.0.1:" + std::to_string(kEchoPort) + "\"\n");
    }
    const std::string typed = "hi \xF0\x9F\x98\x80";
    // The host starts the match only once the guest has finished every
    // step (its last one leaves this file): a launch that came while the
    // guest still waited for its own chat line would end its launcher with
    // a step undone.
    const std::string guest_done = (dir / "guest-steps-done").string();
    // Delay-sync: the host looks at the match settings once (they show the
    // title's mode) before starting.
    const std::string host_steps = std::string(
                                       "wait:Disc verified;click:NETPLAY;click:lan;click:Host Lobby;"
                                       "click:Create Lobby;"
                                       "wait:PLAYERS;wait:  2 / 2 seated;wait:P2;wait:Wren;") +
                                   (chat ? "click:Settings;wait:" + std::string(kPublicAddress) +
                                               ";click:Close;wait:" + typed + ";"
                                         : "") +
                                   (rollback ? "" : "click:Settings;click:Close;") + "until:" + guest_done +
                                   ";click:PLAY";
    const std::string guest_steps =
        "wait:Disc verified;click:NETPLAY;click:lan;click:Join Direct;type:Host IP=127.0.0.1;type:Port=7777;"
        "click:Join Direct;wait:  2 / 2 seated;wait:P1;wait:Hostess" +
        (chat ? ";click:##chat_edit;key:" + typed + ";press:Return;wait:" + typed : std::string()) +
        ";touch:" + guest_done;

    Child host, guest;
    ASSERT_TRUE(host.start(host_dir, host_x.display(),
                           {{"LOBBY_CHILD_NAME", "Hostess"},
                            {"LOBBY_CHILD_DISC", host_disc.string()},
                            {"LOBBY_CHILD_ROLLBACK", mode},
                            {"LOBBY_CHILD_STEPS", host_steps}}));
    // The guest starts once the host sits in its created room.
    ASSERT_TRUE(host.wait_line(" wait:PLAYERS", kRunSeconds)) << host.transcript();
    ASSERT_TRUE(guest.start(guest_dir, guest_x.display(),
                            {{"LOBBY_CHILD_NAME", "Wren"},
                             {"LOBBY_CHILD_DISC", guest_disc.string()},
                             {"LOBBY_CHILD_ROLLBACK", mode},
                             {"LOBBY_CHILD_STEPS", guest_steps}}));

    // The host ends first (it starts the match); a host that failed ends
    // the guest's wait at once.
    const int host_rc = host.finish(kRunSeconds);
    const int guest_rc = guest.finish(host_rc == 0 ? kStepSeconds : 1);
    ASSERT_EQ(host_rc, 0) << "host:\n" << host.transcript() << "guest:\n" << guest.transcript();
    ASSERT_EQ(guest_rc, 0) << "guest:\n" << guest.transcript() << "host:\n" << host.transcript();

    std::printf("host:  %s\nguest: %s\n", host.result_line().c_str(), guest.result_line().c_str());
    if (chat) {
        // The host asked the service named in its settings, as the program
        // asks one: a plain GET of "/" naming the service's host.
        const std::string asked = host_test::read_file(dir / "echo.log");
        EXPECT_NE(asked.find("GET / HTTP/1.1 host=127.0.0.1:8080 agent=tessary-netplay/1.0"),
                  std::string::npos)
            << asked;
    }
    // Both launchers ended with a launch of the same match.
    for (const Child* c : {&host, &guest}) {
        EXPECT_EQ(c->number("result"), 0) << c->transcript();
        EXPECT_EQ(c->number("valid"), 1) << c->transcript();
        EXPECT_EQ(c->number("rollback"), rollback ? 1 : 0) << c->transcript();
    }
    EXPECT_EQ(host.number("slot"), 0);
    EXPECT_EQ(guest.number("slot"), 1);
    // The guest reaches the host at the room's own endpoint (the address
    // the host advertises), on the room's port.
    const std::string peer = guest.field("peer");
    EXPECT_TRUE(peer.size() > 5 && peer.compare(peer.size() - 5, 5, ":7777") == 0) << peer;
    EXPECT_EQ(host.field("bind"), "0.0.0.0:7777");

    // The room was created with the launcher's default prediction of 10,
    // which delay-sync leaves alone.
    const int latency = host.latency();
    ASSERT_NE(latency, -9999) << host.transcript();
    const Start want = expected_start(rollback, latency, 10);
    for (const Child* c : {&host, &guest}) {
        EXPECT_EQ(c->number("delay"), want.delay) << "latency " << latency << "\n" << c->transcript();
        EXPECT_EQ(c->number("prediction"), want.prediction) << "latency " << latency << "\n" << c->transcript();
    }
}

// Two launchers in an online room of the test lobby server, both players
// signed in with accounts the server knows: the host's typed "hi 😀"
// reaches the guest as typed, the guest reports that line (the report
// reaches the server), the host starts the match, and after it both are
// back in the same room; the guest blocks the host (the block reaches the
// server) and sits down again, and the host starts again.
void online_room_and_rematch() {
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool missing");
    test_common::Xvfb host_x("1280x1024x24"), guest_x("1280x1024x24");
    ASSERT_TRUE(host_x.ok() && guest_x.ok()) << "Xvfb did not start";
    host_test::ScratchDir dir;
    const fs::path host_dir = dir / "host", guest_dir = dir / "guest";
    struct Player {
        fs::path dir;
        const char* account;
        const char* secret;
    };
    for (const Player& p :
         {Player{host_dir, "acct-hostess", "secret-h"}, Player{guest_dir, "acct-wren", "secret-w"}}) {
        fs::create_directories(p.dir / "home/.local/share/tessary");
        host_test::write_file(p.dir / "home/.local/share/tessary/netplay_secret",
                              std::string(p.account) + " " + p.secret + "\n");
        host_test::write_file(p.dir / "settings.toml",
                              "[netplay]\nlobby_url = \"" + lobby_test::url() + "\"\n");
    }
    const fs::path host_disc = host_test::make_quick_disc(host_dir, "skyrend", "SLUS_123.45");
    const fs::path guest_disc = host_test::make_quick_disc(guest_dir, "skyrend", "SLUS_123.45");
    ASSERT_FALSE(host_disc.empty() || guest_disc.empty());
    std::string why;
    if (!lobby_test::python_has_aiohttp(&why)) TESSARY_MISSING(why);
    lobby_test::LobbyServer server(
        dir.path(), {"--seed", "acct-hostess:secret-h:Hostess", "--seed", "acct-wren:secret-w:Wren"});
    ASSERT_TRUE(server.start()) << "the lobby server did not start:\n" << server.log();

    const std::string typed = "hi \xF0\x9F\x98\x80";
    // The host starts each match only once the guest has finished every
    // step before it (the guest's last step leaves a file): a launch that
    // came while a guest step still ran would end its launcher with the
    // step undone.
    const std::string guest_done = (dir / "guest-steps-done").string();
    const std::string guest_back = (dir / "guest-back-in-room").string();
    // The guest reports the host's line from its menu in the room; back in
    // the room after the match it blocks the host from the same menu, goes
    // to the room list (the list page tells the server its blocks) and
    // joins the same room again, where the host starts the next match.
    const std::string host_steps =
        "wait:Disc verified;click:NETPLAY;click:online;click:Host Lobby;click:Create Lobby;wait:PLAYERS;"
        "wait:  2 / 2 seated;click:##chat_edit;key:" +
        typed + ";press:Return;wait:all set;until:" + guest_done + ";click:PLAY";
    const std::string guest_steps =
        "wait:Disc verified;click:NETPLAY;click:online;click:Join;wait:  2 / 2 seated;wait:" + typed +
        ";rclick:Hostess;click:Report Message...;click:Send Report;click:##chat_edit;key:all "
        "set;press:Return;wait:all set;touch:" +
        guest_done;
    Child host, guest;
    ASSERT_TRUE(
        host.start(host_dir, host_x.display(),
                   {{"LOBBY_CHILD_NAME", "Hostess"},
                    {"LOBBY_CHILD_DISC", host_disc.string()},
                    {"XDG_DATA_HOME", (host_dir / "home/.local/share").string()},
                    {"LOBBY_CHILD_STEPS", host_steps},
                    {"LOBBY_CHILD_AGAIN", "wait:  1 / 2 seated;wait:  2 / 2 seated;wait:Wren;until:" +
                                              guest_back + ";click:PLAY"}}));
    ASSERT_TRUE(host.wait_line(" wait:PLAYERS", kRunSeconds)) << host.transcript();
    ASSERT_TRUE(
        guest.start(guest_dir, guest_x.display(),
                    {{"LOBBY_CHILD_NAME", "Wren"},
                     {"LOBBY_CHILD_DISC", guest_disc.string()},
                     {"XDG_DATA_HOME", (guest_dir / "home/.local/share").string()},
                     {"LOBBY_CHILD_STEPS", guest_steps},
                     {"LOBBY_CHILD_AGAIN",
                      "wait:  2 / 2 seated;rclick:Hostess;click:Block Player;click:Leave Lobby;wait:LOBBIES;"
                      "wait:Join;click:Join;wait:  2 / 2 seated;touch:" +
                          guest_back}}));
    const int host_rc = host.finish(kRunSeconds);
    const int guest_rc = guest.finish(host_rc == 0 ? kStepSeconds : 1);
    const std::string server_log = server.log();
    ASSERT_EQ(host_rc, 0) << "host:\n" << host.transcript() << "guest:\n" << guest.transcript();
    ASSERT_EQ(guest_rc, 0) << "guest:\n" << guest.transcript() << "host:\n" << host.transcript();

    // The reported line is the host's, by the id the server gave it (the
    // host connected first: "w1"), and the block names the host's account.
    std::smatch relayed, reported;
    ASSERT_TRUE(std::regex_search(server_log, relayed, std::regex("relayed chat from w1 mid=([0-9a-f]+)")))
        << server_log;
    ASSERT_TRUE(std::regex_search(server_log, reported,
                                  std::regex(R"re(ws w2 \{"op":"chat_report".*"mids":\["([0-9a-f]+)"\])re")))
        << server_log;
    EXPECT_EQ(reported[1].str(), relayed[1].str());
    EXPECT_NE(server_log.find(R"("op":"set_blocks","accounts":["acct-hostess"])"), std::string::npos)
        << server_log;
    // Both launchers ended twice with a launch of the room's match: once
    // before the rematch and once after.
    for (const Child* c : {&host, &guest}) {
        EXPECT_EQ(c->number("valid"), 1) << c->transcript();
        const std::string t = c->transcript();
        EXPECT_NE(t.find("lobby-child: back in the room"), std::string::npos) << t;
        EXPECT_NE(t.find("lobby-child again result=0 "), std::string::npos) << t;
        EXPECT_NE(t.find(" valid=1 ", t.find("lobby-child again result=")), std::string::npos) << t;
    }
}

TEST(LauncherLobbyRun, OnlineRoomCarriesTypedEmojiReportsBlocksAndComesBackForARematch) {
    ZNET_RUN_IN_NETNS_FOR(kNetns, kNetnsLimitMs);
    online_room_and_rematch();
}

TEST(LauncherLobbyRun, LanRoomStartsARollbackMatchOnBothLaunchers) {
    ZNET_RUN_IN_NETNS_FOR(kNetns, kNetnsLimitMs);
    host_and_join(true);
}

TEST(LauncherLobbyRun, LanRoomStartsADelaySyncMatchForATitleWithoutRollback) {
    ZNET_RUN_IN_NETNS_FOR(kNetns, kNetnsLimitMs);
    host_and_join(false);
}

}  // namespace

// Two players meet in a room and play the demo together, each a room
// driver (tests/net/driver/room_driver.cpp) in a folder of its own inside a
// network namespace of the test's own: the host opens a LAN room and the
// guest joins it by address, or the host creates an online room on the test
// lobby server and the guest finds it in the room list. Both print the
// launch record the netplay table filled (seats 0 and 1 of one session,
// each bound where the other sends, with the host's input delay), and the
// two copies of the demo those records start agree on the state digests as
// two copies started by hand do.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/precondition.h"
#include "common/temp_dir.h"
#include "common/text_count.h"
#include "common/xvfb.h"
#include "host/e2e_util.h"
#include "host/game_description_copy.h"
#include "host/netplay_digest_lines.h"
#include "net/net_test_util.h"
#include "netplay/lobby_test_server.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBinary(TESSARY_BINARY_DIR);
const fs::path kDriver = kBinary / "tests" / "room_driver";
const fs::path kCue = kBinary / "demo" / "demo.cue";
const fs::path kRom = kBinary / "bios" / "openbios.bin";
const fs::path kGameDesc = kBinary / "demo" / "game.toml";
const fs::path kGameDisc = kBinary / "demo" / "game.cue";
constexpr int kLastFrame = 160;
constexpr int kLanPort = 7801;
constexpr int kHostDelay = 4;  // not the default of 6, so the guest's record shows the host's choice

struct Side {
    fs::path dir;
    pid_t pid = -1;
    int status = -1;
    std::string log;
    std::map<std::string, std::string> launch;
    fs::path disc = kCue;
    std::string display;  // the X screen of a windowed side ("" headless)
    bool bench = true;    // the run ends by itself at kLastFrame
};

// A hard link of `from` at `to`, else a copy.
void place(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to, ec);
}

// The driver runs from a folder of its own laid out as an installation
// (the program with its built-in BIOS image beside it), since the program
// keeps its settings, remembered paths and LAN room beside itself.
pid_t spawn(Side& side, const std::vector<std::string>& room_args) {
    const fs::path exe = side.dir / "room_driver";
    place(kDriver, exe);
    place(kRom, side.dir / "bios" / "openbios.bin");
    // The in-game menu's fonts and pictures lie beside the program.
    std::error_code ec;
    fs::create_directory_symlink(kBinary / "assets", side.dir / "assets", ec);
    std::vector<std::string> args{exe.string(), "--bios=" + kRom.string(), "--disc=" + side.disc.string(),
                                  "--delay=" + std::to_string(kHostDelay),
                                  "--memcard-dir=" + (side.dir / "cards").string()};
    args.insert(args.end(), room_args.begin(), room_args.end());
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int fd = ::open((side.dir / "run.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    if (::chdir(side.dir.c_str()) != 0) _exit(120);
    for (const char* v : {"DISPLAY", "PSX_HOLD_PADS", "PSX_BIOS_HLE", "PSX_FORCE_INTERP", "PSX_HLE_SCHEDULER",
                          "PSX_NO_LAUNCHER", "PSX_NET_LOBBY_URL"})
        ::unsetenv(v);
    ::setenv("HOME", side.dir.c_str(), 1);
    ::setenv("TESSARY_NO_MESSAGE_BOXES", "1", 1);
    if (side.bench) {
        ::setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
        ::setenv("PSX_BENCH_WINDOW", ("60:" + std::to_string(kLastFrame)).c_str(), 1);
        ::setenv("PSX_BENCH_EXIT", "1", 1);
    }
    if (!side.display.empty()) {
        ::setenv("DISPLAY", side.display.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    }
    ::setenv("PSX_NET_TRANSPORT", "lan", 1);
    ::setenv("PSX_NET_MODE", "delay", 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
}

// The fields of the driver's "room_driver launch k=v ..." line.
std::map<std::string, std::string> launch_fields(const std::string& log) {
    std::map<std::string, std::string> out;
    const std::string prefix = "room_driver launch ";
    const size_t at = log.find(prefix);
    if (at == std::string::npos) return out;
    std::istringstream words(log.substr(at + prefix.size(), log.find('\n', at) - at - prefix.size()));
    for (std::string w; words >> w;) {
        const size_t eq = w.find('=');
        if (eq != std::string::npos) out[w.substr(0, eq)] = w.substr(eq + 1);
    }
    return out;
}

std::string port_of(const std::string& address) { return address.substr(address.rfind(':') + 1); }

// Runs both drivers to their end (killed after two minutes) and reads
// their logs.
void run_pair(Side (&s)[2], const std::vector<std::string>& host_args,
              const std::vector<std::string>& guest_args) {
    s[0].pid = spawn(s[0], host_args);
    s[1].pid = spawn(s[1], guest_args);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (Side& x : s) {
        int st = 0;
        while (::waitpid(x.pid, &st, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) {
                ::kill(x.pid, SIGKILL);
                ::waitpid(x.pid, &st, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        x.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        x.log = lobby_test::read_file(x.dir / "run.log");
        x.launch = launch_fields(x.log);
    }
}

// What both kinds of room share: the two records describe one two-player
// session with the host's delay, and the copies they start play in step.
void expect_match(const Side (&s)[2]) {
    for (int i = 0; i < 2; ++i) {
        const Side& x = s[i];
        const Side& other = s[1 - i];
        ASSERT_EQ(x.status, 0) << x.log << "\n--- the other driver ---\n" << other.log;
        const auto& l = x.launch;
        ASSERT_FALSE(l.empty()) << x.log;
        EXPECT_EQ(l.at("valid"), "1");
        EXPECT_EQ(l.at("slot"), std::to_string(i));
        EXPECT_EQ(l.at("input_player"), "-1");
        EXPECT_EQ(l.at("input_delay"), std::to_string(kHostDelay));
        EXPECT_EQ(l.at("participants"), "2");
        EXPECT_EQ(l.at("participant_mask"), "3");
        EXPECT_EQ(l.at("slots"), "2");
        EXPECT_EQ(l.at("seats_valid"), "1");
        EXPECT_EQ(l.at("seats"), "0,1,-1,-1,-1,-1,-1,-1,-1");
        EXPECT_EQ(l.at("spectator"), "0");
        EXPECT_EQ(l.at("host_relay"), "0");
        EXPECT_EQ(l.at("force_input_relay"), "0");
        // The record reached the game through the launcher's result, and
        // the game plays on the BIOS the room agreed on.
        EXPECT_NE(x.log.find("launcher netplay slot=" + std::to_string(i) + " slots=2 mask=0x3"),
                  std::string::npos)
            << x.log;
        EXPECT_NE(x.log.find("tessary: netplay session BIOS = OpenBIOS (match only; preference unchanged)\n"),
                  std::string::npos)
            << x.log;
        EXPECT_NE(x.log.find("psx_netplay: started transport=lan"), std::string::npos) << x.log;
        EXPECT_EQ(x.log.find("FIRST CORE DIVERGE"), std::string::npos) << x.log;
        EXPECT_NE(x.log.find("[BENCH] self_exit=normal frame=" + std::to_string(kLastFrame)),
                  std::string::npos)
            << x.log;
    }
    EXPECT_EQ(s[0].launch.at("session_id"), s[1].launch.at("session_id"));
    EXPECT_NE(s[0].launch.at("session_id"), "0");
    const auto d0 = netplay_digests::digests(s[0].log), d1 = netplay_digests::digests(s[1].log);
    EXPECT_GE(netplay_digests::expect_equal_where_both(d0, d1), 3);
    EXPECT_TRUE(d0.count(0) && d0.count(32) && d0.count(64));
}

bool demo_built() { return fs::exists(kCue) && fs::exists(kRom) && fs::exists(kDriver); }

TEST(RoomMatch, LanRoomLaunchesTwoCopiesInStep) {
    if (!demo_built()) GTEST_SKIP() << "demo disc, boot ROM or room driver not built";
    ZNET_RUN_IN_NETNS("");
    test_common::TempDir dir("np-room-match");
    Side s[2];
    s[0].dir = dir.path() / "lan_host";
    s[1].dir = dir.path() / "lan_guest";
    const std::string port = std::to_string(kLanPort);
    run_pair(s, {"--role=host", "--room=lan", "--port=" + port},
             {"--role=guest", "--room=lan", "--target=lan:127.0.0.1:" + port});
    expect_match(s);
    if (HasFatalFailure()) return;
    // The host listens on the room's port and learns the guest from its
    // packets; the guest sends to the room's address from any port.
    EXPECT_EQ(s[0].launch.at("bind"), "0.0.0.0:" + port);
    EXPECT_EQ(s[0].launch.at("peer"), "");
    EXPECT_EQ(s[1].launch.at("bind"), "0.0.0.0:0");
    EXPECT_EQ(s[1].launch.at("peer"), "127.0.0.1:" + port);
}

TEST(RoomMatch, OnlineRoomLaunchesTwoCopiesInStep) {
    if (!demo_built()) GTEST_SKIP() << "demo disc, boot ROM or room driver not built";
    using namespace lobby_test;
    ZNET_RUN_IN_NETNS("");
    NEED_SERVER();
    test_common::TempDir dir("np-room-match");
    LobbyServer server(dir.path(), {});
    ASSERT_TRUE(server.start());
    Side s[2];
    s[0].dir = dir.path() / "online_host";
    s[1].dir = dir.path() / "online_guest";
    run_pair(s, {"--role=host", "--room=online", "--lobby=" + url()},
             {"--role=guest", "--room=online", "--lobby=" + url()});
    expect_match(s);
    if (HasFatalFailure()) return;
    // Each side binds the port the other sends to, on the address the
    // server saw it come from.
    for (int i = 0; i < 2; ++i) {
        const auto& me = s[i].launch;
        const auto& other = s[1 - i].launch;
        EXPECT_EQ(me.at("peer"), "127.0.0.1:" + port_of(other.at("bind"))) << server.log();
    }
    EXPECT_NE(port_of(s[0].launch.at("bind")), port_of(s[1].launch.at("bind")));
}

// The two players of an online room prefer different languages of the
// demo game: the host its translation, the guest the original text. Both
// copies start the match in the room's language, the guest's run switching
// to it as the match starts, and play in step. (Translation itself stays
// off while a match runs; the language is what every copy starts with.)
TEST(RoomMatch, OnlineRoomStartsInTheRoomsLanguage) {
    if (!fs::exists(kGameDisc) || !fs::exists(kGameDesc) || !fs::exists(kRom) || !fs::exists(kDriver))
        GTEST_SKIP() << "demo game, boot ROM or room driver not built";
    using namespace lobby_test;
    ZNET_RUN_IN_NETNS("");
    NEED_SERVER();
    test_common::TempDir dir("np-room-language");
    LobbyServer server(dir.path(), {});
    ASSERT_TRUE(server.start());
    const std::string description = host_test::game_description_with_resolved_paths(kGameDesc);
    Side s[2];
    for (int i = 0; i < 2; ++i) {
        s[i].dir = dir.path() / (i == 0 ? "host" : "guest");
        s[i].disc = kGameDisc;
        // The description and its translation table, one copy each; the
        // table is on in any language but the original ("jp").
        lobby_test::write_file(s[i].dir / "game" / "game.toml",
                               description + (i == 1 ? "\n[localization]\nlanguage = \"jp\"\n" : ""));
        lobby_test::write_file(
            s[i].dir / "game" / "translations" / "marks.toml",
            "[[entry]]\nsrc_hex = \"0000000000000000\"\nram_addr = 0x80180000\nterm = \"none\"\n"
            "en = \"OK\"\n");
    }
    const std::string game = "--game=game/game.toml";
    run_pair(s, {"--role=host", "--room=online", "--lobby=" + url(), game},
             {"--role=guest", "--room=online", "--lobby=" + url(), game});
    expect_match(s);
    const std::size_t launched = s[1].log.find("launcher netplay slot=1");
    ASSERT_NE(launched, std::string::npos) << s[1].log;
    EXPECT_NE(s[1].log.find("(lang=jp apply=off)"), std::string::npos) << s[1].log;
    EXPECT_NE(s[1].log.find("(lang=en apply=on)", launched), std::string::npos) << s[1].log;
}

// The side's log as far as it is written.
std::string log_of(const Side& side) { return lobby_test::read_file(side.dir / "run.log"); }

using test_common::count_of;

// Waits until the side's log holds `part` `times` times; false when the
// side ended first (its status is kept) or the time is up.
bool wait_log(Side& side, const std::string& part, int times = 1, int seconds = 120) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (count_of(log_of(side), part) >= std::size_t(times)) return true;
        if (side.pid > 0) {
            int st = 0;
            if (::waitpid(side.pid, &st, WNOHANG) == side.pid) {
                side.pid = -1;
                side.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
        }
        if (side.pid <= 0) return count_of(log_of(side), part) >= std::size_t(times);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Waits for the side to end (killed when the time is up) and reads its log.
void finish(Side& side, int seconds = 120) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (side.pid > 0) {
        int st = 0;
        const pid_t got = ::waitpid(side.pid, &st, WNOHANG);
        if (got == side.pid) {
            side.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            side.pid = -1;
        } else if (std::chrono::steady_clock::now() >= until) {
            ::kill(side.pid, SIGKILL);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    side.log = log_of(side);
}

// One key pressed in a side's window for a few of its frames, by real key
// events on its X screen. Down and up go in one run of xdotool, so that the
// release never waits for a process to start past the key repeat delay.
// False when the game's window was not found and focused within 30 s (a
// search that waits for a window stops there instead of waiting for ever)
// or the key could not be sent.
bool press_key(const Side& side, const char* key) {
    const std::string x = "DISPLAY=" + side.display + " timeout -k 5 30 /usr/bin/xdotool ";
    const bool focused =
        std::system((x + "search --sync --name Skyrend windowfocus --sync >/dev/null 2>&1").c_str()) == 0;
    const bool sent =
        std::system((x + "keydown " + key + " sleep 0.15 keyup " + key + " >/dev/null 2>&1").c_str()) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return focused && sent;
}

// The match's frame as the side's debug server reports it (-1 without an
// answer).
long long match_tick(int debug_port) {
    return e2e::reply_int(e2e::request(debug_port, R"({"cmd":"netplay_status","id":1})"), "tick");
}

bool match_reaches(int debug_port, long long tick) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until) {
        if (match_tick(debug_port) >= tick) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// Two players of the two-player demo game in a LAN room, each game in a
// window of its own screen. During the match the host picks "Return to
// launcher" in the in-game menu: the host's match ends for the room, and
// the guest's ends as the host left it; both programs show the launcher
// again with the room as it was (no launch left over, both seats taken),
// the guest being told why its match ended. The host starts the room's
// next match from there and both play it; the guest leaves that one with
// Escape, after which both show the room again and close the launcher,
// which leaves the room.
TEST(RoomMatch, ReturnToLauncherFromTheInGameMenuGoesBackToTheRoomForTheNextMatch) {
    if (!fs::exists(kGameDisc) || !fs::exists(kGameDesc) || !fs::exists(kRom) || !fs::exists(kDriver))
        GTEST_SKIP() << "demo game, boot ROM or room driver not built";
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool is not installed");
    ZNET_RUN_IN_NETNS_FOR("", 600000);
    test_common::Xvfb host_x("1024x768x24"), guest_x("1024x768x24");
    if (!host_x.ok() || !guest_x.ok()) TESSARY_MISSING("Xvfb could not start");
    test_common::TempDir dir("np-room-return");
    Side s[2];
    const int debug_port[2] = {e2e::free_loopback_port(), e2e::free_loopback_port() + 1};
    const std::string port = std::to_string(kLanPort);
    const std::vector<std::string> role_args[2] = {
        {"--role=host", "--room=lan", "--port=" + port, "--rematch"},
        {"--role=guest", "--room=lan", "--target=lan:127.0.0.1:" + port, "--rematch"}};
    for (int i = 0; i < 2; ++i) {
        s[i].dir = dir.path() / (i == 0 ? "host" : "guest");
        s[i].disc = kGameDisc;
        s[i].display = (i == 0 ? host_x : guest_x).display();
        s[i].bench = false;
        std::vector<std::string> args = role_args[i];
        args.insert(args.end(), {"--game=" + kGameDesc.string(), "--window", "--timeout-ms=120000",
                                 "--debug-port=" + std::to_string(debug_port[i])});
        s[i].pid = spawn(s[i], args);
    }
    struct KillLeftovers {
        Side* s;
        ~KillLeftovers() {
            for (int i = 0; i < 2; ++i)
                if (s[i].pid > 0) {
                    ::kill(s[i].pid, SIGKILL);
                    ::waitpid(s[i].pid, nullptr, 0);
                }
        }
    } kill_leftovers{s};
    // Whichever step fails, both sides' logs as far as they got and the
    // match's frame each debug server reports, before the leftovers go.
    struct ShowBothOnFailure {
        const Side* s;
        const int* debug_port;
        ~ShowBothOnFailure() {
            if (!::testing::Test::HasFailure()) return;
            for (int i = 0; i < 2; ++i)
                std::printf("--- %s: pid %d, status %d, match frame %lld ---\n%s\n",
                            i == 0 ? "host" : "guest", s[i].pid, s[i].status,
                            s[i].pid > 0 ? match_tick(debug_port[i]) : -1LL, log_of(s[i]).c_str());
            std::fflush(stdout);
        }
    } show_both{s, debug_port};
    const std::string started = "psx_netplay: started transport=lan";
    for (Side& x : s) ASSERT_TRUE(wait_log(x, started)) << log_of(x);
    ASSERT_TRUE(wait_log(s[0], "tessary: in-game menu ready")) << log_of(s[0]);
    ASSERT_TRUE(match_reaches(debug_port[0], 120)) << log_of(s[0]);

    // The host's in-game menu: System is the second section, and its
    // "Return to launcher" asks for a second press.
    for (const char* key : {"F10", "Down", "Return", "Down", "Down", "Return", "Return"})
        ASSERT_TRUE(press_key(s[0], key)) << "the host's window took no " << key;
    ASSERT_TRUE(wait_log(s[0], "tessary: netplay ended (menu_to_frontend) \xE2\x80\x94 returning to lobby"))
        << log_of(s[0]);
    ASSERT_TRUE(
        wait_log(s[1], "tessary: netplay ended (netplay_peer_disconnect) \xE2\x80\x94 returning to lobby"))
        << log_of(s[1]);
    for (Side& x : s) ASSERT_TRUE(wait_log(x, "room_driver room run=2 ")) << log_of(x);
    // The host's room lies beside its program while it is open.
    const fs::path room_file = s[0].dir / "netplay_lan_lobby.txt";
    EXPECT_TRUE(fs::exists(room_file));
    // Both players are back: the host starts the next match.
    lobby_test::write_file(s[0].dir / "rematch.go", "");
    for (Side& x : s) ASSERT_TRUE(wait_log(x, started, 2)) << log_of(x);
    ASSERT_TRUE(match_reaches(debug_port[1], 60)) << log_of(s[1]);
    ASSERT_TRUE(press_key(s[1], "Escape")) << "the guest's window took no Escape";
    for (Side& x : s) finish(x);

    for (int i = 0; i < 2; ++i) {
        const Side& x = s[i];
        SCOPED_TRACE(i == 0 ? "host" : "guest");
        EXPECT_EQ(x.status, 0) << x.log;
        // Back in the room after the first match, with the reason the
        // guest's match ended shown to the guest.
        const std::string message =
            i == 0 ? "" : "The match ended: the other player left or stopped responding.";
        EXPECT_NE(x.log.find("room_driver back in the room run=2 in_lobby=1 launch_pending=0 message=" +
                             message + "\n"),
                  std::string::npos)
            << x.log;
        EXPECT_NE(x.log.find("room_driver room run=2 seated=2 "), std::string::npos) << x.log;
        // The next match is the same room's, on the same seats.
        EXPECT_EQ(count_of(x.log, "room_driver launch valid=1 slot=" + std::to_string(i) + " "), 2u) << x.log;
        EXPECT_EQ(count_of(x.log, "launcher netplay slot=" + std::to_string(i) + " slots=2 mask=0x3"), 2u)
            << x.log;
        // Both matches play on the BIOS the room agreed on.
        EXPECT_EQ(
            count_of(x.log, "tessary: netplay session BIOS = OpenBIOS (match only; preference unchanged)"),
            1u)
            << x.log;
        EXPECT_EQ(count_of(x.log, "tessary: rematch session BIOS = OpenBIOS (preference unchanged)"), 1u)
            << x.log;
        // Back in the room once more after it, and the launcher closes.
        EXPECT_NE(x.log.find("room_driver back in the room run=3 in_lobby=1 launch_pending=0 "),
                  std::string::npos)
            << x.log;
        EXPECT_NE(x.log.find("tessary: launcher closed; exiting."), std::string::npos) << x.log;
    }
    // Closing the launcher left the room: the host's is gone.
    EXPECT_FALSE(fs::exists(room_file));
    // Escape leaves while the game runs its frame or while it waits for
    // the host's input.
    EXPECT_TRUE(std::regex_search(
        s[1].log,
        std::regex("tessary: netplay ended \\(netplay_(barrier_)?escape\\) \xE2\x80\x94 returning to lobby")))
        << s[1].log;
}

}  // namespace

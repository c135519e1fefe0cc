// Two copies of the program play the built-in demo together over loopback
// UDP (or ICE through a TURN relay) in delay-sync: each runs in its own child process and working folder,
// one holds a pad, and at the benchmark's end each writes its picture, its
// result block and a checksum of guest RAM. Both must show the same
// picture, the same RAM and equal state digests at every 32nd tick, and
// the held pad must have moved the cube on both.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../guest/guest_elf.h"
#include "../net/net_test_util.h"
#include "../net/turn_server.h"
#include "base/crc32.h"
#include "common/precondition.h"
#include "host/host_display_shot.h"
#include "host/host_netplay_link.h"
#include "host/host_session.h"
#include "host_test_util.h"
#include "net/net_test_util.h"
#include "netplay/netplay_rb.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"
#include "netplay_match_util.h"
#include "psx_memory.h"

namespace {

namespace fs = std::filesystem;
using host_test::ScratchDir;

using namespace netplay_match;

// Runs both copies; pad 1 is held on the host's side only.
void play_match(const ScratchDir& dir, const std::string& tag,
                const std::vector<std::pair<std::string, std::string>>& link_env,
                const std::string& transport = "lan") {
    std::string error;
    auto elf = tessary_test::read_guest_elf((fs::path(TESSARY_GUEST_DIR) / "demo.elf").string(), error);
    ASSERT_TRUE(elf) << error;
    const uint32_t result_addr = elf->symbol("result") ? *elf->symbol("result") : 0;
    const int p0 = free_udp_port(), p1 = free_udp_port();
    Side s[2];
    auto env0 = link_env, env1 = link_env;
    env0.emplace_back("PSX_HOLD_PADS", "FFDF");
    const auto t0 = std::chrono::steady_clock::now();
    s[0].dir = dir / (tag + "_host");
    s[1].dir = dir / (tag + "_guest");
    s[0].pid = spawn(s[0].dir, 0, p0, p1, env0, result_addr);
    s[1].pid = spawn(s[1].dir, 1, p1, p0, env1, result_addr);
    wait_both(s, "result.txt");
    expect_no_link_overflow(s);
    for (Side& x : s) x.shot = host_test::read_file(x.dir / "final.png");
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("[netplay demo %s] %d frames in %.2f s: %.1f fps per copy (console 59.94)\n", tag.c_str(),
                kLastFrame, secs, kLastFrame / secs);
    for (const Side& x : s) {
        // A copy that failed is shown with the other copy's log, whose end
        // says how that one left the match.
        const Side& other = &x == &s[0] ? s[1] : s[0];
        ASSERT_EQ(x.status, 0) << x.log << "\n--- the other copy ---\n" << other.log;
        EXPECT_NE(x.log.find("psx_netplay: started transport=" + transport), std::string::npos) << x.log;
        // No controller was named: player 1's, which has a source, feeds
        // the seat.
        EXPECT_NE(x.log.find(" slot=" + std::to_string(&x - s) + " input_player=0 delay="), std::string::npos)
            << x.log;
        EXPECT_EQ(x.log.find("FIRST CORE DIVERGE"), std::string::npos) << x.log;
        EXPECT_NE(x.log.find("[BENCH] self_exit=normal frame=" + std::to_string(kLastFrame)),
                  std::string::npos)
            << x.log;
    }
    const auto d0 = digests(s[0].log), d1 = digests(s[1].log);
    const int common = expect_equal_where_both(d0, d1);
    EXPECT_GE(common, 3);
    EXPECT_TRUE(d0.count(0) && d0.count(32) && d0.count(64));
    EXPECT_EQ(s[0].result, s[1].result);
    EXPECT_FALSE(s[0].shot.empty());
    EXPECT_TRUE(s[0].shot == s[1].shot);
    // The result block: the buttons the demo saw and the cube's position.
    std::istringstream words(s[1].result);
    std::string ram;
    std::getline(words, ram);
    std::vector<uint32_t> w;
    for (std::string line; std::getline(words, line);) w.push_back(uint32_t(std::stoul(line, nullptr, 16)));
    ASSERT_GE(w.size(), 4u) << s[1].result;
    EXPECT_EQ(w[2], 0x0020u);  // right, held on the other machine
    EXPECT_GT(w[3], 0u);       // the cube moved right
}

TEST(NetplayDemo, TwoCopiesPlayInStep) {
    if (!fs::exists(kCue) || !fs::exists(kRom)) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    play_match(dir, "plain", {});
}

// The host's requests of the shared save and load test: a save of slot 1
// once the match runs, then, when that barrier ended, a load of it.
int g_phase;
uint32_t g_saved_at;
void save_then_load() {
    const bool busy = psx_netplay_in_load_barrier() != 0;
    switch (g_phase) {
        case 0:
            if (psx_netplay_sim_tick() >= 100 && psx_netplay_request_save(1) && psx_netplay_in_load_barrier())
                g_phase = 1;
            break;
        case 1:
            if (!busy) g_phase = 2, g_saved_at = psx_netplay_sim_tick();
            break;
        case 2:
            if (psx_netplay_sim_tick() >= g_saved_at + 40 && psx_netplay_request_load(1) &&
                psx_netplay_in_load_barrier())
                g_phase = 3;
            break;
        default:
            break;
    }
}

std::vector<fs::path> slot_files(const fs::path& dir, const std::string& suffix) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename().string().size() > suffix.size() &&
            e.path().filename().string().ends_with(suffix))
            out.push_back(e.path());
    return out;
}

// Both copies run the demo as a game with save states; the guest's own
// cards hold a pattern unlike the host's freshly made cards, so the card
// agreement sends the host's pair. The host saves slot 1 for everybody and
// later loads it for everybody.
TEST(NetplayDemo, SharedSaveAndLoadKeepBothCopiesTogether) {
    if (!fs::exists(kCue) || !fs::exists(kRom)) GTEST_SKIP() << "demo disc or boot ROM not built";
    const fs::path exe = fs::path(TESSARY_GUEST_DIR) / "demo.exe";
    if (!fs::exists(exe)) GTEST_SKIP() << "demo executable not built";
    ScratchDir dir;
    const fs::path game = dir / "game.toml";
    {
        std::ofstream f(game);
        f << "[game]\nname = \"Demo\"\nexe = \"" << exe.string()
          << "\"\n[recompiler]\nseeds = \"seeds.txt\"\n";
    }
    Side s[2];
    s[0].dir = dir / "save_host";
    s[1].dir = dir / "save_guest";
    const fs::path own = s[1].dir / "own_cards";
    fs::create_directories(own);
    std::string pattern(128 * 1024, '\0');
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = char(i * 7 + 3);
    for (const char* name : {"card1.mcd", "card2.mcd"})
        std::ofstream(own / name, std::ios::binary) << pattern;
    const auto own_time = fs::last_write_time(own / "card1.mcd");

    const int p0 = free_udp_port(), p1 = free_udp_port();
    const int last = 420;
    // Each copy keeps its cards and save states in its own folder.
    const auto args = [&](const Side& x) {
        return std::vector<std::string>{"--game", game.string(), "--memcard-dir",
                                        (x.dir / "own_cards").string()};
    };
    s[0].pid = spawn(s[0].dir, 0, p0, p1, {}, 0, args(s[0]), last, save_then_load);
    s[1].pid = spawn(s[1].dir, 1, p1, p0, {}, 0, args(s[1]), last);
    wait_both(s);
    // A load puts each copy's own frame count out of step with the match's
    // ticks, so one copy reaches the end frame first and the other sees it
    // leave: that one ends with the peer-gone reason, nothing else.
    for (const Side& x : s) EXPECT_EQ(x.log.find("FIRST CORE DIVERGE"), std::string::npos) << x.log;
    EXPECT_GE(expect_clean_or_peer_gone(s), 1);
    const std::string& host = s[0].log;
    const std::string& guest = s[1].log;
    EXPECT_NE(host.find("netplay save slot=1 — coordinating local writes"), std::string::npos) << host;
    EXPECT_TRUE(guest.find("netplay guest save slot=1 — hashes match") != std::string::npos ||
                guest.find("netplay guest save slot=1 — synced") != std::string::npos)
        << guest;
    const size_t mutual = host.find("netplay load slot=1 — mutual ready, waiting lockstep");
    ASSERT_NE(mutual, std::string::npos) << host;
    EXPECT_NE(host.find("netplay load slot=1 — peer ready, resuming lockstep", mutual), std::string::npos)
        << host;
    const size_t resumed = guest.find("netplay load slot=1 — peer ready, resuming lockstep");
    ASSERT_NE(resumed, std::string::npos) << guest;
    // After the load both copies count ticks from 0 again, with equal state
    // digests.
    const auto d0 = digests(host.substr(host.find("peer ready, resuming lockstep"))),
               d1 = digests(guest.substr(resumed));
    const int common = expect_equal_where_both(d0, d1);
    EXPECT_GE(common, 3);

    // The slot files are the same bytes; the guest's lies in its match folder.
    auto host_slots = slot_files(s[0].dir, "_slot01.pst");
    auto guest_slots = slot_files(s[1].dir, "_slot01.pst");
    ASSERT_EQ(host_slots.size(), 1u) << s[0].dir;
    ASSERT_EQ(guest_slots.size(), 1u) << s[1].dir;
    EXPECT_EQ(guest_slots[0].parent_path().filename(), "netplay");
    const std::string a = host_test::read_file(host_slots[0]), b = host_test::read_file(guest_slots[0]);
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << host_slots[0] << " vs " << guest_slots[0];

    // The guest's own cards are as they were.
    for (const char* name : {"card1.mcd", "card2.mcd"})
        EXPECT_TRUE(host_test::read_file(own / name) == pattern) << name;
    EXPECT_EQ(fs::last_write_time(own / "card1.mcd"), own_time);
}

// A split-screen title (its game description names the vertical split and
// the own view's aspect) gives each seat of a match its own view at 16:9:
// both copies say so and play on in step, and each window shows the view
// at 16:9, where the same title's match without the aspect shows 4:3. A
// title that draws the split has it drawn native-wide, or with the
// projection renderer each half projected at the whole 16:9.
TEST(NetplayDemo, ASplitScreenTitleGivesEachSeatsOwnViewItsAspect) {
    if (!fs::exists(kCue) || !fs::exists(kRom)) GTEST_SKIP() << "demo disc or boot ROM not built";
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("no virtual X server");
    // The copies play in hidden windows (the aspect is the window's).
    struct Windowed {
        explicit Windowed(const std::string& display) { g_display = display; }
        ~Windowed() { g_display.clear(); }
    } windowed(x.display());
    const fs::path exe = fs::path(TESSARY_GUEST_DIR) / "demo.exe";
    if (!fs::exists(exe)) GTEST_SKIP() << "demo executable not built";
    std::string error;
    auto elf = tessary_test::read_guest_elf((fs::path(TESSARY_GUEST_DIR) / "demo.elf").string(), error);
    ASSERT_TRUE(elf) << error;
    const uint32_t result_addr = elf->symbol("result") ? *elf->symbol("result") : 0;
    ScratchDir dir;
    std::string shots[2];
    for (int with_aspect = 0; with_aspect < 2; ++with_aspect) {
        SCOPED_TRACE(with_aspect);
        const std::string tag = with_aspect ? "wide" : "narrow";
        const fs::path game = dir / (tag + ".toml");
        {
            std::ofstream f(game);
            f << "[game]\nname = \"Demo\"\nexe = \"" << exe.string()
              << "\"\n[recompiler]\nseeds = \"seeds.txt\"\n[netplay]\nlocal_viewport = \"vertical_split\"\n"
              << (with_aspect ? "local_viewport_aspect = \"16:9\"\n" : "");
        }
        const int p0 = free_udp_port(), p1 = free_udp_port();
        Side s[2];
        s[0].dir = dir / (tag + "_host");
        s[1].dir = dir / (tag + "_guest");
        const std::vector<std::string> args{"--game", game.string()};
        s[0].pid = spawn(s[0].dir, 0, p0, p1, {}, result_addr, args, 120);
        s[1].pid = spawn(s[1].dir, 1, p1, p0, {}, result_addr, args, 120);
        wait_both(s, "result.txt");
        for (const Side& x : s) {
            ASSERT_EQ(x.status, 0) << x.log;
            EXPECT_EQ(x.log.find("tessary: mod selected fixed display aspect 16:9") != std::string::npos,
                      with_aspect == 1)
                << x.log;
            EXPECT_EQ(x.log.find("FIRST CORE DIVERGE"), std::string::npos) << x.log;
        }
        EXPECT_EQ(s[0].result, s[1].result);
        shots[with_aspect] = host_test::read_file(s[0].dir / "final.png");
        EXPECT_EQ(shots[with_aspect], host_test::read_file(s[1].dir / "final.png"));
        // Each window: the 4:3 picture fills it, or stands in the middle of
        // the 16:9 view.
        for (const Side& x : s)
            EXPECT_EQ(host_test::read_file(x.dir / "present.txt"),
                      with_aspect
                          ? "presented=1 mode=native43 present_width=320 logical_width=853 aspect=16:9\n"
                          : "presented=1 mode=canonical present_width=320 logical_width=640 aspect=4:3\n");
    }
    EXPECT_FALSE(shots[0].empty());
    EXPECT_EQ(shots[0], shots[1]) << "the game draws the same picture";

    // A title that draws a split screen for its first 40 frames, then one
    // view over the whole display; each view shows a square whose corners
    // the game projects 64 pixels left and right of the view's centre.
    // While the split is drawn, the native-wide renderer leaves the game's
    // projection alone, and the projection renderer narrows x so that each
    // half holds a whole 16:9 view (the display's projection is 32:9:
    // 64 x 4:3 / 32:9 = 24). Once the split is over, both widen the whole
    // display's projection to 16:9 (64 x 4:3 / 16:9 = 48).
    const fs::path split_exe = fs::path(TESSARY_GUEST_DIR) / "split_view.exe";
    auto split_elf =
        tessary_test::read_guest_elf((fs::path(TESSARY_GUEST_DIR) / "split_view.elf").string(), error);
    ASSERT_TRUE(split_elf) << error;
    const uint32_t split_result = split_elf->symbol("result") ? *split_elf->symbol("result") : 0;
    const fs::path split_cue = host_test::make_program_disc(dir.path(), "split", "SPLIT.EXE", "split_view");
    ASSERT_FALSE(split_cue.empty());
    for (const std::string renderer : {"native_wide", "projection"}) {
        SCOPED_TRACE(renderer);
        const fs::path game = dir / ("split_" + renderer + ".toml");
        {
            std::ofstream f(game);
            f << "[game]\nname = \"Split\"\nexe = \"" << split_exe.string()
              << "\"\n[recompiler]\nseeds = \"seeds.txt\"\n[widescreen]\ngte_game_mode = true\n"
              << "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"" << renderer
              << "\"\nlocal_viewport_aspect = \"16:9\"\n";
        }
        const int p0 = free_udp_port(), p1 = free_udp_port();
        Side s[2];
        s[0].dir = dir / ("split_" + renderer + "_host");
        s[1].dir = dir / ("split_" + renderer + "_guest");
        const std::vector<std::string> args{"--game", game.string()};
        s[0].pid = spawn(s[0].dir, 0, p0, p1, {}, split_result, args, 120, nullptr, split_cue);
        s[1].pid = spawn(s[1].dir, 1, p1, p0, {}, split_result, args, 120, nullptr, split_cue);
        wait_both(s, "result.txt");
        for (const Side& x : s) {
            ASSERT_EQ(x.status, 0) << x.log;
            EXPECT_EQ(x.log.find("FIRST CORE DIVERGE"), std::string::npos) << x.log;
        }
        EXPECT_EQ(s[0].result, s[1].result);
        EXPECT_EQ(host_test::read_file(s[0].dir / "final.png"), host_test::read_file(s[1].dir / "final.png"));
        std::istringstream words(s[0].result);
        std::string ram;
        std::getline(words, ram);
        std::vector<uint32_t> w;
        for (std::string line; std::getline(words, line);)
            w.push_back(uint32_t(std::stoul(line, nullptr, 16)));
        ASSERT_GE(w.size(), 6u) << s[0].result;
        EXPECT_EQ(w[0], 0x5B117000u);
        // The split has been over for more than the 8 frames it counts on.
        EXPECT_GT(w[1], 40u + 20u);
        const int32_t split_x = renderer == "projection" ? 24 : 64;
        EXPECT_EQ(int32_t(w[2]), split_x);
        EXPECT_EQ(int32_t(w[3]), -split_x);
        EXPECT_EQ(int32_t(w[4]), 48);
        EXPECT_EQ(int32_t(w[5]), -48);
    }
}

// The two copies' ICE signals travel over a socket pair made before they
// start, in place of the lobby.
int g_signal_fds[2] = {-1, -1};
int signal_fd = -1;

void use_signal_pair(int slot) {
    signal_fd = g_signal_fds[slot == 0 ? 0 : 1];
    ::close(g_signal_fds[slot == 0 ? 1 : 0]);
    PsxNetplaySignalChannel ch{};
    ch.send = [](int type, int flag, const char* text, void*) {
        std::string record(8, '\0');
        std::memcpy(&record[0], &type, 4);
        std::memcpy(&record[4], &flag, 4);
        record += text;
        return ::send(signal_fd, record.data(), record.size(), 0) == ssize_t(record.size()) ? 0 : -1;
    };
    ch.poll = [](int* type, int* flag, char* text, size_t cap, void*) {
        char buf[4096];
        const ssize_t n = ::recv(signal_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 8) return 0;
        std::memcpy(type, buf, 4);
        std::memcpy(flag, buf + 4, 4);
        std::snprintf(text, cap, "%.*s", int(n - 8), buf + 8);
        return 1;
    };
    psx_netplay_set_signal_channel(&ch);
}

// Both copies start over ICE with relay-only candidates through a coturn
// server in a network namespace of the test's own, and play in step.
TEST(NetplayDemo, TwoCopiesPlayInStepOverIceThroughATurnRelay) {
    if (!fs::exists(kCue) || !fs::exists(kRom)) GTEST_SKIP() << "demo disc or boot ROM not built";
    ZNET_RUN_IN_NETNS("");
    ScratchDir dir;
    const std::string secret = "tessary-turn-secret";
    net_test::TurnServer turn(dir.path().string(), secret);
    if (!turn.running()) TESSARY_MISSING("coturn could not be started");
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, g_signal_fds), 0);
    g_child_setup = use_signal_pair;
    play_match(dir, "ice",
               {{"PSX_NET_TRANSPORT", "ice"},
                {"PSX_NET_TURN_HOST", "127.0.0.1"},
                {"PSX_NET_TURN_PORT", std::to_string(turn.port())},
                {"PSX_NET_TURN_USER", "u"},
                {"PSX_NET_TURN_PASS", secret},
                {"PSX_NET_FORCE_TURN", "1"}},
               "ice");
    g_child_setup = nullptr;
    ::close(g_signal_fds[0]);
    ::close(g_signal_fds[1]);
    for (const char* side : {"ice_host", "ice_guest"}) {
        const std::string log = host_test::read_file(dir / side / "run.log");
        EXPECT_NE(log.find("psx_netplay: FORCE_TURN"), std::string::npos) << log;
        EXPECT_NE(log.find("peer=(ice)"), std::string::npos) << log;
        // The selected pair is relayed on both ends, and the password
        // appears nowhere.
        const size_t sel = log.find("znet_ice: selected candidates");
        ASSERT_NE(sel, std::string::npos) << log;
        const std::string pair = log.substr(sel, log.find("remote:", sel) + 200 - sel);
        EXPECT_NE(pair.find("typ relay"), std::string::npos) << pair;
        EXPECT_EQ(log.find(secret), std::string::npos);
    }
}

TEST(NetplayDemo, TwoCopiesPlayInStepOverASlowLossyLink) {
    if (!fs::exists(kCue) || !fs::exists(kRom)) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    play_match(dir, "lossy", {{"ZNET_SIM_LATENCY_MS", "60"}, {"ZNET_SIM_LOSS_PCT", "5"}});
}

// The host's side of the rollback match: its pad presses right from tick
// 87 to 129 and is idle otherwise (staged before the barrier stages its
// own, so it holds for the tick), and from tick 86 to 99 it sends no input.
// A pad sampled at tick t plays at t + D (D = 5 here), so the guest has the
// host's inputs through 90 and guesses on past them (up to its prediction
// window of 4) over the press that plays from 92. The silence lasts until
// the guest has run tick 92 on its guess, however far a loaded machine lets
// the host run ahead of it meanwhile (the guest notes its ticks with
// `guest_notes_ticks`).
void press_right_behind_a_silent_link() {
    static bool guessed_over = false;
    const uint32_t t = psx_netplay_sim_tick();
    PsxNetPad pad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1};
    if (t >= 87 && t < 130) pad.buttons = 0xFFDF;
    psx_netplay_stage_local(&pad);
    if (t >= 100 && !guessed_over && !psx_netplay_is_resimulating()) {
        guessed_over = true;
        hold_until_guest_ran(87 + uint32_t(psx_netplay_input_delay()));
    }
    znet_session_set_input_send_suppress(g_np.session, t >= 86 && t < 100 ? 1 : 0);
}

// Rollback: the guest runs ahead on a predicted host pad, sees the press
// arrive after it guessed, loads a snapshot, replays with both seats'
// sealed inputs and verifies with the host. Every tick both copies settled
// on must carry the same state digest, and the press must have moved the
// cube on the guest.
TEST(NetplayDemo, TwoCopiesRollBackAfterAMisprediction) {
    if (!fs::exists(kCue) || !fs::exists(kRom)) GTEST_SKIP() << "demo disc or boot ROM not built";
    std::string error;
    auto elf = tessary_test::read_guest_elf((fs::path(TESSARY_GUEST_DIR) / "demo.elf").string(), error);
    ASSERT_TRUE(elf) << error;
    const uint32_t result_addr = elf->symbol("result") ? *elf->symbol("result") : 0;
    ScratchDir dir;
    Side s[2];
    s[0].dir = dir / "rb_host";
    s[1].dir = dir / "rb_guest";
    const int p0 = free_udp_port(), p1 = free_udp_port();
    const int last = 240;
    const std::vector<std::pair<std::string, std::string>> env{{"PSX_NET_MODE", "rollback"}};
    g_guest_log = s[1].dir / "run.log";
    g_guest_notes_until = 120;
    s[0].pid = spawn(s[0].dir, 0, p0, p1, env, result_addr, {}, last, press_right_behind_a_silent_link);
    s[1].pid = spawn(s[1].dir, 1, p1, p0, env, result_addr, {}, last, guest_notes_ticks);
    wait_both(s, "result.txt");
    EXPECT_GE(expect_clean_or_peer_gone(s), 1);
    const std::string& guest = s[1].log;
    EXPECT_NE(s[0].log.find("tessary: rb snap ring ready depth=40 snap_interval=16 tip_dense=8"),
              std::string::npos);
    // The guest began at least one episode, the host followed it, and both
    // replayed and verified it.
    EXPECT_NE(guest.find("tessary: rb begin epoch="), std::string::npos) << guest;
    EXPECT_NE(s[0].log.find("tessary: rb follow epoch="), std::string::npos) << s[0].log;
    for (const Side& x : s) {
        EXPECT_NE(x.log.find("tessary: rb snap applied tick="), std::string::npos) << x.log;
        EXPECT_NE(x.log.find("tessary: rb replay "), std::string::npos) << x.log;
        EXPECT_NE(x.log.find("tessary: rb arm sim="), std::string::npos) << x.log;
        EXPECT_NE(x.log.find("tessary: rb finish_frame sim="), std::string::npos) << x.log;
        EXPECT_NE(x.log.find("tessary: rb post match tip="), std::string::npos) << x.log;
        EXPECT_NE(x.log.find("tessary: rb cpu-split post raw_pc="), std::string::npos) << x.log;
        EXPECT_NE(x.log.find("tessary: rb post parts core="), std::string::npos) << x.log;
        EXPECT_EQ(x.log.find("ABORT"), std::string::npos) << x.log;
    }
    const auto d0 = digests(s[0].log), d1 = digests(s[1].log);
    const int common = expect_equal_where_both(d0, d1);
    EXPECT_GE(common, 5);
    // The host never guessed wrong (the guest's pad stays idle), so every
    // run of a tick reaches the digest of its first run. The first run is
    // the one compared: a load near the end of the match may drop a tick's
    // line from the settled digests without the host running it again.
    std::istringstream host_lines(s[0].log.substr(0, s[0].log.rfind('\n') + 1));
    const std::string prefix = "tessary: rb live dig local sim=";
    std::map<unsigned, std::string> first_run;
    for (std::string line; std::getline(host_lines, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        const unsigned sim = unsigned(std::stoul(line.substr(prefix.size())));
        const std::string digest = line.substr(line.find(' ', prefix.size()));
        const auto [it, first] = first_run.emplace(sim, digest);
        if (!first) {
            EXPECT_EQ(digest, it->second) << "sim " << sim;
        }
    }
    EXPECT_TRUE(d1.count(128) && d1.count(160)) << guest;
    // The result block: the cube moved right on the guest.
    std::istringstream words(s[1].result);
    std::string ram;
    std::getline(words, ram);
    std::vector<uint32_t> w;
    for (std::string line; std::getline(words, line);) w.push_back(uint32_t(std::stoul(line, nullptr, 16)));
    ASSERT_GE(w.size(), 4u) << s[1].result;
    EXPECT_GT(w[3], 0u);
}

// The ticks the copies compare at the end: from kSettleTick on, each tick
// a copy runs with no episode open, nothing held at the tip or queued to
// load, and every input of the 64 ticks before it the peer's own (no guess
// left), writes a line with its guest RAM checksum, and its picture. A later
// pass through a tick (after a replay) writes again; the last one counts.
constexpr uint32_t kSettleTick = 240;
fs::path g_settled_dir;

void capture_when_settled() {
    const uint32_t tick = psx_netplay_sim_tick();
    if (tick < kSettleTick || tick >= kSettleTick + 60 || psx_netplay_rb_active() ||
        psx_netplay_rb_tip_holding() || psx_netplay_rb_load_pending())
        return;
    for (int seat = 0; seat < g_np.seat_count; ++seat) {
        if (seat == g_np.local_seat) continue;
        for (uint32_t t = tick - 64; t < tick; ++t) {
            ZNetInputFrame f{};
            if (!znet_ih_get(&g_np.history, seat, t, &f) || !f.valid || f.predicted) return;
        }
    }
    host_write_display_png((g_settled_dir / ("settled_" + std::to_string(tick) + ".png")).c_str());
    if (FILE* f = std::fopen((g_settled_dir / "settled.txt").c_str(), "a")) {
        const uint8_t* ram = memory_get_ram_ptr();
        std::fprintf(f, "%u %08X\n", tick, ram ? crc32_compute(ram, 2u << 20) : 0u);
        std::fclose(f);
    }
}

// The host presses right behind a silent link (as in the rollback test
// above), so the guest runs on a wrong guess and an episode corrects it.
void host_press_then_capture() {
    press_right_behind_a_silent_link();
    capture_when_settled();
}

void guest_notes_then_captures() {
    guest_notes_ticks();
    capture_when_settled();
}

// tick -> the RAM checksum of its last settled pass.
std::map<unsigned, std::string> settled(const std::string& text) {
    std::map<unsigned, std::string> out;
    std::istringstream in(text);
    unsigned tick = 0;
    std::string crc;
    while (in >> tick >> crc) out[tick] = crc;
    return out;
}

// The rollback match, in a network namespace of its own, over a slow, lossy
// link with different pads on the two sides (the guest holds one, the host presses another late): episodes
// begin and commit, both copies agree on the digest of every tick both
// logged, never report a divergence, and settle on the same RAM and picture.
TEST(NetplayDemo, TwoCopiesAgreeInRollbackOverASlowLossyLink) {
    if (!fs::exists(kCue) || !fs::exists(kRom)) GTEST_SKIP() << "demo disc or boot ROM not built";
    ZNET_RUN_IN_NETNS("");
    std::string error;
    auto elf = tessary_test::read_guest_elf((fs::path(TESSARY_GUEST_DIR) / "demo.elf").string(), error);
    ASSERT_TRUE(elf) << error;
    const uint32_t result_addr = elf->symbol("result") ? *elf->symbol("result") : 0;
    ScratchDir dir;
    Side s[2];
    s[0].dir = dir / "rbl_host";
    s[1].dir = dir / "rbl_guest";
    const int p0 = free_udp_port(), p1 = free_udp_port();
    const int last = kSettleTick + 120;
    const std::vector<std::pair<std::string, std::string>> link{
        {"PSX_NET_MODE", "rollback"}, {"ZNET_SIM_LATENCY_MS", "60"}, {"ZNET_SIM_LOSS_PCT", "5"}};
    auto env0 = link, env1 = link;
    env1.emplace_back("PSX_HOLD_PADS", "FFBF");
    const auto t0 = std::chrono::steady_clock::now();
    g_guest_log = s[1].dir / "run.log";
    g_guest_notes_until = 120;
    for (int i = 0; i < 2; ++i) {
        g_settled_dir = s[i].dir;
        s[i].pid = spawn(s[i].dir, i, i ? p1 : p0, i ? p0 : p1, i ? env1 : env0, result_addr, {}, last,
                         i ? guest_notes_then_captures : host_press_then_capture);
    }
    wait_both(s, "settled.txt");
    expect_no_link_overflow(s);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Episodes begun (by either side) and ticks replayed (both sides), also
    // per minute of play at the console's 59.94 Hz.
    int episodes = 0;
    unsigned replayed = 0;
    for (const Side& x : s) {
        for (size_t at = x.log.find("tessary: rb begin epoch="); at != std::string::npos;
             at = x.log.find("tessary: rb begin epoch=", at + 1))
            ++episodes;
        const std::string replay = "tessary: rb replay ";
        for (size_t at = x.log.find(replay); at != std::string::npos; at = x.log.find(replay, at + 1)) {
            unsigned from = 0, to = 0;
            if (std::sscanf(x.log.c_str() + at + replay.size(), "%u..%u", &from, &to) == 2 && to >= from)
                replayed += to - from + 1;
        }
    }
    const double minutes = last / 59.94 / 60.0;
    std::printf(
        "[netplay demo rollback lossy] %d frames in %.2f s: %.1f fps per copy (console 59.94); "
        "%d episodes begun, %u ticks replayed (%.0f and %.0f per minute of play)\n",
        last, secs, last / secs, episodes, replayed, episodes / minutes, replayed / minutes);
    EXPECT_GE(expect_clean_or_peer_gone(s), 1);
    for (const Side& x : s) {
        if (x.status == 0) {
            EXPECT_NE(x.log.find("[BENCH] self_exit=normal frame=" + std::to_string(last)), std::string::npos)
                << x.log;
        }
        EXPECT_NE(x.log.find("psx_netplay: started transport=lan"), std::string::npos) << x.log;
        EXPECT_NE(x.log.find("tessary: rb episode commit through="), std::string::npos) << x.log;
        EXPECT_EQ(x.log.find("FIRST CORE DIVERGE"), std::string::npos) << x.log;
        EXPECT_EQ(x.log.find("DESYNC"), std::string::npos) << x.log;
    }
    EXPECT_NE(s[0].log.find("tessary: rb begin epoch=") == std::string::npos &&
                      s[1].log.find("tessary: rb begin epoch=") == std::string::npos
                  ? 0
                  : 1,
              0)
        << "no episode began on either side";
    const auto d0 = digests(s[0].log), d1 = digests(s[1].log);
    EXPECT_GE(expect_equal_where_both(d0, d1), 5);
    const auto r0 = settled(s[0].result), r1 = settled(s[1].result);
    unsigned first = 0;
    int both = 0;
    for (const auto& [tick, crc] : r0) {
        const auto it = r1.find(tick);
        if (it == r1.end()) continue;
        if (!both++) first = tick;
        EXPECT_EQ(crc, it->second) << "RAM at tick " << tick;
    }
    ASSERT_GT(both, 0) << "no tick both copies settled on\n" << s[0].result << "---\n" << s[1].result;
    const std::string name = "settled_" + std::to_string(first) + ".png";
    const std::string shot0 = host_test::read_file(s[0].dir / name),
                      shot1 = host_test::read_file(s[1].dir / name);
    EXPECT_FALSE(shot0.empty());
    EXPECT_TRUE(shot0 == shot1) << name;
}

}  // namespace

// Two copies of the program in matches that must hold, each pair in a
// network namespace of the test's own: rollback over a slow, lossy link
// with scripted, changing input on both pads keeps equal state digests
// (sound included); a divergence forced by poking one copy's RAM through
// the debug server is healed on both copies, or ends the match on both with
// the divergence reason; delay-sync over a clean link sends no more than an
// input datagram per tick with its confirmations riding it (and one alone
// where the peer waits for it), and over a slow link fits its
// delay to keep the console's pace; a copy stopped for two seconds catches
// up within the catch-up cap; a peer that goes silent is noticed within four
// seconds, and one whose game thread hangs while its process lives ends the
// match for the other as a lost peer. No run may see its link simulator
// overflow.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../guest/guest_elf.h"
#include "common/precondition.h"
#include "e2e_util.h"
#include "host_test_util.h"
#include "net/net_test_util.h"
#include "netplay/netplay_session.h"
#include "netplay_match_util.h"
#include "psx_memory.h"

namespace {

namespace fs = std::filesystem;
using host_test::ScratchDir;
using namespace netplay_match;

bool have(const fs::path& disc) { return fs::exists(disc) && fs::exists(kRom); }

// The game named with its executable: the save states, and so the rollback
// snapshots and keyframes, carry its identity words.
std::vector<std::string> game_args(const fs::path& dir) {
    const fs::path game = dir / "game.toml";
    std::ofstream f(game);
    f << "[game]\nname = \"Skyrend\"\nexe = \"" << (fs::path(TESSARY_GUEST_DIR) / "demogame.exe").string()
      << "\"\n[recompiler]\nseeds = \"seeds.txt\"\n";
    return {"--game", game.string()};
}

uint32_t symbol(const char* elf_name, const char* name) {
    std::string error;
    auto elf = tessary_test::read_guest_elf((fs::path(TESSARY_GUEST_DIR) / elf_name).string(), error);
    return elf && elf->symbol(name) ? *elf->symbol(name) : 0;
}

// The demo game's pads as scripted here. The host skips the intro movie at
// tick 150, then on the title (CD-DA music, no streamed media, so the
// copies guess each other's input there) moves the menu cursor up and down
// (each move plays a sound effect) until tick 1000, and then starts play,
// where the level streams its XA music. The guest changes what it holds
// every 8 to 23 ticks from tick 360 on (directions, jump, a sound effect);
// the host does the same once playing. Nothing pauses, saves or loads a
// level.
uint32_t next_random(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

uint16_t random_held(int seat, uint32_t from, uint32_t t) {
    constexpr uint16_t kUp = 0x0010, kRight = 0x0020, kDown = 0x0040, kLeft = 0x0080, kCross = 0x4000,
                       kSquare = 0x8000;
    static const uint16_t kHeld[] = {
        0, kLeft, kRight, kUp, kDown, kLeft | kCross, kRight | kSquare, kSquare, kCross, 0, kUp | kRight};
    uint32_t x = 0x9E3779B9u * uint32_t(seat + 1), at = from;
    for (;;) {
        const uint32_t r = next_random(x);
        const uint32_t len = 8 + r % 16;
        if (t < at + len) return uint16_t(~kHeld[(r >> 8) % (sizeof kHeld / sizeof kHeld[0])]);
        at += len;
    }
}

uint16_t scripted_buttons(int seat, uint32_t t) {
    constexpr uint16_t kStart = 0x0008, kUp = 0x0010, kDown = 0x0040;
    if (seat == 1) return t < 360 ? 0xFFFF : random_held(1, 360, t);
    if (t >= 150 && t < 154) return uint16_t(~kStart);
    if (t >= 360 && t < 1000) {
        // A press of up or down every 12 to 27 ticks, held 4 ticks; the
        // last one is left out when the count would come out odd.
        uint32_t x = 0x51ED270Bu, at = 360, n = 0;
        for (;;) {
            const uint32_t gap = 12 + next_random(x) % 16;
            if (at + gap + 4 > 1000) break;
            if (t >= at + gap && t < at + gap + 4) {
                uint32_t y = x, a = at + gap, m = n + 1;  // presses still to come
                for (;;) {
                    const uint32_t g = 12 + next_random(y) % 16;
                    if (a + g + 4 > 1000) break;
                    a += g;
                    ++m;
                }
                if (m % 2 == 1 && n == m - 1) return 0xFFFF;
                return uint16_t(~((n & 1) ? kDown : kUp));
            }
            at += gap;
            ++n;
        }
        return 0xFFFF;
    }
    return 0xFFFF;
}

// What a copy's player holds. A player's hands move on with the match, not
// with a replay: while an earlier tick runs again the pad stays as the
// newest tick had it. Two short presses may still become one: a copy that
// follows an episode past the input it sampled fixes its own input up to
// the episode's end to what it holds then, and a press held then lasts
// into the next. So the cursor's place at tick 1000 is not known in
// advance, and the host starts play as a player would, looking at the
// title: from tick 1000, every 64 ticks of its own, it presses down while
// the cursor is on the second item, else cross, until play has begun; once
// playing it changes what it holds every 8 to 23 ticks.
struct HoldsPlayer {
    uint32_t tip, look_at, press_until, play_from;
    uint16_t press, held;
};
HoldsPlayer g_holds_player;
uint32_t g_holds_result_addr, g_holds_cursor_addr;

uint32_t holds_ram_word(uint32_t addr) {
    const uint8_t* ram = memory_get_ram_ptr();
    uint32_t v = 0;
    if (ram && addr) std::memcpy(&v, ram + (addr & 0x1FFFFFu), 4);
    return v;
}

uint16_t holds_host_buttons(HoldsPlayer& p, uint32_t t) {
    constexpr uint16_t kDown = 0x0040, kCross = 0x4000;
    constexpr uint32_t kPlaying = 3;  // the game's state word (result[2]) in play
    if (t < 1000) return scripted_buttons(0, t);
    if (p.play_from) return t < p.play_from ? 0xFFFF : random_held(0, p.play_from, t);
    if (t >= p.look_at) {
        if (holds_ram_word(g_holds_result_addr + 2 * 4) == kPlaying) {
            p.play_from = t + 30;
            return 0xFFFF;
        }
        p.press = holds_ram_word(g_holds_cursor_addr) ? kDown : kCross;
        p.press_until = t + 4;
        p.look_at = t + 64;
    }
    return t < p.press_until ? uint16_t(~p.press) : 0xFFFF;
}

void stage_script() {
    const uint32_t t = psx_netplay_sim_tick();
    HoldsPlayer& p = g_holds_player;
    if ((t > p.tip || p.tip == 0) && !psx_netplay_is_resimulating()) {
        p.tip = t;
        p.held = psx_netplay_local_slot() == 0 ? holds_host_buttons(p, t) : scripted_buttons(1, t);
    }
    PsxNetPad pad{p.held, 0x80, 0x80, 0x80, 0x80, 0, 1};
    psx_netplay_stage_local(&pad);
}

// Polls a log until it holds the text; the milliseconds it took, or -1.
int64_t wait_in_log(const fs::path& log, const std::string& text, int64_t limit_ms) {
    const int64_t t0 = e2e::now_ms();
    while (e2e::now_ms() - t0 < limit_ms) {
        if (host_test::read_file(log).find(text) != std::string::npos) return e2e::now_ms() - t0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// Polls a copy's log until it printed the state digest of a tick at or past
// the given one; false when that took longer than the limit.
bool wait_for_tick(const fs::path& log, unsigned tick, int64_t limit_ms) {
    const int64_t t0 = e2e::now_ms();
    while (e2e::now_ms() - t0 < limit_ms) {
        const auto d = digests(host_test::read_file(log));
        if (!d.empty() && d.rbegin()->first >= tick) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Whether the copy has ended (its status is left for wait_both to take).
bool copy_ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Whether two copies still move: on a machine whose cores other programs
// starve a copy goes slowly, but its log keeps growing. False once both
// copies ended, or neither log grew for a minute.
struct Moving {
    const Side (&s)[2];
    size_t size[2] = {0, 0};
    int64_t grew_ms = e2e::now_ms();
    explicit Moving(const Side (&sides)[2]) : s(sides) {}
    bool operator()() {
        bool live = false;
        for (int i = 0; i < 2; ++i) {
            const size_t now = host_test::read_file(s[i].dir / "run.log").size();
            if (now != size[i]) grew_ms = e2e::now_ms();
            size[i] = now;
            live = live || !copy_ended(s[i].pid);
        }
        return live && e2e::now_ms() - grew_ms < 60000;
    }
};

// Polls a copy's log until it printed the state digest of a tick at or past
// the given one, for as long as the copies move; false when they stopped
// first.
bool wait_for_tick_while_moving(const Side (&s)[2], const fs::path& log, unsigned tick) {
    for (Moving moving(s); moving();) {
        const auto d = digests(host_test::read_file(log));
        if (!d.empty() && d.rbegin()->first >= tick) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto d = digests(host_test::read_file(log));
    return !d.empty() && d.rbegin()->first >= tick;
}

using Env = std::vector<std::pair<std::string, std::string>>;

// Starts the host (seat 0) and the guest (seat 1) in folders of their own
// under dir, each the other's peer on loopback, with the same environment
// and arguments (the guest's extra ones after them).
void start_pair(Side (&s)[2], const fs::path& dir, const Env& env, int last, const fs::path& disc = kCue,
                const std::vector<std::string>& args = {}, void (*hook)() = nullptr, uint32_t result_addr = 0,
                const std::vector<std::string>& guest_extra = {}) {
    s[0].dir = dir / "host";
    s[1].dir = dir / "guest";
    const int p0 = free_udp_port(), p1 = free_udp_port();
    std::vector<std::string> guest_args = args;
    guest_args.insert(guest_args.end(), guest_extra.begin(), guest_extra.end());
    s[0].pid = spawn(s[0].dir, 0, p0, p1, env, result_addr, args, last, hook, disc);
    s[1].pid = spawn(s[1].dir, 1, p1, p0, env, result_addr, guest_args, last, hook, disc);
}

// start_pair, the copies leaving after the given tick (the frame limit,
// three frames a tick, only stops a copy that lost its way).
void start_pair_to_tick(Side (&s)[2], const fs::path& dir, const Env& env, uint32_t last_tick,
                        const fs::path& disc, const std::vector<std::string>& args, void (*hook)(),
                        uint32_t result_addr = 0, const std::vector<std::string>& guest_extra = {}) {
    g_leave_after_tick = last_tick;
    g_leave_hook = hook;
    g_holds_player = HoldsPlayer{0, 1000, 0, 0, 0, 0xFFFF};
    g_holds_result_addr = symbol("demogame.elf", "result");
    g_holds_cursor_addr = symbol("demogame.elf", "s_title_cursor");
    start_pair(s, dir, env, int(3 * last_tick), disc, args, hook_then_leave_after_tick, result_addr,
               guest_extra);
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Copies started while it lives play in hidden windows on the display,
// paced to the console's rate.
struct Windowed {
    explicit Windowed(const std::string& display) { g_display = display; }
    ~Windowed() { g_display.clear(); }
};

const Env kSlowLossyRollback{{"PSX_NET_MODE", "rollback"},
                             {"ZNET_SIM_LATENCY_MS", "120"},
                             {"ZNET_SIM_JITTER_MS", "40"},
                             {"ZNET_SIM_LOSS_PCT", "8"}};

TEST(NetplayHolds, RollbackOverASlowLossyLinkWithChangingInputKeepsEqualDigests) {
    if (!have(e2e::kGameCue)) GTEST_SKIP() << "demo game disc or boot ROM not built";
    ZNET_RUN_IN_NETNS_FOR("", 400000);
    ScratchDir dir;
    ASSERT_NE(symbol("demogame.elf", "s_title_cursor"), 0u);
    // Result words 16..23: players, both players' places, CD-DA and XA
    // starts, sound effects played.
    const uint32_t result_words = symbol("demogame.elf", "result") + 16 * 4;
    Side s[2];
    start_pair_to_tick(s, dir.path(), kSlowLossyRollback, 1300, e2e::kGameCue, game_args(dir.path()),
                       stage_script, result_words);
    wait_both(s, "result.txt");
    EXPECT_GE(expect_clean_or_peer_gone(s), 1);
    expect_no_link_overflow(s);
    int episodes = 0, invented = 0;
    for (const Side& x : s) {
        // A divergence is read from both copies' logs.
        const Side& other = &x == &s[0] ? s[1] : s[0];
        EXPECT_EQ(x.log.find("FIRST CORE DIVERGE"), std::string::npos)
            << x.log << "\n--- the other copy ---\n"
            << other.log;
        EXPECT_EQ(x.log.find("netplay divergence at tick"), std::string::npos)
            << (x.log.find("FIRST CORE DIVERGE") == std::string::npos
                    ? x.log + "\n--- the other copy ---\n" + other.log
                    : "(the logs are above)");
        EXPECT_NE(x.log.find("LINK SIMULATOR ENGAGED *** +120ms recv delay, +/-40ms jitter, 8% loss"),
                  std::string::npos);
        // The scheduler explains itself.
        EXPECT_NE(x.log.find("rbe: runway sim="), std::string::npos);
        EXPECT_NE(x.log.find("rbe: phase ctrl slot="), std::string::npos);
        episodes += int(count(x.log, "tessary: rb episode commit through="));
        invented += int(count(x.log, "rbe: invent sim="));
    }
    std::printf("[netplay rollback 120+/-40 ms, 8%% loss] %d guesses logged, %d episodes committed\n",
                invented, episodes);
    EXPECT_GT(invented, 0) << "neither copy guessed the other's input; the test measured nothing";
    // Every tick both copies settled on has one digest, its sound part too.
    const auto d0 = digests(s[0].log), d1 = digests(s[1].log);
    EXPECT_GE(expect_equal_where_both(d0, d1), 25);
    for (const auto& [tick, line] : d0) EXPECT_NE(line.find(" spu="), std::string::npos) << tick;
    // The game played: both players were present and sound effects played.
    for (const Side& x : s) {
        std::istringstream in(x.result);
        std::string ram, w;
        std::getline(in, ram);
        std::vector<uint32_t> words;
        while (std::getline(in, w)) words.push_back(uint32_t(std::stoul(w, nullptr, 16)));
        ASSERT_EQ(words.size(), 8u) << x.result;
        EXPECT_EQ(words[0], 2u) << x.result;   // two players
        EXPECT_GT(words[7], 10u) << x.result;  // effects played
    }
}

TEST(NetplayHolds, ForcedDivergenceIsHealedOrEndsTheMatchOnBothCopies) {
    if (!have(e2e::kGameCue)) GTEST_SKIP() << "demo game disc or boot ROM not built";
    // The waits below go on while the copies move; this only ends a run
    // that hangs for good.
    ZNET_RUN_IN_NETNS_FOR("", 1200000);
    ScratchDir dir;
    const uint32_t result = symbol("demogame.elf", "result");
    ASSERT_NE(result, 0u);
    Side s[2];
    const int debug_port = e2e::free_loopback_port();
    start_pair_to_tick(s, dir.path(), kSlowLossyRollback, 1150, e2e::kGameCue, game_args(dir.path()),
                       stage_script, 0, {"--debug-port", std::to_string(debug_port)});
    // Once guessing is back after the movie, a word of the guest's RAM that
    // the game never writes (past the result block) is changed.
    const fs::path guest_log = s[1].dir / "run.log", host_log = s[0].dir / "run.log";
    ASSERT_TRUE(wait_for_tick_while_moving(s, guest_log, 640))
        << host_test::read_file(guest_log) << "\n--- host ---\n"
        << host_test::read_file(host_log);
    char poke[160];
    std::snprintf(poke, sizeof poke, R"({"cmd":"write_ram","id":1,"addr":"0x%08X","val":"0x5A"})",
                  result + 31 * 4);
    // What the copies logged before the poke is not about it (a divergence
    // the link's guesses caused on their own is the other test's).
    const size_t from[2] = {host_test::read_file(host_log).size(), host_test::read_file(guest_log).size()};
    auto seen_since_poke = [&] {
        return host_test::read_file(host_log).find("tessary: netplay divergence at tick", from[0]) !=
                   std::string::npos ||
               host_test::read_file(guest_log).find("tessary: netplay divergence at tick", from[1]) !=
                   std::string::npos;
    };
    // The guest undoes a poke itself when it next replays guessed input
    // from a snapshot taken before it, and the copies agree again without
    // a divergence to see: the same value is poked again, every 1.5 s, up
    // to ten times, until a copy reports one. The limits below count from
    // the last poke.
    auto poked = std::chrono::steady_clock::now();
    unsigned poke_below = 0;
    int pokes = 0;
    while (pokes < 10 && !seen_since_poke()) {
        bool ok = false;
        const std::string reply = e2e::request(debug_port, poke, &ok);
        ASSERT_TRUE(ok) << reply;
        poked = std::chrono::steady_clock::now();
        ++pokes;
        // The guest's tick at the poke lies below the next digest tick it
        // had not logged yet (digests come every 32 ticks).
        poke_below = digests(host_test::read_file(guest_log)).rbegin()->first + 32;
        for (int waited = 0; waited < 1500 && !seen_since_poke(); waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A copy that sees the divergence heals it or ends the match. The limits
    // are checked on the copies' own counts and clocks: the divergence is
    // seen within a second of play (60 ticks) after the poke, and healed
    // within 10 s of the copy's clock after it was seen. The wall time this
    // test saw is printed beside them.
    int64_t done_ms[2] = {-1, -1};
    bool seen[2] = {false, false}, healed[2] = {false, false}, ended[2] = {false, false};
    auto elapsed_ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - poked)
            .count();
    };
    for (Moving moving(s); moving();) {
        for (int i = 0; i < 2; ++i) {
            if (done_ms[i] >= 0) continue;
            const std::string log = host_test::read_file(i ? guest_log : host_log);
            const size_t at = log.find("tessary: netplay divergence at tick", from[i]);
            seen[i] = at != std::string::npos;
            healed[i] = seen[i] && log.find(" healed (agreed through", at) != std::string::npos;
            ended[i] = log.find("netplay ended (netplay_desync)", from[i]) != std::string::npos;
            if (healed[i] || ended[i]) done_ms[i] = elapsed_ms();
        }
        const bool any_end = ended[0] || ended[1];
        if ((any_end && done_ms[0] >= 0 && done_ms[1] >= 0) ||
            (!any_end && (seen[0] || seen[1]) && (!seen[0] || done_ms[0] >= 0) &&
             (!seen[1] || done_ms[1] >= 0)))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    wait_both(s);
    auto what = [&](int i) {
        return ended[i]    ? "ended"
               : healed[i] ? "healed"
               : seen[i]   ? "saw it, neither healed nor ended"
                           : "saw nothing";
    };
    // Each copy's own account: the tick it saw the divergence at and, when
    // healed, how long the repair took by its clock.
    unsigned seen_tick[2] = {0, 0};
    long long heal_ms[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        const std::string kSeen = "tessary: netplay divergence at tick ";
        const size_t at = s[i].log.find(kSeen, from[i]);
        if (at == std::string::npos) continue;
        seen_tick[i] = unsigned(std::stoul(s[i].log.substr(at + kSeen.size())));
        const size_t h = s[i].log.find(" healed (agreed through", at);
        if (h != std::string::npos)
            std::sscanf(s[i].log.c_str() + h, " healed (agreed through %*u, %lld ms)", &heal_ms[i]);
    }
    std::printf(
        "[netplay forced divergence] %d poke(s), the last below tick %u; host %s (seen at tick %u, healed in "
        "%lld ms by its "
        "clock, %lld ms after the poke), guest %s (seen at tick %u, healed in %lld ms, %lld ms after the "
        "poke)\n",
        pokes, poke_below, what(0), seen_tick[0], heal_ms[0], (long long)done_ms[0], what(1), seen_tick[1],
        heal_ms[1], (long long)done_ms[1]);
    expect_no_link_overflow(s);
    ASSERT_TRUE(seen[0] || seen[1]) << "the poke was not seen as a divergence\n" << s[0].log;
    // A poke shows only in ticks the guest runs after it: from 640, or from
    // just past a state the guest loaded since, since a repeated poke may
    // find the guest gone back to a snapshot below 640.
    unsigned first_poked = 640;
    for (const std::string loaded : {"snap applied tick=", "realign applied tick="})
        for (size_t at = s[1].log.find(loaded, from[1]); at != std::string::npos;
             at = s[1].log.find(loaded, at + 1))
            first_poked =
                std::min(first_poked, unsigned(std::stoul(s[1].log.substr(at + loaded.size()))) + 1);
    for (int i = 0; i < 2; ++i) {
        if (!seen[i] && !ended[i]) continue;
        EXPECT_GE(done_ms[i], 0) << "copy " << i << " neither healed nor ended\n" << s[i].log;
        if (seen[i]) {
            EXPECT_GE(seen_tick[i], first_poked) << "copy " << i;
            EXPECT_LT(seen_tick[i], poke_below + 60) << "copy " << i;
        }
        if (healed[i]) {
            EXPECT_GE(heal_ms[i], 0) << "copy " << i;
            EXPECT_LE(heal_ms[i], 10000) << "copy " << i;
        }
    }
    if (ended[0] || ended[1]) {
        // One copy ending takes the other with it, for the same reason.
        for (const Side& x : s) {
            EXPECT_EQ(x.status, 1);
            EXPECT_NE(x.log.find("netplay ended (netplay_desync)"), std::string::npos)
                << s[0].log << "\n--- guest ---\n"
                << s[1].log;
            EXPECT_NE(x.log.find("The match ended: the players' games no longer agree"), std::string::npos);
        }
    } else {
        // Healed: the match played on to its end on both copies, with
        // agreeing digests after the repair.
        EXPECT_GE(expect_clean_or_peer_gone(s), 1);
        const auto d0 = digests(s[0].log), d1 = digests(s[1].log);
        std::map<unsigned, std::string> late0(d0.lower_bound(800), d0.end()),
            late1(d1.lower_bound(800), d1.end());
        EXPECT_GE(expect_equal_where_both(late0, late1), 5);
    }
}

// A relay between the copies counts what each one sends while its input
// tips run through ticks 200..499.
TEST(NetplayHolds, DelaySyncOverACleanLinkSendsTwoDatagramsATick) {
    if (!have(kCue)) GTEST_SKIP() << "demo disc or boot ROM not built";
    ZNET_RUN_IN_NETNS_FOR("", 200000);
    ScratchDir dir;
    const int ph = free_udp_port(), pg = free_udp_port(), ra = free_udp_port(), rb = free_udp_port();
    net_test::Relay relay(ra, rb, ph, pg);
    ASSERT_TRUE(relay.ok());
    // Input bundles that carry no newer frame than the side sent before are
    // resends of unacknowledged input, and confirmations that carry no tick
    // the side had not confirmed before are resends on the confirmation
    // timer (a slow peer, as on a busy machine, lets it run out between
    // ticks): both are counted apart, with the time the window lasted on
    // each side.
    std::atomic<int> sent[2] = {0, 0}, resent[2] = {0, 0}, reconfirmed[2] = {0, 0};
    uint32_t tip[2] = {0, 0};
    std::set<uint32_t> confirmed[2];
    std::map<int, int> types[2];  // what was sent, by message type
    int64_t window_from_ms[2] = {-1, -1}, window_to_ms[2] = {-1, -1};
    relay.set_filter([&](bool from_host, std::vector<uint8_t>& d) {
        const int side = from_host ? 0 : 1;
        ZNetMsg m;
        bool resend = false;
        if (net_test::type_of(d) == kZNetInput &&
            znet_proto_decode(d.data(), int(d.size()), kZNetMagic, &m) == 0 && m.frame_count > 0) {
            const uint32_t newest = m.frames[m.frame_count - 1].tick;
            resend = newest <= tip[side];
            tip[side] = std::max(tip[side], newest);
        }
        bool reconfirm = false;
        if (net_test::type_of(d) == kZNetInputConfirm &&
            znet_proto_decode(d.data(), int(d.size()), kZNetMagic, &m) == 0) {
            reconfirm = confirmed[side].insert(m.tick).second == false;
            for (int i = 0; i < m.confirm_count; ++i)
                reconfirm = !confirmed[side].insert(m.confirms[i].tick).second && reconfirm;
        }
        if (tip[side] >= 200 && tip[side] < 500) {
            const int64_t now = e2e::now_ms();
            if (window_from_ms[side] < 0) window_from_ms[side] = now;
            window_to_ms[side] = now;
            ++(resend ? resent : reconfirm ? reconfirmed : sent)[side];
            ++types[side][net_test::type_of(d)];
        }
        return true;
    });
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop) {
            relay.pump();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    Side s[2];
    s[0].dir = dir / "host";
    s[1].dir = dir / "guest";
    s[0].pid = spawn(s[0].dir, 0, ph, ra, {{"PSX_HOLD_PADS", "FFDF"}}, 0, {}, 600);
    s[1].pid = spawn(s[1].dir, 1, pg, rb, {}, 0, {}, 600);
    wait_both(s);
    stop = true;
    pump.join();
    EXPECT_GE(expect_clean_or_peer_gone(s), 1);
    EXPECT_EQ(tip[0] >= 500 && tip[1] >= 500, true);
    // 300 ticks: an input bundle a tick with the confirmations riding it,
    // and a confirmation alone only where the peer may wait for it: at most
    // two a tick; the window's two ends may each hold a datagram of a tick
    // outside it. Unacknowledged input, and confirmations, go out again no
    // more than once per 50 ms.
    for (int side = 0; side < 2; ++side) {
        std::string kinds;
        for (const auto& [type, n] : types[side])
            kinds += " type" + std::to_string(type) + "=" + std::to_string(n);
        const int64_t window_ms = window_to_ms[side] - window_from_ms[side];
        std::printf(
            "[netplay traffic] side %d sent %d datagrams over 300 ticks (%.2f a tick), %d input and %d "
            "confirmation resends in %lld ms:%s\n",
            side, sent[side].load(), sent[side] / 300.0, resent[side].load(), reconfirmed[side].load(),
            (long long)window_ms, kinds.c_str());
        EXPECT_LE(sent[side].load(), 2 * 300 + 2) << side;
        EXPECT_LE(resent[side].load(), window_ms / 50 + 1) << side;
        EXPECT_LE(reconfirmed[side].load(), window_ms / 50 + 1) << side;
    }
    const auto d0 = digests(s[0].log), d1 = digests(s[1].log);
    EXPECT_GE(expect_equal_where_both(d0, d1), 10);
}

// The pace of a windowed two-copy match in delay-sync over the link the
// environment sets, in frames per second over frames 500..1100 (from the
// copy that measured them); the host's log lines that changed its delay.
double delay_sync_fps(const fs::path& dir, const Env& link, std::string* fits) {
    Side s[2];
    auto env = link;
    env.emplace_back("PSX_BENCH_WINDOW", "500:1100");
    start_pair(s, dir, env, 1100);
    wait_both(s);
    EXPECT_GE(expect_clean_or_peer_gone(s), 1);
    expect_no_link_overflow(s);
    EXPECT_NE(s[0].log.find("delay=2 "), std::string::npos);  // the configured delay was the default
    std::istringstream in(s[0].log);
    for (std::string line; std::getline(in, line);)
        if (line.find("delay-sync delay") != std::string::npos) *fits += line + "\n";
    double fps = 0;
    for (const Side& x : s) {
        const size_t at = x.log.find("[BENCH] window=500:1100 frames=");
        if (at == std::string::npos) continue;  // left first: the other measured
        unsigned long frames = 0;
        double wall_ms = 0;
        if (std::sscanf(x.log.c_str() + at, "[BENCH] window=500:1100 frames=%lu wall_ms=%lf", &frames,
                        &wall_ms) == 2)
            fps = std::max(fps, frames * 1000.0 / wall_ms);
    }
    EXPECT_GT(fps, 0.0) << s[0].log;
    return fps;
}

// Over 60 +/- 30 ms each way with the default input delay, the host fits the
// delay to the link (and leaves it alone over a clean one). The pace of both
// matches is printed for the record; wall-clock speed is not asserted here,
// because it depends on how busy the machine is.
TEST(NetplayHolds, DelaySyncFitsItsDelayToASlowLink) {
    if (!have(kCue)) GTEST_SKIP() << "demo disc or boot ROM not built";
    ZNET_RUN_IN_NETNS_FOR("", 300000);
    host_test::Xvfb x("640x480x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    Windowed windowed(x.display());
    ScratchDir dir;
    std::string clean_fits, slow_fits;
    const double clean = delay_sync_fps(dir / "clean", {}, &clean_fits);
    const double slow = delay_sync_fps(
        dir / "slow", {{"ZNET_SIM_LATENCY_MS", "60"}, {"ZNET_SIM_JITTER_MS", "30"}}, &slow_fits);
    std::printf("[netplay delay-sync] %.1f fps over a clean link, %.1f fps over 60+/-30 ms\n%s", clean, slow,
                slow_fits.c_str());
    EXPECT_TRUE(clean_fits.empty()) << clean_fits;
    EXPECT_NE(slow_fits.find("tessary: netplay delay-sync delay 2 → "), std::string::npos);
}

// The guest is stopped for two seconds (longer than the default silence
// limit, so the match allows four here): resumed, it runs the frames it
// fell behind by unpaced, no more in one vsync than the cap allows (two
// here), gets back in step before the match ends, and the copies' digests
// agree. The match is played in rollback, where the host runs on
// past the silent guest up to its prediction window, so the guest always
// comes back more frames behind than one vsync's cap: in delay-sync the host
// can stand no more than the delay ahead, and none at all when it had been
// waiting for the guest already. How far behind the guest was, and how it
// caught up, are read from its own log; how long that took on the clock is
// printed, not asserted: on a loaded machine a frame takes what it takes.
TEST(NetplayHolds, AStoppedCopyCatchesUpWithinTheCap) {
    if (!have(kCue)) GTEST_SKIP() << "demo disc or boot ROM not built";
    ZNET_RUN_IN_NETNS_FOR("", 200000);
    host_test::Xvfb x("640x480x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    Windowed windowed(x.display());
    ScratchDir dir;
    Side s[2];
    constexpr int kCap = 2, kLast = 900, kStopBy = 400;
    start_pair(s, dir.path(),
               {{"PSX_NET_MODE", "rollback"},
                {"PSX_NET_CATCHUP_CAP", std::to_string(kCap)},
                {"PSX_NET_LIVENESS_MS", "4000"}},
               kLast);
    const fs::path guest_log = s[1].dir / "run.log";
    const std::string kRun = "tessary: netplay catch-up: running unpaced (sim=",
                      kDone = "tessary: netplay catch-up done: ";
    ASSERT_TRUE(wait_for_tick(guest_log, 192, 60000)) << host_test::read_file(guest_log) << "\n--- host ---\n"
                                                      << host_test::read_file(s[0].dir / "run.log");
    // Rollback copies catch up a frame or two now and then as their pace
    // wavers, and on a busy host a copy may trail its peer for seconds on
    // end. The guest is stopped at a moment it runs no catch-up of its own
    // where one comes (it is let go at once and tried again), so that the
    // first run after the stop is the one the stop caused and its lead is
    // measured after it; past tick kStopBy it is stopped inside the run it
    // is in, which then goes on after the stop and is the one measured.
    size_t at_stop = 0, run = std::string::npos;
    for (;;) {
        ::kill(s[1].pid, SIGSTOP);
        int st = 0;
        ASSERT_EQ(::waitpid(s[1].pid, &st, WUNTRACED), s[1].pid);
        ASSERT_TRUE(WIFSTOPPED(st)) << "the guest ended before it could be stopped\n"
                                    << host_test::read_file(guest_log);
        const std::string before = host_test::read_file(guest_log);
        const size_t last = before.rfind(kRun);
        at_stop = before.size();
        if (last == std::string::npos || before.find(kDone, last) != std::string::npos) break;
        const auto d = digests(before);
        if (!d.empty() && d.rbegin()->first >= unsigned(kStopBy)) {
            run = last;
            break;
        }
        ::kill(s[1].pid, SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool inside_a_run = run != std::string::npos;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ::kill(s[1].pid, SIGCONT);
    wait_both(s);
    // In rollback the copy that reaches its last frame first leaves, and the
    // other may see it go.
    EXPECT_GE(expect_clean_or_peer_gone(s), 1);
    // The run of unpaced frames after the stop (or the one the stop fell in).
    const std::string& g = s[1].log;
    if (!inside_a_run) run = g.find(kRun, at_stop);
    ASSERT_NE(run, std::string::npos) << g;
    unsigned sim = 0;
    int lead = 0, delay = 0, cap = 0;
    ASSERT_EQ(std::sscanf(g.c_str() + run + kRun.size(), "%u remote_lead=%d D=%d cap=%d", &sim, &lead, &delay,
                          &cap),
              4);
    EXPECT_EQ(cap, kCap);
    // The run ends once the copy is back in step (its peer no further ahead
    // than the delay), before the match ends.
    const size_t done = g.find(kDone, std::max(run, at_stop));
    ASSERT_NE(done, std::string::npos) << "the copy never got back in step\n" << g;
    unsigned frames = 0, ms = 0, most = 0, done_sim = 0;
    ASSERT_EQ(std::sscanf(g.c_str() + done + kDone.size(),
                          "%u frame(s) unpaced in %u ms, at most %u in one vsync (sim=%u)", &frames, &ms,
                          &most, &done_sim),
              4)
        << g.substr(done, 160);
    std::printf(
        "[netplay catch-up] after a 2 s stop%s at tick %u: remote lead %d at D=%d (cap %d); back in step at "
        "tick %u after %u frame(s) unpaced, at most %u in one vsync, in %u ms\n",
        inside_a_run ? " inside a catch-up run begun" : "", sim, lead, delay, cap, done_sim, frames, most,
        ms);
    // Further behind than one vsync's cap: the run took more frames than
    // the cap lets one vsync run, the whole cap was used in a vsync, and
    // never more. The lead the run began at is printed, not judged: the
    // first frame after the stop may start the run having read only part of
    // what the peer sent meanwhile (on a busy host, a lead of one past the
    // delay), and the run then goes on as the rest is read. A run the stop
    // fell inside began before the stop, at whatever lead the copy had then.
    if (!inside_a_run) EXPECT_GT(frames, unsigned(kCap)) << "the copy was not far enough behind";
    EXPECT_EQ(most, unsigned(kCap));
    EXPECT_LT(done_sim, unsigned(kLast));
    const auto d0 = digests(s[0].log), d1 = digests(s[1].log);
    EXPECT_GE(expect_equal_where_both(d0, d1), 10);
}

// The silence a copy measured when it ended the match for a silent peer,
// and its limit, from its line; false without the line.
bool silence_line(const std::string& log, int* silent_ms, int* limit_ms) {
    const std::string kSilent = "tessary: netplay peer silent for ";
    const size_t at = log.find(kSilent);
    return at != std::string::npos &&
           std::sscanf(log.c_str() + at + kSilent.size(), "%d ms (limit %d ms)", silent_ms, limit_ms) == 2;
}

// A peer killed mid-match sends nothing more, not even its BYE: the other
// copy ends the match for the lost peer within four seconds, in both modes
// (in rollback it sits at its prediction cap meanwhile). The bound is
// checked on the copy's own clock: the silence it measured when it ended
// the match (from the last datagram it heard to its decision) is at least
// its liveness limit and at most four seconds. The time from the kill to
// the line, as this test saw it, is printed beside it; on a loaded machine
// it also holds the time the copy was not running.
TEST(NetplayHolds, ASilentPeerIsNoticedWithinFourSeconds) {
    if (!have(kCue)) GTEST_SKIP() << "demo disc or boot ROM not built";
    ZNET_RUN_IN_NETNS_FOR("", 200000);
    for (const char* mode : {"delay", "rollback"}) {
        SCOPED_TRACE(mode);
        ScratchDir dir;
        Side s[2];
        start_pair(s, dir.path(), {{"PSX_NET_MODE", mode}}, 3000);
        const fs::path host_log = s[0].dir / "run.log";
        ASSERT_TRUE(wait_for_tick(host_log, 160, 30000))
            << host_test::read_file(host_log) << "\n--- guest ---\n"
            << host_test::read_file(s[1].dir / "run.log");
        ::kill(s[1].pid, SIGKILL);
        const int64_t noticed = wait_in_log(host_log, "netplay ended (netplay_peer_disconnect)", 30000);
        wait_both(s);
        int silent_ms = -1, limit_ms = -1;
        ASSERT_TRUE(silence_line(s[0].log, &silent_ms, &limit_ms)) << s[0].log;
        std::printf(
            "[netplay silent peer %s] noticed after %d ms of silence (limit %d ms); %lld ms after the kill\n",
            mode, silent_ms, limit_ms, (long long)noticed);
        EXPECT_GE(noticed, 0) << s[0].log;
        EXPECT_EQ(limit_ms, 1500);
        EXPECT_GE(silent_ms, limit_ms);
        EXPECT_LE(silent_ms, 4000) << s[0].log;
        EXPECT_EQ(s[0].status, 1);
    }
}

// The guest's game thread stops for good at tick 200 (its process and its
// other threads go on), after saying so with the time on the clock every
// process here shares.
void hang_the_guest_at_tick_200() {
    if (psx_netplay_local_slot() != 1 || psx_netplay_sim_tick() < 200) return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(stderr, "test: the game thread hangs at %lld ms\n",
                 (long long)std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    std::fflush(stderr);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// A copy whose game thread hangs while its process lives (its session's
// keep-alive thread still runs) is spoken for only up to its silence limit:
// the other copy then finds it silent and ends the match for the lost peer,
// in both modes, rather than waiting at its frame barrier until the
// admission limit blames no one. The silence the copy measured is checked
// on its own clock; the time from the hang to the line, as this test saw
// it, is printed.
TEST(NetplayHolds, AHungGameThreadEndsTheMatchForTheOtherAsALostPeer) {
    if (!have(kCue)) GTEST_SKIP() << "demo disc or boot ROM not built";
    ZNET_RUN_IN_NETNS_FOR("", 200000);
    for (const char* mode : {"delay", "rollback"}) {
        SCOPED_TRACE(mode);
        ScratchDir dir;
        Side s[2];
        start_pair(s, dir.path(), {{"PSX_NET_MODE", mode}}, 3000, kCue, {}, hang_the_guest_at_tick_200);
        const fs::path host_log = s[0].dir / "run.log", guest_log = s[1].dir / "run.log";
        const std::string kHung = "test: the game thread hangs at ";
        const int64_t hung = wait_in_log(guest_log, kHung, 60000);
        const auto seen_hung = std::chrono::steady_clock::now();
        const int64_t noticed = wait_in_log(host_log, "netplay ended (", 30000);
        const auto seen_end = std::chrono::steady_clock::now();
        ::kill(s[1].pid, SIGKILL);
        wait_both(s);
        ASSERT_GE(hung, 0) << s[1].log;
        ASSERT_GE(noticed, 0) << s[0].log;
        EXPECT_NE(s[0].log.find("netplay ended (netplay_peer_disconnect)"), std::string::npos) << s[0].log;
        int silent_ms = -1, limit_ms = -1;
        ASSERT_TRUE(silence_line(s[0].log, &silent_ms, &limit_ms)) << s[0].log;
        std::printf(
            "[netplay hung game thread %s] the other copy ended the match %lld ms after the hang, "
            "after %d ms of silence (limit %d ms)\n",
            mode,
            (long long)std::chrono::duration_cast<std::chrono::milliseconds>(seen_end - seen_hung).count(),
            silent_ms, limit_ms);
        EXPECT_EQ(limit_ms, 1500);
        EXPECT_GE(silent_ms, limit_ms);
        EXPECT_LE(silent_ms, 4000) << s[0].log;
        EXPECT_EQ(s[0].status, 1);
    }
}

}  // namespace

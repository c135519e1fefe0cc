// Two copies of the program play the demo game's intro movie together in
// rollback, in a network namespace of the test's own, over a slow, lossy
// link: MDEC frames decoded into a 24-bit display while the drive streams
// XA sound, then the title. The host presses a button behind a silent link
// before, during and after the movie. Both copies must see the movie as a
// media span (rewinds deferred, invention off, a settle window and a
// lockstep released once the cores confirmed), never report a divergence,
// and agree on the state digest of every tick both logged. Inside the movie
// a copy commits no tick it runs live (decoded movie frames are no evidence
// the machines agree); only a replayed tick's digest is compared there, and
// the copies prove they hold the same machine by the media keyframe. A press the guest guessed over just before the movie is corrected by
// an episode that reaches the host inside the movie: the host follows it as
// a media-keyframe episode (it ships its snapshot of the load tick, or
// proves the guest holds the same bytes) every run. After the lockstep, a
// wrong guess is corrected by an episode.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../guest/guest_elf.h"
#include "e2e_util.h"
#include "host_test_util.h"
#include "net/net_test_util.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"
#include "netplay_match_util.h"

namespace {

namespace fs = std::filesystem;
using host_test::ScratchDir;
using namespace netplay_match;

using e2e::kGameCue;

// A press of right on the host's pad, from `press_from` to `press_to`, with
// the host sending no input from `silent_from` to `silent_to`, or, with
// `silent_to` 0, until the host's machine shows the movie. A pad sampled at
// tick t plays at t + the input delay, so the guest guesses on over the
// press. A silence ends for good once over: replayed ticks do not silence
// the host again. With `until_guessed`, the silence also lasts until the
// guest has run the tick the press plays at (on a guess, since the host sent
// nothing for it), whichever copy runs ahead.
struct PressBehindSilence {
    uint32_t silent_from, press_from, press_to, silent_to;
    bool until_guessed = false;
    bool over = false;
    uint32_t played = 0;
};
std::vector<PressBehindSilence> g_presses;

// The guest notes the ticks it runs live before the movie.
constexpr uint32_t kFmvGuestNotesUntil = 80;

void host_presses() {
    const uint32_t t = psx_netplay_sim_tick();
    PsxNetPad pad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1};
    bool silent = false;
    for (PressBehindSilence& p : g_presses) {
        if (t >= p.press_from && t < p.press_to) pad.buttons = 0xFFDF;
        if (t == p.press_from && !p.played && !psx_netplay_is_resimulating())
            p.played = t + uint32_t(psx_netplay_input_delay());
        if (p.over || t < p.silent_from) continue;
        p.over = p.silent_to ? t >= p.silent_to : psx_netplay_rb_fmv_media_active() != 0;
        if (p.over && p.until_guessed) hold_until_guest_ran(p.played);
        silent = silent || !p.over;
    }
    psx_netplay_stage_local(&pad);
    znet_session_set_input_send_suppress(g_np.session, silent ? 1 : 0);
}

// The host presses, the guest notes its ticks.
void fmv_hooks() {
    if (psx_netplay_local_slot() == 0)
        host_presses();
    else
        guest_notes_ticks();
}

// The text from `at` up to the end of its line.
std::string fmv_log_line_at(const std::string& log, size_t at) {
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

// The media heartbeat ticks that show a 24-bit display with the MDEC
// decoding, as does the next heartbeat 32 ticks on.
std::set<unsigned> movie_ticks(const std::string& log) {
    std::set<unsigned> decoding;
    const std::string beat = "tessary: rb FMV media sim=";
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(beat, 0) == 0 && line.find(" depth24=1 mdec=1 ") != std::string::npos)
            decoding.insert(unsigned(std::stoul(line.substr(beat.size()))));
    std::set<unsigned> out;
    for (unsigned t : decoding)
        if (decoding.count(t + 32)) out.insert(t);
    return out;
}

TEST(NetplayFmv, TwoCopiesKeepEqualDigestsThroughTheIntroMovieInRollback) {
    if (!fs::exists(kGameCue) || !fs::exists(kRom)) GTEST_SKIP() << "demo game disc or boot ROM not built";
    ZNET_RUN_IN_NETNS("");
    std::string error;
    auto elf = tessary_test::read_guest_elf((fs::path(TESSARY_GUEST_DIR) / "demogame.elf").string(), error);
    ASSERT_TRUE(elf) << error;
    const uint32_t result_addr = elf->symbol("result") ? *elf->symbol("result") : 0;
    ScratchDir dir;
    Side s[2];
    s[0].dir = dir / "fmv_host";
    s[1].dir = dir / "fmv_guest";
    const int p0 = free_udp_port(), p1 = free_udp_port();
    // The game's timeline in ticks: the movie runs from 60 to about 240 and
    // the title follows; the lockstep after it is released at 420 once the
    // cores confirmed, and guessing resumes 64 ticks later. Inside the movie
    // and its lockstep nobody guesses, so a silence there stays shorter than
    // the input delay (the guest only waits). The first press (at 47, played
    // at 52) comes behind a silence that lasts until the host shows the
    // movie: the guest guesses over it and waits a few ticks before the
    // movie, and the host plays on to the movie's first tick with the
    // guest's inputs. There the host keeps silent until the guest's log
    // shows it ran the press's tick (a guest running behind would otherwise
    // get the press in time and guess nothing). Only then does the host's
    // input reach the guest, whose episode reaches the host inside the
    // movie. The last press (at 501) comes once guessing is back. The
    // presses on the title keep the game there (left alone for 240 frames it
    // would start its attract demo). The copies leave once they have run
    // tick 620: the episodes that correct the last press, chained ones
    // included (a chain goes live within 48 ticks), have ended by then,
    // however many frames their replays took.
    constexpr uint32_t kLeaveAfter = 620;
    // Played at 47 plus the input delay: 5 at the start, which the
    // scheduler may raise by a tick or two before the press when the copies'
    // frames come unevenly (a busy host); the press still plays before the
    // movie (60).
    constexpr unsigned kFirstPlayed = 47 + 5, kMovieStart = 60;
    g_presses = {{47, 47, 50, 0, true},
                 {119, 121, 150, 123},
                 {249, 251, 280, 253},
                 {399, 401, 430, 403},
                 {499, 501, 530, 513}};
    const std::vector<std::pair<std::string, std::string>> env{
        {"PSX_NET_MODE", "rollback"}, {"ZNET_SIM_LATENCY_MS", "40"}, {"ZNET_SIM_LOSS_PCT", "3"}};
    // The game named with its executable: the save states, and so the
    // snapshots and keyframes, carry its identity words.
    const fs::path game = dir / "game.toml";
    {
        std::ofstream f(game);
        f << "[game]\nname = \"Skyrend\"\nexe = \"" << (fs::path(TESSARY_GUEST_DIR) / "demogame.exe").string()
          << "\"\n[recompiler]\nseeds = \"seeds.txt\"\n";
    }
    const std::vector<std::string> args{"--game", game.string()};
    g_guest_log = s[1].dir / "run.log";
    g_guest_notes_until = kFmvGuestNotesUntil;
    g_leave_after_tick = kLeaveAfter;
    g_leave_hook = fmv_hooks;
    // The frame limit only stops a copy that lost its way.
    const int frames = int(3 * kLeaveAfter);
    s[0].pid =
        spawn(s[0].dir, 0, p0, p1, env, result_addr, args, frames, hook_then_leave_after_tick, kGameCue);
    s[1].pid =
        spawn(s[1].dir, 1, p1, p0, env, result_addr, args, frames, hook_then_leave_after_tick, kGameCue);
    wait_both(s);
    expect_no_link_overflow(s);
    EXPECT_GE(expect_clean_or_peer_gone(s), 1);
    for (const Side& x : s) {
        EXPECT_NE(x.log.find("tessary: rb FMV rewind-defer ON"), std::string::npos) << x.log;
        EXPECT_NE(x.log.find("tessary: rb FMV settle until sim="), std::string::npos) << x.log;
        EXPECT_NE(x.log.find("tessary: rb FMV lockstep RELEASE sim="), std::string::npos) << x.log;
        EXPECT_EQ(x.log.find("FIRST CORE DIVERGE"), std::string::npos) << x.log;
        EXPECT_EQ(x.log.find("DESYNC"), std::string::npos) << x.log;
    }
    // The first press: the guest's episode, followed by the host inside the
    // movie as a media-keyframe episode, committed on both copies.
    const std::string& host = s[0].log;
    const std::string& guest = s[1].log;
    EXPECT_NE(host.find("host saw the guest run sim="), std::string::npos) << host << "\n--- guest ---\n"
                                                                           << guest;
    const std::string begin_mark = "tessary: rb begin epoch=";
    const size_t first_begin = guest.find(begin_mark);
    ASSERT_NE(first_begin, std::string::npos) << guest;
    unsigned epoch = 0, mismatch = 0, load = 0, target = 0;
    ASSERT_EQ(
        std::sscanf(guest.c_str() + first_begin, "tessary: rb begin epoch=%u mismatch=%u load=%u target=%u",
                    &epoch, &mismatch, &load, &target),
        4)
        << fmv_log_line_at(guest, first_begin);
    EXPECT_GE(mismatch, kFirstPlayed) << fmv_log_line_at(guest, first_begin);
    EXPECT_LT(mismatch, kMovieStart) << fmv_log_line_at(guest, first_begin);
    const std::string followed_as =
        "tessary: rb follow epoch=" + std::to_string(epoch) + " mismatch=" + std::to_string(mismatch) +
        " load=" + std::to_string(load) + " target=" + std::to_string(target) + " media_kf=1 ";
    const size_t media_follow = host.find(followed_as);
    ASSERT_NE(media_follow, std::string::npos) << "no media-keyframe episode\n" << host;
    std::printf("[netplay fmv] media-keyframe episode: %s\n", fmv_log_line_at(host, media_follow).c_str());
    const std::string kf_at = " load=" + std::to_string(load) + " ";
    const size_t probe = host.find("tessary: rb MEDIA-KF probe" + kf_at, media_follow);
    ASSERT_NE(probe, std::string::npos) << host;
    const size_t matched = host.find("tessary: rb MEDIA-KF hash match" + kf_at, probe);
    const size_t shipped = host.find("tessary: rb MEDIA-KF transfer start" + kf_at, probe);
    EXPECT_TRUE(matched != std::string::npos || shipped != std::string::npos) << host;
    const std::string committed = "tessary: rb episode commit through=" + std::to_string(target) + " ";
    EXPECT_NE(host.find(committed, media_follow), std::string::npos) << host;
    EXPECT_NE(guest.find(committed, first_begin), std::string::npos) << guest;
    for (const Side& x : s) {
        EXPECT_EQ(x.log.find("MEDIA-KF install reject"), std::string::npos) << x.log;
        EXPECT_EQ(x.log.find("MEDIA-KF host — integrity unset"), std::string::npos) << x.log;
    }
    // After the release the guest may guess over the last press (whether it
    // does depends on when the host's late inputs arrive); an episode that
    // begins there commits on both copies.
    const size_t released = guest.find("tessary: rb FMV lockstep RELEASE sim=");
    const size_t begun =
        released == std::string::npos ? released : guest.find("tessary: rb begin epoch=", released);
    if (begun != std::string::npos) {
        EXPECT_NE(guest.find("tessary: rb episode commit through=", begun), std::string::npos) << guest;
        const size_t followed =
            host.find("tessary: rb follow epoch=", host.find("tessary: rb FMV lockstep RELEASE"));
        ASSERT_NE(followed, std::string::npos) << host;
        EXPECT_NE(host.find("tessary: rb episode commit through=", followed), std::string::npos) << host;
    }
    const auto d0 = digests(s[0].log), d1 = digests(s[1].log);
    EXPECT_GE(expect_equal_where_both(d0, d1), 5);
    // Ticks well inside the movie (a 24-bit display with the MDEC decoding at
    // this heartbeat and the next): a digest of one is logged only for a
    // replayed tick, right after the replay armed it.
    for (const Side& x : s) {
        const std::set<unsigned> movie = movie_ticks(x.log);
        EXPECT_GE(movie.size(), 3u) << x.log;
        std::istringstream in(x.log);
        const std::string dig = "tessary: rb live dig local sim=", arm = "tessary: rb arm sim=";
        long armed = -1;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(arm, 0) == 0) armed = long(std::stoul(line.substr(arm.size())));
            if (line.rfind(dig, 0) != 0) continue;
            const unsigned t = unsigned(std::stoul(line.substr(dig.size())));
            if (movie.count(t)) EXPECT_EQ(armed, long(t)) << "live commit inside the movie: " << line;
        }
    }
}

}  // namespace

// Shared pieces of the tests in which two copies of the program play one
// match: each copy runs host_main in a forked child with its own working
// folder and log, and at exit writes its picture, a checksum of guest RAM
// and a result block; the logs' state digest lines are compared afterwards.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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

#include "base/crc32.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_ring.h"
#include "gpu/present/present_settings.h"
#include "host/host_display_shot.h"
#include "host/host_netplay_link.h"
#include "host/host_session.h"
#include "host/host_shutdown.h"
#include "host_test_util.h"
#include "netplay/netplay_session.h"
#include "netplay_digest_lines.h"
#include "psx_memory.h"

namespace netplay_match {

namespace fs = std::filesystem;

inline const fs::path kBinary(TESSARY_BINARY_DIR);
inline const fs::path kCue = kBinary / "demo" / "demo.cue";
inline const fs::path kRom = kBinary / "bios" / "openbios.bin";
inline constexpr int kLastFrame = 160;

inline std::string g_shot, g_result;
inline uint32_t g_result_addr;

inline void write_outputs() {
    host_write_display_png(g_shot.c_str());
    // How the last frame was put on the window: its present mode and width,
    // and the window's logical width and display aspect.
    if (FILE* f = std::fopen((fs::path(g_result).parent_path() / "present.txt").c_str(), "w")) {
        PresentRingEntry e{};
        const int have = present_ring_total() > 0 && present_ring_get(present_ring_total() - 1, &e);
        std::fprintf(f, "presented=%d mode=%s present_width=%u logical_width=%d aspect=%d:%d\n", have,
                     have ? present_mode_name(e.mode) : "-", have ? unsigned(e.present_width) : 0u,
                     int(g_logical_w), int(g_video_aspect_num), int(g_video_aspect_den));
        std::fclose(f);
    }
    if (FILE* f = std::fopen(g_result.c_str(), "w")) {
        const uint8_t* ram = memory_get_ram_ptr();
        std::fprintf(f, "ram=%08X\n", ram ? crc32_compute(ram, 2u << 20) : 0u);
        for (int i = 0; i < 8 && ram; ++i) {
            uint32_t v;
            std::memcpy(&v, ram + ((g_result_addr & 0x1FFFFFu) + 4u * i), 4);
            std::fprintf(f, "%08X\n", v);
        }
        std::fclose(f);
    }
}

inline int free_udp_port() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

// Runs in each child before the program starts (null: nothing).
inline void (*g_child_setup)(int slot) = nullptr;

// An X display to play on in a hidden window (the frames are then paced to
// the console's rate, as a player sees them); empty: headless, unpaced.
inline std::string g_display;

struct Side {
    pid_t pid = -1;
    fs::path dir;
    int status = -1;
    std::string log, result, shot;
};

// Waits for both copies and reads each one's log, and the named result
// file (none when empty) into `result`.
inline void wait_both(Side (&s)[2], const char* result_file = "") {
    for (Side& x : s) {
        int st = 0;
        ::waitpid(x.pid, &st, 0);
        x.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        x.log = host_test::read_file(x.dir / "run.log");
        if (*result_file) x.result = host_test::read_file(x.dir / result_file);
    }
}

// No copy's link simulator ran out of room (its delays would then not be
// the ones the test names).
inline void expect_no_link_overflow(const Side (&s)[2]) {
    for (const Side& x : s) EXPECT_EQ(x.log.find("LINK SIMULATOR OVERFLOW"), std::string::npos) << x.log;
}

// Replays and loads put the copies' frame counts out of step with the
// match's ticks: the copy that reaches its last frame first leaves, and the
// other may see it go. Expects every copy to have ended cleanly or with the
// peer-gone reason and answers how many ended cleanly.
inline int expect_clean_or_peer_gone(const Side (&s)[2]) {
    int clean = 0;
    for (const Side& x : s) {
        const Side& other = &x == &s[0] ? s[1] : s[0];
        if (x.status == 0) {
            ++clean;
            continue;
        }
        EXPECT_EQ(x.status, 1) << x.log << "\n--- the other copy ---\n" << other.log;
        EXPECT_NE(x.log.find("netplay ended (netplay_peer_disconnect)"), std::string::npos) << x.log;
    }
    return clean;
}

// Starts one copy (the demo disc unless `disc` names another).
inline pid_t spawn(const fs::path& dir, int slot, int bind_port, int peer_port,
                   const std::vector<std::pair<std::string, std::string>>& env, uint32_t result_addr,
                   const std::vector<std::string>& extra_args = {}, int last_frame = kLastFrame,
                   void (*frame_hook)() = nullptr, const fs::path& disc = kCue) {
    fs::create_directories(dir);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const fs::path log = dir / "run.log";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    if (::chdir(dir.c_str()) != 0) _exit(120);
    for (const char* v : {"DISPLAY", "SDL_VIDEODRIVER", "PSX_HOLD_PADS", "PSX_BIOS_HLE", "PSX_FORCE_INTERP",
                          "PSX_HLE_SCHEDULER"})
        ::unsetenv(v);
    ::setenv("TESSARY_NO_MESSAGE_BOXES", "1", 1);
    ::setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    ::setenv("PSX_BENCH_WINDOW", ("60:" + std::to_string(last_frame)).c_str(), 1);
    ::setenv("PSX_BENCH_EXIT", "1", 1);
    ::setenv("PSX_NET_TRANSPORT", "lan", 1);
    ::setenv("PSX_NET_MODE", "delay", 1);
    if (!g_display.empty()) {
        ::setenv("DISPLAY", g_display.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    g_shot = (dir / "final.png").string();
    g_result = (dir / "result.txt").string();
    g_result_addr = result_addr;
    std::atexit(write_outputs);
    std::vector<std::string> args{"tessary",
                                  g_display.empty() ? "--headless" : "--hidden-window",
                                  "--renderer",
                                  "software",
                                  "--bios",
                                  kRom.string(),
                                  "--disc",
                                  disc.string(),
                                  "--netplay",
                                  "--net-slot",
                                  std::to_string(slot),
                                  "--net-bind",
                                  "127.0.0.1:" + std::to_string(bind_port),
                                  "--net-peer",
                                  "127.0.0.1:" + std::to_string(peer_port),
                                  "--net-session-id",
                                  "4242"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    // The copy's memory cards stay in its own folder: beside the test
    // program they would be claimed by every run side by side.
    bool cards_given = false;
    for (const std::string& a : extra_args) cards_given = cards_given || a == "--memcard-dir";
    if (!cards_given) args.insert(args.end(), {"--memcard-dir", (dir / "cards").string()});
    if (g_child_setup) g_child_setup(slot);
    host_netplay_set_frame_hook_for_tests(frame_hook);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::exit(host_main(int(args.size()), argv.data()));
}

// Rollback matches end on the copies' own count of the match: a copy that
// runs `hook_then_leave_after_tick` as its frame hook runs `g_leave_hook`
// and leaves, the way the benchmark's end leaves, once it has run
// `g_leave_after_tick`. Its frame count would not do: every replayed frame
// counts too, and a copy that replayed much would leave well before the
// ticks the test looks at, or in the middle of the episodes that follow a
// late correction.
inline uint32_t g_leave_after_tick = 0;
inline void (*g_leave_hook)() = nullptr;

inline void hook_then_leave_after_tick() {
    if (g_leave_hook) g_leave_hook();
    const uint32_t t = psx_netplay_sim_tick();
    if (t <= g_leave_after_tick) return;
    std::printf("[test] leaving the match at tick %u\n", t);
    std::fflush(nullptr);
    shutdown_runtime();
    std::fflush(nullptr);
    std::exit(0);
}

// A guest that runs `guest_notes_ticks` as its frame hook notes in its log
// every tick it has run live up to `g_guest_notes_until` ("guest ran
// through sim=N"); a host reads that log (`g_guest_log`) to wait until the
// guest has run a tick, whatever the machine's load lets either copy do
// meanwhile.
inline fs::path g_guest_log;
inline uint32_t g_guest_notes_until = 0;
inline constexpr const char* kGuestRan = "guest ran through sim=";

inline void guest_notes_ticks() {
    static uint32_t noted = 0;
    const uint32_t t = psx_netplay_sim_tick();
    if (psx_netplay_is_resimulating() || t <= noted || t > g_guest_notes_until) return;
    noted = t;
    std::fprintf(stderr, "%s%u\n", kGuestRan, t - 1);
}

// The highest tick the guest's log says it ran (complete lines only; a line
// may follow buffered output that did not end its own line).
inline uint32_t guest_ran_through() {
    std::ifstream in(g_guest_log);
    uint32_t best = 0;
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(kGuestRan);
        if (in.eof() || at == std::string::npos) continue;
        best =
            std::max(best, uint32_t(std::strtoul(line.c_str() + at + std::strlen(kGuestRan), nullptr, 10)));
    }
    return best;
}

// Keeps the host's link serviced (keep-alives, the guest's inputs) while it
// waits for the guest to run `tick`; gives up after 20 s and says so.
inline void hold_until_guest_ran(uint32_t tick) {
    const auto start = std::chrono::steady_clock::now();
    while (guest_ran_through() < tick) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
            std::fprintf(stderr, "host gave up waiting for the guest to run sim=%u\n", tick);
            return;
        }
        psx_netplay_pump();
        psx_netplay_wait_recv(2);
    }
    std::fprintf(stderr, "host saw the guest run sim=%u\n", tick);
}

using netplay_digests::digests;
using netplay_digests::expect_equal_where_both;

}  // namespace netplay_match

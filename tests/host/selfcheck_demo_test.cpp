// The determinism self-check on the built-in demo: a window with the
// injected fault reports one cold mismatch at span/2 and still passes
// (save, three replays and their comparisons all hold on the real machine);
// a build that writes host time into guest RAM at every frame end fails.
// On the demo game with changing input, running its translated code or
// interpreting it, every window's replays reach the states the live run
// reached from the same snapshot: loading a snapshot and running on is the
// run that made it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/temp_dir.h"
#include "e2e_util.h"
#include "host/host_session.h"
#include "netplay/netplay_selfcheck.h"
#include "psx_memory.h"

namespace {

namespace fs = std::filesystem;

using e2e::kBinary;

SelfcheckMachine g_time_machine;

// The real machine, except that every digest first stores the host's
// monotonic nanoseconds into a guest RAM word the demo never uses.
void digests_with_host_time(const CPUState* cpu, SelfcheckRecord* out) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint32_t t = uint32_t(ts.tv_nsec) ^ uint32_t(ts.tv_sec);
    std::memcpy(g_psx_ram + 0x1FF000, &t, sizeof t);
    g_selfcheck_real_machine.digests(cpu, out);
}

std::string run_demo(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& env,
                     bool host_time, const fs::path& disc = kBinary / "demo" / "demo.cue",
                     int last_frame = 1000) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open((dir / "run.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        if (::chdir(dir.c_str()) != 0) _exit(120);
        for (const char* v :
             {"DISPLAY", "PSX_HOLD_PADS", "PSX_BIOS_HLE", "PSX_FORCE_INTERP", "PSX_HLE_SCHEDULER"})
            ::unsetenv(v);
        ::setenv("TESSARY_NO_MESSAGE_BOXES", "1", 1);
        ::setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
        ::setenv("PSX_BENCH_WINDOW", ("60:" + std::to_string(last_frame)).c_str(), 1);
        ::setenv("PSX_BENCH_EXIT", "1", 1);
        ::setenv("PSX_RB_SELFCHECK", "1", 1);
        ::setenv("PSX_RB_SELFCHECK_SPAN", "16", 1);
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        if (host_time) {
            g_time_machine = g_selfcheck_real_machine;
            g_time_machine.digests = digests_with_host_time;
            selfcheck_set_machine(&g_time_machine);
        }
        std::vector<std::string> args{"tessary",    "--headless",
                                      "--renderer", "software",
                                      "--bios",     (kBinary / "bios" / "openbios.bin").string(),
                                      "--disc",     disc.string(),
                                      "--memcard-dir", dir.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::exit(host_main(int(args.size()), argv.data()));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(dir / "run.log");
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_TRUE(WIFEXITED(status)) << ss.str();
    return ss.str();
}

TEST(SelfcheckDemo, FaultWindowPassesAndHostTimeInRamFails) {
    test_common::TempDir dir("selfcheck-demo");
    const std::string fault = run_demo(dir.path(), {{"PSX_RB_SELFCHECK_FAULT", "1"}}, false);
    EXPECT_NE(fault.find("tessary: selfcheck enabled interval=600 span=16 fault=1"), std::string::npos)
        << fault;
    EXPECT_NE(fault.find("tessary: selfcheck win#1 fault injected idx=8"), std::string::npos) << fault;
    EXPECT_NE(
        fault.find("tessary: selfcheck win#1 PASS warm-resim(#2vs#3) 16/16; cold(#1vs#2) mismatched=1/16;"),
        std::string::npos)
        << fault;
    EXPECT_NE(fault.find("cold(#1vs#2) mismatched=1/16; restore-drift 0/16"), std::string::npos) << fault;
    EXPECT_EQ(fault.find(" FAIL "), std::string::npos) << fault;
    // The real blob has a size; the replays' starts carry cycles, host frame
    // and the overlay loader's state; the counted replays start alike.
    EXPECT_TRUE(std::regex_search(
        fault, std::regex("tessary: selfcheck win#1 snap boundary=[0-9]+ pc=0x[0-9a-f]{8} bytes=[1-9][0-9]* "
                          "span=16 csv=[0-9]+ host_f=[0-9]+")))
        << fault;
    EXPECT_TRUE(std::regex_search(
        fault, std::regex("tessary: selfcheck win#1 replay#1 begin pc=0x[0-9a-f]{8} span=16 post_load "
                          "core=[0-9a-f]{8} ram=[0-9a-f]{8} cpu=[0-9a-f]{8} clk=[0-9a-f]{8} cyc=[1-9][0-9]* "
                          "host_f=[0-9]+ ovl=[0-9]+ freeze=1\n")))
        << fault;
    EXPECT_NE(fault.find("tessary: selfcheck win#1 load ambient pre pass=0 via="), std::string::npos)
        << fault;
    EXPECT_EQ(fault.find("post_load MISMATCH"), std::string::npos) << fault;

    const std::string timed = run_demo(dir.path(), {}, true);
    EXPECT_NE(timed.find("tessary: selfcheck win#1 FAIL warm-resim(#2vs#3) mismatched=16/16 first_idx=0;"),
              std::string::npos)
        << timed;
}

TEST(SelfcheckDemo, TheGameReplaysEveryWindowAsTheLiveRunPlayedIt) {
    const fs::path game = kBinary / "demo" / "game.cue";
    if (!fs::exists(game)) GTEST_SKIP() << "demo game disc not built";
    // Its translated code, and every game function interpreted (where the
    // snapshot's resume address is the interpreter's own).
    const struct {
        const char *mode;
        std::vector<std::pair<std::string, std::string>> env;
    } modes[] = {{"translated", {}}, {"interpreted", {{"PSX_FORCE_INTERP", "1"}}}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.mode);
        test_common::TempDir dir("selfcheck-game");
        std::vector<std::pair<std::string, std::string>> env{{"PSX_RB_SELFCHECK_INTERVAL", "120"},
                                                              {"PSX_RB_SELFCHECK_SPAN", "32"},
                                                              {"PSX_RB_SELFCHECK_PRIME", "0"},
                                                              {"PSX_RB_SELFCHECK_MASH", "1"}};
        env.insert(env.end(), m.env.begin(), m.env.end());
        const std::string out = run_demo(dir.path(), env, false, game, 1250);
        // Windows start from frame 900 and take 128 frames, 120 apart.
        int windows = 0;
        for (size_t at = out.find("tessary: selfcheck win#"); at != std::string::npos;
             at = out.find("tessary: selfcheck win#", at + 1)) {
            const std::string line = out.substr(at, out.find('\n', at) - at);
            if (line.find(" PASS ") == std::string::npos && line.find(" FAIL ") == std::string::npos)
                continue;
            ++windows;
            EXPECT_NE(
                line.find(" PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=0/32; restore-drift 0/32"),
                std::string::npos)
                << line;
        }
        EXPECT_GE(windows, 2) << out;
        EXPECT_EQ(out.find("aborted"), std::string::npos) << out;
    }
}

}  // namespace

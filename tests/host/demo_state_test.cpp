// The machine's whole state after 600 frames of the built-in demo, section by
// section, in the modes that must reach the same state: the translated run
// with and without idle skipping, and the interpreted run with and without
// it. Each run happens in a child that calls the host's entry; when frame
// 600 ends the child captures a raw state blob and writes one line per
// section (id, length, CRC-32). The lines are compared between the modes and
// with the committed record of the same runs (tests/fixtures/demo/
// demo_state_600.txt), so a change of speed that changes what the guest sees
// shows up here, in the section that moved.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/crc32.h"
#include "core/core_debug_hooks.h"
#include "e2e_util.h"
#include "host/host_session.h"
#include "host/savestate_blob.h"
#include "host_test_util.h"

namespace {

namespace fs = std::filesystem;
using host_test::ScratchDir;

using e2e::kBinary;
using e2e::kBootRom;
using e2e::kDemoCue;
const fs::path kRecord = fs::path(TESSARY_FIXTURE_DIR) / "demo" / "demo_state_600.txt";
constexpr int kLastSavedFrame = 600;

std::string g_digest_path;

// One line per section of a raw blob: "id length crc".
std::string section_lines(const uint8_t* data, size_t len) {
    std::string out;
    size_t at = BOOT_STATE_HEADER_BYTES;
    while (at + BOOT_STATE_SECTION_HEAD_BYTES <= len) {
        BootStateSectionHead h;
        std::memcpy(&h, data + at, sizeof h);
        at += BOOT_STATE_SECTION_HEAD_BYTES;
        if (h.length > len - at) return out + "truncated\n";
        char line[64];
        std::snprintf(line, sizeof line, "%u %llu %08x\n", h.id, (unsigned long long)h.length,
                      crc32_compute(data + at, size_t(h.length)));
        out += line;
        at += size_t(h.length);
    }
    return out;
}

void write_state_digest() {
    FILE* f = std::fopen(g_digest_path.c_str(), "w");
    if (!f) return;
    uint8_t* data = nullptr;
    size_t len = 0;
    if (debug_cpu_ptr && boot_state_save_buffer_raw(debug_cpu_ptr, 0, 0, &data, &len)) {
        std::fputs(section_lines(data, len).c_str(), f);
        std::free(data);
    } else {
        std::fputs("no blob\n", f);
    }
    std::fclose(f);
}

struct StateRun {
    int status = -1;
    std::string output;
    std::string digest;
};

// Runs the demo to frame 600 in a child with the extra environment.
StateRun run_to_frame_600(const ScratchDir& dir, const std::string& tag,
                          const std::vector<std::pair<std::string, std::string>>& env) {
    StateRun r;
    const fs::path digest = dir / (tag + ".state");
    const fs::path log = dir / (tag + ".log");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        if (::chdir(dir.path().c_str()) != 0) _exit(120);
        for (const char* v : {"DISPLAY", "SDL_VIDEODRIVER", "PSX_BIOS_HLE", "PSX_BIOS_HLE_KEEP_INTRO",
                              "PSX_FORCE_INTERP", "PSX_HOLD_PADS", "PSX_SHELLWIN_INTERP", "PSX_HLE_SCHEDULER",
                              "PSX_IDLE_SKIP", "PSX_IDLE_SKIP_EXT"})
            ::unsetenv(v);
        ::setenv("TESSARY_NO_MESSAGE_BOXES", "1", 1);
        ::setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
        ::setenv("PSX_BENCH_WINDOW", ("60:" + std::to_string(kLastSavedFrame)).c_str(), 1);
        ::setenv("PSX_BENCH_EXIT", "1", 1);
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        g_digest_path = digest.string();
        std::atexit(write_state_digest);
        std::vector<std::string> args{"tessary",         "--headless",     "--bios",
                                      kBootRom.string(), "--disc",         kDemoCue.string(),
                                      "--memcard-dir",   dir.path().string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::exit(host_main(int(args.size()), argv.data()));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.output = host_test::read_file(log);
    r.digest = host_test::read_file(digest);
    return r;
}

// The committed record: "[mode]" lines, each followed by its section lines.
std::map<std::string, std::string> read_record() {
    std::map<std::string, std::string> modes;
    std::istringstream in(host_test::read_file(kRecord));
    std::string line, mode;
    while (std::getline(in, line)) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            mode = line.substr(1, line.size() - 2);
            continue;
        }
        if (!mode.empty() && !line.empty()) modes[mode] += line + "\n";
    }
    return modes;
}

TEST(DemoState, Frame600StateIsTheSameWithAndWithoutIdleSkipping) {
    if (!fs::exists(kDemoCue) || !fs::exists(kBootRom)) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    const std::map<std::string, std::string> record = read_record();
    struct Mode {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
    };
    const Mode modes[] = {
        {"translated", {}},
        {"translated+idle", {{"PSX_IDLE_SKIP", "1"}}},
        {"interpreted", {{"PSX_FORCE_INTERP", "1"}}},
        {"interpreted+idle", {{"PSX_FORCE_INTERP", "1"}, {"PSX_IDLE_SKIP", "1"}}},
    };
    std::map<std::string, std::string> got;
    for (const Mode& m : modes) {
        StateRun run = run_to_frame_600(dir, m.name, m.env);
        ASSERT_EQ(run.status, 0) << m.name << "\n" << run.output;
        EXPECT_NE(run.output.find("[BENCH] self_exit=normal frame=600"), std::string::npos) << run.output;
        ASSERT_NE(run.digest.find("\n"), std::string::npos) << m.name << ": " << run.digest;
        got[m.name] = run.digest;
    }
    // Idle skipping only jumps over time the guest could not observe.
    EXPECT_EQ(got["translated+idle"], got["translated"]);
    EXPECT_EQ(got["interpreted+idle"], got["interpreted"]);
    // The same state as the committed record of these runs.
    ASSERT_EQ(record.count("translated"), 1u) << "no record in " << kRecord;
    ASSERT_EQ(record.count("interpreted"), 1u) << "no record in " << kRecord;
    EXPECT_EQ(got["translated"], record.at("translated"));
    EXPECT_EQ(got["interpreted"], record.at("interpreted"));
}

}  // namespace

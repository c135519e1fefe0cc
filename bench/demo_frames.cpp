// Whole-program speed of the two demo discs, one row per way of running
// them, in one table: the cube demo over frames 60-600 and the demo game
// over frames 600-1200 (its attract demo: the 3D level with its HUD, XA
// music and sound effects), run headless as the player's program runs them,
// translated and interpreted (PSX_FORCE_INTERP) with idle skipping off and
// on (PSX_IDLE_SKIP); the demo game with the debug server's phase sampler;
// and the demo game windowed at 1x on the software renderer, paced to the
// console's rate, for the CPU it costs per emulated second.
//
// One run is one child process. Its time is the wall clock of the benchmark
// window from the program's "[BENCH]" line. Counters: fps and x_real_time
// of the window, and cpu_per_emulated_s, the child's user plus system time
// (start-up included) over the emulated seconds it ran. The last row,
// summary, sets the rows' figures against each other: translated over
// interpreted, and idle skipping on over off, for both discs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "../tests/common/xvfb.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

struct DemoFramesRow {
    const char *name;
    const char *stem;  // disc under build/demo
    int first, last;   // benchmark window, in frames
    bool interpret, idle_skip;
    int debug_port;  // > 0: the debug server and its 1 kHz phase sampler run
    bool windowed;   // software renderer in a window on a virtual X server, paced at 1x
};

const DemoFramesRow kDemoFramesRows[] = {
    {"cube_translated", "demo", 60, 600, false, false, 0, false},
    {"cube_interpreted", "demo", 60, 600, true, false, 0, false},
    {"cube_translated_idle_skip", "demo", 60, 600, false, true, 0, false},
    {"cube_interpreted_idle_skip", "demo", 60, 600, true, true, 0, false},
    {"game_translated", "game", 600, 1200, false, false, 0, false},
    {"game_interpreted", "game", 600, 1200, true, false, 0, false},
    {"game_translated_idle_skip", "game", 600, 1200, false, true, 0, false},
    {"game_interpreted_idle_skip", "game", 600, 1200, true, true, 0, false},
    {"game_translated_phase_sampler", "game", 600, 1200, false, false, 43917, false},
    {"game_windowed_software_1x", "game", 60, 3660, false, false, 0, true},
};

// Real-time factor of every row that ran, for the summary.
std::map<std::string, double> &demo_frames_results() {
    static std::map<std::string, double> results;
    return results;
}

double children_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void run_demo_frames_row(benchmark::State &state, const DemoFramesRow &row) {
    const fs::path bin(TESSARY_BINARY_DIR);
    const fs::path cue = bin / "demo" / (std::string(row.stem) + ".cue");
    const fs::path cards = fs::temp_directory_path() / ("tessary_bench_cards_" + std::to_string(::getpid()));
    std::unique_ptr<test_common::Xvfb> x;
    if (row.windowed) {
        x = std::make_unique<test_common::Xvfb>("1280x1024x24");
        if (!x->ok()) {
            state.SkipWithError("Xvfb could not start");
            return;
        }
    }
    for (auto _ : state) {
        PlatProcessOptions o;
        o.argv = {(bin / "tessary").string(),
                  row.windowed ? "--no-launcher" : "--headless",
                  "--bios",
                  (bin / "bios" / "openbios.bin").string(),
                  "--disc",
                  cue.string(),
                  "--memcard-dir",
                  cards.string()};
        if (row.windowed)
            o.argv.insert(o.argv.end(),
                          {"--renderer", "software", "--game", (bin / "demo" / "game.toml").string()});
        if (row.debug_port > 0) {
            o.argv.push_back("--debug-port");
            o.argv.push_back(std::to_string(row.debug_port));
        }
        o.extra_env = {{"TESSARY_NO_MESSAGE_BOXES", "1"},
                       {"PSX_RUNTIME_PERF_DIAG", "1"},
                       {"PSX_BENCH_WINDOW", std::to_string(row.first) + ":" + std::to_string(row.last)},
                       {"PSX_BENCH_EXIT", "1"},
                       {"PSX_FORCE_INTERP", row.interpret ? "1" : "0"},
                       {"PSX_IDLE_SKIP", row.idle_skip ? "1" : "0"},
                       {"DISPLAY", x ? x->display() : std::string()},
                       {"SDL_VIDEODRIVER", "x11"},
                       {"SDL_AUDIODRIVER", "dummy"}};
        o.timeout_ms = 600000;
        PlatProcessResult r;
        const double cpu_before = children_cpu_seconds();
        plat_process_run(o, &r);
        const double cpu = children_cpu_seconds() - cpu_before;
        const size_t at = r.output.find("[BENCH] window=");
        int a = 0, b = 0, frames = 0;
        double wall_ms = 0;
        if (!r.started || r.exit_code != 0 || at == std::string::npos ||
            std::sscanf(r.output.c_str() + at, "[BENCH] window=%d:%d frames=%d wall_ms=%lf", &a, &b, &frames,
                        &wall_ms) != 4 ||
            wall_ms <= 0 || frames <= 0) {
            state.SkipWithError(("the run of " + cue.string() + " gave no [BENCH] line").c_str());
            break;
        }
        state.SetIterationTime(wall_ms / 1000.0);
        const double x_real_time = frames * 1000.0 / wall_ms / 60.0;
        state.counters["frames"] = frames;
        state.counters["fps"] = frames * 1000.0 / wall_ms;
        state.counters["x_real_time"] = x_real_time;
        // The process ran up to the window's last frame, at 60 frames per
        // emulated second.
        state.counters["cpu_per_emulated_s"] = cpu / (row.last / 60.0);
        demo_frames_results()[row.name] = x_real_time;
    }
    std::error_code ec;
    fs::remove_all(cards, ec);
}

// Ratios of the rows above (those that ran).
void demo_frames_summary(benchmark::State &state) {
    const auto &res = demo_frames_results();
    auto ratio = [&](const char *name, const char *over, const char *under) {
        const auto a = res.find(over), b = res.find(under);
        if (a != res.end() && b != res.end() && b->second > 0) state.counters[name] = a->second / b->second;
    };
    for (auto _ : state) {
        ratio("game_translated_over_interpreted", "game_translated", "game_interpreted");
        ratio("cube_translated_over_interpreted", "cube_translated", "cube_interpreted");
        ratio("game_translated_idle_skip_gain", "game_translated_idle_skip", "game_translated");
        ratio("game_interpreted_idle_skip_gain", "game_interpreted_idle_skip", "game_interpreted");
        ratio("cube_translated_idle_skip_gain", "cube_translated_idle_skip", "cube_translated");
        ratio("cube_interpreted_idle_skip_gain", "cube_interpreted_idle_skip", "cube_interpreted");
        state.SetIterationTime(1e-9);
    }
}

[[maybe_unused]] const bool kDemoFramesRegistered = [] {
    for (const DemoFramesRow &row : kDemoFramesRows)
        benchmark::RegisterBenchmark(row.name, run_demo_frames_row, row)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("summary", demo_frames_summary)->UseManualTime()->Iterations(1);
    return true;
}();

}  // namespace

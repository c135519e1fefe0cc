// The cube demo's frame rate as a whole process: the headless command of
// scripts/demo with TESSARY_DEMO_DISC=demo (frameshot over
// build/demo/demo.cue with the benchmark window of frames 60 to 600 and its
// self-exit), run translated and interpreted, each with idle skipping off
// and on. Every iteration starts the program afresh; the time is the
// program's own window (wall clock of frames 60..600, start-up excluded),
// reported as frames per second and as a multiple of the console's 60
// frames per second.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFirstFrame = 60, kLastFrame = 600;

// Frames and wall milliseconds of the "[BENCH] window=" line, false if absent.
bool parse_window(const std::string &out, double *frames, double *wall_ms) {
    const size_t at = out.find("[BENCH] window=");
    if (at == std::string::npos) return false;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    const size_t f = line.find("frames="), w = line.find("wall_ms=");
    if (f == std::string::npos || w == std::string::npos) return false;
    *frames = std::strtod(line.c_str() + f + 7, nullptr);
    *wall_ms = std::strtod(line.c_str() + w + 8, nullptr);
    return *frames > 0 && *wall_ms > 0;
}

void run_demo(benchmark::State &state, std::vector<std::pair<std::string, std::string>> mode) {
    const fs::path build(TESSARY_BINARY_DIR);
    const fs::path program = build / "frameshot", cue = build / "demo" / "demo.cue";
    if (!fs::exists(program) || !fs::exists(cue)) {
        state.SkipWithError("frameshot or the demo disc is not built");
        return;
    }
    const fs::path shot = fs::temp_directory_path() / "tessary_bench_demo_frame.png";
    PlatProcessOptions o;
    o.argv = {program.string(), shot.string(), "--headless", "--disc", cue.string()};
    o.extra_env = {{"TESSARY_NO_MESSAGE_BOXES", "1"},
                   {"PSX_RUNTIME_PERF_DIAG", "1"},
                   {"PSX_BENCH_WINDOW", std::to_string(kFirstFrame) + ":" + std::to_string(kLastFrame)},
                   {"PSX_BENCH_EXIT", "1"},
                   {"DISPLAY", ""},
                   {"PSX_FORCE_INTERP", "0"},
                   {"PSX_IDLE_SKIP", "0"}};
    for (auto &m : mode)
        for (auto &e : o.extra_env)
            if (e.first == m.first) e.second = m.second;
    o.timeout_ms = 600000;
    double frames = 0, total_ms = 0;
    for (auto _ : state) {
        PlatProcessResult r;
        if (!plat_process_run(o, &r)) {
            state.SkipWithError(("the demo did not run: " + r.error + r.output.substr(0, 200)).c_str());
            return;
        }
        double f = 0, ms = 0;
        if (!parse_window(r.output, &f, &ms)) {
            state.SkipWithError("no [BENCH] window line");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        frames += f;
        total_ms += ms;
    }
    if (total_ms > 0) {
        state.counters["frames_per_s"] = frames / (total_ms / 1000.0);
        state.counters["x_real_time"] = frames / 60.0 / (total_ms / 1000.0);
    }
}

void BM_DemoTranslated(benchmark::State &s) { run_demo(s, {}); }
void BM_DemoTranslatedIdleSkip(benchmark::State &s) { run_demo(s, {{"PSX_IDLE_SKIP", "1"}}); }
void BM_DemoInterpreted(benchmark::State &s) { run_demo(s, {{"PSX_FORCE_INTERP", "1"}}); }
void BM_DemoInterpretedIdleSkip(benchmark::State &s) {
    run_demo(s, {{"PSX_FORCE_INTERP", "1"}, {"PSX_IDLE_SKIP", "1"}});
}

BENCHMARK(BM_DemoTranslated)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DemoTranslatedIdleSkip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DemoInterpreted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DemoInterpretedIdleSkip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Whole-program frame rates of the two demo discs, run headless as the
// player's program runs them: the cube demo over frames 60-600, and the
// demo game over frames 600-1200, where it plays its attract demo (the 3D
// level with its HUD, XA music and sound effects). Each is run translated
// and interpreted (PSX_FORCE_INTERP), with idle skipping off and on
// (PSX_IDLE_SKIP). One run is one child process; its
// time is the wall clock of the benchmark window from the program's
// "[BENCH]" line, and the counter fps is the window's frames per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

// debug_port > 0 starts the debug server on it, and with it the 1 kHz phase
// sampler thread, to measure what the sampler costs the emulation thread.
void run_disc(benchmark::State& state, const char* stem, int first, int last, bool interpret, bool idle_skip,
              int debug_port = 0) {
    const fs::path bin(TESSARY_BINARY_DIR);
    const fs::path cue = bin / "demo" / (std::string(stem) + ".cue");
    const fs::path cards = fs::temp_directory_path() / ("tessary_bench_cards_" + std::to_string(::getpid()));
    for (auto _ : state) {
        PlatProcessOptions o;
        o.argv = {(bin / "tessary").string(),
                  "--headless",
                  "--bios",
                  (bin / "bios" / "openbios.bin").string(),
                  "--disc",
                  cue.string(),
                  "--memcard-dir",
                  cards.string()};
        if (debug_port > 0) {
            o.argv.push_back("--debug-port");
            o.argv.push_back(std::to_string(debug_port));
        }
        o.extra_env = {{"TESSARY_NO_MESSAGE_BOXES", "1"},
                       {"PSX_RUNTIME_PERF_DIAG", "1"},
                       {"PSX_BENCH_WINDOW", std::to_string(first) + ":" + std::to_string(last)},
                       {"PSX_BENCH_EXIT", "1"},
                       {"PSX_FORCE_INTERP", interpret ? "1" : "0"},
                       {"PSX_IDLE_SKIP", idle_skip ? "1" : "0"}};
        o.timeout_ms = 600000;
        PlatProcessResult r;
        plat_process_run(o, &r);
        const size_t at = r.output.find("[BENCH] window=");
        int a = 0, b = 0, frames = 0;
        double wall_ms = 0;
        if (!r.started || r.exit_code != 0 || at == std::string::npos ||
            std::sscanf(r.output.c_str() + at, "[BENCH] window=%d:%d frames=%d wall_ms=%lf", &a, &b, &frames,
                        &wall_ms) != 4 ||
            wall_ms <= 0) {
            state.SkipWithError(("the run of " + cue.string() + " gave no [BENCH] line").c_str());
            break;
        }
        state.SetIterationTime(wall_ms / 1000.0);
        state.counters["frames"] = frames;
        state.counters["fps"] = frames * 1000.0 / wall_ms;
        state.counters["x_real_time"] = frames * 1000.0 / wall_ms / 60.0;
    }
    std::error_code ec;
    fs::remove_all(cards, ec);
}

BENCHMARK_CAPTURE(run_disc, demo_translated, "demo", 60, 600, false, false)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_disc, demo_interpreted, "demo", 60, 600, true, false)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_disc, game_translated, "game", 600, 1200, false, false)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_disc, game_interpreted, "game", 600, 1200, true, false)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_disc, demo_translated_idle_skip, "demo", 60, 600, false, true)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_disc, demo_interpreted_idle_skip, "demo", 60, 600, true, true)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_disc, game_translated_idle_skip, "game", 600, 1200, false, true)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_disc, game_interpreted_idle_skip, "game", 600, 1200, true, true)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_disc, game_translated_phase_sampler, "game", 600, 1200, false, false, 43917)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The launch commit of a mods selection on the runtime fixture with a small
// disc image: the full path (disc hash, preparation, resolution,
// installation) against the reuse of the plan the launcher prepared.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mods/mod_runtime.h"

namespace {

namespace fs = std::filesystem;

struct LaunchCommitFixture {
    fs::path dir;
    fs::path root;
    fs::path disc;
    LaunchCommitFixture() {
        dir = fs::temp_directory_path() / ("tessary-bench-launch-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        root = dir / "mods";
        fs::copy(fs::path(TESSARY_FIXTURE_DIR) / "mods" / "runtime" / "basic", root, fs::copy_options::recursive);
        // 16 MiB, the size of a short data track.
        disc = dir / "disc.bin";
        std::ofstream(disc, std::ios::binary) << std::string(16u << 20, '\x5A');
        std::string error;
        if (!TessaryV4::mod_runtime_initialize(root, "A:B C", 0x80010000u, {}, &error)) throw error;
    }
    ~LaunchCommitFixture() { fs::remove_all(dir); }
};

// Commits without a prepared plan: with the disc (argument 1) every commit
// hashes it; without (0) it prepares, resolves and installs.
void BM_LaunchCommitFull(benchmark::State& state) {
    LaunchCommitFixture f;
    std::string error;
    const fs::path disc = state.range(0) ? f.disc : fs::path{};
    for (auto _ : state) {
        if (!TessaryV4::mod_runtime_commit(disc, &error, true)) state.SkipWithError(error.c_str());
    }
}
BENCHMARK(BM_LaunchCommitFull)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The launch after the launcher prepared the selection: the commit reuses
// the prepared plan (the preparation itself is not timed).
void BM_LaunchCommitPrepared(benchmark::State& state) {
    LaunchCommitFixture f;
    std::string error;
    TessaryV4::ModPrepareProgress go = [](float, const std::string&) { return true; };
    const auto hashes = TessaryV4::mod_runtime_counter("startup.disc_hash");
    for (auto _ : state) {
        state.PauseTiming();
        TessaryV4::mod_runtime_prepare_for_launcher({}, &error, go);
        state.ResumeTiming();
        if (!TessaryV4::mod_runtime_commit({}, &error, true)) state.SkipWithError(error.c_str());
    }
    state.counters["reuses"] = static_cast<double>(TessaryV4::mod_runtime_counter("startup.plan_reuse"));
    state.counters["disc_hashes"] =
        static_cast<double>(TessaryV4::mod_runtime_counter("startup.disc_hash") - hashes);
}
BENCHMARK(BM_LaunchCommitPrepared)->Unit(benchmark::kMillisecond);

}  // namespace

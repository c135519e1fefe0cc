// Loading state.toml at its caps (8 MiB, lines of 64 KiB, the parser's work
// budget): the shapes a file that large can take, each either read whole or
// refused before parsing, with the time a load takes either way. The
// shape of the report that took the parser 73 s (32 lines of 64 KB arrays
// of one-character texts) is among them, and a real selection of many
// features for scale.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "mods/mod_package_manager.h"

namespace {

namespace fs = std::filesystem;

fs::path state_bench_scratch() {
    static fs::path dir = [] {
        char tmpl[] = "/tmp/tessary-state-bench-XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made) std::abort();
        return fs::path(made);
    }();
    return dir;
}

// Up to `count` lines from `line(i)`, until the next would pass `bytes`.
template <class F>
std::string state_lines(std::size_t bytes, int count, F&& line) {
    std::string text = "format_version = 2\n";
    for (int i = 0; i < count; ++i) {
        const std::string next = line(i);
        if (text.size() + next.size() > bytes) break;
        text += next;
    }
    return text;
}

std::string feature_record(int i) {
    const std::string id = "pkg" + std::to_string(i);
    return "\n[[feature]]\npackage_id = \"" + id + "\"\nid = \"main\"\nenabled = true\n" +
           "[feature.values]\n\"speed\" = \"2\"\n[feature.resources]\npack = \"/home/player/packs/" + id +
           "\"\n";
}

std::string state_shape(int shape) {
    constexpr std::size_t kCap = 8u << 20;
    switch (shape) {
        case 0:  // the report's file: 32 lines of 64 KB string arrays
            return state_lines(2200000, 1 << 30, [](int i) {
                std::string l = "k" + std::to_string(i) + " = [";
                while (l.size() + 6 < 65500) l += "\"a\",";
                return l + "]\n";
            });
        case 1:  // long texts at the line cap, to the size cap
            return state_lines(kCap, 1 << 30, [](int i) {
                return "\"k" + std::to_string(i) + "\" = \"" + std::string(65000, 'x') + "\"\n";
            });
        case 2:  // long texts, as many as the work budget takes
            return state_lines(2300000, 1 << 30, [](int i) {
                return "\"k" + std::to_string(i) + "\" = \"" + std::string(65000, 'x') + "\"\n";
            });
        case 3:  // feature records with values and resources, to the size cap
            return state_lines(kCap, 1 << 30, feature_record);
        case 4:  // 3500 such records, near the work budget
            return state_lines(kCap, 3500, feature_record);
        default:  // 400 such records: a large real selection
            return state_lines(kCap, 400, feature_record);
    }
}

void BM_StateAtTheCaps(benchmark::State& state) {
    static const char* const kNames[] = {
        "report: 32 lines of 64 KB arrays", "8 MiB of 64 KB texts", "2.3 MB of 64 KB texts",
        "8 MiB of feature records",         "3500 feature records", "400 feature records"};
    const int shape = int(state.range(0));
    const fs::path root = state_bench_scratch() / ("shape" + std::to_string(shape));
    fs::create_directories(root);
    const std::string text = state_shape(shape);
    std::ofstream(root / "state.toml", std::ios::binary | std::ios::trunc) << text;
    bool loaded = false;
    for (auto _ : state) {
        TessaryV4::ModPackageManager store(root);
        loaded = store.load_state();
        benchmark::DoNotOptimize(store.selections.size());
    }
    state.SetLabel(std::string(kNames[shape]) + (loaded ? ", read" : ", refused"));
    state.counters["file_bytes"] = double(text.size());
}
BENCHMARK(BM_StateAtTheCaps)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

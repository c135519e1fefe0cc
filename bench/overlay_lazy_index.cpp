// The lazy manifest index lookup a dispatch miss in overlay space makes:
// finding a function by physical address among 65,536 indexed functions
// (64 modules of 1,024 functions each, scanned from a cache folder).

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "native/overlay_cache_index.h"
#include "native/overlay_cache_names.h"

namespace fs = std::filesystem;

namespace {

constexpr int kModules = 64;
constexpr int kPerModule = 1024;
constexpr uint32_t kFirst = 0x80010000u;
constexpr uint32_t kStride = 0x40u;

void build_index_once() {
    static bool built = false;
    if (built) return;
    const fs::path root = fs::temp_directory_path() / ("tessary_bench_ovl_" + std::to_string(getpid()));
    fs::remove_all(root);
    char dir[768];
    overlay_cache_tag_dir(dir, sizeof dir, root.c_str(), "GAME", "gcc", 0);
    fs::create_directories(dir);
    for (fs::path p = dir; p.string().size() >= root.string().size(); p = p.parent_path())
        chmod(p.c_str(), 0700);
    // The ABI marker keeps the scan from loading the (empty) module files.
    std::ofstream(std::string(dir) + "/.abi_00000023.ok");
    for (int m = 0; m < kModules; ++m) {
        uint32_t base = kFirst + uint32_t(m) * kPerModule * kStride;
        char name[64];
        snprintf(name, sizeof name, "%08X_%08X", base & 0x1FFFF000u, uint32_t(m));
        std::ofstream(std::string(dir) + "/" + name + ".dll");
        std::ofstream man(std::string(dir) + "/" + name + ".ranges");
        for (int i = 0; i < kPerModule; ++i) {
            uint32_t a = base + uint32_t(i) * kStride;
            char line[80];
            snprintf(line, sizeof line, "F %08X 0\nR %08X 40\n", a, a);
            man << line;
        }
    }
    overlay_cache_configure(root.c_str(), "GAME", 0);
    scan_cache_dir();
    fs::remove_all(root);
    if (overlay_lazy_record_count() != kModules * kPerModule) {
        std::fprintf(stderr, "tessary: indexed %d functions\n", overlay_lazy_record_count());
        std::abort();
    }
    built = true;
}

void BM_LazyIndexFind(benchmark::State &state) {
    build_index_once();
    uint32_t i = 0;
    int64_t found = 0;
    for (auto _ : state) {
        // A multiplicative walk over all functions, so successive lookups
        // land in unrelated buckets.
        uint32_t k = (i++ * 40503u) & (kModules * kPerModule - 1);
        int r = overlay_lazy_find((kFirst & 0x1FFFFFFFu) + k * kStride);
        benchmark::DoNotOptimize(r);
        found += r >= 0;
    }
    if (found != int64_t(state.iterations())) state.SkipWithError("a function was not found");
}
BENCHMARK(BM_LazyIndexFind);

void BM_LazyIndexMiss(benchmark::State &state) {
    build_index_once();
    uint32_t i = 0;
    for (auto _ : state) {
        uint32_t k = (i++ * 40503u) & (kModules * kPerModule - 1);
        benchmark::DoNotOptimize(overlay_lazy_find((kFirst & 0x1FFFFFFFu) + k * kStride + 4));
    }
}
BENCHMARK(BM_LazyIndexMiss);

}  // namespace

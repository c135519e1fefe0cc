// One HD movie lookup as every present makes it while a movie plays: the
// tracking pass around the current frame (at most 20 signature compares)
// on a 320 x 240 picture, with the HD image already shown. Counts heap
// allocations in the timed loop, which must stay at zero.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../tests/textures/hd_png_fixture.h"
#include "alloc_count.h"
#include "textures/fmv_hd.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMovieW = 320, kMovieH = 240, kFrames = 40, kGrid = 32;

uint32_t grey(int f, int x, int y) { return uint32_t((f * 5 + x / 10 + y / 8) & 255); }

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}

// A movie of 40 frames with 32 x 32 signatures, written beside its images.
struct Movie {
    fs::path root;
    Movie() {
        root = fs::temp_directory_path() / ("tessary-bench-fmv-" + std::to_string(getpid()));
        fs::remove_all(root);
        const fs::path dir = root / "m";
        // A version 2 index has no sector timeline, so every frame of the
        // tracking window takes part in the comparison (the worst case).
        std::string index = "FMVHD002";
        for (uint32_t v : {uint32_t(kFrames), uint32_t(kGrid), uint32_t(kGrid), 1u, 0u, 1u, uint32_t(kMovieW),
                           uint32_t(kMovieH), uint32_t(kMovieW), uint32_t(kMovieH), 0u, 0u})
            put32(index, v);
        for (int f = 0; f < kFrames; ++f)
            for (int r = 0; r < kGrid; ++r)
                for (int c = 0; c < kGrid; ++c) {
                    uint64_t sum = 0, n = 0;
                    for (int y = r * kMovieH / kGrid; y < (r + 1) * kMovieH / kGrid; ++y)
                        for (int x = c * kMovieW / kGrid; x < (c + 1) * kMovieW / kGrid; ++x, ++n)
                            sum += grey(f, x, y);
                    index.push_back(char(sum / n));
                }
        hd_png_fixture::write_file(dir / "index.bin", index);
        for (int f = 0; f < kFrames; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "%06d.png", f);
            hd_png_fixture::write_png(dir / "frames" / name, 64, 64, uint8_t(f));
        }
        hd_png_fixture::write_file(root / "liste.txt", "m\n");
        setenv("PSX_FMV_HD_DIR", root.c_str(), 1);
        setenv("PSX_FMV_HD_LEGACY", "1", 1);
    }
    ~Movie() {
        gpu_fmv_hd_shutdown();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void BM_FmvHdTrackingLookup(benchmark::State& state) {
    Movie movie;
    std::vector<uint32_t> px(size_t(kMovieW) * kMovieH);
    const int f = 20;
    for (int y = 0; y < kMovieH; ++y)
        for (int x = 0; x < kMovieW; ++x) {
            const uint32_t g = grey(f, x, y);
            px[size_t(y) * kMovieW + x] = g << 16 | g << 8 | g;
        }
    FmvHdQuery q{};
    q.epoch = 1;
    FmvHdFrame out{};
    // Match once with the full search and wait until the image is decoded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int shown = 0;
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        ++q.frame;
        shown = gpu_fmv_hd_lookup(px.data(), kMovieW, kMovieH, 0, &q, &out);
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!shown) {
        state.SkipWithError("no HD image");
        return;
    }
    // Let the decode threads finish the images requested ahead: their
    // allocations are not the lookup's.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ++q.frame;
    gpu_fmv_hd_lookup(px.data(), kMovieW, kMovieH, 0, &q, &out);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint64_t before = bench_alloc::calls.load();
    for (auto _ : state) {
        ++q.frame;
        ++q.guest_cycle;
        benchmark::DoNotOptimize(gpu_fmv_hd_lookup(px.data(), kMovieW, kMovieH, 0, &q, &out));
    }
    state.counters["allocs"] = double(bench_alloc::calls.load() - before);
}
BENCHMARK(BM_FmvHdTrackingLookup)->Unit(benchmark::kMicrosecond);

}  // namespace

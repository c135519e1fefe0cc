// The frame blend and the flash guard on 640 x 480 and 1920 x 1080 frames:
// time per frame and allocations per frame. The flash guard is measured on
// a steady picture (sampling and the history copy) and on a strobe it keeps
// limiting (every pixel rewritten).

#include <benchmark/benchmark.h>

#include <vector>

#include "alloc_count.h"
#include "launcher/dodero_frame_filters.h"

namespace {

void BM_FrameBlend(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<uint32_t> a(size_t(w) * h, 0xFF204060u), b(size_t(w) * h, 0xFF608020u);
    DoderoFrameBlend* f = dodero_frame_blend_create();
    dodero_frame_blend_apply(f, a.data(), w, h, size_t(w) * 4);
    const auto a0 = bench_alloc::calls.load();
    bool flip = false;
    for (auto _ : state) {
        dodero_frame_blend_apply(f, (flip ? a : b).data(), w, h, size_t(w) * 4);
        flip = !flip;
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_frame"] = double(bench_alloc::calls.load() - a0) / double(state.iterations());
    dodero_frame_blend_destroy(f);
}
BENCHMARK(BM_FrameBlend)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void BM_FlashGuard(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool strobe = state.range(2) != 0;
    std::vector<uint32_t> dark(size_t(w) * h, 0xFF000000u), bright(size_t(w) * h, 0xFFFFFFFFu), frame;
    DoderoFlashGuard* g = dodero_flash_guard_create();
    frame = dark;
    dodero_flash_guard_apply(g, reinterpret_cast<uint8_t*>(frame.data()), w, h, size_t(w) * 4);
    frame.reserve(dark.size());
    const auto a0 = bench_alloc::calls.load();
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        frame = (strobe && flip) ? bright : dark;
        flip = !flip;
        state.ResumeTiming();
        dodero_flash_guard_apply(g, reinterpret_cast<uint8_t*>(frame.data()), w, h, size_t(w) * 4);
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_frame"] = double(bench_alloc::calls.load() - a0) / double(state.iterations());
    dodero_flash_guard_destroy(g);
}
BENCHMARK(BM_FlashGuard)
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The host's per-frame step with no events queued (event pump, menu
// service, gamepad recovery and fast-forward poll) on SDL's dummy video
// driver, and the on-screen display's composition of a message, two
// diagnostics lines and the volume bar. Counts C++ heap allocations per
// frame, which must be zero.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "host/host_events.h"
#include "host/host_osd.h"

#include "alloc_count.h"

namespace {

void set_up_frame_step() {
    static bool done = false;
    if (done) return;
    done = true;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        std::abort();
    }
}

void BM_HostFrameStepNoEvents(benchmark::State& state) {
    set_up_frame_step();
    const std::uint64_t before = bench_alloc::calls.load();
    for (auto _ : state) benchmark::DoNotOptimize(host_frame_step());
    bench_alloc::report_per_frame(state, before);
}
BENCHMARK(BM_HostFrameStepNoEvents);

// Every iteration changes the texts, so both images are rebuilt each frame
// (the worst case; an unchanged display returns its images as they are).
void BM_OsdComposeThreeLinesAndVolume(benchmark::State& state) {
    set_up_frame_step();
    host_osd_reset();
    const std::uint64_t before = bench_alloc::calls.load();
    int n = 0;
    for (auto _ : state) {
        host_osd_push((n & 1) ? "Fast forward: 4.0x (locked)" : "Scanlines on", 2000);
        host_osd_set_diagnostics((n & 1) ? "guest 59.94 Hz" : "guest 60.00 Hz", "audio fill 32.0 ms");
        host_osd_show_volume(n % 101, 2000);
        std::uint32_t* px = nullptr;
        int w = 0, h = 0;
        benchmark::DoNotOptimize(host_osd_image(&px, &w, &h));
        benchmark::DoNotOptimize(host_osd_volume_image(&px, &w, &h));
        benchmark::DoNotOptimize(px);
        ++n;
    }
    bench_alloc::report_per_frame(state, before);
    host_osd_reset();
}
BENCHMARK(BM_OsdComposeThreeLinesAndVolume);

}  // namespace

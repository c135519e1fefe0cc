// Vulkan renderer on Mesa's software Vulkan driver (lavapipe, on a private
// virtual X server): context bring-up until the renderer is ready, at
// internal scales 1x and 4x, and one acquire/release cycle of the staging
// cache once it is warm (no buffer is made after the first round).

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../tests/common/lavapipe.h"
#include "bench_window.h"
#include "gpu/vulkan/vk_backend.h"
#include "gpu/vulkan/vk_renderer.h"
#include "gpu/vulkan/vk_resources.h"
#include "gpu/vulkan/vk_state.h"
#include "vk_window.h"

namespace {

void BM_BringUpToReady(benchmark::State &state) {
    SDL_Window *win = bench_window::lavapipe_window();
    if (!win) {
        state.SkipWithError("no virtual X server, window or lavapipe");
        return;
    }
    vkb_init(bench_window::pattern_vram().data());
    vkb_set_scale(int(state.range(0)));
    bench_window::QuietStdout quiet;
    for (auto _ : state) {
        if (!vk_renderer_init_context(win)) {
            state.SkipWithError("bring-up failed");
            break;
        }
        state.PauseTiming();
        vk_renderer_shutdown();
        state.ResumeTiming();
    }
    vkb_set_scale(1);
}
BENCHMARK(BM_BringUpToReady)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_StagingAcquireRelease(benchmark::State &state) {
    SDL_Window *win = bench_window::lavapipe_window();
    if (!win) {
        state.SkipWithError("no virtual X server, window or lavapipe");
        return;
    }
    vkb_init(bench_window::pattern_vram().data());
    {
        bench_window::QuietStdout quiet;
        if (!vk_renderer_init_context(win)) {
            state.SkipWithError("bring-up failed");
            return;
        }
    }
    VkBuffer b;
    VkDeviceMemory m;
    void *p;
    // Warm-up: the sizes a frame uses are in the cache.
    for (VkDeviceSize size : {VkDeviceSize(4096), VkDeviceSize(65536), VkDeviceSize(1 << 20)}) {
        vk_make_staging(size, &b, &m, &p);
        vk_staging_release(b, m);
    }
    const uint64_t allocs = s_counters.alloc;
    for (auto _ : state) {
        vk_make_staging(VkDeviceSize(state.range(0)), &b, &m, &p);
        benchmark::DoNotOptimize(p);
        vk_staging_release(b, m);
    }
    state.counters["buffers_made"] = double(s_counters.alloc - allocs);
    if (s_counters.alloc != allocs) state.SkipWithError("a buffer was made after warm-up");
    bench_window::QuietStdout quiet;
    vk_renderer_shutdown();
}
BENCHMARK(BM_StagingAcquireRelease)->Arg(2048)->Arg(65536);

}  // namespace

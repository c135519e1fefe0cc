// Vulkan renderer on lavapipe (on a private virtual X server): the full
// read-back of VRAM into the CPU copy at internal scales 1x and 4x: the
// pack pass over the whole scaled image, the copy of the 1 MiB native
// mirror into staging, the queue wait and the copy into the CPU copy.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/common/lavapipe.h"
#include "bench_window.h"
#include "gpu/vulkan/vk_backend.h"
#include "gpu/vulkan/vk_draw.h"
#include "gpu/vulkan/vk_renderer.h"
#include "gpu/vulkan/vk_renderer_sync.h"
#include "gpu/vulkan/vk_state.h"
#include "vk_window.h"

namespace {

void BM_FullReadback(benchmark::State &state) {
    SDL_Window *win = bench_window::lavapipe_window();
    if (!win) {
        state.SkipWithError("no virtual X server, window or lavapipe");
        return;
    }
    vkb_init(bench_window::pattern_vram().data());
    vkb_set_scale(int(state.range(0)));
    {
        bench_window::QuietStdout quiet;
        if (!vk_renderer_init_context(win)) {
            state.SkipWithError("bring-up failed");
            vkb_set_scale(1);
            return;
        }
    }
    const uint64_t wait_before = s_counters.wait_us, reads_before = s_draw_counts.readback;
    for (auto _ : state) {
        s_gpu_dirty = 1;  // as after any drawing
        vk_renderer_sync_cpu();
    }
    const double reads = double(s_draw_counts.readback - reads_before);
    if (reads != double(state.iterations())) state.SkipWithError("a read-back did not run");
    state.counters["queue_wait_ms"] =
        reads > 0 ? double(s_counters.wait_us - wait_before) / reads / 1000.0 : 0.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 512 * 2);
    bench_window::QuietStdout quiet;
    vk_renderer_shutdown();
    vkb_set_scale(1);
}
BENCHMARK(BM_FullReadback)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

// OpenGL renderer on Mesa's software driver (llvmpipe, on a private virtual
// X server): context bring-up until the pipeline is ready, and a pack of the
// whole full-VRAM surface into 16-bit pixels with its read-back, at internal
// scales 1x and 4x.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_window.h"
#include "gp0_stream.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_vram_utils.h"

namespace {

void BM_BringUpToPipelineReady(benchmark::State &state) {
    SDL_Window *win = bench_gp0::software_gl_window("gl bench");
    if (!win) {
        state.SkipWithError("no virtual X server or window");
        return;
    }
    glb_init(bench_window::pattern_vram().data());
    glb_set_scale(int(state.range(0)));
    bench_window::QuietStdout quiet;
    for (auto _ : state) {
        if (!gl_renderer_init_context(win)) {
            state.SkipWithError("bring-up failed");
            break;
        }
        state.PauseTiming();
        gl_renderer_shutdown();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BringUpToPipelineReady)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_PackAndReadBackFullVram(benchmark::State &state) {
    SDL_Window *win = bench_gp0::software_gl_window("gl bench");
    if (!win) {
        state.SkipWithError("no virtual X server or window");
        return;
    }
    glb_init(bench_window::pattern_vram().data());
    glb_set_scale(int(state.range(0)));
    {
        bench_window::QuietStdout quiet;
        if (!gl_renderer_init_context(win)) {
            state.SkipWithError("bring-up failed");
            return;
        }
    }
    gl_detail::flush_cpu_upload();
    std::vector<uint16_t> out(1024 * 512);
    for (auto _ : state) {
        gl_vram_pack_rect(0, 0, 1024, 512);
        gl_vram_read_raw(0, 0, 1024, 512, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    if (out != bench_window::pattern_vram()) state.SkipWithError("read-back differs from VRAM");
    gl_renderer_shutdown();
}
BENCHMARK(BM_PackAndReadBackFullVram)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

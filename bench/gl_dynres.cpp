// One internal-scale change of the OpenGL renderer on Mesa's software
// driver (1x to 4x, 4x to 2x, 2x to 1x) with VRAM holding a frame of the
// recorded textured GP0 fixture and the display on, timed to the GPU's
// finish, with the surface memory at the change's peak (old and new
// full-VRAM surfaces side by side, colour and depth/stencil).

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_window.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_state.h"
#include "gp0_stream.h"

namespace {

using bench_gp0::PortWrite;

// Arguments: from scale, to scale.
void BM_GlDynApply(benchmark::State &state) {
    SDL_Window *win = bench_gp0::software_gl_window("gl dynres bench");
    if (!win) {
        state.SkipWithError("no virtual X server or window");
        return;
    }
    const std::vector<PortWrite> stream = bench_gp0::textured_fixture();
    if (stream.empty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    const int from = int(state.range(0)), to = int(state.range(1));
    setenv("PSX_GL_HIRES_WINDOW", "0", 1);
    glb_init(vram);
    glb_set_scale(1);
    {
        bench_window::QuietStdout quiet;
        if (!gl_renderer_init_context(win)) {
            state.SkipWithError("bring-up failed");
            unsetenv("PSX_GL_HIRES_WINDOW");
            return;
        }
    }
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    gpu_reset_state(0);
    bench_gp0::replay(stream);
    gl_detail::flush_batches(gl_detail::kFlushReadback);
    // The ceiling covers both ends of the change.
    gl_renderer_set_internal_scale_live(std::max(from, to));
    gl_renderer_set_dynamic_resolution(1);
    uint64_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        gl_renderer_step_internal_scale_now(from);
        glFinish();
        const uint64_t old_alloc = uint64_t(gl_detail::s_hr_alloc);
        state.ResumeTiming();
        if (!gl_renderer_step_internal_scale_now(to)) {
            state.SkipWithError("the change was refused");
            break;
        }
        glFinish();
        state.PauseTiming();
        const uint64_t now_alloc = uint64_t(gl_detail::s_hr_alloc);
        const uint64_t both = (old_alloc * old_alloc + (now_alloc != old_alloc ? now_alloc * now_alloc : 0)) *
                              1024ull * 512ull * 8ull;
        peak = std::max(peak, both);
        state.ResumeTiming();
    }
    state.counters["peak_surface_MiB"] = double(peak) / 1048576.0;
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    gl_renderer_shutdown();
    unsetenv("PSX_GL_HIRES_WINDOW");
}
BENCHMARK(BM_GlDynApply)
    ->Args({1, 4})
    ->Args({4, 2})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

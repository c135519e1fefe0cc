// OpenGL high-resolution window mode on Mesa's software driver: one frame of
// the recorded textured GP0 fixture drawn at 8x through the window tile of
// the displayed columns, against 4x on the full-VRAM surface, with the
// surface memory each needs (colour and depth/stencil).

#include <SDL.h>
#include <benchmark/benchmark.h>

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
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_state.h"
#include "gp0_stream.h"

namespace {

using bench_gp0::PortWrite;

// Arguments: scale, window mode.
void BM_GlFrame(benchmark::State &state) {
    SDL_Window *win = bench_gp0::software_gl_window("gl window bench");
    if (!win) {
        state.SkipWithError("no virtual X server or window");
        return;
    }
    const std::vector<PortWrite> stream = bench_gp0::textured_fixture();
    if (stream.empty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    const int scale = int(state.range(0));
    const bool window = state.range(1) != 0;
    setenv("PSX_GL_HIRES_WINDOW", window ? "1" : "0", 1);
    glb_init(vram);
    glb_set_scale(scale);
    {
        bench_window::QuietStdout quiet;
        if (!gl_renderer_init_context(win) || gl_detail::s_hiw != (window ? 1 : 0)) {
            state.SkipWithError("bring-up failed or chose another mode");
            unsetenv("PSX_GL_HIRES_WINDOW");
            return;
        }
    }
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    gpu_reset_state(0);
    GLuint tex = 0;
    float tw = 0, th = 0;
    int sx = 0, sc = 0;
    {
        bench_window::QuietStdout quiet;
        gl_detail::hiw_present_source(0, 320, &tex, &tw, &th, &sx, &sc);
    }
    for (auto _ : state) {
        bench_gp0::replay(stream);
        gl_detail::flush_batches(gl_detail::kFlushReadback);
        gl_detail::hiw_present_source(0, 320, &tex, &tw, &th, &sx, &sc);
        glFinish();
    }
    // Surface memory: the full-VRAM surface at its scale, plus the tiles.
    uint64_t bytes =
        1024ull * 512ull * 8ull * uint64_t(gl_detail::s_hr_scale) * uint64_t(gl_detail::s_hr_scale);
    for (int i = 0; i < gl_detail::s_hiw_n; ++i)
        bytes += gl_detail::hiw_tile_bytes(gl_detail::s_hiw_t[i].x1 - gl_detail::s_hiw_t[i].x0, scale);
    state.counters["surface_MiB"] = double(bytes) / 1048576.0;
    state.SetLabel(window ? "window mode" : "full surface");
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    gl_renderer_shutdown();
    unsetenv("PSX_GL_HIRES_WINDOW");
}
BENCHMARK(BM_GlFrame)->Args({8, 1})->Args({4, 0})->Unit(benchmark::kMillisecond);

}  // namespace

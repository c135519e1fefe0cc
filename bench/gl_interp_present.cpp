// The cost of a blended in-between present against a plain present under a
// virtual X server with Mesa's software OpenGL: a 320 x 240 VRAM picture at
// 4x in a 1280 x 960 window, every present drawn and swapped; the GL work
// is finished inside the timing. Reported as p50 and p99.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "gl_shown_window.h"
#include "gpu/core/gpu.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_state.h"
#include "gpu/present/gl_interpolation.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/gl_present_hold.h"

namespace {

SDL_Window *s_win = nullptr;

// The renderer up at 4x in a shown 1280 x 960 window, VRAM filled; once.
bool bring_up(benchmark::State &state) {
    if (!s_win) s_win = bench_window::gl_shown_with_vram(state, "interpolated present", 1280, 960, 4);
    return s_win != nullptr;
}

void BM_PlainPresent4x(benchmark::State &state) {
    if (!bring_up(state)) return;
    bench_window::time_vram_presents(state);
}

void BM_BlendedPresent4x(benchmark::State &state) {
    if (!bring_up(state)) return;
    namespace d = gl_present_detail;
    {
        bench_window::QuietStdout quiet;
        gl_renderer_set_interpolation(1, 120, 120, 60, 0);
    }
    gl_renderer_set_interpolation_suspended(0);
    // Two captured source frames to blend between.
    d::interp_capture(gl_detail::s_hr_fbo, 0, 0, 320, 240, 1, 1, 0, 0, 0, 1);
    d::interp_capture(gl_detail::s_hr_fbo, 0, 240, 320, 240, 1, 1, 0, 0, 240, 1);
    bench_window::time_presents(state, [] {}, [] {
        d::interp_present_pair(gl_detail::s_interp_tex[d::s_interp_prev],
                               gl_detail::s_interp_tex[d::s_interp_cur], 0.5f, 0);
    });
    bench_window::QuietStdout quiet;
    gl_renderer_set_interpolation(0, 120, 0, 0, 0);
}

BENCHMARK(BM_PlainPresent4x)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendedPresent4x)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

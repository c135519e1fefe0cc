// The OpenGL renderer up in a shown window on a virtual X server with Mesa's
// software OpenGL, VRAM filled with a fixed pattern and uploaded, for the
// present benchmarks; and their p50/p99 report of per-present times.
#pragma once

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench_window.h"
#include "gpu/core/gpu.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_state.h"
#include "gpu/present/gl_present.h"

namespace bench_window {

// Null (with the reason given to the benchmark) when anything fails; the
// caller shuts the renderer down and destroys the window when done.
inline SDL_Window *gl_shown_with_vram(benchmark::State &state, const char *title, int w, int h, int scale) {
    if (!test_common::shared_x_server()->ok()) {
        state.SkipWithError("Xvfb could not start");
        return nullptr;
    }
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return nullptr;
    }
    configure_core_gl_context_attributes();
    SDL_Window *win = SDL_CreateWindow(title, 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    glb_init(vram);
    glb_set_scale(scale);
    gl_renderer_set_swap_interval(0);
    int ok = 0;
    {
        QuietStdout quiet;
        ok = win ? gl_renderer_init_context(win) : 0;
    }
    if (!ok) {
        state.SkipWithError("the OpenGL renderer did not come up");
        if (win) SDL_DestroyWindow(win);
        return nullptr;
    }
    gl_renderer_set_swap_interval(0);
    for (int i = 0; i < 1024 * 512; ++i) vram[i] = uint16_t(i * 2654435761u >> 17);
    gl_detail::up_add(0, 0, 1023, 511);
    gl_detail::flush_cpu_upload();
    return win;
}

inline void report_percentiles(benchmark::State &state, std::vector<double> &ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// Times every call of one_present up to its finished GL work (a set-up
// step, when given, runs before each call, untimed) and reports p50/p99.
template <class Setup, class Present>
void time_presents(benchmark::State &state, Setup setup, Present one_present) {
    std::vector<double> ms;
    for (auto _ : state) {
        setup();
        const auto t0 = std::chrono::steady_clock::now();
        one_present();
        glFinish();
        const double d = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ms.push_back(d);
        state.SetIterationTime(d / 1000.0);
    }
    report_percentiles(state, ms);
}

// A forced present of the 320 x 240 picture at VRAM 0,0.
inline void time_vram_presents(benchmark::State &state) {
    time_presents(state, [] { gl_present_force(1); }, [] { gl_renderer_present_vram(0, 0, 320, 240, 1, 1); });
}

}  // namespace bench_window

// The present thread under a virtual X server with Mesa's software OpenGL:
// 600 paced presents of a VRAM picture in a 1280 x 960 window with the
// swap on the producer's thread and with it handed to the present thread.
// Reported: the swap-to-swap interval (p50, p99) and the time the producer
// spends blocked in the swap per frame (mean, p99).

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "bench_window.h"
#include "gpu/core/gpu.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_present_slots.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/present_thread.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/gl_present_internal.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPresents = 600;
constexpr auto kFramePeriod = std::chrono::microseconds(16683);

// Swap instants (written by whichever thread swaps) and the instant the
// present handed its frame to the swap; room for every present is made
// before the run.
std::vector<Clock::time_point> g_swaps;
Clock::time_point g_swap_begin;

void note_swap(int) { g_swaps.push_back(Clock::now()); }
int note_swap_begin() {
    g_swap_begin = Clock::now();
    return 0;
}

double pct(std::vector<double> v, int p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * size_t(p) / 100)];
}

void swap_jitter(benchmark::State &state, bool present_thread) {
    if (!test_common::shared_x_server()->ok()) {
        state.SkipWithError("Xvfb could not start");
        return;
    }
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    gl_renderer_prepare_threads();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    configure_core_gl_context_attributes();
    SDL_Window *win =
        SDL_CreateWindow("present thread", 0, 0, 1280, 960, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    glb_init(vram);
    glb_set_scale(1);
    gl_renderer_set_swap_interval(1);
    int ok = 0;
    {
        bench_window::QuietStdout quiet;
        ok = win ? gl_renderer_init_context(win) : 0;
        if (ok && present_thread) {
            // The producer here is this thread, as the render thread would be.
            gl_renderer_set_present_thread(1, 3);
            gl_pt_set_window_swap([] { gl_present_detail::gl_window_swap(); });
            gl_pt_begin();
        }
    }
    if (!ok || (present_thread && !gl_renderer_present_thread_active())) {
        state.SkipWithError("the OpenGL renderer or its present thread did not come up");
        gl_renderer_shutdown();
        if (win) SDL_DestroyWindow(win);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    GlPresentServices sv{};
    sv.osd_present_done = note_swap_begin;
    sv.swap_report = note_swap;
    gl_present_set_services(&sv);
    for (int i = 0; i < 1024 * 512; ++i) vram[i] = uint16_t(i * 2654435761u >> 17);
    g_swaps.clear();
    g_swaps.reserve(kPresents + 8);
    std::vector<double> blocked_ms;
    blocked_ms.reserve(kPresents);
    for (auto _ : state) {
        auto due = Clock::now();
        for (int i = 0; i < kPresents; ++i) {
            // A changing picture each frame, then the present and its swap.
            vram[(i * 37) & (1024 * 512 - 1)] ^= 0x7FFF;
            gl_detail::up_add(0, 0, 1023, 511);
            gl_present_force(1);
            gl_renderer_present_vram(0, 0, 320, 240, 1, 1);
            blocked_ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - g_swap_begin).count());
            due += kFramePeriod;
            std::this_thread::sleep_until(due);
        }
        if (present_thread) pt_drain();
        state.SetIterationTime(std::chrono::duration<double>(kFramePeriod * kPresents).count());
    }
    std::vector<double> gaps;
    for (size_t i = 1; i < g_swaps.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(g_swaps[i] - g_swaps[i - 1]).count());
    state.counters["swaps"] = double(g_swaps.size());
    state.counters["gap_p50_ms"] = pct(gaps, 50);
    state.counters["gap_p99_ms"] = pct(gaps, 99);
    double sum = 0;
    for (double b : blocked_ms) sum += b;
    state.counters["blocked_mean_ms"] = blocked_ms.empty() ? 0.0 : sum / double(blocked_ms.size());
    state.counters["blocked_p99_ms"] = pct(blocked_ms, 99);
    gl_present_set_services(nullptr);
    gl_pt_end();
    gl_pt_set_window_swap(nullptr);
    gl_renderer_set_present_thread(0, 3);
    gl_renderer_shutdown();
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void BM_SwapJitter_RenderThreadSwaps(benchmark::State &s) { swap_jitter(s, false); }
void BM_SwapJitter_PresentThreadSwaps(benchmark::State &s) { swap_jitter(s, true); }
BENCHMARK(BM_SwapJitter_RenderThreadSwaps)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwapJitter_PresentThreadSwaps)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

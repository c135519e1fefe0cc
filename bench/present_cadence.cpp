// The present routine's cadence and cost. Paced runs measure the rate at
// which vblanks leave the routine against the guest's 59.94 Hz (NTSC) and
// 50 Hz (PAL) periods; with DISPLAY set (e.g. under xvfb-run) the frames
// are shown in a window, otherwise the present has no window. The unpaced
// run measures one vblank's host work with a 320x240 frame staged.

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/present_window.h"
#include "gpu/present/vblank_present.h"

namespace {

SDL_Window* open_window() {
    static SDL_Window* window = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const char* d = std::getenv("DISPLAY");
        if (d && *d && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            window = SDL_CreateWindow("tessary present bench", SDL_WINDOWPOS_UNDEFINED,
                                      SDL_WINDOWPOS_UNDEFINED, 640, 480, 0);
        }
    }
    return window;
}

void setup_display() {
    g_headless = 0;
    g_video_scale = 1;
    gr_set_backend(0);
    gpu_init();
    gpu_write_gp1(0x08000001);
    gpu_write_gp1(0x07000000 | 16u | (256u << 10));
    gpu_write_gp1(0x03000000);
    present_attach_window(open_window());
    present_session_reset();
}

void BM_PacedCadence(benchmark::State& state) {
    const double period = state.range(0) ? 20.0 : 1000.0 / 59.94;
    setup_display();
    g_guest_frame_period_ms = period;
    g_frame_period_ms = period;
    g_host_refresh_hz = 0;  // pace at the guest's own period
    sdl_vblank_present();   // anchors the pacer
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) sdl_vblank_present();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double hz = double(state.iterations()) / secs;
    state.counters["hz"] = hz;
    state.counters["target_hz"] = 1000.0 / period;
    state.counters["error_pct"] = (hz - 1000.0 / period) / (1000.0 / period) * 100.0;
    state.counters["window"] = present_window() ? 1 : 0;
}
BENCHMARK(BM_PacedCadence)->Arg(0)->Arg(1)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_UnpacedVblank(benchmark::State& state) {
    setup_display();
    const double keep = g_frame_period_ms;
    g_frame_period_ms = 0;  // no pacing: the routine's own work only
    for (auto _ : state) sdl_vblank_present();
    g_frame_period_ms = keep;
    state.counters["window"] = present_window() ? 1 : 0;
}
BENCHMARK(BM_UnpacedVblank)->Unit(benchmark::kMicrosecond);

}  // namespace

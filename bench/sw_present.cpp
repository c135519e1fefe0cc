// The software present path's own cost: a 320 x 240 staged picture shown
// in a 640 x 480 window on a virtual X server through the SDL renderer
// (OpenGL on Mesa's software driver) with linear filtering, as the demo
// game runs windowed at 1x; the picture is new every frame (argument 1, as
// the game's level draws) or every second frame (argument 2, as a game
// running at 30 frames a second shows it). Counters: the CPU time of this
// thread (the emulation thread's share: staging, upload, present) and of
// the whole process (the driver's rasteriser threads too), per frame.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <vector>

#include "../tests/common/xvfb.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_window.h"
#include "gpu/present/sw_present.h"

namespace {

double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_SoftwarePresent1x(benchmark::State &state) {
    if (!test_common::shared_x_server()->ok()) {
        state.SkipWithError("Xvfb could not start");
        return;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window *win = SDL_CreateWindow("tessary software present bench", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
    if (!win) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    const int aa = g_video_aa, scale = g_video_scale;
    g_video_aa = 1;
    g_video_scale = 1;
    present_attach_window(win);
    if (ensure_sw_sdl_present() != 0) {
        state.SkipWithError("the SDL renderer did not come up");
    } else {
        std::vector<std::uint32_t> px(320 * 240);
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | std::uint32_t(i * 2654435761u >> 8);
        const std::uint32_t shown = std::uint32_t(state.range(0));
        std::uint32_t frame = 0;
        const double thread0 = cpu_seconds(RUSAGE_THREAD), process0 = cpu_seconds(RUSAGE_SELF);
        for (auto _ : state) {
            if (frame % shown == 0)
                for (int y = 0; y < 240; y += 8) px[std::size_t(y) * 320 + (frame % 320)] ^= 0x00FFFFFFu;
            ++frame;
            benchmark::DoNotOptimize(sw_present_image(px.data(), 320, 240, 240, 1, 0));
        }
        const double n = double(state.iterations());
        state.counters["thread_cpu_ms_per_frame"] = (cpu_seconds(RUSAGE_THREAD) - thread0) * 1e3 / n;
        state.counters["process_cpu_ms_per_frame"] = (cpu_seconds(RUSAGE_SELF) - process0) * 1e3 / n;
    }
    present_attach_window(nullptr);
    SDL_DestroyWindow(win);
    g_video_aa = aa;
    g_video_scale = scale;
}
BENCHMARK(BM_SoftwarePresent1x)->Arg(1)->Arg(2)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace

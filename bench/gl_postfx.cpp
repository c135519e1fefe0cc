// The post-effects chain per present in a 1280 x 960 window under a virtual
// X server with Mesa's software OpenGL: FXAA, high-quality FXAA, and bloom
// (with its mask built from the picture's surface every frame, as a real
// present does), each timed from the call to the finished GL work. The
// generated-frame bloom (composite only) is measured too.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../tests/common/xvfb.h"
#include "gpu/core/gpu.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_post.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_settings.h"
#include "gpu/gl/gl_state.h"
#include "gpu/present/gl_present.h"

namespace {

constexpr int kW = 1280, kH = 960;

enum Effect { kFxaa, kFxaaHq, kBloom, kBloomGenerated };

void postfx_per_present(benchmark::State &state, Effect effect) {
    if (!test_common::shared_x_server()->ok()) {
        state.SkipWithError("Xvfb could not start");
        return;
    }
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    configure_core_gl_context_attributes();
    SDL_Window *win = SDL_CreateWindow("postfx", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    glb_init(vram);
    glb_set_scale(1);
    gl_renderer_set_swap_interval(0);
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    const int ok = win ? gl_renderer_init_context(win) : 0;
    std::fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);
    if (!ok) {
        state.SkipWithError("the OpenGL renderer did not come up");
        if (win) SDL_DestroyWindow(win);
        return;
    }
    for (int i = 0; i < 1024 * 512; ++i) vram[i] = uint16_t(i * 2654435761u >> 17);
    gl_detail::up_add(0, 0, 1023, 511);
    gl_detail::flush_cpu_upload();
    gl_renderer_set_post_aa(effect == kFxaa ? 1 : effect == kFxaaHq ? 2 : 0);
    if (effect == kBloom || effect == kBloomGenerated) gl_renderer_set_bloom(1.0f);
    // The picture once, then the chain over it again and again.
    gl_present_force(1);
    gl_renderer_present_vram(0, 0, 320, 240, 1, 1);
    const int real = effect == kBloomGenerated ? 0 : 1;
    if (!real) {  // a real frame first, whose glow the generated ones reuse
        postfx_note_source(gl_detail::s_hr_fbo, gl_detail::s_hr_tex, 1024, 512, 0, 0, 320, 240);
        postfx_present(1, 1, 0, 0, kW, kH);
    }
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        postfx_note_source(gl_detail::s_hr_fbo, gl_detail::s_hr_tex, 1024, 512, 0, 0, 320, 240);
        postfx_present(real, real, 0, 0, kW, kH);
        glFinish();
        const double d =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ms.push_back(d);
        state.SetIterationTime(d / 1000.0);
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
    postfx_reset_for_tests();
    gl_renderer_set_post_aa(0);
    gl_renderer_shutdown();
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void BM_PostFxaa(benchmark::State &s) { postfx_per_present(s, kFxaa); }
void BM_PostFxaaHq(benchmark::State &s) { postfx_per_present(s, kFxaaHq); }
void BM_PostBloom(benchmark::State &s) { postfx_per_present(s, kBloom); }
void BM_PostBloomGenerated(benchmark::State &s) { postfx_per_present(s, kBloomGenerated); }
BENCHMARK(BM_PostFxaa)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostFxaaHq)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostBloom)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostBloomGenerated)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace

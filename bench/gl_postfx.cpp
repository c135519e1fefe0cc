// The post-effects chain per present in a 1280 x 960 window under a virtual
// X server with Mesa's software OpenGL: FXAA, high-quality FXAA, and bloom
// (with its mask built from the picture's surface every frame, as a real
// present does), each timed from the call to the finished GL work. The
// generated-frame bloom (composite only) is measured too.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gl_shown_window.h"
#include "gpu/core/gpu.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_post.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_settings.h"
#include "gpu/gl/gl_state.h"
#include "gpu/present/gl_present.h"

namespace {

constexpr int kPostW = 1280, kPostH = 960;

enum Effect { kFxaa, kFxaaHq, kBloom, kBloomGenerated };

void postfx_per_present(benchmark::State &state, Effect effect) {
    SDL_Window *win = bench_window::gl_shown_with_vram(state, "postfx", kPostW, kPostH, 1);
    if (!win) return;
    gl_renderer_set_post_aa(effect == kFxaa ? 1 : effect == kFxaaHq ? 2 : 0);
    if (effect == kBloom || effect == kBloomGenerated) gl_renderer_set_bloom(1.0f);
    // The picture once, then the chain over it again and again.
    gl_present_force(1);
    gl_renderer_present_vram(0, 0, 320, 240, 1, 1);
    const int real = effect == kBloomGenerated ? 0 : 1;
    if (!real) {  // a real frame first, whose glow the generated ones reuse
        postfx_note_source(gl_detail::s_hr_fbo, gl_detail::s_hr_tex, 1024, 512, 0, 0, 320, 240);
        postfx_present(1, 1, 0, 0, kPostW, kPostH);
    }
    bench_window::time_presents(state, [] {}, [real] {
        postfx_note_source(gl_detail::s_hr_fbo, gl_detail::s_hr_tex, 1024, 512, 0, 0, 320, 240);
        postfx_present(real, real, 0, 0, kPostW, kPostH);
    });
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

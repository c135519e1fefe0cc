// The cost of one reprojected in-between frame of a 320 x 240 picture at
// internal scale 1 and 4 under a virtual X server with Mesa's software
// OpenGL: a wall of 600 tracked triangles turned and moved between the
// frames, classified and warped to the middle, timed to the finished GL
// work.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "gl_shown_window.h"
#include "gpu/gl/gl_state.h"
#include "gpu/present/frame_gen_warp.h"

namespace {

constexpr int kWarpW = 320, kWarpH = 240;

FgPrimList wall() {
    FgPrimList list{nullptr, 0, 0};
    std::uint32_t id = 1;
    for (int gy = 0; gy < 15; ++gy)
        for (int gx = 0; gx < 20; ++gx) {
            const float x0 = gx * 16.0f, y0 = gy * 16.0f, x1 = x0 + 16, y1 = y0 + 16;
            const float tri[2][3][2] = {{{x0, y0}, {x1, y0}, {x0, y1}}, {{x1, y0}, {x1, y1}, {x0, y1}}};
            for (const auto& t : tri) {
                FgPrim p{};
                p.view_key = 5;
                for (int k = 0; k < 3; ++k) {
                    p.src_id[k] = id++;
                    p.sx[k] = t[k][0];
                    p.sy[k] = t[k][1];
                    p.vpos[k][2] = 512.0f + t[k][0];  // a wall seen at an angle
                    p.proj_h[k] = 256.0f;
                    p.vpos[k][0] = (p.sx[k] - 160.0f) * p.vpos[k][2] / 256.0f;
                    p.vpos[k][1] = (p.sy[k] - 120.0f) * p.vpos[k][2] / 256.0f;
                }
                fg_prims_add(&list, &p);
            }
        }
    return list;
}

void BM_fg_reproject(benchmark::State& state) {
    const int S = int(state.range(0));
    SDL_Window* win = bench_window::gl_shown_with_vram(state, "frame gen warp", 640, 480, 1);
    if (!win) return;
    using namespace gl_detail;
    const GLuint base = make_texture(kWarpW * S, kWarpH * S, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
    const GLuint target = make_texture(kWarpW * S, kWarpH * S, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
    const GLuint rb = make_depth_stencil_rb(kWarpW * S, kWarpH * S);
    GLuint base_fbo = 0, target_fbo = 0;
    make_fbo(&base_fbo, base, 0);
    make_fbo(&target_fbo, target, rb);
    FgPrimList list = wall();
    FgCamFit fit{};
    fit.ok = 1;
    fit.views = 1;
    fit.view[0].view_key = 5;
    fit.view[0].ok = 1;
    const double a = 0.02;  // a small turn about y and a move
    fit.view[0].q[0] = std::cos(a / 2);
    fit.view[0].q[2] = std::sin(a / 2);
    fit.view[0].t[0] = 6.0;
    fit.view[0].t[2] = -10.0;
    fg_reproject(&list, &fit, 0.5, base, base_fbo, kWarpW, kWarpH, S, target_fbo);  // resources made once
    glFinish();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        fg_reproject(&list, &fit, 0.5, base, base_fbo, kWarpW, kWarpH, S, target_fbo);
        glFinish();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    fg_prims_free(&list);
    rp_free();
    p_glDeleteFramebuffers(1, &base_fbo);
    p_glDeleteFramebuffers(1, &target_fbo);
    p_glDeleteRenderbuffers(1, &rb);
    glDeleteTextures(1, &base);
    glDeleteTextures(1, &target);
    gl_renderer_shutdown();
    SDL_DestroyWindow(win);
}
BENCHMARK(BM_fg_reproject)
    ->ArgName("scale")
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

}  // namespace

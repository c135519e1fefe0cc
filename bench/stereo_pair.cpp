// A stereo pair on the OpenGL side at internal scale 1x on Mesa's software
// driver (llvmpipe, on a private virtual X server): both eye transactions
// over a 320 x 240 target, each drawing the same 500 textured triangles,
// captured into the staging slot and published, with glFinish; and the
// same with the read-back of the staged pair into memory.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench_window.h"
#include "gp0_stream.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_stereo.h"

namespace {

bool stereo_gl_up(benchmark::State &state) {
    SDL_Window *win = bench_gp0::software_gl_window("stereo bench");
    if (!win) {
        state.SkipWithError("no virtual X server or window");
        return false;
    }
    uint32_t s = 5;
    for (auto &w : vram) {
        s = s * 1664525u + 1013904223u;
        w = uint16_t(s >> 16);
    }
    glb_init(vram);
    glb_set_scale(1);
    {
        bench_window::QuietStdout quiet;
        if (!gl_renderer_init_context(win)) {
            state.SkipWithError("bring-up failed");
            return false;
        }
    }
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    gr_init(vram);
    gl_detail::s_pass_force_refuse = 0;
    gl_detail::flush_cpu_upload();
    gl_renderer_stereo_reset();
    glFinish();
    return true;
}

void stereo_gl_down() {
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    gl_renderer_shutdown();
}

// 500 textured triangles with 16-pixel sides over the 320 x 240 target.
void draw_eye(int eye) {
    uint32_t s = 7 + uint32_t(eye);
    for (int i = 0; i < 500; ++i) {
        s = s * 1664525u + 1013904223u;
        const int x = int((s >> 8) % 300u), y = int((s >> 16) % 220u), u = int((s >> 4) % 200u);
        gr_draw_textured_triangle(x, y, u, 0, x + 16, y, u + 16, 0, x, y + 16, u, 16, 0, 480, 8);
    }
}

bool pair(uint64_t id) {
    gl_renderer_stereo_stage_reset();
    for (int e = 0; e < 2; ++e) {
        if (!gl_renderer_stereo_begin(0, 0, 320, 240, 0)) return false;
        draw_eye(e);
        if (gl_renderer_stereo_end(e, 1) != 1) return false;
    }
    return true;
}

void BM_StereoPairCapture1x(benchmark::State &state) {
    if (!stereo_gl_up(state)) return;
    uint64_t id = 0;
    for (auto _ : state) {
        if (!pair(++id) || !gl_renderer_stereo_publish(id, id, nullptr)) {
            state.SkipWithError("pair refused");
            break;
        }
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    stereo_gl_down();
}
BENCHMARK(BM_StereoPairCapture1x)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StereoPairCaptureAndReadBack1x(benchmark::State &state) {
    if (!stereo_gl_up(state)) return;
    std::vector<uint8_t> dst(320 * 240 * 8);
    uint64_t id = 0;
    for (auto _ : state) {
        if (!pair(++id) || !gl_renderer_stereo_stage_readback_pair(320, 240, dst.data())) {
            state.SkipWithError("pair refused");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    stereo_gl_down();
}
BENCHMARK(BM_StereoPairCaptureAndReadBack1x)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

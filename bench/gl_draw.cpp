// OpenGL drawing through the front door on Mesa's software driver
// (llvmpipe, on a private virtual X server), each beside the software
// rasteriser drawing the same primitives in the same run:
// - the CPU-side cost of a batched textured triangle: recording only (a
//   batch that does not fill), and recording with the flushes that submit
//   full batches (no wait for the driver to finish);
// - end-to-end textured drawing with glFinish, in native pixels per second,
//   at internal scales 1x and 4x;
// - the VRAM coherence paths at 1x and 4x: a 320 x 240 CPU-to-VRAM transfer
//   queued and uploaded, and a read-back of all of VRAM (pack and read) as a
//   guest VRAM read after GL drawing needs it.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_window.h"
#include "gp0_stream.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_renderer_vram.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_vram_utils.h"

namespace {

// VRAM with a 4-bit texture page at x 512 and its CLUT at (0, 480).
void fill_vram() {
    uint32_t s = 99;
    for (auto &w : vram) {
        s = s * 1664525u + 1013904223u;
        w = uint16_t(s >> 16);
    }
}

// One textured triangle of the stream: small (a right triangle with 16-pixel
// sides, 128 pixels) and spread over a 320 x 240 frame, as a game draws them.
struct Tri {
    int x[3], y[3], u[3], v[3];
};

std::vector<Tri> triangles(int n, int size) {
    std::vector<Tri> out(static_cast<size_t>(n));
    uint32_t s = 7;
    auto rnd = [&s](int m) {
        s = s * 1664525u + 1013904223u;
        return int((s >> 8) % uint32_t(m));
    };
    for (Tri &t : out) {
        const int x = rnd(320 - size), y = rnd(240 - size), u = rnd(256 - size), v = rnd(256 - size);
        t = Tri{{x, x + size, x}, {y, y, y + size}, {u, u + size, u}, {v, v, v + size}};
    }
    return out;
}

constexpr int kGlTexturePage = 8;  // 4-bit page at x 512

void draw_tris(const std::vector<Tri> &tris) {
    for (const Tri &t : tris)
        gr_draw_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.x[1], t.y[1], t.u[1], t.v[1], t.x[2],
                                  t.y[2], t.u[2], t.v[2], 0, 480, kGlTexturePage);
}

bool gl_draw_up(benchmark::State &state, int scale) {
    SDL_Window *win = bench_gp0::software_gl_window("gl bench");
    if (!win) {
        state.SkipWithError("no virtual X server or window");
        return false;
    }
    fill_vram();
    glb_init(vram);
    glb_set_scale(scale);
    {
        bench_window::QuietStdout quiet;
        if (!gl_renderer_init_context(win)) {
            state.SkipWithError("bring-up failed");
            return false;
        }
    }
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    gr_init(vram);
    gl_detail::s_dither_mode = 0;
    gl_detail::dither_apply_uniforms();
    gl_detail::flush_cpu_upload();
    glFinish();
    return true;
}

void gl_draw_down() {
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    gl_renderer_shutdown();
    glb_set_scale(1);
}

void sw_up(int scale) {
    fill_vram();
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    gr_init(vram);
    sw_renderer_set_scale(scale);
}

void sw_down() { sw_renderer_set_scale(1); }

// Recording only: 2730 triangles fill one batch without flushing it; the
// batch is then dropped unsubmitted, so the driver does no work at all.
void BM_GlTexturedTriangleRecord(benchmark::State &state) {
    if (!gl_draw_up(state, 1)) return;
    const std::vector<Tri> tris = triangles(2730, 16);
    for (auto _ : state) {
        draw_tris(tris);
        state.PauseTiming();
        gl_detail::s_tb_n = 0;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tris.size()));
    gl_draw_down();
}
BENCHMARK(BM_GlTexturedTriangleRecord)->Unit(benchmark::kMicrosecond);

// Recording and the flushes that submit the batches, no wait.
void BM_GlTexturedTriangleRecordAndFlush(benchmark::State &state) {
    if (!gl_draw_up(state, 1)) return;
    const std::vector<Tri> tris = triangles(8190, 16);
    for (auto _ : state) {
        draw_tris(tris);
        gl_detail::flush_batches(gl_detail::kFlushReadback);
        state.PauseTiming();
        glFinish();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tris.size()));
    gl_draw_down();
}
// Each iteration's untimed wait rasterises a million pixels on llvmpipe, so
// the count of iterations is fixed.
BENCHMARK(BM_GlTexturedTriangleRecordAndFlush)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(20);

// The software rasteriser drawing the same triangles.
void BM_SwTexturedTriangle(benchmark::State &state) {
    sw_up(1);
    const std::vector<Tri> tris = triangles(8190, 16);
    for (auto _ : state) draw_tris(tris);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tris.size()));
    sw_down();
}
BENCHMARK(BM_SwTexturedTriangle)->Unit(benchmark::kMicrosecond);

// End to end: larger textured triangles (64-pixel sides, 2048 pixels each)
// drawn and finished; items are native pixels.
constexpr int kBig = 64;
constexpr int kBigPixels = kBig * kBig / 2;
constexpr int kBigCount = 250;

void BM_GlTexturedPixelsFinished(benchmark::State &state) {
    const int scale = int(state.range(0));
    if (!gl_draw_up(state, scale)) return;
    const std::vector<Tri> tris = triangles(kBigCount, kBig);
    for (auto _ : state) {
        draw_tris(tris);
        gl_detail::flush_batches(gl_detail::kFlushReadback);
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tris.size()) * kBigPixels);
    gl_draw_down();
}
// Seconds per iteration at 4x on llvmpipe: a fixed count of iterations.
BENCHMARK(BM_GlTexturedPixelsFinished)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_SwTexturedPixels(benchmark::State &state) {
    sw_up(int(state.range(0)));
    const std::vector<Tri> tris = triangles(kBigCount, kBig);
    for (auto _ : state) draw_tris(tris);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tris.size()) * kBigPixels);
    sw_down();
}
BENCHMARK(BM_SwTexturedPixels)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// A 320 x 240 transfer into the CPU copy and its queue entry, then the
// upload flush that converts it and draws it onto the surface (the
// driver's work is finished outside the timing).
void BM_GlTransfer320x240(benchmark::State &state) {
    if (!gl_draw_up(state, int(state.range(0)))) return;
    std::vector<uint16_t> frame(320 * 240);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(i * 40503u);
    for (auto _ : state) {
        gr_vram_transfer_in(0, 256, 320, 240, frame.data());
        gl_renderer_flush_cpu_uploads();
        state.PauseTiming();
        glFinish();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
    gl_draw_down();
}
BENCHMARK(BM_GlTransfer320x240)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// All of VRAM drawn by GL and read back: the pack of the surface into the
// native texture and the read into the CPU copy, waiting for the driver.
void BM_GlSyncCpuAllOfVram(benchmark::State &state) {
    if (!gl_draw_up(state, int(state.range(0)))) return;
    for (auto _ : state) {
        state.PauseTiming();
        gl_detail::s_gpu_dirty = 1;
        gl_detail::s_cpu_dirty.valid = 0;
        gl_detail::s_pack_dirty = gl_detail::GlDirtyRect{0, 0, 1023, 511, 1};
        glFinish();
        state.ResumeTiming();
        gl_renderer_sync_cpu();
    }
    gl_draw_down();
}
BENCHMARK(BM_GlSyncCpuAllOfVram)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

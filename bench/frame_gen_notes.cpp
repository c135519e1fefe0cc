// The emulation thread's added work per real frame with frame generation
// on: one source note per precisely drawn triangle queued for a running
// render thread (whose executor here does nothing), plus the per-vblank
// rate hand-over, for frames of 500 and 2,000 triangles.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "gpu/gl/render_thread.h"
#include "gpu/present/frame_gen_settings.h"

namespace {

void no_exec(void*, const RtCmdHeader*, const void*) {}
void no_ctx(void*, int) {}

void BM_fg_notes_per_frame(benchmark::State& state) {
    RtConfig cfg{};
    cfg.ring_bytes = 8u << 20;
    cfg.frames_ahead = 2;
    cfg.execute = no_exec;
    cfg.context_cb = no_ctx;
    if (!rt_start(&cfg)) {
        state.SkipWithError("render thread did not start");
        return;
    }
    gl_renderer_set_frame_generation(1);
    const int triangles = int(state.range(0));
    const uint32_t ids[3] = {11, 12, 13};
    const int32_t vx[3] = {-100, 100, 0}, vy[3] = {0, 0, 80}, vz[3] = {400, 410, 420}, h[3] = {256, 256, 256};
    const int xs[3] = {96, 224, 160}, ys[3] = {120, 120, 170};
    for (auto _ : state) {
        gl_renderer_frame_gen_configure(120.0, 59.94);
        for (int i = 0; i < triangles; ++i) gl_renderer_fg_source(ids, vx, vy, vz, h, xs, ys);
        rt_frame_end();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * triangles);
    gl_renderer_set_frame_generation(0);
    rt_drain();
    rt_stop();
}
BENCHMARK(BM_fg_notes_per_frame)->ArgName("triangles")->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

// The software rasteriser's wide pass on the native-wide scene of the
// tests, with a 16:9 wide surface (426 columns, margins of 53) against a
// 4:3 one (320 columns, no margins), at scales 1 and 2:
// - BM_SoftwareWidePass: the scene's GP0 drawing (texture upload, native
//   and wide passes of every primitive), once per frame;
// - BM_SoftwareWideFrameOut: what a presented frame adds, the margin clears
//   the GPU decoding makes and the scan-out of the 240 displayed rows.
// The 16:9 cost should grow no more than the drawn area, about 1.33 times
// the 4:3 cost.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gp0_stream.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_hooks.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/core/sw_wide.h"

namespace {

// The scene's expectations hold without the backdrop stretch.
void stretch_off(int *on, int *pct) {
    *on = 0;
    *pct = 0;
}

// The software rasteriser with the scene's display and drawing set up once
// and a wide surface of the chosen width selected for the frame buffer at
// x 0; the scene's GP0 words for each frame. Undone by the destructor.
struct WideScene {
    std::vector<uint32_t> gp0;
    void (*saved)(int *, int *);
    int width, scale;

    WideScene(bool wide, int s) : width(wide ? 426 : 320), scale(s) {
        saved = g_gpu_renderer_hooks.gl_renderer_bd_stretch;
        g_gpu_renderer_hooks.gl_renderer_bd_stretch = stretch_off;
        const auto stream = bench_gp0::load_stream(std::string(TESSARY_FIXTURE_DIR) + "/gpu/wide_scene.txt");
        gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
        gpu_init();
        sw_renderer_set_scale(scale);
        sw_wide_configure(width, wide ? 53 : 0);
        sw_wide_set_target(0);
        bench_gp0::replay(stream);
        for (const auto &w : stream)
            if (!w.gp1) gp0.push_back(w.word);
    }
    ~WideScene() {
        sw_wide_configure(0, 0);
        sw_renderer_set_scale(1);
        g_gpu_renderer_hooks.gl_renderer_bd_stretch = saved;
    }
};

void label(benchmark::State &state, bool wide) {
    state.counters["frames/s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(wide ? "16:9 wide surface" : "4:3 wide surface");
}

void BM_SoftwareWidePass(benchmark::State &state) {
    const bool wide = state.range(0) != 0;
    WideScene scene(wide, int(state.range(1)));
    if (scene.gp0.empty()) {
        state.SkipWithError("wide_scene.txt not found");
        return;
    }
    for (auto _ : state) {
        for (uint32_t w : scene.gp0) gpu_write_gp0(w);
        benchmark::ClobberMemory();
    }
    label(state, wide);
}

void BM_SoftwareWideFrameOut(benchmark::State &state) {
    const bool wide = state.range(0) != 0;
    WideScene scene(wide, int(state.range(1)));
    std::vector<uint32_t> out(size_t(scene.width) * size_t(scene.scale) * 240 * size_t(scene.scale));
    const int pitch = scene.width * scene.scale * 4;
    for (auto _ : state) {
        sw_wide_clear_margins(0, 0, 240, 0, 3);
        benchmark::DoNotOptimize(sw_render_wide_display(out.data(), pitch, 0, 0, 240));
        benchmark::ClobberMemory();
    }
    label(state, wide);
}

// The machine may be shared: with --benchmark_repetitions the fastest run
// is the steadiest figure.
double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_SoftwareWidePass)
    ->ArgNames({"wide", "scale"})
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_SoftwareWideFrameOut)
    ->ArgNames({"wide", "scale"})
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->ComputeStatistics("min", fastest);

}  // namespace

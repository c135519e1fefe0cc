// The software rasteriser's wide pass on the native-wide scene of the
// tests: one frame is clearing the margins of the wide surface (as the GPU
// decoding does each frame), replaying the scene's GP0 stream (native and
// wide passes) and scanning the 240 displayed rows out,
// with a 16:9 wide surface (426 columns, margins of 53) against a 4:3 one
// (320 columns, no margins), at scales 1 and 2. The 16:9 frame should cost
// no more than its larger drawn area, about 1.33 times the 4:3 frame.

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

void BM_SoftwareWideFrame(benchmark::State &state) {
    const bool wide = state.range(0) != 0;
    const int scale = int(state.range(1));
    const auto stream = bench_gp0::load_stream(std::string(TESSARY_FIXTURE_DIR) + "/gpu/wide_scene.txt");
    if (stream.empty()) {
        state.SkipWithError("wide_scene.txt not found");
        return;
    }
    auto *saved = g_gpu_renderer_hooks.gl_renderer_bd_stretch;
    g_gpu_renderer_hooks.gl_renderer_bd_stretch = stretch_off;
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    gpu_init();
    sw_renderer_set_scale(scale);
    const int width = wide ? 426 : 320;
    sw_wide_configure(width, wide ? 53 : 0);
    sw_wide_set_target(0);
    std::vector<uint32_t> out(size_t(width) * size_t(scale) * 240 * size_t(scale));
    const int pitch = width * scale * 4;
    for (auto _ : state) {
        sw_wide_clear_margins(0, 0, 240, 0, 3);
        bench_gp0::replay(stream);
        benchmark::DoNotOptimize(sw_render_wide_display(out.data(), pitch, 0, 0, 240));
        benchmark::ClobberMemory();
    }
    sw_wide_configure(0, 0);
    sw_renderer_set_scale(1);
    g_gpu_renderer_hooks.gl_renderer_bd_stretch = saved;
    state.counters["frames/s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(wide ? "16:9 wide surface" : "4:3 wide surface");
}
// The machine may be shared: with --benchmark_repetitions the fastest run
// is the steadiest figure.
BENCHMARK(BM_SoftwareWideFrame)
    ->ArgNames({"wide", "scale"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 2})
    ->Args({1, 2})
    ->ComputeStatistics("min",
                        [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });

}  // namespace

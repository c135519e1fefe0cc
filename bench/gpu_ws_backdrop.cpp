// Backdrop classification of one large fill or sprite in native-wide mode:
// the worst common case (a background tag to probe and fingerprint) and the
// untagged path through the source range, role veto and phase rule.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "alloc_count.h"
#include "core/core_debug_hooks.h"
#include "gp0_vertex.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_tags.h"
#include "psx_memory.h"

namespace {

using bench_gp0::vertex;

constexpr uint32_t kHeader = 0x80120000u;
constexpr uint32_t kQuad[9] = {0x2C808080u, vertex(0, 0),     0, vertex(320, 0), 0, vertex(0, 240),
                               0,           vertex(320, 240), 0};

void native_wide_frame() {
    s_frame_count = 4000;
    gpu_init();
    gpu_write_gp1(0x08000001u);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    psx_write_word(kHeader, (9u << 24) | 0xFFFFFF);
    for (uint32_t i = 0; i < 9; ++i) {
        psx_write_word(kHeader + 4 + 4 * i, kQuad[i]);
        g_gpu.gp0_cmd_buf[i] = kQuad[i];
    }
    g_gpu.gp0_words_needed = 9;
    g_gpu.gp0_cmd_source_addr = kHeader + 4;
}

void BM_BackdropClassifyTagged(benchmark::State &state) {
    native_wide_frame();
    gpu_ws_tag_background_prim(kHeader);
    const std::uint64_t before = bench_alloc::calls.load();
    for (auto _ : state) benchmark::DoNotOptimize(psx_ws_prim_in_backdrop());
    state.counters["allocs"] = double(bench_alloc::calls.load() - before);
    state.counters["result"] = psx_ws_prim_in_backdrop();
}
BENCHMARK(BM_BackdropClassifyTagged);

void BM_BackdropClassifyUntagged(benchmark::State &state) {
    native_wide_frame();
    g_gpu.gp0_cmd_source_addr = 0x80130004u;
    const std::uint64_t before = bench_alloc::calls.load();
    for (auto _ : state) benchmark::DoNotOptimize(psx_ws_prim_in_backdrop());
    state.counters["allocs"] = double(bench_alloc::calls.load() - before);
}
BENCHMARK(BM_BackdropClassifyUntagged);

}  // namespace

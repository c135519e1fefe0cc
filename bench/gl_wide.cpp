// OpenGL wide surfaces on Mesa's software driver: the read-back of a whole
// 426-wide display (240 rows) from its wide surface at internal scale 4x.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench_window.h"
#include "gp0_stream.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_wide.h"

namespace {

void BM_WideReadBack(benchmark::State &state) {
    SDL_Window *win = bench_gp0::software_gl_window("gl wide bench");
    if (!win) {
        state.SkipWithError("no virtual X server or window");
        return;
    }
    // Static, so the 1024 x 512 words are allocated once and keep their address when the library
    // calls this function again.
    static std::vector<uint16_t> vram(1024 * 512, 0);
    const int scale = int(state.range(0));
    glb_init(vram.data());
    glb_set_scale(scale);
    {
        bench_window::QuietStdout quiet;
        if (!gl_renderer_init_context(win)) {
            state.SkipWithError("bring-up failed");
            return;
        }
    }
    glb_wide_configure(426, 53);
    glb_wide_clear(0, 0, 512, 0x7C1F);
    // One 32-bit word per scaled pixel: 1704 x 960 = 1,635,840 words at scale 4, allocated outside
    // the timed loop.
    std::vector<uint32_t> out(size_t(426) * scale * 240 * scale);
    for (auto _ : state) {
        // The second argument is one row of out in bytes, 426 * 4 * 4 = 6816 at scale 4, and must
        // follow the buffer's width.
        const int n = glb_render_wide_display(out.data(), 426 * scale * 4, 0, 0, 240);
        if (n <= 0) {
            state.SkipWithError("nothing read");
            // Unlike a return, the break still reaches the teardown below.
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the full buffer per iteration, 6,543,360 bytes at scale 4.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()) * 4);
    glb_wide_configure(0, 0);
    gl_renderer_shutdown();
}
BENCHMARK(BM_WideReadBack)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

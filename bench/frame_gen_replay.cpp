// The cost of one in-between frame of a 320 x 240 picture, redrawn or
// reprojected, at internal scale 1 and 4 under a virtual X server with
// Mesa's software OpenGL: a wall of 600 tracked triangles, recorded through
// the render thread's executor in two frames that slid it 8 pixels
// sideways, made at the middle in the generation surface and presented,
// timed to the finished GL work.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "gl_shown_window.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/present/frame_gen_gl.h"
#include "gpu/present/frame_gen_settings.h"
#include "gpu/present/frame_gen_state.h"
#include "gpu/present/frame_gen_step.h"

namespace {

void rec(int op, const std::vector<std::int32_t>& words) {
    RtCmdHeader h{};
    h.op = std::uint16_t(op);
    h.payload_bytes = std::uint32_t(words.size() * 4);
    gl_rth_exec(nullptr, &h, words.data());
}

// A 20 x 15 grid of 16-pixel quads at depth 256 (one view unit a pixel).
void frame(int by, int shift) {
    rec(RT_OP_DRAW_AREA, {0, by, 319, by + 239});
    rec(RT_OP_DRAW_OFFSET, {0, by});
    rec(RT_OP_FILL, {0, by, 320, 240, 0});
    for (int j = 0; j < 15; ++j)
        for (int i = 0; i < 20; ++i) {
            const int corner[2][3][2] = {{{i, j}, {i + 1, j}, {i, j + 1}},
                                         {{i + 1, j}, {i + 1, j + 1}, {i, j + 1}}};
            for (const auto& t : corner) {
                std::vector<std::int32_t> note(21, 0), tri;
                for (int k = 0; k < 3; ++k) {
                    const int x = t[k][0] * 16 + shift, y = t[k][1] * 16;
                    note[k] = 1 + t[k][1] * 21 + t[k][0];
                    note[3 + 2 * k] = x;
                    note[4 + 2 * k] = by + y;
                    note[9 + 3 * k] = x - 160;
                    note[10 + 3 * k] = y - 120;
                    note[11 + 3 * k] = 256;
                    note[18 + k] = 256;
                    tri.push_back(x);
                    tri.push_back(by + y);
                }
                tri.push_back(std::int32_t((i * 7 + j * 3) & 0x7FFF));
                rec(RT_OP_FG_SOURCE, note);
                rec(RT_OP_GOURAUD_TRI, {tri[0], tri[1], tri[6], tri[2], tri[3], tri[6] ^ 0x3E0, tri[4],
                                        tri[5], tri[6] ^ 0x7C00});
            }
        }
}

void present(int by, std::uint64_t now) {
    const std::uint32_t a[6] = {0, std::uint32_t(by), 320, 240, 0, 0};
    fg_present_step(31, a, 6, nullptr, 0, 0, now, FgStepEnv{0, 0, 0, 0, 0, 0});
}

void BM_fg_in_between(benchmark::State& state) {
    const int S = int(state.range(0));
    SDL_Window* win = bench_window::gl_shown_with_vram(state, "frame gen replay", 640, 480, S);
    if (!win) return;
    for (FgListInfo& l : g_fg.list) fg_prims_free(&l.prims);
    g_fg.~FgState();
    new (&g_fg) FgState();
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    frame_gen_attach_render_thread();
    gl_renderer_set_frame_generation(1);
    gl_renderer_set_frame_generation_method(int(state.range(1)));
    gl_renderer_frame_gen_configure(120.0, 59.94);
    const std::uint64_t ms = 1000000ull, t = 1000 * ms;
    frame(0, 0);
    present(0, t);
    frame(240, 0);
    present(240, t + 17 * ms);
    frame(0, 0);
    present(0, t + 33 * ms);
    frame(240, 8);
    present(240, t + 50 * ms);
    if (g_fg.generated.load() != 1) state.SkipWithError("no in-between frame was made");
    bench_window::time_presents(
        state, [] {}, [] { fg_gl_make_frame(g_fg.older, g_fg.newer, 0.5); });
    gl_renderer_set_frame_generation(0);
    gl_rth_set_frame_gen_hooks(nullptr);
    fg_set_render_ops(nullptr);
    unsetenv("PSX_FRAME_GEN_FORCE");
    gl_renderer_shutdown();
    SDL_DestroyWindow(win);
}
BENCHMARK(BM_fg_in_between)
    ->ArgNames({"scale", "reproject"})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({1, 1})
    ->Args({4, 1})
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The homogeneous clipper of projected triangles, per triangle: one wholly
// inside the screen, one cut by the near plane, one cut by the near plane
// and two screen edges, and one wholly behind the camera.

#include <benchmark/benchmark.h>

#include "gpu/gl/gl_proj_clip.h"

namespace {

using gl_detail::gl_proj_clip;
using gl_detail::gl_proj_clip_rect;
using gl_detail::GlProjClipRect;
using gl_detail::kProjClipMaxVerts;

void clip_input_vertex(double out[8], double sx, double sy, double w) {
    const double in[8] = {sx * w, sy * w, w, 12, 34, 0.5, 0.5, 0.5};
    for (int k = 0; k < 8; ++k) out[k] = in[k];
}

void time_clip(benchmark::State &state, const double (&pos)[3][3]) {
    double in[3][8], out[kProjClipMaxVerts][8];
    for (int i = 0; i < 3; ++i) clip_input_vertex(in[i], pos[i][0], pos[i][1], pos[i][2]);
    const GlProjClipRect rect = gl_proj_clip_rect(0, 0, 319, 239, -53, 373);
    for (auto _ : state) {
        benchmark::DoNotOptimize(in);
        benchmark::DoNotOptimize(gl_proj_clip(in, rect, out));
        benchmark::ClobberMemory();
    }
}

void BM_ClipInside(benchmark::State &state) { time_clip(state, {{10, 10, 2}, {100, 10, 1}, {10, 100, 4}}); }
void BM_ClipNearPlane(benchmark::State &state) {
    time_clip(state, {{10, 10, 2}, {100, 10, 2}, {10, 100, 0.5}});
}
void BM_ClipNearAndEdges(benchmark::State &state) {
    time_clip(state, {{-200, 100, 2}, {500, 50, 3}, {160, 400, 0.5}});
}
void BM_ClipBehind(benchmark::State &state) {
    time_clip(state, {{10, 10, 0.5}, {100, 10, 0.9}, {10, 100, 0.25}});
}

}  // namespace

BENCHMARK(BM_ClipInside);
BENCHMARK(BM_ClipNearPlane);
BENCHMARK(BM_ClipNearAndEdges);
BENCHMARK(BM_ClipBehind);

// Frame-generation decisions on the render thread: the per-frame plan and
// the camera fit between two recorded frames of 5,000 projected triangles
// (a 51 x 51 vertex mesh with shared vertices, and the same number of
// triangles with every vertex its own), under a small turn and move with
// one vertex in twenty moving by itself.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "gpu/present/frame_gen_geometry.h"
#include "gpu/present/frame_gen_plan.h"

namespace {

void BM_fg_plan(benchmark::State& state) {
    double real = 0.004, gen = 0.0015, refresh = 144.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(real);
        benchmark::DoNotOptimize(refresh);
        const double frame_s = 1.0 / 59.94;
        const std::int32_t n = fg_plan(frame_s, fg_plan_hz(frame_s, refresh), real, gen, 0.85, 15);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_fg_plan);

struct FrameGenScene {
    FgPrimList first{}, second{};
    std::vector<FgPlacement> placements;
    ~FrameGenScene() {
        fg_prims_free(&first);
        fg_prims_free(&second);
    }
};

// Second-frame position of a first-frame point: turn 0.05 rad about y, move.
void move(const float* a, float* b) {
    const double c = std::cos(0.05), s = std::sin(0.05);
    b[0] = static_cast<float>(c * a[0] + s * a[2] + 12);
    b[1] = static_cast<float>(a[1] - 6);
    b[2] = static_cast<float>(-s * a[0] + c * a[2] + 20);
}

void fill_prim_vertex(FgPrim& p, int v, std::uint32_t id, const float* pos) {
    p.src_id[v] = id;
    for (int i = 0; i < 3; ++i) p.vpos[v][i] = pos[i];
    p.proj_h[v] = 256;
    p.sx[v] = pos[0] * 256 / pos[2];
    p.sy[v] = pos[1] * 256 / pos[2];
}

void build(FrameGenScene& sc, bool shared) {
    constexpr int kGrid = 51;  // 50 x 50 cells, two triangles each
    auto point = [](std::uint32_t id, float* a, float* b) {
        const int gx = static_cast<int>(id % 1000), gy = static_cast<int>(id / 1000 % 1000);
        a[0] = (gx - 25) * 16.0f;
        a[1] = (gy - 25) * 12.0f;
        a[2] = 1000 + 300 * std::sin(gx * 0.3f) * std::cos(gy * 0.2f);
        move(a, b);
        if (id % 20 == 7) b[1] += 80;  // moves by itself
    };
    std::uint32_t unique = 1;
    for (int y = 0; y + 1 < kGrid; ++y) {
        for (int x = 0; x + 1 < kGrid; ++x) {
            const int corners[2][3][2] = {{{x, y}, {x + 1, y}, {x, y + 1}},
                                          {{x + 1, y}, {x + 1, y + 1}, {x, y + 1}}};
            for (const auto& tri : corners) {
                FgPrim pa{}, pb{};
                pa.view_key = pb.view_key = 1;
                for (int v = 0; v < 3; ++v) {
                    const std::uint32_t grid_id = static_cast<std::uint32_t>(tri[v][0] + 1000 * tri[v][1]);
                    float a[3], b[3];
                    point(grid_id, a, b);
                    const std::uint32_t id = shared ? grid_id + 1 : unique++;
                    fill_prim_vertex(pa, v, id, a);
                    fill_prim_vertex(pb, v, id, b);
                }
                fg_prims_add(&sc.first, &pa);
                fg_prims_add(&sc.second, &pb);
            }
        }
    }
    sc.placements.resize(3 * sc.second.count);
}

void BM_fg_cam_fit(benchmark::State& state) {
    FrameGenScene sc;
    build(sc, state.range(0) != 0);
    FgCamParams params;
    fg_cam_defaults(&params);
    FgCamFit fit;
    for (auto _ : state) {
        const std::int32_t ok = fg_cam_fit(&sc.first, &sc.second, &params, &fit, sc.placements.data());
        benchmark::DoNotOptimize(ok);
    }
    if (!fit.ok) state.SkipWithError(fit.message ? fit.message : "fit failed");
    state.counters["primitives"] = sc.second.count;
    state.counters["pairs"] = fit.view[0].pairs;
    state.counters["inliers"] = fit.view[0].inliers;
}
BENCHMARK(BM_fg_cam_fit)->ArgName("shared")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

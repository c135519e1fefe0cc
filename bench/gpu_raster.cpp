// Software rasteriser fill rate at scale 1, in pixels per second, for flat,
// Gouraud and 4-bit CLUT textured triangles and for sprites. The counter
// "x_console" is the rate divided by the console GPU's rated fill rate:
// 67 Mpixel/s for flat shading and 2D sprites, 33 Mpixel/s for Gouraud
// shading and texture mapping.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gpu/core/sw_renderer.h"

namespace {

constexpr double kFlatRate = 67e6;
constexpr double kShadedRate = 33e6;
constexpr int kSize = 64;
// Pixels of the right triangle (0,0), (64,0), (0,64): rows of 64 down to 1.
constexpr int64_t kTrianglePixels = kSize * (kSize + 1) / 2;
constexpr int kRasterTexturePage = 10;  // 4-bit, x 640
constexpr int kClutX = 0, kClutY = 500;

std::vector<uint16_t> &bench_vram() {
    static std::vector<uint16_t> v = [] {
        std::vector<uint16_t> img(1024 * 512, 0);
        for (int i = 0; i < 16; ++i) img[size_t(kClutY) * 1024 + kClutX + i] = uint16_t(0x1000 + i * 0x421);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 64; ++x)
                img[size_t(y) * 1024 + 640 + x] = uint16_t((x * 7 + y * 13) * 0x1357);
        return img;
    }();
    return v;
}

void setup_raster() {
    sw_renderer_set_scale(1);
    sw_renderer_init(bench_vram().data());
    sw_set_draw_area(0, 0, 1023, 511);
    sw_set_color_modulation(128, 128, 128, 0);
}

// Positions cycle over the drawing region so no single cache line stays hot.
inline void next_pos(int &x, int &y) {
    x += 72;
    if (x > 560 - kSize) {
        x = 0;
        y += 72;
        if (y > 480 - kSize) y = 0;
    }
}

void report_raster_rate(benchmark::State &state, int64_t pixels, double console_rate) {
    state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
    state.counters["x_console"] =
        benchmark::Counter(double(pixels) / console_rate, benchmark::Counter::kIsRate);
}

void BM_FlatTriangle(benchmark::State &state) {
    setup_raster();
    int x = 0, y = 0;
    int64_t n = 0;
    for (auto _ : state) {
        sw_draw_flat_triangle(x, y, x + kSize, y, x, y + kSize, 0x1234);
        next_pos(x, y);
        n += kTrianglePixels;
    }
    report_raster_rate(state, n, kFlatRate);
}
BENCHMARK(BM_FlatTriangle);

void BM_GouraudTriangle(benchmark::State &state) {
    setup_raster();
    int x = 0, y = 0;
    int64_t n = 0;
    for (auto _ : state) {
        sw_draw_gouraud_triangle(x, y, 0x001F, x + kSize, y, 0x03E0, x, y + kSize, 0x7C00);
        next_pos(x, y);
        n += kTrianglePixels;
    }
    report_raster_rate(state, n, kShadedRate);
}
BENCHMARK(BM_GouraudTriangle);

void BM_TexturedTriangle4Bit(benchmark::State &state) {
    setup_raster();
    int x = 0, y = 0;
    int64_t n = 0;
    for (auto _ : state) {
        sw_draw_textured_triangle(x, y, 0, 0, x + kSize, y, 255, 0, x, y + kSize, 0, 255, kClutX, kClutY,
                                  kRasterTexturePage);
        next_pos(x, y);
        n += kTrianglePixels;
    }
    report_raster_rate(state, n, kShadedRate);
}
BENCHMARK(BM_TexturedTriangle4Bit);

void BM_FlatSprite(benchmark::State &state) {
    setup_raster();
    int x = 0, y = 0;
    int64_t n = 0;
    for (auto _ : state) {
        sw_draw_flat_rect(x, y, kSize, kSize, 0x1234);
        next_pos(x, y);
        n += kSize * kSize;
    }
    report_raster_rate(state, n, kFlatRate);
}
BENCHMARK(BM_FlatSprite);

void BM_TexturedSprite4Bit(benchmark::State &state) {
    setup_raster();
    int x = 0, y = 0;
    int64_t n = 0;
    for (auto _ : state) {
        sw_draw_textured_rect(x, y, kSize, kSize, 0, 0, kClutX, kClutY, kRasterTexturePage);
        next_pos(x, y);
        n += kSize * kSize;
    }
    report_raster_rate(state, n, kFlatRate);
}
BENCHMARK(BM_TexturedSprite4Bit);

}  // namespace

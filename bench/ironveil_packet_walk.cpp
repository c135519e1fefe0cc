// The title's widescreen packet walk over one frame's list of 4,096 GPU
// packets in a synthetic guest RAM: the two HUD buffers, rectangles, quads,
// draw-mode sprites outside the sky and a gradient pair. Counts the heap
// allocations of the timed loop (none expected).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "alloc_count.h"
#include "mods/ironveil_widescreen.h"

namespace {

std::vector<std::uint8_t> g_ram(2u << 20, 0);

void w32(std::uint32_t a, std::uint32_t v) { std::memcpy(&g_ram[a & 0x1FFFFF], &v, 4); }
std::uint32_t r32(std::uint32_t a) {
    std::uint32_t v;
    std::memcpy(&v, &g_ram[a & 0x1FFFFF], 4);
    return v;
}
std::uint16_t r16(std::uint32_t a) {
    std::uint16_t v;
    std::memcpy(&v, &g_ram[a & 0x1FFFFF], 2);
    return v;
}
std::uint64_t g_tags = 0;

// Builds the list and returns its first packet.
std::uint32_t build_list(std::uint32_t packets) {
    w32(0x80053FC0u, 0x26102A14u);
    w32(0x80054020u, 0x2606030Cu);
    w32(0x8006A538u, 0x27BDFFC8u);
    w32(0x8006AC1Cu, 0x8C42868Cu);
    std::vector<std::uint32_t> order;
    // Both HUD buffers: 17 rectangles and 12 quads each.
    for (const std::uint32_t base : {0x80072A14u, 0x80072D20u}) {
        for (std::uint32_t k = 0; k < 17; ++k) order.push_back(base + 8 + 20 * k);
        for (std::uint32_t k = 0; k < 12; ++k) order.push_back(base + 348 + 36 * k);
    }
    for (std::uint32_t i = 0; order.size() < packets; ++i) order.push_back(0x80100000u + 40 * i);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::uint32_t p = order[i];
        const std::uint32_t link = i + 1 < order.size() ? (order[i + 1] & 0xFFFFFFu) : 0xFFFFFFu;
        const bool hud = p < 0x80100000u;
        const std::uint32_t off = hud ? (p - 0x80072A14u) % 780 : 0;
        std::uint32_t n, cmd;
        if (hud) {
            n = off < 348 ? 4 : 8;
            cmd = off < 348 ? 0x64808080u : 0x38808080u;
        } else {
            static const std::uint32_t kinds[][2] = {{4, 0x64808080u}, {8, 0x38808080u}, {5, 0xE1000200u},
                                                     {9, 0x2C808080u}, {3, 0x20808080u}, {0, 0}};
            n = kinds[i % 6][0];
            cmd = kinds[i % 6][1];
        }
        w32(p, (n << 24) | link);
        if (n > 0) w32(p + 4, cmd);
        if (n > 1) w32(p + 8, (i & 1) ? 0x0010FF00u : 0x00100040u);
    }
    return order.front();
}

void BM_IronveilPacketWalk(benchmark::State& state) {
    namespace ws = ironveil::widescreen;
    const ws::Services saved = ws::services();
    ws::services() = ws::Services{r32,
                                  r16,
                                  [] { return 64; },
                                  [] { return 512; },
                                  [](std::uint32_t, int) { ++g_tags; },
                                  [](std::uint32_t) { ++g_tags; },
                                  [](const char*, std::uint32_t) {}};
    CPUState cpu{};
    cpu.gpr[4] = build_list(4096);
    const std::uint64_t before = bench_alloc::calls.load();
    for (auto _ : state) {
        ws::tag_list(&cpu, ws::kSubmitListEntry);
        benchmark::DoNotOptimize(g_tags);
    }
    state.counters["allocations"] = double(bench_alloc::calls.load() - before);
    state.counters["packets"] = 4096;
    ws::services() = saved;
}
BENCHMARK(BM_IronveilPacketWalk)->Unit(benchmark::kMicrosecond);

}  // namespace

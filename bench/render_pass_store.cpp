// The store policy a render pass applies to every guest store: RAM words
// across a window, a scratchpad word, a GP0 word passed to the device and a
// dropped SPU halfword. Each is one guest store; the target is under 10 ns.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gpu/core/render_pass_plan.h"

namespace {

std::uint32_t g_pass_store_sink;
void device_write(std::uint32_t address, std::uint32_t value, std::uint32_t) {
    g_pass_store_sink += address ^ value;
}

struct Machine {
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(2u << 20);
    std::uint8_t scratch[1024] = {};
    RenderPassStoreContext ctx{ram.data(), 2u << 20, scratch, 1024, 0, device_write};
};

void run_pass_store(benchmark::State &state, std::uint32_t base, std::uint32_t step, std::uint32_t size) {
    Machine m;
    std::uint32_t offset = 0, value = 1;
    for (auto _ : state) {
        int r = render_pass_store_to(&m.ctx, base + offset, value++, size);
        benchmark::DoNotOptimize(r);
        offset = (offset + step) & 0xFFFCu;
    }
    benchmark::DoNotOptimize(m.ram.data());
    benchmark::DoNotOptimize(g_pass_store_sink);
}

void BM_RenderPassStoreRam(benchmark::State &state) { run_pass_store(state, 0x80000000u, 4, 4); }
void BM_RenderPassStoreScratchpad(benchmark::State &state) { run_pass_store(state, 0x1F800000u, 0, 4); }
void BM_RenderPassStoreGp0(benchmark::State &state) { run_pass_store(state, 0x1F801810u, 0, 4); }
void BM_RenderPassStoreSpuDropped(benchmark::State &state) { run_pass_store(state, 0x1F801C00u, 0, 2); }

}  // namespace

BENCHMARK(BM_RenderPassStoreRam);
BENCHMARK(BM_RenderPassStoreScratchpad);
BENCHMARK(BM_RenderPassStoreGp0);
BENCHMARK(BM_RenderPassStoreSpuDropped);

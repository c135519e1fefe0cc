// The DuckStation-layout texture hash of one whole 256 x 256-word texture
// page of VRAM, as hashed for every matched draw and every upload: bytes
// per second, and a check that hashing allocates nothing.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "textures/duck_texture_pack.h"

#include "alloc_count.h"

namespace {

void BM_HashRectPage256(benchmark::State& state) {
    std::vector<uint16_t> vram(524288);
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint16_t(i * 2654435761u >> 9);
    uint64_t sink = 0;
    const std::uint64_t before = bench_alloc::calls.load();
    for (auto _ : state) {
        sink ^= duck_texture_hash_rect(vram.data(), vram.size(), 256, 0, 256, 256);
        benchmark::DoNotOptimize(sink);
    }
    const std::uint64_t made = bench_alloc::calls.load() - before;
    if (made != 0) state.SkipWithError("hash_rect allocated memory");
    state.SetBytesProcessed(int64_t(state.iterations()) * 256 * 256 * 2);
}
BENCHMARK(BM_HashRectPage256);

}  // namespace

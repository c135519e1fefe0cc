// The DuckStation-layout texture hash of one whole 256 x 256-word texture
// page of VRAM, as hashed for every matched draw and every upload: bytes
// per second, and a check that hashing allocates nothing.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "textures/duck_texture_pack.h"

namespace {

std::atomic<long> s_allocations{0};

}  // namespace

// Counts every allocation of the program, so the timed loop can show none.
// The replaced pair is malloc and free throughout, which GCC cannot see
// across its inlining.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

void BM_HashRectPage256(benchmark::State& state) {
    std::vector<uint16_t> vram(524288);
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint16_t(i * 2654435761u >> 9);
    uint64_t sink = 0;
    const long before = s_allocations.load();
    for (auto _ : state) {
        sink ^= duck_texture_hash_rect(vram.data(), vram.size(), 256, 0, 256, 256);
        benchmark::DoNotOptimize(sink);
    }
    const long made = s_allocations.load() - before;
    if (made != 0) state.SkipWithError("hash_rect allocated memory");
    state.SetBytesProcessed(int64_t(state.iterations()) * 256 * 256 * 2);
}
BENCHMARK(BM_HashRectPage256);

}  // namespace

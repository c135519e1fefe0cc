// Mod snapshot capture as every rewind and rollback step runs it: four
// active providers of 4 KiB each captured into the registry's reused
// buffer (the state blob writers' form), with the allocations per capture
// counted; and the restore of that payload.

#include "alloc_count.h"
#include "mods/mod_runtime_detail.h"
#include "mods/mod_snapshot.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr uint32_t kBytes = 4096;
uint8_t g_state[4][kBytes];

template <int N>
uint32_t size_of() {
    return kBytes;
}
template <int N>
int capture(void* d, uint32_t n) {
    std::memcpy(d, g_state[N], n);
    return 1;
}
int accept(const void*, uint32_t) { return 1; }
template <int N>
void restore(const void* p, uint32_t n) {
    std::memcpy(g_state[N], p, n);
}

TessaryV4::ModPackage g_packages[4];

// Four providers named after the four packages of a committed plan.
void set_up_snapshot_providers() {
    static bool done = false;
    if (done) return;
    done = true;
    static const PSXModSnapshotProvider providers[4] = {
        {1, size_of<0>, capture<0>, accept, restore<0>, nullptr},
        {2, size_of<1>, capture<1>, accept, restore<1>, nullptr},
        {3, size_of<2>, capture<2>, accept, restore<2>, nullptr},
        {4, size_of<3>, capture<3>, accept, restore<3>, nullptr},
    };
    const char* names[4] = {"camera", "physics", "score", "weather"};
    auto& mods = TessaryV4::mod_runtime_detail::state();
    mods.plan.ok = true;
    mods.initialized = true;
    for (int i = 0; i < 4; ++i) {
        g_packages[i].id = names[i];
        mods.plan.packages.push_back(&g_packages[i]);
        psx_mod_register_snapshot_provider(names[i], &providers[i]);
        std::memset(g_state[i], i + 1, kBytes);
    }
}

void BM_ModSnapshotCapture(benchmark::State& state) {
    set_up_snapshot_providers();
    const uint8_t* block = nullptr;
    size_t len = 0;
    psx_mod_snapshot_capture_reused(&block, &len);  // grows the buffer once
    uint64_t captures = 0, allocs = 0;
    for (auto _ : state) {
        const uint64_t before = bench_alloc::calls.load();
        const int ok = psx_mod_snapshot_capture_reused(&block, &len);
        allocs += bench_alloc::calls.load() - before;
        ++captures;
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(int64_t(captures) * int64_t(len));
    state.counters["payload_bytes"] = double(len);
    state.counters["allocs_per_capture"] = captures ? double(allocs) / double(captures) : 0.0;
}
BENCHMARK(BM_ModSnapshotCapture);

void BM_ModSnapshotRead(benchmark::State& state) {
    set_up_snapshot_providers();
    const uint8_t* block = nullptr;
    size_t len = 0;
    psx_mod_snapshot_capture_reused(&block, &len);
    for (auto _ : state) benchmark::DoNotOptimize(psx_mod_snapshot_read(block, len));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(len));
}
BENCHMARK(BM_ModSnapshotRead);

}  // namespace

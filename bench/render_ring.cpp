// Throughput of the render thread's command ring: flat-triangle records
// (48 bytes each) written by the benchmark thread and executed by the
// render thread with a callback that only reads them.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>

#include "gpu/gl/render_thread.h"

namespace {

std::atomic<uint64_t> s_sum{0};

void exec_record(void *, const RtCmdHeader *hdr, const void *payload) {
    uint32_t colour = 0;
    std::memcpy(&colour, static_cast<const uint8_t *>(payload) + 24, 4);
    s_sum.fetch_add(colour + hdr->op, std::memory_order_relaxed);
}

void no_context(void *, int) {}

void BM_RingFlatTriangles(benchmark::State &state) {
    RtConfig cfg{32ull << 20, 2, exec_record, no_context, nullptr, nullptr};
    if (!rt_start(&cfg)) {
        state.SkipWithError("render thread did not start");
        return;
    }
    const int32_t tri[7] = {0, 0, 100, 0, 0, 100, 0x7FFF};
    for (auto _ : state) {
        void *p = rt_cmd_begin(9, 0, sizeof(tri));
        std::memcpy(p, tri, sizeof(tri));
        rt_cmd_commit();
    }
    rt_drain();
    rt_stop();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 48);
}
BENCHMARK(BM_RingFlatTriangles)->UseRealTime()->MinTime(1.0);

}  // namespace

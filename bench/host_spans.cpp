// Host timing spans and frame stamps on their recording side: a short span
// (begin and end, below 50 us, so nothing recorded), a span recorded
// through begin and end, and one frame stamp with its page-fault and
// /proc/self/io reads. Each reports the allocations its timed loop made.
#include <benchmark/benchmark.h>

#include "alloc_count.h"
#include "debug/host_span_ring.h"

namespace {

void report_allocations(benchmark::State &state, std::uint64_t before) {
    state.counters["allocs"] = double(bench_alloc::calls.load() - before);
}

void BM_SpanShort(benchmark::State &state) {
    host_span_ring_reset();
    const std::uint64_t before = bench_alloc::calls.load();
    for (auto _ : state) benchmark::DoNotOptimize(host_span_end(16, host_span_begin(), 0));
    report_allocations(state, before);
    // Only an iteration the scheduler held up for 50 us or more records.
    state.counters["recorded"] = double(host_span_total());
}
BENCHMARK(BM_SpanShort);

// The start is put 100 us back so that every end records.
void BM_SpanRecorded(benchmark::State &state) {
    host_span_ring_reset();
    while (host_clock_us() < 200) {
    }
    const std::uint64_t before = bench_alloc::calls.load();
    for (auto _ : state) benchmark::DoNotOptimize(host_span_end(16, host_span_begin() - 100, 7));
    report_allocations(state, before);
}
BENCHMARK(BM_SpanRecorded);

void BM_FrameStamp(benchmark::State &state) {
    host_span_ring_reset();
    host_frame_stamp(0, 0, 0);  // opens /proc/self/io once
    std::uint32_t frame = 1;
    const std::uint64_t before = bench_alloc::calls.load();
    for (auto _ : state) benchmark::DoNotOptimize(host_frame_stamp(frame++, 0, 0));
    report_allocations(state, before);
}
BENCHMARK(BM_FrameStamp);

}  // namespace

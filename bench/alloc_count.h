// Counts the program's heap allocations (malloc, calloc and realloc, and so
// every operator new) and the bytes asked for, so that a benchmark can show
// that its timed loop allocates nothing. alloc_count.cpp replaces the C
// library's allocation entry points for the whole benchmark program.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace bench_alloc {

inline std::atomic<std::uint64_t> calls{0};
inline std::atomic<std::uint64_t> bytes{0};

inline void note(std::size_t n) {
    calls.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(n, std::memory_order_relaxed);
}

// The allocations since `before` per iteration, as the benchmark's
// "allocs/frame" counter.
template <class State>
void report_per_frame(State& state, std::uint64_t before) {
    state.counters["allocs/frame"] =
        double(calls.load() - before) / double(std::max<std::int64_t>(state.iterations(), 1));
}

}  // namespace bench_alloc

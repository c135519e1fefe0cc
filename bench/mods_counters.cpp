// Plugin counters bumped from plugin callbacks: psx_mod_counter_add on a
// table of 64 names, hitting the first and the last entry, and a name that
// finds no room and goes to the overflow sum. Reports the allocations made
// inside the timed loop (none expected).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "alloc_count.h"
#include "mods/mod_commands.h"

namespace {

const std::vector<std::string>& names() {
    static const std::vector<std::string> table = [] {
        std::vector<std::string> n;
        for (int i = 0; i < 64; ++i) n.push_back("bench.counter." + std::to_string(i));
        for (const std::string& name : n) psx_mod_counter_add(name.c_str(), 0);
        return n;
    }();
    return table;
}

void bump(benchmark::State& state, const char* name) {
    const uint64_t before = bench_alloc::calls.load();
    for (auto _ : state) psx_mod_counter_add(name, 1);
    state.counters["allocs"] = double(bench_alloc::calls.load() - before);
}

void BM_CounterAddFirst(benchmark::State& state) { bump(state, names().front().c_str()); }
void BM_CounterAddLast(benchmark::State& state) { bump(state, names().back().c_str()); }

void BM_CounterAddOverflow(benchmark::State& state) {
    names();
    for (int i = 64; i < PSX_MOD_COUNTERS_MAX; ++i)
        psx_mod_counter_add(("bench.fill." + std::to_string(i)).c_str(), 0);
    bump(state, "bench.no.room");
}

}  // namespace

BENCHMARK(BM_CounterAddFirst);
BENCHMARK(BM_CounterAddLast);
BENCHMARK(BM_CounterAddOverflow);

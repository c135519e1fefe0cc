// The mod runtime's function-entry lookup over a table of 1,000 hooks (a
// binary search over the sorted table): a hit that runs one empty callback
// and a miss between two hooked addresses.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "mods/mod_hooks_detail.h"

namespace {

constexpr uint32_t kHooks = 1000;
constexpr uint32_t kHookBase = 0x80100000u;

void empty_entry(CPUState *, uint32_t) {}

void activate_once() {
    static bool done = false;
    if (done) return;
    for (uint32_t i = 0; i < kHooks; ++i)
        TessaryV4::mod_register_function_entry_plugin("bench-hooks", kHookBase + 16 * i, empty_entry);
    auto &mods = TessaryV4::mod_runtime_detail::state();
    TessaryV4::ModResolution::Plugin plugin;
    plugin.id = "bench-hooks";
    mods.plan.ok = true;
    mods.plan.plugins = {plugin};
    mods.initialized = true;
    mod_runtime_activate_plugins();
    done = true;
}

void lookup(benchmark::State &state, uint32_t offset) {
    activate_once();
    if (g_psx_mod_function_entry_hooks != int(kHooks)) state.SkipWithError("the table is not built");
    CPUState cpu{};
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(psx_mod_function_entry(&cpu, kHookBase + 16 * i + offset));
        i = (i + 617) % kHooks;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FunctionEntryLookupHit1000(benchmark::State &state) { lookup(state, 0); }
BENCHMARK(BM_FunctionEntryLookupHit1000);

void BM_FunctionEntryLookupMiss1000(benchmark::State &state) { lookup(state, 8); }
BENCHMARK(BM_FunctionEntryLookupMiss1000);

}  // namespace

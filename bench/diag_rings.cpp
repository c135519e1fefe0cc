// The diagnostic rings on the machine's paths: an execution event through
// the machine's table, the parity trace's store hook and dispatch record and
// the device trace's note while disarmed (the store path then has no hook at
// all, so it is measured as the table comparison the store makes) and while
// armed, and one guest cycle profile sample.
#include <benchmark/benchmark.h>

#include "core/core_debug_hooks.h"
#include "debug/debug_machine_hooks.h"
#include "debug/device_trace.h"
#include "debug/event_ring.h"
#include "debug/guest_cycle_profile.h"
#include "debug/parity_trace.h"

namespace {

CPUState s_cpu;
uint32_t read_zero(CPUState *, uint32_t) { return 0; }

void BM_EventRingRecord(benchmark::State &state) {
    debug_attach_machine_hooks();
    uint32_t aux = 0;
    for (auto _ : state) g_core_debug_hooks.event_ring_record_aux(9, 24, ++aux);
    event_ring_clear();
}
BENCHMARK(BM_EventRingRecord);

// The RAM store's test before calling the parity and card hooks.
void BM_ParityStoreHook(benchmark::State &state) {
    debug_attach_machine_hooks();
    const uint32_t watches[] = {0x80010000};
    parity_trace_config(0, 0, 136, 0, watches, 1);
    parity_trace_arm(state.range(0) != 0);
    uint32_t address = 0;
    for (auto _ : state) {
        address = (address + 4) & 0x1FFFFF;
        if (g_core_debug_hooks.parity_trace_note_write != kCoreDebugHookDefaults.parity_trace_note_write)
            g_core_debug_hooks.parity_trace_note_write(address, 4, 0x80040000);
        benchmark::ClobberMemory();
    }
    parity_trace_arm(0);
}
BENCHMARK(BM_ParityStoreHook)->Arg(0)->Arg(1);

// The dispatch path's question and, when armed, its record.
void BM_ParityDispatch(benchmark::State &state) {
    debug_attach_machine_hooks();
    parity_trace_reset();
    parity_trace_config(0, 0, 136, 0, nullptr, 0);
    parity_trace_arm(state.range(0) != 0);
    uint32_t target = 0x80010000;
    for (auto _ : state) {
        target += 4;
        if (g_core_debug_hooks.parity_trace_is_armed())
            g_core_debug_hooks.parity_trace_record(0, target, 0, 0, target, read_zero, &s_cpu);
        benchmark::ClobberMemory();
    }
    parity_trace_arm(0);
    parity_trace_reset();
}
BENCHMARK(BM_ParityDispatch)->Arg(0)->Arg(1);

void BM_DeviceTraceNote(benchmark::State &state) {
    debug_attach_machine_hooks();
    device_trace_arm(state.range(0) != 0);
    for (auto _ : state) g_core_debug_hooks.device_trace_note(2, 1);
    device_trace_arm(0);
    device_trace_reset();
}
BENCHMARK(BM_DeviceTraceNote)->Arg(0)->Arg(1);

void BM_GuestCycleProfileSample(benchmark::State &state) {
    uint64_t cycle = 0;
    for (auto _ : state) gcp_record(cycle += 4096, 1);
    guest_cycle_profile_reset();
}
BENCHMARK(BM_GuestCycleProfileSample);

}  // namespace

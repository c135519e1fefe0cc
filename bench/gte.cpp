// GTE command throughput: RTPT and NCLIP through the full dispatch (unpack,
// command, pack), with and without charging guest time, and RTPT with the
// precise-vertex entries filled, PGXP off and on. The "x_console" counter is
// the rate divided by the console's own (33.8688 MHz, RTPT 22 cycles, NCLIP
// 7 cycles); "armed_rss_kb" is what arming PGXP made resident.

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench_machine.h"
#include "cpu_state.h"
#include "devices/gte.h"
#include "devices/gte_hooks.h"
#include "devices/pgxp.h"

namespace {

using bench_machine::kConsoleHz;

CPUState gte_scene() {
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    // A rotated camera, three vertices in front of it, screen offset centred.
    gte_write_ctrl(&cpu, 0, 0x00000F8Cu);
    gte_write_ctrl(&cpu, 1, 0x0000FC18u);
    gte_write_ctrl(&cpu, 2, 0x03E80FA0u);
    gte_write_ctrl(&cpu, 3, 0xFC180000u);
    gte_write_ctrl(&cpu, 4, 0x00000F8Cu);
    gte_write_ctrl(&cpu, 5, 40);
    gte_write_ctrl(&cpu, 6, -30);
    gte_write_ctrl(&cpu, 7, 2000);
    gte_write_ctrl(&cpu, 24, 160u << 16);
    gte_write_ctrl(&cpu, 25, 120u << 16);
    gte_write_ctrl(&cpu, 26, 300);
    gte_write_ctrl(&cpu, 27, uint32_t(-0x50));
    gte_write_ctrl(&cpu, 28, 0x01400000u);
    gte_write_data(&cpu, 0, 0x0040FFC0u);
    gte_write_data(&cpu, 1, 0x20);
    gte_write_data(&cpu, 2, 0xFFC00040u);
    gte_write_data(&cpu, 3, 0xFFE0);
    gte_write_data(&cpu, 4, 0x00400040u);
    gte_write_data(&cpu, 5, 0x10);
    return cpu;
}

void run_gte_command(benchmark::State &state, uint32_t command, double console_cycles, bool timed) {
    CPUState cpu = gte_scene();
    for (auto _ : state) {
        if (timed)
            gte_execute(&cpu, command);
        else
            psx_hle_gte_execute(&cpu, command);
        benchmark::DoNotOptimize(cpu.gte_data[14]);
        benchmark::DoNotOptimize(cpu.gte_data[24]);
    }
    state.counters["per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_console"] = benchmark::Counter(double(state.iterations()) * console_cycles / kConsoleHz,
                                                     benchmark::Counter::kIsRate);
}

void BM_Rtpt(benchmark::State &state) { run_gte_command(state, 0x00080030u, 22, false); }
void BM_Nclip(benchmark::State &state) { run_gte_command(state, 0x00000006u, 7, false); }
void BM_RtptTimed(benchmark::State &state) { run_gte_command(state, 0x00080030u, 22, true); }
void BM_NclipTimed(benchmark::State &state) { run_gte_command(state, 0x00000006u, 7, true); }

long resident_kb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

void rtpt_pgxp(benchmark::State &state, bool on) {
    const Tessary::GTE::GteHooks saved = Tessary::GTE::g_gte_hooks;
    pgxp_attach_gte_hooks();
    const long before = resident_kb();
    pgxp_set_enabled(on ? 1 : 0);
    const long armed = resident_kb();
    run_gte_command(state, 0x00080030u, 22, false);
    if (on) state.counters["armed_rss_kb"] = double(armed - before);
    pgxp_set_enabled(0);
    Tessary::GTE::g_gte_hooks = saved;
}

void BM_RtptPgxpOff(benchmark::State &state) { rtpt_pgxp(state, false); }
void BM_RtptPgxpOn(benchmark::State &state) { rtpt_pgxp(state, true); }

}  // namespace

BENCHMARK(BM_Rtpt);
BENCHMARK(BM_RtptPgxpOff);
BENCHMARK(BM_RtptPgxpOn);
BENCHMARK(BM_Nclip);
BENCHMARK(BM_RtptTimed);
BENCHMARK(BM_NclipTimed);

// Interpreted guest instructions per second: the interp_bench guest program
// (ALU, loads, stores and branches in a 65536-iteration loop) run from RAM
// through the dispatcher, the dirty-RAM dispatch and the interpreter, and the
// bare instruction step driven over the same loop, also with widescreen on
// and the interpreter's widescreen sites live (none of them in the loop).
// Reported as instructions per second and as a multiple of the console's
// 33.8688 MHz clock.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_machine.h"
#include "core/dirty_ram.h"
#include "core/interp_ws_sites.h"
#include "core/interpreter.h"
#include "core/memory_timing.h"
#include "cpu_state.h"
#include "debug_traces_on.h"
#include "devices/gte_precision.h"
#include "devices/pgxp.h"
#include "gpu/core/gpu_ws_sites.h"
#include "gpu/core/gpu_ws_state.h"
#include "mods/mod_hooks.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace {

using bench_machine::kConsoleHz;

CPUState g_interp_cpu;
uint32_t g_interp_entry, g_interp_sp;

// A fresh machine for every benchmark, whatever ran before it in the same
// process: 4:3 with no widescreen margin, the program reloaded into freshly
// booted memory (the figure is the same alone and in the whole run).
void boot_interp() {
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_margin_override(-1);
    bench_machine::boot_on_zero_bios(g_interp_cpu, "tessary_bench_bios.bin");

    const std::string path = std::string(TESSARY_GUEST_DIR) + "/interp_bench.exe";
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> exe{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (exe.size() < 0x800 || std::memcmp(exe.data(), "PS-X EXE", 8) != 0) {
        std::fprintf(stderr, "tessary: cannot read %s\n", path.c_str());
        std::abort();
    }
    uint32_t load, size;
    std::memcpy(&g_interp_entry, exe.data() + 0x10, 4);
    std::memcpy(&load, exe.data() + 0x18, 4);
    std::memcpy(&size, exe.data() + 0x1C, 4);
    std::memcpy(&g_interp_sp, exe.data() + 0x30, 4);
    uint32_t phys = load & 0x1FFFFFFFu & g_psx_ram_mask;
    std::memcpy(memory_get_ram_ptr() + phys, exe.data() + 0x800, size);
    dirty_ram_mark_executable_range(phys, size);
}

void report_interp_rate(benchmark::State &state, uint64_t insns) {
    state.SetItemsProcessed(int64_t(insns));
    state.counters["insn/s"] = benchmark::Counter(double(insns), benchmark::Counter::kIsRate);
    state.counters["x33.8688MHz"] =
        benchmark::Counter(double(insns) / kConsoleHz, benchmark::Counter::kIsRate);
}

// The whole path: dispatcher, dirty-RAM dispatch, interpreter.
void run_interpreted_program(benchmark::State &state) {
    boot_interp();
    uint64_t insns = 0;
    for (auto _ : state) {
        g_interp_cpu.gpr[29] = g_interp_sp;
        g_interp_cpu.gpr[31] = 0;
        g_interp_cpu.pc = 0;
        uint64_t before = g_dirty_ram_insns_run;
        psx_dispatch_impl(&g_interp_cpu, g_interp_entry, 0);
        insns += g_dirty_ram_insns_run - before;
    }
    // No instruction interpreted: something else ran the loop, and a rate
    // of 0 would pass for a measurement.
    if (insns == 0) state.SkipWithError("the loop did not run through the interpreter");
    report_interp_rate(state, insns);
}

void BM_InterpretedProgram(benchmark::State &state) { run_interpreted_program(state); }
BENCHMARK(BM_InterpretedProgram)->Unit(benchmark::kMillisecond);

// The same with every debug server trace on: each store and each dispatch
// recorded.
void BM_InterpretedProgramTraced(benchmark::State &state) {
    bench_debug_traces::on();
    run_interpreted_program(state);
    bench_debug_traces::off();
}
BENCHMARK(BM_InterpretedProgramTraced)->Unit(benchmark::kMillisecond);

// The instruction step alone, following the pending pc over the same loop.
void step_loop(benchmark::State &state) {
    uint64_t insns = 0;
    for (auto _ : state) {
        g_interp_cpu.gpr[29] = g_interp_sp;
        g_interp_cpu.gpr[31] = 0;
        uint32_t pc = g_interp_entry;
        uint64_t n = 0;
        g_unsupported_seen = 0;
        while (pc != 0) {
            uint32_t next;
            if (exec_one_fetched(&g_interp_cpu, pc, fetch_word(pc), &next)) {
                pc = g_interp_cpu.pc;
                g_interp_cpu.pc = 0;
                n += 2;  // the branch and its delay slot
            } else {
                pc = next;
                ++n;
            }
        }
        insns += n;
    }
    report_interp_rate(state, insns);
}

void BM_InstructionStep(benchmark::State &state) {
    boot_interp();
    step_loop(state);
}
BENCHMARK(BM_InstructionStep)->Unit(benchmark::kMillisecond);

// The same with the mod runtime attached and no mod hook (gate counters 0).
void BM_InstructionStepModsAttached(benchmark::State &state) {
    boot_interp();
    const CoreModHooks saved = g_core_mod_hooks;
    mod_attach_machine_hooks();
    step_loop(state);
    g_core_mod_hooks = saved;
}
BENCHMARK(BM_InstructionStepModsAttached)->Unit(benchmark::kMillisecond);

// The same with 16:9 widescreen on (margin 53) and one site of every
// address-list kind configured outside the loop: each instruction of a
// site kind asks the engine and is told it is not a site.
void BM_InstructionStepWidescreenSites(benchmark::State &state) {
    boot_interp();
    const uint32_t away[] = {0x00001000u};
    gpu_ws_set_cull_screen_x_sites(away, 1);
    gpu_ws_set_explicit_cull_sites(away, 1, away, 1, away, 1);
    gpu_ws_set_branch_cull_sites(away, 1, away, 1, away, 1);
    gpu_ws_set_xclip_load_sites(away, 1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_margin_override(53);
    if (!g_interp_ws_sites_live) state.SkipWithError("widescreen sites are not live");
    step_loop(state);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_margin_override(-1);
}
BENCHMARK(BM_InstructionStepWidescreenSites)->Unit(benchmark::kMillisecond);

// The same with precise-vertex tracking in CPU mode: every ALU, load and
// store of the loop runs its hook (compare with BM_InstructionStep, where
// tracking is off and each hook costs one branch). With arg 1 geometry
// correction and the frame-generation sources are on too (for the process's
// peak memory).
void BM_InstructionStepPgxpCpuMode(benchmark::State &state) {
    boot_interp();
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(1);
    if (state.range(0)) {
        gte_geometry_correction_set(1);
        gte_fg_source_set(1);
    }
    if (!pgxp_active()) state.SkipWithError("precise tracking could not be switched on");
    step_loop(state);
    gte_fg_source_set(0);
    gte_geometry_correction_set(0);
    pgxp_set_cpu_mode(0);
    pgxp_set_enabled(0);
}
BENCHMARK(BM_InstructionStepPgxpCpuMode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

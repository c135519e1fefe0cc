// The same guest loop run through its translated body and through the
// interpreter: sum_loop of the translator's fixture (tests/guest/
// xlate_fixture), four instructions a round, dispatched from its entry with
// the return address 0. Reports guest instructions per second for both, and
// for reference the same loop written in C on the host.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../tests/guest/guest_elf.h"
#include "bench_machine.h"
#include "core/dirty_ram.h"
#include "cpu_state.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "xlate_fixture_tables.h"

namespace {

CPUState g_sum_loop_cpu;
uint32_t g_sum_loop;
std::vector<uint8_t> g_text_image;

constexpr uint32_t kRounds = 100000;
constexpr uint64_t kGuestInsns = 1 + 4ull * kRounds + 2;  // entry block, rounds, return

// Boots a fresh machine with the fixture's program in it for every run:
// another benchmark of the same process may have booted memory afresh
// since (the interpreter's does), which forgets the program and its text.
bool boot_sum_loop() {
    bench_machine::boot_on_zero_bios(g_sum_loop_cpu, "tessary_bench_xlate_bios.bin");

    const std::string base = std::string(TESSARY_GUEST_DIR) + "/xlate_fixture";
    std::ifstream in(base + ".exe", std::ios::binary);
    std::vector<uint8_t> exe{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string error;
    auto elf = tessary_test::read_guest_elf(base + ".elf", error);
    if (exe.size() < 0x800 || !elf || !elf->symbol("sum_loop")) {
        std::fprintf(stderr, "tessary: cannot read %s (.exe/.elf): %s\n", base.c_str(), error.c_str());
        return false;
    }
    uint32_t load, size;
    std::memcpy(&load, exe.data() + 0x18, 4);
    std::memcpy(&size, exe.data() + 0x1C, 4);
    if (exe.size() < 0x800u + size) return false;
    const uint32_t phys = load & 0x1FFFFFFFu;
    std::memcpy(memory_get_ram_ptr() + phys, exe.data() + 0x800, size);
    dirty_ram_mark_executable_range(phys, size);
    g_text_image.assign(exe.begin() + 0x800, exe.begin() + 0x800 + size);
    dirty_ram_register_text_image(phys, g_text_image.data(), size);
    g_sum_loop = *elf->symbol("sum_loop");
    return true;
}

void run_sum_loop(benchmark::State &state, bool translated) {
    if (!boot_sum_loop()) {
        state.SkipWithError("guest machine did not boot");
        return;
    }
    psx_dispatch_register_game_tables(translated ? &xl_fixture::kPsxGameTables : nullptr);
    for (auto _ : state) {
        g_sum_loop_cpu.gpr[4] = kRounds;
        g_sum_loop_cpu.gpr[31] = 0;
        g_sum_loop_cpu.gpr[29] = 0x801FFF00u;
        psx_dispatch_impl(&g_sum_loop_cpu, g_sum_loop, 0);
        if (g_sum_loop_cpu.gpr[2] != uint32_t(uint64_t(kRounds) * (kRounds + 1) / 2)) {
            state.SkipWithError("wrong sum");
            break;
        }
    }
    psx_dispatch_register_game_tables(nullptr);
    state.counters["guest_insns_per_s"] =
        benchmark::Counter(double(kGuestInsns) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SumLoopTranslated(benchmark::State &state) { run_sum_loop(state, true); }
void BM_SumLoopInterpreted(benchmark::State &state) { run_sum_loop(state, false); }

// The loop as a host C loop, for the overhead of the translated-code contract.
void BM_SumLoopHostC(benchmark::State &state) {
    for (auto _ : state) {
        uint32_t a0 = kRounds, v0 = 0;
        benchmark::DoNotOptimize(a0);
        do {
            v0 += a0;
            --a0;
            benchmark::DoNotOptimize(a0);
        } while (a0 != 0);
        benchmark::DoNotOptimize(v0);
    }
    state.counters["guest_insns_per_s"] =
        benchmark::Counter(double(kGuestInsns) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SumLoopTranslated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumLoopInterpreted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumLoopHostC)->Unit(benchmark::kMillisecond);

}  // namespace

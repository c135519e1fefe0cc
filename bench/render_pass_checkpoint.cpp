// The machine checkpoint of a render transaction on a machine with 2 MiB of
// RAM: taking it and putting it back, each measured on its own (target
// under 1 ms each), after a pass-sized amount of RAM was written.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/ram_geometry.h"
#include "cpu_state.h"
#include "gpu/present/render_transaction.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace {

CPUState g_checkpoint_cpu;

bool boot_checkpoint_once() {
    static int booted = -1;
    if (booted >= 0) return booted == 1;
    auto path = std::filesystem::temp_directory_path() / "tessary_bench_checkpoint_bios.bin";
    std::vector<char> image(PSX_BIOS_BYTES, 0);
    std::ofstream(path, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    booted = memory_init(path.c_str()) == 0 ? 1 : 0;
    if (!booted) std::fputs(memory_init_error(), stderr);
    psx_cycles_reset_for_boot();
    interrupts_init();
    psx_cpu_state_reset(&g_checkpoint_cpu);
    uint8_t *ram = memory_get_ram_ptr();
    for (uint32_t i = 0; i < memory_get_ram_bytes(); ++i) ram[i] = uint8_t(i * 2654435761u >> 24);
    return booted == 1;
}

void BM_RenderPassCheckpointSave(benchmark::State &state) {
    if (!boot_checkpoint_once()) return state.SkipWithError("no machine");
    state.counters["ram_bytes"] = memory_get_ram_bytes();
    for (auto _ : state) {
        const char *failed = render_pass_checkpoint_save(&g_checkpoint_cpu);
        benchmark::DoNotOptimize(failed);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * memory_get_ram_bytes());
}

void BM_RenderPassCheckpointRestore(benchmark::State &state) {
    if (!boot_checkpoint_once()) return state.SkipWithError("no machine");
    if (render_pass_checkpoint_save(&g_checkpoint_cpu)) return state.SkipWithError("no checkpoint");
    uint8_t *ram = memory_get_ram_ptr();
    for (auto _ : state) {
        state.PauseTiming();
        std::memset(ram + 0x10000, 0x5A, 64 * 1024);  // what a pass might have drawn into RAM
        state.ResumeTiming();
        render_pass_checkpoint_restore(&g_checkpoint_cpu);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * memory_get_ram_bytes());
}

}  // namespace

BENCHMARK(BM_RenderPassCheckpointSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderPassCheckpointRestore)->Unit(benchmark::kMicrosecond);

// Hot paths of the guest execution core: RAM word loads and stores through
// the inline path and through the CPUState callbacks, an I/O register read,
// and the per-block cycle charge.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "psx_cycles.h"
#include "psx_inline.h"
#include "psx_memory.h"

namespace {

CPUState g_memory_cpu;

void boot_memory_once() {
    static bool booted = false;
    if (booted) return;
    auto path = std::filesystem::temp_directory_path() / "tessary_bench_bios.bin";
    std::vector<char> image(PSX_BIOS_BYTES, 0);
    std::ofstream(path, std::ios::binary).write(image.data(), image.size());
    if (memory_init(path.c_str()) != 0) {
        std::fputs(memory_init_error(), stderr);
        std::abort();
    }
    psx_cpu_state_reset(&g_memory_cpu);
    memory_set_sr_ptr(&g_memory_cpu.cop0[PSX_COP0_SR]);
    g_memory_cpu.cop0[PSX_COP0_SR] = 0;
    psx_cycles_reset_for_boot();
    booted = true;
}

// Walks 64 KiB of RAM in word steps so the loads are not folded away.
constexpr uint32_t kWindow = 0xFFFCu;

void BM_RamWordLoadInline(benchmark::State &state) {
    boot_memory_once();
    uint32_t a = 0, sum = 0;
    for (auto _ : state) {
        sum += psx_native_span_word(&g_memory_cpu, 0x80010000u + a);
        a = (a + 4) & kWindow;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_RamWordLoadInline);

void BM_RamWordLoadCallback(benchmark::State &state) {
    boot_memory_once();
    uint32_t a = 0, sum = 0;
    for (auto _ : state) {
        sum += g_memory_cpu.read32(0x80010000u + a);
        a = (a + 4) & kWindow;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_RamWordLoadCallback);

// Translated code always stores through the callback; the inline form is
// the raw store the callback ends in.
void BM_RamWordStoreCallback(benchmark::State &state) {
    boot_memory_once();
    uint32_t a = 0, v = 0;
    for (auto _ : state) {
        g_memory_cpu.write32(0x80010000u + a, v++);
        a = (a + 4) & kWindow;
    }
}
BENCHMARK(BM_RamWordStoreCallback);

void BM_RamWordStoreRaw(benchmark::State &state) {
    boot_memory_once();
    uint32_t a = 0, v = 0;
    for (auto _ : state) {
        psx_write_word_raw(0x80010000u + a, v++);
        a = (a + 4) & kWindow;
    }
}
BENCHMARK(BM_RamWordStoreRaw);

void BM_IoRegisterRead(benchmark::State &state) {
    boot_memory_once();
    uint32_t sum = 0;
    for (auto _ : state) sum += g_memory_cpu.read32(0x1F801074u);  // I_MASK
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_IoRegisterRead);

// One translated block: its whole cost charged at the start, the batch
// flushed at the end (the device service runs every 0x4000 cycles).
void BM_BlockCharge(benchmark::State &state) {
    boot_memory_once();
    for (auto _ : state) {
        psx_cpu_charge(23);
        psx_cyc_batch_flush();
    }
    benchmark::DoNotOptimize(psx_cycle_count);
}
BENCHMARK(BM_BlockCharge);

// Fine-grained charges of the timing model, gathered in batches.
void BM_BatchedCharge(benchmark::State &state) {
    boot_memory_once();
    for (auto _ : state) psx_cyc_charge(1);
    psx_cyc_batch_flush();
    benchmark::DoNotOptimize(psx_cycle_count);
}
BENCHMARK(BM_BatchedCharge);

}  // namespace

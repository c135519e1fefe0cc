// A disc read through the BIOS's read routine on the fixture ROM image
// (tests/guest/cd_read_rom): 8 sectors, a seek that settles 20,000 cycles
// and a transfer that ends 60,000 cycles after they start (root counter 2
// standing in for the drive's interrupt), run by the translated routine
// alone and with its native version. Wall time per read is the benchmark's time; the
// guest time of one read is the "guest_cycles" counter.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "cd_read_rom_tables.h"
#include "core/core_native_hooks.h"
#include "bench_machine.h"
#include "core/dirty_ram.h"
#include "core/memory_timing.h"
#include "cpu_state.h"
#include "native/bios_cd_read.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace {

CPUState g_cd_read_cpu;

void put_cd_read_word(uint32_t address, uint32_t value) {
    std::memcpy(memory_get_ram_ptr() + (address & 0x1FFFFFFFu & g_psx_ram_mask), &value, 4);
}

void boot_cd_read_once() {
    static bool booted = false;
    if (booted) return;
    bench_machine::boot_on_zero_bios(g_cd_read_cpu, "tessary_bench_cd_read_bios.bin");
    cd_rom::psx_generated_register();
    // Call vectors, the BIOS's B0 dispatcher and its event test, the three
    // event descriptors (as the ROM's fakes expect them).
    const uint32_t words[][2] = {
        {0xA0, 0x3C08BFC0u},
        {0xA4, 0x25085000u},
        {0xA8, 0x01000008u},
        {0xAC, 0},
        {0xB0, 0x24082AA0u},
        {0xB4, 0x01000008u},
        {0xB8, 0},
        {0xBC, 0},
        {0x2AA0, 0x3C080000u},
        {0x2AA4, 0x250849CCu},
        {0x2AA8, 0x00095080u},
        {0x2AAC, 0x01485020u},
        {0x2AB0, 0x8D4A0000u},
        {0x2AB4, 0x240800B0u},
        {0x2AB8, 0x01400008u},
        {0x2ABC, 0},
        {0x49F8, 0xBFC0574Cu},
        {0x4BE0, 0xF0000011u},
        {0x4BD4, 0xF0000012u},
        {0x4BD8, 0xF0000013u},
    };
    for (const auto &w : words) put_cd_read_word(w[0], w[1]);
    dirty_ram_mark_executable_range(0x2AA0, 32);
    booted = true;
}

void read_disc(benchmark::State &state, bool native) {
    boot_cd_read_once();
    g_core_native_hooks = kCoreNativeHookDefaults;
    if (native) psx_bios_cd_read_attach();
    i_mask = 1u << 6;
    uint64_t guest = 0, reads = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < 32; ++i) put_cd_read_word(0x80008000u + 4 * i, 0);
        put_cd_read_word(0x80008004u, 20000);  // seek latency
        put_cd_read_word(0x80008008u, 60000);  // transfer latency
        std::memset(g_cd_read_cpu.gpr, 0, sizeof g_cd_read_cpu.gpr);
        g_cd_read_cpu.gpr[4] = 8;
        g_cd_read_cpu.gpr[5] = 1000;
        g_cd_read_cpu.gpr[6] = 0x80040000u;
        g_cd_read_cpu.gpr[29] = 0x801FFF00u;
        const uint64_t before = psx_get_cycle_count();
        psx_dispatch_impl(&g_cd_read_cpu, 0xBFC03A78u, 0);
        guest += psx_get_cycle_count() - before;
        ++reads;
        if (g_cd_read_cpu.gpr[2] != 8) state.SkipWithError("the read did not finish");
    }
    state.counters["guest_cycles"] = benchmark::Counter(double(guest) / double(reads ? reads : 1));
    g_core_native_hooks = kCoreNativeHookDefaults;
}

void BM_CdReadTranslated(benchmark::State &state) { read_disc(state, false); }
void BM_CdReadNative(benchmark::State &state) { read_disc(state, true); }
BENCHMARK(BM_CdReadTranslated);
BENCHMARK(BM_CdReadNative);

}  // namespace

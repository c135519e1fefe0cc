// A data-shard replay of table_digest (tests/guest/shard_table: reads a
// 4 KiB table, writes 16 bytes) against running the same call through the
// dispatcher, the dirty-RAM dispatch and the interpreter.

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
#include "core/memory_timing.h"
#include "cpu_state.h"
#include "guest/guest_elf.h"
#include "native/data_shards.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace {

// Times one guest function, table_digest, run in full through the dispatcher and replayed from a
// data shard. Both benchmarks share this CPU state and the values boot_shard_once takes from the
// guest program, so that boot must come before setup_call, which in turn must precede each call.
CPUState g_shard_cpu;
uint32_t g_shard_sp, g_shard_gp, g_fn;

void boot_shard_once() {
    static bool booted = false;
    if (booted) return;
    bench_machine::boot_on_zero_bios(g_shard_cpu, "tessary_bench_bios.bin");

    const std::string base = std::string(TESSARY_GUEST_DIR) + "/shard_table";
    std::ifstream in(base + ".exe", std::ios::binary);
    std::vector<uint8_t> exe{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (exe.size() < 0x800 || std::memcmp(exe.data(), "PS-X EXE", 8) != 0) {
        std::fprintf(stderr, "tessary: cannot read %s.exe\n", base.c_str());
        std::abort();
    }
    // The fields come from the PS-X EXE header: initial gp at 0x14, load address at 0x18, body
    // size at 0x1C and initial sp at 0x30. The body starts at 0x800.
    uint32_t load, size;
    std::memcpy(&g_shard_gp, exe.data() + 0x14, 4);
    std::memcpy(&load, exe.data() + 0x18, 4);
    std::memcpy(&size, exe.data() + 0x1C, 4);
    std::memcpy(&g_shard_sp, exe.data() + 0x30, 4);
    // Drops the segment bits, then wraps to RAM size: a load address of 0x80010000 becomes offset
    // 0x10000.
    uint32_t phys = load & 0x1FFFFFFFu & g_psx_ram_mask;
    std::memcpy(memory_get_ram_ptr() + phys, exe.data() + 0x800, size);
    dirty_ram_mark_executable_range(phys, size);
    std::string error;
    auto elf = tessary_test::read_guest_elf(base + ".elf", error);
    g_fn = elf ? elf->symbol("table_digest").value_or(0) : 0;
    if (!g_fn) {
        std::fprintf(stderr, "tessary: no table_digest in %s.elf %s\n", base.c_str(), error.c_str());
        std::abort();
    }
    booted = true;
}

// Rewrites the arguments, gp, sp, return address and pc, since the previous call may have changed
// them; the same inputs every time are what let a recorded call match.
void setup_call() {
    g_shard_cpu.gpr[4] = 1024;
    g_shard_cpu.gpr[5] = 3;
    g_shard_cpu.gpr[28] = g_shard_gp;
    g_shard_cpu.gpr[29] = g_shard_sp;
    g_shard_cpu.gpr[31] = 0;
    g_shard_cpu.pc = 0;
}

void BM_TableDigestInterpreted(benchmark::State &state) {
    boot_shard_once();
    ds_set_enabled(0);
    for (auto _ : state) {
        setup_call();
        psx_dispatch_impl(&g_shard_cpu, g_fn, 0);
    }
}
BENCHMARK(BM_TableDigestInterpreted)->Unit(benchmark::kMicrosecond);

void BM_TableDigestShardReplay(benchmark::State &state) {
    boot_shard_once();
    ds_set_enabled(1);
    setup_call();
    // A zero result means no shard matched, so the call runs once for real and psx_datashard_ret
    // ends it, before timing starts.
    if (!psx_datashard_enter(&g_shard_cpu, g_fn)) {
        psx_dispatch_impl(&g_shard_cpu, g_fn, 0);
        psx_datashard_ret(&g_shard_cpu);
    }
    for (auto _ : state) {
        setup_call();
        if (!psx_datashard_enter(&g_shard_cpu, g_fn)) state.SkipWithError("the call was not replayed");
    }
    // The switch is global, so it is turned off again for benchmarks that run later.
    ds_set_enabled(0);
}
BENCHMARK(BM_TableDigestShardReplay)->Unit(benchmark::kMicrosecond);

}  // namespace

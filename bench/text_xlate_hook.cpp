// Text translation's per-dispatch hook: off (two flag reads), and on with a
// table of 1,000 entries: registers that hold no text, a string that is
// replaced, and a 511-byte string that is walked whole and found in no
// table entry.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "psx_cycles.h"
#include "psx_memory.h"
#include "text/text_xlate.h"
#include "text/text_xlate_detail.h"

namespace {

namespace fs = std::filesystem;
namespace xd = text_xlate_detail;

// Times text_xlate_on_dispatch by calling it directly with hand-set argument registers, without
// running guest code. The benchmarks share one CPU state; boot_xlate_hook_once fills guest RAM and
// writes the table file, then translation switches between the reset state and the loaded table.
// The boot must come first, because translation(true) reads the folder it writes. The two
// benchmarks that pass a string check gpr[4] afterwards, so a wrong outcome is reported as an
// error.
CPUState g_xlate_hook_cpu;
constexpr uint32_t kHit = 0x80050000u, kWalk = 0x80060000u;

// Writes straight into the RAM array. The constant mask drops the segment bits of a guest address:
// 0x80050000 becomes 0x00050000.
void put_guest_bytes(uint32_t addr, const std::vector<uint8_t> &bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        memory_get_ram_ptr()[(addr + uint32_t(i)) & g_psx_ram_mask & 0x1FFFFFFFu] = bytes[i];
}

void boot_xlate_hook_once() {
    static bool done = false;
    if (done) return;
    const fs::path dir = fs::temp_directory_path() / "tessary_bench_xlate";
    fs::create_directories(dir / "translations");
    const fs::path bios = dir / "bios.bin";
    // The temporary stream closes at the end of this statement, so the file is fully written
    // before memory_init opens it.
    std::ofstream(bios, std::ios::binary).write(std::string(PSX_BIOS_BYTES, '\0').data(), PSX_BIOS_BYTES);
    if (memory_init(bios.c_str()) != 0) {
        std::fputs(memory_init_error(), stderr);
        std::abort();
    }
    psx_cycles_reset_for_boot();
    // 1,000 entries, two kanji each; the first is "AB" for 82 A0 82 A2.
    std::string table = "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"AB\"\n";
    // i % 60 and i / 60 together determine i, so no two sources are equal: i = 61 gives 88 41 89
    // 41.
    for (int i = 1; i < 1000; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "[[entry]]\nsrc_hex = \"88%02x89%02x\"\nen = \"Entry %d\"\n",
                      0x40 + i % 60, 0x40 + i / 60, i);
        table += line;
    }
    std::ofstream(dir / "translations" / "bench.toml") << table;
    put_guest_bytes(kHit, {0x82, 0xA0, 0x82, 0xA2, 0x00});
    // The sources in the table start with 82 or 88, so a run of 'a' matches none of them.
    std::vector<uint8_t> walk(511, 'a');
    walk.push_back(0);
    put_guest_bytes(kWalk, walk);
    g_xlate_hook_cpu.gpr[29] = 0x801FFF00u;
    done = true;
}

void translation(bool on) {
    unsetenv("PSX_LANG");
    xd::reset_for_test();
    if (on) {
        const fs::path dir = fs::temp_directory_path() / "tessary_bench_xlate";
        text_xlate_init(dir.c_str(), "en");
        // The first entry and the 999 generated ones must all be loaded, or the figures would
        // describe a smaller table.
        if (xd::g_table.size() != 1000) std::abort();
    }
}

void BM_XlateHookOff(benchmark::State &state) {
    boot_xlate_hook_once();
    translation(false);
    g_xlate_hook_cpu.gpr[4] = kHit;
    for (auto _ : state) {
        text_xlate_on_dispatch(&g_xlate_hook_cpu, 0x80010000u);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_XlateHookOff);

// The usual call: a0..a3 hold numbers and pointers to no text.
void BM_XlateHookOnNoText(benchmark::State &state) {
    boot_xlate_hook_once();
    translation(true);
    for (auto _ : state) {
        g_xlate_hook_cpu.gpr[4] = 3;
        g_xlate_hook_cpu.gpr[5] = 0x1F800100u;
        g_xlate_hook_cpu.gpr[6] = 0x80070000u;  // zero bytes: not a text start
        g_xlate_hook_cpu.gpr[7] = 0;
        text_xlate_on_dispatch(&g_xlate_hook_cpu, 0x80010000u);
    }
    state.SetItemsProcessed(state.iterations());
    translation(false);
}
BENCHMARK(BM_XlateHookOnNoText);

void BM_XlateHookOnReplace(benchmark::State &state) {
    boot_xlate_hook_once();
    translation(true);
    uint64_t replaced = 0;
    for (auto _ : state) {
        // A hit changes gpr[4], so the source address is put back each round; otherwise later
        // rounds would start from the replacement.
        g_xlate_hook_cpu.gpr[4] = kHit;
        g_xlate_hook_cpu.gpr[5] = g_xlate_hook_cpu.gpr[6] = g_xlate_hook_cpu.gpr[7] = 0;
        text_xlate_on_dispatch(&g_xlate_hook_cpu, 0x80010000u);
        replaced += g_xlate_hook_cpu.gpr[4] != kHit;
    }
    if (replaced != uint64_t(state.iterations())) state.SkipWithError("the string was not replaced");
    state.SetItemsProcessed(state.iterations());
    translation(false);
}
BENCHMARK(BM_XlateHookOnReplace);

void BM_XlateHookOnWalk511Miss(benchmark::State &state) {
    boot_xlate_hook_once();
    translation(true);
    for (auto _ : state) {
        g_xlate_hook_cpu.gpr[4] = kWalk;
        g_xlate_hook_cpu.gpr[5] = g_xlate_hook_cpu.gpr[6] = g_xlate_hook_cpu.gpr[7] = 0;
        text_xlate_on_dispatch(&g_xlate_hook_cpu, 0x80010000u);
    }
    // gpr[4] is set anew each round, so this sees the outcome of the last round.
    if (g_xlate_hook_cpu.gpr[4] != kWalk) state.SkipWithError("a string outside the table changed");
    state.SetItemsProcessed(state.iterations());
    translation(false);
}
BENCHMARK(BM_XlateHookOnWalk511Miss);

}  // namespace

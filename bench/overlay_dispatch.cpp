// Native overlay dispatch: the common case (a validated function whose
// pages were not written: a hash probe plus a page-generation sum, then the
// native call of a function that only sets a marker), and the interpreter
// benchmark's loop (tests/guest/interp_bench, about 15.5 guest instructions
// a round, 65536 rounds) run through its translated overlay module against
// the same loop interpreted, both dispatched from the program's entry.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "core/core_native_hooks.h"
#include "core/dirty_ram.h"
#include "cpu_state.h"
#include "native/overlay_cache_names.h"
#include "native/overlay_loader.h"
#include "native/overlay_loader_state.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_scheduler.h"

namespace fs = std::filesystem;

namespace {

CPUState g_overlay_cpu;
uint32_t g_overlay_entry, g_overlay_sp, g_overlay_gp;
std::vector<uint8_t> g_exe;
bool g_overlay_ready;

constexpr uint64_t kLoopInsns = 65536ull * 31 / 2 + 16;  // rounds of 15 or 16, set-up and return

void put_overlay_word(uint32_t address, uint32_t value) {
    std::memcpy(memory_get_ram_ptr() + (address & 0x1FFFFFu), &value, 4);
}

void load_program() {
    const uint32_t load = *reinterpret_cast<const uint32_t *>(g_exe.data() + 0x18);
    const uint32_t size = *reinterpret_cast<const uint32_t *>(g_exe.data() + 0x1C);
    std::memcpy(memory_get_ram_ptr() + (load & 0x1FFFFFu), g_exe.data() + 0x800, size);
    dirty_ram_mark_executable_range(load & 0x1FFFFFu, size);
}

std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A private cache with the loop's module, and the test build's hand-written
// module whose function at 0x80010000 (it only sets a marker) stands for the
// three words placed there. The files are placed once: a loaded module's
// file is never written again.
void place_modules_once(const fs::path &tmp, std::string &root) {
    static bool placed = false;
    root = (tmp / "cache").string();
    if (placed) return;
    char dir[768];
    overlay_cache_tag_dir(dir, sizeof dir, root.c_str(), "BENCH", "gcc", 0);
    fs::create_directories(dir);
    for (fs::path p = dir; p.string().size() >= tmp.string().size(); p = p.parent_path())
        chmod(p.c_str(), 0700);
    auto place = [&](const std::string &name, const std::string &lib, const std::string &manifest) {
        const std::string path = std::string(dir) + "/" + name + ".dll";
        fs::copy_file(lib, path, fs::copy_options::overwrite_existing);
        chmod(path.c_str(), 0644);
        std::ofstream(std::string(dir) + "/" + name + ".ranges") << manifest;
    };
    place("00100000_00000001", std::string(TESSARY_OVERLAY_DIR) + "/liboverlay_interp_bench.so",
          read_text(std::string(TESSARY_OVERLAY_DIR) + "/interp_bench.ranges"));
    const uint32_t crc = crc32_update(0xFFFFFFFFu, memory_get_ram_ptr() + 0x10000u, 12) ^ 0xFFFFFFFFu;
    char manifest[96];
    std::snprintf(manifest, sizeof manifest, "F 80010000 %08X\nR 80010000 C\n", crc);
    place("00010000_00000001", std::string(TESSARY_TEST_MODULE_DIR) + "/libtest_overlay_module_guest.so",
          manifest);
    placed = true;
}

// The machine with the loop and the three words in RAM and the loader over
// the private cache; end_overlay_machine takes the loader away again.
bool boot_overlay_machine() {
    if (g_overlay_ready) return true;
    const fs::path tmp = fs::temp_directory_path() / ("tessary_bench_overlay_" + std::to_string(getpid()));
    fs::create_directories(tmp);
    std::vector<char> image(PSX_BIOS_BYTES, 0);
    std::ofstream(tmp / "bios.bin", std::ios::binary).write(image.data(), std::streamsize(image.size()));
    if (memory_init((tmp / "bios.bin").c_str()) != 0) return false;
    psx_cycles_reset_for_boot();
    interrupts_init();
    psx_cpu_state_reset(&g_overlay_cpu);
    g_overlay_cpu.cop0[PSX_COP0_SR] = 0;
    memory_set_sr_ptr(&g_overlay_cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&g_overlay_cpu.cop0[PSX_COP0_CAUSE]);

    const std::string base = std::string(TESSARY_GUEST_DIR) + "/interp_bench";
    std::ifstream in(base + ".exe", std::ios::binary);
    g_exe.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (g_exe.size() < 0x800) return false;
    g_overlay_entry = *reinterpret_cast<const uint32_t *>(g_exe.data() + 0x10);
    g_overlay_gp = *reinterpret_cast<const uint32_t *>(g_exe.data() + 0x14);
    g_overlay_sp = *reinterpret_cast<const uint32_t *>(g_exe.data() + 0x30);
    load_program();
    put_overlay_word(0x80010000u, 0x24820001u);
    put_overlay_word(0x80180004u, 0x03E00008u);
    put_overlay_word(0x80180008u, 0u);
    dirty_ram_mark_executable_range(0x10000u, 12);

    std::string root;
    place_modules_once(tmp, root);
    overlay_loader_init(root.c_str(), "BENCH", 0);
    g_overlay_ready = true;
    return true;
}

// Leaves no loader behind: the benchmarks that run after these dispatch
// through the program's own route, as they do alone.
void end_overlay_machine() {
    ovl::loader_reset();
    g_core_native_hooks = kCoreNativeHookDefaults;
    g_overlay_ready = false;
}

void BM_OverlayDispatchValidated(benchmark::State &state) {
    if (!boot_overlay_machine()) {
        state.SkipWithError("cannot boot");
        return;
    }
    g_overlay_cpu.gpr[31] = 0;
    if (!overlay_loader_dispatch(&g_overlay_cpu, 0x80010000u)) {
        state.SkipWithError("the stand-in module did not run");
        end_overlay_machine();
        return;
    }
    for (auto _ : state) {
        g_overlay_cpu.gpr[4] = 1;
        benchmark::DoNotOptimize(overlay_loader_dispatch(&g_overlay_cpu, 0x80010000u));
    }
    end_overlay_machine();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OverlayDispatchValidated);

void run_overlay_loop(benchmark::State &state, bool native) {
    if (!boot_overlay_machine()) {
        state.SkipWithError("cannot boot");
        return;
    }
    overlay_loader_set_native_exec(native ? 1 : 0);
    for (auto _ : state) {
        state.PauseTiming();
        load_program();
        g_overlay_cpu.gpr[28] = g_overlay_gp;
        g_overlay_cpu.gpr[29] = g_overlay_sp;
        g_overlay_cpu.gpr[31] = 0;
        state.ResumeTiming();
        g_overlay_cpu.pc = g_overlay_entry;
        psx_scheduler_run(&g_overlay_cpu);
    }
    overlay_loader_set_native_exec(1);
    end_overlay_machine();
    state.counters["guest_insns_per_s"] =
        benchmark::Counter(double(kLoopInsns) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_OverlayLoopNative(benchmark::State &state) { run_overlay_loop(state, true); }
void BM_OverlayLoopInterpreted(benchmark::State &state) { run_overlay_loop(state, false); }
BENCHMARK(BM_OverlayLoopNative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayLoopInterpreted)->Unit(benchmark::kMillisecond);

}  // namespace

// The overlay capture around DMA: the check made before every DMA transfer
// when the target pages never ran code (one bitmap pass, no allocation), and
// the time to write and commit one capture of the whole of 2 MiB RAM.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/dirty_ram.h"
#include "core/fntrace.h"
#include "native/overlay_capture.h"
#include "psx_memory.h"

namespace {

namespace fs = std::filesystem;

void boot_capture_memory_once() {
    static bool booted = false;
    if (booted) return;
    auto path = fs::temp_directory_path() / "tessary_bench_bios.bin";
    std::vector<char> image(PSX_BIOS_BYTES, 0);
    std::ofstream(path, std::ios::binary).write(image.data(), image.size());
    if (memory_init(path.c_str()) != 0) {
        std::fputs(memory_init_error(), stderr);
        std::abort();
    }
    booted = true;
}

fs::path bench_dir() {
    fs::path dir = fs::temp_directory_path() / ("tessary_bench_capture." + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir;
}

// A 64 KiB CD-ROM sector run into RAM whose pages never ran code.
void BM_BeforeDmaNoExecutedPages(benchmark::State &state) {
    boot_capture_memory_once();
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    const fs::path dir = bench_dir();
    overlay_capture_set_path((dir / "overlay_captures.json").c_str());
    overlay_capture_set_enabled(1);
    fntrace_restore_game_started(1);
    const uint8_t image[4] = {};
    overlay_capture_on_dma(0x801F0000u, 4, image);
    for (auto _ : state) overlay_capture_before_dma(0x80100000u, 0x10000u);
    overlay_capture_wait_pending();
    overlay_capture_set_enabled(0);
    fs::remove_all(dir);
}
BENCHMARK(BM_BeforeDmaNoExecutedPages);

// One whole-RAM capture with code executed on every other page.
void BM_WriteCapture2MiB(benchmark::State &state) {
    boot_capture_memory_once();
    uint8_t *ram = memory_get_ram_ptr();
    for (uint32_t i = 0; i < g_psx_ram_size; ++i) ram[i] = uint8_t(i * 13u);
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    const uint32_t words = ((g_psx_ram_size / 4096u) + 31u) / 32u;
    std::vector<uint32_t> pages(words, 0xFFFFFFFFu);
    for (uint32_t p = 0; p < g_psx_ram_size / 4096u; p += 2) g_dirty_ram_exec_pc_bitmap[p * 32] = 1;
    const fs::path dir = bench_dir();
    overlay_capture_set_path((dir / "overlay_captures.json").c_str());
    uint64_t sequence = 0;
    for (auto _ : state) {
        ram[0x20000] = uint8_t(++sequence);  // a new content, so the history file is written too
        benchmark::DoNotOptimize(write_and_commit_snapshot(
            words, pages.data(), g_dirty_ram_dispatch_pc_bitmap, &g_dirty_ram_dispatch_seg_bitmap[0][0],
            g_dirty_ram_exec_pc_bitmap, ram, "autocap", sequence));
    }
    overlay_capture_wait_pending();
    fs::remove_all(dir);
}
BENCHMARK(BM_WriteCapture2MiB)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

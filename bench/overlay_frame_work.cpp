// The overlay work done on every emulated frame when nothing is pending:
// autocapture's tick inside its sampling interval and the code provider's
// poll of a configured, idle background compiler (its publication check
// takes the lock once). Counts allocations to show the frame allocates
// nothing.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "alloc_count.h"
#include "core/fntrace.h"
#include "native/autocompile.h"
#include "native/overlay_autocapture.h"
#include "native/overlay_backend.h"
#include "native/overlay_capture.h"
#include "psx_memory.h"

namespace {

namespace fs = std::filesystem;

void boot_frame_work_memory_once() {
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

void BM_OverlayFrameWorkNothingPending(benchmark::State &state) {
    boot_frame_work_memory_once();
    const fs::path dir = fs::temp_directory_path() / "tessary_bench_overlay_frame";
    fs::create_directories(dir);
    overlay_capture_set_path((dir / "overlay_captures.json").c_str());
    overlay_capture_set_enabled(1);
    fntrace_restore_game_started(1);
    const uint8_t image[4] = {};
    overlay_capture_on_dma(0x801F0000u, 4, image);
    autocompile_configure("true", nullptr);
    overlay_autocapture_set_enabled(1);
    overlay_autocapture_tick();  // the first sample; later frames fall inside the interval
    const CodeProviderOps *provider = code_provider_active();
    const uint64_t before = bench_alloc::calls.load();
    for (auto _ : state) {
        overlay_autocapture_tick();
        provider->poll();
    }
    state.counters["allocations"] = double(bench_alloc::calls.load() - before);
    overlay_capture_wait_pending();
    fs::remove_all(dir);
}
BENCHMARK(BM_OverlayFrameWorkNothingPending);

}  // namespace

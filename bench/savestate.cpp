// Save and load of a whole machine state (2 MiB RAM, VRAM, SPU RAM and every
// device section): the compressed form of slot files and the raw form that
// rewind and rollback capture many times per second into one reused buffer,
// the device sections on their own, and rewind's capture (raw blob into the
// snapshot ring plus the thumbnail) and load.
// RAM and VRAM hold a mix of zero, repeating and random bytes, roughly what
// a running game leaves there.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/crc32.h"
#include "cpu_state.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_snapshot.h"
#include "host/rewind.h"
#include "host/savestate_blob.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

#include "alloc_count.h"

namespace {

CPUState g_savestate_cpu;
constexpr uint32_t kSaveBios = 0x1234ABCDu, kSaveEntry = 0x80010000u;

// Quarter zero, quarter a repeating table, half pseudo-random.
void fill_state_pattern(uint8_t *p, size_t n, uint32_t seed) {
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        size_t block = (i >> 12) & 3;
        x = x * 1664525u + 1013904223u;
        p[i] = block == 0 ? 0 : block == 1 ? uint8_t(i * 37) : uint8_t(x >> 24);
    }
}

void boot_savestate_once() {
    static bool booted = false;
    if (booted) return;
    auto path = std::filesystem::temp_directory_path() / "tessary_bench_bios.bin";
    std::vector<char> image(PSX_BIOS_BYTES, 0);
    std::ofstream(path, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    if (memory_init(path.c_str()) != 0) {
        std::fputs(memory_init_error(), stderr);
        std::abort();
    }
    psx_cpu_state_reset(&g_savestate_cpu);
    memory_set_sr_ptr(&g_savestate_cpu.cop0[PSX_COP0_SR]);
    psx_cycles_reset_for_boot();
    interrupts_init();
    gpu_init();
    spu_init();
    dma_init();
    sio_init();
    mdec_init();
    timers_init();
    cdrom_init(nullptr);
    fill_state_pattern(memory_get_ram_ptr(), 2u * 1024 * 1024, 1);
    std::vector<uint16_t> vram(1024 * 512);
    fill_state_pattern(reinterpret_cast<uint8_t *>(vram.data()), vram.size() * 2, 2);
    gr_vram_transfer_in(0, 0, 1024, 512, vram.data());
    fill_state_pattern(spu_get_ram_ptr(), spu_get_ram_bytes(), 3);
    g_savestate_cpu.pc = kSaveEntry;
    booted = true;
}

// The loader prints one timing line per load; keep it off the report.
struct QuietStderr {
    int saved;
    QuietStderr() {
        std::fflush(stderr);
        saved = dup(2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }
};

void BM_SaveCompressed(benchmark::State &state) {
    boot_savestate_once();
    size_t size = 0;
    for (auto _ : state) {
        uint8_t *data = nullptr;
        size_t len = 0;
        if (!boot_state_save_buffer(&g_savestate_cpu, kSaveBios, kSaveEntry, &data, &len))
            state.SkipWithError("save failed");
        size = len;
        std::free(data);
    }
    state.counters["blob_bytes"] = double(size);
}
BENCHMARK(BM_SaveCompressed)->Unit(benchmark::kMillisecond);

void BM_SaveRaw(benchmark::State &state) {
    boot_savestate_once();
    uint8_t *data = nullptr;
    size_t cap = 0, len = 0;
    boot_state_capture_raw(&g_savestate_cpu, kSaveBios, kSaveEntry, &data, &cap,
                           &len);  // sizes the buffer once
    uint64_t captures = 0, allocs = 0;
    for (auto _ : state) {
        const uint64_t before = bench_alloc::calls.load();
        if (!boot_state_capture_raw(&g_savestate_cpu, kSaveBios, kSaveEntry, &data, &cap, &len))
            state.SkipWithError("capture failed");
        allocs += bench_alloc::calls.load() - before;
        ++captures;
    }
    state.counters["blob_bytes"] = double(len);
    state.counters["allocs_per_capture"] = captures ? double(allocs) / double(captures) : 0.0;
    std::free(data);
}
BENCHMARK(BM_SaveRaw)->Unit(benchmark::kMillisecond);

// What a checksum over a raw capture would add to each one: slot files
// carry a CRC-32 of their bytes, rewind and rollback captures do not.
void BM_ChecksumOfARawCapture(benchmark::State &state) {
    boot_savestate_once();
    uint8_t *data = nullptr;
    size_t cap = 0, len = 0;
    if (!boot_state_capture_raw(&g_savestate_cpu, kSaveBios, kSaveEntry, &data, &cap, &len)) {
        state.SkipWithError("capture failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(data, len));
    state.counters["blob_bytes"] = double(len);
    std::free(data);
}
BENCHMARK(BM_ChecksumOfARawCapture)->Unit(benchmark::kMillisecond);

// The seven device sections alone (SPU, CD-ROM, timers, DMA, serial port,
// MDEC, GPU record), written into one reused buffer as every capture does:
// the part of a capture that walks device state field by field.
struct DeviceSection {
    uint32_t (*bytes)();
    void (*write)(uint8_t *);
    int (*read)(const uint8_t *, uint32_t);
};
const DeviceSection kDeviceSections[] = {
    {spu_snapshot_bytes, spu_snapshot_write, spu_snapshot_read},
    {cdrom_snapshot_bytes, [](uint8_t *d) { cdrom_snapshot_write(d); }, cdrom_snapshot_read},
    {[] { return uint32_t(TIMERS_SNAPSHOT_BYTES); }, [](uint8_t *d) { timers_snapshot_write(d); },
     timers_snapshot_read},
    {[] { return uint32_t(dma_snapshot_bytes()); }, dma_snapshot_write,
     [](const uint8_t *d, uint32_t n) { return dma_snapshot_read(d, int(n)); }},
    {sio_snapshot_bytes, sio_snapshot_write, sio_snapshot_read},
    {mdec_snapshot_bytes, mdec_snapshot_write, mdec_snapshot_read},
    {gpu_snapshot_bytes, [](uint8_t *d) { gpu_snapshot_write(d); }, gpu_snapshot_read},
};

void BM_DeviceSectionsWrite(benchmark::State &state) {
    boot_savestate_once();
    std::vector<uint8_t> buf(64 * 1024);
    uint64_t bytes = 0, writes = 0, allocs = 0;
    for (auto _ : state) {
        const uint64_t before = bench_alloc::calls.load();
        bytes = 0;
        for (const DeviceSection &s : kDeviceSections) {
            s.write(buf.data() + bytes);
            bytes += s.bytes();
        }
        allocs += bench_alloc::calls.load() - before;
        ++writes;
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["section_bytes"] = double(bytes);
    state.counters["allocs_per_write"] = writes ? double(allocs) / double(writes) : 0.0;
}
BENCHMARK(BM_DeviceSectionsWrite)->Unit(benchmark::kMicrosecond);

void BM_DeviceSectionsRead(benchmark::State &state) {
    boot_savestate_once();
    std::vector<uint8_t> buf(64 * 1024);
    uint32_t len[7], bytes = 0;
    for (size_t i = 0; i < 7; ++i) {
        len[i] = kDeviceSections[i].bytes();
        kDeviceSections[i].write(buf.data() + bytes);
        bytes += len[i];
    }
    for (auto _ : state) {
        uint32_t at = 0;
        for (size_t i = 0; i < 7; ++i) {
            if (!kDeviceSections[i].read(buf.data() + at, len[i])) state.SkipWithError("section refused");
            at += len[i];
        }
    }
    state.counters["section_bytes"] = double(bytes);
}
BENCHMARK(BM_DeviceSectionsRead)->Unit(benchmark::kMicrosecond);

void load_bench(benchmark::State &state, bool raw) {
    boot_savestate_once();
    uint8_t *data = nullptr;
    size_t len = 0;
    if (!(raw ? boot_state_save_buffer_raw(&g_savestate_cpu, kSaveBios, kSaveEntry, &data, &len)
              : boot_state_save_buffer(&g_savestate_cpu, kSaveBios, kSaveEntry, &data, &len))) {
        state.SkipWithError("save failed");
        return;
    }
    {
        QuietStderr quiet;
        for (auto _ : state)
            if (!boot_state_load_buffer_quiet(data, len, kSaveBios, kSaveEntry, &g_savestate_cpu))
                state.SkipWithError("load failed");
    }
    state.counters["blob_bytes"] = double(len);
    std::free(data);
}
void BM_LoadCompressed(benchmark::State &state) { load_bench(state, false); }
void BM_LoadRaw(benchmark::State &state) { load_bench(state, true); }
BENCHMARK(BM_LoadCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRaw)->Unit(benchmark::kMillisecond);

// Rewind at its default interval and depth: fifteen frames counted, then
// the safe point takes the capture into the ring and draws its thumbnail.
// Once the ring is full every capture reuses the buffer it replaces.
void rewind_on() {
    boot_savestate_once();
    static bool on = false;
    if (on) return;
    setenv("PSX_REWIND", "1", 1);
    QuietStderr quiet;
    psx_rewind_configure(kSaveBios, kSaveEntry);
    on = true;
}

bool rewind_capture_once() {
    const int before = psx_rewind_snap_count();
    const uint32_t newest = psx_rewind_tick_at(before - 1);
    for (int i = 0; i < 15; ++i) psx_rewind_note_frame();
    psx_rewind_poll(&g_savestate_cpu, kSaveEntry);
    return psx_rewind_tick_at(psx_rewind_snap_count() - 1) != newest;
}

void BM_RewindCapture(benchmark::State &state) {
    rewind_on();
    for (int i = 0; i < 60; ++i)  // fill the ring
        if (!rewind_capture_once()) {
            state.SkipWithError("capture refused");
            return;
        }
    uint64_t captures = 0, allocs = 0;
    for (auto _ : state) {
        const uint64_t before = bench_alloc::calls.load();
        if (!rewind_capture_once()) state.SkipWithError("capture refused");
        allocs += bench_alloc::calls.load() - before;
        ++captures;
    }
    uint8_t *data = nullptr;
    size_t len = 0;
    boot_state_save_buffer_raw(&g_savestate_cpu, kSaveBios, kSaveEntry, &data, &len);
    std::free(data);
    state.counters["bytes_per_snapshot"] = double(len + REWIND_THUMB_BYTES);
    state.counters["allocs_per_capture"] = captures ? double(allocs) / double(captures) : 0.0;
}
BENCHMARK(BM_RewindCapture)->Unit(benchmark::kMillisecond);

// Choosing the newest snapshot in the browser and loading it at the safe
// point (a rollback copy, the restore and the resynchronisation); the
// restart is replaced by a return.
void BM_RewindLoad(benchmark::State &state) {
    rewind_on();
    if (psx_rewind_snap_count() == 0 && !rewind_capture_once()) {
        state.SkipWithError("capture refused");
        return;
    }
    psx_rewind_set_resume_for_tests([](uint32_t) {});
    QuietStderr quiet;
    for (auto _ : state) {
        const int count = psx_rewind_snap_count();
        psx_rewind_toggle();
        psx_rewind_accept();
        psx_rewind_poll(&g_savestate_cpu, kSaveEntry);
        if (psx_rewind_snap_count() != count) state.SkipWithError("load dropped snapshots");
    }
    psx_rewind_set_resume_for_tests(nullptr);
}
BENCHMARK(BM_RewindLoad)->Unit(benchmark::kMillisecond);

}  // namespace

// Rollback netplay's per-tick work on a whole machine (2 MiB RAM, VRAM, SPU
// RAM and every device): the core state digest hashed every tick (RAM,
// I-cache tags, registers, clock and root counters), the full set of part
// digests taken at tick 0 and every 32nd tick (adding GPU and VRAM, CD-ROM,
// SPU with SPU RAM and MDEC), one snapshot captured into the ring, and the
// determinism self-check's own work for one window. The bytes-per-second
// figures set the digests against a frame's budget; the allocation counters
// show the steady state allocates nothing.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/ram_geometry.h"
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
#include "host/host_netplay_link.h"
#include "net/rbe_snap_ring.h"
#include "netplay/netplay_digest.h"
#include "netplay/netplay_selfcheck.h"
#include "netplay/netplay_snap_glue.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

#include "alloc_count.h"

namespace {

CPUState g_snapshot_cpu;
constexpr uint32_t kSnapshotBios = 0x1234ABCDu, kSnapshotEntry = 0x80010000u;
constexpr double kVramBytes = 1024.0 * 512 * 2;
constexpr double kICacheTagBytes = 4096;
// Registers, clock and root counters of the core digest.
constexpr double kCoreSmallBytes = 128 + 12 + 12 + 256 + 20 + 48;

void fill_snapshot_random(uint8_t *p, size_t n, uint32_t seed) {
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        p[i] = uint8_t(x >> 24);
    }
}

void boot_snapshot_once() {
    static bool booted = false;
    if (booted) return;
    auto path = std::filesystem::temp_directory_path() / "tessary_bench_netplay_bios.bin";
    std::vector<char> image(PSX_BIOS_BYTES, 0);
    std::ofstream(path, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    if (memory_init(path.c_str()) != 0) {
        std::fputs(memory_init_error(), stderr);
        std::abort();
    }
    psx_cpu_state_reset(&g_snapshot_cpu);
    memory_set_sr_ptr(&g_snapshot_cpu.cop0[PSX_COP0_SR]);
    psx_cycles_reset_for_boot();
    interrupts_init();
    gpu_init();
    spu_init();
    dma_init();
    sio_init();
    mdec_init();
    timers_init();
    cdrom_init(nullptr);
    fill_snapshot_random(memory_get_ram_ptr(), memory_get_ram_bytes(), 1);
    std::vector<uint16_t> vram(1024 * 512);
    fill_snapshot_random(reinterpret_cast<uint8_t *>(vram.data()), vram.size() * 2, 2);
    gr_vram_transfer_in(0, 0, 1024, 512, vram.data());
    fill_snapshot_random(spu_get_ram_ptr(), spu_get_ram_bytes(), 3);
    g_snapshot_cpu.pc = kSnapshotEntry;
    host_netplay_attach_services();
    booted = true;
}

void BM_TickDigest(benchmark::State &state) {
    boot_snapshot_once();
    netplay_core_digest(&g_snapshot_cpu);
    uint64_t allocs = 0, n = 0;
    for (auto _ : state) {
        const uint64_t before = bench_alloc::calls.load();
        benchmark::DoNotOptimize(netplay_core_digest(&g_snapshot_cpu));
        allocs += bench_alloc::calls.load() - before;
        ++n;
    }
    const double bytes = double(memory_get_ram_bytes()) + kICacheTagBytes + kCoreSmallBytes;
    state.SetBytesProcessed(int64_t(double(state.iterations()) * bytes));
    state.counters["allocs_per_digest"] = n ? double(allocs) / double(n) : 0.0;
}
BENCHMARK(BM_TickDigest)->Unit(benchmark::kMicrosecond);

// The set a frame commit adds at tick 0 and every 32nd tick, with the core.
void BM_FullDigestSet(benchmark::State &state) {
    boot_snapshot_once();
    auto all = [] {
        uint32_t d = netplay_core_digest(&g_snapshot_cpu);
        d ^= netplay_av_digest();
        d ^= netplay_cdrom_digest();
        d ^= netplay_spu_digest();
        d ^= netplay_mdec_digest();
        return d;
    };
    all();  // sizes the scratch buffers once
    uint64_t allocs = 0, n = 0;
    for (auto _ : state) {
        const uint64_t before = bench_alloc::calls.load();
        benchmark::DoNotOptimize(all());
        allocs += bench_alloc::calls.load() - before;
        ++n;
    }
    const double bytes = double(memory_get_ram_bytes()) + kICacheTagBytes + kCoreSmallBytes + kVramBytes +
                         double(spu_get_ram_bytes()) + gpu_snapshot_bytes() + cdrom_snapshot_bytes() +
                         spu_snapshot_bytes() + mdec_snapshot_bytes();
    state.SetBytesProcessed(int64_t(double(state.iterations()) * bytes));
    state.counters["allocs_per_set"] = n ? double(allocs) / double(n) : 0.0;
}
BENCHMARK(BM_FullDigestSet)->Unit(benchmark::kMicrosecond);

// One rollback snapshot into a ring that is full: the evicted snapshot's
// buffer takes the next capture.
void BM_RingCapture(benchmark::State &state) {
    boot_snapshot_once();
    RbeSnapRing *ring = rbe_snap_ring_create(8);
    uint32_t tick = 0;
    for (; tick < 9; ++tick)
        netplay_snap_ring_save(ring, tick, &g_snapshot_cpu, kSnapshotBios, kSnapshotEntry);
    uint64_t allocs = 0, n = 0;
    for (auto _ : state) {
        const uint64_t before = bench_alloc::calls.load();
        if (!netplay_snap_ring_save(ring, tick++, &g_snapshot_cpu, kSnapshotBios, kSnapshotEntry))
            state.SkipWithError("capture failed");
        allocs += bench_alloc::calls.load() - before;
        ++n;
    }
    uint64_t size = 0;
    rbe_snap_ring_peek(ring, tick - 1, &size);
    state.counters["blob_bytes"] = double(size);
    state.counters["allocs_per_capture"] = n ? double(allocs) / double(n) : 0.0;
    rbe_snap_ring_destroy(ring);
}
BENCHMARK(BM_RingCapture)->Unit(benchmark::kMillisecond);

// The rollback driver's own share of one episode: a snapshot restored from
// the ring through the checked loader, then eight re-simulated ticks each
// with its core digest and its snapshot (the guest's frames themselves are
// the demo frame benchmarks' figure). Set against a 16.7 ms frame.
void BM_RollbackLoadResim8(benchmark::State &state) {
    boot_snapshot_once();
    RbeSnapRing *ring = rbe_snap_ring_create(40);
    for (uint32_t t = 0; t < 40; ++t)
        netplay_snap_ring_save(ring, t, &g_snapshot_cpu, kSnapshotBios, kSnapshotEntry);
    uint32_t tick = 40;
    uint64_t allocs = 0, n = 0;
    for (auto _ : state) {
        const uint64_t before = bench_alloc::calls.load();
        if (!netplay_snap_ring_load(ring, tick - 9, &g_snapshot_cpu, kSnapshotBios, kSnapshotEntry))
            state.SkipWithError("load failed");
        for (int i = 0; i < 8; ++i) {
            benchmark::DoNotOptimize(netplay_core_digest(&g_snapshot_cpu));
            if (!netplay_snap_ring_save(ring, tick++, &g_snapshot_cpu, kSnapshotBios, kSnapshotEntry))
                state.SkipWithError("capture failed");
        }
        allocs += bench_alloc::calls.load() - before;
        ++n;
    }
    state.counters["allocs_per_episode"] = n ? double(allocs) / double(n) : 0.0;
    rbe_snap_ring_destroy(ring);
}
BENCHMARK(BM_RollbackLoadResim8)->Unit(benchmark::kMillisecond);

// The self-check's own share of one window at the default settings (span
// 32, one warm-up replay, three counted ones): the snapshot saved, a digest
// record per recorded frame, then four times the snapshot restored with the
// machine resynchronised and a digest record after the load and per
// replayed frame. The guest's frames themselves are the demo frame
// benchmarks' figure; the window's frames are 5 x 32.
void BM_SelfcheckWindow(benchmark::State &state) {
    boot_snapshot_once();
    const SelfcheckMachine &m = g_selfcheck_real_machine;
    constexpr uint32_t kSpan = 32, kReplays = 4;
    static SelfcheckRecord records[kSpan];
    for (auto _ : state) {
        if (!m.save(&g_snapshot_cpu, kSnapshotBios, kSnapshotEntry)) state.SkipWithError("save failed");
        for (SelfcheckRecord &r : records) m.digests(&g_snapshot_cpu, &r);
        for (uint32_t pass = 0; pass < kReplays; ++pass) {
            if (!m.load(&g_snapshot_cpu, kSnapshotBios, kSnapshotEntry)) state.SkipWithError("load failed");
            m.after_load(&g_snapshot_cpu, 0, 0);
            SelfcheckRecord post{};
            m.digests(&g_snapshot_cpu, &post);
            for (SelfcheckRecord &r : records) m.digests(&g_snapshot_cpu, &r);
        }
        m.discard();
        benchmark::DoNotOptimize(records);
    }
    state.counters["frames_per_window"] = double(kSpan * (1 + kReplays));
}
BENCHMARK(BM_SelfcheckWindow)->Unit(benchmark::kMillisecond);

}  // namespace

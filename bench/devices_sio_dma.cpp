// Device hot paths: stepping the root counters by service slices, a paced
// pad poll on the serial port, walking an ordering table with the
// linked-list walk, and an ordering-table clear through the DMA controller.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "devices/device_neighbours.h"
#include "devices/dma.h"
#include "devices/dma_gpu_ll.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "psx_cycles.h"
#include "psx_memory.h"

namespace {

void no_irq(uint32_t, uint32_t) {}

// Runs its body once per process, however often the benchmark functions are entered. The BIOS
// image is all zeros, so no guest code can come from it; a failed load aborts.
void boot_devices_once() {
    static bool booted = false;
    if (booted) return;
    auto path = std::filesystem::temp_directory_path() / "tessary_bench_devices_bios.bin";
    std::vector<char> image(PSX_BIOS_BYTES, 0);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before memory_init opens it.
    std::ofstream(path, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    if (memory_init(path.c_str()) != 0) {
        std::fputs(memory_init_error(), stderr);
        std::abort();
    }
    psx_cycles_reset_for_boot();
    g_device_irq_raise = no_irq;
    booted = true;
}

void BM_TimersAdvanceSlice(benchmark::State &state) {
    g_device_irq_raise = no_irq;
    timers_init();
    timers_write(0x1F801104u, 0x0100u | 0x10u | 0x40u);  // dot clock, irq on target
    timers_write(0x1F801108u, 1000);
    timers_write(0x1F801114u, 0x0100u);  // hblank
    // Source 2 on this counter is the system clock divided by eight, and bit 3 restarts it at its
    // target. With target 100 that is about 800 guest cycles a round: a slice of 64 seldom reaches
    // it, while one of 0x4000 passes it about 20 times.
    timers_write(0x1F801124u, 0x0200u | 0x08u | 0x10u | 0x40u);
    timers_write(0x1F801128u, 100);
    const uint32_t slice = uint32_t(state.range(0));
    for (auto _ : state) {
        timers_advance(slice);
        benchmark::DoNotOptimize(timers_cycles_to_irq(0x70u));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * slice);  // guest cycles
}
BENCHMARK(BM_TimersAdvanceSlice)->Arg(64)->Arg(0x4000);

void BM_PadPoll(benchmark::State &state) {
    g_device_irq_raise = no_irq;
    sio_init();
    sio_connect_pad(0);
    const uint8_t poll[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    for (auto _ : state) {
        // Clearing the control register drops the pad's select, so each poll begins a new transfer
        // at address byte 0x01.
        sio_write(0x1F80104Au, 0);
        sio_write(0x1F80104Au, 0x1003u);
        for (uint8_t b : poll) {
            sio_write(0x1F801040u, b);
            sio_advance(1258);
            benchmark::DoNotOptimize(sio_read(0x1F801040u));
            // Same control value plus bit 4, which acknowledges the interrupt before the next
            // byte.
            sio_write(0x1F80104Au, 0x1013u);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));  // polls
}
BENCHMARK(BM_PadPoll);

uint32_t g_sio_sink;
// The mask drops the segment bits, wraps at 2 MB and aligns to a word: 0x80010006 reads offset
// 0x10004.
uint32_t read_ram(uint64_t, uint32_t a) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + (a & 0x1FFFFCu), 4);
    return v;
}
void sink_word(uint64_t, uint32_t, uint32_t w) { g_sio_sink += w; }

void BM_LinkedListWalk(benchmark::State &state) {
    boot_devices_once();
    // An ordering table of 4096 slots, every eighth carrying a 4-word packet.
    uint8_t *ram = memory_get_ram_ptr();
    const uint32_t base = 0x10000;
    uint32_t packets = 0x80000;
    uint64_t steps = 0;
    for (uint32_t i = 0; i < 4096; ++i) {
        const uint32_t node = base + 4 * i;
        const uint32_t next = i == 4095 ? 0xFFFFFFu : node + 4;
        uint32_t header = next;
        // Slot 0 holds 0x80000, and the packet there has header 0x04010004: four words, then on to
        // slot 1. The chain has 4096 + 512 headers and 2048 packet words.
        if (i % 8 == 0) {
            const uint32_t p = packets;
            packets += 20;
            const uint32_t ph = (4u << 24) | next;
            std::memcpy(ram + p, &ph, 4);
            for (int k = 1; k <= 4; ++k) std::memcpy(ram + p + 4 * k, &i, 4);
            header = p;  // slot points at its packet, which continues the chain
        }
        std::memcpy(ram + node, &header, 4);
    }
    const GpuLinkedListOps ops = {nullptr, read_ram, nullptr, nullptr, sink_word, nullptr};
    GpuLinkedListWalk walk;
    for (auto _ : state) {
        dma_gpu_ll_start(&walk, base, GPU_LL_NODE_LIMIT);
        dma_gpu_ll_advance(&walk, 0xFFFFFFFFu, &ops, 0);
        steps += walk.steps;
    }
    benchmark::DoNotOptimize(g_sio_sink);
    state.SetItemsProcessed(int64_t(steps));  // headers plus words
}
BENCHMARK(BM_LinkedListWalk);

void BM_OrderingTableClear(benchmark::State &state) {
    boot_devices_once();
    dma_init();
    // Sets every channel's enable bit, including channel 6, which does the clear.
    dma_write(0x1F8010F0u, 0x0FFFFFFFu);
    const uint32_t words = uint32_t(state.range(0));
    for (auto _ : state) {
        dma_write(0x1F8010E0u, 0x100000u);
        dma_write(0x1F8010E4u, words & 0xFFFFu);
        // The start bits go last, once address and count are set. The clear runs downward, so 4096
        // words from 0x100000 end at 0xFC004.
        dma_write(0x1F8010E8u, 0x11000002u);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * words);
}
BENCHMARK(BM_OrderingTableClear)->Arg(4096);

}  // namespace

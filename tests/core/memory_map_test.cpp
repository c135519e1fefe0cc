// The guest memory map: RAM size and mirrors, KSEG2, the isolated cache,
// arenas, scratchpad/BIOS, and the inline RAM loads of translated code.

#include <cstring>

#include "../devices/pgxp_test_util.h"
#include "core/dirty_ram.h"
#include "core/mod_arenas.h"
#include "core/neighbour_services.h"
#include "core_harness.h"
#include "devices/dma_neighbours.h"
#include "psx_inline.h"

using namespace core_test;

namespace {

class MemoryMap : public ::testing::Test {
protected:
    void SetUp() override { boot(); }
    void TearDown() override {
        memory_set_sr_ptr(nullptr);
        psx_mod_memory_reset_session();
        g_dma_exec_depth = 0;
    }
};

// A CPU whose callbacks note which accessor a load reached.
struct CallbackCpu {
    CPUState cpu;
    static inline std::vector<std::string> seen;
    CallbackCpu() {
        psx_cpu_state_reset(&cpu);
        seen.clear();
        cpu.read32 = [](uint32_t a) {
            seen.push_back("read32 " + hex(a));
            return psx_read_word(a);
        };
        cpu.read16 = [](uint32_t a) {
            seen.push_back("read16 " + hex(a));
            return psx_read_half(a);
        };
        cpu.read8 = [](uint32_t a) {
            seen.push_back("read8 " + hex(a));
            return psx_read_byte(a);
        };
    }
};

}  // namespace

TEST_F(MemoryMap, TwoMiBRamMirrorsEveryTwoMiBInEverySegment) {
    EXPECT_EQ(g_psx_ram_size, 0x200000u);
    psx_write_word(0x80000000u, 0xDEADBEEFu);
    for (uint32_t a : {0x80200000u, 0xA0400000u, 0x00600000u, 0xA0000000u})
        EXPECT_EQ(psx_read_word(a), 0xDEADBEEFu) << hex(a);
    psx_write_byte(0x00600001u, 0x11);
    EXPECT_EQ(psx_read_word(0x80000000u), 0xDEAD11EFu);
}

TEST_F(MemoryMap, EightMiBModeHasNoMirrorsBelowEightMiB) {
    boot(true);
    EXPECT_EQ(g_psx_ram_size, 0x800000u);
    EXPECT_EQ(g_psx_ram_mask, 0x7FFFFFu);
    psx_write_word(0x80000000u, 0xDEADBEEFu);
    psx_write_word(0x80200000u, 1);
    psx_write_word(0xA0400000u, 2);
    psx_write_word(0x00600000u, 3);
    EXPECT_EQ(psx_read_word(0x80000000u), 0xDEADBEEFu);
    EXPECT_EQ(psx_read_word(0x00200000u), 1u);
    EXPECT_EQ(psx_read_word(0x80400000u), 2u);
    EXPECT_EQ(psx_read_word(0xA0600000u), 3u);
    boot(false);
}

TEST_F(MemoryMap, Kseg2HoldsOnlyTheCacheControlWord) {
    const uint64_t reads = g_kseg2_ignored_reads, writes = g_kseg2_ignored_writes;
    psx_write_word(0xFFFE0130u, 0x0001E988u);
    EXPECT_EQ(memory_get_cache_ctrl(), 0x0001E988u);
    EXPECT_EQ(psx_read_word(0xFFFE0130u), 0x0001E988u);
    EXPECT_EQ(g_kseg2_ignored_reads, reads);
    EXPECT_EQ(psx_read_half(0xFFFE0130u), 0u);
    EXPECT_EQ(psx_read_byte(0xFFFE0130u), 0u);
    EXPECT_EQ(psx_read_word(0xFFFE0134u), 0u);
    EXPECT_EQ(psx_read_word(0xC0000000u), 0u);
    EXPECT_EQ(g_kseg2_ignored_reads, reads + 4);
    psx_write_half(0xFFFE0130u, 0x1234);
    psx_write_word(0xFFFE0000u, 0x1234);
    EXPECT_EQ(g_kseg2_ignored_writes, writes + 2);
    EXPECT_EQ(memory_get_cache_ctrl(), 0x0001E988u);
}

TEST_F(MemoryMap, IsolatedCacheStoresReachScratchpadOrNothing) {
    uint32_t sr = 0;
    memory_set_sr_ptr(&sr);
    psx_write_word(0x00001000u, 0xCAFEF00Du);
    psx_write_word(0xFFFE0130u, 0x80u);
    sr = 1u << 16;  // IsC
    psx_write_word(0x00001000u, 0x11223344u);
    EXPECT_EQ(psx_read_word(0x00001000u), 0xCAFEF00Du);
    const uint8_t *spad = memory_get_scratchpad_ptr();
    EXPECT_EQ(spad[0], 0x44);
    EXPECT_EQ(spad[1], 0x33);
    EXPECT_EQ(spad[2], 0x22);
    EXPECT_EQ(spad[3], 0x11);
    // So is a store to a device register: the device never sees it.
    {
        RecordingDevices devices;
        psx_write_byte(0x1F801803u, 0x1Fu);
        EXPECT_TRUE(recorder().calls.empty());
        EXPECT_EQ(spad[3], 0x1F);
    }
    // Even the cache-control word is an isolated store while IsC is set.
    psx_write_word(0xFFFE0130u, 0x81u);
    EXPECT_EQ(memory_get_cache_ctrl(), 0x80u);

    sr = 0;
    psx_write_word(0xFFFE0130u, 0x81u);
    sr = 1u << 16;
    psx_write_word(0x00001004u, 0x55667788u);
    EXPECT_EQ(psx_read_word(0x00001004u), 0u);
    EXPECT_EQ(spad[4], 0);

    // Host stores are made on the guest's behalf and reach RAM.
    psx_host_write_word(0x00001008u, 0x0BADCAFEu);
    EXPECT_EQ(psx_read_word(0x00001008u), 0x0BADCAFEu);
    sr = 0;
}

TEST_F(MemoryMap, ScratchpadBiosAndUnmappedSpace) {
    psx_write_word(0x1F800010u, 0x04030201u);
    EXPECT_EQ(psx_read_byte(0x9F800011u), 0x02u);
    EXPECT_EQ(psx_read_half(0x1F800012u), 0x0403u);
    // BIOS bytes are (i * 7 + 3) & 0xFF; the ROM ignores stores.
    uint32_t expect = 0;
    for (uint32_t i = 0; i < 4; ++i) expect |= (((0x100u + i) * 7 + 3) & 0xFF) << (8 * i);
    EXPECT_EQ(psx_read_word(0xBFC00100u), expect);
    psx_write_word(0xBFC00100u, 0);
    EXPECT_EQ(psx_read_word(0x1FC00100u), expect);
    const uint64_t openbus = g_io_openbus_reads;
    EXPECT_EQ(psx_read_word(0x01000000u), 0u);
    EXPECT_EQ(psx_read_word(0x1F804000u), 0u);
    EXPECT_EQ(g_io_openbus_reads, openbus);
}

TEST_F(MemoryMap, ModArenasAnswerOnlyInsideTheirUsedPart) {
    ASSERT_EQ(psx_mod_memory_alloc(8, 4), 0x9F000000u);
    psx_write_word(0x9F000004u, 0x12345678u);
    EXPECT_EQ(psx_read_word(0x1F000004u), 0x12345678u);
    EXPECT_EQ(psx_read_word(0x1F000006u), 0xFFFFFFFFu);  // runs past the used part
    EXPECT_EQ(psx_read_byte(0x1F000008u), 0xFFu);
    EXPECT_EQ(psx_read_half(0x1F000100u), 0xFFFFu);
    psx_write_word(0x1F000008u, 0);  // dropped
    EXPECT_EQ(mod_memory[8], 0);

    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(16, 16), 0x80800000u);
    psx_write_word(0x0080000Cu, 0xAABBCCDDu);
    EXPECT_EQ(psx_read_word(0x8080000Cu), 0xAABBCCDDu);
    EXPECT_EQ(psx_read_word(0x00800010u), 0u);
    // DMA addresses inside the used arena are kept, others fold into RAM.
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x8080000Cu), 0x0080000Cu);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80800010u), 0x00000010u);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80312345u), 0x00112344u);
}

// The GPU DMA's list reads give, word by word, what resolving each address
// and reading it gives: runs inside RAM, across the edge of a mirror, from
// a mirror, into the mods' arena, with unaligned low bits and at the top
// of the 24-bit space. Where the run is consecutive words of one mirror of
// RAM, and no read watch must see each read, it is also found in place.
TEST_F(MemoryMap, GpuDmaRunsReadAsEachWordResolvedAndRead) {
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(16, 16), 0x80800000u);
    for (uint32_t a = 0; a < 16; a += 4) psx_write_word(0x00800000u + a, 0xA0000000u | a);
    for (uint32_t a = 0; a < 0x200000u; a += 4) std::memcpy(g_psx_ram_backing + a, &a, 4);
    const struct {
        uint32_t address, n;
        bool in_place;
        int watched;
    } cases[] = {{0x00001000u, 64, true, 0}, {0x801FFFF0u, 8, false, 0},  {0x00200010u, 4, true, 0},
                 {0x007FFFF8u, 6, false, 0}, {0x00001003u, 3, true, 0},   {0x00FFFFF8u, 4, false, 0},
                 {0x001FFFFCu, 1, true, 0},  {0x00123450u, 256, true, 0}, {0x00001000u, 7, true, 0},
                 {0x00001000u, 7, false, 1}, {0x00001000u, 0, false, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(hex(c.address) + " n " + std::to_string(c.n) + (c.watched ? " watched" : ""));
        g_ram_read_watch_active = c.watched;
        uint32_t first = 0xDEADBEEFu;
        const uint32_t *run = psx_gpu_dma_ram_run(c.address, c.n, &first);
        uint32_t addresses[256], words[256];
        psx_gpu_dma_read_words(c.address, c.n, addresses, words);
        g_ram_read_watch_active = 0;
        EXPECT_EQ(run != nullptr, c.in_place);
        if (run) {
            EXPECT_EQ(first, addresses[0]);
            EXPECT_EQ(std::vector<uint32_t>(run, run + c.n), std::vector<uint32_t>(words, words + c.n));
        }
        for (uint32_t k = 0; k < c.n; ++k) {
            const uint32_t a = psx_mod_gpu_dma_resolve_address(c.address + 4 * k);
            EXPECT_EQ(addresses[k], a) << k;
            EXPECT_EQ(words[k], psx_read_word(a)) << k;
        }
        if (c.n == 0) continue;
        uint32_t resolved = 0;
        EXPECT_EQ(psx_gpu_dma_read_resolved(c.address, &resolved), words[0]);
        EXPECT_EQ(resolved, addresses[0]);
    }
}

// The look ahead's runs of headers: empty nodes followed to a node with
// words or to one that ends the list, never past the limit, and stopped
// before a header no peek can read (a link kept in the mods' arena).
TEST_F(MemoryMap, GpuDmaHeaderRunsFollowEmptyNodes) {
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(16, 16), 0x80800000u);
    psx_write_word(0x00001000u, 0x00201010u);  // empty, link in the 2 MiB mirror
    psx_write_word(0x00001010u, 0x00001020u);  // empty
    psx_write_word(0x00001020u, 0x03001030u);  // three words
    psx_write_word(0x00001030u, 0x00FFFFFFu);  // empty, the end
    psx_write_word(0x00001040u, 0x00800004u);  // empty, link into the arena
    const struct {
        uint32_t address, limit, count, last;
    } cases[] = {
        {0x00001000u, 10, 3, 0x03001030u}, {0x00001000u, 2, 2, 0x00001020u},
        {0x00001030u, 10, 1, 0x00FFFFFFu}, {0x00001040u, 10, 1, 0x00800004u},
        {0x00800004u, 10, 0, 0xDEADBEEFu},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(hex(c.address) + " limit " + std::to_string(c.limit));
        uint32_t last = 0xDEADBEEFu;
        EXPECT_EQ(psx_gpu_dma_peek_run(c.address, c.limit, &last), c.count);
        EXPECT_EQ(last, c.last);
    }
}

// The walk's runs of empty nodes: links followed while the headers are
// empty and do not end the list, stopped before any other header, at the
// limit, before a header in the mods' arena, and not started while a read
// watch must see each read.
TEST_F(MemoryMap, GpuDmaEmptyRunsStopBeforeAnyOtherHeader) {
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(16, 16), 0x80800000u);
    psx_write_word(0x00001000u, 0x00201013u);  // empty, link in the 2 MiB mirror with low bits
    psx_write_word(0x00001010u, 0x00001020u);  // empty
    psx_write_word(0x00001020u, 0x03001030u);  // three words
    psx_write_word(0x00001030u, 0x00FFFFFFu);  // empty, the end
    psx_write_word(0x00001040u, 0x00800004u);  // empty, link into the arena
    psx_write_word(0x00800004u, 0x00001010u);  // empty, in the arena
    const struct {
        uint32_t address, limit, count, next;
        int watched;
    } cases[] = {
        {0x80001000u, 10, 2, 0x00001020u, 0}, {0x00001000u, 1, 1, 0x00201013u, 0},
        {0x00001020u, 10, 0, 0xDEADBEEFu, 0}, {0x00001030u, 10, 0, 0xDEADBEEFu, 0},
        {0x00001040u, 10, 1, 0x00800004u, 0}, {0x00800004u, 10, 0, 0xDEADBEEFu, 0},
        {0x00001000u, 0, 0, 0xDEADBEEFu, 0},  {0x00001000u, 10, 0, 0xDEADBEEFu, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(hex(c.address) + " limit " + std::to_string(c.limit) + (c.watched ? " watched" : ""));
        g_ram_read_watch_active = c.watched;
        uint32_t next = 0xDEADBEEFu;
        EXPECT_EQ(psx_gpu_dma_empty_run(c.address, c.limit, &next), c.count);
        EXPECT_EQ(next, c.next);
    }
    g_ram_read_watch_active = 0;
}

TEST(ModArenas, AllocationAlignmentAndCapacity) {
    psx_mod_memory_reset_session();
    EXPECT_EQ(psx_mod_memory_alloc(16, 3), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(0, 4), 0u);
    ASSERT_EQ(psx_mod_memory_alloc(5, 0), 0x9F000000u);
    EXPECT_EQ(psx_mod_memory_alloc(16, 0), 0x9F000005u);
    psx_mod_memory_reset_session();
    ASSERT_EQ(psx_mod_memory_alloc(5, 0), 0x9F000000u);
    EXPECT_EQ(psx_mod_memory_alloc(16, 8), 0x9F000008u);
    EXPECT_EQ(psx_mod_memory_alloc(PSX_MOD_MEMORY_BYTES - 24 + 1, 1), 0u);
    EXPECT_EQ(mod_memory_used, 24u);
    EXPECT_EQ(psx_mod_memory_alloc(PSX_MOD_MEMORY_BYTES - 24, 1), 0x9F000018u);
    psx_mod_memory_reset_session();
}

TEST_F(MemoryMap, PeekReadsOnlyRamScratchpadAndBios) {
    psx_write_word(0x80000100u, 0x01020304u);
    uint32_t v = 0;
    EXPECT_EQ(psx_peek_word(0x00200100u, &v), 1);
    EXPECT_EQ(v, 0x01020304u);
    EXPECT_EQ(psx_peek_word(0x80000102u, &v), 0);
    EXPECT_EQ(psx_peek_word(0xFFFE0130u, &v), 0);
    EXPECT_EQ(psx_peek_word(0x1F8003FCu, nullptr), 1);
    EXPECT_EQ(psx_peek_word(0x1FC7FFFCu, nullptr), 1);
    EXPECT_EQ(psx_peek_word(0x1F801070u, &v), 0);
    EXPECT_EQ(psx_peek_word(0x1F000000u, &v), 0);
}

// A DMA channel's block read from RAM steps either way and wraps inside the
// channel's mask; each word is read as a word load reads it (a RAM read
// watch sees every one), and the channel's current address is left at the
// last word read.
TEST_F(MemoryMap, DmaBlockReadsStepEitherWayWithinTheMask) {
    static std::vector<uint32_t> watched;
    constexpr uint32_t kMask = 0x1FFFFCu;
    struct Case {
        const char *name;
        uint32_t start, step, n;
        bool watch;
        std::vector<uint32_t> addresses;
        uint32_t next;
    } cases[] = {
        {"forward", 0x1000u, 4u, 3, false, {0x1000u, 0x1004u, 0x1008u}, 0x100Cu},
        {"backward across 0", 0x4u, uint32_t(-4), 3, false, {0x4u, 0x0u, 0x1FFFFCu}, 0x1FFFF8u},
        {"forward to the end", 0x1FFFF4u, 4u, 3, false, {0x1FFFF4u, 0x1FFFF8u, 0x1FFFFCu}, 0x0u},
        {"forward across the end", 0x1FFFF8u, 4u, 3, false, {0x1FFFF8u, 0x1FFFFCu, 0x0u}, 0x4u},
        {"forward across the end, watched", 0x1FFFF8u, 4u, 3, true, {0x1FFFF8u, 0x1FFFFCu, 0x0u}, 0x4u},
        {"backward, watched", 0x2008u, uint32_t(-4), 2, true, {0x2008u, 0x2004u}, 0x2000u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t a : c.addresses) {
            const uint32_t word = 0xA0000000u | a;
            std::memcpy(memory_get_ram_ptr() + a, &word, 4);
        }
        watched.clear();
        if (c.watch) {
            g_core_debug_hooks.debug_server_trace_ram_read_watch = [](uint32_t a, uint32_t) {
                watched.push_back(a);
            };
            g_ram_read_watch_active = 1;
        }
        g_dma_cur_madr = 0xDEADBEEFu;
        uint32_t addresses[4] = {}, words[4] = {};
        const uint32_t next = psx_dma_read_ram_block(c.start, c.step, kMask, c.n, addresses, words);
        g_ram_read_watch_active = 0;
        g_core_debug_hooks.debug_server_trace_ram_read_watch =
            kCoreDebugHookDefaults.debug_server_trace_ram_read_watch;
        EXPECT_EQ(next, c.next);
        EXPECT_EQ(std::vector<uint32_t>(addresses, addresses + c.n), c.addresses);
        for (uint32_t k = 0; k < c.n; ++k) EXPECT_EQ(words[k], 0xA0000000u | c.addresses[k]) << k;
        EXPECT_EQ(g_dma_cur_madr, c.addresses.back());
        EXPECT_EQ(watched, c.watch ? c.addresses : std::vector<uint32_t>{});
    }
}

// Its block write takes the same addresses, each word stored as a word store
// stores it (a store observer sees every one).
TEST_F(MemoryMap, DmaBlockWritesStepWithinTheMaskAsWordStores) {
    static std::vector<uint32_t> observed;
    const uint32_t words[] = {0x11111111u, 0x22222222u, 0x33333333u};
    const std::vector<uint32_t> addresses = {0x4u, 0x0u, 0x1FFFFCu};
    for (bool observe : {false, true}) {
        SCOPED_TRACE(observe);
        observed.clear();
        if (observe) {
            g_core_debug_hooks.debug_server_trace_write = [](uint32_t a, uint32_t, uint32_t, int, uint32_t) {
                observed.push_back(a);
            };
            core_debug_hooks_changed();
        }
        const uint64_t stores = g_guest_store_count;
        ++g_dma_exec_depth;
        const uint32_t next = psx_dma_write_ram_block(0x4u, uint32_t(-4), 0x1FFFFCu, 3, words);
        --g_dma_exec_depth;
        g_core_debug_hooks.debug_server_trace_write = kCoreDebugHookDefaults.debug_server_trace_write;
        core_debug_hooks_changed();
        EXPECT_EQ(next, 0x1FFFF8u);
        EXPECT_EQ(g_guest_store_count, stores + 3);
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t v = 0;
            std::memcpy(&v, memory_get_ram_ptr() + addresses[k], 4);
            EXPECT_EQ(v, words[k]) << k;
        }
        EXPECT_EQ(g_dma_cur_madr, 0x1FFFFCu);
        EXPECT_EQ(observed, observe ? addresses : std::vector<uint32_t>{});
    }
}

// A channel's block write in either direction stores every word where a
// word store would, counted once each; a block reaching the D44 word or a
// page the dirty-RAM tracking notes (the kernel area, or a watched overlay
// page past the block's first page) still gives those their own stores, and a block
// running past the end of RAM wraps to its start.
TEST_F(MemoryMap, DmaBlockWritesGiveWatchedWordsTheirStores) {
    constexpr uint32_t kMask = 0x1FFFFCu;
    struct Case {
        const char *name;
        uint32_t start, step, n;
        uint32_t next, last;
        uint64_t d44_entries;
        int d44_index;     // the word that lands on the D44 word
        uint32_t dirtied;  // a kernel-area word the block must mark dirty, or 0
        uint32_t watched;  // an overlay page watched during the write, or 0
    } cases[] = {
        {"forward", 0x41000u, 4u, 64, 0x41100u, 0x410FCu, 0, -1, 0, 0},
        {"backward", 0x41100u, uint32_t(-4), 64, 0x41000u, 0x41004u, 0, -1, 0, 0},
        {"forward odd length", 0x41000u, 4u, 7, 0x4101Cu, 0x41018u, 0, -1, 0, 0},
        {"forward onto the D44 word", 0x79D38u, 4u, 4, 0x79D48u, 0x79D44u, 1, 3, 0, 0},
        {"backward over the D44 word", 0x79D48u, uint32_t(-4), 3, 0x79D3Cu, 0x79D40u, 1, 1, 0, 0},
        {"forward out of the kernel area", 0xFFF8u, 4u, 4, 0x10008u, 0x10004u, 0, -1, 0xFFF8u, 0},
        {"backward into the kernel area", 0x10004u, uint32_t(-4), 4, 0xFFF4u, 0xFFF8u, 0, -1, 0xFFF8u, 0},
        {"forward into a watched page", 0x41FF8u, 4u, 4, 0x42008u, 0x42004u, 0, -1, 0, 0x42000u},
        {"backward out of a watched page", 0x42004u, uint32_t(-4), 4, 0x41FF4u, 0x41FF8u, 0, -1, 0, 0x42000u},
        {"forward past the end of RAM", 0x1FFFF8u, 4u, 3, 0x4u, 0x0u, 0, -1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boot();
        if (c.watched) overlay_watch_set_range(c.watched, 0x1000u);
        const uint32_t watch_gen = c.watched ? overlay_watch_pagegen_sum(c.watched, 0x1000u) : 0;
        uint32_t words[64];
        for (uint32_t k = 0; k < c.n; ++k) words[k] = 0xB0000000u | (k << 8) | c.n;
        const uint64_t stores = g_guest_store_count, d44 = g_d44_seq;
        ASSERT_FALSE(c.dirtied && dirty_ram_is_dirty(c.dirtied));
        g_dma_cur_madr = 0xDEADBEEFu;
        ++g_dma_exec_depth;
        const uint32_t next = psx_dma_write_ram_block(c.start, c.step, kMask, c.n, words);
        --g_dma_exec_depth;
        EXPECT_EQ(next, c.next);
        EXPECT_EQ(g_dma_cur_madr, c.last);
        EXPECT_EQ(g_guest_store_count, stores + c.n);
        for (uint32_t k = 0; k < c.n; ++k) {
            uint32_t v = 0;
            std::memcpy(&v, memory_get_ram_ptr() + ((c.start + k * c.step) & kMask), 4);
            EXPECT_EQ(v, words[k]) << k;
        }
        // The words beside the block are left alone.
        const uint32_t lo = c.step == 4u ? c.start : c.last, hi = c.step == 4u ? c.last : c.start;
        if (lo < hi) {
            uint32_t before = 1, after = 1;
            std::memcpy(&before, memory_get_ram_ptr() + lo - 4, 4);
            std::memcpy(&after, memory_get_ram_ptr() + hi + 4, 4);
            EXPECT_EQ(before, 0u);
            EXPECT_EQ(after, 0u);
        }
        EXPECT_EQ(g_d44_seq - d44, c.d44_entries);
        if (c.d44_entries) {
            EXPECT_EQ(g_d44_ring[d44 & 31].value, words[c.d44_index]);
        }
        if (c.dirtied) {
            EXPECT_TRUE(dirty_ram_is_dirty(c.dirtied));
        }
        if (c.watched) {
            EXPECT_NE(overlay_watch_pagegen_sum(c.watched, 0x1000u), watch_gen);
            overlay_watch_clear_range(c.watched, 0x1000u);
        }
    }
}

// The load fast path reads RAM directly only when the whole access lies in
// RAM and no hook needs to see it; everything else goes to the callback.
TEST_F(MemoryMap, SpanLoadsFallBackToCallbacksAtTheBoundaries) {
    psx_write_word(0x801FFFFCu, 0xA1A2A3A4u);
    psx_write_word(0x80001000u, 0x0000BEEFu);
    struct Case {
        int width;
        uint32_t address;
        bool callback;
    } cases[] = {
        {4, 0xA0001000u, false}, {4, 0x801FFFFCu, false}, {4, 0x801FFFFDu, true},  {4, 0x80201000u, false},
        {2, 0x801FFFFEu, false}, {2, 0x801FFFFFu, true},  {1, 0x801FFFFFu, false}, {4, 0x1F800000u, true},
        {4, 0xFFFE0130u, true},  {4, 0x1F801070u, true},  {2, 0x9F000000u, true},  {1, 0xBFC00000u, true},
        {4, 0x00800000u, true},
    };
    for (const Case &c : cases) {
        CallbackCpu cc;
        uint32_t got = c.width == 4   ? psx_native_span_word(&cc.cpu, c.address)
                       : c.width == 2 ? psx_native_span_half(&cc.cpu, c.address)
                                      : psx_native_span_byte(&cc.cpu, c.address);
        uint32_t want = c.width == 4   ? psx_read_word(c.address)
                        : c.width == 2 ? psx_read_half(c.address)
                                       : psx_read_byte(c.address);
        EXPECT_EQ(!CallbackCpu::seen.empty(), c.callback) << c.width << " " << hex(c.address);
        EXPECT_EQ(got, want) << hex(c.address);
    }
    // A running DMA transfer sends every load through the callback.
    g_dma_exec_depth = 1;
    CallbackCpu cc;
    EXPECT_EQ(psx_native_span_word(&cc.cpu, 0x80001000u), 0xBEEFu);
    EXPECT_EQ(CallbackCpu::seen.size(), 1u);
    g_dma_exec_depth = 0;
}

TEST_F(MemoryMap, UnalignedStoresMergeLittleEndian) {
    CPUState cpu;
    psx_cpu_state_reset(&cpu);
    psx_write_word(0x80002000u, 0xAABBCCDDu);
    psx_swl(&cpu, 0x80002001u, 0x11223344u);
    EXPECT_EQ(psx_read_word(0x80002000u), 0xAABB1122u);
    psx_write_word(0x80002000u, 0xAABBCCDDu);
    psx_swr(&cpu, 0x80002003u, 0x11223344u);
    EXPECT_EQ(psx_read_word(0x80002000u), 0x44BBCCDDu);
    EXPECT_EQ(psx_lwr_merge(0x11223344u, 0xAABBCCDDu, 1), 0xAA112233u);
    EXPECT_EQ(psx_lwr_merge(0x11223344u, 0xAABBCCDDu, 3), 0xAABBCC11u);
}

TEST_F(MemoryMap, BootClearsRamScratchpadAndKeptRegisters) {
    psx_write_word(0x80000010u, 1);
    psx_write_word(0x1F800000u, 2);
    i_mask = 0x7FF;
    i_stat = 0x3;
    psx_irq_pending_refresh();
    ram_size_reg = 0xB88;
    psx_write_word(0xFFFE0130u, 0x804u);
    boot();
    EXPECT_EQ(psx_read_word(0x80000010u), 0u);
    EXPECT_EQ(psx_read_word(0x1F800000u), 0u);
    EXPECT_EQ(i_mask | i_stat | ram_size_reg, 0u);
    EXPECT_EQ(memory_get_cache_ctrl(), 0x804u);  // survives a boot
}

// After the game has started, the low boot scratch words keep their zeros
// against the BIOS and game stores that still target them.
TEST_F(MemoryMap, LowBootScratchStoresAreDroppedAfterGameStart) {
    static const PsxBiosImage retail = {
        .kbless_ram_lo = 0x500, .kbless_ram_hi = 0x10000, .kbless_rom_off = 0x10000, .crc32 = 0x37157331u};
    static const PsxBiosImage other = {
        .kbless_ram_lo = 0x500, .kbless_ram_hi = 0x10000, .kbless_rom_off = 0x10000, .crc32 = 0x12345678u};
    uint32_t rom_word = 0;
    ASSERT_EQ(psx_peek_word(0xBFC3EEB4u, &rom_word), 1);
    psx_write_word(0x80056EB4u, rom_word);  // relocated copy of the ROM instruction

    struct Case {
        bool started;
        const PsxBiosImage *bios;
        uint32_t pc;
        uint32_t address;
        bool dropped;
    } cases[] = {
        {false, &retail, 0xBFC04E90u, 0x80000000u, false}, {true, &retail, 0xBFC04E90u, 0x80000000u, true},
        {true, &retail, 0x800125ACu, 0x00200000u, true},  // mirror of word 0
        {true, &retail, 0xBFC04E90u, 0x80000004u, false},  {true, &retail, 0x80056EB4u, 0x80000000u, true},
        {true, &other, 0x80056EB4u, 0x80000000u, false},   {true, &retail, 0x80010000u, 0x80000000u, false},
    };
    for (const Case &c : cases) {
        fntrace_restore_game_started(c.started);
        psx_bios_image = c.bios;
        g_debug_last_store_pc = c.pc;
        std::memset(memory_get_ram_ptr(), 0, 16);
        psx_write_word(c.address, 0x0BADBEEFu);
        EXPECT_EQ(psx_read_word(c.address) == 0x0BADBEEFu, !c.dropped) << hex(c.pc) << " " << hex(c.address);
    }
    // Once the relocated instruction is overwritten the store goes through.
    fntrace_restore_game_started(1);
    psx_bios_image = &retail;
    g_debug_last_store_pc = 0x80010000u;
    psx_write_word(0x80056EB4u, rom_word ^ 1);
    g_debug_last_store_pc = 0x80056EB4u;
    psx_write_word(0x80000000u, 0x0BADBEEFu);
    EXPECT_EQ(psx_read_word(0x80000000u), 0x0BADBEEFu);
    fntrace_restore_game_started(0);
    psx_bios_image = nullptr;
    g_debug_last_store_pc = 0;
}

// Every guest store into RAM counts itself and reaches whatever watches RAM
// stores: the last-store tracker, the store observers, the ring of stores to
// the D44 word, and the wrap at the end of RAM; with nothing watching, the
// bytes change and nothing else does.
TEST_F(MemoryMap, RamStoresReachTheirWatchers) {
    static std::vector<std::string> observed;
    observed.clear();
    struct Case {
        const char *name;
        void (*store)(uint32_t, uint32_t);
        uint32_t address, value;
        bool track, observe;
        uint32_t last_addr;  // tracker after the store (0xFFFFFFFF = cleared by a narrow store)
        uint64_t d44_entries;
        uint32_t wrapped_word;  // word at physical 0 after the store (wrap past the end)
    } cases[] = {
        {"plain word", psx_write_word, 0x80041230u, 0x11223344u, false, false, 0xABCDEF01u, 0, 0},
        {"plain half", psx_write_half, 0xA0041232u, 0x5566u, false, false, 0xABCDEF01u, 0, 0},
        {"plain byte", psx_write_byte, 0x00241233u, 0x77u, false, false, 0xABCDEF01u, 0, 0},
        {"tracked word", psx_write_word, 0x80041230u, 0x11223344u, true, false, 0x80041230u, 0, 0},
        {"tracked byte", psx_write_byte, 0x80041233u, 0x77u, true, false, 0xFFFFFFFFu, 0, 0},
        {"observed word", psx_write_word, 0x80041230u, 0x11223344u, false, true, 0xABCDEF01u, 0, 0},
        {"observed half", psx_write_half, 0x80041232u, 0x5566u, false, true, 0xABCDEF01u, 0, 0},
        {"D44 word", psx_write_word, 0x80079D44u, 0x99u, false, false, 0xABCDEF01u, 1, 0},
        {"word past the end", psx_write_word, 0x801FFFFEu, 0xA1B2C3D4u, false, false, 0xABCDEF01u, 0,
         0xA1B2u},
        {"half past the end", psx_write_half, 0x801FFFFFu, 0xC3D4u, false, false, 0xABCDEF01u, 0, 0xC3u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(memory_get_ram_ptr(), 0, 16);
        std::memset(memory_get_ram_ptr() + 0x41230, 0, 4);
        g_psx_track_last_store = c.track ? 1 : 0;
        g_guest_last_store_addr = 0xABCDEF01u;
        if (c.observe) {
            g_core_debug_hooks.debug_server_trace_write = [](uint32_t a, uint32_t old_value, uint32_t v,
                                                             int w, uint32_t) {
                observed.push_back(hex(a) + " " + hex(old_value) + "->" + hex(v) + " w" + std::to_string(w));
            };
            core_debug_hooks_changed();
        }
        observed.clear();
        const uint64_t stores = g_guest_store_count, d44 = g_d44_seq;
        c.store(c.address, c.value);
        g_core_debug_hooks.debug_server_trace_write = kCoreDebugHookDefaults.debug_server_trace_write;
        core_debug_hooks_changed();
        g_psx_track_last_store = 0;

        EXPECT_EQ(g_guest_store_count, stores + 1);
        EXPECT_EQ(g_guest_last_store_addr, c.last_addr);
        EXPECT_EQ(g_d44_seq - d44, c.d44_entries);
        if (c.d44_entries) EXPECT_EQ(g_d44_ring[d44 & 31].value, c.value);
        EXPECT_EQ(observed.size(), c.observe ? 1u : 0u);
        if (c.observe)
            EXPECT_EQ(observed[0], hex(c.address & 0x1FFFFFFFu) + " 00000000->" + hex(c.value) + " w" +
                                       (c.store == psx_write_word ? "4" : "2"));
        const uint32_t width = c.store == psx_write_word ? 4 : c.store == psx_write_half ? 2 : 1;
        for (uint32_t i = 0; i < width; ++i)
            EXPECT_EQ(memory_get_ram_ptr()[(c.address + i) & 0x1FFFFFu], uint8_t(c.value >> (8 * i))) << i;
        uint32_t low = 0;
        std::memcpy(&low, memory_get_ram_ptr(), 4);
        EXPECT_EQ(low, c.wrapped_word);
    }
}

// Stores that DMA and host code make for the guest reach RAM even while the
// cache is isolated, drop the precise shadow of the word they change, name
// the transfer's initiator to the store observers and mark kernel-area code
// pages dirty; a guest store in the same places goes to the isolated cache
// and leaves the shadow to the CPU's own store hook.
TEST_F(MemoryMap, DmaAndHostStoresReachRamAndTheirWatchers) {
    enum Who { kGuest, kDma, kHost };
    static std::vector<uint32_t> observed_pcs;
    struct Case {
        const char *name;
        Who who;
        unsigned width;
        uint32_t address, value;
        bool isolated, shadow, observe;
        bool in_ram;       // the bytes reach RAM (else the isolated cache's scratchpad)
        bool shadow_live;  // the precise shadow beside the word afterwards
        uint32_t observed_pc;
    } cases[] = {
        {"DMA word, cache isolated", kDma, 4, 0x80041230u, 0x11223344u, true, false, false, true, false, 0},
        {"host half, cache isolated", kHost, 2, 0x80041232u, 0x5566u, true, false, false, true, false, 0},
        {"guest word, cache isolated", kGuest, 4, 0x80041230u, 0x11223344u, true, false, false, false, false,
         0},
        {"DMA word beside a shadow", kDma, 4, 0x80041230u, 0x11223344u, false, true, false, true, false, 0},
        {"host byte beside a shadow", kHost, 1, 0xA0041231u, 0x77u, false, true, false, true, false, 0},
        {"guest word beside a shadow", kGuest, 4, 0x80041230u, 0x11223344u, false, true, false, true, true,
         0},
        {"DMA word, observed", kDma, 4, 0x00041230u, 0x11223344u, false, false, true, true, false,
         0x80012340u},
        {"guest word, observed", kGuest, 4, 0x00041230u, 0x11223344u, false, false, true, true, false,
         0x80015550u},
        {"DMA word into the kernel area", kDma, 4, 0x80001230u, 0x11223344u, false, false, false, true, false,
         0},
    };
    uint32_t sr = 0;
    memory_set_sr_ptr(&sr);
    psx_write_word(PSX_CACHE_CTRL_ADDR, 0x80u);  // isolated stores go to the scratchpad
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boot();
        memory_set_sr_ptr(&sr);
        uint8_t *ram = memory_get_ram_ptr(), *spad = memory_get_scratchpad_ptr();
        const uint32_t word = c.address & 0x1FFFFCu;
        std::memset(spad, 0, PSX_SCRATCHPAD_BYTES);
        pgxp_test::reset(c.shadow ? 1 : 0);
        if (c.shadow) {
            pgxp_test::store_shadow(word, 0, pgxp_test::fx(1.5), pgxp_test::fx(2.5), 7);
            ASSERT_EQ(pgxp_debug_shadow(0, word, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
        }
        observed_pcs.clear();
        if (c.observe) {
            g_core_debug_hooks.debug_server_trace_write = [](uint32_t, uint32_t, uint32_t, int, uint32_t pc) {
                observed_pcs.push_back(pc);
            };
            core_debug_hooks_changed();
        }
        const bool kernel_dirty_before = dirty_ram_is_dirty(word) != 0;
        const uint64_t stores = g_guest_store_count;
        g_debug_last_store_pc = 0x80015550u;
        sr = c.isolated ? 1u << 16 : 0u;
        if (c.who == kHost) {
            (c.width == 4   ? psx_host_write_word
             : c.width == 2 ? psx_host_write_half
                            : psx_host_write_byte)(c.address, c.value);
        } else {
            g_dma_exec_depth = c.who == kDma ? 1 : 0;
            g_dma_initiator_pc = c.who == kDma ? 0x80012340u : 0;
            (c.width == 4   ? psx_write_word
             : c.width == 2 ? psx_write_half
                            : psx_write_byte)(c.address, c.value);
            g_dma_exec_depth = 0;
            g_dma_initiator_pc = 0;
        }
        sr = 0;
        g_core_debug_hooks.debug_server_trace_write = kCoreDebugHookDefaults.debug_server_trace_write;
        core_debug_hooks_changed();

        EXPECT_EQ(g_guest_store_count, stores + 1);
        const uint32_t off = c.address & 0x1FFFFFu;
        for (uint32_t i = 0; i < c.width; ++i) {
            const uint8_t byte = uint8_t(c.value >> (8 * i));
            EXPECT_EQ(ram[off + i], c.in_ram ? byte : 0) << i;
            EXPECT_EQ(spad[(c.address + i) & 0x3FFu], c.in_ram ? 0 : byte) << i;
        }
        if (c.shadow) {
            int32_t live = -1;
            pgxp_debug_shadow(0, word, &live, nullptr, nullptr, nullptr, nullptr, nullptr);
            EXPECT_EQ(live, c.shadow_live ? 1 : 0);
        }
        EXPECT_EQ(observed_pcs, c.observe ? std::vector<uint32_t>{c.observed_pc} : std::vector<uint32_t>{});
        if (word < 0x10000u) {
            EXPECT_FALSE(kernel_dirty_before);
            EXPECT_TRUE(dirty_ram_is_dirty(word));
        }
    }
    pgxp_test::reset(0);
}

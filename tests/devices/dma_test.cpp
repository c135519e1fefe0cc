// DMA controller: reset values, DICR flags and the interrupt edge, the
// ordering-table clear, GPU and SPU block transfers with their completion
// delays, MDEC pacing, host CD-ROM writes, GPU linked lists (terminator,
// self-loop abort, dropped starts, cancels), the length halt and the section.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/core_debug_hooks.h"
#include "core/mod_arenas.h"
#include "device_test_util.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/spu.h"
#include "mdec_test_util.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

extern "C" {
void gpu_init(void);
uint16_t *gpu_get_vram(void);
}

namespace {

using namespace devices_test;

constexpr uint32_t kDpcr = 0x1F8010F0u, kDicr = 0x1F8010F4u;
uint32_t madr(int ch) { return 0x1F801080u + 16u * uint32_t(ch); }
uint32_t bcr(int ch) { return madr(ch) + 4; }
uint32_t chcr(int ch) { return madr(ch) + 8; }

void boot_memory() {
    // The image is only needed while the map is set up.
    auto p = std::filesystem::temp_directory_path() / ("tessary_dma_bios_" + std::to_string(::getpid()));
    std::vector<char> zeros(PSX_BIOS_BYTES, 0);
    std::ofstream(p, std::ios::binary).write(zeros.data(), std::streamsize(zeros.size()));
    const int rc = memory_init(p.string().c_str());
    std::error_code ec;
    std::filesystem::remove(p, ec);
    ASSERT_EQ(rc, 0) << memory_init_error();
    psx_cycles_reset_for_boot();
}

uint32_t ram_word(uint32_t a) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + a, 4);
    return v;
}
void set_ram_word(uint32_t a, uint32_t v) { std::memcpy(memory_get_ram_ptr() + a, &v, 4); }

void advance(uint32_t n) {
    irq_log().now += n;
    dma_advance(n);
}

struct DmaTest : ::testing::Test {
    IrqRecorder rec;
    void SetUp() override {
        boot_memory();
        dma_init();
        dma_write(kDpcr, 0x0FFFFFFFu);  // every channel enabled
    }
};

TEST_F(DmaTest, ResetValues) {
    dma_init();
    EXPECT_EQ(dma_read(kDpcr), 0x07654321u);
    EXPECT_EQ(dma_read(kDicr), 0u);
    EXPECT_EQ(dma_read(madr(3) + 12), 0u);
    EXPECT_EQ(dma_read(0x1F8010F8u), 0u);
}

TEST_F(DmaTest, CompletionFlagMasterBitAndAcknowledge) {
    dma_write(kDicr, 0x00810000u);  // master enable, channel 0... used on channel 6 below
    dma_write(kDicr, 0x00C00000u);  // master enable, channel 6
    dma_write(madr(6), 0x1000);
    dma_write(bcr(6), 4);
    dma_write(chcr(6), 0x11000002u);
    EXPECT_EQ(dma_read(chcr(6)) & 0x11000000u, 0u);
    EXPECT_EQ(dma_read(kDicr), 0x80C00000u | 0x40000000u);
    EXPECT_EQ(irq_log().count(3), 1);
    // A second completion while the flag is set raises nothing new.
    dma_write(chcr(6), 0x11000002u);
    EXPECT_EQ(irq_log().count(3), 1);
    // Writing 1 to the flag clears it and the master bit.
    dma_write(kDicr, 0x40C00000u);
    EXPECT_EQ(dma_read(kDicr), 0x00C00000u);
    // Force bit: the master flag rises once.
    dma_write(kDicr, 0x00C08000u);
    EXPECT_EQ(irq_log().count(3), 2);
    EXPECT_TRUE(dma_read(kDicr) & 0x80000000u);
    dma_write(chcr(6), 0x11000002u);
    EXPECT_EQ(irq_log().count(3), 2);
    // Bits 7-14 are never stored.
    dma_write(kDicr, 0x00007F80u);
    EXPECT_EQ(dma_read(kDicr) & 0x7F80u, 0u);
}

TEST_F(DmaTest, TraceRecordsDicrWritesStartsAndCompletions) {
    dma_debug_clear_trace();
    dma_write(kDicr, 0x00C00000u);
    dma_write(madr(6), 0x1000);
    dma_write(bcr(6), 3);
    dma_write(chcr(6), 0x11000002u);
    const DmaTraceEntry *ring = nullptr;
    ASSERT_EQ(dma_debug_get_trace(&ring), 3u);
    EXPECT_EQ(ring[0].kind, uint32_t('W'));
    EXPECT_EQ(ring[0].channel, -1);
    EXPECT_EQ(ring[0].reg_addr, kDicr);
    EXPECT_EQ(ring[0].dicr_after, 0x00C00000u);
    EXPECT_EQ(ring[1].kind, uint32_t('S'));
    EXPECT_EQ(ring[1].channel, 6);
    EXPECT_EQ(ring[1].words, 3u);
    EXPECT_EQ(ring[2].kind, uint32_t('C'));
    EXPECT_EQ(ring[2].dicr_before, 0x00C00000u);
    EXPECT_EQ(ring[2].dicr_after, 0xC0C00000u);
    EXPECT_EQ(ring[2].seq, 2u);
}

struct RingNote {
    int kind, detail;
    int64_t aux;
};
std::vector<RingNote> g_ring_notes;
void record_ring_note(int kind, int detail, int64_t aux) { g_ring_notes.push_back({kind, detail, aux}); }

// The execution event ring sees a start (kick, queued), a completion being
// scheduled, and the completion (done, dequeued): an SPU block transfer
// that completes later, and a GPU linked list walked while the CPU waits.
TEST_F(DmaTest, StartsScheduleAndCompletionsAreNotedInTheEventRing) {
    spu_init();
    struct HookScope {
        decltype(g_core_debug_hooks.event_ring_record_aux) saved = g_core_debug_hooks.event_ring_record_aux;
        HookScope() { g_core_debug_hooks.event_ring_record_aux = record_ring_note; }
        ~HookScope() { g_core_debug_hooks.event_ring_record_aux = saved; }
    } hook;
    using Notes = std::vector<std::pair<int, int>>;
    auto kinds = [] {
        Notes n;
        for (const RingNote &r : g_ring_notes) n.push_back({r.kind, r.detail});
        return n;
    };

    g_ring_notes.clear();
    dma_write(madr(4), 0x5000);
    dma_write(bcr(4), 0x00020010u);  // 16 words x 2 blocks
    dma_write(chcr(4), 0x11000201u);
    EXPECT_EQ(kinds(), (Notes{{5, 4}, {9, 5}, {8, 4}}));
    ASSERT_EQ(g_ring_notes.size(), 3u);
    EXPECT_EQ(g_ring_notes[0].aux, 0x01000201);  // the trigger bit is already clear
    EXPECT_EQ(g_ring_notes[1].aux, 32);
    g_ring_notes.clear();
    advance(32 * 48);
    EXPECT_EQ(kinds(), (Notes{{6, 4}, {10, 5}}));
    ASSERT_EQ(g_ring_notes.size(), 2u);
    EXPECT_EQ(g_ring_notes[0].aux, 0x00000201);

    g_ring_notes.clear();
    set_ram_word(0x1000, 0x00FFFFFFu);
    dma_write(madr(2), 0x1000);
    dma_write(bcr(2), 0);
    dma_write(chcr(2), 0x01000401u);
    EXPECT_EQ(kinds(), (Notes{{5, 2}, {9, 3}, {8, 2}, {6, 2}, {10, 3}}));
}

TEST_F(DmaTest, CompletionWithoutMasterEnableSetsNoFlag) {
    dma_write(kDicr, 0x00400000u);  // channel 6 enabled, master off
    dma_write(madr(6), 0x1000);
    dma_write(bcr(6), 1);
    dma_write(chcr(6), 0x11000002u);
    EXPECT_EQ(dma_read(kDicr), 0x00400000u);
    EXPECT_EQ(dma_read(chcr(6)) & 0x11000000u, 0u);
    EXPECT_EQ(irq_log().count(3), 0);
}

TEST_F(DmaTest, DisabledChannelWaitsAndDpcrDoesNotStartIt) {
    dma_write(kDpcr, 0x07654321u & ~0x08000000u);  // channel 6 off
    dma_write(madr(6), 0x100);
    dma_write(bcr(6), 4);
    set_ram_word(0x100, 0xAAAAAAAAu);
    dma_write(chcr(6), 0x11000002u);
    EXPECT_TRUE(dma_read(chcr(6)) & 0x01000000u);
    dma_write(kDpcr, 0x0FFFFFFFu);
    EXPECT_TRUE(dma_read(chcr(6)) & 0x01000000u);
    EXPECT_EQ(ram_word(0x100), 0xAAAAAAAAu);
}

TEST_F(DmaTest, ByteStoreToChcrNeverStartsOrCancels) {
    dma_write(madr(6), 0x100);
    dma_write(bcr(6), 4);
    set_ram_word(0x100, 0xAAAAAAAAu);
    dma_write_masked(chcr(6), 0x01000002u, 0x000000FFu);
    EXPECT_EQ(dma_read(chcr(6)), 0x00000002u);
    EXPECT_EQ(ram_word(0x100), 0xAAAAAAAAu);
    dma_write_masked(chcr(6), 0x01000000u, 0xFF000000u);
    EXPECT_EQ(ram_word(0x100), 0xFCu);
}

TEST_F(DmaTest, OrderingTableClear) {
    dma_write(madr(6), 0x100);
    dma_write(bcr(6), 4);
    dma_write(chcr(6), 0x11000002u);
    EXPECT_EQ(ram_word(0x100), 0xFCu);
    EXPECT_EQ(ram_word(0xFC), 0xF8u);
    EXPECT_EQ(ram_word(0xF8), 0xF4u);
    EXPECT_EQ(ram_word(0xF4), 0xFFFFFFu);
    EXPECT_EQ(dma_read(madr(6)), 0x100u);
    // BS = 0 is 65,536 words.
    set_ram_word(0x40000, 0x12345678u);
    dma_write(madr(6), 0x80000);
    dma_write(bcr(6), 0);
    dma_write(chcr(6), 0x11000002u);
    EXPECT_EQ(ram_word(0x80000), 0x7FFFCu);
    EXPECT_EQ(ram_word(0x40008), 0x40004u);
    EXPECT_EQ(ram_word(0x40004), 0xFFFFFFu);
    EXPECT_EQ(ram_word(0x40000), 0x12345678u);
}

// Every entry of a cleared table links to the word four below it and the
// last ends the table, whatever the length: short tables, and ones that end
// inside, at and just past the runs of entries the clear writes together.
TEST_F(DmaTest, OrderingTableClearLinksEveryEntry) {
    for (const uint32_t n : {1u, 3u, 4u, 5u, 255u, 256u, 257u, 300u, 1024u}) {
        SCOPED_TRACE(n);
        const uint32_t top = 0x20000u;
        for (uint32_t i = 0; i <= n; ++i) set_ram_word(top - 4 * i, 0xA5A5A5A5u);
        dma_write(madr(6), top);
        dma_write(bcr(6), n);
        dma_write(chcr(6), 0x11000002u);
        for (uint32_t i = 0; i + 1 < n; ++i) ASSERT_EQ(ram_word(top - 4 * i), top - 4 * (i + 1)) << i;
        EXPECT_EQ(ram_word(top - 4 * (n - 1)), 0xFFFFFFu);
        EXPECT_EQ(ram_word(top - 4 * n), 0xA5A5A5A5u);
    }
    // A table running below address 0: the entry at 0 links to the top of
    // the 24-bit address space, and the last entry lands at the top of RAM.
    for (const uint32_t a : {0x0u, 0x4u, 0x8u, 0x1FFFFCu}) set_ram_word(a, 0xA5A5A5A5u);
    dma_write(madr(6), 0x8u);
    dma_write(bcr(6), 4u);
    dma_write(chcr(6), 0x11000002u);
    EXPECT_EQ(ram_word(0x8u), 0x4u);
    EXPECT_EQ(ram_word(0x4u), 0x0u);
    EXPECT_EQ(ram_word(0x0u), 0xFFFFFCu);
    EXPECT_EQ(ram_word(0x1FFFFCu), 0xFFFFFFu);
}

TEST_F(DmaTest, GpuBlockTransfersRoundTripThroughVramAndCompleteAfterOneCyclePerWord) {
    gpu_init();
    dma_write(kDicr, 0x00840000u);
    const uint32_t upload[] = {0xA0000000u, 0x00000000u, 0x00010002u, 0xCAFEBABEu};
    for (int i = 0; i < 4; ++i) set_ram_word(0x2000 + 4 * i, upload[i]);
    dma_write(madr(2), 0x2000);
    dma_write(bcr(2), 0x00010004u);
    dma_write(chcr(2), 0x01000201u);
    EXPECT_EQ(dma_read(madr(2)), 0x2010u);
    EXPECT_EQ(dma_cycles_to_irq(0x8u), 4u);
    advance(3);
    EXPECT_TRUE(dma_read(chcr(2)) & 0x01000000u);
    advance(1);
    EXPECT_FALSE(dma_read(chcr(2)) & 0x01000000u);
    EXPECT_EQ(irq_log().count(3), 1);
    EXPECT_EQ(irq_log().raises[0].cycle, 4u);

    // Read the rectangle back with GPUREAD through a GPU-to-RAM transfer.
    const uint32_t read_cmd[] = {0xC0000000u, 0x00000000u, 0x00010002u};
    for (int i = 0; i < 3; ++i) set_ram_word(0x3000 + 4 * i, read_cmd[i]);
    dma_write(madr(2), 0x3000);
    dma_write(bcr(2), 0x00010003u);
    dma_write(chcr(2), 0x01000201u);
    advance(3);
    dma_write(madr(2), 0x4000);
    dma_write(bcr(2), 0x00010001u);
    dma_write(chcr(2), 0x01000200u);
    EXPECT_EQ(ram_word(0x4000), 0xCAFEBABEu);
}

TEST_F(DmaTest, GpuSyncOneWithZeroCountCompletesAtOnce) {
    dma_write(madr(2), 0x2000);
    dma_write(bcr(2), 0x00010000u);
    dma_write(chcr(2), 0x01000201u);
    EXPECT_FALSE(dma_read(chcr(2)) & 0x01000000u);
    EXPECT_EQ(dma_read(madr(2)), 0x2000u);
}

TEST_F(DmaTest, SpuTransferCompletes768CyclesLaterOrAtOnceInARenderPass) {
    spu_init();
    dma_write(madr(4), 0x5000);
    dma_write(bcr(4), 0x00010010u);
    dma_write(chcr(4), 0x01000201u);
    EXPECT_EQ(dma_read(madr(4)), 0x5040u);
    EXPECT_EQ(dma_cycles_to_irq(0x8u), 768u);
    EXPECT_EQ(dma_cycles_to_irq(0x7u), 0xFFFFFFFFu);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(0x8u), 0xFFFFFFFFu);  // DICR does not enable it
    dma_write(kDicr, 0x00900000u);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(0x8u), 768u);
    advance(767);
    EXPECT_TRUE(dma_read(chcr(4)) & 0x01000000u);
    advance(1);
    EXPECT_FALSE(dma_read(chcr(4)) & 0x01000000u);
    g_psx_render_pass_active = 1;
    dma_write(chcr(4), 0x01000201u);
    g_psx_render_pass_active = 0;
    EXPECT_FALSE(dma_read(chcr(4)) & 0x01000000u);
}

TEST_F(DmaTest, PioChannelStoresZerosAndCompletes) {
    set_ram_word(0x6000, 0x11111111u);
    set_ram_word(0x6004, 0x22222222u);
    dma_write(madr(5), 0x6000);
    dma_write(bcr(5), 2);
    dma_write(chcr(5), 0x01000000u);
    EXPECT_EQ(ram_word(0x6000), 0u);
    EXPECT_EQ(ram_word(0x6004), 0u);
    EXPECT_EQ(dma_read(madr(5)), 0x6008u);
    EXPECT_FALSE(dma_read(chcr(5)) & 0x01000000u);
}

TEST_F(DmaTest, MdecInputMovesInChunksOf32Words) {
    mdec_init();
    dma_write(madr(0), 0x8000);
    dma_write(bcr(0), 0x00010000u | 1000u);
    dma_write(chcr(0), 0x01000201u);
    DmaDebugState st;
    advance(31);
    dma_debug_get_state(&st);
    EXPECT_EQ(st.ch[0].remaining_words, 1000u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    advance(1);
    dma_debug_get_state(&st);
    EXPECT_LT(st.ch[0].remaining_words, 1000u);
    EXPECT_GE(st.ch[0].remaining_words, 968u);
}

// A decoded macroblock (128 words at 15 bits) leaves through channel 1 in
// runs: nothing moves before the credit covers a chunk of 32 words at 14
// cycles each, and a long stretch moves every word the credit allows, each
// equal to the word the data port would have given.
TEST_F(DmaTest, MdecOutputMovesInChunksAtFourteenCyclesAWord) {
    using namespace mdec_test;
    mdec_init();
    std::vector<uint16_t> scale;
    for (int i = 0; i < 64; ++i) scale.push_back(uint16_t(0x2000 + 0x50 * i));
    send(0x60000000u, scale);
    std::vector<uint16_t> blocks;
    for (int v : {37, -52, 90, -17, 8, -120}) dc_block(blocks, v);
    const uint32_t decode = decode_cmd(3, false, true, blocks.size());
    send(decode, blocks);
    const std::vector<uint8_t> want = drain();
    ASSERT_EQ(want.size(), 512u);
    send(decode, blocks);

    dma_write(kDicr, 0x00820000u);
    dma_write(madr(1), 0x9000);
    dma_write(bcr(1), 0x00040020u);  // 4 blocks of 32 words
    dma_write(chcr(1), 0x01000200u);
    advance(447);
    EXPECT_EQ(dma_read(madr(1)), 0x9000u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    advance(1);
    EXPECT_EQ(dma_read(madr(1)), 0x9000u + 32 * 4);
    advance(95 * 14);  // 95 words allowed: all but the last one move
    EXPECT_EQ(dma_read(madr(1)), 0x9000u + 127 * 4);
    EXPECT_TRUE(dma_read(chcr(1)) & 0x01000000u);
    advance(14);
    EXPECT_EQ(dma_read(madr(1)), 0x9000u + 128 * 4);
    EXPECT_FALSE(dma_read(chcr(1)) & 0x01000000u);
    EXPECT_EQ(irq_log().count(3), 1);
    EXPECT_EQ(irq_log().raises[0].cycle, 447u + 1 + 95 * 14 + 14);
    EXPECT_EQ(0, std::memcmp(memory_get_ram_ptr() + 0x9000, want.data(), want.size()));
    EXPECT_EQ(mdec_dma_read_ready(), 0);
    EXPECT_EQ(mdec.dma_out_words, 128u);
}

TEST_F(DmaTest, HostCdromWrite) {
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(dma_host_cdrom_write(0x102, bytes, 8, 5), 0);
    EXPECT_EQ(dma_host_cdrom_write(0x100, bytes, 6, 5), 0);
    EXPECT_EQ(dma_host_cdrom_write(0x100, nullptr, 8, 5), 0);
    EXPECT_EQ(dma_host_cdrom_write(g_psx_ram_size - 4, bytes, 8, 5), 0);
    EXPECT_EQ(dma_host_cdrom_write(0x100, nullptr, 0, 5), 1);
    const uint32_t total = cd_dma_log_get_total();
    EXPECT_EQ(dma_host_cdrom_write(0x100, bytes, 8, 77), 1);
    EXPECT_EQ(ram_word(0x100), 0x04030201u);
    EXPECT_EQ(ram_word(0x104), 0x08070605u);
    ASSERT_EQ(cd_dma_log_get_total(), total + 1);
    int32_t lba = 0;
    uint32_t dest = 0, size = 0;
    cd_dma_log_get_entry(total, &lba, &dest, &size);
    EXPECT_EQ(lba, 77);
    EXPECT_EQ(dest, 0x100u);
    EXPECT_EQ(size, 8u);
    // The reserved range is written but not logged.
    EXPECT_EQ(dma_host_cdrom_write(0x1C0000, bytes, 8, 78), 1);
    EXPECT_EQ(cd_dma_log_get_total(), total + 1);
    EXPECT_EQ(dma_read(kDicr), 0u);
}

TEST_F(DmaTest, InsaneLengthHalts) {
    dma_write(madr(5), 0x1000);
    dma_write(bcr(5), 0x00811000u);
    EXPECT_EXIT(dma_write(chcr(5), 0x01000200u), ::testing::ExitedWithCode(1),
                "DMA ch5 insane transfer length 0x81000 words \\(MADR=0x00001000 BCR=0x00811000 "
                "CHCR=0x01000200\\)");
}

// ---- GPU linked lists through the controller ----

struct LinkedListTest : DmaTest {
    void start_list(uint32_t head) {
        dma_write(madr(2), head);
        dma_write(bcr(2), 0);
        dma_write(chcr(2), 0x01000401u);
    }
};

TEST_F(LinkedListTest, TerminatorOnlyListEndsOneCycleAfterItsStart) {
    dma_write(kDicr, 0x00840000u);
    set_ram_word(0x1000, 0x00FFFFFFu);
    const uint64_t before = psx_get_cycle_count();
    start_list(0x1000);  // the CPU is held while the list is walked
    EXPECT_EQ(psx_get_cycle_count() - before, 1u);
    EXPECT_EQ(dma_read(madr(2)), 0xFFFFFFu);
    EXPECT_FALSE(dma_read(chcr(2)) & 0x01000000u);
    EXPECT_EQ(dma_read(kDicr), 0x84840000u);
    EXPECT_EQ(irq_log().count(3), 1);
    GpuHoldStats hold;
    dma_debug_get_gpu_hold(&hold, nullptr);
    EXPECT_GE(hold.count, 1u);
}

TEST_F(LinkedListTest, ListWithPacketsTakesNodesPlusWordsCycles) {
    gpu_init();
    // Two nodes: a fill-rectangle packet of 3 words, then an empty slot.
    set_ram_word(0x1000, 0x03001100u);
    set_ram_word(0x1004, 0x02FF0000u);
    set_ram_word(0x1008, 0x00000000u);
    set_ram_word(0x100C, 0x00010010u);
    set_ram_word(0x1100, 0x00FFFFFFu);
    const uint64_t before = psx_get_cycle_count();
    start_list(0x1000);
    EXPECT_EQ(psx_get_cycle_count() - before, 2u + 3u);
    GpuOtStats st;
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.nodes_last, 2u);
    EXPECT_EQ(st.words_last, 5u);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
}

// The list's addresses fold as the DMA folds them: a node kept in the mods'
// GPU-DMA arena is read from there while its words lie in the arena's used
// part, a word past that part is read from RAM at the same offset, and a
// packet that runs past the end of 2 MiB of RAM goes on at its start (the
// RAM mirror). Each fill reaches VRAM with the words of its own node, and
// the walk still takes nodes plus words cycles.
TEST_F(LinkedListTest, NodesInTheModArenaAndAcrossTheEndOfRamReachTheGpu) {
    gpu_init();
    psx_mod_memory_reset_session();
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(12, 16), 0x80800000u);
    // Node A in the arena: a red fill of 16 x 1 at (16, 8), then node B;
    // its size word lies past the arena's 12 used bytes, so in RAM.
    psx_write_word(0x00800000u, 0x031FFFF8u);
    psx_write_word(0x00800004u, 0x020000FFu);
    psx_write_word(0x00800008u, 0x00080010u);
    set_ram_word(0x00000Cu, 0x00010010u);
    // Node B at the last words of RAM: a green fill at (32, 8) whose
    // position and size words lie at 0x200000 and 0x200004, that is at the
    // start of RAM; then the terminator at 0x1000.
    ASSERT_EQ(g_psx_ram_mask, 0x1FFFFFu);
    set_ram_word(0x1FFFF8u, 0x03001000u);
    set_ram_word(0x1FFFFCu, 0x0200FF00u);
    set_ram_word(0x000000u, 0x00080020u);
    set_ram_word(0x000004u, 0x00010010u);
    set_ram_word(0x1000u, 0x00FFFFFFu);
    const uint64_t before = psx_get_cycle_count();
    start_list(0x80800000u);
    EXPECT_EQ(psx_get_cycle_count() - before, 3u + 6u);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
    const uint16_t *row = gpu_get_vram() + 8 * 1024;
    for (int x = 0; x < 64; ++x) {
        const uint16_t want = x >= 16 && x < 32 ? 0x001Fu : x >= 32 && x < 48 ? 0x03E0u : 0u;
        EXPECT_EQ(row[x], want) << "x " << x;
    }
    psx_mod_memory_reset_session();
}

TEST_F(LinkedListTest, SelfLoopAbortsAfterTheHeaderLimit) {
    dma_write(kDicr, 0x00840000u);
    set_ram_word(0x2000, 0x00002000u);  // empty node pointing at itself
    start_list(0x2000);
    GpuOtStats st;
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.nodes_last, 262144u);
    EXPECT_EQ(dma_read(madr(2)), 0x2000u);
    EXPECT_TRUE(dma_read(kDicr) & 0x04000000u);
    EXPECT_EQ(irq_log().count(3), 1);
}

TEST_F(LinkedListTest, DroppedStartAndCancelWithoutInterrupt) {
    dma_write(kDicr, 0x00840000u);
    set_ram_word(0x2000, 0x00002000u);
    GpuOtStats base;  // the statistics outlive dma_init
    dma_debug_get_gpu_ot_stats(&base);
    g_psx_guest_time_frozen = 1;  // leave the walk to the device clock
    psx_irq_check_gate_refresh();
    start_list(0x2000);
    EXPECT_EQ(dma_gpu_linked_list_active(), 1);
    advance(10);
    start_list(0x3000);
    GpuOtStats st;
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.starts_dropped, base.starts_dropped + 1);
    advance(10);
    dma_write(chcr(2), 0x00000401u);  // cancel
    g_psx_guest_time_frozen = 0;
    psx_irq_check_gate_refresh();
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.cancels, base.cancels + 1);
    EXPECT_EQ(st.nodes_last, 20u);
    EXPECT_EQ(dma_read(madr(2)), 0x3000u);  // as the dropped start wrote it
    EXPECT_EQ(irq_log().count(3), 0);
    EXPECT_EQ(dma_read(kDicr), 0x00840000u);
}

TEST_F(LinkedListTest, ClearingDpcrPausesTheWalk) {
    set_ram_word(0x2000, 0x00002000u);
    g_psx_guest_time_frozen = 1;
    psx_irq_check_gate_refresh();
    start_list(0x2000);
    g_psx_guest_time_frozen = 0;
    psx_irq_check_gate_refresh();
    advance(5);
    dma_write(kDpcr, 0x0FFFF7FFu);
    advance(100);
    GpuOtStats st;
    dma_write(kDpcr, 0x0FFFFFFFu);
    advance(5);
    dma_write(chcr(2), 0x00000401u);
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.nodes_last, 10u);
}

TEST_F(LinkedListTest, SnapshotSizeStateChecksAndResume) {
    set_ram_word(0x2000, 0x00002000u);
    g_psx_guest_time_frozen = 1;
    psx_irq_check_gate_refresh();
    start_list(0x2000);
    g_psx_guest_time_frozen = 0;
    psx_irq_check_gate_refresh();
    advance(7);
    ASSERT_EQ(dma_snapshot_bytes(), 253);
    std::vector<uint8_t> a(253);
    dma_snapshot_write(a.data());
    EXPECT_EQ(a[146], 1);  // walker active
    EXPECT_EQ(a[147], 1);  // reading headers
    EXPECT_EQ(dma_snapshot_read(a.data(), 252), 0);
    EXPECT_EQ(dma_snapshot_read(nullptr, 253), 0);
    std::vector<uint8_t> bad = a;
    bad[147] = 4;
    EXPECT_EQ(dma_snapshot_read(bad.data(), 253), 0);
    bad = a;
    bad[150 + 12] = 2;  // node words
    bad[150 + 16] = 3;  // words done past them
    EXPECT_EQ(dma_snapshot_read(bad.data(), 253), 0);

    dma_init();
    ASSERT_EQ(dma_snapshot_read(a.data(), 253), 1);
    std::vector<uint8_t> b(253);
    dma_snapshot_write(b.data());
    EXPECT_EQ(a, b);
    EXPECT_EQ(dma_gpu_linked_list_active(), 1);
    advance(3);
    dma_write(chcr(2), 0x00000401u);
    GpuOtStats st;
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.nodes_last, 10u);
}

}  // namespace

// The GP0 port's CPU-to-VRAM uploads, VRAM-to-CPU reads through GPUREAD and
// command-buffer reset.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_vram_dirty.h"
#include "gpu_words.h"
#include "recording_backend.h"

using namespace gputest;

namespace {

using gpu_words::px;
uint32_t xy_word(int x, int y) { return uint32_t(x) | (uint32_t(y) << 16); }

TEST(GpuUpload, SizeZeroMeansWholeVram) {
    reset_with_recorder();
    gp0({0xA0000000u, xy_word(0, 0), 0});
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_CPU_TO_VRAM));
    EXPECT_EQ(g_gpu.vram_write_remaining, 262144u);
    for (uint32_t i = 0; i < 262143; ++i) gpu_write_gp0(0x00010001u);
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_CPU_TO_VRAM));
    gpu_write_gp0(0x00030002u);
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_IDLE));
    EXPECT_EQ(px(1022, 511), 2);
    EXPECT_EQ(px(1023, 511), 3);
    const auto in = named("vram_transfer_in");
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0], (Call{"vram_transfer_in", {0, 0, 1024, 512, 1, 3}}));
}

TEST(GpuUpload, OddSizesIgnoreTheSpareHalfWord) {
    // 1 x 1: one data word; its upper half is not a pixel.
    reset_with_recorder();
    gp0({0xA0000000u, xy_word(10, 20), xy_word(1, 1)});
    EXPECT_EQ(g_gpu.vram_write_remaining, 1u);
    gp0({0xBEEF1234u});
    EXPECT_EQ(px(10, 20), 0x1234);
    EXPECT_EQ(px(11, 20), 0);
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_IDLE));

    // 3 x 3 expects five words.
    gp0({0xA0000000u, xy_word(0, 0), xy_word(3, 3)});
    EXPECT_EQ(g_gpu.vram_write_remaining, 5u);
    for (int i = 0; i < 4; ++i) gpu_write_gp0(0x00050005u);
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_CPU_TO_VRAM));
    gpu_write_gp0(0x00050005u);
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_IDLE));
}

TEST(GpuUpload, WrapsAtTheRightEdge) {
    reset_with_recorder();
    gp0({0xA0000000u, xy_word(1023, 7), xy_word(3, 1), 0x00220011u, 0x99990033u});
    EXPECT_EQ(px(1023, 7), 0x11);
    EXPECT_EQ(px(0, 7), 0x22);
    EXPECT_EQ(px(1, 7), 0x33);
    EXPECT_EQ(px(2, 7), 0);
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_IDLE));
    // The committed rectangle is gathered with the same wrap.
    EXPECT_EQ(named("vram_transfer_in").at(0), (Call{"vram_transfer_in", {1023, 7, 3, 1, 0x11, 0x33}}));
}

TEST(GpuUpload, MaskBitsGuardAndMarkPixels) {
    reset_with_recorder();
    vram[5 * 1024 + 0] = 0x8001;  // protected
    vram[5 * 1024 + 1] = 0x0002;  // writable
    gp0({0xE6000002u});           // check mask
    gp0({0xA0000000u, xy_word(0, 5), xy_word(2, 1), 0x11112222u});
    EXPECT_EQ(px(0, 5), 0x8001);
    EXPECT_EQ(px(1, 5), 0x1111);  // the cursor still advanced past the guarded pixel

    gp0({0xE6000001u});  // set mask, no check
    gp0({0xA0000000u, xy_word(0, 5), xy_word(2, 1), 0x00030004u});
    EXPECT_EQ(px(0, 5), 0x8004);
    EXPECT_EQ(px(1, 5), 0x8003);
}

TEST(GpuUpload, BracketsTheBackendUploadWindow) {
    reset_with_recorder();
    gp0({0xA0000000u, xy_word(4, 4), xy_word(2, 1), 0x00020001u});
    std::vector<std::string> ops;
    for (const Call &c : calls()) ops.push_back(c.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"vram_upload_open", "vram_transfer_in", "vram_upload_open"}));
    EXPECT_EQ(calls()[0].a[0], 1);
    EXPECT_EQ(calls()[2].a[0], 0);
}

TEST(GpuUpload, CommandResetAbandonsUpload) {
    reset_with_recorder();
    gp0({0xA0000000u, xy_word(0, 9), xy_word(4, 1), 0x00020001u});
    gpu_write_gp1(0x01000000u);
    EXPECT_EQ(px(0, 9), 1);  // pixels already stored stay
    // and the row they are on is committed, so that the backend has them.
    ASSERT_EQ(named("vram_transfer_in").size(), 1u);
    EXPECT_EQ(named("vram_transfer_in")[0], (Call{"vram_transfer_in", {0, 9, 4, 1, 1, 0}}));
    ASSERT_EQ(named("vram_upload_open").size(), 2u);
    EXPECT_EQ(named("vram_upload_open")[1].a[0], 0);
    // The next word is a command again.
    gp0({0x02000000u | 0x0000FF, xy_word(0, 0), xy_word(16, 1)});
    EXPECT_EQ(named("fill_rect").size(), 1u);
    EXPECT_EQ(px(2, 9), 0);
}

TEST(GpuUpload, MarksDirtyRowsWithWrap) {
    reset_with_recorder();
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gp0({0xA0000000u, xy_word(0, 511), xy_word(1, 2), 0x00020001u});  // one word, two rows
    EXPECT_EQ(px(0, 511), 1);
    EXPECT_EQ(px(0, 0), 2);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 2);
    const uint64_t *m = gpu_vram_dirty_mask();
    EXPECT_EQ(m[0], 1u);
    EXPECT_EQ(m[7], uint64_t(1) << 63);
    gpu_vram_dirty_set_tracking(0);
}

TEST(GpuRead, StreamsPixelsThenRepeatsLastWord) {
    reset_with_recorder();
    vram[3 * 1024 + 1023] = 0x1111;
    vram[3 * 1024 + 0] = 0x2222;
    vram[3 * 1024 + 1] = 0x3333;
    gpu_write_gp1(0x10000007u);
    EXPECT_EQ(gpu_read_gpuread(), 2u);  // latch while no read is active
    gp0({0xC0000000u, xy_word(1023, 3), xy_word(3, 1)});
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_IDLE));  // port accepts commands during a read
    EXPECT_EQ((gpu_read_gpustat() >> 27) & 1, 1u);
    EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00003333u);  // odd length: upper half 0
    EXPECT_EQ((gpu_read_gpustat() >> 27) & 1, 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00003333u);
    gpu_write_gp1(0x10000008u);
    EXPECT_EQ(gpu_read_gpuread(), 0u);
}

TEST(GpuRead, SizeZeroReadsWholeVram) {
    reset_with_recorder();
    gp0({0xC0000000u, xy_word(0, 0), 0});
    EXPECT_EQ(g_gpu.vram_read_w, 1024);
    EXPECT_EQ(g_gpu.vram_read_h, 512);
    for (int i = 0; i < 262143; ++i) gpu_read_gpuread();
    EXPECT_EQ(g_gpu.vram_read_active, 1u);
    gpu_read_gpuread();
    EXPECT_EQ(g_gpu.vram_read_active, 0u);
}

}  // namespace

namespace {

// GP0 words handed over in runs (as DMA hands them) act as the same words
// written one at a time, wherever the runs begin and end: commands cut
// between runs, uploads wrapping at the right edge and guarded by the mask
// bit, and the port's counters and source addresses. Runs given by a table
// of addresses and runs of consecutive addresses act alike.
TEST(GpuPacket, RunsCutAnywhereActAsSingleWords) {
    const std::vector<uint32_t> words = {
        0x020000F8u, xy_word(16, 3),   xy_word(16, 1),                            // fill, red
        0xA0000000u, xy_word(1023, 7), xy_word(3, 1),  0x00220011u, 0x99990033u,  // 3 x 1 at x 1023
        0xE6000002u,                                                              // check the mask bit
        0xE1000005u,                                                              // texture page x 5
        0xA0000000u, xy_word(0, 5),    xy_word(2, 1),  0x11112222u,               // over a protected pixel
        0x0200F800u, xy_word(32, 4),   xy_word(1, 2),                             // fill, green
    };
    const uint32_t n = uint32_t(words.size()), base = 0x80021000u;
    std::vector<uint32_t> addresses(n);
    for (uint32_t k = 0; k < n; ++k) addresses[k] = base + 4 * k;
    const int tracking = gpu_vram_dirty_tracking();
    const auto run = [&](bool consecutive, uint32_t from, uint32_t to) {
        if (consecutive)
            gpu_write_gp0_words_from(words.data() + from, base + 4 * from, to - from);
        else
            gpu_write_gp0_packet(words.data() + from, addresses.data() + from, to - from);
    };
    for (uint32_t cut_a = 0; cut_a <= n; ++cut_a) {
        for (uint32_t cut_b = cut_a; cut_b <= n; cut_b += 3) {
            for (const bool consecutive : {false, true}) {
                SCOPED_TRACE(std::to_string(cut_a) + ", " + std::to_string(cut_b) +
                             (consecutive ? " consecutive" : ""));
                reset_with_recorder();
                gpu_vram_dirty_set_tracking(1);
                gpu_vram_dirty_clear();
                vram[5 * 1024 + 0] = 0x8001;
                const uint64_t count = g_gpu.gp0_write_count;
                run(consecutive, 0, cut_a);
                run(consecutive, cut_a, cut_b);
                run(consecutive, cut_b, n);
                EXPECT_EQ(named("fill_rect"), (std::vector<Call>{{"fill_rect", {16, 3, 16, 1, 31}},
                                                                 {"fill_rect", {32, 4, 16, 2, 31 << 5}}}));
                EXPECT_EQ(px(1023, 7), 0x11);
                EXPECT_EQ(px(0, 7), 0x22);
                EXPECT_EQ(px(1, 7), 0x33);
                EXPECT_EQ(px(2, 7), 0);
                EXPECT_EQ(px(0, 5), 0x8001);
                EXPECT_EQ(px(1, 5), 0x1111);
                EXPECT_EQ(named("vram_transfer_in").size(), 2u);
                const uint64_t *dirty = gpu_vram_dirty_mask();
                EXPECT_EQ(dirty[0] & (7ull << 5), 5ull << 5);  // rows 5 and 7, not 6
                EXPECT_EQ(g_gpu.texpage_x, 5u);
                EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_IDLE));
                EXPECT_EQ(g_gpu.gp0_write_count - count, n);
                EXPECT_EQ(g_gpu.gp0_cmd_source_addr, base + 4 * (n - 3));
                EXPECT_EQ(g_gpu.gp0_next_source_addr, base + 4 * (n - 1));
            }
        }
    }
    gpu_vram_dirty_set_tracking(tracking);
}

// A wide upload handed over in one run with the mask-set bit on: every
// pixel of both rows, in and past whole groups of eight, lands with bit 15
// set, wrapping at VRAM's right edge; the pixels beside it keep theirs.
TEST(GpuPacket, WideUploadSetsTheMaskBitOnEveryPixel) {
    reset_with_recorder();
    gp0({0xE6000001u});  // set mask, no check
    std::vector<uint32_t> words = {0xA0000000u, xy_word(1010, 9), xy_word(21, 2)};
    for (uint32_t i = 0; i < 42; i += 2) words.push_back((0x100u + i) | ((0x101u + i) << 16));
    std::vector<uint32_t> addresses(words.size());
    for (size_t k = 0; k < words.size(); ++k) addresses[k] = 0x80030000u + 4 * uint32_t(k);
    gpu_write_gp0_packet(words.data(), addresses.data(), uint32_t(words.size()));
    for (int i = 0; i < 42; ++i) EXPECT_EQ(px((1010 + i % 21) & 1023, 9 + i / 21), 0x8100 + i) << i;
    for (const int y : {9, 10}) {
        EXPECT_EQ(px(1009, y), 0);
        EXPECT_EQ(px(7, y), 0);
    }
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_IDLE));
}

// An upload whose count of expected words runs out (a restored state may
// carry any count) is committed after the high half of its last counted
// word, even inside a run: the next word is a command.
TEST(GpuPacket, UploadEndsWhenItsWordCountRunsOut) {
    reset_with_recorder();
    gp0({0xA0000000u, xy_word(40, 9), xy_word(4, 1)});
    g_gpu.vram_write_remaining = 1;
    const uint32_t words[2] = {0x00020001u, 0xE1000007u}, addresses[2] = {0x100, 0x104};
    gpu_write_gp0_packet(words, addresses, 2);
    EXPECT_EQ(px(40, 9), 1);
    EXPECT_EQ(px(41, 9), 2);
    EXPECT_EQ(px(42, 9), 0);
    EXPECT_EQ(g_gpu.texpage_x, 7u);
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_IDLE));
    EXPECT_EQ(named("vram_transfer_in").size(), 1u);
}

}  // namespace

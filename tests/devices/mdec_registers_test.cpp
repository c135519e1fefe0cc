// Movie decoder registers: status after start-up and while collecting
// parameters, control resets, table commands, data-port reads and the DMA
// entry points.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devices/mdec.h"
#include "devices/mdec_internal.h"
#include "mdec_test_util.h"

using namespace mdec_test;

namespace {

class MdecRegisters : public ::testing::Test {
protected:
    void SetUp() override { mdec_init(); }
};

TEST_F(MdecRegisters, IdleStatusAfterInitAndAfterReset) {
    EXPECT_EQ(mdec_read(kCtrl), 0x8604FFFFu);
    EXPECT_EQ(mdec.last_status, 0x8604FFFFu);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(mdec.luma_quant[i], 1);
        EXPECT_EQ(mdec.chroma_quant[i], 1);
        EXPECT_EQ(mdec.scale[i], 0);
    }
    EXPECT_EQ(mdec_color_age_cycles(), -1);
    EXPECT_EQ(mdec_recently_active(100), 0);

    // Collect a few parameters, then reset: idle again, tables kept, DMA
    // enables taken from the same write.
    mdec.luma_quant[3] = 9;
    mdec_write(kData, 0x30000010u);
    mdec_write(kCtrl, 0xE0000000u);
    EXPECT_EQ(mdec.busy, 0);
    EXPECT_EQ(mdec.luma_quant[3], 9);
    EXPECT_EQ(mdec.enable_dma_in, 1);
    EXPECT_EQ(mdec.enable_dma_out, 1);
    // Data-in request (bit 28) now shows, nothing else changes.
    EXPECT_EQ(mdec_read(kCtrl), 0x9604FFFFu);
    mdec_write(kCtrl, 0x00000000u);
    EXPECT_EQ(mdec_read(kCtrl), 0x8604FFFFu);
}

TEST_F(MdecRegisters, StatusCountsMissingParameterWords) {
    mdec_write(kData, 0x30000010u);  // decode, depth 2, 16 words
    // Empty, busy (29), depth 2, block 4, 16 words missing -> 15.
    EXPECT_EQ(mdec_read(kCtrl), 0xA404000Fu);
    mdec_write(kData, 0xFE00FE00u);
    EXPECT_EQ(mdec_read(kCtrl) & 0xFFFFu, 14u);
    EXPECT_EQ(mdec.input_count, 2u);
    EXPECT_EQ(mdec_dma_write_ready(), 1);
}

TEST_F(MdecRegisters, CommandsThatEndAtOnce) {
    // A decode of zero words and an unknown command latch the output format
    // and leave the decoder idle without decoding.
    const uint32_t decodes = mdec_get_decode_count();
    mdec_write(kData, 0x2E000000u);
    EXPECT_EQ(mdec.busy, 0);
    EXPECT_EQ(mdec_get_decode_count(), decodes);
    EXPECT_EQ(mdec.output_depth, 1);
    EXPECT_EQ(mdec.output_signed, 1);
    EXPECT_EQ(mdec.output_bit15, 1);
    EXPECT_EQ(mdec_read(kCtrl), 0x8384FFFFu);
    mdec_write(kData, 0xE0000000u);
    EXPECT_EQ(mdec.busy, 0);
    EXPECT_EQ(mdec.output_depth, 0);
    EXPECT_EQ(mdec_read(kCtrl), 0x8004FFFFu);
}

TEST_F(MdecRegisters, QuantisationAndScaleTables) {
    uint8_t luma[64], chroma[64];
    for (int i = 0; i < 64; ++i) luma[i] = uint8_t(i + 1), chroma[i] = uint8_t(200 - i);
    set_quant(luma, chroma);
    EXPECT_EQ(0, std::memcmp(mdec.luma_quant, luma, 64));
    EXPECT_EQ(0, std::memcmp(mdec.chroma_quant, chroma, 64));
    EXPECT_EQ(mdec.busy, 0);

    // Luma only: the chroma table becomes a copy.
    std::vector<uint16_t> h;
    for (int i = 0; i < 64; i += 2) h.push_back(uint16_t((i + 7) | (i + 8) << 8));
    send(0x40000000u, h);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(mdec.luma_quant[i], i + 7);
        EXPECT_EQ(mdec.chroma_quant[i], i + 7);
    }

    // Scale: halfword i lands transposed at [8 * (i & 7) + (i >> 3)], divided
    // by 8 with an arithmetic shift.
    h.clear();
    for (int i = 0; i < 64; ++i) h.push_back(uint16_t(i == 1 ? 0x5A82 : (i == 8 ? 0x8001 : i * 8 + 7)));
    send(0x60000000u, h);
    EXPECT_EQ(mdec.scale[8], 0x5A82 >> 3);  // i = 1
    EXPECT_EQ(mdec.scale[1], -4096);        // i = 8: 0x8001 = -32767 -> -4096
    EXPECT_EQ(mdec.scale[8 * 3 + 2], 19);   // i = 19: 159 >> 3
    EXPECT_EQ(mdec.busy, 0);
}

TEST_F(MdecRegisters, ReadsWithoutOutputCountUnderflows) {
    EXPECT_EQ(mdec_read(kData), 0u);
    EXPECT_EQ(mdec_dma_read_word(), 0u);
    EXPECT_EQ(mdec.dma_read_underflows, 2u);
    EXPECT_EQ(mdec.dma_out_words, 2u);
    uint32_t buf[4];
    EXPECT_EQ(mdec_dma_read_words(buf, 4), 0u);
}

TEST_F(MdecRegisters, OutputDrainsAndStatusFollowsIt) {
    // One grey macroblock at 15 bits: 512 bytes of output.
    std::vector<uint16_t> s;
    for (int b = 0; b < 6; ++b) dc_block(s, 0);
    const uint32_t decodes = mdec_get_decode_count();
    send(decode_cmd(3, false, false, s.size()), s);
    EXPECT_EQ(mdec.output_size, 512u);
    EXPECT_EQ(mdec_get_decode_count(), decodes + 1);
    mdec_write(kCtrl, 0x60000000u);
    // Not empty (30), more than 128 bytes left (29), data-out request (27);
    // no data-in request while output is pending.
    EXPECT_EQ(mdec_read(kCtrl), 0x6E04FFFFu);
    EXPECT_EQ(mdec_dma_write_ready(), 0);
    uint32_t words[200];
    EXPECT_EQ(mdec_dma_read_words(words, 96), 96u);  // 128 bytes left
    EXPECT_EQ(mdec_read(kCtrl), 0x4E04FFFFu);
    EXPECT_EQ(mdec_dma_read_words(words, 200), 32u);  // stops when empty
    EXPECT_EQ(mdec.output_size, 0u);
    EXPECT_EQ(mdec.output_pos, 0u);
    EXPECT_EQ(mdec.dma_out_words, 128u);
    EXPECT_EQ(mdec_read(kCtrl), 0x9604FFFFu);
    EXPECT_EQ(mdec_dma_write_ready(), 1);
}

TEST_F(MdecRegisters, DmaWriteWordsStopsAtPendingOutput) {
    // Two decode commands back to back in one run: the first is taken with
    // its parameters, then the run stops because output is waiting.
    std::vector<uint32_t> run;
    // One macroblock of six DC-0 blocks: each word is a header and an end.
    for (int c = 0; c < 2; ++c) {
        run.push_back(0x38000006u);  // depth 3, 6 words
        for (int i = 0; i < 6; ++i) run.push_back(0xFE000000u);
    }
    const uint32_t decodes = mdec_get_decode_count();
    EXPECT_EQ(mdec_dma_write_words(run.data(), uint32_t(run.size())), 7u);
    EXPECT_EQ(mdec_get_decode_count(), decodes + 1);
    EXPECT_FALSE(mdec_dma_write_ready());
    EXPECT_EQ(drain().size(), 512u);
    EXPECT_EQ(mdec_dma_write_words(run.data() + 7, 7), 7u);
    EXPECT_EQ(mdec_get_decode_count(), decodes + 2);
    mdec_debug_dma_in_end(0, 14);
    EXPECT_EQ(mdec.dma_in_words, 14u);
}

TEST_F(MdecRegisters, NarrowLengthsFromTheDmaSide) {
    // A run shorter than the parameters leaves the command collecting; the
    // rest arrives in the next run.
    const uint32_t first[3] = {0x30000004u, 0x11111111u, 0x22222222u};
    EXPECT_EQ(mdec_dma_write_words(first, 3), 3u);
    EXPECT_EQ(mdec.input_count, 4u);
    EXPECT_EQ(mdec_read(kCtrl) & 0xFFFFu, 1u);
    const uint32_t second[2] = {0x33333333u, 0x44444444u};
    EXPECT_EQ(mdec_dma_write_words(second, 2), 2u);
    EXPECT_EQ(mdec.busy, 0);
    EXPECT_EQ(mdec.decode_input_end, 8u);
}

TEST_F(MdecRegisters, ParameterAllocationFailureDropsTheCommand) {
    g_mdec_realloc = [](void *, size_t) -> void * { return nullptr; };
    mdec_write(kData, 0x30000010u);
    g_mdec_realloc = realloc;
    EXPECT_EQ(mdec.busy, 0);
    EXPECT_EQ(mdec.expected_halfwords, 0u);
    EXPECT_EQ(mdec_read(kCtrl), 0x8404FFFFu);
}

TEST_F(MdecRegisters, DebugViews) {
    mdec_write(kData, 0x30000010u);
    MdecDebugState st;
    ASSERT_EQ(mdec_debug_get_state(&st), &st);
    EXPECT_EQ(st.command, 0x30000010u);
    EXPECT_EQ(st.expected_halfwords, 32u);
    EXPECT_EQ(st.busy, 1u);
    EXPECT_EQ(st.output_depth, 2u);
    EXPECT_EQ(mdec_debug_get_state(nullptr), nullptr);
    // The command word is one event: a command began, with the decoder's
    // state after it (32 parameter halfwords expected, none yet).
    EXPECT_EQ(mdec_debug_get_event_total(), 1u);
    MdecTraceEntry e[4];
    ASSERT_EQ(mdec_debug_copy_events(0, 100, e, 4), 1u);
    EXPECT_EQ(e[0].seq, 0u);
    EXPECT_EQ(e[0].kind, uint32_t(MDEC_EVENT_CMD_BEGIN));
    EXPECT_EQ(e[0].value, 0x30000010u);
    EXPECT_EQ(e[0].command, 0x30000010u);
    EXPECT_EQ(e[0].expected_halfwords, 32u);
    EXPECT_EQ(e[0].input_count, 0u);
    EXPECT_EQ(sizeof(MdecTraceEntry), 56u);
}

// A whole decode leaves its story in the event ring, oldest first: the
// command, the finished decode with its macroblock count, the command's end,
// then the output drained by reads and a read past its end.
TEST_F(MdecRegisters, EventRingFollowsADecode) {
    mdec_write(kCtrl, 0x80000000u);
    mdec_write(kData, 0x38000001u);  // decode, 15-bit output, one parameter word
    mdec_write(kData, 0xFE00FE00u);  // two end-of-data codes: nothing decoded
    std::vector<uint32_t> kinds;
    MdecTraceEntry e[16];
    const uint32_t n = mdec_debug_copy_events(0, 100, e, 16);
    for (uint32_t i = 0; i < n; ++i) kinds.push_back(e[i].kind);
    const std::vector<uint32_t> want = {MDEC_EVENT_RESET, MDEC_EVENT_CTRL_WRITE, MDEC_EVENT_CMD_BEGIN,
                                        MDEC_EVENT_DECODE_DONE, MDEC_EVENT_CMD_DONE};
    EXPECT_EQ(kinds, want);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(e[i].seq, i);
    // A read with nothing decoded is an underflow.
    mdec_read(kData);
    ASSERT_EQ(mdec_debug_get_event_total(), 6u);
    ASSERT_EQ(mdec_debug_copy_events(5, 6, e, 1), 1u);
    EXPECT_EQ(e[0].kind, uint32_t(MDEC_EVENT_READ_UNDERFLOW));
    EXPECT_EQ(e[0].underruns, 1u);
    mdec_debug_clear();
    EXPECT_EQ(mdec_debug_get_event_total(), 0u);
}

}  // namespace

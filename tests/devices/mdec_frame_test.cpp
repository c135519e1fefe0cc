// A small movie frame of four colour macroblocks, encoded here from block
// coefficient lists in the console's run-length format and decoded in every
// colour format. The expected pixels come from mdec_reference.py, an
// independent model of the documented decode path.

#include <gtest/gtest.h>

#include <vector>

#include "devices/mdec.h"
#include "mdec_test_util.h"

namespace {

#include "mdec_frame_cases.inc"

using namespace mdec_test;

// Whether the stream needed a filler halfword to make whole words; the
// decoder then reads one more (Cr) block from it and stops mid-macroblock.
bool g_padded = false;

std::vector<uint16_t> encode_frame() {
    std::vector<uint16_t> s;
    for (int n = 0; n < 24; ++n) {
        const FrameBlock &b = kFrameBlocks[n];
        s.push_back(uint16_t((b.qscale & 63) << 10 | (b.dc & 0x3FF)));
        int k = 0;
        for (int i = 0; i < b.count; ++i) {
            s.push_back(uint16_t((b.runs[i] & 63) << 10 | (b.values[i] & 0x3FF)));
            k += b.runs[i] + 1;
        }
        if (k < 63 || b.count == 0) s.push_back(0xFE00);  // a block filled to 63 ends by itself
        if (n == kFrameFillerAfterBlock) s.insert(s.end(), {0xFE00, 0xFE00});
    }
    g_padded = s.size() % 2 != 0;
    if (g_padded) s.push_back(0xFE00);
    return s;
}

class MdecFrame : public ::testing::Test {
protected:
    void SetUp() override {
        mdec_init();
        set_quant(kFrameLuma, kFrameChroma);
        send(0x60000000u, std::vector<uint16_t>(kFrameIdctHalfwords, kFrameIdctHalfwords + 64));
    }
};

TEST_F(MdecFrame, DecodesToTheReferencePixels) {
    const std::vector<uint16_t> stream = encode_frame();
    ASSERT_EQ(stream, std::vector<uint16_t>(kFrameStream, kFrameStream + sizeof kFrameStream / 2));

    struct {
        const char *name;
        uint32_t depth;
        bool sgn, bit15;
        const uint8_t *expect;
        size_t size;
    } const formats[] = {
        {"24-bit", 2, false, false, kFrameRgb24, sizeof kFrameRgb24},
        {"24-bit signed", 2, true, false, kFrameRgb24Signed, sizeof kFrameRgb24Signed},
        {"15-bit", 3, false, false, kFrameRgb15, sizeof kFrameRgb15},
        {"15-bit signed with bit 15", 3, true, true, kFrameRgb15SignedBit15, sizeof kFrameRgb15SignedBit15},
    };
    for (const auto &f : formats) {
        SCOPED_TRACE(f.name);
        send(decode_cmd(f.depth, f.sgn, f.bit15, stream.size()), stream);
        EXPECT_EQ(mdec.decode_macroblocks, 4u);
        EXPECT_EQ(mdec.decode_blocks, g_padded ? 25u : 24u);
        EXPECT_EQ(mdec.decode_stop_reason, g_padded ? 3u : 1u);
        EXPECT_EQ(mdec_color_age_cycles(), 0);
        const std::vector<uint8_t> out = drain();
        ASSERT_EQ(out.size(), f.size);
        for (size_t i = 0; i < f.size; ++i)
            ASSERT_EQ(out[i], f.expect[i]) << "byte " << i << " (macroblock " << i / (f.size / 4) << ")";
    }
}

TEST_F(MdecFrame, SameFrameThroughDmaRuns) {
    // The guest's usual path: the command and its parameters in one run
    // from RAM, the output read back in 32-word blocks.
    const std::vector<uint16_t> stream = encode_frame();
    std::vector<uint32_t> words{decode_cmd(2, false, false, stream.size())};
    for (size_t i = 0; i < stream.size(); i += 2) words.push_back(stream[i] | uint32_t(stream[i + 1]) << 16);
    ASSERT_EQ(mdec_dma_write_words(words.data(), uint32_t(words.size())), words.size());
    std::vector<uint8_t> out;
    uint32_t block[32];
    while (mdec_dma_read_ready()) {
        for (uint32_t i = 0; i < 32; ++i) block[i] = mdec_dma_read_word();
        for (uint32_t w : block)
            for (int b = 0; b < 4; ++b) out.push_back(uint8_t(w >> (8 * b)));
    }
    ASSERT_EQ(out.size(), sizeof kFrameRgb24);
    EXPECT_EQ(0, memcmp(out.data(), kFrameRgb24, out.size()));
    EXPECT_EQ(mdec.dma_read_underflows, 0u);
}

}  // namespace

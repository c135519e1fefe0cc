// Movie decoder decoding: run-length and dequantisation rules, IDCT
// clamping, colour conversion at 15 and 24 bits, monochrome output, how a
// decode ends, and the colour-decode clock used for movie detection.

#include <gtest/gtest.h>

#include <cstring>

#include "devices/mdec.h"
#include "devices/mdec_internal.h"
#include "mdec_test_util.h"
#include "psx_cycles.h"

using namespace mdec_test;

namespace {

#include "mdec_scale0_case.inc"

struct RleCase {
    const char *name;
    uint8_t q0, q1, q3;  // quantisation entries used (others 1)
    std::vector<uint16_t> in;
    int index;      // block position checked
    int16_t value;  // its expected value
    uint32_t end_pos;
};

TEST(MdecRle, DcAndAcRules) {
    const RleCase cases[] = {
        // Headers with quantisation scale 1 (bits 10-15): the DC rule does
        // not use the scale, but scale 0 has a rule of its own (below).
        {"dc q2 v3", 2, 1, 1, {0x0403, 0xFE00}, 0, 88, 2},
        {"dc q2 v-3", 2, 1, 1, {0x07FD, 0xFE00}, 0, -88, 2},
        {"dc q2 v0", 2, 1, 1, {0x0400, 0xFE00}, 0, 0, 2},
        {"dc q0 v3", 0, 1, 1, {0x0403, 0xFE00}, 0, 96, 2},
        {"dc clamps", 255, 1, 1, {0x05FF, 0xFE00}, 0, 16383, 2},
        // AC at k = 1 (block position 8), qscale 1, q = 1: (1 >> 3) * 16 - 8.
        {"ac v1 m1", 1, 1, 1, {0x0400, 0x0001, 0xFE00}, 8, -8, 3},
        // qscale 3, q = 4: m = 12; (5 * 12) >> 3 = 7 -> 112 - 8.
        {"ac v5 m12", 1, 4, 1, {0x0C00, 0x0005, 0xFE00}, 8, 104, 3},
        // (-60) >> 3 = -8 -> -128 + 8.
        {"ac v-5 m12", 1, 4, 1, {0x0C00, 0x03FB, 0xFE00}, 8, -120, 3},
        {"ac m0", 1, 0, 1, {0x0C00, 0x0005, 0xFE00}, 8, 160, 3},
        // Run 2 skips to k = 3, block position 2.
        {"ac run", 1, 1, 5, {0x0400, 0x0805, 0xFE00}, 2, 40, 3},  // m 5: (25 >> 3) * 16 - 8
        {"ac clamps", 1, 255, 1, {0xFC00, 0x01FF, 0xFE00}, 8, 16383, 3},
        // A run past position 63 ends the block without storing it.
        {"ac past 63", 1, 1, 1, {0x0400, 0xFC01, 0x0001}, 8, 0, 2},
        // Only filler left: the last 0xFE00 is the header (qscale 63, -512).
        {"filler header", 1, 1, 1, {0xFE00, 0xFE00, 0xFE00}, 0, -8184, 3},
        // Leading filler is skipped.
        {"leading filler", 2, 1, 1, {0xFE00, 0x0403, 0xFE00}, 0, 88, 3},
        // Quantisation scale 0: every value times 32 (2 in the console's
        // units) without the table, at its linear position k, which is
        // (k % 8) * 8 + k / 8 in this decoder's transposed block.
        {"scale 0 dc", 2, 1, 1, {0x0003, 0xFE00}, 0, 96, 2},
        {"scale 0 dc -3", 2, 1, 1, {0x03FD, 0xFE00}, 0, -96, 2},
        {"scale 0 dc no clamp", 255, 1, 1, {0x01FF, 0xFE00}, 0, 16352, 2},
        {"scale 0 k1", 1, 4, 1, {0x0000, 0x0005, 0xFE00}, 8, 160, 3},
        {"scale 0 k3", 1, 1, 5, {0x0000, 0x0805, 0xFE00}, 24, 160, 3},
        {"scale 0 k10", 1, 1, 1, {0x0000, 0x2401, 0xFE00}, 17, 32, 3},
    };
    for (const RleCase &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t q[64];
        std::memset(q, 1, 64);
        q[0] = c.q0, q[1] = c.q1, q[3] = c.q3;
        int16_t block[64];
        std::memset(block, 0x55, sizeof block);
        uint32_t pos = 0;
        mdec_rle_block(c.in.data(), &pos, uint32_t(c.in.size()), q, block);
        EXPECT_EQ(block[c.index], c.value);
        EXPECT_EQ(pos, c.end_pos);
        int nonzero = 0;
        for (int i = 0; i < 64; ++i) nonzero += i != c.index && i != 0 && block[i] != 0;
        EXPECT_EQ(nonzero, 0);
    }
}

TEST(MdecRle, BlockEndsAfterPosition63) {
    std::vector<uint16_t> in{0x0000};
    for (int k = 1; k <= 63; ++k) in.push_back(0x0001);
    in.push_back(0x0002);  // belongs to the next block
    uint8_t q[64];
    std::memset(q, 0, 64);
    int16_t block[64];
    uint32_t pos = 0;
    mdec_rle_block(in.data(), &pos, uint32_t(in.size()), q, block);
    EXPECT_EQ(pos, 64u);
    EXPECT_EQ(block[63], 32);
    EXPECT_EQ(block[1], 32);
}

// A hand-built block with quantisation scale 0 and coefficients at linear
// positions 2, 9 and 63, through the standard matrix and quantisation
// tables that would change every value if they were applied; the expected
// pixels come from mdec_scale0_reference.py, a model of the console's rule
// in its own block orientation.
TEST(MdecRle, QuantisationScaleZeroBlockDecodesAsTheConsoleDoes) {
    mdec_init();
    uint8_t q[64];
    for (int i = 0; i < 64; ++i) q[i] = uint8_t(7 + i);
    set_quant(q, q);
    send(0x60000000u, std::vector<uint16_t>(kScale0Matrix, kScale0Matrix + 64));
    const std::vector<uint16_t> s(kScale0Stream, kScale0Stream + 4);
    send(decode_cmd(1, false, false, s.size()), s);
    const std::vector<uint8_t> out = drain();
    ASSERT_EQ(out.size(), 64u);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[size_t(i)], kScale0Mono8[i]) << "pixel " << i;
    EXPECT_EQ(mdec.decode_blocks, 1u);
}

// With T = 4096 on the diagonal, pass 1 gives floor((x + 4) / 8) and pass 2
// floor((t + 4) / 8), transposed; the 9-bit wrap of pass 2 decides the sign
// before clamping.
// The fast 24-bit row gives, for every chroma pair and every luma value in
// each of the eight pixel places, signed or not, the bytes of the plain
// per-pixel formula (its nine-bit wrap and clamp included).
TEST(MdecColour, FastRowFollowsThePlainFormulaEverywhere) {
    int bad = 0;
    for (int pair = 0; pair < 256 * 256 && bad < 5; ++pair) {
        const int16_t c0 = int16_t((pair >> 8) - 128), c1 = int16_t((pair & 0xFF) - 128);
        const int16_t cr[4] = {c0, c1, int16_t(-c0 - 1), c0}, cb[4] = {c1, c0, c1, int16_t(-c1 - 1)};
        int16_t y[8];
        for (int p = 0; p < 8; ++p) y[p] = int16_t(((pair + p * 37) & 0xFF) - 128);
        const int is_signed = pair & 1;
        uint8_t fast[24], plain[24];
        mdec_color_row_fast(fast, y, cr, cb, is_signed);
        for (int p = 0; p < 8; ++p) {
            mdec_color_pixel_scalar(y[p], cr[p >> 1], cb[p >> 1], plain + 3 * p);
            for (int c = 0; c < 3; ++c) plain[3 * p + c] ^= is_signed ? 0x80 : 0;
        }
        if (std::memcmp(fast, plain, 24) != 0) {
            ++bad;
            ADD_FAILURE() << "cr " << c0 << " cb " << c1 << (is_signed ? " signed" : "");
        }
    }
}

// A block with only its DC coefficient set transforms as the plain
// two-pass form gives it, over the whole coefficient range, with a matrix
// of small entries and with one whose products wrap past nine bits.
TEST(MdecIdct, DcOnlyBlocksFollowThePlainTransform) {
    int16_t small[64], large[64];
    for (int i = 0; i < 64; ++i) {
        small[i] = int16_t(((i * 37) % 23 - 11) * 64);
        large[i] = int16_t(((i * 53) % 61 - 30) * 1000);
    }
    for (const int16_t *scale : {small, large}) {
        MdecIdctTable table;
        mdec_idct_prepare(&table, scale);
        int bad = 0;
        for (int dc = -16384; dc <= 16383 && bad < 5; dc += 3) {
            alignas(16) int16_t fast[64] = {}, plain[64] = {};
            fast[0] = plain[0] = int16_t(dc);
            mdec_idct_fast(fast, &table);
            mdec_idct_scalar(plain, scale);
            if (std::memcmp(fast, plain, sizeof fast) != 0) {
                ++bad;
                ADD_FAILURE() << "DC " << dc << (scale == small ? " small" : " large");
            }
        }
    }
}

TEST(MdecIdct, ClampsAfterNineBitWrap) {
    int16_t scale[64] = {};
    for (int i = 0; i < 8; ++i) scale[9 * i] = 4096;
    MdecIdctTable table;
    mdec_idct_prepare(&table, scale);
    struct {
        int16_t x, out;
    } const cases[] = {
        {19204, -128},  // 2401 -> 300 wraps to -212 -> -128, not 127
        {8000, 125},    // 1000 -> 125
        {8400, 127},    // 1050 -> 131 -> 127
        {-8000, -125},  // -1000 -> -125
        {-8400, -128},  // -1050 -> -131 -> -128
    };
    for (auto c : cases) {
        for (int where : {0, 10}) {  // DC alone, and one AC position
            SCOPED_TRACE(testing::Message() << c.x << " at " << where);
            alignas(16) int16_t a[64] = {}, b[64] = {};
            a[where] = b[where] = c.x;
            mdec_idct_scalar(a, scale);
            mdec_idct_fast(b, &table);
            const int out_at = where == 0 ? 0 : 17;  // (r 1, k 2) -> (q 2, c 1)
            EXPECT_EQ(a[out_at], c.out);
            EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
            for (int i = 0; i < 64; ++i)
                if (i != out_at) {
                    EXPECT_EQ(a[i], 0) << i;
                }
        }
    }
}

// Uniform blocks: quantisation 0 (DC = 32 v) and T[j][0] = -4096 make every
// value of a block floor((v + 1) / 2).
class MdecOutput : public ::testing::Test {
protected:
    void SetUp() override {
        mdec_init();
        uint8_t zero[64] = {};
        set_quant(zero, zero);
        std::vector<uint16_t> h(64, 0);
        for (int i = 0; i < 8; ++i) h[i] = 0x8000;
        send(0x60000000u, h);
    }
    static std::vector<uint16_t> macroblock(int vy, int vcr, int vcb) {
        std::vector<uint16_t> s;
        dc_block(s, vcr);
        dc_block(s, vcb);
        for (int i = 0; i < 4; ++i) dc_block(s, vy);
        return s;
    }
    static std::vector<uint8_t> decode(const std::vector<uint16_t> &s, uint32_t depth, bool sgn, bool b15) {
        send(decode_cmd(depth, sgn, b15, s.size()), s);
        return drain();
    }
};

TEST_F(MdecOutput, FifteenAndTwentyFourBitPixels) {
    struct {
        const char *name;
        int vy, vcr, vcb;
        uint8_t r, g, b;  // 24-bit unsigned
        uint16_t px15;    // 15-bit unsigned
    } const cases[] = {
        {"u 252", 248, 0, 0, 252, 252, 252, 0x7FFF},  // (252 + 4) >> 3 = 32 -> 31
        {"u 251", 246, 0, 0, 251, 251, 251, 0x7FFF},  // 255 >> 3 = 31
        {"u 3", -250, 0, 0, 3, 3, 3, 0x0000},         // 7 >> 3 = 0
        // Y 0, Cr 64, Cb -32: R +90, G -35, B -57.
        {"chroma", 0, 128, -64, 218, 93, 71, 27 | 12 << 5 | 9 << 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto mb = macroblock(c.vy, c.vcr, c.vcb);
        auto o24 = decode(mb, 2, false, false);
        ASSERT_EQ(o24.size(), 768u);
        auto o24s = decode(mb, 2, true, false);
        auto o15 = decode(mb, 3, false, false);
        ASSERT_EQ(o15.size(), 512u);
        auto o15s = decode(mb, 3, true, true);
        for (int p = 0; p < 256; ++p) {
            ASSERT_EQ(o24[3 * p], c.r);
            ASSERT_EQ(o24[3 * p + 1], c.g);
            ASSERT_EQ(o24[3 * p + 2], c.b);
            ASSERT_EQ(o24s[3 * p], c.r ^ 0x80);
            ASSERT_EQ(o24s[3 * p + 2], c.b ^ 0x80);
            ASSERT_EQ(o15[2 * p] | o15[2 * p + 1] << 8, c.px15);
            ASSERT_EQ(o15s[2 * p] | o15s[2 * p + 1] << 8, (c.px15 ^ 0x4210) | 0x8000);
        }
    }
}

TEST_F(MdecOutput, MacroblockLayoutOfTheFourLumaBlocks) {
    // Y1..Y4 with different levels land in the four 8x8 quadrants.
    std::vector<uint16_t> s;
    dc_block(s, 0);
    dc_block(s, 0);
    const int v[4] = {-100, -20, 60, 140};  // Y = -50, -10, 30, 70
    for (int b = 0; b < 4; ++b) dc_block(s, v[b]);
    auto o = decode(s, 2, false, false);
    ASSERT_EQ(o.size(), 768u);
    const uint8_t expect[4] = {78, 118, 158, 198};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(o[3 * (16 * y + x)], expect[(y >= 8) * 2 + (x >= 8)]) << y << "," << x;
}

TEST_F(MdecOutput, MonochromeBlocksAndTrailingFiller) {
    std::vector<uint16_t> s;
    dc_block(s, 248);  // Y 124
    s.push_back(0xFE00);
    s.push_back(0xFE00);  // filler after the last block decodes one more block
    auto o = decode(s, 1, false, false);
    ASSERT_EQ(o.size(), 128u);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(o[i], 252);
    for (int i = 64; i < 128; ++i) EXPECT_EQ(o[i], 0);  // header 0xFE00: -16384 -> -256 -> -128
    EXPECT_EQ(mdec.decode_macroblocks, 2u);
    EXPECT_EQ(mdec.decode_stop_reason, 1u);
    auto signed8 = decode(std::vector<uint16_t>{0x00F8, 0xFE00}, 1, true, false);
    ASSERT_EQ(signed8.size(), 64u);
    EXPECT_EQ(signed8[0], 124);
    EXPECT_EQ(mdec_color_age_cycles(), -1);  // monochrome is not colour video
}

// 4-bit output carries two pixels a byte, the first in the low nibble, each
// the top four bits of the pixel's 8-bit value. A diagonal scale table
// (halfword 0x8000 on the diagonal: -4096 after the divide by 8) gives, with
// zero quantisation (coefficients 32 v), pixel (row q, column c) =
// floor((v + 1) / 2) of the coefficient at block position 8 c + q; stream
// positions 0, 1 and 2 land on pixels 0, 1 and 8.
TEST(MdecMonochrome, FourBitPixelsPackTwoToAByte) {
    mdec_init();
    uint8_t zero[64] = {};
    set_quant(zero, zero);
    std::vector<uint16_t> scale(64, 0);
    for (int i = 0; i < 8; ++i) scale[9 * i] = 0x8000;
    send(0x60000000u, scale);
    // DC 99 (pixel 0 = 50), AC 1 -101 (pixel 1 = -50), AC 2 254 (pixel 8 = 127).
    const std::vector<uint16_t> block = {0x0400 | 99, (-101) & 0x3FF, 254, 0xFE00};
    struct {
        const char *name;
        uint32_t depth;
        bool is_signed;
        std::vector<uint8_t> want;  // bytes 0, 1, 4 and the value of every other byte
    } const cases[] = {
        // Unsigned: 178 -> B, 78 -> 4, 255 -> F, 128 -> 8.
        {"4-bit unsigned", 0, false, {0x4B, 0x88, 0x8F, 0x88}},
        // Signed: 0x32 -> 3, 0xCE -> C, 0x7F -> 7, 0 -> 0.
        {"4-bit signed", 0, true, {0xC3, 0x00, 0x07, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        send(decode_cmd(c.depth, c.is_signed, false, block.size()), block);
        const std::vector<uint8_t> out = drain();
        ASSERT_EQ(out.size(), 32u);
        EXPECT_EQ(out[0], c.want[0]);
        EXPECT_EQ(out[1], c.want[1]);
        EXPECT_EQ(out[4], c.want[2]);
        for (size_t i = 2; i < out.size(); ++i)
            if (i != 4) {
                EXPECT_EQ(out[i], c.want[3]) << i;
            }
    }
    // The same block at 8 bits: one byte a pixel, the full values.
    send(decode_cmd(1, false, false, block.size()), block);
    const std::vector<uint8_t> eight = drain();
    ASSERT_EQ(eight.size(), 64u);
    EXPECT_EQ(eight[0], 178);
    EXPECT_EQ(eight[1], 78);
    EXPECT_EQ(eight[8], 255);
    EXPECT_EQ(eight[2], 128);
}

TEST_F(MdecOutput, HowAColourDecodeEnds) {
    struct {
        const char *name;
        int extra_blocks;
        bool filler;
        uint32_t stop, blocks, macroblocks;
    } const cases[] = {
        {"whole macroblocks", 0, false, 1, 6, 1},
        {"trailing filler", 0, true, 3, 7, 1},
        {"two extra blocks", 2, false, 4, 8, 1},
        {"five extra blocks", 5, false, 7, 11, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto s = macroblock(10, 0, 0);
        for (int i = 0; i < c.extra_blocks; ++i) dc_block(s, 10);
        if (c.filler) s.insert(s.end(), {0xFE00, 0xFE00});
        auto o = decode(s, 3, false, false);
        EXPECT_EQ(o.size(), 512u);
        EXPECT_EQ(mdec.decode_stop_reason, c.stop);
        EXPECT_EQ(mdec.decode_blocks, c.blocks);
        EXPECT_EQ(mdec.decode_macroblocks, c.macroblocks);
        EXPECT_EQ(mdec.decode_input_pos, mdec.decode_input_end);
    }
}

TEST_F(MdecOutput, UnreadOutputIsDiscardedByTheNextDecode) {
    auto mb = macroblock(0, 0, 0);
    const uint32_t decodes = mdec_get_decode_count();
    send(decode_cmd(3, false, false, mb.size()), mb);
    for (int i = 0; i < 10; ++i) mdec_read(kData);
    EXPECT_EQ(mdec.dma_out_words, 10u);
    send(decode_cmd(3, false, false, mb.size()), mb);
    EXPECT_EQ(mdec.output_pos, 0u);
    EXPECT_EQ(mdec.output_size, 512u);
    EXPECT_EQ(mdec.dma_out_words, 0u);
    EXPECT_EQ(mdec_get_decode_count(), decodes + 2);
}

TEST_F(MdecOutput, OutputAllocationFailureDropsOnlyThatOutput) {
    auto mb = macroblock(0, 0, 0);
    g_mdec_realloc = [](void *, size_t) -> void * { return nullptr; };
    send(decode_cmd(3, false, false, mb.size()), mb);
    g_mdec_realloc = realloc;
    EXPECT_EQ(mdec.output_size, 0u);
    EXPECT_EQ(mdec.decode_macroblocks, 1u);
    EXPECT_EQ(mdec.busy, 0);
    send(decode_cmd(3, false, false, mb.size()), mb);
    EXPECT_EQ(mdec.output_size, 512u);
}

TEST_F(MdecOutput, ColourDecodeClockForMovieDetection) {
    const uint64_t saved = psx_cycle_count;
    psx_cycle_count = 5000000;
    auto mb = macroblock(0, 0, 0);
    send(decode_cmd(2, false, false, mb.size()), mb);
    EXPECT_EQ(mdec_last_color_decode_cycle, 5000000u);
    psx_cycle_count = 5000000 + 2 * 338688 + 169344;
    EXPECT_EQ(mdec_recently_active(2), 1);
    EXPECT_EQ(mdec_color_age_cycles(), 2 * 338688 + 169344);
    psx_cycle_count += 1;
    EXPECT_EQ(mdec_recently_active(2), 0);
    psx_cycle_count = 4000000;  // clock moved back (a load)
    EXPECT_EQ(mdec_color_age_cycles(), -1);
    EXPECT_EQ(mdec_recently_active(100), 0);
    psx_cycle_count = saved;
}

}  // namespace

// The demo game's movie encoder against the console's decoder: pictures
// encoded by gameassets and decoded by the runtime's MDEC (with the tables
// the game uploads) come back close to the source in 24-bit and 15-bit
// output, macroblocks column by column; the size fitting picks the finest
// scale that fits and pads to whole DMA blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "../devices/mdec_test_util.h"
#include "devices/mdec.h"
#include "mdec_encoder.h"
#include "pictures.h"

namespace {

using namespace gameassets;

void upload_tables() {
    const MdecTables& t = mdec_tables();
    mdec_init();
    mdec_test::set_quant(t.luma, t.chroma);
    std::vector<uint16_t> idct(64);
    for (int i = 0; i < 64; ++i) idct[size_t(i)] = uint16_t(t.idct[i]);
    mdec_test::send(0x60000000u, idct);
}

// Decodes words into an RGB picture of the source's size; depth 2 (24-bit)
// or 3 (15-bit, widened back to 8 bits a channel).
RgbImage decode(const std::vector<uint16_t>& words, int width, int height, uint32_t depth) {
    mdec_test::send(mdec_test::decode_cmd(depth, false, false, words.size()), words);
    const std::vector<uint8_t> out = mdec_test::drain();
    RgbImage img;
    img.width = width;
    img.height = height;
    img.rgb.assign(size_t(width) * size_t(height) * 3, 0);
    const size_t mb_bytes = depth == 2 ? 768 : 512;
    EXPECT_EQ(out.size(), mb_bytes * size_t(width / 16) * size_t(height / 16));
    size_t at = 0;
    for (int mx = 0; mx < width / 16; ++mx)
        for (int my = 0; my < height / 16; ++my)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16 && at + 3 <= out.size(); ++x) {
                    uint8_t* p = img.at(mx * 16 + x, my * 16 + y);
                    if (depth == 2) {
                        for (int c = 0; c < 3; ++c) p[c] = out[at++];
                    } else {
                        const uint16_t v = uint16_t(out[at] | out[at + 1] << 8);
                        at += 2;
                        for (int c = 0; c < 3; ++c) p[c] = uint8_t(((v >> (5 * c)) & 31) << 3);
                    }
                }
    return img;
}

struct Error {
    double mean = 0;
    double psnr = 0;
};

Error compare(const RgbImage& a, const RgbImage& b) {
    double sum = 0, sq = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = double(a.rgb[i]) - double(b.rgb[i]);
        sum += std::fabs(d);
        sq += d * d;
    }
    const double n = double(a.rgb.size());
    return {sum / n, 10.0 * std::log10(255.0 * 255.0 / std::max(sq / n, 1e-9))};
}

TEST(GameAssetsMdec, PicturesSurviveTheConsolesDecoder) {
    upload_tables();
    struct Case {
        const char* name;
        RgbImage img;
        int qscale;
        double min_psnr;  // dB, 24-bit output
    } cases[] = {
        {"title", title_picture(), 2, 34.0},
        {"intro frame 0", movie_frame(0, 40), 2, 34.0},
        {"intro frame 30", movie_frame(30, 40), 2, 32.0},
        {"intro frame 30, coarse", movie_frame(30, 40), 10, 26.0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint16_t> words = mdec_encode_picture(c.img, c.qscale);
        const Error e24 = compare(c.img, decode(words, c.img.width, c.img.height, 2));
        EXPECT_GT(e24.psnr, c.min_psnr);
        EXPECT_LT(e24.mean, 6.0);
        // 15-bit output loses the low three bits of every channel on top.
        const Error e15 = compare(c.img, decode(words, c.img.width, c.img.height, 3));
        EXPECT_GT(e15.psnr, c.min_psnr - 4.0);
        EXPECT_LT(e15.mean, e24.mean + 5.0);
    }
}

// A single bright column in a dark picture decodes where it was drawn:
// the encoder's macroblock order, block order and frequency axes agree
// with the decoder's.
TEST(GameAssetsMdec, PlacementOfDetailIsKept) {
    upload_tables();
    RgbImage img;
    img.width = 48;
    img.height = 32;
    img.rgb.assign(48 * 32 * 3, 16);
    for (int y = 0; y < 32; ++y)
        for (int c = 0; c < 3; ++c) img.at(37, y)[c] = 240;  // macroblock column 2, its second luma column
    for (int x = 0; x < 48; ++x) img.at(x, 20)[0] = 240;     // a red row in the lower macroblocks
    const RgbImage out = decode(mdec_encode_picture(img, 1), 48, 32, 2);
    EXPECT_GT(out.at(37, 5)[1], 150);
    EXPECT_LT(out.at(33, 5)[1], 80);
    EXPECT_LT(out.at(41, 5)[1], 80);
    EXPECT_LT(out.at(5, 5)[1], 60);
    EXPECT_GT(out.at(10, 20)[0], 110);
    EXPECT_LT(out.at(10, 12)[0], 80);
    EXPECT_GT(compare(img, out).psnr, 24.0);
}

TEST(GameAssetsMdec, FitPicksTheFinestScaleThatFitsInWholeDmaBlocks) {
    const RgbImage img = movie_frame(25, 40);
    const size_t budget = 8 * 2016;
    std::vector<uint16_t> words;
    int q = 0;
    ASSERT_TRUE(mdec_encode_to_fit(img, budget, words, &q));
    EXPECT_EQ(words.size() % 64, 0u);
    EXPECT_LE(words.size() * 2, budget);
    ASSERT_GE(q, 1);
    if (q > 1) {
        std::vector<uint16_t> finer = mdec_encode_picture(img, q - 1);
        EXPECT_GT(((finer.size() + 63) / 64 * 64) * 2, budget);
    }
    // Nothing fits in a few bytes.
    EXPECT_FALSE(mdec_encode_to_fit(img, 64, words, &q));
}

}  // namespace

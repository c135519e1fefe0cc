// Encoder for the movie decoder's (MDEC's) input: RGB pictures cut into
// 16x16 macroblocks, converted to YCbCr with 2x2 chroma averaging, each 8x8
// block transformed (DCT), quantised, read in zigzag order and written as the
// decoder's run-length code words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gameassets {

// The quantisation tables the game uploads (in zigzag order) and the IDCT
// matrix halfwords (the cosine table scaled by 2^15, row 0 by 1/sqrt 2).
struct MdecTables {
    uint8_t luma[64];
    uint8_t chroma[64];
    int16_t idct[64];
};
const MdecTables& mdec_tables();

// Linear index (8 * u + v, u the horizontal frequency) of each zigzag
// position.
const uint8_t* mdec_zigzag();

// An RGB picture, 3 bytes a pixel, row by row; width and height are
// multiples of 16.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint8_t* at(int x, int y) { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

// The code words of one picture at quantisation scale qscale (1..62),
// macroblocks column by column (top to bottom, then the next column to the
// right), as the decoder's output is sent to VRAM a column at a time.
std::vector<uint16_t> mdec_encode_picture(const RgbImage& img, int qscale);

// The smallest scale whose code words, padded to whole 32-word DMA blocks
// with end-of-block fillers, fit max_bytes; the padded words in out. False
// when even the coarsest scale does not fit.
bool mdec_encode_to_fit(const RgbImage& img, size_t max_bytes, std::vector<uint16_t>& out, int* qscale);

}  // namespace gameassets

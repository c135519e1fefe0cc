// Movie-decoder encoder: colour conversion, the 8x8 DCT, quantisation
// against the decoder's dequantisation, zigzag order and run-length code
// words, and the choice of a quantisation scale that fits a size budget.

#include "mdec_encoder.h"

#include <algorithm>
#include <cmath>

namespace gameassets {

namespace {

struct Zigzag {
    uint8_t order[64];
    Zigzag() {
        int k = 0;
        for (int s = 0; s < 15; ++s) {
            // Diagonal s of (row = vertical frequency, col = horizontal);
            // odd diagonals run down the rows, even ones up.
            for (int i = 0; i <= s; ++i) {
                const int row = (s & 1) ? i : s - i;
                const int col = s - row;
                if (row < 8 && col < 8) order[k++] = uint8_t(8 * col + row);
            }
        }
    }
};
const Zigzag kZig;

MdecTables make_tables() {
    MdecTables t{};
    for (int k = 0; k < 64; ++k) {
        const int u = kZig.order[k] >> 3, v = kZig.order[k] & 7;
        t.luma[k] = uint8_t(k == 0 ? 2 : 10 + 3 * (u + v));
        t.chroma[k] = uint8_t(k == 0 ? 2 : 14 + 5 * (u + v));
    }
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            const double c = row == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
            const double v = std::round(32768.0 * c * std::cos((2 * col + 1) * row * M_PI / 16.0));
            t.idct[8 * row + col] = int16_t(std::clamp(v, -32768.0, 32767.0));
        }
    return t;
}

struct Cosines {
    double c[8][8];  // c[u][x] = C(u) cos((2x+1) u pi / 16) / 2
    Cosines() {
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                c[u][x] =
                    (u == 0 ? 1.0 / std::sqrt(2.0) : 1.0) * std::cos((2 * x + 1) * u * M_PI / 16.0) / 2.0;
    }
};
const Cosines kCos;

// Orthonormal 2-D DCT of p[y][x]; out[8 * u + v], u horizontal.
void dct(const double p[8][8], double out[64]) {
    double tmp[8][8];  // tmp[y][u]
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int x = 0; x < 8; ++x) s += p[y][x] * kCos.c[u][x];
            tmp[y][u] = s;
        }
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            double s = 0;
            for (int y = 0; y < 8; ++y) s += tmp[y][u] * kCos.c[v][y];
            out[8 * u + v] = s;
        }
}

int clamp10(double v) { return int(std::clamp(std::lround(v), -512L, 511L)); }

// One block as code words. The decoder feeds 16 F into its IDCT, takes
// DC * q[0] * 16 and AC * q[k] * qscale * 2 (in its fixed-point form) as
// that value; the values are chosen to land nearest to it.
void encode_block(const double p[8][8], const uint8_t q[64], int qscale, std::vector<uint16_t>& out) {
    double f[64];
    dct(p, f);
    const int dc = clamp10(f[0] / q[0]);
    out.push_back(uint16_t((qscale & 63) << 10 | (dc & 0x3FF)));
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int v = clamp10(8.0 * f[kZig.order[k]] / (double(q[k]) * qscale));
        if (v == 0) {
            ++run;
            continue;
        }
        out.push_back(uint16_t(run << 10 | (v & 0x3FF)));
        run = 0;
    }
    out.push_back(0xFE00);
}

}  // namespace

const MdecTables& mdec_tables() {
    static const MdecTables t = make_tables();
    return t;
}

const uint8_t* mdec_zigzag() { return kZig.order; }

std::vector<uint16_t> mdec_encode_picture(const RgbImage& img, int qscale) {
    const MdecTables& t = mdec_tables();
    std::vector<uint16_t> out;
    for (int mx = 0; mx < img.width / 16; ++mx)
        for (int my = 0; my < img.height / 16; ++my) {
            double y[16][16], cb[8][8] = {}, cr[8][8] = {};
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 16; ++i) {
                    const uint8_t* px = img.at(mx * 16 + i, my * 16 + j);
                    const double r = px[0], g = px[1], b = px[2];
                    const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
                    y[j][i] = luma - 128.0;
                    cb[j / 2][i / 2] += (b - luma) / 1.772 / 4.0;
                    cr[j / 2][i / 2] += (r - luma) / 1.402 / 4.0;
                }
            encode_block(cr, t.chroma, qscale, out);
            encode_block(cb, t.chroma, qscale, out);
            for (int b = 0; b < 4; ++b) {
                double blk[8][8];
                for (int j = 0; j < 8; ++j)
                    for (int i = 0; i < 8; ++i) blk[j][i] = y[j + 8 * (b >> 1)][i + 8 * (b & 1)];
                encode_block(blk, t.luma, qscale, out);
            }
        }
    return out;
}

bool mdec_encode_to_fit(const RgbImage& img, size_t max_bytes, std::vector<uint16_t>& out, int* qscale) {
    for (int q = 1; q <= 62; ++q) {
        std::vector<uint16_t> words = mdec_encode_picture(img, q);
        while (words.size() % 64) words.push_back(0xFE00);
        if (words.size() * 2 <= max_bytes) {
            out = std::move(words);
            if (qscale) *qscale = q;
            return true;
        }
    }
    return false;
}

}  // namespace gameassets

// Block transform and colour conversion of the movie decoder, each in a
// plain per-element form that states the arithmetic and a fast form used
// while decoding. The start-up self-check keeps the two bit-identical.

#include <string.h>

#include "devices/mdec_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Sums are 32-bit and wrap like the vector path's lanes (only a matrix no
// game uploads can reach the limit).
// Bits 15-23 of a pass-2 sum as a signed 9-bit value, clamped to a byte.
inline int pass2_value(uint32_t sum) {
    int32_t v = int32_t((sum + 0x4000u) << 8) >> 23;
    return clamp_int(v, -128, 127);
}

inline int16_t pass1_value(uint32_t sum) { return int16_t(uint16_t((int32_t(sum + 0x4000u)) >> 15)); }

// Colour terms as the console computes them, per chroma sample.
inline int red_term(int cr) { return (cr * 359 + 128) >> 8; }
inline int blue_term(int cb) { return (cb * 454 + 128) >> 8; }
inline int green_cb(int cb) { return (cb * -88) & ~31; }
inline int green_cr(int cr) { return (cr * -183) & ~7; }
inline uint8_t to_unsigned(int v) {
    int s = int32_t(uint32_t(v) << 23) >> 23;  // low 9 bits, sign-extended
    return uint8_t(clamp_int(s, -128, 127) + 128);
}

struct ColorTables {
    int16_t red[256], blue[256], gcb[256], gcr[256];  // indexed by value + 128
    uint8_t clamp9[512];                              // indexed by value & 0x1FF
    ColorTables() {
        for (int i = 0; i < 256; ++i) {
            red[i] = int16_t(red_term(i - 128));
            blue[i] = int16_t(blue_term(i - 128));
            gcb[i] = int16_t(green_cb(i - 128));
            gcr[i] = int16_t(green_cr(i - 128));
        }
        for (int i = 0; i < 512; ++i) clamp9[i] = to_unsigned(i);
    }
};
const ColorTables kColor;

}  // namespace

const uint8_t zigzag_to_linear[64] = {0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,
                                      33, 26, 19, 12, 5,  6,  13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
                                      28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
                                      23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

void mdec_idct_scalar(int16_t block[64], const int16_t scale[64]) {
    int16_t tmp[8][8];
    for (int r = 0; r < 8; ++r)
        for (int j = 0; j < 8; ++j) {
            uint32_t sum = 0;
            for (int k = 0; k < 8; ++k) sum += uint32_t(int32_t(block[8 * r + k]) * scale[8 * j + k]);
            tmp[j][r] = pass1_value(sum);
        }
    for (int q = 0; q < 8; ++q)
        for (int c = 0; c < 8; ++c) {
            uint32_t sum = 0;
            for (int r = 0; r < 8; ++r) sum += uint32_t(int32_t(tmp[q][r]) * scale[8 * c + r]);
            block[8 * q + c] = int16_t(pass2_value(sum));
        }
}

void mdec_idct_prepare(MdecIdctTable *table, const int16_t scale[64]) {
    memcpy(table->t, scale, sizeof table->t);
    for (int m = 0; m < 4; ++m)
        for (int h = 0; h < 2; ++h)
            for (int i = 0; i < 4; ++i) {
                int j = 4 * h + i;
                table->pairs[m][h][2 * i] = scale[8 * j + 2 * m];
                table->pairs[m][h][2 * i + 1] = scale[8 * j + 2 * m + 1];
            }
}

namespace {

#if !defined(__SSE2__)
// Only the DC coefficient is set: every output is one product per pass.
void idct_dc_only(int16_t block[64], const int16_t *t) {
    int32_t dc = block[0];
    int16_t col[8];
    for (int j = 0; j < 8; ++j) col[j] = pass1_value(uint32_t(dc * t[8 * j]));
    for (int q = 0; q < 8; ++q)
        for (int c = 0; c < 8; ++c)
            block[8 * q + c] = int16_t(pass2_value(uint32_t(int32_t(col[q]) * t[8 * c])));
}
#endif

#if defined(__SSE2__)

// Dot products of one 8-value row with the eight rows of T, as 32-bit sums
// for outputs 0-3 (lo) and 4-7 (hi).
inline void row_times_t(__m128i row, const MdecIdctTable *tab, __m128i *lo, __m128i *hi) {
    const __m128i *p = reinterpret_cast<const __m128i *>(tab->pairs);
    __m128i b0 = _mm_shuffle_epi32(row, 0x00), b1 = _mm_shuffle_epi32(row, 0x55);
    __m128i b2 = _mm_shuffle_epi32(row, 0xAA), b3 = _mm_shuffle_epi32(row, 0xFF);
    __m128i l =
        _mm_add_epi32(_mm_madd_epi16(_mm_load_si128(p + 0), b0), _mm_madd_epi16(_mm_load_si128(p + 2), b1));
    __m128i h =
        _mm_add_epi32(_mm_madd_epi16(_mm_load_si128(p + 1), b0), _mm_madd_epi16(_mm_load_si128(p + 3), b1));
    l = _mm_add_epi32(l, _mm_add_epi32(_mm_madd_epi16(_mm_load_si128(p + 4), b2),
                                       _mm_madd_epi16(_mm_load_si128(p + 6), b3)));
    h = _mm_add_epi32(h, _mm_add_epi32(_mm_madd_epi16(_mm_load_si128(p + 5), b2),
                                       _mm_madd_epi16(_mm_load_si128(p + 7), b3)));
    *lo = l;
    *hi = h;
}

inline void transpose8(__m128i r[8]) {
    __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

inline __m128i pass1_lanes(__m128i sum) {
    __m128i v = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(0x4000)), 15);
    return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);  // keep the low 16 bits, sign-extended
}

inline __m128i pass2_lanes(__m128i sum) {
    __m128i v = _mm_add_epi32(sum, _mm_set1_epi32(0x4000));
    return _mm_srai_epi32(_mm_slli_epi32(v, 8), 23);  // bits 15-23 as signed 9-bit
}

// The eight 32-bit products of a and b, lanes 0-3 and 4-7.
inline void products(__m128i a, __m128i b, __m128i *lo, __m128i *hi) {
    const __m128i l = _mm_mullo_epi16(a, b), h = _mm_mulhi_epi16(a, b);
    *lo = _mm_unpacklo_epi16(l, h);
    *hi = _mm_unpackhi_epi16(l, h);
}

// idct_dc_only in lanes: the first column of T times DC gives the pass-1
// column, and each of its values times that column a row of the block.
void idct_dc_only_lanes(int16_t block[64], const int16_t *t) {
    const __m128i col0 = _mm_setr_epi16(t[0], t[8], t[16], t[24], t[32], t[40], t[48], t[56]);
    __m128i lo, hi;
    products(_mm_set1_epi16(block[0]), col0, &lo, &hi);
    alignas(16) int16_t col[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(col), _mm_packs_epi32(pass1_lanes(lo), pass1_lanes(hi)));
    const __m128i lo_limit = _mm_set1_epi16(-128), hi_limit = _mm_set1_epi16(127);
    for (int q = 0; q < 8; ++q) {
        products(_mm_set1_epi16(col[q]), col0, &lo, &hi);
        __m128i v = _mm_packs_epi32(pass2_lanes(lo), pass2_lanes(hi));
        v = _mm_min_epi16(_mm_max_epi16(v, lo_limit), hi_limit);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(block + 8 * q), v);
    }
}

#endif

}  // namespace

void mdec_idct_fast(int16_t block[64], const MdecIdctTable *table) {
#if defined(__SSE2__)
    __m128i rows[8];
    __m128i any_ac = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r) {
        rows[r] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 8 * r));
        any_ac = _mm_or_si128(any_ac, r == 0 ? _mm_srli_si128(rows[0], 2) : rows[r]);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any_ac, _mm_setzero_si128())) == 0xFFFF) {
        idct_dc_only_lanes(block, table->t);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r) {
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(rows[r], zero)) == 0xFFFF) continue;  // zero row stays zero
        __m128i lo, hi;
        row_times_t(rows[r], table, &lo, &hi);
        rows[r] = _mm_packs_epi32(pass1_lanes(lo), pass1_lanes(hi));
    }
    transpose8(rows);  // rows[j] now holds tmp[j][0..7]
    const __m128i lo_limit = _mm_set1_epi16(-128), hi_limit = _mm_set1_epi16(127);
    for (int q = 0; q < 8; ++q) {
        __m128i lo, hi;
        row_times_t(rows[q], table, &lo, &hi);
        __m128i v = _mm_packs_epi32(pass2_lanes(lo), pass2_lanes(hi));
        v = _mm_min_epi16(_mm_max_epi16(v, lo_limit), hi_limit);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(block + 8 * q), v);
    }
#else
    bool dc_only = true;
    for (int i = 1; i < 64 && dc_only; ++i) dc_only = block[i] == 0;
    if (dc_only) {
        idct_dc_only(block, table->t);
        return;
    }
    mdec_idct_scalar(block, table->t);
#endif
}

void mdec_color_pixel_scalar(int y, int cr, int cb, uint8_t rgb[3]) {
    int r = y + ((cr * 359 + 128) >> 8);
    int g = y + ((((cb * -88) & ~31) + ((cr * -183) & ~7) + 128) >> 8);
    int b = y + ((cb * 454 + 128) >> 8);
    rgb[0] = to_unsigned(r);
    rgb[1] = to_unsigned(g);
    rgb[2] = to_unsigned(b);
}

#if defined(__SSE2__)

namespace {

// The eight channel values y + term, each the low nine bits sign-extended
// and clamped to a signed byte (clamp9 less its +128), in the low half.
inline __m128i channel_lanes(__m128i y, const int16_t term[8]) {
    __m128i v = _mm_add_epi16(y, _mm_load_si128(reinterpret_cast<const __m128i *>(term)));
    v = _mm_srai_epi16(_mm_slli_epi16(v, 7), 7);
    return _mm_packs_epi16(v, v);
}

// Pixels 2k and 2k + 1 of four 32-bit pixels (bytes R, G, B, 0) as six
// bytes.
inline uint64_t pixel_pair(uint64_t two) { return (two & 0xFFFFFFu) | ((two >> 32) & 0xFFFFFFu) << 24; }

}  // namespace

void mdec_color_row_fast(uint8_t out[24], const int16_t y[8], const int16_t cr[4], const int16_t cb[4],
                         int is_signed) {
    // The chroma terms of each pixel pair, once for each of its pixels.
    alignas(16) int16_t rt[8], gt[8], bt[8];
    for (int i = 0; i < 4; ++i) {
        const int ci = (cr[i] + 128) & 0xFF, bi = (cb[i] + 128) & 0xFF;
        rt[2 * i] = rt[2 * i + 1] = kColor.red[ci];
        bt[2 * i] = bt[2 * i + 1] = kColor.blue[bi];
        gt[2 * i] = gt[2 * i + 1] = int16_t((kColor.gcb[bi] + kColor.gcr[ci] + 128) >> 8);
    }
    const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y));
    // A clamped signed byte b reads (b + 128) ^ 0x80 as clamp9 stores it.
    const __m128i flip = _mm_set1_epi8(is_signed ? 0 : char(0x80));
    const __m128i r = _mm_xor_si128(channel_lanes(yy, rt), flip);
    const __m128i g = _mm_xor_si128(channel_lanes(yy, gt), flip);
    const __m128i b = _mm_xor_si128(channel_lanes(yy, bt), flip);
    const __m128i rg = _mm_unpacklo_epi8(r, g);
    const __m128i b0 = _mm_unpacklo_epi8(b, _mm_setzero_si128());
    const __m128i lo = _mm_unpacklo_epi16(rg, b0), hi = _mm_unpackhi_epi16(rg, b0);
    const uint64_t p01 = pixel_pair(uint64_t(_mm_cvtsi128_si64(lo)));
    const uint64_t p23 = pixel_pair(uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lo, lo))));
    const uint64_t p45 = pixel_pair(uint64_t(_mm_cvtsi128_si64(hi)));
    const uint64_t p67 = pixel_pair(uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(hi, hi))));
    const uint64_t words[3] = {p01 | p23 << 48, p23 >> 16 | p45 << 32, p45 >> 32 | p67 << 16};
    memcpy(out, words, 24);
}

#else

void mdec_color_row_fast(uint8_t out[24], const int16_t y[8], const int16_t cr[4], const int16_t cb[4],
                         int is_signed) {
    const uint8_t flip = is_signed ? 0x80 : 0x00;
    for (int i = 0; i < 4; ++i) {
        int ci = (cr[i] + 128) & 0xFF, bi = (cb[i] + 128) & 0xFF;
        int rt = kColor.red[ci], bt = kColor.blue[bi];
        int gt = (kColor.gcb[bi] + kColor.gcr[ci] + 128) >> 8;
        for (int p = 0; p < 2; ++p) {
            int yy = y[2 * i + p];
            uint8_t *o = out + 3 * (2 * i + p);
            o[0] = uint8_t(kColor.clamp9[(yy + rt) & 0x1FF] ^ flip);
            o[1] = uint8_t(kColor.clamp9[(yy + gt) & 0x1FF] ^ flip);
            o[2] = uint8_t(kColor.clamp9[(yy + bt) & 0x1FF] ^ flip);
        }
    }
}

#endif

const MdecFastPaths kMdecFastPaths = {mdec_idct_fast, mdec_color_row_fast};

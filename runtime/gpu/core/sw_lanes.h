#pragma once
// Eight pixels at a time in 16-bit lanes: the texel fetch, modulation,
// blending and store that textured triangle spans and texture rectangles
// share.

#include <emmintrin.h>
#include <stdint.h>

namespace sw_detail {

// blend() on eight pixels: destinations b, new colours f (bit 15 of
// either ignored); a mode above 3 gives f's colour unblended.
inline __m128i blend_x8(__m128i b, __m128i f, int mode) {
    const __m128i five = _mm_set1_epi16(31);
    __m128i out[3];
    for (int i = 0; i < 3; ++i) {
        const __m128i bc = _mm_and_si128(_mm_srli_epi16(b, 5 * i), five);
        const __m128i fc = _mm_and_si128(_mm_srli_epi16(f, 5 * i), five);
        switch (mode) {
            case 0:
                out[i] = _mm_srli_epi16(_mm_add_epi16(bc, fc), 1);
                break;
            case 1:
                out[i] = _mm_min_epi16(_mm_add_epi16(bc, fc), five);
                break;
            case 2:
                out[i] = _mm_max_epi16(_mm_sub_epi16(bc, fc), _mm_setzero_si128());
                break;
            case 3:
                out[i] = _mm_min_epi16(_mm_add_epi16(bc, _mm_srli_epi16(fc, 2)), five);
                break;
            default:
                out[i] = fc;
                break;
        }
    }
    return _mm_or_si128(out[0], _mm_or_si128(_mm_slli_epi16(out[1], 5), _mm_slli_epi16(out[2], 10)));
}

// Lanes n..7 set (the lanes past a span's end), for 0 < n <= 8.
inline __m128i lanes_from(int n) {
    return _mm_cmpgt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(short(n - 1)));
}

// Texels modulated channel by channel by 5-bit factors given pre-shifted
// (pre_factors): each channel, placed so that its product with its factor
// is the channel times the factor times 4096, comes out as the high half
// of that product, the channel times the factor over 16 (no product
// reaches 2^32), clamped to 31 (16 leaves a channel unchanged). Factors
// of 16 or less never take a channel past 31: Clamp false leaves the
// clamp out for them.
template <bool Clamp = true>
inline __m128i modulate_lanes_pre(__m128i t, __m128i pr, __m128i pg, __m128i pb) {
    const __m128i five = _mm_set1_epi16(31);
    __m128i r = _mm_mulhi_epu16(_mm_slli_epi16(t, 11), pr);
    __m128i g = _mm_mulhi_epu16(_mm_and_si128(t, _mm_set1_epi16(0x3E0)), pg);
    __m128i b = _mm_mulhi_epu16(_mm_and_si128(t, _mm_set1_epi16(0x7C00)), pb);
    if (Clamp) {
        r = _mm_min_epi16(r, five);
        g = _mm_min_epi16(g, five);
        b = _mm_min_epi16(b, five);
    }
    return _mm_or_si128(r, _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(b, 10)));
}

// 5-bit factors (0..31) as modulate_lanes_pre takes them: red's doubled,
// green's times 128, blue's times 4.
inline void pre_factors(__m128i fr, __m128i fg, __m128i fb, __m128i out[3]) {
    out[0] = _mm_slli_epi16(fr, 1);
    out[1] = _mm_slli_epi16(fg, 7);
    out[2] = _mm_slli_epi16(fb, 2);
}

// One lane's texel from its VRAM index and, below 15 bits, the shift of
// its CLUT index within the word.
template <int Depth>
__attribute__((always_inline)) inline uint32_t lane_texel(const uint16_t *vram, const uint16_t *clut,
                                                          uint32_t idx, uint32_t sh) {
    const uint32_t w = vram[idx];
    if (Depth == 0) return clut[(w >> sh) & 0xFu];
    if (Depth == 1) return clut[(w >> sh) & 0xFFu];
    return w;
}

// The shift of each lane's CLUT index within its VRAM word, from texel
// columns u (one a lane), stored to sh; 15-bit texels need none.
template <int Depth>
__attribute__((always_inline)) inline void lane_shifts_x8(__m128i u, uint16_t *sh) {
    if (Depth == 0)
        _mm_store_si128(reinterpret_cast<__m128i *>(sh),
                        _mm_slli_epi16(_mm_and_si128(u, _mm_set1_epi16(3)), 2));
    if (Depth == 1)
        _mm_store_si128(reinterpret_cast<__m128i *>(sh),
                        _mm_slli_epi16(_mm_and_si128(u, _mm_set1_epi16(1)), 3));
}

// Eight texels in 16-bit lanes, lane i's from texel(i).
template <class Texel>
__attribute__((always_inline)) inline __m128i gather_x8(Texel texel) {
    __m128i tex = _mm_cvtsi32_si128(texel(0));
    tex = _mm_insert_epi16(tex, texel(1), 1);
    tex = _mm_insert_epi16(tex, texel(2), 2);
    tex = _mm_insert_epi16(tex, texel(3), 3);
    tex = _mm_insert_epi16(tex, texel(4), 4);
    tex = _mm_insert_epi16(tex, texel(5), 5);
    tex = _mm_insert_epi16(tex, texel(6), 6);
    tex = _mm_insert_epi16(tex, texel(7), 7);
    return tex;
}

// Eight texels of one page line (line: its first word in VRAM) at windowed
// texel columns u (0..255, one a lane), the page's first column x_base in
// every lane (a 15-bit caller may fold the window's offset into x_base and
// pass u without it).
template <int Depth>
__attribute__((always_inline)) inline __m128i line_texels_x8(const uint16_t *line, const uint16_t *clut,
                                                             __m128i u, __m128i x_base) {
    const __m128i word = Depth == 0 ? _mm_srli_epi16(u, 2) : (Depth == 1 ? _mm_srli_epi16(u, 1) : u);
    alignas(16) uint16_t column[8], sh[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(column),
                    _mm_and_si128(_mm_add_epi16(word, x_base), _mm_set1_epi16(1023)));
    lane_shifts_x8<Depth>(u, sh);
    return gather_x8([&](int i) __attribute__((always_inline)) {
        return int(lane_texel<Depth>(line, clut, column[i], Depth == 2 ? 0 : sh[i]));
    });
}

// The store of eight texels tex whose colours (bit 15 only where it is the
// raw texel's) are given, over the eight pixels at `at`: transparent
// texels (0), the lanes from n on (n below 8) and, under the mask check,
// pixels with bit 15 keep what the row holds; texels with bit 15 blend
// with the row under semi-transparency (Simple: neither the check nor
// blending is on); each stored pixel takes its texel's bit 15 and the
// mask-set bits set. The lanes stored are added to *stored.
template <bool Simple>
__attribute__((always_inline)) inline void store_texels_x8(__m128i *at, __m128i tex, __m128i colour, int n,
                                                           bool check, bool semi, int mode, __m128i set,
                                                           __m128i *stored) {
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(short(0x8000)), ones = _mm_set1_epi16(-1);
    __m128i keep = _mm_cmpeq_epi16(tex, zero);
    if (n < 8) keep = _mm_or_si128(keep, lanes_from(n));
    if (Simple && _mm_movemask_epi8(keep) == 0) {
        // Every lane stored: the row is not read.
        _mm_storeu_si128(at, _mm_or_si128(_mm_or_si128(colour, _mm_and_si128(tex, top)), set));
        *stored = ones;
        return;
    }
    const __m128i old = _mm_loadu_si128(at);
    if (!Simple) {
        if (check) keep = _mm_or_si128(keep, _mm_srai_epi16(old, 15));
        if (semi) {
            const __m128i blended = _mm_srai_epi16(tex, 15);
            colour = _mm_or_si128(_mm_and_si128(blended, blend_x8(old, colour, mode)),
                                  _mm_andnot_si128(blended, colour));
        }
    }
    // A blended colour has no bit 15, a modulated one neither: the texel's
    // bit 15 is added, the raw texel keeps its own.
    const __m128i out = _mm_or_si128(_mm_or_si128(colour, _mm_and_si128(tex, top)), set);
    _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, out)));
    *stored = _mm_or_si128(*stored, _mm_andnot_si128(keep, ones));
}

}  // namespace sw_detail

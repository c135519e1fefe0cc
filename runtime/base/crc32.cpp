// CRC-32 with slicing-by-8: eight tables let the loop consume eight input
// bytes per step, which matters because callers checksum whole memory images
// (2 MiB of guest RAM, 1 MiB of VRAM, every tick for netplay's state digest)
// and disc data. On processors with carry-less multiplication, buffers of 64
// bytes and more are folded 64 bytes per step instead, several times faster.
//
// The tables and folding constants are computed at compile time, so they
// exist before any thread can call in and no first-use guard is needed on
// the hot path.
#include "base/crc32.h"

#include <immintrin.h>

#include <array>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

using Table = std::array<uint32_t, 256>;
using Table8 = std::array<Table, 8>;

// Entry i: the CRC register after processing byte i starting from 0.
constexpr Table make_table() {
    Table t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
        t[i] = c;
    }
    return t;
}

// Table k advances a byte through k further zero bytes, so the byte that is
// k positions before the end of an 8-byte group is looked up in table k.
constexpr Table8 make_table8(const Table& base) {
    Table8 t{};
    t[0] = base;
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ base[t[k - 1][i] & 0xFFu];
    return t;
}

constexpr Table s_table = make_table();
constexpr Table8 s_table8 = make_table8(s_table);

uint32_t update_tables(uint32_t crc, const uint8_t* p, size_t len) {
    const Table8& t = s_table8;
    while (len >= 8) {
        crc = t[7][p[0] ^ (crc & 0xFFu)] ^ t[6][p[1] ^ ((crc >> 8) & 0xFFu)] ^
              t[5][p[2] ^ ((crc >> 16) & 0xFFu)] ^ t[4][p[3] ^ (crc >> 24)] ^ t[3][p[4]] ^ t[2][p[5]] ^
              t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        len -= 8;
    }
    while (len--) crc = (crc >> 8) ^ s_table[(crc ^ *p++) & 0xFFu];
    return crc;
}

// Folding. A 16-byte block loaded little-endian holds the message's bits
// highest degree first: its low half L stands for L(x) x^64 and its high
// half H for H(x). Moving the block D bits further along the message
// multiplies it by x^D; modulo the polynomial that is L k_L + H k_H with
// k_L = x^(D+32) mod P and k_H = x^(D-32) mod P, each stored bit-reflected
// and shifted left by one so that the carry-less product lands aligned with
// the block it is folded into.
constexpr uint64_t kNormalPoly = 0x104C11DB7ull;

constexpr uint64_t x_pow_mod(unsigned n) {
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x100000000ull) r ^= kNormalPoly;
    }
    return r;
}

constexpr uint64_t fold_constant(unsigned n) {
    const uint64_t r = x_pow_mod(n);
    uint64_t reflected = 0;
    for (int i = 0; i < 32; ++i)
        if (r & (1ull << i)) reflected |= 1ull << (31 - i);
    return reflected << 1;
}

constexpr uint64_t kFold512Low = fold_constant(512 + 32), kFold512High = fold_constant(512 - 32);
constexpr uint64_t kFold128Low = fold_constant(128 + 32), kFold128High = fold_constant(128 - 32);

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// len >= 64. Folds every whole 16-byte block into one, then finishes that
// block and the tail with the tables.
__attribute__((target("pclmul,sse2"))) uint32_t update_folded(uint32_t crc, const uint8_t* p, size_t len) {
    auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    len -= 64;
    const __m128i k512 = _mm_set_epi64x(int64_t(kFold512High), int64_t(kFold512Low));
    for (; len >= 64; p += 64, len -= 64) {
        x0 = fold(x0, k512, load(p));
        x1 = fold(x1, k512, load(p + 16));
        x2 = fold(x2, k512, load(p + 32));
        x3 = fold(x3, k512, load(p + 48));
    }
    const __m128i k128 = _mm_set_epi64x(int64_t(kFold128High), int64_t(kFold128Low));
    __m128i x = fold(fold(fold(x0, k128, x1), k128, x2), k128, x3);
    for (; len >= 16; p += 16, len -= 16) x = fold(x, k128, load(p));
    alignas(16) uint8_t block[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(block), x);
    return update_tables(update_tables(0, block, 16), p, len);
}

const bool s_has_clmul = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") != 0;
}();

}  // namespace

extern "C" uint32_t crc32_update(uint32_t crc, const void* data, size_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (len >= 64 && s_has_clmul) return update_folded(crc, p, len);
    return update_tables(crc, p, len);
}

extern "C" uint32_t crc32_compute(const void* data, size_t len) {
    return ~crc32_update(0xFFFFFFFFu, data, len);
}

// SHA-256 (FIPS 180-4) over an in-memory message, fed in any pieces.
#include "base/psx_sha256.h"

#include <string.h>

#include "base/block_hash_buffer.h"

namespace {

// One constant is added in each round, by index, so the order matters as much as the values.
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t kInitial[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// n must be 1 to 31, since a shift by 32 is undefined; the calls here use 2 to 25.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

using hash_detail::load_be32;

// The compression function over one 64-byte block.
void sha256_block(psx_sha256_ctx* ctx, const uint8_t* data) {
    // The message schedule: the block's 16 big-endian words, then 48 derived from them. Sums wrap
    // modulo 2^32, as the algorithm requires.
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        // Reads only words already filled: w[16] comes from w[0], w[1], w[9] and w[14].
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = ctx->h[0], b = ctx->h[1], c = ctx->h[2], d = ctx->h[3];
    uint32_t e = ctx->h[4], f = ctx->h[5], g = ctx->h[6], h = ctx->h[7];
    for (int i = 0; i < 64; ++i) {
        // The last bracket takes each bit from f where e has a 1 and from g where it has a 0. In
        // t2 below, the matching term is the majority of a, b and c.
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The words move down from h to a so that each takes its neighbour's old value. e needs d
        // before d is overwritten, and a comes last because b takes its old value.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The result is added to the previous state, not stored over it, which chains each block to
    // those before it.
    ctx->h[0] += a;
    ctx->h[1] += b;
    ctx->h[2] += c;
    ctx->h[3] += d;
    ctx->h[4] += e;
    ctx->h[5] += f;
    ctx->h[6] += g;
    ctx->h[7] += h;
}

}  // namespace

// Must run before the first update. The buffer's bytes are left unset; buffer_len = 0 marks them
// all as unused.
void psx_sha256_init(psx_sha256_ctx* ctx) {
    memcpy(ctx->h, kInitial, sizeof kInitial);
    ctx->total_bytes = 0;
    ctx->buffer_len = 0;
}

void psx_sha256_update(psx_sha256_ctx* ctx, const void* data, size_t len) {
    hash_detail::buffered_update<psx_sha256_ctx, sha256_block>(ctx, data, len);
}

void psx_sha256_final(psx_sha256_ctx* ctx, uint8_t out[32]) {
    // Padding comes first because it still changes h; only then are the eight words the digest.
    hash_detail::pad_and_finish<psx_sha256_ctx, sha256_block>(ctx);
    for (int i = 0; i < 8; ++i) hash_detail::store_be32(out + 4 * i, ctx->h[i]);
}

// The context lives on the stack, so calls share no state.
void psx_sha256_compute(const void* data, size_t len, uint8_t out[32]) {
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, data, len);
    psx_sha256_final(&ctx, out);
}

std::string psx_sha256_hex(const uint8_t digest[32]) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s(64, '0');
    for (int i = 0; i < 32; ++i) {
        // The high half of the byte goes first: 0x0A becomes "0a".
        s[2 * i] = kDigits[digest[i] >> 4];
        s[2 * i + 1] = kDigits[digest[i] & 0xF];
    }
    return s;
}

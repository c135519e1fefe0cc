// SHA-1 (FIPS 180-4) over an in-memory message, fed in any pieces.
#include "base/sha1.h"

#include <string.h>

#include "base/block_hash_buffer.h"

namespace {

// n must be 1 to 31, since a shift by 32 is undefined; the calls here use 1, 5 and 30.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void sha1_block(psx_sha1_ctx* ctx, const uint8_t* data) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = hash_detail::load_be32(data + 4 * i);
    // Each word needs four earlier ones: w[16] comes from w[13], w[8], w[2] and w[0].
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = ctx->h[0], b = ctx->h[1], c = ctx->h[2], d = ctx->h[3], e = ctx->h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            // Takes each bit from c where b has a 1 and from d where it has a 0.
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            // The majority of the three: a bit is 1 when at least two have it.
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // Computed before the words move, since it needs the old a and e. The moves then run from
        // e to a so that none reads a value already replaced.
        uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    // Added to the old state, so each block's result depends on those before it.
    ctx->h[0] += a;
    ctx->h[1] += b;
    ctx->h[2] += c;
    ctx->h[3] += d;
    ctx->h[4] += e;
}

}  // namespace

// Must run before the first update; the buffer's bytes stay unset.
void psx_sha1_init(psx_sha1_ctx* ctx) {
    ctx->h[0] = 0x67452301;
    ctx->h[1] = 0xEFCDAB89;
    ctx->h[2] = 0x98BADCFE;
    ctx->h[3] = 0x10325476;
    ctx->h[4] = 0xC3D2E1F0;
    ctx->total_bytes = 0;
    ctx->buffer_len = 0;
}

void psx_sha1_update(psx_sha1_ctx* ctx, const void* data, size_t len) {
    hash_detail::buffered_update<psx_sha1_ctx, sha1_block>(ctx, data, len);
}

void psx_sha1_final(psx_sha1_ctx* ctx, uint8_t out[20]) {
    // Padding still changes h, so the words are written out only after it.
    hash_detail::pad_and_finish<psx_sha1_ctx, sha1_block>(ctx);
    for (int i = 0; i < 5; ++i) hash_detail::store_be32(out + 4 * i, ctx->h[i]);
}

void psx_sha1_compute(const void* data, size_t len, uint8_t out[20]) {
    psx_sha1_ctx ctx;
    psx_sha1_init(&ctx);
    psx_sha1_update(&ctx, data, len);
    psx_sha1_final(&ctx, out);
}

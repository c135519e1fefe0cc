// Block buffering and length padding shared by the SHA-1 and SHA-256
// contexts (64-byte blocks, 64-bit big-endian bit count at the end). The
// context type needs total_bytes, buffer[64] and buffer_len; Block is its
// compression function over one 64-byte block.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace hash_detail {

template <typename Ctx, void (*Block)(Ctx*, const uint8_t*)>
inline void buffered_update(Ctx* ctx, const void* data, size_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    ctx->total_bytes += len;
    if (ctx->buffer_len > 0) {
        size_t take = 64 - size_t(ctx->buffer_len);
        if (take > len) take = len;
        memcpy(ctx->buffer + ctx->buffer_len, p, take);
        ctx->buffer_len += take;
        p += take;
        len -= take;
        if (ctx->buffer_len < 64) return;
        Block(ctx, ctx->buffer);
        ctx->buffer_len = 0;
    }
    while (len >= 64) {  // whole blocks straight from the input
        Block(ctx, p);
        p += 64;
        len -= 64;
    }
    if (len > 0) {
        memcpy(ctx->buffer, p, len);
        ctx->buffer_len = len;
    }
}

// Appends 0x80, zeros and the message length in bits; one block when the
// buffered bytes leave room for the length (at most 55), two otherwise.
template <typename Ctx, void (*Block)(Ctx*, const uint8_t*)>
inline void pad_and_finish(Ctx* ctx) {
    const uint64_t bits = ctx->total_bytes * 8;
    size_t n = size_t(ctx->buffer_len);
    ctx->buffer[n++] = 0x80;
    if (n > 56) {
        memset(ctx->buffer + n, 0, 64 - n);
        Block(ctx, ctx->buffer);
        n = 0;
    }
    memset(ctx->buffer + n, 0, 56 - n);
    for (int i = 0; i < 8; ++i) ctx->buffer[56 + i] = uint8_t(bits >> (56 - 8 * i));
    Block(ctx, ctx->buffer);
}

inline uint32_t load_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace hash_detail

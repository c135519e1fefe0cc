// SHA-1 (FIPS 180-4): streaming context and one-shot digest.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct psx_sha1_ctx {
    uint32_t h[5];         // running hash words
    uint64_t total_bytes;  // bytes fed so far
    uint8_t buffer[64];    // partial block
    uint64_t buffer_len;   // bytes held in buffer (0..63)
};

void psx_sha1_init(psx_sha1_ctx* ctx);
void psx_sha1_update(psx_sha1_ctx* ctx, const void* data, size_t len);
// Pads and writes the digest. Initialise the context again before reuse.
void psx_sha1_final(psx_sha1_ctx* ctx, uint8_t out[20]);
void psx_sha1_compute(const void* data, size_t len, uint8_t out[20]);

// SHA-256 and HMAC-SHA256 for the account module, under the networking
// library's names; the digest itself is the tree's one SHA-256.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/psx_sha256.h"

using znet_sha256_ctx = psx_sha256_ctx;

void znet_sha256_init(znet_sha256_ctx* ctx);
void znet_sha256_update(znet_sha256_ctx* ctx, const void* data, size_t len);
// Pads and writes the 32-byte digest.
void znet_sha256_final(znet_sha256_ctx* ctx, uint8_t out[32]);
void znet_sha256_compute(const void* data, size_t len, uint8_t out[32]);

// HMAC-SHA256 (RFC 2104, 64-byte blocks; a key over 64 bytes is hashed
// first) of two zero-terminated texts, as 64 lower-case hex digits and a
// terminator in out65.
void hmac_sha256_hex(const char* key, const char* message, char out65[65]);

// The 64 lower-case hex digits of a digest, and a terminator.
void znet_sha256_hex(const uint8_t digest[32], char out65[65]);

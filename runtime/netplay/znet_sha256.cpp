// SHA-256 under the networking library's names, and HMAC-SHA256 over it.
#include "netplay/znet_sha256.h"

#include <cstring>
#include <string>

void znet_sha256_init(znet_sha256_ctx* ctx) { psx_sha256_init(ctx); }

void znet_sha256_update(znet_sha256_ctx* ctx, const void* data, size_t len) {
    psx_sha256_update(ctx, data, len);
}

void znet_sha256_final(znet_sha256_ctx* ctx, uint8_t out[32]) { psx_sha256_final(ctx, out); }

void znet_sha256_compute(const void* data, size_t len, uint8_t out[32]) { psx_sha256_compute(data, len, out); }

void znet_sha256_hex(const uint8_t digest[32], char out65[65]) {
    const std::string hex = psx_sha256_hex(digest);
    // Copies 65 bytes so the string's own terminator lands in out65[64]; this relies on the hex
    // text being exactly 64 digits long.
    std::memcpy(out65, hex.c_str(), 65);
}

void hmac_sha256_hex(const char* key, const char* message, char out65[65]) {
    // Zero-filled because the key must be padded to 64 bytes: a 10-byte key leaves 54 zeros, a
    // 65-byte key becomes a 32-byte digest and 32 zeros. A null key acts as an empty one.
    uint8_t block[64] = {};
    const size_t key_len = key ? std::strlen(key) : 0;
    if (key_len > sizeof block)
        znet_sha256_compute(key, key_len, block);
    else if (key_len > 0)
        std::memcpy(block, key, key_len);

    uint8_t pad[64];
    for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
    znet_sha256_ctx ctx;
    znet_sha256_init(&ctx);
    znet_sha256_update(&ctx, pad, sizeof pad);
    if (message) znet_sha256_update(&ctx, message, std::strlen(message));
    uint8_t inner[32];
    znet_sha256_final(&ctx, inner);

    // Built from block again, since pad now holds the inner value. The outer hash takes the inner
    // digest as 32 raw bytes, not as hex.
    for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5C;
    znet_sha256_init(&ctx);
    znet_sha256_update(&ctx, pad, sizeof pad);
    znet_sha256_update(&ctx, inner, sizeof inner);
    uint8_t mac[32];
    znet_sha256_final(&ctx, mac);
    znet_sha256_hex(mac, out65);
}

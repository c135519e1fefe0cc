// SHA-256 (FIPS 180-4): streaming context, one-shot digest and whole-file
// digest. Content fingerprints of discs, mod data and netplay content.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <filesystem>
#include <string>

struct psx_sha256_ctx {
    uint32_t h[8];         // running hash words
    uint64_t total_bytes;  // bytes fed so far
    uint8_t buffer[64];    // partial block
    uint64_t buffer_len;   // bytes held in buffer (0..63)
};

void psx_sha256_init(psx_sha256_ctx* ctx);
void psx_sha256_update(psx_sha256_ctx* ctx, const void* data, size_t len);
// Pads and writes the digest. The context is not reset: initialise it again
// before reuse.
void psx_sha256_final(psx_sha256_ctx* ctx, uint8_t out[32]);
void psx_sha256_compute(const void* data, size_t len, uint8_t out[32]);

enum PsxFileHashResult {
    PSX_FILE_HASH_OK = 0,           // digest written to out
    PSX_FILE_HASH_OPEN_FAILED = 1,  // the file could not be opened
    PSX_FILE_HASH_READ_ERROR = 2,   // reading failed; out untouched
};

// SHA-256 of a whole file, read in 1 MiB blocks. out is written only when
// the result is PSX_FILE_HASH_OK.
PsxFileHashResult psx_sha256_file(const std::filesystem::path& file, uint8_t out[32]);

// The digest as 64 lowercase hexadecimal digits.
std::string psx_sha256_hex(const uint8_t digest[32]);

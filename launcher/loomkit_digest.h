// The launcher's digest entry points over whole in-memory buffers (CRC-32,
// SHA-1, SHA-256 and SHA-1 as hexadecimal text) and the writer of a blank
// PlayStation memory-card image. The digests are the runtime's own
// routines under the names the launcher uses.
#pragma once

#include <cstdint>

std::uint32_t loomkit_crc32_compute(const void* data, std::uint64_t size);
void loomkit_sha256_compute(const void* data, std::uint64_t size, std::uint8_t out[32]);
void loomkit_sha1_compute(const void* data, std::uint64_t size, std::uint8_t out[20]);
// 40 lower-case hexadecimal digits and a terminating NUL.
void loomkit_sha1_hex(const std::uint8_t digest[20], char out[41]);

// Size of a memory-card image: 16 blocks of 8192 bytes.
inline constexpr std::uint32_t kLoomkitMemcardSize = 131072;

// Fills `out` (kLoomkitMemcardSize bytes) with a formatted, empty card.
void loomkit_memcard_blank_image(std::uint8_t* out);
// Creates `path` (never replacing an existing file; owner read and write
// only) holding a blank card. 0 on success, -1 on any failure; a file this
// call created but could not fill is removed again.
int loomkit_memcard_format_file(const char* path);

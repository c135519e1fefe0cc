// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320), the same checksum as
// zlib and PNG. Used for image identities, memory checksums and cache keys.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Advances the CRC register over len bytes. Applies neither the initial nor
// the final inversion, so calls chain over pieces of one message: start at
// 0xFFFFFFFF and complement the end result to get the standard CRC-32.
uint32_t crc32_update(uint32_t crc, const void* data, size_t len);

// Standard CRC-32 of a whole buffer: ~crc32_update(0xFFFFFFFF, data, len).
uint32_t crc32_compute(const void* data, size_t len);

#ifdef __cplusplus
}
#endif

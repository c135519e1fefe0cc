#pragma once
// Native BIOS modules: backends for retail BIOS images, compiled on this
// machine from the player's own image with the toolchain beside the
// executable, kept in a cache there and registered like the built-in ones.

#include <stddef.h>
#include <stdint.h>

#include "native/bios_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero when modules can be built beside `exe_dir` (a built-in backend
// exists and the toolchain is there); 0 for a null or empty folder.
int psx_bios_module_supported(const char *exe_dir);

// The retail model ("SCPH-1001", "SCPH-5500", "SCPH-5501", "SCPH-5552") of a
// 524288-byte image with a known CRC-32; null otherwise.
const char *psx_bios_module_known_id(uint32_t crc32, uint32_t size);

// Non-zero when the module for that image is already in the cache.
int psx_bios_module_is_cached(const char *bios_path, const char *exe_dir);

// The module's backend, taken from the cache or (with `build` set) built,
// loaded and registered; blocks until a build ends. Null on failure, with a
// NUL-terminated reason in `error`.
PsxBiosBackend *psx_bios_module_acquire(const char *bios_path, const char *exe_dir, int build, char *error,
                                        size_t error_size);

#ifdef __cplusplus
}
#endif

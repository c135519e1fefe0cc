// XXH3 64-bit hash (seed 0), as used by texture-pack layouts keyed by it.
// Thin wrapper so that callers need not include the xxHash header.
#pragma once

#include <stddef.h>
#include <stdint.h>

uint64_t psx_xxh3_64(const void* data, size_t len);

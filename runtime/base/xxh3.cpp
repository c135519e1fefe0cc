// XXH3 64-bit hash, handed straight to the xxHash library.

#include "base/xxh3.h"

#include <xxhash.h>

uint64_t psx_xxh3_64(const void* data, size_t len) { return XXH3_64bits(data, len); }

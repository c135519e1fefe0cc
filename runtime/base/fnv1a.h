// FNV-1a hashes (32 and 64 bit) with the standard offset bases and primes.
// The update forms take a running hash so a key can be hashed in pieces:
// start from the offset basis, or pass the result of an earlier call.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string_view>

inline constexpr uint32_t kFnv1a32Offset = 0x811C9DC5u;
inline constexpr uint32_t kFnv1a32Prime = 0x01000193u;
inline constexpr uint64_t kFnv1a64Offset = 0xCBF29CE484222325ull;
inline constexpr uint64_t kFnv1a64Prime = 0x00000100000001B3ull;

inline constexpr uint32_t fnv1a32_update(uint32_t hash, std::string_view bytes) {
    for (char c : bytes) {
        hash ^= static_cast<uint8_t>(c);
        hash *= kFnv1a32Prime;
    }
    return hash;
}

inline uint32_t fnv1a32_update(uint32_t hash, const void* data, size_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < len; ++i) {
        hash ^= p[i];
        hash *= kFnv1a32Prime;
    }
    return hash;
}

inline constexpr uint32_t fnv1a32(std::string_view bytes) { return fnv1a32_update(kFnv1a32Offset, bytes); }

inline uint32_t fnv1a32(const void* data, size_t len) { return fnv1a32_update(kFnv1a32Offset, data, len); }

inline constexpr uint64_t fnv1a64_update(uint64_t hash, std::string_view bytes) {
    for (char c : bytes) {
        hash ^= static_cast<uint8_t>(c);
        hash *= kFnv1a64Prime;
    }
    return hash;
}

inline uint64_t fnv1a64_update(uint64_t hash, const void* data, size_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < len; ++i) {
        hash ^= p[i];
        hash *= kFnv1a64Prime;
    }
    return hash;
}

inline constexpr uint64_t fnv1a64(std::string_view bytes) { return fnv1a64_update(kFnv1a64Offset, bytes); }

inline uint64_t fnv1a64(const void* data, size_t len) { return fnv1a64_update(kFnv1a64Offset, data, len); }

// Lowercase hex SHA-256 texts of mod data.
#include "mods/mod_fingerprint.h"

#include "base/psx_sha256.h"

#include <cstdint>

namespace TessaryV4 {

std::string fingerprint_text(const void* data, std::size_t length) {
    std::uint8_t digest[32];
    psx_sha256_compute(data, length, digest);
    return psx_sha256_hex(digest);
}

}  // namespace TessaryV4

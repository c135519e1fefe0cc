// The lowercase hex SHA-256 of a byte string: the form every digest of a
// manifest, a plan or a fingerprint takes, compared as text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace TessaryV4 {

std::string fingerprint_text(const void* data, std::size_t length);
inline std::string fingerprint_text(std::string_view text) {
    return fingerprint_text(text.data(), text.size());
}

}  // namespace TessaryV4

// The lowercase hex SHA-256 of a byte string: the form every digest of a
// manifest, a plan or a fingerprint takes, compared as text.
#pragma once

#include <cstddef>
#include <string>

namespace TessaryV4 {

std::string fingerprint_text(const void* data, std::size_t length);

}  // namespace TessaryV4

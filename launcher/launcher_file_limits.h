// The size above which the launcher's settings and binding files are not
// read: no one wrote a file that large by hand.
#pragma once

#include <cstdint>

namespace launcher_file_limits {

inline constexpr std::uint64_t kMaxFileBytes = 1u << 20;

}  // namespace launcher_file_limits

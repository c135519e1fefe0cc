// Byte counts the suites size buffers and budgets with.
#pragma once

#include <cstdint>

namespace test_common {

inline constexpr uint64_t kMiB = 1048576;

}  // namespace test_common

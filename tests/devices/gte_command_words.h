// GTE command words the projection tests issue.
#pragma once

#include <cstdint>

namespace gte_test {

constexpr uint32_t kRtps = 0x00080001u;  // RTPS, sf = 1

}  // namespace gte_test

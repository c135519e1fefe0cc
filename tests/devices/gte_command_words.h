// GTE command words the projection and trace tests issue.
#pragma once

#include <cstdint>

namespace gte_test {

constexpr uint32_t kRtps = 0x00080001u;  // RTPS, sf = 1
constexpr uint32_t kRtpt = 0x00080030u;  // RTPT, sf = 1

}  // namespace gte_test

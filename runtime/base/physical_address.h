#pragma once
// The mask that takes a guest address in any of the mirrored segments
// (cached, uncached, user) to its physical address.

#include <stdint.h>

inline constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

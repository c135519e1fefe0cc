#pragma once
// The screen grid that the GTE's per-position tables cover: one cell per
// integer screen position, x and y from -1024 to 1023.

#include <stdint.h>

namespace gte_screen_grid {

inline constexpr uint32_t kSide = 2048;

inline bool in_grid(int32_t v) { return v >= -1024 && v <= 1023; }

}  // namespace gte_screen_grid

// The colours the in-game menu overlays share (ARGB): the gold title, the
// body words and the pad button icons.
#pragma once

#include <cstdint>

namespace menu_palette {

inline constexpr std::uint32_t kGold = 0xFFFFD24Du, kWords = 0xFFE2E5EBu;
inline constexpr std::uint32_t kDpad = 0xFFD7DCE6u, kCross = 0xFF5FA8FFu, kCircle = 0xFFFF6B6Bu;

}  // namespace menu_palette

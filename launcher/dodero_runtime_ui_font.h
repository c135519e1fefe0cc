// The software menu renderer's 5 x 7 font (codes 32 to 95), its fallback
// glyph and its blend.
#pragma once

#include <stdint.h>

extern const uint64_t k_dodero_ui_font[64];
constexpr uint64_t kDoderoUiFontFallback = 0x100420A2EULL;

// One channel of colour c at alpha a over d: (a*c + (255-a)*d) / 255,
// truncated.
inline uint32_t dodero_ui_blend_channel(uint32_t a, uint32_t c, uint32_t d) { return (a * c + (255 - a) * d) / 255u; }

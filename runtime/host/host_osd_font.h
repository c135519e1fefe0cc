// The on-screen display's 8x8 glyphs for the printable ASCII characters.
#pragma once

#include <cstdint>

// Eight rows from the top for character c (32..126; anything else draws
// as '?'); bit 0 of each row is the leftmost pixel.
const std::uint8_t* host_osd_glyph(unsigned char c);

// The on-screen display's 8x8 glyphs for the printable ASCII characters.
#pragma once

#include <cstdint>

// Eight rows from the top for character c (32..126; anything else draws
// as '?'); bit 0 of each row is the leftmost pixel.
const std::uint8_t* host_osd_glyph(unsigned char c);

// The glyph of a Unicode code point: the printable ASCII characters and the
// punctuation our messages use beyond them (dashes, curly quotes, the
// ellipsis, the multiplication sign, the degree sign and the right arrow).
// Null for any other code point, which draws as '?'.
const std::uint8_t* host_osd_glyph_of(std::uint32_t code_point);

// The next code point of UTF-8 text at *p, which moves past it; a byte
// that starts no valid sequence is taken alone as U+FFFD.
std::uint32_t host_osd_next_code_point(const char** p);

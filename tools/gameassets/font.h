// The game's 8x8 font: printable ASCII (lower case drawn as upper case) and
// the katakana, hiragana and marks its Shift-JIS labels use, each glyph a
// 5x7 (kana 7x7) pattern of our own in an 8x8 cell. Glyph g sits at cell
// (g % 16, g / 16) of the font texture.
#pragma once

#include <cstdint>
#include <vector>

namespace gameassets {

constexpr int kFontGlyphs = 128;
constexpr int kFontFirstKana = 96;

// Glyph rows, bit 7 the leftmost pixel; empty cells are blank.
struct FontGlyph {
    uint8_t rows[8];
};
const std::vector<FontGlyph>& font_glyphs();

// Shift-JIS codes of the double-byte characters the font holds and their
// glyphs.
struct SjisGlyph {
    uint16_t code;
    uint8_t glyph;
};
const std::vector<SjisGlyph>& font_sjis_map();

// The glyph for an ASCII byte (0x20..0x7E), lower case folded.
int font_ascii_glyph(uint8_t c);

// The glyph for a Shift-JIS string's character at s (advances s), -1 for
// one the font lacks.
int font_next_glyph(const uint8_t*& s);

}  // namespace gameassets

/*
 * Text of the demo game: Shift-JIS strings (with plain ASCII bytes) drawn
 * with the 8x8 font as sprites, and numbers formatted into strings.
 */
#ifndef DEMOGAME_TEXT_H
#define DEMOGAME_TEXT_H

#include <stdint.h>

#define TEXT_WHITE 0
#define TEXT_GOLD 1

/* Draws s at (x, y) in ordering-table slot z; returns its width. The
 * string is read where it is in RAM (the pointer arrives in a0). */
int text_draw(const char *s, int x, int y, int style_and_z);
int text_width(const char *s);
/* Draws each glyph of an ASCII string scaled (textured quads). */
void text_draw_big(const char *s, int cx, int y, int scale, int style, int z);
/* Decimal of v with at least `digits` digits into out (12 bytes). */
char *text_number(uint32_t v, int digits, char *out);

#define TEXT_STYLE(style, z) ((style) | ((z) << 4))

#endif

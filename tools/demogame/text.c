/*
 * Font drawing: Shift-JIS double-byte characters looked up in the font's
 * table, single bytes as ASCII glyphs (lower case folded), each glyph one
 * 8x8 sprite of the 4-bit font page with the white or gold colour table.
 */
#include "text.h"

#include "game_assets.h"
#include "gpu.h"

static int is_lead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

/* The glyph of the character at *s (moving s past it), -1 when the font
 * lacks it. */
static int next_glyph(const uint8_t **s) {
    const uint8_t c = **s;
    if (is_lead(c) && (*s)[1]) {
        const uint16_t code = (uint16_t)(c << 8 | (*s)[1]);
        *s += 2;
        for (int i = 0; i < FONT_SJIS_COUNT; ++i)
            if (asset_sjis_codes[i] == code) return asset_sjis_glyphs[i];
        return -1;
    }
    *s += 1;
    uint8_t a = c;
    if (a >= 'a' && a <= 'z') a = (uint8_t)(a - 'a' + 'A');
    return a >= 0x20 && a <= 0x7E ? a - 0x20 : -1;
}

int __attribute__((noinline)) text_draw(const char *s, int x, int y, int style_and_z) {
    const uint16_t clut = (style_and_z & 15) == TEXT_GOLD ? CLUT_FONT_GOLD : CLUT_FONT_WHITE;
    const int z = style_and_z >> 4;
    const uint8_t *p = (const uint8_t *)s;
    const int x0 = x;
    while (*p) {
        const int g = next_glyph(&p);
        if (g > 0) prim_sprite(z, x, y, 8, 8, (g & 15) * 8, (g >> 4) * 8, TPAGE_FONT, clut, 0x808080u, -1);
        x += 8;
    }
    return x - x0;
}

int text_width(const char *s) {
    const uint8_t *p = (const uint8_t *)s;
    int w = 0;
    while (*p) {
        next_glyph(&p);
        w += 8;
    }
    return w;
}

void text_draw_big(const char *s, int cx, int y, int scale, int style, int z) {
    const uint16_t clut = style == TEXT_GOLD ? CLUT_FONT_GOLD : CLUT_FONT_WHITE;
    const int size = 8 * scale;
    int x = cx - text_width(s) * scale / 2;
    const uint8_t *p = (const uint8_t *)s;
    while (*p) {
        const int g = next_glyph(&p);
        if (g > 0) {
            const uint32_t xy[4] = {gpu_xy(x, y), gpu_xy(x + size, y), gpu_xy(x, y + size),
                                    gpu_xy(x + size, y + size)};
            prim_textured_quad(z, xy, 0x808080u, TPAGE_FONT, clut, (g & 15) * 8, (g >> 4) * 8, 8, 8, -1);
        }
        x += size;
    }
}

char *text_number(uint32_t v, int digits, char *out) {
    char tmp[12];
    int n = 0;
    do {
        tmp[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v && n < 11);
    while (n < digits && n < 11) tmp[n++] = '0';
    for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    out[n] = 0;
    return out;
}

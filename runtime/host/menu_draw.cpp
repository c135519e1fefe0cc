// The menus' software drawing: rectangles, 8x8 text with the on-screen
// display's glyphs and the button icons.

#include "host/menu_draw.h"

#include "host/host_osd_font.h"

namespace {

void put(const MenuCanvas& c, int x, int y, std::uint32_t argb) {
    if (x >= 0 && y >= 0 && x < c.w && y < c.h) c.px[y * c.w + x] = argb;
}

}  // namespace

unsigned char menu_glyph_char(unsigned char ch) {
    if (ch >= 'a' && ch <= 'z') return static_cast<unsigned char>(ch - 'a' + 'A');
    return (ch < 0x20 || ch > 0x5A) ? '?' : ch;
}

void menu_fill(const MenuCanvas& c, int x, int y, int w, int h, std::uint32_t argb) {
    for (int yy = y < 0 ? 0 : y; yy < y + h && yy < c.h; ++yy)
        for (int xx = x < 0 ? 0 : x; xx < x + w && xx < c.w; ++xx) c.px[yy * c.w + xx] = argb;
}

void menu_frame(const MenuCanvas& c, int x, int y, int w, int h, int t, std::uint32_t argb) {
    menu_fill(c, x, y, w, t, argb);
    menu_fill(c, x, y + h - t, w, t, argb);
    menu_fill(c, x, y, t, h, argb);
    menu_fill(c, x + w - t, y, t, h, argb);
}

void menu_text(const MenuCanvas& c, int x, int y, const char* text, std::uint32_t argb, int scale) {
    if (!text) return;
    for (; *text; ++text, x += 8 * scale) {
        const std::uint8_t* rows = host_osd_glyph(menu_glyph_char(static_cast<unsigned char>(*text)));
        for (int r = 0; r < 8; ++r)
            for (int b = 0; b < 8; ++b)
                if (rows[r] & (1u << b)) menu_fill(c, x + b * scale, y + r * scale, scale, scale, argb);
    }
}

void menu_icon_dpad(const MenuCanvas& c, int x, int y, std::uint32_t argb) {
    menu_fill(c, x + 7, y + 2, 6, 16, argb);
    menu_fill(c, x + 2, y + 7, 16, 6, argb);
}

void menu_icon_cross(const MenuCanvas& c, int x, int y, std::uint32_t argb) {
    // Two strokes two pixels thick, (x+4, y+4)-(x+14, y+14) and
    // (x+14, y+4)-(x+4, y+14).
    for (int i = 0; i <= 10; ++i) {
        menu_fill(c, x + 4 + i, y + 4 + i, 2, 1, argb);
        menu_fill(c, x + 14 - i, y + 4 + i, 2, 1, argb);
    }
}

void menu_icon_square(const MenuCanvas& c, int x, int y, std::uint32_t argb) {
    menu_frame(c, x + 3, y + 3, 14, 14, 2, argb);
}

void menu_icon_circle(const MenuCanvas& c, int x, int y, std::uint32_t argb, std::uint32_t inner) {
    const int cx = x + 10, cy = y + 10;
    for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -8; dx <= 8; ++dx) {
            const int d2 = dx * dx + dy * dy;
            if (d2 <= 64) put(c, cx + dx, cy + dy, d2 < 25 ? inner : argb);
        }
}

void menu_thumb(const MenuCanvas& c, int x, int y, int w, int h, const std::uint32_t* thumb) {
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx)
            put(c, x + xx, y + yy, thumb[(yy * 96 / h) * 128 + xx * 128 / w] | 0xFF000000u);
}

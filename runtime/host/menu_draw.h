#pragma once
// Software drawing for the save-state menu and the rewind strip: filled and
// framed rectangles, 8x8 text at one or two times the size, and the D-pad,
// Cross, Square and Circle button icons, into ARGB images owned by the
// caller. Nothing is allocated; pixels outside the image are skipped.

#include <cstdint>

struct MenuCanvas {
    std::uint32_t* px;
    int w, h;
};

// The character a glyph is drawn for: lower case as upper case, anything
// outside space..'Z' as '?'.
unsigned char menu_glyph_char(unsigned char c);

void menu_fill(const MenuCanvas& c, int x, int y, int w, int h, std::uint32_t argb);
// A frame `thickness` pixels wide inside the rectangle.
void menu_frame(const MenuCanvas& c, int x, int y, int w, int h, int thickness, std::uint32_t argb);
// Only set glyph bits are drawn; characters advance 8 * scale pixels.
void menu_text(const MenuCanvas& c, int x, int y, const char* text, std::uint32_t argb, int scale = 1);

// The icons with their top-left corner at (x, y), each about 20 pixels
// square; the Circle's inner disc takes `inner` (the colour behind it).
void menu_icon_dpad(const MenuCanvas& c, int x, int y, std::uint32_t argb);
void menu_icon_cross(const MenuCanvas& c, int x, int y, std::uint32_t argb);
void menu_icon_square(const MenuCanvas& c, int x, int y, std::uint32_t argb);
void menu_icon_circle(const MenuCanvas& c, int x, int y, std::uint32_t argb, std::uint32_t inner);

// Nearest-neighbour reduction of a 128 x 96 thumbnail into w x h at (x, y),
// with full alpha.
void menu_thumb(const MenuCanvas& c, int x, int y, int w, int h, const std::uint32_t* thumb);

// Composing accented letters into the game's 4-bit font atlas: a glyph the
// font has, copied into an empty cell with an accent, cedilla or turn.

#include <array>
#include <utility>

#include "text/native_text_catalog.h"
#include "text/native_text_fail.h"

namespace TessaryV4 {

namespace {

using native_text_detail::fail;

bool atlas_valid(const NativeFontAtlas& a) {
    if (!a.width || !a.height || !a.cell_width || !a.cell_height) return false;
    if ((a.width & 1) || a.width % a.cell_width || a.height % a.cell_height) return false;
    if (a.cell_width > 64 || a.cell_height > 64) return false;
    return a.pixels.size() == uint64_t(a.width) * a.height / 2;
}

uint8_t get_pixel(const NativeFontAtlas& a, uint32_t x, uint32_t y) {
    const size_t i = size_t(y) * a.width + x;
    const uint8_t b = a.pixels[i / 2];
    return (i & 1) ? uint8_t(b >> 4) : uint8_t(b & 0x0F);
}

void set_pixel(NativeFontAtlas& a, uint32_t x, uint32_t y, uint8_t v) {
    const size_t i = size_t(y) * a.width + x;
    uint8_t& b = a.pixels[i / 2];
    b = (i & 1) ? uint8_t((b & 0x0F) | (v << 4)) : uint8_t((b & 0xF0) | (v & 0x0F));
}

// Pixels of an accent: the columns (offsets from the cell's middle) drawn
// on the row three above the glyph's top and on the row two above it.
struct MarkShape {
    std::vector<int> upper, lower;
};

MarkShape mark_shape(NativeGlyphMark m) {
    switch (m) {
        case NativeGlyphMark::kAcute:
            return {{0, 1}, {-1, 0}};
        case NativeGlyphMark::kTilde:
            return {{-1, 0, 3}, {-2, 1, 2}};
        case NativeGlyphMark::kDiaeresis:
            return {{-2, -1, 2, 3}, {}};
        case NativeGlyphMark::kGrave:
            return {{-2, -1}, {-1, 0}};
        case NativeGlyphMark::kCircumflex:
            return {{0, 1}, {-1, 2}};
        default:
            return {};
    }
}

}  // namespace

bool native_font_compose(NativeFontAtlas& atlas, uint16_t source_cell, uint16_t target_cell,
                         NativeGlyphMark mark, std::string& error, uint32_t clear_rows) {
    error.clear();
    if (!atlas_valid(atlas)) return fail(error, "Invalid native font atlas");
    const uint32_t cw = atlas.cell_width, ch = atlas.cell_height;
    const uint32_t columns = atlas.width / cw;
    const uint32_t cells = columns * (atlas.height / ch);
    if (clear_rows >= ch || source_cell == target_cell || source_cell >= cells || target_cell >= cells)
        return fail(error, "Glyph cell outside native atlas");

    const uint32_t sx = (source_cell % columns) * cw, sy = (source_cell / columns) * ch;
    const uint32_t tx = (target_cell % columns) * cw, ty = (target_cell / columns) * ch;
    std::vector<uint8_t> cell(size_t(cw) * ch);
    std::array<uint32_t, 16> uses{};
    for (uint32_t y = 0; y < ch; ++y)
        for (uint32_t x = 0; x < cw; ++x) {
            const uint8_t v = get_pixel(atlas, sx + x, sy + y);
            cell[size_t(y) * cw + x] = v;
            if (v) ++uses[v];
            if (get_pixel(atlas, tx + x, ty + y) != 0)
                return fail(error, "Destination glyph cell is occupied");
        }
    for (uint32_t y = 0; y < clear_rows; ++y)
        for (uint32_t x = 0; x < cw; ++x) cell[size_t(y) * cw + x] = 0;
    int top = -1, bottom = -1;
    for (uint32_t y = 0; y < ch; ++y)
        for (uint32_t x = 0; x < cw; ++x)
            if (cell[size_t(y) * cw + x]) {
                if (top < 0) top = int(y);
                bottom = int(y);
                break;
            }
    if (top < 0) return fail(error, "Source font glyph is blank");

    uint8_t colour = 1;
    for (uint8_t v = 1; v < 16; ++v)
        if (uses[v] > uses[colour]) colour = v;
    const int mid = int(cw / 2);
    const auto draw = [&](int x, int y) {
        if (x >= 0 && x < int(cw) && y >= 0 && y < int(ch)) cell[size_t(y) * cw + size_t(x)] = colour;
    };

    if (mark == NativeGlyphMark::kTurned) {
        for (size_t a = 0, b = cell.size() - 1; a < b; ++a, --b) std::swap(cell[a], cell[b]);
    } else if (mark == NativeGlyphMark::kCedilla) {
        if (cw < 8 || ch < 12 || bottom + 3 >= int(ch)) return fail(error, "No native-font room for cedilla");
        draw(mid, bottom + 1);
        draw(mid + 1, bottom + 2);
        draw(mid - 1, bottom + 3);
        draw(mid, bottom + 3);
    } else {
        if (cw < 8 || ch < 12) return fail(error, "Native cell too small for an accent");
        if (top <= 2) {
            const int shift = 3 - top;
            if (bottom + shift >= int(ch)) return fail(error, "No native-font headroom for accent");
            for (int y = int(ch) - 1; y >= 0; --y)
                for (uint32_t x = 0; x < cw; ++x)
                    cell[size_t(y) * cw + x] = y >= shift ? cell[size_t(y - shift) * cw + x] : 0;
            top = 3;
        }
        const MarkShape shape = mark_shape(mark);
        for (int dx : shape.upper) draw(mid + dx, top - 3);
        for (int dx : shape.lower) draw(mid + dx, top - 2);
    }
    for (uint32_t y = 0; y < ch; ++y)
        for (uint32_t x = 0; x < cw; ++x) set_pixel(atlas, tx + x, ty + y, cell[size_t(y) * cw + x]);
    return true;
}

}  // namespace TessaryV4

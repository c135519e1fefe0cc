// Whether a menu picture shows a text in the on-screen font.
#pragma once

#include <cstdint>

#include "host/host_osd_font.h"
#include "host/menu_draw.h"

namespace host_menu_test {

// Every set glyph bit of `text` at (x, y) is `fg`, every clear bit is not.
inline bool text_at(const uint32_t *px, int w, int x, int y, const char *text, uint32_t fg) {
    for (int i = 0; text[i]; ++i) {
        const uint8_t *rows = host_osd_glyph(menu_glyph_char(uint8_t(text[i])));
        for (int r = 0; r < 8; ++r)
            for (int b = 0; b < 8; ++b)
                if (((rows[r] >> b) & 1) != (px[(y + r) * w + x + 8 * i + b] == fg)) return false;
    }
    return true;
}

}  // namespace host_menu_test

// The colour emoji renderer over FreeType and HarfBuzz: a sequence is
// shaped with the colour font (joiners, skin tones, keycaps and flags become
// ligatures), its colour bitmaps are drawn at the font's strike size and
// the result is scaled by area average to the requested height.

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dodero_emoji.h"

namespace {

constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

struct FontState {
    std::string path;
    bool tried = false;
    bool ok = false;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
};
FontState g;

bool open_face(const char* path) {
    if (FT_New_Face(g.lib, path, 0, &g.face) != 0) {
        g.face = nullptr;
        return false;
    }
    // Colour bitmap fonts carry fixed strikes: take the largest; outline
    // fonts are sized to a comparable height.
    FT_Error err = 0;
    if (FT_HAS_FIXED_SIZES(g.face) && g.face->num_fixed_sizes > 0) {
        int best = 0;
        for (int i = 1; i < g.face->num_fixed_sizes; ++i)
            if (g.face->available_sizes[i].height > g.face->available_sizes[best].height) best = i;
        err = FT_Select_Size(g.face, best);
    } else {
        err = FT_Set_Pixel_Sizes(g.face, 0, 128);
    }
    if (err != 0) {
        FT_Done_Face(g.face);
        g.face = nullptr;
        return false;
    }
    return true;
}

bool init() {
    if (g.tried) return g.ok;
    g.tried = true;
    if (FT_Init_FreeType(&g.lib) != 0) return false;
    bool opened = !g.path.empty() && open_face(g.path.c_str());
    if (!opened) opened = open_face(kDefaultFont);
    if (!opened) return false;
    g.font = hb_ft_font_create_referenced(g.face);
    g.ok = g.font != nullptr;
    return g.ok;
}

// One shaped glyph's bitmap as premultiplied BGRA with its placement.
struct Piece {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<unsigned char> bgra;
};

bool load_piece(unsigned glyph, Piece* out) {
    if (FT_Load_Glyph(g.face, glyph, FT_LOAD_COLOR) != 0) return false;
    FT_GlyphSlot slot = g.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return false;
    const FT_Bitmap& bm = slot->bitmap;
    out->left = slot->bitmap_left;
    out->top = slot->bitmap_top;
    out->width = static_cast<int>(bm.width);
    out->height = static_cast<int>(bm.rows);
    out->bgra.assign(static_cast<std::size_t>(out->width) * out->height * 4u, 0);
    for (int y = 0; y < out->height; ++y) {
        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        unsigned char* o = out->bgra.data() + static_cast<std::size_t>(y) * out->width * 4u;
        for (int x = 0; x < out->width; ++x, o += 4) {
            if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
                std::memcpy(o, row + x * 4, 4);
            } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                o[0] = o[1] = o[2] = o[3] = row[x];  // white coverage, premultiplied
            } else {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

void dodero_emoji_set_font(const char* path) {
    if (g.tried) return;  // the font in use stays for the run
    g.path = path != nullptr ? path : "";
}

const char* dodero_emoji_freetype_name() { return "freetype"; }

int dodero_emoji_render_freetype(const char* bytes, int length, int height, DoderoEmojiImage* out) {
    if (out != nullptr) *out = DoderoEmojiImage{};
    if (bytes == nullptr || length <= 0 || height <= 0 || out == nullptr || !init()) return 0;
    if (height > kDoderoEmojiMaxSide) return 0;

    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, bytes, length, 0, length);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(g.font, buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);

    // Place every glyph on a canvas spanning the pen advance and the line's
    // ascent and descent, widened to any bitmap that reaches past them.
    const int ascent = static_cast<int>(g.face->size->metrics.ascender >> 6);
    const int descent = static_cast<int>(-(g.face->size->metrics.descender >> 6));
    std::vector<Piece> pieces(count);
    std::vector<int> origin_x(count);
    int pen = 0, min_x = 0, max_x = 0, min_y = -ascent, max_y = descent;
    bool ok = count > 0;
    for (unsigned i = 0; i < count && ok; ++i) {
        // A character the font lacks would show as a box: not an emoji.
        if (info[i].codepoint == 0 || !load_piece(info[i].codepoint, &pieces[i])) {
            ok = false;
            break;
        }
        const int gx = (pen + pos[i].x_offset) / 64 + pieces[i].left;
        origin_x[i] = gx;
        const int gy = -(pos[i].y_offset / 64) - pieces[i].top;
        min_x = std::min(min_x, gx);
        max_x = std::max(max_x, gx + pieces[i].width);
        min_y = std::min(min_y, gy);
        max_y = std::max(max_y, gy + pieces[i].height);
        pen += pos[i].x_advance;
    }
    max_x = std::max(max_x, (pen + 63) / 64);
    const int cw = max_x - min_x, ch = max_y - min_y;
    std::vector<unsigned char> canvas;
    if (ok && cw > 0 && ch > 0) {
        canvas.assign(static_cast<std::size_t>(cw) * ch * 4u, 0);
        for (unsigned i = 0; i < count; ++i) {
            const Piece& p = pieces[i];
            const int gx = origin_x[i] - min_x;
            const int gy = -(pos[i].y_offset / 64) - p.top - min_y;
            for (int y = 0; y < p.height; ++y) {
                for (int x = 0; x < p.width; ++x) {
                    const unsigned char* s = p.bgra.data() + (static_cast<std::size_t>(y) * p.width + x) * 4u;
                    unsigned char* d = canvas.data() + (static_cast<std::size_t>(gy + y) * cw + gx + x) * 4u;
                    const unsigned keep = 255u - s[3];
                    for (int k = 0; k < 4; ++k) d[k] = static_cast<unsigned char>(s[k] + d[k] * keep / 255u);
                }
            }
        }
        // Straight-alpha RGBA: channels divided by alpha, blue and red swapped.
        for (std::size_t i = 0; i < canvas.size(); i += 4) {
            unsigned char* p = canvas.data() + i;
            const unsigned a = p[3];
            if (a != 0 && a != 255)
                for (int k = 0; k < 3; ++k)
                    p[k] = static_cast<unsigned char>(std::min(255u, p[k] * 255u / a));
            std::swap(p[0], p[2]);
        }
    }
    hb_buffer_destroy(buf);
    if (canvas.empty()) return 0;

    const long long wide = (2LL * cw * height + ch) / (2LL * ch);
    if (wide < 1 || wide > kDoderoEmojiMaxSide) return 0;
    const int w = static_cast<int>(wide);
    auto* px = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(w) * height * 4u));
    if (px == nullptr) return 0;
    dodero_emoji_scale_area(canvas.data(), cw, ch, static_cast<std::size_t>(cw) * 4u, w, height, px);
    out->width = w;
    out->height = height;
    out->pixels = px;
    return 1;
}

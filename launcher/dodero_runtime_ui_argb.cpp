// The software menu renderer: the menu and its toast drawn into a 32-bit
// 0xAARRGGBB buffer with the built-in 5 x 7 font, scaled in whole steps of
// 224 lines, over whatever the buffer holds. Allocates nothing.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "launcher/dodero_runtime_ui.h"
#include "launcher/dodero_runtime_ui_font.h"

namespace {

// Colours are 0xRRGGBB with no alpha byte; rect supplies the opacity, so one entry can serve both
// solid and blended fills.
struct Theme {
    uint32_t line, panel, selected, accent, dim, bright;
};

// Picks the palette by a prefix of the system name, ignoring case, so "psx" matches "PS" and gets
// kPs. A null name or one that matches no prefix gets kOther. The themes are static, so the
// returned reference stays valid.
const Theme& theme_for(const char* system) {
    static const Theme kPs{0x283147, 0x121725, 0x202C45, 0x2D7CFF, 0x7D89A2, 0xE8EBF5};
    static const Theme kGba{0x342F52, 0x17152A, 0x292545, 0x766CF0, 0x8582A4, 0xEBEAF4};
    static const Theme kGbc{0x3B2943, 0x1A121D, 0x2D1F34, 0x9A5CFF, 0x97899E, 0xEEEAF0};
    static const Theme kGb{0x2D381F, 0x141A0F, 0x232C18, 0x9A5CFF, 0x8A9279, 0xE9ECDF};
    static const Theme kGe{0x25344B, 0x111725, 0x1F2C43, 0x16A1E6, 0x7E8AA3, 0xE9ECF5};
    static const Theme kNds{0x343B44, 0x13151A, 0x212A30, 0x5392EC, 0x8E97A2, 0xEBEFF4};
    static const Theme kN64{0x34363B, 0x181A1D, 0x2C2E34, 0x3473DF, 0x898E97, 0xECEDF0};
    static const Theme kNes{0x33373C, 0x181B1E, 0x2C2F36, 0xE43127, 0x898E95, 0xEBEBED};
    static const Theme kOther{0x2B3550, 0x131A28, 0x242F46, 0x9A5CFF, 0x8690A8, 0xEBEDF6};
    if (!system) return kOther;
    // The prefix must be given in upper case, since only the system's characters are folded. A
    // name shorter than the prefix fails at its terminating zero, before anything past it is read.
    auto starts = [system](const char* prefix) {
        for (size_t i = 0; prefix[i]; ++i) {
            char c = system[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    if (starts("PS")) return kPs;
    // GBA and GBC have to be tested before GB, which is a prefix of both and would otherwise take
    // them.
    if (starts("GBA")) return kGba;
    if (starts("GBC")) return kGbc;
    if (starts("GB")) return kGb;
    if (starts("GE")) return kGe;
    if (starts("NDS")) return kNds;
    if (starts("N64")) return kN64;
    if (starts("NES")) return kNes;
    return kOther;
}

struct Canvas {
    uint32_t* pixels;
    int width, height, stride;
    uint32_t* row(int y) const {
        // The stride counts bytes, not pixels, so the offset is added to a byte pointer. y must
        // not be negative, because it is converted to size_t; rect clips before it calls this.
        return reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(pixels) +
                                           static_cast<size_t>(y) * stride);
    }
};

// A clipped rectangle, solid at alpha 255 and blended below.
void rect(const Canvas& cv, int x, int y, int w, int h, uint32_t colour, int alpha) {
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int x1 = x + w > cv.width ? cv.width : x + w, y1 = y + h > cv.height ? cv.height : y + h;
    // Also catches a zero or negative w or h, so callers may pass sizes that collapsed on a small
    // buffer.
    if (x0 >= x1 || y0 >= y1) return;
    if (alpha < 0) alpha = 0;
    const uint32_t solid = 0xFF000000u | (colour & 0xFFFFFFu);
    if (alpha >= 255) {
        for (int yy = y0; yy < y1; ++yy) {
            uint32_t* p = cv.row(yy) + x0;
            const int n = x1 - x0;
            int i = 0;
            for (; i + 4 <= n; i += 4) p[i] = p[i + 1] = p[i + 2] = p[i + 3] = solid;
            for (; i < n; ++i) p[i] = solid;
        }
        return;
    }
    const uint32_t a = static_cast<uint32_t>(alpha);
    const uint32_t cr = (colour >> 16) & 0xFF, cg = (colour >> 8) & 0xFF, cb = colour & 0xFF;
    for (int yy = y0; yy < y1; ++yy) {
        uint32_t* p = cv.row(yy);
        for (int xx = x0; xx < x1; ++xx) {
            const uint32_t d = p[xx];
            // The shifts bind tighter than the ORs, so each blended channel lands in its own byte.
            // The buffer's old alpha is dropped and the result is marked opaque.
            p[xx] = 0xFF000000u | dodero_ui_blend_channel(a, cr, (d >> 16) & 0xFF) << 16 |
                    dodero_ui_blend_channel(a, cg, (d >> 8) & 0xFF) << 8 |
                    dodero_ui_blend_channel(a, cb, d & 0xFF);
        }
    }
}

// The four strips lie inside the rectangle, so the border adds nothing to its size. They overlap
// at the corners, which does not show because they are solid.
void outline(const Canvas& cv, int x, int y, int w, int h, int t, uint32_t colour) {
    rect(cv, x, y, w, t, colour, 255);
    rect(cv, x, y + h - t, w, t, colour, 255);
    rect(cv, x, y, t, h, colour, 255);
    rect(cv, x + w - t, y, t, h, colour, 255);
}

// Each counted character takes 6 * scale pixels: five columns and a gap. The gap after the last
// one is included, so two characters at scale 2 give 24 although the ink ends at 22. Bytes of 128
// and above must be skipped here just as in draw_text, or right-aligned text would shift.
int text_width(const char* text, int scale) {
    int n = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
        if (*c < 128) ++n;
    return 6 * scale * n;
}

// The table covers codes 32 to 95. Lower case is drawn as upper case, and control codes or
// characters such as '{' get the fallback glyph, so the index stays within 0 to 63.
uint64_t glyph(unsigned char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c < 32 || c > 95) return kDoderoUiFontFallback;
    return k_dodero_ui_font[c - 32];
}

// One line from (x, y), stopping before the first glyph whose right edge
// would pass clip_x; bytes of 128 and above take no space.
void draw_text(const Canvas& cv, int x, int y, int scale, uint32_t colour, const char* text, int clip_x) {
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (*c >= 128) continue;
        if (x + 5 * scale > clip_x) return;
        const uint64_t g = glyph(*c);
        for (int r = 0; r < 7; ++r) {
            // A glyph packs seven rows of five bits, the top row in the lowest bits. Within a row,
            // bit 16 is the leftmost column, so a value of 17 lights columns 0 and 4.
            const unsigned bits = static_cast<unsigned>(g >> (5 * r)) & 31u;
            for (int col = 0; col < 5; ++col)
                if (bits & (16u >> col)) rect(cv, x + col * scale, y + r * scale, scale, scale, colour, 255);
        }
        x += 6 * scale;
    }
}

void render_toast_argb(DoderoRuntimeUi* ui, const Canvas& cv, int t) {
    const Theme& th = theme_for(ui->desc.system);
    // The body is split in place by writing zeros over its line breaks, so it works on a copy; the
    // menu's own text must survive for the next frame. The lines array points into this copy and
    // into the title.
    char body[320];
    std::snprintf(body, sizeof body, "%s", ui->toast_body);
    const char* lines[8];
    int count = 0;
    const bool titled = ui->toast_title[0] != '\0';
    if (titled) lines[count++] = ui->toast_title;
    if (body[0]) {
        char* p = body;
        // The title uses up one of the eight lines when present, and further body lines are
        // dropped. An empty line in the middle of the body is kept as a blank row.
        while (count < 8) {
            lines[count++] = p;
            char* nl = std::strchr(p, '\n');
            if (!nl) break;
            *nl = '\0';
            p = nl + 1;
            if (!*p) break;  // a final line break starts no line
        }
    }
    if (count == 0) return;
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        const int w = text_width(lines[i], t);
        if (w > widest) widest = w;
    }
    int bw = widest + 8 * t;
    if (bw > cv.width - 2 * t) bw = cv.width - 2 * t;
    const int x = (cv.width - bw) / 2, y = 4 * t;
    // Leaves 4 * t above and below the text. With one line at t = 1 the box covers rows 4 to 18
    // and the glyphs rows 8 to 14.
    const int h = 9 * t * count + 6 * t;
    rect(cv, x, y, bw, h, th.panel, static_cast<int>(230.0f * ui->panel_opacity));
    // t / 2 would be 0 at scale 1 and the border would vanish, hence the separate case.
    outline(cv, x, y, bw, h, t == 1 ? 1 : t / 2, th.accent);
    for (int i = 0; i < count; ++i) {
        const uint32_t colour = (i == 0 && titled) ? th.accent : th.bright;
        draw_text(cv, x + 4 * t, 8 * t + 9 * t * i, t, colour, lines[i], x + bw - 4 * t);
    }
}

constexpr char kDefaultHint[] = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";

// The footer hint broken at a space into two lines of at most `width`
// pixels (a word longer than the line is cut where the line ends); the
// second line takes the rest and is clipped where it is drawn.
struct HintLine {
    char text[128];
};
// Returns how many lines were filled, 0 to 2; out must have room for two. At scale 1 and width 60
// ten characters fit, so "UP/DOWN SELECT" overflows at the 'L', goes back to the last space and
// becomes "UP/DOWN" and "SELECT".
int wrap_hint(const char* hint, int scale, int width, HintLine out[2]) {
    int n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(hint);
    while (*p && n < 2) {
        while (*p == ' ') ++p;
        if (!*p) break;
        const unsigned char* end = p;
        const unsigned char* last_space = nullptr;
        int x = 0;
        while (*end) {
            if (*end < 128) {
                if (x + 5 * scale > width) break;
                if (*end == ' ') last_space = end;
                x += 6 * scale;
            }
            ++end;
        }
        // Goes back to a space only when text remains; a hint that fits is taken whole. Leading
        // spaces were skipped, so the space found always lies after p and the line is not empty.
        if (*end && last_space != nullptr) end = last_space;
        if (n == 1) end = p + std::strlen(reinterpret_cast<const char*>(p));
        // Copies at most 127 bytes, leaving room for the terminator.
        const std::size_t len = std::min<std::size_t>(std::size_t(end - p), sizeof out[n].text - 1);
        std::memcpy(out[n].text, p, len);
        out[n].text[len] = '\0';
        ++n;
        p = end;
    }
    return n;
}

}  // namespace

extern "C" void dodero_runtime_ui_render_argb8888(DoderoRuntimeUi* ui, uint32_t* pixels, int width,
                                                  int height, int stride) {
    // The stride may exceed 4 * width for padded rows, but a smaller or negative one is refused.
    if (!ui || !pixels || width <= 0 || height <= 0 || stride < 4 * width) return;
    const Canvas cv{pixels, width, height, stride};
    // Whole-number scale, never below 1: heights 448 to 671 give 2. Every layout distance below is
    // a multiple of it.
    const int s = height / 224 > 1 ? height / 224 : 1;
    if (!ui->open) {
        if (dodero_runtime_ui_toast_visible(ui)) render_toast_argb(ui, cv, s);
        return;
    }
    const Theme& th = theme_for(ui->desc.system);

    // Backdrop and panel.
    const float dim_alpha = 130.0f * ui->backdrop_dim / 0.5882353f;
    // A backdrop_dim of 0.5882353 gives alpha 130, and 1.0 gives about 221. The limit is applied
    // before the cast, since converting a float too large for int is undefined.
    rect(cv, 0, 0, width, height, 0x000000, dim_alpha >= 255.0f ? 255 : static_cast<int>(dim_alpha));
    // Keeps at least 6 * s free on each side. A 256 x 224 buffer gives s = 1, a panel 244 wide and
    // 212 high, and its corner at (6, 6).
    const int pw = 244 * s < width - 12 * s ? 244 * s : width - 12 * s;
    const int x0 = (width - pw) / 2, y0 = 6 * s, ph = height - 12 * s;
    rect(cv, x0, y0, pw, ph, th.panel, static_cast<int>(238.0f * ui->panel_opacity));
    outline(cv, x0, y0, pw, ph, s, th.accent);
    const int left = x0 + 8 * s, right = x0 + pw - 8 * s;

    // Title line, with the subtitle (or the folder path) beside or below it.
    const char* title = ui->desc.title ? ui->desc.title : "Settings";
    // Declared outside the branch because subtitle may point into it until it is drawn.
    char page_title[256];
    const char* subtitle = ui->desc.subtitle;
    if (ui->in_section && ui->folder_path[0]) {
        dodero_runtime_ui_page_title(ui, page_title, sizeof page_title);
        subtitle = page_title;
    }
    draw_text(cv, left, 14 * s, s, th.accent, title, right);
    int shift = 0;
    if (subtitle) {
        const int sw = text_width(subtitle, s);
        // pw - 16 * s is the width between left and right. At s = 1 and pw = 244 that is 228, so a
        // 60-pixel title with a 180-pixel subtitle and the gap of 4 needs 244 and the subtitle
        // drops to a second line. shift then moves the rule and the rows down by 10 * s.
        const bool second = text_width(title, s) + sw + 4 * s > pw - 16 * s;
        if (second) shift = 10 * s;
        // Right-aligned, but a subtitle that is too wide starts at left, so its end is cut rather
        // than its beginning.
        const int sx = right - sw > left ? right - sw : left;
        draw_text(cv, sx, (second ? 24 : 14) * s, s, th.dim, subtitle, right);
    }
    rect(cv, left, 30 * s + shift, pw - 16 * s, s, th.line, 255);

    // Rows.
    const int top = 38 * s + shift, row_h = 15 * s, footer = y0 + ph - 28 * s;
    // At 256 x 224 the rows run from 38 to the footer at 190, which gives 10 rows, or 9 when the
    // subtitle has its own line.
    const int visible = (footer - top) / row_h > 1 ? (footer - top) / row_h : 1;
    const size_t count = dodero_runtime_ui_view_row_count(ui);
    const size_t selected = dodero_runtime_ui_view_selected_row(ui);
    // No scroll position is stored; it is derived from the cursor on each draw. With 10 visible
    // rows and row 12 selected, first is 3 and the selection sits on the bottom row.
    const size_t first = selected < static_cast<size_t>(visible) ? 0 : selected - visible + 1;
    DoderoRuntimeUiRow row;
    for (int k = 0; k < visible && first + k < count; ++k) {
        const size_t r = first + k;
        if (!dodero_runtime_ui_view_row(ui, r, &row)) break;
        const int y = top + row_h * k;
        const bool is_selected = r == selected;
        if (is_selected) rect(cv, x0 + 4 * s, y - 3 * s, pw - 8 * s, 15 * s, th.selected, 255);
        if (!row.item) {
            draw_text(cv, left, y, s, is_selected ? th.bright : th.dim, row.label, right - 12 * s);
            draw_text(cv, right - 5 * s, y, s, is_selected ? th.accent : th.dim, ">", right + 6 * s);
            continue;
        }
        // A disabled row under the cursor still gets the selection bar, but its text stays dim.
        const bool active = is_selected && row.enabled;
        // The software renderer shows a text item's number, as every other kind.
        if (row.item->kind == DODERO_RUNTIME_UI_TEXT)
            dodero_runtime_ui_value_text(ui, row.item, row.value, sizeof row.value);
        // The value is right-aligned and the label is clipped 8 * s before it; without a value the
        // label may use nearly the whole line.
        const int vx = row.value[0] ? right - text_width(row.value, s) : right;
        if (row.item->label) draw_text(cv, left, y, s, active ? th.bright : th.dim, row.label, vx - 8 * s);
        draw_text(cv, vx, y, s, active ? th.accent : th.dim, row.value, right);
    }

    // Footer rule and hint. A hint wider than the panel goes on over a
    // second line, which stops before the status text when one shows.
    rect(cv, left, footer - 4 * s, pw - 16 * s, s, th.line, 255);
    const char* hint = kDefaultHint;
    // Reuses row, which the loop above no longer needs. An item without help keeps the default
    // hint, as does the section list.
    if (ui->in_section && dodero_runtime_ui_view_row(ui, selected, &row)) {
        if (!row.item)
            hint = "ENTER OPEN  ESC BACK";
        else if (row.item->help && row.item->help[0])
            hint = row.item->help;
    }
    HintLine lines[2];
    const int hint_count = wrap_hint(hint, s, right - left, lines);
    // Without a status, the 6 * s added here cancels the 6 * s taken off in the loop, so the
    // second hint line may run to right.
    const int status_x = ui->status_frames > 0 ? right - text_width(ui->status, s) : right + 6 * s;
    for (int i = 0; i < hint_count; ++i)
        draw_text(cv, left, footer + 3 * s + 9 * s * i, s, th.dim, lines[i].text,
                  i == 0 ? right : status_x - 6 * s);

    // Status line: its clock runs by drawn frames.
    if (ui->status_frames > 0) {
        draw_text(cv, status_x, y0 + ph - 12 * s, s, th.accent, ui->status, right);
        // Counts calls, not time, and only while the menu is open, so a status set on a closed
        // menu waits until it is drawn.
        --ui->status_frames;
    }
    // Drawn last so that the toast lies over the panel.
    if (dodero_runtime_ui_toast_visible(ui)) render_toast_argb(ui, cv, s);
}

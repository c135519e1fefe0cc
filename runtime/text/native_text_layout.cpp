// Laying a translation out into the game's message format: glyph codes with
// the line, page and end bits, words wrapped at spaces to the line width.

#include <cstdio>

#include "text/native_text_catalog.h"
#include "text/native_text_fail.h"

namespace TessaryV4 {

namespace {

constexpr size_t kMaxCodes = 65536 / 2;

using native_text_detail::fail;

}  // namespace

bool native_text_encode(const std::string& text, const std::map<uint32_t, uint16_t>& glyphs,
                        const NativeTextLayout& layout, std::vector<uint16_t>& out, std::string& error) {
    out.clear();
    error.clear();
    const uint32_t w = layout.line_width, h = layout.lines_per_page;
    if (w < 1 || w > 1024 || h < 1 || h > 128) return fail(error, "Invalid native text layout");
    std::vector<uint32_t> s;
    if (!native_text_utf8(text, s, error)) return false;
    if (s.empty()) return fail(error, "Empty translated message");

    const uint16_t ored = uint16_t(layout.glyph_or_a | layout.glyph_or_b);
    std::vector<uint16_t> codes;
    uint32_t j = 0, lines = 0;
    // A line ends on the last glyph written: the line bit, or the page bit
    // when the page is full.
    const auto end_line = [&] {
        if (++lines < h) {
            codes.back() |= layout.line_break_bit;
        } else {
            lines = 0;
            codes.back() |= layout.page_break_bit;
        }
        j = 0;
    };
    for (size_t at = 0; at < s.size(); ++at) {
        const uint32_t c = s[at];
        if (c == 0x0A || c == 0x0C) {
            if (codes.empty() || j == 0) return fail(error, "Empty translated line/page");
            if (c == 0x0C) {
                lines = 0;
                codes.back() |= layout.page_break_bit;
                j = 0;
            } else {
                end_line();
            }
        } else if (c == 0x20) {
            if (at + 1 == s.size() && j == 0) return fail(error, "Translation ends with an empty line/page");
            uint32_t k = 0;
            for (size_t n = at + 1; n < s.size() && s[n] != 0x0A && s[n] != 0x0C && s[n] != 0x20; ++n) ++k;
            if (k > w) return fail(error, "A translated word exceeds the native line width");
            if (j == 0) continue;
            if (j + 1 + k > w) {
                end_line();
            } else {
                codes.push_back(uint16_t(layout.space_glyph | ored));
                ++j;
            }
        } else {
            if (j >= w) return fail(error, "A translated word exceeds the native line width");
            const auto g = glyphs.find(c);
            if (g == glyphs.end()) {
                char name[32];
                std::snprintf(name, sizeof name, "U+%04X", unsigned(c));
                error = std::string("Unsupported native glyph ") + name;
                return false;
            }
            codes.push_back(uint16_t(g->second | ored));
            ++j;
        }
        if (codes.size() > kMaxCodes) return fail(error, "Translated message exceeds native buffer limit");
    }
    if (codes.empty() || j == 0) return fail(error, "Translation ends with an empty line/page");
    codes.back() |= uint16_t(layout.end_bit | layout.page_break_bit);
    out = std::move(codes);
    return true;
}

}  // namespace TessaryV4

// The native text catalogue: reading schema-1 JSON with its refusals,
// strict UTF-8, laying translations out into glyph codes with line and
// page bits, and composing accented glyphs into a 4-bit font atlas.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "text/native_text_catalog.h"

namespace {

using namespace TessaryV4;

// Checks the three stages a translated message passes through: loading the JSON catalogue,
// encoding text into 16-bit glyph codes, and building accented glyphs inside the packed font.
// Small builders make the JSON, glyph map, layout and atlas, so a case spells out just what it
// varies. Each stage reports through a bool and an error string, and the tests compare nearly all
// messages exactly. They also check what a refusal leaves behind: an empty catalogue, empty
// output, or an atlas with its pixels unchanged.
const std::string kSha(64, 'a');

std::string entry(const std::string &id, const std::string &translation = "Hola",
                  const std::string &sha = std::string(64, 'a')) {
    return "{\"id\":\"" + id + "\",\"original\":\"Hello\",\"translation\":\"" + translation +
           "\",\"source_sha256\":\"" + sha + "\"}";
}

std::string catalog(const std::string &entries, const std::string &lang = "es") {
    return "{\"schema\":1,\"language\":\"" + lang + "\",\"entries\":[" + entries + "]}";
}

TEST(NativeTextCatalog, LoadsEntriesForTheLanguage) {
    NativeTextCatalog c;
    // Starts as "stale" so that the check for an empty string proves a successful load clears the
    // old message.
    std::string error = "stale";
    ASSERT_TRUE(c.load(catalog(entry("m1") + "," + entry("m2", "Adi\\u00f3s")), "es", error)) << error;
    EXPECT_EQ(error, "");
    ASSERT_NE(c.find("m2"), nullptr);
    EXPECT_EQ(c.find("m2")->translation, "Adi\xC3\xB3s");
    EXPECT_EQ(c.find("m3"), nullptr);
    EXPECT_TRUE(c.load(catalog(entry("m1"), "fr"), "", error)) << "an empty language takes any";
    EXPECT_TRUE(c.load("{\"schema\":1.0,\"language\":\"es\",\"entries\":[]}", "es", error))
        << "the number 1 written as a fraction: " << error;
    EXPECT_FALSE(c.load(catalog(entry("m1"), "fr"), "es", error));
    EXPECT_EQ(error, "Expected native-text schema 1 and the selected language");
    EXPECT_EQ(c.size(), 0u);
}

// Covers IDs that are repeated, empty, 161 characters long or missing, a translation that is not a
// string, a hash in capitals or one digit short, and a wrong schema, language or entries type. The
// message names the ID as far as one was read, so an entry that is no object ends in nothing after
// the colon.
TEST(NativeTextCatalog, RefusalsLeaveTheCatalogueEmpty) {
    struct Case {
        std::string json, error;
    } cases[] = {
        {catalog(entry("m1") + "," + entry("m1")), "Invalid or duplicate translation ID: m1"},
        {catalog(entry("")), "Invalid or duplicate translation ID: "},
        {catalog(entry(std::string(161, 'i'))),
         "Invalid or duplicate translation ID: " + std::string(161, 'i')},
        {catalog("{\"id\":\"m9\",\"original\":\"Hello\",\"translation\":5,\"source_sha256\":\"" + kSha +
                 "\"}"),
         "Invalid or duplicate translation ID: m9"},
        {catalog("[1]"), "Invalid or duplicate translation ID: "},
        {catalog(entry("m1", "Hola", std::string(64, 'A'))), "Missing source SHA-256: m1"},
        {catalog(entry("m1", "Hola", std::string(63, 'a'))), "Missing source SHA-256: m1"},
        {"{\"schema\":2,\"language\":\"es\",\"entries\":[]}",
         "Expected native-text schema 1 and the selected language"},
        {"{\"schema\":\"1\",\"language\":\"es\",\"entries\":[]}",
         "Expected native-text schema 1 and the selected language"},
        {"{\"schema\":1,\"language\":\"\",\"entries\":[]}",
         "Expected native-text schema 1 and the selected language"},
        {"{\"schema\":1,\"language\":\"es\",\"entries\":{}}",
         "Expected native-text schema 1 and the selected language"},
    };
    for (const Case &k : cases) {
        NativeTextCatalog c;
        std::string error;
        // Loads a good entry first, so that the size of 0 afterwards shows the refused load
        // dropped the earlier contents and did not merely add nothing.
        ASSERT_TRUE(c.load(catalog(entry("old")), "es", error));
        EXPECT_FALSE(c.load(k.json, "es", error)) << k.json;
        EXPECT_EQ(error, k.error) << k.json;
        EXPECT_EQ(c.size(), 0u);
    }
    NativeTextCatalog c;
    std::string error;
    // Cut-off JSON is matched on "parse error" alone, since the rest of the message is the
    // parser's wording.
    EXPECT_FALSE(c.load("{\"schema\":1,", "es", error));
    EXPECT_NE(error.find("parse error"), std::string::npos) << "the parser's own message: " << error;
}

TEST(NativeTextCatalog, EightMebibytesAreTheLimit) {
    // A valid catalogue padded with spaces to exactly 8 MiB parses.
    std::string json = catalog(entry("m1"));
    // Spaces after the closing brace are legal JSON, so the padding changes the size and nothing
    // else. One more space then makes 8388609 bytes, which is refused although the content is
    // still valid.
    json += std::string(kNativeCatalogMaxBytes - json.size(), ' ');
    ASSERT_EQ(json.size(), 8388608u);
    NativeTextCatalog c;
    std::string error;
    EXPECT_TRUE(c.load(json, "es", error)) << error;
    json += ' ';
    EXPECT_FALSE(c.load(json, "es", error));
    EXPECT_EQ(error, "Translation catalog exceeds 8 MiB");
    EXPECT_EQ(c.size(), 0u);
}

// The errors separate bytes that can never start a sequence (C0, F5) from well-shaped sequences
// with a forbidden value: E0 80 80 is an overlong 0, ED A0 80 is the surrogate D800, and F4 90 80
// 80 is 110000, just past the last code point. The embedded NUL needs an explicit length, or the
// string would end at "a".
TEST(NativeTextCatalog, StrictUtf8) {
    struct Case {
        std::string bytes, error;
        std::vector<uint32_t> scalars;
    } cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "", {'a', 0xE9, 0x20AC, 0x1F600}},
        {"\xC0\x80", "Invalid UTF-8 text", {}},
        {std::string("a\0b", 3), "Invalid UTF-8 text", {}},
        {"\xF5\x80\x80\x80", "Invalid UTF-8 text", {}},
        {"\xE0\x80\x80", "Invalid Unicode scalar", {}},
        {"\xED\xA0\x80", "Invalid Unicode scalar", {}},
        {"\xF4\x90\x80\x80", "Invalid Unicode scalar", {}},
        {"\xE2\x82", "Truncated UTF-8 text", {}},
        {"\xE2\x28\xA1", "Invalid UTF-8 continuation", {}},
    };
    for (const Case &k : cases) {
        // The leftover 99 must be gone in each case: replaced by the decoded scalars on success,
        // and cleared on failure.
        std::vector<uint32_t> out{99};
        std::string error = "stale";
        EXPECT_EQ(native_text_utf8(k.bytes, out, error), k.error.empty());
        EXPECT_EQ(error, k.error);
        EXPECT_EQ(out, k.scalars);
    }
    NativeTextCatalog c;
    std::string error;
    // The JSON parser refuses malformed UTF-8 itself; an escaped NUL gets
    // through it and is refused by the decoder.
    EXPECT_FALSE(c.load(catalog(entry("m1", "a\\u0000b")), "es", error));
    EXPECT_EQ(error, "m1: Invalid UTF-8 text");
}

// Glyph codes: letter c is 0x100 + c; bits above.
std::map<uint32_t, uint16_t> letters() {
    std::map<uint32_t, uint16_t> g;
    // 'a' (0x61) becomes 0x161 and 'z' becomes 0x17A, so no letter reaches the break and end bits
    // from 0x1000 up. Capitals are left out on purpose for the unsupported glyph case.
    for (uint32_t c = 'a'; c <= 'z'; ++c) g[c] = uint16_t(0x100 + c);
    return g;
}

// The flags share no bit with each other or with a glyph code, so an expected value can be built
// with a plain OR; the last glyph of a message carries kEnd | kPage, 0x6000.
constexpr uint16_t kLine = 0x1000, kPage = 0x2000, kEnd = 0x4000, kSpace = 0x0020;

NativeTextLayout layout(uint32_t w, uint32_t h = 4) {
    NativeTextLayout l;
    l.line_width = w;
    l.lines_per_page = h;
    l.space_glyph = kSpace;
    l.line_break_bit = kLine;
    l.page_break_bit = kPage;
    l.end_bit = kEnd;
    return l;
}

uint16_t g(char c) { return uint16_t(0x100 + c); }

// The space between words counts towards the width: "abc de" takes 3 + 1 + 2 = 6. When the next
// word does not fit, the space is dropped and the glyph before it gets the line bit. A word longer
// than a whole line is refused, not split.
TEST(NativeTextLayout, WordsWrapAtTheLineWidth) {
    std::vector<uint16_t> out;
    std::string error;
    // Six glyphs fit a line of six.
    ASSERT_TRUE(native_text_encode("abc de", letters(), layout(6), out, error)) << error;
    EXPECT_EQ(out, (std::vector<uint16_t>{g('a'), g('b'), g('c'), kSpace, g('d'),
                                          uint16_t(g('e') | kEnd | kPage)}));
    // On a line of five the space becomes the line end.
    ASSERT_TRUE(native_text_encode("abc de", letters(), layout(5), out, error)) << error;
    EXPECT_EQ(out, (std::vector<uint16_t>{g('a'), g('b'), uint16_t(g('c') | kLine), g('d'),
                                          uint16_t(g('e') | kEnd | kPage)}));
    ASSERT_TRUE(native_text_encode("abc defg", letters(), layout(5), out, error)) << error;
    EXPECT_EQ(out, (std::vector<uint16_t>{g('a'), g('b'), uint16_t(g('c') | kLine), g('d'), g('e'), g('f'),
                                          uint16_t(g('g') | kEnd | kPage)}));
    ASSERT_TRUE(native_text_encode(" ab", letters(), layout(5), out, error)) << "a leading space is dropped";
    EXPECT_EQ(out.size(), 2u);
    EXPECT_FALSE(native_text_encode("abcdef", letters(), layout(5), out, error));
    EXPECT_EQ(error, "A translated word exceeds the native line width");
    EXPECT_TRUE(out.empty());
}

TEST(NativeTextLayout, LinesPagesAndRefusals) {
    std::vector<uint16_t> out;
    std::string error;
    // With two lines to a page, the break after "b" fills the page, so it gets the page bit in
    // place of the line bit.
    ASSERT_TRUE(native_text_encode("a\nb\nc", letters(), layout(5, 2), out, error)) << error;
    EXPECT_EQ(out, (std::vector<uint16_t>{uint16_t(g('a') | kLine), uint16_t(g('b') | kPage),
                                          uint16_t(g('c') | kEnd | kPage)}));
    // A form feed ends the page early, after one line of the two allowed.
    ASSERT_TRUE(native_text_encode("a\fb", letters(), layout(5, 2), out, error)) << error;
    EXPECT_EQ(out[0], uint16_t(g('a') | kPage));

    // Both OR values are applied to each glyph, the space included: 0x0020 | 0x8000 | 0x0800 gives
    // 0x8820.
    NativeTextLayout ored = layout(5);
    ored.glyph_or_a = 0x8000;
    ored.glyph_or_b = 0x0800;
    ASSERT_TRUE(native_text_encode("a b", letters(), ored, out, error));
    EXPECT_EQ(out[1], uint16_t(kSpace | 0x8800));

    // Width and height default to a valid 5 x 4, so a row names them only when the layout matters.
    // The last row uses 1024 x 128, the largest values here that are not refused as a layout, so
    // that the buffer limit is what stops it.
    struct Case {
        std::string text, error;
        uint32_t w = 5, h = 4;
    } cases[] = {
        {"ab\n", "Translation ends with an empty line/page"},
        {"abcde ", "Translation ends with an empty line/page"},
        {"a\n\nb", "Empty translated line/page"},
        {"\nab", "Empty translated line/page"},
        {"", "Empty translated message"},
        {"aB", "Unsupported native glyph U+0042"},
        {"a\xF0\x9F\x98\x80", "Unsupported native glyph U+1F600"},
        {"a\xC0\x80", "Invalid UTF-8 text"},
        {"ab", "Invalid native text layout", 0, 4},
        {"ab", "Invalid native text layout", 1025, 4},
        {"ab", "Invalid native text layout", 5, 129},
        {std::string(34000, 'a'), "Translated message exceeds native buffer limit", 1024, 128},
    };
    for (const Case &k : cases) {
        std::string text = k.text;
        // Only the 34000-letter text is changed. A newline after each 1000 letters keeps every
        // line under the 1024 width, or the word would be refused as too long first; 33 newlines
        // leave 33967 letters to encode.
        if (text.size() > 1000)
            for (size_t i = 1000; i < text.size(); i += 1001) text[i] = '\n';
        EXPECT_FALSE(native_text_encode(text, letters(), layout(k.w, k.h), out, error)) << k.error;
        EXPECT_EQ(error, k.error);
        EXPECT_TRUE(out.empty());
    }
}

// A 40 x 16 atlas of 10 x 16 cells (4 cells in a row, 1 row).
NativeFontAtlas atlas() {
    NativeFontAtlas a;
    a.width = 40;
    a.height = 16;
    a.cell_width = 10;
    a.cell_height = 16;
    // Two pixels share a byte, so 640 pixels take 320 bytes, all colour 0, which counts as blank.
    a.pixels.assign(40 * 16 / 2, 0);
    return a;
}

// Even pixels sit in the low four bits and odd ones in the high four: x = 3, y = 0 is the high
// half of byte 1.
uint8_t px(const NativeFontAtlas &a, uint32_t x, uint32_t y) {
    const size_t i = size_t(y) * a.width + x;
    return (i & 1) ? a.pixels[i / 2] >> 4 : a.pixels[i / 2] & 0x0F;
}
// Writes one half of the byte and keeps its neighbour. The colour must be 0 to 15, since a larger
// one at an even pixel would spill into the other half.
void set_px(NativeFontAtlas &a, uint32_t x, uint32_t y, uint8_t v) {
    const size_t i = size_t(y) * a.width + x;
    uint8_t &b = a.pixels[i / 2];
    b = (i & 1) ? uint8_t((b & 0x0F) | v << 4) : uint8_t((b & 0xF0) | v);
}

// Cell 0 holds a bar in column 2 from row `top` to row `bottom` in colour 3,
// with one pixel of colour 5.
NativeFontAtlas with_bar(uint32_t top, uint32_t bottom) {
    NativeFontAtlas a = atlas();
    for (uint32_t y = top; y <= bottom; ++y) set_px(a, 2, y, 3);
    // The second colour lets a test tell copied pixels from the mark, which is expected in colour
    // 3, and shows which way the glyph was moved or turned.
    set_px(a, 3, bottom, 5);
    return a;
}

// The accent fills rows 0 and 1, so a bar in rows 1 to 12 moves to rows 3 to 14 and still fits the
// 16 rows. A bar down to row 14 would end at row 16, so it is refused and the atlas stays as it
// was.
TEST(NativeFontCompose, AcuteMovesTheGlyphDownWhenItNeedsRoom) {
    NativeFontAtlas a = with_bar(1, 12);
    std::string error;
    ASSERT_TRUE(native_font_compose(a, 0, 1, NativeGlyphMark::kAcute, error, 0)) << error;
    // Cell 1 starts at x = 10; the bar moved down 2 rows; x = 5 is the middle.
    EXPECT_EQ(px(a, 12, 2), 0) << "row 1 of the glyph is now row 3";
    EXPECT_EQ(px(a, 12, 3), 3);
    EXPECT_EQ(px(a, 12, 14), 3);
    EXPECT_EQ(px(a, 13, 14), 5);
    EXPECT_EQ(px(a, 15, 0), 3);
    EXPECT_EQ(px(a, 16, 0), 3);
    EXPECT_EQ(px(a, 14, 1), 3);
    EXPECT_EQ(px(a, 15, 1), 3);
    EXPECT_EQ(px(a, 14, 0), 0);

    NativeFontAtlas tall = with_bar(1, 14);
    const std::vector<uint8_t> before = tall.pixels;
    EXPECT_FALSE(native_font_compose(tall, 0, 1, NativeGlyphMark::kAcute, error, 0));
    EXPECT_EQ(error, "No native-font headroom for accent");
    EXPECT_EQ(tall.pixels, before);
}

TEST(NativeFontCompose, MarksAndRefusals) {
    std::string error;
    NativeFontAtlas a = with_bar(4, 10);
    ASSERT_TRUE(native_font_compose(a, 0, 2, NativeGlyphMark::kCedilla, error, 0)) << error;
    // Cell 2 starts at x = 20. The bar ends at row 10, so the cedilla hangs below it in rows 11 to
    // 13.
    EXPECT_EQ(px(a, 25, 11), 3);
    EXPECT_EQ(px(a, 26, 12), 3);
    EXPECT_EQ(px(a, 24, 13), 3);
    EXPECT_EQ(px(a, 25, 13), 3);
    ASSERT_TRUE(native_font_compose(a, 0, 3, NativeGlyphMark::kTurned, error, 0)) << error;
    EXPECT_EQ(px(a, 30 + 7, 15 - 4), 3) << "column 2 row 4 turns to column 7 row 11";
    // A half turn sends column c, row r to 9 - c, 15 - r, so the colour 5 pixel at 3, 10 lands on
    // 6, 5.
    EXPECT_EQ(px(a, 30 + 6, 15 - 10), 5);
    // Relies on the turned glyph just written to cell 3; a target that holds pixels is never
    // overwritten.
    EXPECT_FALSE(native_font_compose(a, 0, 3, NativeGlyphMark::kAcute, error, 0));
    EXPECT_EQ(error, "Destination glyph cell is occupied");

    // The clear value blanks rows from the top of the source: 11 removes all of a bar in rows 4 to
    // 10, and 16, the full cell height, is out of range. A target equal to the source is refused
    // too. In the last row a bar ending at 13 would push the cedilla to row 16.
    struct Case {
        NativeFontAtlas atlas;
        uint16_t source, target;
        uint32_t clear;
        NativeGlyphMark mark;
        std::string error;
    } cases[] = {
        {atlas(), 0, 1, 0, NativeGlyphMark::kAcute, "Source font glyph is blank"},
        {with_bar(4, 10), 0, 1, 11, NativeGlyphMark::kAcute, "Source font glyph is blank"},
        {with_bar(4, 10), 0, 0, 0, NativeGlyphMark::kAcute, "Glyph cell outside native atlas"},
        {with_bar(4, 10), 0, 4, 0, NativeGlyphMark::kAcute, "Glyph cell outside native atlas"},
        {with_bar(4, 10), 0, 1, 16, NativeGlyphMark::kAcute, "Glyph cell outside native atlas"},
        {with_bar(4, 13), 0, 1, 0, NativeGlyphMark::kCedilla, "No native-font room for cedilla"},
    };
    for (Case &k : cases) {
        const std::vector<uint8_t> before = k.atlas.pixels;
        EXPECT_FALSE(native_font_compose(k.atlas, k.source, k.target, k.mark, error, k.clear)) << k.error;
        EXPECT_EQ(error, k.error);
        EXPECT_EQ(k.atlas.pixels, before);
    }
    NativeFontAtlas odd = atlas();
    // Leaves 319 bytes where 40 x 16 pixels need 320.
    odd.pixels.pop_back();
    EXPECT_FALSE(native_font_compose(odd, 0, 1, NativeGlyphMark::kAcute, error, 0));
    EXPECT_EQ(error, "Invalid native font atlas");
    NativeFontAtlas small;
    small.width = small.cell_width = 6;
    small.height = 20;
    small.cell_height = 10;
    // Every pixel is set, so the occupied target is reported before the cell size is looked at.
    small.pixels.assign(60, 0x11);
    EXPECT_FALSE(native_font_compose(small, 0, 1, NativeGlyphMark::kAcute, error, 0));
    EXPECT_EQ(error, "Destination glyph cell is occupied");
    small.pixels.assign(60, 0);
    // Marks two pixels of cell 0 only. The source is then not blank and the target is free, which
    // lets the check on the 6 x 10 cell size be reached.
    small.pixels[0] = 0x11;
    EXPECT_FALSE(native_font_compose(small, 0, 1, NativeGlyphMark::kAcute, error, 0));
    EXPECT_EQ(error, "Native cell too small for an accent");
}

}  // namespace

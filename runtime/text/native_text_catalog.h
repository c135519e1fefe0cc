// The native text catalogue: translations kept as JSON by message id, laid
// out into the game's own message format (16-bit glyph codes with line,
// page and end bits), and accented letters composed into the game's 4-bit
// font atlas from glyphs it already has. No I/O of its own: the caller
// reads the catalogue and owns the glyph map, layout and atlas.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TessaryV4 {

struct NativeTextEntry {
    std::string id;             // 1 to 160 bytes
    std::string original;       // UTF-8 source text, not empty
    std::string translation;    // UTF-8
    std::string source_sha256;  // 64 lower-case hex digits
};

struct NativeTextLayout {
    uint32_t line_width = 0;      // glyphs per line, 1..1024
    uint32_t lines_per_page = 0;  // 1..128
    uint16_t space_glyph = 0;
    uint16_t line_break_bit = 0;  // OR-ed into the last glyph of a line
    uint16_t page_break_bit = 0;  // ... of a page
    uint16_t end_bit = 0;         // ... of the message
    uint16_t glyph_or_a = 0;      // OR-ed into every glyph written
    uint16_t glyph_or_b = 0;
};

// 4 bits per pixel, two pixels a byte (the even pixel in the low nibble),
// rows of `width` pixels top to bottom; cell n sits in column
// n % (width / cell_width) and row n / (width / cell_width). 0 is empty.
struct NativeFontAtlas {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t cell_width = 0;
    uint32_t cell_height = 0;
    std::vector<uint8_t> pixels;
};

enum class NativeGlyphMark : int {
    kAcute = 0,
    kTilde = 1,
    kDiaeresis = 2,
    kTurned = 3,  // rotated by 180 degrees, for inverted punctuation
    kGrave = 4,
    kCircumflex = 5,
    kCedilla = 6,
};

inline constexpr size_t kNativeCatalogMaxBytes = 8u << 20;

class NativeTextCatalog {
public:
    // Replaces the catalogue with the entries of a schema-1 catalogue for
    // `language` (any language when empty). On failure the catalogue is
    // empty and error says why.
    bool load(const std::string& json, const std::string& language, std::string& error);
    const NativeTextEntry* find(const std::string& id) const;
    size_t size() const { return entries_.size(); }

private:
    std::map<std::string, NativeTextEntry> entries_;
};

// Strict UTF-8 decoding into Unicode scalar values.
bool native_text_utf8(const std::string& text, std::vector<uint32_t>& out, std::string& error);

// Lays a translation out into glyph codes: words wrap at spaces, line feed
// ends a line, form feed a page; `out` receives the codes only on success.
bool native_text_encode(const std::string& text, const std::map<uint32_t, uint16_t>& glyphs,
                        const NativeTextLayout& layout, std::vector<uint16_t>& out, std::string& error);

// Draws into the empty target cell the glyph of the source cell without its
// top clear_rows rows, with the mark added. The atlas is unchanged on
// failure.
bool native_font_compose(NativeFontAtlas& atlas, uint16_t source_cell, uint16_t target_cell,
                         NativeGlyphMark mark, std::string& error, uint32_t clear_rows);

}  // namespace TessaryV4

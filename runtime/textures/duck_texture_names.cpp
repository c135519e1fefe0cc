// DuckStation-layout replacement names: the key's validity rules, the name
// writer and the name grammar the loader and the alias reader apply.

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "config/config_file.h"
#include "textures/duck_texture_internal.h"

namespace duck_texture {
namespace {

// Texels per 16-bit VRAM word of a colour mode.
unsigned texels_per_word(uint8_t mode) { return mode == 0 ? 4 : mode == 1 ? 2 : 1; }

// The name into buf; false when the key is invalid or the name does not fit.
bool format_into(const DuckTextureKey& k, char* buf, size_t size) {
    // Refusing invalid keys here keeps the writer from producing a name that parse would reject.
    if (!valid_key(k)) return false;
    const char* kind = k.kind == 0 ? "texupload" : "texpage";
    const char* st = k.semitransparent ? "ST" : "";
    int n;
    // A C16 name has 7 dash-separated fields. Palette modes have 10: the palette hash follows the
    // texture hash, and the range ends the name as, for example, "P0" and "15".
    if (k.mode == 2) {
        n = std::snprintf(buf, size, "%s-%s%s-%016" PRIX64 "-%ux%u-%u-%u-%ux%u", kind, st, "C16",
                          k.texture_hash, unsigned(k.source_width), unsigned(k.source_height),
                          unsigned(k.offset_x), unsigned(k.offset_y), unsigned(k.width), unsigned(k.height));
    } else {
        n = std::snprintf(buf, size, "%s-%s%s-%016" PRIX64 "-%016" PRIX64 "-%ux%u-%u-%u-%ux%u-P%u-%u", kind,
                          st, k.mode == 0 ? "P4" : "P8", k.texture_hash, k.palette_hash,
                          unsigned(k.source_width), unsigned(k.source_height), unsigned(k.offset_x),
                          unsigned(k.offset_y), unsigned(k.width), unsigned(k.height),
                          unsigned(k.palette_min), unsigned(k.palette_max));
    }
    // snprintf returns the length it wanted without the terminator, so n equal to size already
    // means the text was cut.
    return n >= 0 && size_t(n) < size;
}

// Empty fields are kept, so "a--b" gives three and a doubled dash shifts the count instead of
// vanishing. The views point into text, which has to outlive them.
std::vector<std::string_view> split_dashes(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t dash = text.find('-', start);
        if (dash == std::string_view::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, dash - start));
        start = dash + 1;
    }
}

// Reads a bare name or an image file name; out is written only after the whole key has passed.
bool parse(const char* name, DuckTextureKey* out) {
    if (!name || !out) return false;
    std::string_view text(name);
    if (text.size() > kMaxNameBytes) return false;
    if (text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos) return false;
    // The key ends at the first dot while the extension is taken after the last, so "name.v2.png"
    // reads as "name". Files that differ only in such a suffix or in image type give the same key.
    if (const size_t dot = text.find('.'); dot != std::string_view::npos) {
        if (!utf8_valid(text)) return false;
        if (!image_extension(std::filesystem::path(std::string(text)))) return false;
        text = text.substr(0, dot);
    }
    const std::vector<std::string_view> f = split_dashes(text);
    // This check, with the one per mode below, is what makes the fixed field indexes valid.
    if (f.size() != 7 && f.size() != 10) return false;

    DuckTextureKey key{};
    if (f[0] == "texupload")
        key.kind = 0;
    else if (f[0] == "texpage")
        key.kind = 1;
    else
        return false;

    std::string_view format = f[1];
    // A bare "ST" is not stripped and so fails as an unknown format.
    if (format.size() > 2 && format.substr(0, 2) == "ST") {
        key.semitransparent = 1;
        format.remove_prefix(2);
    }
    if (format == "P4")
        key.mode = 0;
    else if (format == "P8")
        key.mode = 1;
    else if (format == "C16")
        key.mode = 2;
    else
        return false;

    // The writer pads hashes to 16 digits, and shorter spellings are refused.
    if (f[2].size() != 16 || !number(f[2], key.texture_hash, 16)) return false;
    // Index of the source dimensions; the palette hash moves it, and the fields after it, along by
    // one.
    size_t at = 3;
    if (key.mode == 2) {
        if (f.size() != 7) return false;
    } else {
        if (f.size() != 10) return false;
        if (f[3].size() != 16 || !number(f[3], key.palette_hash, 16)) return false;
        at = 4;
    }
    if (!dimensions(f[at], key.source_width, key.source_height)) return false;
    if (!number(f[at + 1], key.offset_x, 10) || !number(f[at + 2], key.offset_y, 10)) return false;
    if (!dimensions(f[at + 3], key.width, key.height)) return false;
    if (key.mode != 2) {
        const std::string_view pmin = f[at + 4];
        uint32_t lo = 0, hi = 0;
        if (pmin.empty() || pmin[0] != 'P' || !number(pmin.substr(1), lo, 10)) return false;
        if (!number(f[at + 5], hi, 10)) return false;
        // Checked while still 32 bits wide, since 256 narrowed to a byte would pass as 0.
        if (lo > 255 || hi > 255) return false;
        key.palette_min = uint8_t(lo);
        key.palette_max = uint8_t(hi);
    }
    if (!valid_key(key)) return false;
    *out = key;
    return true;
}

}  // namespace

bool utf8_valid(std::string_view text) { return TessaryV4::config_text_is_utf8(text); }

// Shared by the name writer and the parser. Source sizes are in VRAM words and rows; offsets and
// region sizes are in texels.
bool valid_key(const DuckTextureKey& k) {
    if (k.kind > 1 || k.mode > 2 || k.semitransparent > 1) return false;
    if (k.source_width < 1 || k.source_width > 1024 || k.source_height < 1 || k.source_height > 512)
        return false;
    if (k.width < 1 || k.height < 1) return false;
    const unsigned t = texels_per_word(k.mode);
    // Regions begin and end on whole words, so the matcher can divide by texels per word without a
    // remainder.
    if (k.mode != 2 && (k.offset_x % t != 0 || k.width % t != 0)) return false;
    // The region lies inside its source: 16 words of 4-bit data hold 64 texels, so offset 32 with
    // width 32 just fits and width 36 does not.
    if (uint32_t(k.source_width) * t < uint32_t(k.offset_x) + k.width) return false;
    if (uint32_t(k.source_height) < uint32_t(k.offset_y) + k.height) return false;
    if (k.kind == 1) {
        // A page source is 256 x 256 texels, which makes it 64, 128 or 256 words wide for modes 0,
        // 1 and 2.
        if (k.source_height != 256 || k.source_width != 256 / t) return false;
        if (uint32_t(k.offset_x) + k.width > 256 || uint32_t(k.offset_y) + k.height > 256) return false;
    }
    if (k.mode == 2) {
        // Mode 2 names carry no palette fields, so nonzero values here would be lost when the key
        // is written.
        if (k.palette_hash != 0 || k.palette_min != 0 || k.palette_max != 0) return false;
    } else {
        if (k.palette_min > k.palette_max) return false;
        if (k.mode == 0 && k.palette_max > 15) return false;
    }
    return true;
}

std::string stem(const DuckTextureKey& key) {
    char buf[kMaxNameBytes];
    // An invalid key gives an empty string.
    if (!format_into(key, buf, sizeof buf)) return std::string();
    return std::string(buf);
}

bool image_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // Folds ASCII letters by hand, so the result does not depend on the locale.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

bool dimensions(std::string_view text, uint16_t& width, uint16_t& height) {
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    // Parsed into locals so that a failure leaves the caller's values untouched.
    uint16_t w = 0, h = 0;
    if (!number(text.substr(0, x), w, 10) || !number(text.substr(x + 1), h, 10)) return false;
    if (w == 0 || h == 0) return false;
    width = w;
    height = h;
    return true;
}

}  // namespace duck_texture

extern "C" {

int duck_texture_format_name(const DuckTextureKey* key, char* buf, size_t size) {
    if (!key || !buf || size == 0) return 0;
    return duck_texture::format_into(*key, buf, size) ? 1 : 0;
}

int duck_texture_parse_name(const char* name, DuckTextureKey* out) {
    // Parsing allocates strings, fields and a path; an exception from that becomes a plain 0 for C
    // callers.
    try {
        return duck_texture::parse(name, out) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"

// Key texts of the Hashes.ini texture pack ("1a-00ff", "1a-index"), the PNG
// file names built from them, and the Hashes.ini lines that label keys.

#include <string>

#include "base/regular_file.h"
#include "textures/hd_texture_pack_internal.h"

namespace hd_texture {
namespace {

bool parse_hex32(std::string_view text, uint32_t* out) {
    // Eight digits are the most 32 bits can hold, so the cap keeps the shift below from dropping a
    // digit. On failure the function returns without writing *out.
    if (text.empty() || text.size() > 8) return false;
    uint32_t v = 0;
    for (char c : text) {
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        else
            return false;
        // Each digit moves the value up four bits: "1a" goes from 1 to 1 * 16 + 10 = 26.
        v = v << 4 | d;
    }
    *out = v;
    return true;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Only `text` is lower-cased, so lower_word has to be passed in lower case already.
bool equals_lower(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != lower_word[i]) return false;
    return true;
}

bool is_trim_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

bool parse_key_text(std::string_view text, uint64_t* key) {
    const size_t dash = text.find('-');
    // Exactly one dash is accepted; "1a" and "1a-2-3" are both refused.
    if (dash == std::string_view::npos || text.find('-', dash + 1) != std::string_view::npos) return false;
    const std::string_view tex = text.substr(0, dash);
    const std::string_view pal = text.substr(dash + 1);
    uint32_t t = 0, p = 0;
    if (!parse_hex32(tex, &t)) return false;
    // The word is tested before the hex form and stands for a reserved palette value, which the
    // matcher looks up when no entry has the draw's own palette.
    if (equals_lower(pal, "index")) {
        p = HD_TEXTURE_INDEX_PALETTE;
    } else if (!parse_hex32(pal, &p)) {
        return false;
    }
    // The texture hash takes the upper 32 bits and the palette the lower ones, so "1a-00ff"
    // becomes 0x0000001A000000FF. Callers that only want to test a name pass a null key.
    if (key) *key = make_key(t, p);
    return true;
}

bool parse_png_filename(std::string_view file_name, uint64_t* key) {
    // The extension starts at the last dot, as a path's extension does; a
    // name that is only ".png" has no stem and no extension.
    const size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    if (!equals_lower(file_name.substr(dot), ".png")) return false;
    return parse_key_text(file_name.substr(0, dot), key);
}

std::string_view trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && is_trim_space(text[b])) ++b;
    while (e > b && is_trim_space(text[e - 1])) --e;
    return text.substr(b, e - b);
}

std::unordered_map<uint64_t, std::string> parse_hashes_ini_text(std::string_view text) {
    std::unordered_map<uint64_t, std::string> map;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        // Section headers are skipped like comments, so the keys of all sections land in one map.
        if (line.empty() || line[0] == '#' || line[0] == '[') continue;
        // The line is split at the first '=', so a label may itself contain further '=' signs.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view value = trim(line.substr(eq + 1));
        uint64_t key = 0;
        if (value.empty() || !parse_key_text(trim(line.substr(0, eq)), &key)) continue;
        // A key that is listed twice keeps the label of its last line.
        map[key] = std::string(value);
    }
    return map;
}

std::unordered_map<uint64_t, std::string> parse_hashes_ini(const std::string& path) {
    std::string bytes;
    // A file that can't be read gives an empty map, the same result as a file without labels.
    if (!psx::read_regular_file(path, kMaxHashesIniBytes, bytes)) return {};
    return parse_hashes_ini_text(bytes);
}

}  // namespace hd_texture

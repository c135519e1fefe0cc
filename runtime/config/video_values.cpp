// The internal-resolution presets and their parser, and the aspect-ratio parser (4:3 to 32:9).

#include "config/video_values.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

const PsxIrPreset k_psx_ir_presets[kPsxIrPresetCount] = {
    {"1x", "1x (Native)", -101}, {"2x", "2x", -102},
    {"3x", "3x", -103},          {"4x", "4x", -104},
    {"5x", "5x", -105},          {"6x", "6x", -106},
    {"7x", "7x", -107},          {"8x", "8x", -108},
    {"9x", "9x", -109},          {"10x", "10x", -110},
    {"11x", "11x", -111},        {"12x", "12x", -112},
    {"13x", "13x", -113},        {"14x", "14x", -114},
    {"15x", "15x", -115},        {"16x", "16x", -116},
    {"17x", "17x", -117},        {"18x", "18x", -118},
    {"19x", "19x", -119},        {"20x", "20x", -120},
    {"21x", "21x", -121},        {"22x", "22x", -122},
    {"23x", "23x", -123},        {"24x", "24x", -124},
    {"25x", "25x", -125},        {"26x", "26x", -126},
    {"27x", "27x", -127},        {"28x", "28x", -128},
    {"29x", "29x", -129},        {"30x", "30x", -130},
    {"31x", "31x", -131},        {"32x", "32x", -132},
    {"native", "Native", 1},     {"720p", "720p", 720},
    {"1080p", "1080p", 1080},    {"1440p", "1440p", 1440},
    {"4k", "4K", 2160},          {"5k", "5K", 2880},
    {"8k", "8K", 4320},          {"display", "Match display", -1},
    {"auto", "Auto", -2},
};

namespace {

constexpr std::int32_t kMaxLines = 8640;

bool equals_lowered(const char* text, const char* lower_name) {
    for (; *text && *lower_name; ++text, ++lower_name) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *lower_name) return false;
    }
    return *text == '\0' && *lower_name == '\0';
}

}  // namespace

bool psx_ir_parse(const char* text, std::int32_t* out) {
    if (text == nullptr || *text == '\0') return false;
    for (const PsxIrPreset& row : k_psx_ir_presets) {
        if (equals_lowered(text, row.name)) {
            if (out) *out = row.code;
            return true;
        }
    }
    std::int32_t value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > kMaxLines) return false;
    }
    if (p == text || *p != '\0' || value < 2) return false;
    if (out) *out = value;
    return true;
}

const char* psx_ir_name(std::int32_t code) {
    for (const PsxIrPreset& row : k_psx_ir_presets)
        if (row.code == code) return row.name;
    return nullptr;
}

namespace TessaryV4 {

namespace {

// Base-10 conversion of the whole text, as the standard string-to-int
// conversion does it: leading blanks and a sign allowed, nothing after.
bool whole_int(std::string_view side, long& out) {
    if (side.empty()) return false;
    const std::string copy(side);
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(copy.c_str(), &end, 10);
    if (end == copy.c_str() || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    if (static_cast<std::size_t>(end - copy.c_str()) != copy.size()) return false;
    out = v;
    return true;
}

}  // namespace

bool parse_aspect_ratio(std::string_view text, std::int32_t& out_w, std::int32_t& out_h) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return false;
    long w = 0;
    long h = 0;
    if (!whole_int(text.substr(0, colon), w) || !whole_int(text.substr(colon + 1), h)) return false;
    if (w <= 0 || w >= 100 || h <= 0 || h >= 100) return false;
    if (w * 3 < h * 4) return false;   // narrower than 4:3
    if (h * 32 < w * 9) return false;  // wider than 32:9
    out_w = static_cast<std::int32_t>(w);
    out_h = static_cast<std::int32_t>(h);
    return true;
}

}  // namespace TessaryV4

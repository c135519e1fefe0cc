// Value texts of the video settings shared by the game description and the
// user settings: internal-resolution names and aspect ratios.
#pragma once

#include <cstdint>
#include <string_view>

// Resolution codes: 0 none given, 1 native, 2..8640 output lines,
// -(100 + N) N times native (N = 1..32), -1 match the display, -2 automatic.
struct PsxIrPreset {
    const char* name;   // lookup name, lower case
    const char* label;  // text shown to the player
    std::int32_t code;
};

inline constexpr int kPsxIrPresetCount = 41;
extern const PsxIrPreset k_psx_ir_presets[kPsxIrPresetCount];

// Stores the code of a preset name (ASCII case-insensitive, whole text) or
// of a decimal line count 2..8640 in *out and returns true; otherwise
// returns false and leaves *out alone. A null or empty text fails.
bool psx_ir_parse(const char* text, std::int32_t* out);

// The lookup name of a preset's code ("2x", "1080p", "auto"), or null when
// no preset has it.
const char* psx_ir_name(std::int32_t code);

namespace TessaryV4 {

// "W:H" with 0 < W, H < 100, no narrower than 4:3 and no wider than 32:9.
// Each side must convert whole as a base-10 integer (leading blanks and a
// sign are allowed). Stores both terms unreduced and returns true, or
// returns false and leaves both outputs alone. Never throws.
bool parse_aspect_ratio(std::string_view text, std::int32_t& out_w, std::int32_t& out_h);

}  // namespace TessaryV4

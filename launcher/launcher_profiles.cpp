// The PlayStation system profile and the console-name table.

#include "launcher_profiles.h"

#include <cstring>

#include "base/ascii_text.h"

// In the binding stores' control order (keybinds.ini and input.ini).
const char* const kPsxPadButtons[24] = {
    "Up",         "Down",         "Left",         "Right",
    "Triangle",   "Circle",       "Cross",        "Square",
    "L1",         "L2",           "R1",           "R2",
    "L3",         "R3",           "Start",        "Select",
    "L-Stick Up", "L-Stick Down", "L-Stick Left", "L-Stick Right",
    "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right",
};
// The entry count 4 in the system profile and the bracketed list in its picker label repeat what
// stands here, so all three have to change together.
const char* const kPsxDiscPatterns[4] = {"*.cue", "*.bin", "*.car", "*.chd"};

namespace {

// The profile gives the lengths of these three panel lists as the literals 3, 5 and 1. An entry
// added without raising its count is not covered by it, and a count above the real length makes a
// reader run past the end.
const char* const kPanelsDashboardPsx[] = {"game", "controller", "save"};
const char* const kPanelsSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys"};
const char* const kPanelsControllerCommon[] = {"controller_config"};

// Taking the address before the record is defined works because the header declares it extern.
const SystemProfileName kDefaultNames[] = {{"PLAYSTATION", &kSystemProfilePsx}};

}  // namespace

// The initialiser is positional, so a field inserted in the middle of SystemProfile shifts each
// value after it. The hotkey bits add up to 0x6C391 and replace the default 0x7FF; wordmark_image
// is left out and stays null.
const SystemProfile kSystemProfilePsx = {
    "psx",
    "PLAYSTATION",
    "psx",
    "Disc",
    kPsxPadButtons,
    24,
    "pad.tga",
    "pad_analog.tga",
    "pad_digital.tga",
    8,
    2,
    nullptr,
    0,
    true,
    kPanelsDashboardPsx,
    3,
    kPanelsSettingsPsx,
    5,
    kPanelsControllerCommon,
    1,
    nullptr,
    0,
    kPsxDiscPatterns,
    4,
    "PlayStation disc images (*.cue, *.bin, *.car, *.chd)",
    "brand_psx.tga",
    nullptr,
    false,
    nullptr,
    false,
    nullptr,
    // Fullscreen, fast-forward, volume up and down, FPS readout, rewind,
    // save states menu, the fast-forward toggle and scanlines.
    (1u << 0) | (1u << 4) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 14) | (1u << 15) | (1u << 17) |
        (1u << 18),
    true,
};

// Not const, so rows can be swapped in at run time; names and count have to be replaced together.
SystemProfileTable g_system_profiles = {kDefaultNames, 1, nullptr};

// The first matching row wins. A null, empty or unlisted name gives null; the table's fallback is
// not consulted here, so choosing it is left to the caller.
const SystemProfile* system_profile_by_name(const char* name) {
    if (name == nullptr || *name == '\0') return nullptr;
    for (int i = 0; i < g_system_profiles.count; ++i) {
        if (psx::ascii_iequal(name, g_system_profiles.names[i].name))
            return g_system_profiles.names[i].profile;
    }
    return nullptr;
}

// System profiles: one read-only record per console that decides which
// launcher rules apply (players, disc or cartridge, panels, picker
// patterns), and the table that maps the host's console name to one. This
// program ships the PlayStation profile; other consoles' rows are added
// through the table by whoever needs them (the tests use a cartridge row).
#pragma once

struct SystemProfile {
    const char* id;
    const char* display_name;
    const char* asset_id;
    const char* media_noun;
    const char* const* pad_buttons;
    int pad_button_count;
    const char* pad_image;
    const char* pad_image_analog;
    const char* pad_image_digital;
    int max_players;
    int default_players;
    const int* pad_modes;  // accepted pad modes, first is the default; null: any
    int pad_mode_count;
    bool disc_system;
    const char* const* dashboard_panels;
    int dashboard_panel_count;
    const char* const* settings_panels;
    int settings_panel_count;
    const char* const* controller_panels;
    int controller_panel_count;
    const char* const* screen_kinds;
    int screen_kind_count;
    const char* const* picker_patterns;
    int picker_pattern_count;
    const char* picker_filter_label;
    const char* brand_image;
    // Buttons of each entry of pad_modes (same order); null: every pad mode
    // has pad_button_count buttons.
    const int* pad_mode_buttons = nullptr;
    bool widescreen_cells = false;                 // the wide-screen cell count is a setting
    const char* const* renderer_labels = nullptr;  // the two renderers' names; null: built-ins
    bool accessory_pak = false;                    // every shown player's port takes an accessory pak
    // Reads a card's used blocks when the host has no inspector; null: none.
    bool (*memcard_probe)(const char* path, unsigned short* used_mask) = nullptr;
    unsigned hotkey_mask = 0x7FFu;   // bit i: host hotkey i is shown (0..18)
    bool fixed_sample_rate = false;  // the output sample rate is not a setting
    const char* wordmark_image = nullptr;  // the title picture beside the brand mark; null: none
};

extern const SystemProfile kSystemProfilePsx;
extern const char* const kPsxPadButtons[24];
extern const char* const kPsxDiscPatterns[4];

// A console name (compared ignoring ASCII case) and its profile.
struct SystemProfileName {
    const char* name;
    const SystemProfile* profile;
};

// The names the launcher knows; by default "PLAYSTATION" only. `fallback`
// is chosen for an unknown name when the host offers nothing PlayStation-
// like (null: the PlayStation profile).
struct SystemProfileTable {
    const SystemProfileName* names;
    int count;
    const SystemProfile* fallback;
};
extern SystemProfileTable g_system_profiles;

// The profile for a console name, or null when the table does not list it.
const SystemProfile* system_profile_by_name(const char* name);

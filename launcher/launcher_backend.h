// What the launcher entry needs of the launcher UI: its theme record (the
// colours by role and the layout metrics in UI units) and its frame loop.
// Tests replace the loop with their own through launcher_backend_set_run.
#pragma once

#include <cstdint>

struct LauncherPlatform;
struct LauncherModel;

struct LauncherRgba {
    float r, g, b, a;
};

struct LauncherTheme {
    char name[16];             // the system id the theme belongs to, "default" otherwise
    std::uint32_t clear_rgba;  // background colour, 0xRRGGBBAA
    LauncherRgba bg, bg_mid, surface, card, button, button_hovered, border, accent, accent_strong,
        text_on_accent, heading, text, text_dim, ok, warn, focus_ring, scanline;
    float row_gap, item_gap, panel_gap, window_padding, rounding, window_rounding, menu_row_height, font_size;
    float reserved_a, reserved_b;  // kept for the in-game menu's layout
    float focus_width;
    int scanlines;  // non-zero draws scanlines over the launcher
    // The colours by role the in-game menu draws with (the older roles
    // above are filled from these), the other consoles' accents and marks.
    LauncherRgba panel, hover, header, accent_alt, accent_active, contrast, green, amber, cyan, shade;
    int style_variant;
};

// Fills the theme of a console name, chosen by its first characters with
// ASCII letters folded to upper case: "PS"; "GB" then "A", "C" or anything
// else; "GE"; "NDS"; "N64"; "NES"; anything else (or null) gives the
// default theme.
void launcher_theme_by_name(LauncherTheme* theme, const char* system_id);

// Runs the frame loop until the player launches or resumes (1), asks for a
// relaunch after a rebuild (3) or quits (2).
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);

using LauncherBackendRun = int (*)(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
// Replaces the frame loop (null restores the built-in one).
void launcher_backend_set_run(LauncherBackendRun run);

// The name of the UI toolkit behind the frame loop.
const char* launcher_backend_name();

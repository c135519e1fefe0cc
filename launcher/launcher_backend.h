// What the launcher entry needs of the launcher UI: its theme record and
// its frame loop. Until the UI lands, the frame loop is a stand-in that
// draws nothing but pumps events and runs the debug script; tests replace
// it with their own loop through launcher_backend_set_run.
#pragma once

#include <cstdint>

struct LauncherPlatform;
struct LauncherModel;

struct LauncherTheme {
    char name[16];            // the system id the theme belongs to, "default" otherwise
    std::uint32_t clear_rgba;  // background colour, 0xRRGGBBAA
};

// Fills the theme of a system id ("psx" selects the PlayStation theme);
// an unknown or null id gives the default theme.
void launcher_theme_by_name(LauncherTheme* theme, const char* system_id);

// Runs the frame loop until the player launches (1), asks for a relaunch
// after a rebuild (3) or quits (any other value).
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);

using LauncherBackendRun = int (*)(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
// Replaces the frame loop (null restores the built-in one).
void launcher_backend_set_run(LauncherBackendRun run);

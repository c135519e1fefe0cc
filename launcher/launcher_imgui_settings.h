// The Settings view and its panels' shared layout state and row helpers.
#pragma once

#include <string>

#include "launcher_imgui_internal.h"

// Whether the last Settings layout used two columns (the panels read it to
// choose between filling their 240 px column and fitting their content).
extern bool g_settings_two_col;

void draw_settings(LauncherModel* model, const LauncherTheme& theme);
void draw_display_controls(LauncherModel* model, const LauncherTheme& theme);
void draw_shader_row(LauncherModel* model, const LauncherTheme& theme, float unused);
void draw_aspect_row(LauncherModel* model, const LauncherTheme& theme);
bool draw_vsync_overridden_row(LauncherModel* model, const LauncherTheme& theme);
void row_window_scale(LauncherModel* model, const LauncherTheme& theme);
void row_fullscreen(LauncherModel* model, const LauncherTheme& theme);
void row_run_ahead(LauncherModel* model, const LauncherTheme& theme);
// The tall tests: a panel that holds more than the fixed column's rows
// fits its content instead.
bool settings_video_tall(const LauncherModel* model);
bool settings_audio_tall(const LauncherModel* model);
// The window scale the row selects and asks the model for (0 or less: 1),
// and its preview ("1x".."6x", empty above 6).
int settings_window_scale_shown(int window_scale);
// The HD pack folder as the full list names it: its last name, a trailing
// separator kept ("/packs/hd/" gives "hd/").
std::string settings_hd_pack_last_name(const char* dir);
const char* settings_window_scale_preview(int window_scale);

void draw_audio_controls(LauncherModel* model, const LauncherTheme& theme);
// The hotkeys the panel lists (bit i: hotkey i): the profile's, or 0..10
// without one, with the solar sensor's and the open-launcher hotkey when
// the game offers them.
unsigned settings_hotkey_mask(const LauncherModel* model);
// Hotkey columns for a panel width: one per 280 px, 1 to 3.
int settings_hotkey_columns(float width);

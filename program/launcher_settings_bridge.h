// The launcher's settings record in and out: the run's configuration
// converted into it before the window opens, the player's choices taken
// back into the run, and the snapshot saved as settings.toml.
#pragma once

#include <filesystem>

#include "config/user_settings.h"
#include "host/host_config_load.h"
#include "launcher/launcher_records.h"

// Dead zone (0..32767) as the launcher's percentage, rounded up from half
// a step, and back.
int launcher_deadzone_percent(int deadzone);
int launcher_deadzone_from_percent(int percent);

// Gamepad shortcut codes: 0 none, 1..26 one button with Back, 100..111 an
// axis direction with Back, above 1000 a non-empty button mask of the 26
// buttons. Any other value becomes `fallback`.
bool launcher_shortcut_code_valid(int code);
int launcher_shortcut_code_or(int code, int fallback);

// Vsync: runtime -1 adaptive, 0 off, 1 on, 2 variable refresh; the
// launcher shows 1 on, 2 off, 3 adaptive. Back from the launcher a 1 keeps
// a current 2.
int launcher_vsync_shown(int runtime);
int launcher_vsync_taken(int shown, int current);

// The launcher's window scale (1..6) of a window width: multiples of the
// console's 320-pixel-wide picture.
int launcher_window_scale_of_width(int width);
// The window size its display controls show for a window width: the
// widest of 960, 1280, 1600 and 1920 not wider than it (960 below that).
int launcher_window_size_of_width(int width);

// Launcher display aspect id: 2 for 21:9, 1 for 16:9, else 0.
int launcher_aspect_id(int num, int den);
void launcher_aspect_from_id(int id, int* num, int* den);

// The fast-forward factor as the launcher's tenths, and back through the
// stored preference rule (4.0 for a value that is not a finite number).
int launcher_fast_forward_tenths(double factor);
double launcher_fast_forward_factor(int tenths);

// The settings record from the run's configuration and globals; the BIOS
// path is the one given. The caller zeroes the record first.
void launcher_settings_fill(DoderoLauncherCSettings* s, const HostConfig& cfg,
                            const std::filesystem::path& bios_path);

// Takes the player's choices back into the run; `launched` (result 0)
// also takes the disc chosen in `chosen_disc` (may be empty). The BIOS
// path returned replaces the configuration's only when the launcher offered
// a BIOS choice; otherwise the configuration's stays.
void launcher_settings_take(const DoderoLauncherCSettings& s, HostConfig& cfg, bool bios_choice_offered,
                            bool launched, const std::string& chosen_disc);

// settings.toml as it stands, overlaid with the run's current values.
TessaryV4::UserSettings launcher_settings_snapshot(const std::filesystem::path& settings_path,
                                                   const HostConfig& cfg);

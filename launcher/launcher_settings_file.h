// The launcher's settings in the emulator's own INI configuration file, for
// the one system profile that keeps them there ("SUPER NINTENDO"): selected
// keys are read into the settings record before the model is built, and
// only the keys the player changed are written back. For every other
// system, the PlayStation included, these routines do nothing and the host
// owns the settings. The file is the game description's config_path, or
// "config.ini" in the working folder.
#pragma once

#include "launcher_records.h"

// 1 when the game description names the system "SUPER NINTENDO" (any case).
int launcher_settings_supported(const DoderoLauncherCGameInfo* game_info);
// Reads the known keys into `settings`; unknown keys, malformed values and
// out-of-range numbers leave the member as it was.
void launcher_settings_load(DoderoLauncherCSettings* settings, const DoderoLauncherCGameInfo* game_info);
// Writes each key whose value differs between `current` and `previous`.
void launcher_settings_save(const DoderoLauncherCSettings* current, const DoderoLauncherCSettings* previous,
                            const DoderoLauncherCGameInfo* game_info);

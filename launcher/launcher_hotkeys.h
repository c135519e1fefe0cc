// The launcher's 18 hotkeys: their keys in config.ini's KeyMap section, the
// labels shown before the file says otherwise, loading the labels and
// writing a captured hotkey. Used by the binding editor.
#pragma once

#include <cstdint>

#include "launcher_model.h"

// Every label to its default, then the values of the KeyMap section of the
// configuration file (null or empty path: "config.ini").
void launcher_hotkeys_load_labels(LauncherModel* model, const char* config_path);
// Writes the hotkey's value into the configuration file and shows it
// ("(unbound)" for "None"); index outside 0..17 does nothing.
void launcher_hotkeys_set(LauncherModel* model, const char* config_path, int index, std::int32_t keycode,
                          std::uint32_t modifiers);

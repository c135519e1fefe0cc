// The launcher's 19 hotkeys: their keys in config.ini's KeyMap section, the
// labels shown before the file says otherwise, loading the labels and
// writing a captured hotkey. Used by the binding editor.
#pragma once

#include <cstdint>

#include "launcher_model.h"

// Every label to its default, then the values of the KeyMap section of the
// configuration file (null or empty path: "config.ini").
void launcher_hotkeys_load_labels(LauncherModel* model, const char* config_path);
// Writes the hotkey's value into the configuration file and shows it
// ("(unbound)" for "None"); index outside 0..18 does nothing.
void launcher_hotkeys_set(LauncherModel* model, const char* config_path, int index, std::int32_t keycode,
                          std::uint32_t modifiers);
// The hotkey whose key a host shortcut's keyboard cell shows and binds, -1
// when the shortcut has none. The PlayStation host's shortcuts (Rewind, Save
// states, Fast-forward, Fast-forward toggle) are hotkeys of the KeyMap
// section, so both pages show and change the same keys.
int launcher_shortcut_hotkey(const LauncherModel* model, int shortcut);

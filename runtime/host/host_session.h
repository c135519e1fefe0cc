// The program's start-up and game session: options and environment,
// configuration, the session bring-up in its fixed order, the guest run
// and the normal end.
#pragma once

#include <filesystem>
#include <string>

#include "host/host_config_load.h"
#include "host/host_options.h"

// The whole program; returns the process exit code.
int host_main(int argc, char** argv);

// PSX_LOAD_SLOT text: a whole decimal number 0..11.
bool host_parse_load_slot(const char* text, int* slot);

// Acts on PSX_LOAD_SLOT (read once per session): an invalid value is
// ignored with a message; a valid one asks the save-state service to stage
// that slot's load and reports the outcome (refused when save states are
// not configured, as for a run without a game description).
void host_apply_load_slot_request(bool netplay);

// Game-mode decision after configuration loading; may set no_launcher
// and g_fullscreen, and prints the decision on standard output.
void host_apply_game_mode(LaunchOptions& opts, const HostConfig& cfg);

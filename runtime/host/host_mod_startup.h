// The mod runtime in start-up: initialised on the mods folder beside the
// program while the configuration loads, and the player's selection
// committed as the session's plan once the disc of the run is known.
#pragma once

#include <filesystem>

#include "host/host_config_load.h"

// Scans <exe_dir>/mods for the game; a failure is reported
// ("tessary: mods unavailable: ...") and the run goes on without mods.
void host_mods_initialize(const HostConfig& cfg, const std::filesystem::path& exe_dir);

// Commits the selection for `disc` (timed as the runtime commit stage).
// 0 when the plan is ready; 1 after "tessary: cannot launch with selected
// mods: ..." when it is not, which ends the run.
int host_commit_mod_plan(const std::filesystem::path& disc);

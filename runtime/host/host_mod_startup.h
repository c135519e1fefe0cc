// The mod runtime in start-up: initialised on the mods folder among the
// player's files (beside the program) while the configuration loads, and the player's selection
// committed as the session's plan once the disc of the run is known.
#pragma once

#include <filesystem>

#include "host/host_config_load.h"

// Scans <folder>/mods for the game; a failure is reported
// ("tessary: mods unavailable: ...") and the run goes on without mods.
void host_mods_initialize(const HostConfig& cfg, const std::filesystem::path& folder);

// Commits the selection for `disc` (timed as the runtime commit stage).
// 0 when the plan is ready; 1 after "tessary: cannot launch with selected
// mods: ..." (a session started again from the launcher: "cannot relaunch
// with selected mods") when it is not, which ends the run.
int host_commit_mod_plan(const std::filesystem::path& disc, bool rematch = false);

// The netplay commit of a netplay run: with a title netplay profile the
// netplay aspect is chosen (the room's aspect when the lobby relayed one,
// else the video aspect) and the title plan committed; otherwise the room's
// plan, this machine's own plan (direct sessions) or, without content
// negotiation, a vanilla plan keeping own-view features (timed as the
// runtime commit stage). 0 when committed; 1 after "tessary: cannot apply
// netplay mods: ..." ("cannot clear mods for netplay" for the vanilla plan,
// "cannot apply netplay mods for rematch" in a session started again from
// the launcher).
int host_commit_netplay_mod_plan(const std::filesystem::path& disc, bool rematch = false);

// The netplay aspect of a display aspect: 2 for 21:9, 1 for 16:9, else 0.
int host_netplay_aspect_of(int num, int den);

// A match of a title whose netplay profile offers aspects shows the one
// chosen for it (4:3, 16:9 or 21:9) on every copy; other titles keep the
// display aspect.
void host_netplay_fix_display_aspect();

// What a room match brings to the run besides its start record: the
// settings the room's players share, laid over the player's own for the
// match only, and the BIOS they agreed on, which the match plays on while
// the player's own choice stays as it was.
#pragma once

#include <filesystem>

#include "host/host_config_load.h"
#include "host/host_options.h"

// Lays the room's shared settings, when the room has them, over the
// player's for this match: analog pads on a multitap (never while the game
// forces digital pads) and the game's language. The player's values come
// back with launcher_match_restore_player.
void launcher_match_lay_room_settings(HostConfig& cfg);

// The agreed BIOS of the match, which the room's settings (when the room
// has them) name to the lobby layer first: none (no agreed BIOS: the
// player's own serves), found (its file in `path`; the built-in image for
// OpenBIOS),
// or missing (a retail image is required and no validated dump of it is
// here: the launch cannot go on). Prints the line that names the choice,
// the rematch form when `rematch`.
struct LauncherMatchBios {
    enum Kind { kNone, kFound, kMissing } kind = kNone;
    std::filesystem::path path;
};
LauncherMatchBios launcher_match_session_bios(const LaunchOptions& opts, const HostConfig& cfg,
                                              const char* argv0, bool rematch);

// The agreed BIOS becomes the BIOS of this run only.
void launcher_match_use_bios(LaunchOptions& opts, const std::filesystem::path& bios);

// Puts back what the last match laid over the player's choices; nothing
// when no match did.
void launcher_match_restore_player(LaunchOptions& opts, HostConfig& cfg);

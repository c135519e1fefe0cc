// Start-up's use of the regional catalog after the argument loop: the disc
// the catalog started this executable for, and the game description beside
// the release's executable.
#pragma once

#include <string>

#include "host/host_options.h"

// Without --disc, the disc the regional start-up chose becomes the run's.
void host_regional_take_selected_disc(LaunchOptions& opts);

// With a regional catalog and no --game, the game description is
// "game.toml" beside the release's own executable: `path` is set to it, or,
// when it is missing, "Missing regional backend game.toml" is printed and
// the result is false. Without a catalog, or with --game, `path` is left
// as found and the result is true.
bool host_regional_locate_game_description(const LaunchOptions& opts, std::string& path);

// The game's own option variables in guest RAM, kept for the player across
// runs: declared in game_options.toml beside the game description, armed
// at start-up and written from guest RAM when the process exits.
#pragma once

#include <filesystem>
#include <string>

struct HostConfig;

// Arms the persistence for the options of "game_options.toml" beside
// `game_description`, with the file "<serial or game>.options" in the
// writable-state folder. A broken file prints one line and the run goes
// on; without options nothing is armed. Returns the number armed.
int host_arm_game_options(const HostConfig& cfg, const std::filesystem::path& game_description);

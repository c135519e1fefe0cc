// Bring-up of the native overlay loader: when the game description asks
// for the overlay cache, the loader reads the cache beside the program with
// the game's id and code-site hash, and the description's native blocklist
// is added.
#pragma once

#include <filesystem>

#include "host/host_config_load.h"

void host_start_overlay_loader(const HostConfig& cfg, const std::filesystem::path& exe_dir);

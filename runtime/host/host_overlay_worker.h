// Bring-up of native overlays: when the game description asks for the
// overlay cache, the overlay worker sets up the capture store, the loader,
// the compiler back end and the background compiler on its own thread; the
// host joins it before the game's bring-up goes on and stops the
// background compiler and the captures first thing at shutdown.
#pragma once

#include <filesystem>

#include "host/host_config_load.h"

void host_start_overlay_worker(const HostConfig& cfg, const std::filesystem::path& exe_dir);
// Waits for the worker (when it runs). An error it ended with is reported
// ("tessary: overlay cache init failed: ...") and gives false, which ends
// the run; true when it succeeded or never started.
bool host_join_overlay_worker();
// Background compiler, autocapture, pending capture writes, closing capture.
void host_overlay_shutdown();

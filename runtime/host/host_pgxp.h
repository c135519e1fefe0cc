// Precise geometry armed at session start from the game description's
// [video] keys, mod requests and the environment overrides.
#pragma once

#include "host/host_config_load.h"

// Arms PGXP once for the session; environment overrides that are set are
// written back into the video settings.
void host_arm_pgxp(HostConfig& cfg, bool netplay);

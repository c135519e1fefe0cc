// What the lobbies need of the run: argv[0], the rule that finds the
// executable's folder, and whether matches negotiate content.
#pragma once

#include "host/host_config_load.h"

void host_lobby_record_run(const char* argv0, const HostConfig& cfg);

// Values the host application records for the lobbies and the netplay
// callbacks before the launcher or a match runs: argv[0] (null until
// recorded), whether matches negotiate mod content, and the rule that finds
// the executable's folder for an argv[0] (null or an empty answer puts the
// LAN room file in the current folder).
#pragma once

#include <string>

extern const char* g_lnch_argv0;
extern int g_netplay_content_negotiation;
using LnchExeDirFn = std::string (*)(const char* argv0);
extern LnchExeDirFn g_lnch_exe_dir_fn;

// Starting a new copy of the program in place of this one.
#pragma once

#include <string>

// Starts `exe` with argv[1..argc-1] (argv[0] passed as given), inheriting
// the environment, the current folder and the standard streams, after
// flushing every C stream. On success this process ends at once with
// _exit(0); on failure returns with errno describing why.
void host_relaunch_exec(const std::string& exe, int argc, char** argv);

// Starts the running executable again with the same arguments. Returns
// only when the new process could not be started (errno set).
void psx_relaunch_self(int argc, char** argv);

// The in-game menu's relaunch for settings that need a restart: starts
// `exe` in place of this process. The player's session has already ended as
// asked, so a copy that cannot be started is reported ("tessary: relaunch
// failed (<reason>)") and the run ends like a quit, with the exit code 0
// this returns.
int host_relaunch_from_menu(const std::string& exe, int argc, char** argv);

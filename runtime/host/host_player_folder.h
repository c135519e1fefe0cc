// Where a run keeps what it writes. A program folder the player can write
// holds the player's files and the writable state, as it always has. One
// the player cannot write (a system-wide install run by an ordinary user)
// sends them to a folder of the player's own: the `--memcard-dir` folder
// when one is given, else "tessary" in the per-user data folder
// ($XDG_DATA_HOME, else ~/.local/share); the install's own files (discs,
// modules, pictures) are still read where they are. The run's reports go to
// the working folder, or to that folder when the working folder cannot be
// written either.
#pragma once

#include <filesystem>

#include "host/host_options.h"

// "tessary" in the per-user data folder; empty when no home folder is known.
std::filesystem::path host_user_state_folder();

// The folder `--memcard-dir` names, anchored on the executable's folder
// when it is relative; empty without the option.
std::filesystem::path host_memcard_dir_option(const LaunchOptions& opts, const std::filesystem::path& exe_dir);

// Settles the folders of the run before anything is read: points the
// player's files (host_set_player_files_folder) at the folder of the
// player's own when the program's folder cannot be written, with one line
// saying where (none when `--memcard-dir` names it), and the reports at it
// when the working folder cannot be written. False, after one line and a
// message box naming both folders, when no folder can be written at all.
// The one-shot disc check writes nothing and settles nothing.
bool host_settle_player_folder(const LaunchOptions& opts, const std::filesystem::path& exe_dir);

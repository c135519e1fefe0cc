#pragma once
// Where the program lives and where per-user data goes.

#include <string>

// Absolute path of the running executable, from /proc/self/exe. When the
// file has been replaced or removed since the start (as after a rebuild),
// the path it was started from. Empty, with a "tessary: " line on stderr,
// when it cannot be read.
std::string plat_executable_path();

// The folder holding the running executable (no trailing slash), or empty
// as for plat_executable_path.
std::string plat_executable_dir();

// The per-user application data folder: $XDG_DATA_HOME when it is set to an
// absolute path, else $HOME/.local/share (the home folder from the user
// database when HOME is unset or not absolute). Trailing slashes are
// dropped. The folder is not created. Empty, with a "tessary: " line on
// stderr, when no home folder is known.
std::string plat_local_appdata_dir();

// The per-user cache folder: $XDG_CACHE_HOME when it is set to an absolute
// path, else $HOME/.cache (the home folder from the user database when HOME
// is unset or not absolute). Trailing slashes are dropped; the folder is
// not created. Empty, quietly, when no home folder is known.
std::string plat_user_cache_dir();

// Bezel artwork around a letterboxed picture: a mod names the image for
// the session, and the OpenGL front end loads it once the context is up.
#pragma once

#include <filesystem>
#include <string>

// The artwork file of this session ("" for none); emptied at each session
// start.
extern std::string g_bezel_path;
// The mod's package folder the path lies in ("" when no mod plugin chose
// it: then the program's folder).
extern std::string g_bezel_root;

extern "C" {
// A mod's choice of bezel artwork, a path inside its package folder:
// selects the OpenGL renderer for the session. 0 with a line on standard
// error for a null or empty path, an absolute one or one with "..".
int psx_mod_set_bezel_artwork(const char* path);
}

// With OpenGL active and artwork chosen: reads the file (a relative path
// from the mod's package folder, or from the program's folder `exe_dir`;
// a file that resolves outside the package folder is refused), decodes it
// and hands it to the renderer. True when a bezel was set.
bool host_bezel_apply(const std::filesystem::path& exe_dir);

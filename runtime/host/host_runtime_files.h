// Files a run needs, found relative to the running executable rather than
// the current folder: the executable's folder, paths anchored on it, the
// search upwards from it, the two one-line sidecar files ("disc.cfg",
// "bios.cfg") that remember the player's last choice, and the open-file
// dialog used when nothing else names a file. Nothing here throws for a
// missing file: absence is an empty result. Main thread only.
//
// `argv0` is the program's first argument (may be null or empty); it is
// only the last resort for finding the executable's folder.
#pragma once

#include <filesystem>
#include <string>

// The executable's folder: the folder of /proc/self/exe, else of $APPIMAGE,
// else of argv0 (each made absolute), else ".".
std::filesystem::path exe_dir_from_argv(const char* argv0);
// The same rules with the running executable's path given (empty when it
// is not known).
std::filesystem::path exe_dir_from(const std::string& module_path, const char* appimage, const char* argv0);

// `p` made absolute against the executable's folder (empty stays empty).
std::filesystem::path anchor_on_exe_dir(const char* argv0, const std::filesystem::path& p);

// How many folders find_upward looks at: the start and its three parents.
// A file further up belongs to something else, not to this installation.
inline constexpr int kFindUpwardLevels = 4;

// The first folder, from `start` (its folder when it names a file) upwards,
// that holds `name` (anything that exists); empty when none within
// kFindUpwardLevels folders.
std::filesystem::path find_upward(std::filesystem::path start, const std::filesystem::path& name);

// An existing file for a runtime-relative or host-absolute name: beside the
// executable, else in the folders above it (find_upward). The current
// folder is never searched. Empty when none.
std::filesystem::path resolve_existing_runtime_path(const char* name, const char* argv0);
std::filesystem::path resolve_existing_runtime_path_in(const char* name,
                                                       const std::filesystem::path& exe_dir);

// The game description of a run given no --game: "game.toml" beside the
// executable, else in the folders above it as find_upward looks, except
// that the search stops below a folder that holds another copy of the
// program (marked by its licence, "licenses/tessary-LICENSE"): a game.toml
// there is that copy's, such as the one a build writes beside its own
// program. Empty when none.
std::filesystem::path find_own_game_description(const std::filesystem::path& exe_dir);

// The folder of the player's own files beside the program ("input.ini",
// "keybinds.ini", "config.ini", "disc.cfg", "bios.cfg", the launcher's
// "rom.cfg" and the "mods" folder with the mod choices): the executable's
// folder unless the host pointed it elsewhere (an empty path points it
// back). Every reader and writer of those files asks here, so one run keeps
// them in one folder.
void host_set_player_files_folder(const std::filesystem::path& dir);
std::filesystem::path host_player_files_folder(const char* argv0);
// The same with the executable's folder already found.
std::filesystem::path host_player_files_folder_in(const std::filesystem::path& exe_dir);

// player files folder / file_name.
std::filesystem::path sidecar_cfg_path(const char* argv0, const char* file_name);

// The path remembered in the sidecar file's first line (LF or CR LF ended),
// anchored on the folder that holds it (host_player_files_folder for the
// argv0 form); empty when the file is missing,
// unreadable, not a regular file, or its first line is empty or longer than
// a path can be. Spaces are kept; nothing checks that the path exists.
std::filesystem::path read_cached_path(const char* argv0, const char* file_name);
std::filesystem::path read_cached_path_in(const std::filesystem::path& exe_dir, const char* file_name);

// Remembers `value` in the sidecar file: relative to the executable's
// folder when it lies inside it, else as given, in generic form, followed
// by a line break. The file is published whole (a crash leaves the old one)
// and a failed write leaves it as it was, silently.
void write_cached_path(const char* argv0, const char* file_name, const std::filesystem::path& value);
void write_cached_path_in(const std::filesystem::path& exe_dir, const char* file_name,
                          const std::filesystem::path& value);

// The open-file dialog. `filter` holds NUL-terminated pairs of a
// description and patterns separated by ';' ("PS1 Disc Images\0*.cue;*.bin\0"),
// ended by an empty string. In headless or hidden-window runs, and when no
// dialog can be shown, prints which option to pass instead (`cli_option`)
// and returns false at once. True with `out` set when the player chose a
// file; false, with `out` untouched, when the player cancelled.
bool pick_runtime_file(const char* title, const char* filter, std::filesystem::path& out,
                       const char* cli_option);

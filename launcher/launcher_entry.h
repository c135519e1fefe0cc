// The one entry through which the host runs the launcher, with its result
// codes, the launch-record hand-off from another process and the relaunch
// path left after a rebuild.
#pragma once

#include "launcher_records.h"

enum LauncherResult : int {
    kLauncherLaunch = 0,
    kLauncherQuit = 1,
    kLauncherFailed = 2,    // no window, or the picker self-test ran
    kLauncherRelaunch = 3,  // start the rebuilt program (dodero_launcher_relaunch_exe)
    kLauncherRegional = 4,  // another regional build takes the disc
    kLauncherNoDisplay = 5, // no screen to show the window on
};

int dodero_launcher_run_window(const char* title, DoderoLauncherCSettings* settings,
                               const DoderoLauncherCGameInfo* game_info, void* reserved, const char* media_path,
                               char* out_path, int out_size);
// Non-zero keeps SDL running when the launcher window closes.
void dodero_launcher_set_preserve_sdl(int preserve);
// Asked once a frame while the window is open: non-zero closes it as the
// player's close does (the program hands it the process's exit request, so
// SIGINT and SIGTERM end the launcher as a close). Null: nothing is asked.
void dodero_launcher_set_quit_probe(int (*probe)(void));
// The folder the host keeps the player's files in: the launcher remembers
// "rom.cfg", "disc.cfg" and "bios.cfg" there in place of its executable's
// own folder (null or empty: the executable's folder).
void dodero_launcher_set_files_folder(const char* folder);
// 1 with the program to start after a rebuild copied into the buffer.
int dodero_launcher_relaunch_exe(char* buffer, int size);
// One logical window dimension: a decimal number 200..16384 followed by
// nothing but white space; 0 when invalid.
int launcher_window_dimension(const char* text);
// The launch-record hand-off alone (what the entry does when
// VIZUZA_DORPLAY_LAUNCH names a record): 0 taken over, 1 refused; the
// record path followed by ".status" receives the JSON verdict.
int launcher_handoff_launch_record(const char* record_path, DoderoLauncherCSettings* settings,
                                   const DoderoLauncherCGameInfo* game_info, const char* media_path, char* out_path,
                                   int out_size);

// The launcher in start-up: whether it runs, the records it gets, what its
// result means for the run, and the one-shot disc check that answers with
// the launcher's own disc verdict.
#pragma once

#include "host/host_launcher_link.h"
#include "launcher/launcher_records.h"

// What the launcher stage calls outside this program's own code; tests put
// doubles in its place.
struct ProgramLauncherServices {
    // Non-zero when SDL came up for the launcher (video and gamepads).
    int (*sdl_init)();
    void (*sdl_quit)();
    // The launcher window (dodero_launcher_run_window): its result code.
    int (*run_window)(const char* title, DoderoLauncherCSettings* settings,
                      const DoderoLauncherCGameInfo* info, void* reserved, const char* media_path,
                      char* out_path, int out_size);
    // After a rebuild: starts the rebuilt program with --launcher once the
    // disc to use is remembered; returns only the exit code of a failure.
    int (*relaunch_after_rebuild)(const char* disc, const char* argv0);
    // Answers a --netplay-query file; its result is the exit code.
    int (*answer_netplay_query)(const char* path, const DoderoLauncherCSettings* settings, const char* disc);
};
extern const ProgramLauncherServices kProgramLauncherServices;
// Replaces the services (null restores the real ones).
void program_set_launcher_services(const ProgramLauncherServices* services);

// Fills the host's launcher link with the program's launcher stage and
// disc check.
void program_attach_launcher();

// Whether the launcher is due: `--launcher` (or a netplay query) always;
// otherwise only while PSX_NO_LAUNCHER is unset (any value counts), no
// option or mode ruled it out and the settings do not skip it.
bool program_launcher_due(const LaunchOptions& opts, const HostConfig& cfg);

// The launcher stage: -1 to go on into the game, else the exit code.
int program_launcher_stage(const HostLauncherStart& start);

// `--launcher-disc-check`: verifies the run's disc (the command line's,
// normalised for launch, else the settings' default disc), prints the
// verdict line on standard output; 0 when the disc is accepted, is an ISO
// image and stays with this build, else 1.
int program_launcher_disc_check(const HostLauncherStart& start);

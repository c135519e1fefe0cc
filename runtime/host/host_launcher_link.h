// The launcher's place in start-up. The launcher and its records sit above
// the host, so the program fills this table before host_main runs; the
// defaults answer as a build without a launcher would.
#pragma once

#include <filesystem>

#include "host/host_config_load.h"
#include "host/host_options.h"
#include "netplay/netplay_config.h"

// What start-up hands the launcher stage.
struct HostLauncherStart {
    LaunchOptions* opts = nullptr;
    HostConfig* cfg = nullptr;
    PsxNetplayConfig* net = nullptr;
    const char* argv0 = nullptr;
    std::filesystem::path exe_dir;
    // The launcher shows again after a game session ("Return to launcher"
    // or a match that went back to its room).
    bool back_from_game = false;
};

struct HostLauncherLink {
    // `--launcher-disc-check`: judges the run's disc, prints the verdict
    // line and returns the exit code.
    int (*disc_check)(const HostLauncherStart& start);
    // The launcher decision and hand-off: -1 to go on into the game (with
    // the options and configuration as the launcher left them), else the
    // process exit code.
    int (*run)(const HostLauncherStart& start);
    // A lobby match ended and its players go back to their room: the
    // lobby side of the rematch (null: no lobby in this build).
    void (*lobby_rematch)();
    // While a game runs outside netplay, the launcher's lobby (null: no
    // lobby in this build; both answer nothing when the launcher did not
    // offer netplay): whether a match negotiated in a room waits to start,
    // and one step of the lobby's connections.
    int (*lobby_launch_pending)();
    void (*lobby_pump)();
};

// Without a launcher the disc check refuses (exit 1) and the run goes on.
extern const HostLauncherLink kHostLauncherLinkDefaults;
extern HostLauncherLink g_host_launcher_link;

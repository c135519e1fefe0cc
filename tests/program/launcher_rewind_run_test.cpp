// A player turns rewind on in the launcher: the program's launcher stage
// runs the real launcher window on a private X server with the program's
// own game information; the player opens Settings, ticks Rewind, cycles
// the buffer and the interval with real X clicks (xdotool) and closes the
// window. The rows are there because the program offers them, and the
// choice lands in settings.toml, where the next start reads it.

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/precondition.h"
#include "common/xvfb.h"
#include "config/user_settings.h"
#include "host/host_runtime_files.h"
#include "host/host_test_util.h"
#include "host/host_video_look.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_imgui_internal.h"
#include "program/launcher_handoff.h"

namespace {

namespace fs = std::filesystem;

// The player's steps: 0 leave the setup prompt, 1 open Settings, 2 tick
// Rewind, 3 cycle the buffer to 100, 4 cycle the interval to 30, 5 close
// the window.
struct RewindRowsFlow {
    int step = 0;
    int wait = 0;           // sightings of the target, so a new page settles first
    int settle = 0;         // sightings of Settings with no setup prompt
    Uint32 clicked_at = 0;  // SDL ticks of the last click
    int after_box = 0;      // controls seen since the Rewind box in this frame
    bool saw_rows = false;
    std::string depth_label, interval_label;
    std::vector<std::string> seen;  // the last control labels, for a failure's message
};
RewindRowsFlow* g_rewind_rows = nullptr;

void rewind_rows_click(const LauncherUiProbeItem& item) {
    SDL_Window* w = SDL_GL_GetCurrentWindow();
    int wx = 0, wy = 0;
    if (w != nullptr) SDL_GetWindowPosition(w, &wx, &wy);
    const std::string cmd = "/usr/bin/xdotool mousemove " +
                            std::to_string(wx + static_cast<int>(item.x + item.w * 0.5f)) + " " +
                            std::to_string(wy + static_cast<int>(item.y + item.h * 0.5f)) + " click 1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    g_rewind_rows->clicked_at = SDL_GetTicks();
}

void rewind_rows_probe(const LauncherUiProbeItem& item) {
    RewindRowsFlow& f = *g_rewind_rows;
    if (item.kind != 0) return;
    const std::string label = item.label;
    if (f.seen.size() >= 80) f.seen.erase(f.seen.begin());
    f.seen.push_back(label);
    // The two cycle buttons follow the Rewind box: the buffer, then the
    // interval.
    bool is_depth = false, is_interval = false;
    if (label == "##rewind_enabled") {
        f.saw_rows = true;
        f.after_box = 1;
    } else if (f.after_box == 1) {
        f.depth_label = label, f.after_box = 2, is_depth = true;
    } else if (f.after_box == 2) {
        f.interval_label = label, f.after_box = 0, is_interval = true;
    }
    // A click that the page did not take is tried again after a while.
    const bool retry = SDL_GetTicks() - f.clicked_at > 4000;
    switch (f.step) {
        case 0:
            // The launcher may first ask to confirm the setup; the player
            // goes on to the launcher.
            if (label == "Continue to launcher" && item.enabled && ++f.wait >= 3) {
                rewind_rows_click(item);
                f.step = 1, f.wait = 0;
            } else if (label == "Settings" && ++f.settle > 30) {
                f.step = 1, f.wait = 0;
            }
            break;
        case 1:
            if (label == "Settings" && item.enabled && ++f.wait >= 3) {
                rewind_rows_click(item);
                f.step = 2, f.wait = 0;
            }
            break;
        case 2:
            if (label == "##rewind_enabled" && ++f.wait >= 3) {
                rewind_rows_click(item);
                f.step = 3, f.wait = 0;
            } else if (retry) {
                f.step = 0, f.settle = 0;
            }
            break;
        case 3:
            // The buffer's button only cycles once the box is ticked.
            if (is_depth && ++f.wait >= 3) {
                if (f.depth_label == "100") {
                    f.step = 4, f.wait = 0;
                } else if (f.depth_label == "50" && f.wait == 3) {
                    rewind_rows_click(item);
                } else if (retry) {
                    f.wait = 0;
                }
            }
            break;
        case 4:
            if (is_interval && ++f.wait >= 3) {
                if (f.interval_label == "30") {
                    f.step = 5;
                    SDL_Event quit{};
                    quit.type = SDL_QUIT;  // the window's close button
                    SDL_PushEvent(&quit);
                } else if (f.interval_label == "15" && f.wait == 3) {
                    rewind_rows_click(item);
                } else if (retry) {
                    f.wait = 0;
                }
            }
            break;
        default:
            break;
    }
}

TEST(LauncherRewindRun, PlayerTurnsRewindOnInTheLauncherAndItIsSaved) {
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool is not installed");
    test_common::Xvfb* x = test_common::shared_x_server();
    ASSERT_TRUE(x != nullptr && x->ok());
    host_test::ScratchDir dir;
    for (const char* v : {"LNG_SCRIPT", "LNG_FORCE_SCALE", "PSX_NO_LAUNCHER"}) unsetenv(v);
    setenv("LNG_SMOKE_FRAMES", "1200", 1);  // a stuck flow ends the window
    g_rewind_enabled = 0, g_rewind_depth = 50, g_rewind_interval = 15;

    // The player's disc, so the launcher opens on its dashboard.
    const fs::path cue = host_test::make_quick_disc(dir.path(), "skyrend", "SLUS_123.45");
    ASSERT_FALSE(cue.empty());
    LaunchOptions opts;
    opts.force_launcher = true;
    HostConfig cfg;
    cfg.default_disc = cue;
    PsxNetplayConfig net{};
    HostLauncherStart start;
    start.opts = &opts;
    start.cfg = &cfg;
    start.net = &net;
    start.argv0 = nullptr;
    start.exe_dir = dir.path();
    // The program's folder holds the player's files, settings.toml among them.
    host_set_player_files_folder(dir.path());

    // The launcher keeps the chosen disc and BIOS in files beside the running
    // program (here the test executable); ones this run leaves there would
    // make later launcher tests start with a disc already chosen.
    const fs::path beside = fs::read_symlink("/proc/self/exe").parent_path();
    std::vector<fs::path> left_by_this_run;
    for (const char* name : {"rom.cfg", "disc.cfg", "bios.cfg"})
        if (!fs::exists(beside / name)) left_by_this_run.push_back(beside / name);

    RewindRowsFlow flow;
    g_rewind_rows = &flow;
    program_set_launcher_services(nullptr);  // the real launcher window
    launcher_ui_set_probe(rewind_rows_probe);
    const int rc = program_launcher_stage(start);
    launcher_ui_set_probe(nullptr);
    g_rewind_rows = nullptr;
    unsetenv("LNG_SMOKE_FRAMES");
    for (const fs::path& p : left_by_this_run) {
        std::error_code ec;
        fs::remove(p, ec);
    }

    std::string labels;
    for (const std::string& l : flow.seen) labels += l + " | ";
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(flow.saw_rows) << "no Rewind row on the settings page: " << labels;
    EXPECT_EQ(flow.step, 5) << labels;
    EXPECT_EQ(g_rewind_enabled, 1);
    EXPECT_EQ(g_rewind_depth, 100);
    EXPECT_EQ(g_rewind_interval, 30);
    const std::string saved = host_test::read_file(dir / "settings.toml");
    EXPECT_NE(saved.find("[rewind]\nenabled = true\ndepth = 100\ninterval = 30\n"), std::string::npos)
        << saved;
    // The next start reads the choice back.
    const TessaryV4::UserSettings back = TessaryV4::load_user_settings(dir / "settings.toml");
    EXPECT_TRUE(back.has_rewind_enabled && back.rewind_enabled);
    EXPECT_EQ(back.rewind_depth, 100u);
    EXPECT_EQ(back.rewind_interval, 30u);
    g_rewind_enabled = 0, g_rewind_depth = 50, g_rewind_interval = 15;
}

}  // namespace

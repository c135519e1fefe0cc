// A player sets up the picture in the launcher and plays: the program's
// launcher stage runs the real launcher window on a private X server; with
// real X clicks (xdotool) the player opens Settings, picks OpenGL, the
// 1280-pixel window size, a 2x internal resolution and rewind, and presses
// PLAY. The game then opens as the program itself would start it from those
// settings: a 1280 x 960 OpenGL window on a screen where it would otherwise
// be 960 x 720. The next launcher shows the same choices.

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
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "host/host_runtime_files.h"
#include "host/host_config_load.h"
#include "host/host_test_util.h"
#include "host/host_video_look.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_imgui_internal.h"
#include "program/launcher_handoff.h"
#include "program/launcher_settings_bridge.h"

namespace {

namespace fs = std::filesystem;

// The player's clicks, in order; a popup item is clicked once its combo
// has opened it.
struct VideoRowsStep {
    const char* target;
};
const VideoRowsStep kVideoRowsSteps[] = {
    {"Settings"},
    {"##renderer"},
    {"OpenGL (Recommended)"},
    {"960 \xC3\x97 720"},  // the window size, one step on
    {"##internal_resolution"},
    {"2x"},
    {"##rewind_enabled"},
    {"PLAY"},
};
constexpr int kVideoRowsStepCount = static_cast<int>(sizeof kVideoRowsSteps / sizeof kVideoRowsSteps[0]);

struct VideoRowsFlow {
    int step = -1;  // -1: leaving the setup prompt
    int wait = 0;
    int settle = 0;
    Uint32 clicked_at = 0;
    std::vector<std::string> seen;
    std::string clicks;  // what was clicked where, for a failure's message
};
VideoRowsFlow* g_video_rows = nullptr;

// The working folder and DISPLAY of the test program, restored on leaving.
// A launcher that starts the game leaves SDL up for the game, which is not
// run in this process: SDL is put down here, before the test's own screen
// goes, as the game's end would.
struct VideoRunRestore {
    fs::path cwd = fs::current_path();
    bool had_display = std::getenv("DISPLAY") != nullptr;
    std::string display = had_display ? std::getenv("DISPLAY") : "";
    ~VideoRunRestore() {
        SDL_Quit();
        std::error_code ec;
        fs::current_path(cwd, ec);
        if (had_display)
            setenv("DISPLAY", display.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
};

void video_rows_click(const LauncherUiProbeItem& item) {
    SDL_Window* w = SDL_GL_GetCurrentWindow();
    int wx = 0, wy = 0;
    if (w != nullptr) SDL_GetWindowPosition(w, &wx, &wy);
    const std::string cmd = "/usr/bin/xdotool mousemove " +
                            std::to_string(wx + static_cast<int>(item.x + item.w * 0.5f)) + " " +
                            std::to_string(wy + static_cast<int>(item.y + item.h * 0.5f)) + " click 1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    g_video_rows->clicked_at = SDL_GetTicks();
    g_video_rows->clicks +=
        std::string(item.label) + "@" + std::to_string(int(item.x)) + "," + std::to_string(int(item.y)) + " ";
}

void video_rows_probe(const LauncherUiProbeItem& item) {
    VideoRowsFlow& f = *g_video_rows;
    if (item.kind != 0) return;
    const std::string label = item.label;
    if (f.seen.size() >= 80) f.seen.erase(f.seen.begin());
    f.seen.push_back(label);
    if (f.step < 0) {
        if (label == "Continue to launcher" && item.enabled && ++f.wait >= 3) {
            video_rows_click(item);
            f.step = 0, f.wait = 0;
        } else if (label == "Settings" && ++f.settle > 30) {
            f.step = 0, f.wait = 0;
        }
        return;
    }
    if (f.step >= kVideoRowsStepCount) return;
    if (label == kVideoRowsSteps[f.step].target && item.enabled && ++f.wait >= 8) {
        video_rows_click(item);
        ++f.step, f.wait = 0;
    }
}

TEST(LauncherVideoRun, PlayerPicksOpenGlA1280WindowAnd2xWithRewindAndTheGameOpensSo) {
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool is not installed");
    const fs::path demo = fs::path(TESSARY_BINARY_DIR) / "demo" / "demo.cue";
    if (!fs::exists(demo)) GTEST_SKIP() << "the demo disc is not built";
    // A 1920 x 1080 screen, where the game's own window would open at
    // 960 x 720: a 1280 x 960 window is the player's choice.
    test_common::Xvfb screen("1920x1080x24");
    ASSERT_TRUE(screen.ok());
    test_common::Xvfb* x = &screen;
    host_test::ScratchDir dir;
    // The launcher keeps its last disc in the working folder: the test's
    // own, and the DISPLAY of this screen, both put back however it ends.
    const VideoRunRestore restore;
    setenv("DISPLAY", x->display().c_str(), 1);
    fs::current_path(dir.path());
    for (const char* v : {"LNG_SCRIPT", "LNG_FORCE_SCALE", "PSX_NO_LAUNCHER"}) unsetenv(v);
    setenv("LNG_SMOKE_FRAMES", "2400", 1);  // a stuck flow ends the window
    g_video_renderer = 0, g_video_win_w = 0, g_video_internal_res = 0, g_video_dynres = 0;
    g_rewind_enabled = 0;

    LaunchOptions opts;
    opts.force_launcher = true;
    HostConfig cfg;
    cfg.default_disc = demo;
    PsxNetplayConfig net{};
    HostLauncherStart start;
    start.opts = &opts;
    start.cfg = &cfg;
    start.net = &net;
    start.argv0 = nullptr;
    start.exe_dir = dir.path();
    // The program's folder holds the player's files, settings.toml among them.
    host_set_player_files_folder(dir.path());

    auto run_launcher = [&](VideoRowsFlow& flow) {
        g_video_rows = &flow;
        program_set_launcher_services(nullptr);  // the real launcher window
        launcher_ui_set_probe(video_rows_probe);
        const int rc = program_launcher_stage(start);
        launcher_ui_set_probe(nullptr);
        g_video_rows = nullptr;
        return rc;
    };
    VideoRowsFlow flow;
    const int rc = run_launcher(flow);
    std::string labels;
    for (const std::string& l : flow.seen) labels += l + " | ";
    EXPECT_EQ(rc, -1) << "the launcher did not start the game";
    ASSERT_EQ(flow.step, kVideoRowsStepCount) << labels;
    EXPECT_EQ(g_video_renderer, 1) << flow.clicks;
    EXPECT_EQ(g_video_win_w, 1280) << flow.clicks;
    EXPECT_EQ(g_video_internal_res, -102);
    EXPECT_EQ(g_rewind_enabled, 1) << flow.clicks;
    const TessaryV4::UserSettings saved = TessaryV4::load_user_settings(dir / "settings.toml");
    EXPECT_TRUE(saved.has_renderer && saved.renderer == 1) << flow.clicks;
    EXPECT_TRUE(saved.has_window_width && saved.window_width == 1280u) << flow.clicks;
    EXPECT_TRUE(saved.has_internal_resolution && saved.internal_resolution == -102) << flow.clicks;
    EXPECT_TRUE(saved.has_rewind_enabled && saved.rewind_enabled) << flow.clicks;

    // The game as the program starts it from these settings: on OpenGL, in
    // a 1280 x 960 window.
    host_test::install_program(dir.path());
    host_test::install_boot_rom(dir / "bios" / "openbios.bin");
    const std::string script =
        "cd '" + dir.path().string() + "' && (DISPLAY='" + x->display() +
        "' SDL_AUDIODRIVER=dummy TESSARY_NO_MESSAGE_BOXES=1 ./tessary --no-launcher --disc '" +
        demo.string() +
        "' > run.log 2>&1 & pid=$!; geom=; for i in $(seq 1 400); do "
        "w=$(/usr/bin/xdotool search --onlyvisible --pid $pid 2>/dev/null | head -n 1); "
        "if [ -n \"$w\" ]; then geom=$(/usr/bin/xdotool getwindowgeometry $w | sed -n 's/.*Geometry: //p'); "
        "[ -n \"$geom\" ] && break; fi; sleep 0.1; done; "
        // Ended once its renderer says it is ready (a minute at most).
        "for i in $(seq 1 600); do grep -q 'GL GPU pipeline ready' run.log && break; sleep 0.1; done; "
        "kill $pid; wait $pid; echo \"$geom\" > geom.txt)";
    ASSERT_EQ(std::system(script.c_str()), 0);
    const std::string run_log = host_test::read_file(dir / "run.log");
    EXPECT_EQ(host_test::read_file(dir / "geom.txt"), "1280x960\n") << run_log;
    EXPECT_NE(run_log.find("renderer backend requested: opengl"), std::string::npos) << run_log;
    EXPECT_NE(run_log.find("GL GPU pipeline ready (internal scale 2x"), std::string::npos) << run_log;

    // The next launcher reads the file and shows the same choices; the
    // player closes it.
    g_video_renderer = 0, g_video_win_w = 0, g_video_internal_res = 0, g_rewind_enabled = 0;
    LaunchOptions again_opts;
    HostConfig again;
    host_load_settings(dir.path(), again_opts, again);
    again.default_disc = demo;
    DoderoLauncherCSettings shown{};
    launcher_settings_fill(&shown, again, {});
    EXPECT_STREQ(shown.renderer_id, "opengl");
    EXPECT_EQ(shown.window_size, 1280);
    EXPECT_EQ(shown.internal_resolution, -102);
    EXPECT_EQ(shown.rewind_enabled, 1) << host_test::read_file(dir / "settings.toml");
    unsetenv("LNG_SMOKE_FRAMES");
    g_video_renderer = 1, g_video_win_w = 0, g_video_internal_res = 0, g_rewind_enabled = 0;
}

}  // namespace

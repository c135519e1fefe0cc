// The launcher as this program describes the game to it: the program's
// launcher stage runs the real launcher window on a private X server and a
// player clicks through it with real X clicks (xdotool). The Settings page
// shows the display section's window sizes (no window-scale row and no
// plain linear-filtering row) and the game's languages; the player picks
// Japanese and the 1280-pixel window, opens the netplay pages (the mod
// runtime is told while they are shown) and comes back, then presses PLAY.
// The launcher hands back one dead zone for both sticks, in its steps, and
// the gamepad player's pad in the analog mode the game starts pads in.

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "common/precondition.h"
#include "common/xvfb.h"
#include "config/user_settings.h"
#include "gpu/present/present_globals.h"
#include "host/host_runtime_files.h"
#include "host/host_config_load.h"
#include "host/host_test_util.h"
#include "launcher/launcher_imgui_internal.h"
#include "mods/mod_netplay_commit.h"
#include "program/launcher_handoff.h"

namespace {

namespace fs = std::filesystem;

// The player's clicks, in order.
const char* const kRecordsClicks[] = {"Settings", "English", "960 \xC3\x97 720", "< Back", "NETPLAY",
                                      "< Back",   "PLAY"};
constexpr int kRecordsClickCount = static_cast<int>(sizeof kRecordsClicks / sizeof kRecordsClicks[0]);

struct RecordsFlow {
    int step = -1;  // -1: leaving the setup prompt
    int wait = 0;
    int settle = 0;
    std::set<std::string> on_settings;  // what the Settings page drew
    int lobby_on_netplay = -1;          // the mod runtime's lobby view on the netplay pages
    int lobby_after = -1;               // and back on the dashboard
    std::string clicks;
};
RecordsFlow* g_records_flow = nullptr;

struct RecordsRunRestore {
    fs::path cwd = fs::current_path();
    bool had_display = std::getenv("DISPLAY") != nullptr;
    std::string display = had_display ? std::getenv("DISPLAY") : "";
    ~RecordsRunRestore() {
        SDL_Quit();
        std::error_code ec;
        fs::current_path(cwd, ec);
        if (had_display)
            setenv("DISPLAY", display.c_str(), 1);
        else
            unsetenv("DISPLAY");
        unsetenv("LNG_SMOKE_FRAMES");
        TessaryV4::mod_runtime_set_netplay_lobby_view(false);
    }
};

void records_click(const LauncherUiProbeItem& item) {
    SDL_Window* w = SDL_GL_GetCurrentWindow();
    int wx = 0, wy = 0;
    if (w != nullptr) SDL_GetWindowPosition(w, &wx, &wy);
    const std::string cmd = "/usr/bin/xdotool mousemove " +
                            std::to_string(wx + static_cast<int>(item.x + item.w * 0.5f)) + " " +
                            std::to_string(wy + static_cast<int>(item.y + item.h * 0.5f)) + " click 1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    g_records_flow->clicks += std::string(item.label) + " ";
}

void records_probe(const LauncherUiProbeItem& item) {
    RecordsFlow& f = *g_records_flow;
    const std::string label = item.label;
    // Steps 1 and 2 are taken on the Settings page.
    if (f.step == 1 || f.step == 2) f.on_settings.insert(label);
    if (item.kind != 0) return;
    if (f.step < 0) {
        if (label == "Continue to launcher" && item.enabled && ++f.wait >= 3) {
            records_click(item);
            f.step = 0, f.wait = 0;
        } else if (label == "Settings" && ++f.settle > 30) {
            f.step = 0, f.wait = 0;
        }
        return;
    }
    if (f.step >= kRecordsClickCount) return;
    if (label != kRecordsClicks[f.step] || !item.enabled || ++f.wait < 8) return;
    const bool lobby = TessaryV4::mod_runtime_netplay_lobby_view();
    if (f.step == 5) f.lobby_on_netplay = lobby ? 1 : 0;
    if (f.step == 6) f.lobby_after = lobby ? 1 : 0;
    records_click(item);
    ++f.step, f.wait = 0;
}

TEST(LauncherHostRecordsRun, TheLauncherShowsAndReturnsWhatThisProgramOffers) {
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool is not installed");
    const fs::path demo = fs::path(TESSARY_BINARY_DIR) / "demo" / "demo.cue";
    if (!fs::exists(demo)) GTEST_SKIP() << "the demo disc is not built";
    test_common::Xvfb screen("1920x1080x24");
    ASSERT_TRUE(screen.ok());
    host_test::ScratchDir dir;
    const RecordsRunRestore restore;
    setenv("DISPLAY", screen.display().c_str(), 1);
    fs::current_path(dir.path());
    for (const char* v : {"LNG_SCRIPT", "LNG_FORCE_SCALE", "PSX_NO_LAUNCHER"}) unsetenv(v);
    setenv("LNG_SMOKE_FRAMES", "2400", 1);  // a stuck flow ends the window
    g_video_win_w = 0;
    TessaryV4::mod_runtime_set_netplay_lobby_view(false);

    // A two-player game in two languages; player 1 on the keyboard with a
    // dead zone of 12 percent, player 2 on a gamepad with 30.
    LaunchOptions opts;
    opts.force_launcher = true;
    HostConfig cfg;
    cfg.has_game = true;
    cfg.game_name = "Skyrend";
    cfg.game.players = 2;
    cfg.game.runtime.languages = {{"en", "English"}, {"jp", "Japanese"}};
    cfg.language = "en";
    cfg.player_source = {"keyboard", "gamepad"};
    cfg.deadzone = {4000, 9830};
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

    RecordsFlow flow;
    g_records_flow = &flow;
    program_set_launcher_services(nullptr);  // the real launcher window
    launcher_ui_set_probe(records_probe);
    const int rc = program_launcher_stage(start);
    launcher_ui_set_probe(nullptr);
    g_records_flow = nullptr;
    EXPECT_EQ(rc, -1) << "the launcher did not start the game";
    ASSERT_EQ(flow.step, kRecordsClickCount) << flow.clicks;

    // What the Settings page showed.
    const std::set<std::string>& shown = flow.on_settings;
    EXPECT_TRUE(shown.count("Window size")) << flow.clicks;
    EXPECT_FALSE(shown.count("##window_scale"));
    EXPECT_FALSE(shown.count("##filter"));
    EXPECT_TRUE(shown.count("LOCALIZATION"));
    EXPECT_TRUE(shown.count("Language"));
    // The mod runtime heard of the netplay pages and of leaving them.
    EXPECT_EQ(flow.lobby_on_netplay, 1);
    EXPECT_EQ(flow.lobby_after, 0);

    // What the launcher handed back.
    EXPECT_EQ(cfg.language, "jp");
    EXPECT_EQ(g_video_win_w, 1280);
    EXPECT_EQ(cfg.deadzone[0], 3276);  // 10 percent, for both sticks
    EXPECT_EQ(cfg.deadzone[1], 3276);
    EXPECT_EQ(cfg.pad_mode[0], 2);  // the keyboard's digital pad
    EXPECT_EQ(cfg.pad_mode[1], 1);  // the gamepad's analog one
    const TessaryV4::UserSettings saved = TessaryV4::load_user_settings(dir / "settings.toml");
    EXPECT_EQ(saved.language, "jp");
    EXPECT_EQ(saved.window_width, 1280u);
    EXPECT_EQ(saved.player_deadzone[1], 3276u);
    EXPECT_EQ(saved.pad_mode[1], 1);
    g_video_win_w = 0;
}

}  // namespace

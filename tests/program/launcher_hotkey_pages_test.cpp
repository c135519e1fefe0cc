// The launcher's two pages that show host keys, as a player sees them in
// the window of this game: the Settings page's hotkeys (with the scanlines
// key among them) and the controller page's host shortcuts show the same
// keys; a key the player binds on the controller page with real X input is
// the one the Settings page then shows, and the one config.ini holds.

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/precondition.h"
#include "common/xvfb.h"
#include "host/host_test_util.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_display.h"
#include "launcher/launcher_imgui_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_records.h"
#include "program/launcher_game_info.h"

namespace {

namespace fs = std::filesystem;

// What each page drew in its last frames, and the player's steps.
struct HotkeyPagesFlow {
    LauncherModel* model = nullptr;
    LauncherPlatform* platform = nullptr;
    std::string display;
    int step = 0;  // 0 Settings, 1 controller page, 2 click Rewind's key, 3 press F5, 4 controller again, 5
                   // Settings again
    int frames = 0;
    std::vector<std::string> settings_buttons, controller_buttons, settings_after, controller_after;
    std::vector<std::string> shortcut_rows;  // the controller page's shortcut labels, in order
    bool clicked = false;
};
HotkeyPagesFlow* g_pages = nullptr;

void pages_probe(const LauncherUiProbeItem& item) {
    HotkeyPagesFlow& f = *g_pages;
    const std::string label = item.label;
    auto record = [&](std::vector<std::string>& into) {
        if (item.kind == 0) into.push_back(label.substr(0, label.find("##")));
    };
    switch (f.step) {
        case 0:
            record(f.settings_buttons);
            break;
        case 1:
            record(f.controller_buttons);
            if (item.kind == 3) f.shortcut_rows.push_back(label);
            break;
        case 2:
            // Rewind's keyboard cell on the controller page reads F8.
            if (!f.clicked && item.kind == 0 && label == "F8" && ++f.frames > 3) {
                f.clicked = true;
                int wx = 0, wy = 0;
                SDL_GetWindowPosition(f.platform->window, &wx, &wy);
                const float r = f.platform->pixel_ratio > 0.0f ? f.platform->pixel_ratio : 1.0f;
                const std::string cmd = "DISPLAY=" + f.display + " /usr/bin/xdotool mousemove " +
                                        std::to_string(wx + int((item.x + item.w * 0.5f) * r)) + " " +
                                        std::to_string(wy + int((item.y + item.h * 0.5f) * r)) + " click 1";
                EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
            }
            // Listening: the player presses F5.
            if (f.clicked && item.kind == 0 && label.rfind("[ key... ]", 0) == 0) {
                f.step = 3;
                const std::string cmd = "DISPLAY=" + f.display + " /usr/bin/xdotool key F5";
                EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
            }
            break;
        case 4:
            record(f.controller_after);
            break;
        case 5:
            record(f.settings_after);
            break;
        default:
            break;
    }
}

// Runs the window for `frames` frames on `view`.
int run_frames(LauncherPlatform& platform, LauncherModel* model, const LauncherTheme& theme, int view,
               int frames) {
    launcher_model_set_view(model, view);
    model->exit_request = 0;
    platform.quit_requested = false;
    setenv("LNG_SMOKE_FRAMES", std::to_string(frames).c_str(), 1);
    return launcher_backend_run(&platform, model, &theme);
}

bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(LauncherHotkeyPages, BothPagesShowAndBindTheSameHostKeys) {
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool is not installed");
    // Tall enough for the whole controller page, shortcuts included.
    test_common::Xvfb x("1600x1500x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    // The window opens SDL on this server; SDL is shut before the server
    // goes, so no later test in this process talks to a display that is gone.
    struct SdlOff {
        ~SdlOff() { SDL_Quit(); }
    } sdl_off;
    host_test::ScratchDir dir;
    const fs::path cwd = fs::current_path();
    const char* old_display = std::getenv("DISPLAY");
    const std::string saved_display = old_display ? old_display : "";
    setenv("DISPLAY", x.display().c_str(), 1);
    fs::current_path(dir.path());

    DoderoLauncherCGameInfo info{};
    ae_fill_psx_launcher_game_info(&info, "Skyrend", "", 2, true, false, 1, nullptr, 0, false);
    DoderoLauncherCSettings settings{};
    LauncherModel model;
    launcher_model_init(&model, &settings, &info, nullptr);
    const std::string config = (dir / "config.ini").string();
    launcher_binds_load(&model, config.c_str(), (dir / "keybinds.ini").c_str());

    LauncherPlatform platform{};
    ASSERT_EQ(launcher_platform_open(&platform, "Hotkey pages", 1100, 1400), 1);
    LauncherTheme theme{};
    launcher_theme_by_name(&theme, "psx");
    HotkeyPagesFlow flow;
    flow.model = &model;
    flow.platform = &platform;
    flow.display = x.display();
    g_pages = &flow;
    launcher_ui_set_probe(pages_probe);

    run_frames(platform, &model, theme, kViewSettings, 6);
    flow.step = 1;
    run_frames(platform, &model, theme, kViewController, 6);
    // The player clicks Rewind's key on the controller page and presses F5.
    flow.step = 2;
    run_frames(platform, &model, theme, kViewController, 120);
    EXPECT_EQ(flow.step, 3) << "the key cell did not listen";
    flow.step = 4;
    run_frames(platform, &model, theme, kViewController, 6);
    flow.step = 5;
    run_frames(platform, &model, theme, kViewSettings, 6);
    launcher_ui_set_probe(nullptr);
    g_pages = nullptr;
    launcher_platform_close(&platform);
    unsetenv("LNG_SMOKE_FRAMES");
    fs::current_path(cwd);
    if (old_display)
        setenv("DISPLAY", saved_display.c_str(), 1);
    else
        unsetenv("DISPLAY");

    // The game's default keys: rewind, save states, fast forward (held and
    // latched) on both pages, and the scanlines key on the hotkeys page.
    for (const char* k : {"F8", "F7", "Tab", "F9"}) {
        EXPECT_TRUE(has(flow.settings_buttons, k)) << k;
        EXPECT_TRUE(has(flow.controller_buttons, k)) << k;
    }
    EXPECT_TRUE(has(flow.settings_buttons, "F6"));
    EXPECT_TRUE(flow.clicked);
    // Rewind is F5 now, on both pages and in config.ini.
    EXPECT_TRUE(has(flow.controller_after, "F5"));
    EXPECT_FALSE(has(flow.controller_after, "F8"));
    EXPECT_TRUE(has(flow.settings_after, "F5"));
    EXPECT_FALSE(has(flow.settings_after, "F8"));
    EXPECT_NE(host_test::read_file(config).find("Rewind = F5"), std::string::npos)
        << host_test::read_file(config);
}

}  // namespace

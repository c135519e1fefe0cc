// Binding capture in the real frame loop on a private X server, driven by
// real X input (xdotool): a click on a keyboard slot starts the capture, a
// click on another button while it listens binds the mouse button and never
// reaches the interface, and pressing Shift alone binds Shift.

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bind_controls.h"
#include "common/precondition.h"
#include "common/xvfb.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui_internal.h"
#include "launcher/launcher_platform.h"
#include "launcher/psx_binds.h"
#include "ui_harness.h"

namespace {

using bind_controls::kCircle;
using bind_controls::kCross;

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool seen = false;
};

struct CaptureScript {
    LauncherPlatform* platform = nullptr;
    LauncherModel* model = nullptr;
    Rect cross, reset;
    int stage = 0;
    int wait = 0;
    bool capture_seen = false;
    int mouse_code = 0;
};
CaptureScript* g_capture_script = nullptr;

void xdo(const std::string& args) {
    const std::string cmd = "xdotool " + args;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

void xclick(const Rect& r) {
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(g_capture_script->platform->window, &wx, &wy);
    const float ratio =
        g_capture_script->platform->pixel_ratio > 0.0f ? g_capture_script->platform->pixel_ratio : 1.0f;
    xdo("mousemove " + std::to_string(wx + static_cast<int>((r.x + r.w * 0.5f) * ratio)) + " " +
        std::to_string(wy + static_cast<int>((r.y + r.h * 0.5f) * ratio)) + " click 1");
}

// One step per frame, paced by the Save Profile button each frame draws.
void step() {
    CaptureScript& s = *g_capture_script;
    LauncherModel* m = s.model;
    switch (s.stage) {
        case 0:
            // Containers settle their heights over the first frames.
            if (s.cross.seen && s.reset.seen && ++s.wait > 10) {
                xclick(s.cross);
                s.stage = 1;
            }
            break;
        case 1:
            if (m->capture_active) {
                s.capture_seen = true;
                xclick(s.reset);  // taken by the capture as mouse button 1
                s.stage = 2;
            }
            break;
        case 2:
            if (!m->capture_active) {
                s.mouse_code = lmk_psx_binds_get_slot("keybinds.ini", 0, kCross, 0);
                xclick(s.cross);
                s.stage = 3;
            }
            break;
        case 3:
            if (m->capture_active) {
                xdo("key shift");
                s.stage = 4;
            }
            break;
        case 4:
            if (!m->capture_active) m->exit_request = 2;
            break;
        default:
            break;
    }
}

void probe(const LauncherUiProbeItem& item) {
    if (g_capture_script == nullptr || item.kind != 0) return;
    const std::string label = item.label;
    const bool cross = label.size() > 5 && label.compare(label.size() - 5, 5, "##6_0") == 0;
    Rect* r = cross                          ? &g_capture_script->cross
              : label == "Reset to Defaults" ? &g_capture_script->reset
                                             : nullptr;
    if (r != nullptr) *r = {item.x, item.y, item.w, item.h, true};
    if (label == "Save Profile") step();
}

TEST(LauncherCaptureRun, RealKeysAndClicksGoToTheListeningCapture) {
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool is not installed");
    test_common::Xvfb* x = test_common::shared_x_server();
    ASSERT_TRUE(x != nullptr && x->ok());
    setenv("LNG_SMOKE_FRAMES", "300", 1);
    LauncherPlatform platform{};
    ASSERT_EQ(launcher_platform_open(&platform, "Launcher capture test", 1100, 900), 1);
    LauncherTheme theme{};
    launcher_theme_by_name(&theme, "psx");
    ui_test::PsxModel pm;
    LauncherModel* m = pm.model.get();
    launcher_binds_load(m, nullptr, nullptr);
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    launcher_binds_set_button_slot(m, 1, kCircle, 0, SDL_SCANCODE_K);
    m->view = kViewController;

    CaptureScript script;
    script.platform = &platform;
    script.model = m;
    g_capture_script = &script;
    launcher_ui_set_probe(probe);
    launcher_backend_run(&platform, m, &theme);
    launcher_ui_set_probe(nullptr);
    g_capture_script = nullptr;
    launcher_platform_close(&platform);
    unsetenv("LNG_SMOKE_FRAMES");

    EXPECT_TRUE(script.capture_seen);
    EXPECT_EQ(script.stage, 4);
    // The click while the capture listened bound the mouse's left button.
    EXPECT_EQ(script.mouse_code, 512 + 1);
    EXPECT_EQ(lmk_psx_binds_get_slot("keybinds.ini", 0, kCross, 0), SDL_SCANCODE_LSHIFT);
    // Reset to Defaults never ran: Circle keeps its own key.
    EXPECT_EQ(lmk_psx_binds_get_slot("keybinds.ini", 0, kCircle, 0), SDL_SCANCODE_K);
}

}  // namespace

// The 3D camera keys of a camera mod: a stand-in mod provider whose feature
// takes live camera input (the game's own mod runtime has none). The
// binding editor shows the camera section only for the first player while
// such a feature is enabled; the features page points to it; and in the
// real frame loop on a private X server, real clicks and keys (xdotool) go
// from the features page to the section, start a camera capture and end it.

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/precondition.h"
#include "common/xvfb.h"
#include "launcher/launcher_imgui_controls.h"
#include "launcher/launcher_imgui_internal.h"
#include "launcher/launcher_platform.h"
#include "ui_harness.h"

namespace {

using ui_test::Headless;
using ui_test::PsxModel;

// The stand-in catalogue: features in provider order.
std::vector<DoderoLauncherCModFeature> g_camera_features;

// Draws the launcher's pages over a mod catalogue held in g_camera_features, whose entries this
// function builds and the cam_ callbacks hand to the model. The CameraKeys tests draw single
// frames and search the recorded items, where kind 0 is a button and kind 3 a text. The frame loop
// test opens a window instead, and flow_probe moves a CameraFlow from step to step by sending
// xdotool input. The callbacks ignore their context pointer and the probe has none, so both work
// on globals that must be set before a frame is drawn.
DoderoLauncherCModFeature camera_feature(const char* id, bool camera, bool enabled) {
    DoderoLauncherCModFeature f{};
    std::snprintf(f.id, sizeof f.id, "%s", id);
    std::snprintf(f.package_id, sizeof f.package_id, "%s", "voxel-view");
    std::snprintf(f.name, sizeof f.name, "%s", id);
    f.camera_controls = camera ? 1 : 0;
    f.enabled = enabled ? 1 : 0;
    return f;
}

// Reads the catalogue at call time, so a test can change the vector between frames without
// touching the provider.
int cam_count(void*) { return static_cast<int>(g_camera_features.size()); }
int cam_get(void*, int i, DoderoLauncherCModFeature* out) {
    // An index outside the catalogue returns 0 and leaves out untouched.
    if (i < 0 || i >= static_cast<int>(g_camera_features.size())) return 0;
    *out = g_camera_features[static_cast<std::size_t>(i)];
    return 1;
}
int cam_option_get(void*, const char*, const char*, int, DoderoLauncherCModOption*) { return 0; }
// Reports success but changes nothing; a feature's enabled flag changes only when a test writes it
// in the catalogue.
int cam_enable(void*, const char*, const char*, int) { return 1; }
int cam_set_option(void*, const char*, const char*, const char*, const char*) { return 1; }

// A PlayStation model with a verified disc over the stand-in provider.
struct CameraMods {
    CameraMods() {
        provider.feature_count = cam_count;
        provider.feature_get = cam_get;
        provider.feature_option_get = cam_option_get;
        provider.feature_enable = cam_enable;
        provider.feature_set_option = cam_set_option;
        m = pm.model.get();
        // The model keeps a pointer into this object, so a CameraMods must not be copied or moved
        // while its model is in use.
        m->mod_provider = &provider;
        pm.ready_disc();
    }
    // The catalogue is global and would otherwise carry its features into the next test.
    ~CameraMods() { g_camera_features.clear(); }
    PsxModel pm;
    LauncherModel* m = nullptr;
    DoderoLauncherCModProvider provider{};
};

class CameraKeys : public ::testing::Test, protected CameraMods {
protected:
    // Returns the drawing code instead of running it, because frame() takes a callable. It reads m
    // when it is called, so changes to the model made between frames take effect. This one draws
    // the binding editor alone; whole() draws the full interface, which a test needs when a click
    // switches pages.
    auto config_view() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration);
            draw_controller_config_view(m, ui.theme);
            ImGui::End();
        };
    }
    auto whole() {
        return [this] { draw_ui(m, ui.theme, 1280.0f); };
    }

    Headless ui{1280.0f, 1400.0f};
};

TEST_F(CameraKeys, SectionOnlyForTheFirstPlayerWhileACameraFeatureIsOn) {
    // Most rows change one condition of the first row, so a wrong result points at that condition.
    const struct {
        const char* what;
        std::vector<DoderoLauncherCModFeature> features;
        int player;
        // False takes feature_get away while feature_count still reports a feature, so the section
        // must not rely on the count alone.
        bool slots;
        bool shown;
    } cases[] = {
        {"enabled camera feature", {camera_feature("look", true, true)}, 0, true, true},
        {"camera feature turned off", {camera_feature("look", true, false)}, 0, true, false},
        {"enabled feature without camera input", {camera_feature("hud", false, true)}, 0, true, false},
        {"second player", {camera_feature("look", true, true)}, 1, true, false},
        {"a later feature counts",
         {camera_feature("hud", false, true), camera_feature("look", true, true)},
         0,
         true,
         true},
        {"provider without feature slots", {camera_feature("look", true, true)}, 0, false, false},
    };
    for (const auto& c : cases) {
        // The model and provider live through the whole loop, so every row sets all three inputs
        // again.
        g_camera_features = c.features;
        m->config_player = c.player;
        provider.feature_get = c.slots ? cam_get : nullptr;
        ui.frame(config_view());
        EXPECT_EQ(ui.find(3, "3D CAMERA") != nullptr, c.shown) << c.what;
        EXPECT_EQ(ui.find(0, "Reset Camera Bindings") != nullptr, c.shown) << c.what;
        if (!c.shown) continue;
        EXPECT_NE(ui.find(3,
                          "Active while the enabled Voxel mod is running. Right-stick look is the gamepad "
                          "default; keyboard actions use the numpad."),
                  nullptr);
        // Twelve actions, each with its key button and its gamepad default.
        int keys = 0;
        // All key buttons share one label, so they are counted here instead of looked up with
        // find().
        for (const auto& p : ui.items)
            if (p.kind == 0 && p.label == "##camkey") ++keys;
        EXPECT_EQ(keys, 12) << c.what;
        for (const char* text : {"Look up", "Roll right", "Sprites larger", "Toggle Voxel 3D",
                                 "Right stick up", "Right stick right", "-"})
            EXPECT_NE(ui.find(3, text), nullptr) << text;
    }
}

TEST_F(CameraKeys, AKeyButtonListensForThatAction) {
    g_camera_features = {camera_feature("look", true, true)};
    m->config_player = 0;
    for (int i = 0; i < 4; ++i) ui.frame(config_view());  // the sections learn their heights
    std::vector<ui_test::Probed> keys;
    for (const auto& p : ui.items)
        if (p.kind == 0 && p.label == "##camkey") keys.push_back(p);
    // Stops the test here if the count is off, since keys[2] is read below.
    ASSERT_EQ(keys.size(), 12u);
    EXPECT_EQ(ui.find(3, "Listening... (Esc cancels, Backspace unbinds)"), nullptr);

    // A click on the third action's key (Look left).
    ImGuiIO& io = ImGui::GetIO();
    // ImGui reports a button click on release over the button that was pressed, so moving,
    // pressing and releasing each get a frame of their own.
    io.MousePos = ImVec2(keys[2].x + keys[2].w * 0.5f, keys[2].y + keys[2].h * 0.5f);
    ui.frame(config_view());
    io.MouseDown[0] = true;
    ui.frame(config_view());
    io.MouseDown[0] = false;
    ui.frame(config_view());
    EXPECT_TRUE(m->camera_capture_active);
    // Indices start at 0, so the third action is 2.
    EXPECT_EQ(m->camera_capture_index, 2);
    // The frame that took the click had already submitted the old label; the prompt needs one
    // more.
    ui.frame(config_view());
    EXPECT_NE(ui.find(0, "[ press a key... ]##camkey"), nullptr);
    EXPECT_NE(ui.find(3, "Listening... (Esc cancels, Backspace unbinds)"), nullptr);
}

TEST_F(CameraKeys, FeaturesPagePointsToTheCameraKeys) {
    m->view = kViewMods;
    // Starts on another player, so the check for player 0 after the click proves that the button
    // switched it.
    m->config_player = 3;
    g_camera_features = {camera_feature("look", true, false)};
    ui.frame(whole());
    ui.frame(whole());
    EXPECT_NE(ui.find(3, "3D camera controls"), nullptr);
    EXPECT_NE(ui.find(3, "Enable this feature to expose its camera bindings on the Controller page."),
              nullptr);
    EXPECT_EQ(ui.find(0, "Review Camera Bindings"), nullptr);

    g_camera_features[0].enabled = 1;
    ui.frame(whole());
    EXPECT_NE(ui.find(3,
                      "This mod adds live camera input. Review the current right-stick and keyboard bindings "
                      "before playing."),
              nullptr);
    ASSERT_TRUE(ui.click(0, "Review Camera Bindings", whole()));
    EXPECT_EQ(m->view, kViewController);
    EXPECT_EQ(m->config_player, 0);
    ui.frame(whole());
    EXPECT_NE(ui.find(3, "3D CAMERA"), nullptr);

    // A feature without camera input says nothing of it.
    g_camera_features[0].camera_controls = 0;
    // The click above left the model on the controller page. The feature is still enabled here, so
    // the missing text is down to camera_controls alone.
    m->view = kViewMods;
    ui.frame(whole());
    EXPECT_EQ(ui.find(3, "3D camera controls"), nullptr);
}

// The real frame loop: the player goes from the features page to the camera
// keys with real clicks, starts a capture and ends it with Escape.
struct CameraFlow {
    LauncherPlatform* platform = nullptr;
    LauncherModel* model = nullptr;
    // 0 waits on the features page, 1 on the camera table, 2 for the capture to listen and 3 for
    // it to end. flow_probe only moves it forward.
    int step = 0;
    // Counts how often the awaited button was drawn before it is clicked, which gives the layout
    // time to come to rest.
    int wait = 0;
    // Key buttons seen so far in the current frame's table.
    int key_rows = 0;
    bool listened = false;
    bool prompt_seen = false;
};
// Must point at a live flow for as long as flow_probe is installed, because the probe uses it
// without a null check.
CameraFlow* g_flow = nullptr;

// Blocks until xdotool has exited, so the input is sent before the frame goes on. A failure is
// recorded but does not stop the loop.
void flow_xdo(const std::string& args) {
    const std::string cmd = "xdotool " + args;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Turns the item's centre into screen pixels: window position plus centre times pixel ratio. With
// the window at x 100, an item at 40 that is 20 wide and a ratio of 2, the pointer goes to 100 +
// 50 * 2 = 200. A ratio of zero or less counts as 1.
void flow_click(const LauncherUiProbeItem& item) {
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(g_flow->platform->window, &wx, &wy);
    const float ratio = g_flow->platform->pixel_ratio > 0.0f ? g_flow->platform->pixel_ratio : 1.0f;
    flow_xdo("mousemove " + std::to_string(wx + static_cast<int>((item.x + item.w * 0.5f) * ratio)) + " " +
             std::to_string(wy + static_cast<int>((item.y + item.h * 0.5f) * ratio)) + " click 1");
}

void flow_probe(const LauncherUiProbeItem& item) {
    CameraFlow& f = *g_flow;
    const std::string label = item.label;
    if (item.kind == 3 && label == "Listening... (Esc cancels, Backspace unbinds)") f.prompt_seen = true;
    // The prompt is a text, so it has to be checked before everything but buttons is dropped here.
    if (item.kind != 0) return;
    switch (f.step) {
        case 0:  // the features page, once it has settled
            // The counter moves only when the label matches, so the click goes out on the sixth
            // draw of the button.
            if (label == "Review Camera Bindings" && ++f.wait > 5) {
                flow_click(item);
                f.step = 1, f.wait = 0;
            }
            break;
        case 1:  // the second key button of the camera table (Look down)
            // key_rows grows with every key button but equals 2 for just one of them per frame, so
            // wait rises once per frame and the click comes on the sixth.
            if (label == "##camkey" && ++f.key_rows == 2 && ++f.wait > 5) {
                flow_click(item);
                f.step = 2;
            }
            break;
        case 2:
            // Waits for the prompt label as well as the flag, so Escape is sent only once a frame
            // has drawn the listening state.
            if (f.model->camera_capture_active && label == "[ press a key... ]##camkey") {
                f.listened = f.model->camera_capture_index == 1;
                flow_xdo("key Escape");
                // Moving on at once keeps later items of the same frame from sending Escape again.
                f.step = 3;
            }
            break;
        case 3:
            if (!f.model->camera_capture_active) f.model->exit_request = 2;
            break;
        default:
            break;
    }
    if (label == "Reset Camera Bindings") f.key_rows = 0;  // a new frame's table follows
}

TEST(CameraKeysRun, RealClicksAndEscapeInTheFrameLoop) {
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool is not installed");
    test_common::Xvfb* x = test_common::shared_x_server();
    ASSERT_TRUE(x != nullptr && x->ok());
    setenv("LNG_SMOKE_FRAMES", "600", 1);  // a stuck flow ends the window
    LauncherPlatform platform{};
    ASSERT_EQ(launcher_platform_open(&platform, "Launcher camera test", 1100, 900), 1);
    LauncherTheme theme{};
    launcher_theme_by_name(&theme, "psx");
    CameraMods mods;
    LauncherModel* m = mods.m;
    g_camera_features = {camera_feature("look", true, true)};
    m->view = kViewMods;
    CameraFlow flow;
    flow.platform = &platform;
    flow.model = m;
    g_flow = &flow;
    launcher_ui_set_probe(flow_probe);
    launcher_backend_run(&platform, m, &theme);
    // The probe goes before g_flow is cleared, so no call can find the pointer null.
    launcher_ui_set_probe(nullptr);
    g_flow = nullptr;
    launcher_platform_close(&platform);
    unsetenv("LNG_SMOKE_FRAMES");

    // Step 3 together with an exit request of 2 shows that the flow ended the loop itself and not
    // the frame limit.
    EXPECT_EQ(flow.step, 3);
    EXPECT_TRUE(flow.listened);
    EXPECT_TRUE(flow.prompt_seen);
    EXPECT_FALSE(m->camera_capture_active);
    EXPECT_EQ(m->view, kViewController);
    EXPECT_EQ(m->exit_request, 2);
}

}  // namespace

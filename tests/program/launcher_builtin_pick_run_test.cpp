// A first-time player on a desktop without a dialog program: the launcher
// runs for real in a window on a private X server with PATH holding no
// zenity, the player opens the built-in browser from the game panel, types
// the folder, picks a made .cue disc and confirms with real X input
// (xdotool); the game panel then shows the disc's front cover, the counter,
// the verified verdict and its serial, as the program's own disc check
// judged it.

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/precondition.h"
#include "common/xvfb.h"
#include "host/host_test_util.h"
#include "launcher/launcher_imgui_game.h"
#include "launcher/launcher_imgui_pick.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "program/launcher_game_info.h"
#include "program/launcher_media_checks.h"

namespace {

namespace fs = std::filesystem;

// A one-colour TGA picture of w x h (stb_image reads it whatever its name).
void write_tga(const fs::path& p, int w, int h) {
    std::ofstream out(p, std::ios::binary);
    const unsigned char header[18] = {
        0, 0,  2, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<unsigned char>(w), 0, static_cast<unsigned char>(h),
        0, 32, 8};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    for (int i = 0; i < w * h; ++i) out.write("\x20\x40\x80\xff", 4);
}

struct Flow {
    LauncherPlatform* platform = nullptr;
    LauncherModel* model = nullptr;
    std::string folder, cue;
    int step = 0;  // 0 open the browser, 1 type the folder, 2 pick the file, 3 confirm, 4 watch the panel
    int wait = 0;
    int typing = 0;  // the steps of typing the folder done so far
    bool saw_counter = false, saw_verified = false, saw_serial = false;
    int front_width = 0;  // width of the cover shown first
};
Flow* g_flow = nullptr;

void xdo(const std::string& args) {
    const std::string cmd = "/usr/bin/xdotool " + args;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

void xclick(const LauncherUiProbeItem& item) {
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(g_flow->platform->window, &wx, &wy);
    const float ratio = g_flow->platform->pixel_ratio > 0.0f ? g_flow->platform->pixel_ratio : 1.0f;
    xdo("mousemove " + std::to_string(wx + static_cast<int>((item.x + item.w * 0.5f) * ratio)) + " " +
        std::to_string(wy + static_cast<int>((item.y + item.h * 0.5f) * ratio)) + " click 1");
}

void probe(const LauncherUiProbeItem& item) {
    Flow& f = *g_flow;
    const std::string label = item.label;
    // A new window settles in its first frames; act on the third sighting.
    auto ready = [&](int kind, const std::string& want) {
        return item.kind == kind && label == want && item.enabled && ++f.wait >= 3;
    };
    switch (f.step) {
        case 0:
            if (ready(0, "Browse For Disc (built-in)")) {
                xclick(item);
                f.step = 1, f.wait = 0;
            }
            break;
        case 1:
            // ImGui reads key states once a frame, so a press and its
            // release go to different frames; typed characters are queued.
            if (item.kind == 0 && label == "##builtin_picker_directory" && ++f.wait >= 3) {
                switch (f.typing++) {
                    case 0:
                        xclick(item);
                        break;
                    case 1:
                        xdo("keydown ctrl+a");
                        break;
                    case 2:
                        xdo("keyup ctrl+a");
                        break;
                    case 3:
                        xdo("type --delay 2 '" + f.folder + "'");
                        break;
                    case 4:
                        xdo("keydown Return");
                        break;
                    default:
                        xdo("keyup Return");
                        f.step = 2;
                        break;
                }
                f.wait = 0;
            }
            break;
        case 2:
            if (ready(0, "skyrend.cue##" + f.cue)) {
                xclick(item);
                f.step = 3, f.wait = 0;
            }
            break;
        case 3:
            if (g_picker.selected == f.cue && ready(0, "Use selected file")) {
                xclick(item);
                f.step = 4, f.wait = 0;
            }
            break;
        default:
            if (item.kind == 3 && label == "1 / 2") {
                f.saw_counter = true;
                const LauncherTexture* first = cover_art_texture(0);
                f.front_width = first != nullptr && first->id != 0 ? first->width : 0;
            }
            if (item.kind == 3 && label == "Disc verified") f.saw_verified = true;
            if (item.kind == 3 && label == "SLUS-12345") f.saw_serial = true;
            if (f.saw_counter && f.saw_verified && f.saw_serial) f.model->exit_request = 2;
            break;
    }
}

TEST(LauncherBuiltinPickRun, ChoosesADiscWithoutADesktopPickerAndShowsItsCover) {
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool is not installed");
    test_common::Xvfb* x = test_common::shared_x_server();
    ASSERT_TRUE(x != nullptr && x->ok());
    host_test::ScratchDir dir;
    const fs::path discs = dir / "my discs";
    fs::create_directories(discs);
    const fs::path cue = host_test::make_quick_disc(discs, "skyrend", "SLUS_123.45");
    ASSERT_FALSE(cue.empty());
    const fs::path art = dir / "art" / "SLUS-12345";
    fs::create_directories(art);
    write_tga(art / "back.png", 24, 32);
    write_tga(art / "front.png", 30, 40);
    fs::create_directories(dir / "home");

    const char* old_path = std::getenv("PATH");
    const char* old_home = std::getenv("HOME");
    const std::string saved_path = old_path ? old_path : "", saved_home = old_home ? old_home : "";
    setenv("PATH", (dir / "empty").c_str(), 1);  // no zenity, no kdialog
    setenv("HOME", (dir / "home").c_str(), 1);
    for (const char* v : {"LNG_SCRIPT", "LNG_FORCE_SCALE", "DODERO_DISC_HINT", "DODERO_APPIMAGE_PATH"})
        unsetenv(v);
    setenv("LNG_SMOKE_FRAMES", "600", 1);
    g_lnch_exe_dir = dir.path();
    g_lnch_expected_serial = "SLUS-12345";
    g_lnch_has_crc = false;
    g_lnch_netplay_available = false;
    g_native_picker_failed = false;

    DoderoLauncherCGameInfo info{};
    ae_fill_psx_launcher_game_info(&info, "Skyrend: Ironveil", "(USA)", 1, false, false, 1, nullptr, 0,
                                   false);
    DoderoLauncherCSettings settings{};
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), &settings, &info, nullptr);
    const std::string art_root = (dir / "art").string();
    model->artwork_dir = art_root.c_str();
    ASSERT_FALSE(model->rom_loaded);

    LauncherPlatform platform{};
    ASSERT_EQ(launcher_platform_open(&platform, "Launcher pick test", 1200, 1000), 1);
    LauncherTheme theme{};
    launcher_theme_by_name(&theme, "psx");
    Flow flow;
    flow.platform = &platform;
    flow.model = model.get();
    flow.folder = discs.string();
    flow.cue = cue.string();
    g_flow = &flow;
    launcher_ui_set_probe(probe);
    const int result = launcher_backend_run(&platform, model.get(), &theme);
    launcher_ui_set_probe(nullptr);
    g_flow = nullptr;
    launcher_platform_close(&platform);
    setenv("PATH", saved_path.c_str(), 1);
    setenv("HOME", saved_home.c_str(), 1);
    unsetenv("LNG_SMOKE_FRAMES");
    g_lnch_exe_dir.clear();
    g_lnch_expected_serial.clear();

    EXPECT_EQ(result, 2);
    // Where the flow stopped: the folder the picker lists and the file it holds.
    EXPECT_EQ(flow.step, 4) << "folder field \"" << g_picker.folder << "\", selected \"" << g_picker.selected
                            << "\", typing step " << flow.typing;
    EXPECT_STREQ(model->rom_path, cue.c_str());
    EXPECT_TRUE(flow.saw_verified);
    EXPECT_TRUE(flow.saw_serial);
    EXPECT_TRUE(flow.saw_counter);
    EXPECT_EQ(flow.front_width, 30);  // front.png, though back.png sorts first by name
    EXPECT_EQ(model->disc_check.verdict, 1);
    EXPECT_STREQ(model->disc_check.serial, "SLUS-12345");
}

}  // namespace

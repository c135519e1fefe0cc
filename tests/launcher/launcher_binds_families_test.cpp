// The binding editor's branches for the other console families: the SNES
// gamepad list in config.ini, the N64 shared keyboard device, the Game Boy's
// single player, the NES camera keys and light gun, and the Genesis labels.
// Each test runs in a scratch folder that is also the working folder (the
// two-player keyboard file lies there).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "binds_test_util.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_ini.h"

namespace {

using namespace binds_test;

struct Families : ::testing::Test {
    test_common::TempDir dir{"binds_families"};
    fs::path old_cwd = fs::current_path();
    std::string config = (dir.path() / "config.ini").string();
    LauncherModel model{};
    void SetUp() override { fs::current_path(dir.path()); }
    void TearDown() override { fs::current_path(old_cwd); }
    void load(const char* family, const char* binds) {
        std::strcpy(model.system.system_id, family);
        launcher_binds_load(&model, config.c_str(), binds);
    }
    std::string controls() {
        for (const std::string& line : split(read_file(config)))
            if (line.rfind("Controls = ", 0) == 0) return line.substr(11);
        return "";
    }
    static std::vector<std::string> split(const std::string& text) {
        std::vector<std::string> out;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t nl = text.find('\n', pos);
            if (nl == std::string::npos) nl = text.size();
            out.push_back(text.substr(pos, nl - pos));
            pos = nl + 1;
        }
        return out;
    }
};

TEST_F(Families, SnesGamepadList) {
    load("snes", nullptr);
    model.players[0].source_kind = 2;
    // Page button 4 is A; SDL button 0 (south) writes the token "A" in the
    // seventh position of the default list.
    launcher_binds_set_pad_button(&model, 1, 4, 1, 0, 0);
    EXPECT_EQ(controls(), "DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, A, Y, X, Lb, Rb");
    EXPECT_STREQ(model.players[0].pad_source_label[4], "A");
    // L to the right trigger with a negative sign changes nothing.
    launcher_binds_set_pad_button(&model, 1, 8, 2, 5, -1);
    EXPECT_EQ(controls(), "DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, A, Y, X, Lb, Rb");
    // Four tokens change only the d-pad.
    launcher_ini_kv_write(config.c_str(), "GamepadMap", "Controls", "Up1, Dn1, Lf1, Rt1");
    launcher_binds_refresh(&model);
    EXPECT_STREQ(model.players[0].pad_source_label[0], "Up1");
    EXPECT_STREQ(model.players[0].pad_source_label[10], "Start");   // page Start: list position 5
    EXPECT_STREQ(model.players[0].pad_source_label[8], "L1");       // Lb
    EXPECT_EQ(launcher_binds_snes_profile_exists(&model, 1), 0);   // no pad key
    // The keyboard side: page button A is the keyboard file's "a".
    launcher_binds_set_button(&model, 2, 4, 44);
    EXPECT_NE(read_file(dir.path() / "keybinds.ini").find("[player2]\na       = Space\n"), std::string::npos);
    EXPECT_STREQ(model.players[1].key_label[4], "Space");
}

TEST_F(Families, N64KeyboardIsSharedAndGameBoyHasOnePlayer) {
    const std::string cfg = (dir.path() / "input.cfg").string();
    load("n64", cfg.c_str());
    launcher_binds_set_button(&model, 3, 0, 44);
    for (int p = 0; p < 8; ++p) EXPECT_STREQ(model.players[p].key_label[0], "Space") << p;
    EXPECT_NE(read_file(cfg).find("kb.A.0=key:44\n"), std::string::npos);

    const std::string prefs = (dir.path() / "runtime_prefs.ini").string();
    LauncherModel gb{};
    std::strcpy(gb.system.system_id, "gb");
    launcher_binds_load(&gb, config.c_str(), prefs.c_str());
    launcher_binds_set_button(&gb, 2, 0, 9);
    launcher_binds_reset_player(&gb, 2);
    EXPECT_FALSE(fs::exists(prefs));
    launcher_binds_set_button_slot(&gb, 1, 0, 1, 9);
    EXPECT_STREQ(gb.players[0].alt_key_label[0], "F");
}

// Saving an N64 gamepad without a usable name stores the same fallback
// name as the PlayStation editor: the last eight digits of its identity.
TEST_F(Families, N64GamepadSaveNamesAnUnnamedPadByItsIdentity) {
    const std::string cfg = (dir.path() / "input.cfg").string();
    load("n64", cfg.c_str());
    LauncherPlayer& p = model.players[0];
    p.source_kind = 2;
    std::strcpy(p.pad_key, "030000005e0400008e02000010010000");
    std::strcpy(p.pad_label, "Gamepad");
    p.deadzone = 20;
    launcher_binds_save_n64_gamepad(&model, 1);
    EXPECT_STREQ(p.pad_label, "Controller \xE2\x80\xA6" "10010000");
    EXPECT_NE(read_file(dir.path() / "input.ini")
                  .find("030000005e0400008e02000010010000 = Controller \xE2\x80\xA6" "10010000\n"),
              std::string::npos);
}

TEST_F(Families, NesCameraAndLightGun) {
    const std::string ini = (dir.path() / "keybinds.ini").string();
    load("nes", ini.c_str());
    EXPECT_STREQ(model.camera_label[11], "Keypad 0");
    launcher_binds_set_camera(&model, 11, 44);
    EXPECT_STREQ(model.camera_label[11], "Space");
    launcher_binds_set_zapper(0, 1);
    const std::string text = read_file(ini);
    EXPECT_NE(text.find("\nmouse = false\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ncrosshair = true\n"), std::string::npos);

    // With the host keeping the bindings, the camera is left alone and the
    // light gun follows the settings record.
    LauncherModel hosted{};
    std::strcpy(hosted.system.system_id, "nes");
    hosted.shortcuts_offered = true;
    hosted.settings.zapper_mouse = -1;
    hosted.settings.zapper_crosshair = 0;
    launcher_binds_load(&hosted, config.c_str(), ini.c_str());
    EXPECT_FALSE(hosted.zapper_mouse_on);
    EXPECT_TRUE(hosted.zapper_crosshair_on);
    const std::string before = read_file(ini);
    launcher_binds_set_camera(&hosted, 0, 5);
    launcher_binds_reset_camera(&hosted);
    EXPECT_EQ(read_file(ini), before);
    EXPECT_STREQ(hosted.camera_label[0], "");
}

}  // namespace

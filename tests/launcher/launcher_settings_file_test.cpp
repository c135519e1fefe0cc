// The INI settings file of the Super NES profile: reading its key table
// with comments, aliases, ranges and offer conditions, writing back only
// changed keys, and staying inert for the PlayStation.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/file_text.h"
#include "common/temp_dir.h"
#include "launcher/launcher_settings_file.h"

namespace {

using test_common::read_text;

// Each test writes config.ini into its own temporary directory and hands info and settings to the
// load or save call it checks. Loading fills settings in place, so a skipped key shows as a value
// left over from SetUp or from the previous load. Saving is checked by reading the file's text
// back. The system name and the offer flags in info decide which keys the calls act on, so tests
// change them between calls.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        info.system_name = "Super Nintendo";
        // Borrows the buffer of path_text, which must stay unchanged for as long as info is used.
        info.config_path = path_text.c_str();
        info.vsync_offered = 1;
        info.shader_offered = 1;
        // Starting values that are not zero let a test tell a key that was left alone from one
        // that was cleared.
        settings.window_scale = 2;
        settings.vsync = 1;
    }
    void load(const std::string& text) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the load reads it. Each call replaces the whole file.
        std::ofstream(path) << text;
        launcher_settings_load(&settings, &info);
    }

    // The next two members are initialized from the one before them, so the order of these three
    // matters.
    test_common::TempDir dir{"launcher-settings-file"};
    std::filesystem::path path = dir.path() / "config.ini";
    std::string path_text = path.string();
    DoderoLauncherCGameInfo info{};
    DoderoLauncherCSettings settings{};
};

TEST_F(SettingsFile, LoadReadsKnownKeysAndIgnoresWhatDoesNotConvert) {
    load(
        "; launcher keys\n"
        "[graphics]\n"
        "VSync = adaptive ; comment\n"
        "WindowScale=9\n"
        "Shader = /shaders/crt #1.glsl # mine\n"
        "OutputMethod = opengl\n"
        "DisplayAspect = SquarePixels\n"
        "[Sound]\n"
        "Volume = 70 # loud\n"
        "AudioFreq = 44100x\n"
        "[Controller]\n"
        "SourceP2 = 2\n" +
        std::string(2100, ' ') +
        "GuidP1 = too long a line\n"
        "GuidP2 = 0300abcd\n");
    EXPECT_EQ(settings.vsync, 3);
    EXPECT_EQ(settings.window_scale, 2);
    // The path keeps its "# mine", while "70 # loud" below still gives 70.
    EXPECT_STREQ(settings.shader_path, "/shaders/crt #1.glsl # mine");
    EXPECT_EQ(settings.output_method, 2);
    EXPECT_EQ(settings.display_aspect, 0);  // the aspect row needs its offer
    EXPECT_EQ(settings.volume, 70);
    EXPECT_EQ(settings.audio_frequency, 0);
    EXPECT_EQ(settings.player_source[1], 2);
    EXPECT_STREQ(settings.pad_guid[0], "");
    EXPECT_STREQ(settings.pad_guid[1], "0300abcd");

    // settings still holds the first load's values, so the old path and the scale of 2 show that
    // both keys were skipped.
    info.shader_offered = 0;
    load("[Graphics]\nShader = other.glsl\nVSync = false\nWindowScale = 3x\n");
    EXPECT_STREQ(settings.shader_path, "/shaders/crt #1.glsl # mine");
    EXPECT_EQ(settings.vsync, 2);
    EXPECT_EQ(settings.window_scale, 2);
}

TEST_F(SettingsFile, SaveWritesOnlyChangedKeysInTheirNamedForm) {
    std::ofstream(path) << "[Graphics]\nVSync = 1\nShader = old.glsl\n";
    DoderoLauncherCSettings before = settings;
    std::strcpy(before.shader_path, "old.glsl");
    DoderoLauncherCSettings now = before;
    now.vsync = 2;
    now.window_scale = 9;  // outside the row's range: not written
    now.player_source[0] = 2;
    // A line break in the value would spill into a second INI line, so the old path is expected to
    // stay.
    std::strcpy(now.shader_path, "new\nline.glsl");
    launcher_settings_save(&now, &before, &info);
    const std::string text = read_text(path);
    EXPECT_NE(text.find("VSync = 0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("WindowScale"), std::string::npos) << text;
    EXPECT_NE(text.find("Shader = old.glsl\n"), std::string::npos) << text;
    EXPECT_NE(text.find("EnableGamepad1 = true"), std::string::npos) << text;
    EXPECT_EQ(text.find("EnableGamepad2"), std::string::npos) << text;
}

TEST_F(SettingsFile, OtherSystemsLeaveFileAndSettingsAlone) {
    info.system_name = "PLAYSTATION";
    EXPECT_EQ(launcher_settings_supported(&info), 0);
    load("[Graphics]\nVSync = adaptive\n");
    EXPECT_EQ(settings.vsync, 1);
    DoderoLauncherCSettings now = settings;
    now.vsync = 2;
    launcher_settings_save(&now, &settings, &info);
    // Going from 1 to 2 would have rewritten the VSync line, so the whole text is compared.
    EXPECT_EQ(read_text(path), "[Graphics]\nVSync = adaptive\n");
}

}  // namespace

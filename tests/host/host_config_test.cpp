// Start-up configuration: broken settings set aside, settings over the game description, the FOV
// override, memory-card folders, finding the description, direct shortcuts and disc choice.

#include "host/host_config_load.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/present/present_globals.h"
#include "host/host_globals.h"
#include "host/host_runtime_files.h"
#include "core/core_native_hooks.h"
#include "host/host_vsync_query.h"
#include "native/vsync_query_hle.h"
#include "host_test_util.h"

namespace {

namespace fs = std::filesystem;
using host_test::read_file;
using host_test::ScratchDir;
using host_test::write_file;

const char kBrokenToml[] = "[video\nrenderer = \n";

TEST(HostSettings, BrokenSettingsAreSetAsideAndDefaultsUsed) {
    ScratchDir dir;
    write_file(dir / "settings.toml", std::string(kBrokenToml) + "window_width = 999\n");
    write_file(dir / "settings.toml.bad", "older broken copy\n");
    g_video_win_w = 0;
    HostConfig cfg;
    LaunchOptions opts;
    testing::internal::CaptureStderr();
    host_load_settings(dir.path(), opts, cfg);
    const std::string err = testing::internal::GetCapturedStderr();

    // The broken file goes aside under the next free name: the older ".bad"
    // copy is kept. Nothing is left under the original name and no setting
    // from it was applied.
    EXPECT_FALSE(fs::exists(dir / "settings.toml"));
    EXPECT_EQ(read_file(dir / "settings.toml.bad"), "older broken copy\n");
    EXPECT_EQ(read_file(dir / "settings.toml.bad.2"), std::string(kBrokenToml) + "window_width = 999\n");
    EXPECT_EQ(g_video_win_w, 0);
    const std::string bad = (dir / "settings.toml.bad.2").string();
    // One message naming the file, the parser's reason and the line it
    // stopped at (the header left open on line 1).
    const std::string head =
        "Settings file ignored: settings.toml has a TOML syntax error, so ALL settings in it "
        "were ignored this run (renderer, BIOS/disc paths, everything).\n\n" +
        (dir / "settings.toml").string() + ": ";
    const std::string tail = " at line 1\n\nThe broken file was preserved as:\n" + bad +
                             "\n\nFix the syntax error and restore the file, or set your options again from "
                             "the launcher (a fresh settings.toml will be written).\n";
    EXPECT_EQ(err.rfind(head, 0), 0u) << err;
    ASSERT_GE(err.size(), head.size() + tail.size()) << err;
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << err;
    EXPECT_EQ(err.find('\n', head.size()), err.size() - tail.size() + std::string(" at line 1").size())
        << err;
}

TEST(HostSettings, BrokenSettingsLeftInPlaceWhenTheyCannotBeMoved) {
    ScratchDir dir;
    write_file(dir / "settings.toml", kBrokenToml);
    // A non-empty folder under the ".bad" name can be neither removed nor replaced.
    write_file(dir / "settings.toml.bad" / "keep", "x");
    HostConfig cfg;
    LaunchOptions opts;
    testing::internal::CaptureStderr();
    host_load_settings(dir.path(), opts, cfg);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(dir / "settings.toml"), kBrokenToml);
    EXPECT_NE(err.find("The broken file was left at:\n" + (dir / "settings.toml").string() +
                       "\n\nFix the syntax error"),
              std::string::npos)
        << err;
}

// Settings nested too deep crashed every start; now they are set aside as
// a broken file is, with one line that names the limit.
TEST(HostSettings, OverDeepSettingsAreSetAsideLikeASyntaxError) {
    ScratchDir dir;
    std::string deep = "[video]\nwindow_width = 999\nx = ";
    for (int i = 0; i < 10000; ++i) deep += "[";
    deep += std::string(10000, ']') + "\n";
    write_file(dir / "settings.toml", deep);
    g_video_win_w = 0;
    HostConfig cfg;
    LaunchOptions opts;
    testing::internal::CaptureStderr();
    host_load_settings(dir.path(), opts, cfg);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(dir / "settings.toml"));
    EXPECT_EQ(read_file(dir / "settings.toml.bad"), deep);
    EXPECT_EQ(g_video_win_w, 0);
    // Said once, in the box, with the file, the limit and its line.
    EXPECT_EQ(err.rfind("Settings file ignored: settings.toml has a TOML syntax error", 0), 0u) << err;
    EXPECT_NE(
        err.find("\n\n" + (dir / "settings.toml").string() + ": nesting deeper than 32 levels at line 3\n"),
        std::string::npos)
        << err;
}

TEST(HostSettings, SettingsOverrideTheDescriptionAndAreChecked) {
    ScratchDir dir;
    write_file(dir / "settings.toml",
               "[video]\nrenderer = \"vulkan\"\nwindow_width = 1000\nfov_scale = 9.0\n"
               "aspect_ratio = \"16:9\"\n"
               "[bios]\npath = \"bios/mine.bin\"\n");
    g_video_renderer = 1;
    g_video_win_w = 0;
    g_fov_scale = 1.0;
    setenv("PSX_GTE_FOV_SCALE", "1.5 ", 1);
    HostConfig cfg;
    LaunchOptions opts;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    host_load_settings(dir.path(), opts, cfg);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("PSX_GTE_FOV_SCALE");

    // No game description offers Vulkan here.
    EXPECT_NE(out.find("tessary: settings requested Vulkan, but this game does not offer Vulkan in "
                       "the launcher; using OpenGL.\n"),
              std::string::npos);
    EXPECT_EQ(g_video_renderer, 1);
    EXPECT_EQ(g_video_win_w, 1000);
    EXPECT_NE(err.find("tessary: settings.toml [video] fov_scale 9 ignored (must be > 0 and <= 8)\n"),
              std::string::npos)
        << err;
    EXPECT_DOUBLE_EQ(g_fov_scale, 1.5);
    EXPECT_EQ(cfg.settings_bios_path, dir.path() / "bios/mine.bin");
}

// A configuration starts from the program's video choices, not from those
// an earlier run in this process settled: a field-of-view scale left behind
// changed every projected vertex of the next run.
TEST(HostSettings, EachConfigurationStartsFromTheProgramsVideoChoices) {
    ScratchDir first;
    ScratchDir second;
    write_file(first / "settings.toml",
               "[video]\nrenderer = \"software\"\nwindow_width = 1000\nfov_scale = 1.5\n");
    const std::string saved_config_path = g_active_config_path;
    g_active_config_path.clear();
    LaunchOptions opts;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    HostConfig cfg;
    // Each run keeps the player's files in its program's folder.
    host_set_player_files_folder(first.path());
    const int first_rc = host_load_configuration(opts, first.path(), cfg);
    const double first_fov = g_fov_scale;
    const int first_renderer = g_video_renderer, first_win_w = g_video_win_w;
    HostConfig next;
    host_set_player_files_folder(second.path());
    const int second_rc = host_load_configuration(opts, second.path(), next);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    g_active_config_path = saved_config_path;

    ASSERT_EQ(first_rc, 0);
    EXPECT_DOUBLE_EQ(first_fov, 1.5);
    EXPECT_EQ(first_renderer, 0);
    EXPECT_EQ(first_win_w, 1000);
    ASSERT_EQ(second_rc, 0);
    EXPECT_DOUBLE_EQ(g_fov_scale, 1.0);
    EXPECT_EQ(g_video_renderer, 1);
    EXPECT_EQ(g_video_win_w, 0);
}

TEST(HostSettings, FovScaleEnvironmentMustBeACompleteNumberInRange) {
    struct Case {
        const char* text;
        bool ok;
    };
    for (const Case c : {Case{"1.5", true}, Case{"1.5 ", true}, Case{"8", true}, Case{"1.5x", false},
                         Case{"9", false}, Case{"0", false}, Case{"", false}, Case{"abc", false}}) {
        SCOPED_TRACE(c.text);
        double v = 0;
        const bool parsed = host_parse_complete_double(c.text, &v);
        EXPECT_EQ(parsed && v > 0.0 && v <= 8.0, c.ok);
    }
}

TEST(HostSettings, GameDescriptionErrorsEndTheRun) {
    ScratchDir dir;
    write_file(dir / "game.toml", "[game]\nname = 3\n");
    HostConfig cfg;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(host_load_game_description((dir / "game.toml").string(), cfg));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("tessary: failed to load --game " + (dir / "game.toml").string() + ": ", 0), 0u)
        << err;
    EXPECT_FALSE(cfg.has_game);
}

TEST(HostSettings, MemcardDirIsCreatedOrRefused) {
    ScratchDir dir;
    HostConfig cfg;
    LaunchOptions opts;
    opts.memcard_dir = "cards/../saves/deep";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host_setup_writable_dir(opts, dir.path(), cfg));
    const std::string out = testing::internal::GetCapturedStdout();
    const fs::path made = dir.path() / "saves" / "deep";
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_EQ(cfg.writable_dir, made);
    EXPECT_EQ(out, "tessary: CLI writable-state directory = " + made.string() + "\n");

    // A file in the way of the folder refuses the run.
    write_file(dir / "blocked", "x");
    opts.memcard_dir = (dir / "blocked" / "cards").string();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(host_setup_writable_dir(opts, dir.path(), cfg));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string prefix =
        "tessary: cannot create --memcard-dir " + (dir / "blocked" / "cards").string() + ": ";
    EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;

    // Without the option the folder of the player's files is used (the
    // executable's, unless it cannot be written).
    LaunchOptions none;
    host_set_player_files_folder({});
    ASSERT_TRUE(host_setup_writable_dir(none, dir.path(), cfg));
    EXPECT_EQ(cfg.writable_dir, dir.path());
    host_set_player_files_folder(dir / "mine");
    ASSERT_TRUE(host_setup_writable_dir(none, dir.path(), cfg));
    EXPECT_EQ(cfg.writable_dir, dir / "mine");
    host_set_player_files_folder({});

    // The settings' card folder is made for a run, but the one-shot disc
    // check makes nothing.
    cfg.card_dir = dir / "settings_cards";
    LaunchOptions check;
    check.launcher_disc_check = true;
    ASSERT_TRUE(host_setup_writable_dir(check, dir.path(), cfg));
    EXPECT_FALSE(fs::exists(dir / "settings_cards"));
    ASSERT_TRUE(host_setup_writable_dir(none, dir.path(), cfg));
    EXPECT_TRUE(fs::is_directory(dir / "settings_cards"));
}

TEST(HostSettings, GameDescriptionIsFoundBesideTheExecutableOrKeptAsGiven) {
    ScratchDir dir;
    write_file(dir / "bin" / "game.toml", "x");
    const fs::path exe_dir = dir.path() / "bin" / "sub";
    fs::create_directories(exe_dir);
    LaunchOptions opts;
    // Found in a parent of the executable's folder.
    EXPECT_EQ(host_locate_game_description(opts, exe_dir), (dir.path() / "bin" / "game.toml").string());
    opts.game_path = "missing/game.toml";
    EXPECT_EQ(host_locate_game_description(opts, exe_dir), "missing/game.toml");
    opts.game_path = "/abs/game.toml";
    EXPECT_EQ(host_locate_game_description(opts, exe_dir), "/abs/game.toml");
    LaunchOptions none;
    EXPECT_EQ(host_locate_game_description(none, dir.path() / "elsewhere"), "");

    // A folder holding another copy of the program (its licence) keeps its
    // game.toml to that copy: a program in a folder below it does not take
    // it, the copy there does, and a game.toml further down still counts.
    write_file(dir / "bin" / "licenses" / "tessary-LICENSE", "");
    EXPECT_EQ(host_locate_game_description(none, exe_dir), "");
    EXPECT_EQ(host_locate_game_description(none, dir.path() / "bin"),
              (dir.path() / "bin" / "game.toml").string());
    write_file(exe_dir / "game.toml", "x");
    EXPECT_EQ(host_locate_game_description(none, exe_dir / "deeper"), (exe_dir / "game.toml").string());
}

}  // namespace

namespace {

TEST(HostSettings, DirectShortcutCodes) {
    struct Case {
        const char* kind;
        const char* button;
        bool ok;
        std::int32_t* code;
        int code_value;
        int kind_index;
        int button_index;
    };
    const std::vector<Case> cases = {
        // SDL's button numbering: a 0, b 1, x 2, y 3, back 4, guide 5,
        // start 6, leftstick 7, rightstick 8, leftshoulder 9, ...
        {"rewind", "leftshoulder", true, &g_hotkey_pad_rewind, 1000 + 512, 0, 9},
        {"save_state_menu", "back", true, &g_hotkey_pad_save_state_menu, 1000 + 16, 1, 4},
        {"fast_forward", "a", true, &g_hotkey_pad_fast_forward, 1001, 2, 0},
        {"fast_forward_toggle", "dpup", true, &g_hotkey_pad_fast_forward_toggle, 1000 + 2048, 3, 11},
        {"rewind", "nosuchbutton", false, nullptr, 0, 0, 0},
        {"turbo", "a", false, nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + "/" + c.button);
        g_hotkey_pad_rewind = 1272;
        g_hotkey_pad_save_state_menu = 2040;
        g_hotkey_pad_fast_forward = 1528;
        g_hotkey_pad_fast_forward_toggle = 0;
        g_title_direct_shortcut = -1;
        g_title_direct_button = -1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(host_apply_direct_shortcut(c.kind, c.button), c.ok);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.ok) {
            EXPECT_EQ(*c.code, c.code_value);
            EXPECT_EQ(g_title_direct_shortcut, c.kind_index);
            EXPECT_EQ(g_title_direct_button, c.button_index);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err, std::string("tessary: [controller] direct_shortcut '") + c.kind + "' / button '" +
                               c.button + "' not recognised; ignored\n");
            EXPECT_EQ(g_title_direct_shortcut, -1);
            EXPECT_EQ(g_hotkey_pad_rewind, 1272);
        }
    }
}

// Start-up hands both event-horizon site lists to the vertical-blank query
// shortcut in order (0 and repeats dropped), also when the description names
// no routine; only a named routine arms the shortcut itself.
TEST(HostSettings, VsyncQuerySitesAreTakenWithOrWithoutTheRoutine) {
    struct Case {
        std::uint32_t func;
        bool armed;
    };
    const Case cases[] = {{0, false}, {0x80012340u, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.func);
        psx_vsync_query_hle_reset_for_tests();
        TessaryV4::GameConfig gc;
        gc.vsync_query_func = c.func;
        gc.event_horizon_sites = {0x80010010u, 0, 0x80010020u, 0x80010010u};
        gc.event_horizon_extra_sites = {0x80010030u};
        host_arm_vsync_query(gc);
        char json[1024];
        psx_vsync_query_hle_stats_json(json, sizeof json);
        const std::string stats = json;
        EXPECT_NE(stats.find("\"horizon_sites\":2,"), std::string::npos) << stats;
        EXPECT_NE(stats.find("\"extra_horizon_sites\":1,"), std::string::npos) << stats;
        // Armed, the dispatcher offers game calls to the shortcut.
        EXPECT_EQ(g_core_native_hooks.psx_vsync_query_hle_try != kCoreNativeHookDefaults.psx_vsync_query_hle_try,
                  c.armed);
    }
    psx_vsync_query_hle_reset_for_tests();
}

}  // namespace

// The player's settings.toml: defaults, forgiving reads, the fixed layout
// of the writer and atomic publication.
#include "config/user_settings.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using config_test::read_file;
using config_test::ScratchDir;
using config_test::write_file;
using TessaryV4::UserSettings;

namespace {

// Each call overwrites the same settings.toml in the scratch folder and reads it back through the
// real loader. A test that loads several texts therefore uses one path throughout, and nothing of
// an earlier text is left in the file.
UserSettings load_text(const ScratchDir& dir, const std::string& text) {
    const fs::path p = dir / "settings.toml";
    write_file(p, text);
    return TessaryV4::load_user_settings(p);
}

// Every setting flagged, with the values of the golden file
// every_setting.toml (paths given as the launcher would hold them).
UserSettings every_setting(const fs::path& folder) {
    UserSettings s;
    s.has_renderer = true, s.renderer = 2;
    s.has_window_width = true, s.window_width = 1920;
    s.has_fov_scale = true, s.fov_scale = 1.25;
    s.has_auto_skip_fmv = true, s.auto_skip_fmv = true;
    // Flagged although the writer leaves this setting out of a file it writes. The round-trip test
    // has to clear it again before comparing, because a load cannot give it back.
    s.has_turbo_loads = true, s.turbo_loads = true;
    s.has_fast_boot = true, s.fast_boot = true;
    // A flagged false is a setting of its own, not the same as an unflagged one. Several switches
    // here are false so that a writer which skips false values would not produce the golden bytes.
    s.has_bios_hle = true, s.bios_hle = false;
    s.has_fullscreen = true, s.fullscreen = 1;
    s.has_low_latency_input = true, s.low_latency_input = false;
    s.has_render_thread = true, s.render_thread = true;
    s.has_present_thread = true, s.present_thread = false;
    s.has_frame_generation = true, s.frame_generation = true;
    s.has_vsync = true, s.vsync = 0;
    s.has_frame_interpolation = true, s.frame_interpolation = true;
    s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = 120;
    s.has_skip_launcher = true, s.skip_launcher = true;
    // The quotes and the backslash have to be escaped inside a TOML basic string, so this name
    // exercises the writer's escaping.
    s.has_player_name = true, s.player_name = "Ann \"A\\B\"";
    s.has_lobby_url = true, s.lobby_url = "wss://lobby.example/ws";
    s.has_address_echo = true, s.address_echo_host = "echo.example", s.address_echo_port = 8080;
    s.has_aspect_ratio = true, s.aspect_ratio_w = 16, s.aspect_ratio_h = 9;
    s.has_adaptive_view = true, s.adaptive_view = true;
    // Codes below zero stand for named choices: -102 is what the text "2x" loads as, while a
    // positive code such as 1080 is a number of lines.
    s.has_internal_resolution = true, s.internal_resolution = -102;
    s.has_rewind_pad = true, s.rewind_pad = 1272;
    s.has_save_state_menu_pad = true, s.save_state_menu_pad = 2040;
    s.has_fast_forward_pad = true, s.fast_forward_pad = 1528;
    // The loader keeps one decimal of this value (2.34 becomes 2.3), so a test value that is to
    // survive a round trip may have no more than one.
    s.has_fast_forward_speed = true, s.fast_forward_speed = 2.5;
    s.has_fast_forward_mode = true, s.fast_forward_mode = true;
    s.has_fast_forward_toggle_pad = true, s.fast_forward_toggle_pad = 1100;
    // The scratch folder's name is not part of the golden file, so this path only matches if the
    // writer turns a path below the settings file's folder into a relative one. The disc path on
    // the next line lies outside that folder.
    s.has_bios_path = true, s.bios_path = folder / "bios" / "scph1001.bin";
    s.has_disc_path = true, s.disc_path = "/elsewhere/game.cue";
    s.has_disc_selected = true, s.disc_selected = 2;
    s.has_memcard_dir = true, s.memcard_dir = "cards";
    s.has_memcard_card1 = true, s.memcard_card1 = "cards/a.mcd";
    s.has_memcard_card2 = true, s.memcard_card2 = "/mnt/c2.mcd";
    s.has_memcard_enable1 = true, s.memcard_enable1 = true;
    s.has_memcard_enable2 = true, s.memcard_enable2 = false;
    // The arrays count from 0 and the keys in the file from 1, so index 1 is p2_device and index 4
    // is p5_deadzone. Players are filled unevenly on purpose of coverage: player 3 has only a
    // mode, player 5 only a deadzone and player 4 nothing.
    s.has_device[0] = true, s.device[0] = "keyboard";
    s.has_pad_mode[0] = true, s.pad_mode[0] = 2;
    s.has_player_deadzone[0] = true, s.player_deadzone[0] = 100;
    s.has_device[1] = true, s.device[1] = "pad0";
    s.has_pad_mode[2] = true, s.pad_mode[2] = 1;
    s.has_player_deadzone[4] = true, s.player_deadzone[4] = 32767;
    // Only players 1 and 5 have a deadzone of their own above. A load would fill the others from
    // this shared value, so the record as it stands does not come back equal and the round-trip
    // test sets all five first.
    s.has_deadzone = true, s.deadzone = 5000;
    s.has_multitap = true, s.multitap = false;
    s.has_multitap_analog = true, s.multitap_analog = true;
    s.has_jogcon_force_feedback = true, s.jogcon_force_feedback = true;
    s.has_language = true, s.language = "ja";
    s.has_audio_device = true, s.audio_device = "USB Headset";
    s.has_tamblo_mode = true, s.tamblo_mode = "easy";
    s.has_tamblo_extra_early = true, s.tamblo_extra_early = 3;
    s.has_tamblo_extra_late = true, s.tamblo_extra_late = 60;
    s.has_rewind_enabled = true, s.rewind_enabled = true;
    s.has_rewind_depth = true, s.rewind_depth = 100;
    s.has_rewind_interval = true, s.rewind_interval = 4;
    return s;
}

}  // namespace

TEST(UserSettings, MissingEmptyAndEmptyPathGiveDefaultsAndCreateNothing) {
    ScratchDir dir;
    const fs::path p = dir / "settings.toml";
    EXPECT_EQ(TessaryV4::load_user_settings(p), UserSettings{});
    EXPECT_FALSE(fs::exists(p));
    EXPECT_EQ(TessaryV4::load_user_settings(fs::path()), UserSettings{});
    // This has to come last: load_text creates settings.toml, and the check above needs the file
    // to be still absent after a load.
    EXPECT_EQ(load_text(dir, ""), UserSettings{});
}

TEST(UserSettings, SyntaxErrorSetsOnlyParseFailedAndDropsEarlierKeys) {
    ScratchDir dir;
    UserSettings expected;
    expected.parse_failed = true;
    // The window_width line is valid and stands before the broken table header. A reader that
    // stored keys as it met them would return 1920 here; the expected record has nothing but the
    // failure flag.
    EXPECT_EQ(load_text(dir, "[video]\nwindow_width = 1920\n[hotkeys\n"), expected);
}

TEST(UserSettings, UnreadableFileIsAReadFailureNotABrokenFile) {
    ScratchDir dir;
    fs::create_directories(dir / "settings.toml");  // exists, cannot be read as a file
    const UserSettings s = TessaryV4::load_user_settings(dir / "settings.toml");
    EXPECT_TRUE(s.read_failed);
    EXPECT_FALSE(s.parse_failed);
    // The expected record differs from the defaults in this one flag, so the failed read may not
    // leave any other trace in the settings.
    UserSettings defaults;
    defaults.read_failed = true;
    EXPECT_EQ(s, defaults);
}

// A value outside its set or of the wrong type is ignored (its field keeps
// the default, unflagged) and reported in one line naming the file, the key
// and the value as written.
TEST(UserSettings, ValuesOutsideTheirSetsAreIgnoredWithOneLineEach) {
    ScratchDir dir;
    // The capture has to start before the load, because the lines are printed while the file is
    // read. Most numbers in the text lie one step outside their range: 639 under 640, 601 over
    // 600, 61 over 60, 32768 over 32767.
    testing::internal::CaptureStderr();
    UserSettings s = load_text(
        dir,
        "[video]\nwindow_width = 639\nfov_scale = \"wide\"\nrenderer = \"OpenGL\"\n"
        "vsync = \"ON\"\nframe_interpolation_fps = 60\naspect_ratio = \"3:4\"\n"
        "fast_boot = 1\n[hotkeys]\nfast_forward_speed = 5.01\nrewind_pad = 2098152\n"
        "fast_forward_mode = \"Toggle\"\n[netplay]\nplayer_name = \"\"\naddress_echo = \"echo host\"\n"
        "[rewind]\nenabled = 1\ndepth = 601\ninterval = 0\n"
        "[tamblo_timing]\nextra_late = 61\nmode = \"hard\"\n[controller]\np1_deadzone = 32768\n"
        "deadzone = -1\np2_device = \"\"\n");
    const std::string err = testing::internal::GetCapturedStderr();
    // The refused shared deadzone of -1 must not reach the players either: a taken one would have
    // been copied into every player without a deadzone of their own and would show up here.
    EXPECT_EQ(s, UserSettings{});
    const std::string file = "tessary: " + (dir / "settings.toml").string() + ": ";
    const std::string stays = "; ignored, the game description's value or the default stays\n";
    // The lines come in the reader's own order, not the file's: renderer is reported before
    // window_width although the text has them the other way round. The text also sets player_name
    // and p2_device, for which no line is expected. As the whole output is compared, changing the
    // reading order or adding a message breaks this test.
    EXPECT_EQ(err,
              file + "[video] renderer = \"OpenGL\" is not \"software\", \"opengl\" or \"vulkan\"" + stays +
                  file + "[video] window_width = 639 is outside 640..7680" + stays + file +
                  "[video] fov_scale = \"wide\" is not a number" + stays + file +
                  "[video] fast_boot = 1 is not true or false" + stays + file +
                  "[video] vsync = \"ON\" is not \"on\", \"vsync\", \"off\", \"immediate\", \"adaptive\" "
                  "or \"vrr\"" +
                  stays + file + "[video] frame_interpolation_fps = 60 is neither 0 nor 90 or more" + stays +
                  file + "[video] aspect_ratio = \"3:4\" is not a ratio \"W:H\" from 4:3 to 32:9" + stays +
                  file + "[hotkeys] rewind_pad = 2098152 is outside 0..2098151" + stays + file +
                  "[hotkeys] fast_forward_speed = 5.01 is outside 1.0..5.0" + stays + file +
                  "[hotkeys] fast_forward_mode = \"Toggle\" is not \"hold\" or \"toggle\"" + stays + file +
                  "[netplay] address_echo = \"echo host\" is not a host name with an optional :port" + stays +
                  file + "[rewind] enabled = 1 is not true or false" + stays + file +
                  "[rewind] depth = 601 is outside 1..600" + stays + file +
                  "[rewind] interval = 0 is outside 1..60" + stays + file +
                  "[tamblo_timing] mode = \"hard\" is not stock, off, medium, permissive, easy or custom" +
                  stays + file + "[tamblo_timing] extra_late = 61 is outside 0..60" + stays + file +
                  "[controller] p1_deadzone = 32768 is outside 0..32767" + stays + file +
                  "[controller] deadzone = -1 is outside 0..32767" + stays);

    // A number in quotes is a string and is not converted, and 0.5 lies below the lowest speed of
    // 1.0. The capture has ended by now, so only the record is checked from here on, not the
    // messages.
    s = load_text(dir, "[video]\nwindow_width = \"1920\"\n[hotkeys]\nfast_forward_speed = 0.5\n");
    EXPECT_EQ(s, UserSettings{});
    // The echo service's text goes into a request line: only a host name
    // and a port in range are taken.
    for (const char* echo : {"\"\"", "\":80\"", "\"echo.test:\"", "\"echo.test:0\"", "\"echo.test:65536\"",
                             "\"echo.test:8a\"", "\"echo.test\\r\\nX: y\"", "80"})
        EXPECT_EQ(load_text(dir, std::string("[netplay]\naddress_echo = ") + echo + "\n"), UserSettings{})
            << echo;
    // A table name bound to a plain value is skipped.
    EXPECT_EQ(load_text(dir, "video = 3\n"), UserSettings{});
}

// Values the reader takes in another form are reported with the value
// used; a number beyond 64 bits is shown as written, not as the TOML
// library's capped value.
TEST(UserSettings, ReplacedAndOverflowingValuesNameWhatIsUsed) {
    ScratchDir dir;
    testing::internal::CaptureStderr();
    const std::string text =
        "[video]\nwindow_width = 99_999_999_999_999_999_999\nfullscreen = 7\n"
        "[disc]\nselected = -3\n[controller]\np3_mode = \"turbo\"\n";
    // Of the four values only the width is dropped. The other three are replaced by a usable value
    // and flagged as if the player had set them, which is the difference between "ignored" and "is
    // used" in the messages.
    const UserSettings s = load_text(dir, text);
    // Read again (after the launcher, by a save), nothing is said twice.
    EXPECT_EQ(load_text(dir, text), s);
    // One capture covers both loads, so the exact comparison below also proves the second load
    // silent. For that the loader has to remember what it has reported beyond a single call.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(s.has_window_width);
    EXPECT_TRUE(s.has_fullscreen);
    EXPECT_EQ(s.fullscreen, 0);
    EXPECT_TRUE(s.has_disc_selected);
    EXPECT_EQ(s.disc_selected, 1);
    EXPECT_TRUE(s.has_pad_mode[2]);
    EXPECT_EQ(s.pad_mode[2], 1);
    const std::string file = "tessary: " + (dir / "settings.toml").string() + ": ";
    EXPECT_EQ(err,
              file +
                  "[video] window_width = 99_999_999_999_999_999_999 is outside 640..7680; ignored, "
                  "the game description's value or the default stays\n" +
                  file + "[video] fullscreen = 7 is outside 0..2; 0 (windowed) is used\n" + file +
                  "[disc] selected = -3 is below 1; disc 1 is used\n" + file +
                  "[controller] p3_mode = \"turbo\" is not \"analog\", \"digital\" or \"hybrid\"; analog is "
                  "used\n");
}

TEST(UserSettings, AcceptedValuesAreStoredAndFlagged) {
    ScratchDir dir;
    // The text mixes accepted spellings: an integer for a floating-point setting, a boolean for
    // the fullscreen number, a capital letter in a mode name, and the older pN_analog switch
    // beside pN_mode.
    UserSettings s =
        load_text(dir,
                  "[video]\nwindow_width = 7680\nfov_scale = 2\nfullscreen = true\nvsync = \"vsync\"\n"
                  "frame_interpolation_fps = 90\n[hotkeys]\nfast_forward_speed = 2.34\n"
                  "save_state_menu_pad = 2098151\n[disc]\nselected = -3\n"
                  "[tamblo_timing]\nmode = \"Medium\"\n[controller]\np2_analog = false\n"
                  "p2_mode = \"analog\"\np3_mode = \"hybrid\"\np4_mode = \"weird\"\np5_analog = false\n");
    EXPECT_TRUE(s.has_window_width);
    // 7680 is the upper end of the range and still accepted; the range is inclusive at both ends,
    // as the refusal of 639 against 640..7680 shows for the lower one.
    EXPECT_EQ(s.window_width, 7680u);
    EXPECT_TRUE(s.has_fov_scale);
    EXPECT_DOUBLE_EQ(s.fov_scale, 2.0);
    EXPECT_TRUE(s.has_fullscreen);
    // The setting is a number from 0 to 2, and true is taken as 1.
    EXPECT_EQ(s.fullscreen, 1);
    EXPECT_TRUE(s.has_vsync);
    EXPECT_EQ(s.vsync, 1);
    EXPECT_EQ(s.frame_interpolation_fps, 90);
    // The speed is rounded to one decimal: 2.34 becomes 2.3. The range is a separate matter, as
    // 5.01 is refused above rather than rounded down to 5.0.
    EXPECT_DOUBLE_EQ(s.fast_forward_speed, 2.3);
    EXPECT_EQ(s.save_state_menu_pad, 2098151);
    EXPECT_TRUE(s.has_disc_selected);
    EXPECT_EQ(s.disc_selected, 1);
    EXPECT_EQ(s.tamblo_mode, "medium");
    // Player 2 has both p2_analog = false, which alone would give 2, and p2_mode = "analog", which
    // gives 1. The mode name wins.
    EXPECT_EQ(s.pad_mode[1], 1);
    EXPECT_EQ(s.pad_mode[2], 1);
    // An unknown mode name is not dropped like most bad values but read as analog, and the flag
    // below is set for it as well.
    EXPECT_EQ(s.pad_mode[3], 1);
    // Player 5 has only p5_analog = false, so the switch decides and gives 2, the value for
    // digital.
    EXPECT_EQ(s.pad_mode[4], 2);
    EXPECT_TRUE(s.has_pad_mode[1] && s.has_pad_mode[2] && s.has_pad_mode[3] && s.has_pad_mode[4]);
    EXPECT_FALSE(s.has_pad_mode[0]);

    // The load returns a new record, so nothing set by the text above carries over. Disc numbers
    // start at 1, and 0 is raised to 1 just as -3 was.
    s = load_text(dir, "[video]\nfullscreen = 7\n[hotkeys]\nfast_forward_speed = 2\n[disc]\nselected = 0\n");
    EXPECT_TRUE(s.has_fullscreen);
    EXPECT_EQ(s.fullscreen, 0);
    EXPECT_DOUBLE_EQ(s.fast_forward_speed, 2.0);
    EXPECT_EQ(s.disc_selected, 1);

    // The text just loaded has no [netplay] table, so these two lines pin the default host and
    // port.
    EXPECT_EQ(s.address_echo_host, "ifconfig.me");
    EXPECT_EQ(s.address_echo_port, 80);
    // 65535 is the highest port taken; the test of refused values has 65536 beside it.
    s = load_text(dir, "[netplay]\naddress_echo = \"192.0.2.5:65535\"\n");
    EXPECT_TRUE(s.has_address_echo);
    EXPECT_EQ(s.address_echo_host, "192.0.2.5");
    EXPECT_EQ(s.address_echo_port, 65535);
    // A host without a port gets port 80, and digits, hyphens and dots are all accepted in the
    // name.
    s = load_text(dir, "[netplay]\naddress_echo = \"echo-1.example\"\n");
    EXPECT_EQ(s.address_echo_host, "echo-1.example");
    EXPECT_EQ(s.address_echo_port, 80);
}

TEST(UserSettings, InternalResolutionIsAPresetNameOrALineCount) {
    ScratchDir dir;
    struct ir_setting_case {
        const char* text;
        bool taken;
        // Compared only for cases that are taken; for a refused one the 0 is just a filler.
        std::int32_t code;
    };
    // One integer holds every form: "1080p" and "720" become their line counts, "native" becomes
    // 1, and the names "display", "auto" and "2x" become -1, -2 and -102. Upper case is accepted,
    // as "AUTO" shows.
    for (const ir_setting_case& c : {ir_setting_case{"2x", true, -102},
                                     {"AUTO", true, -2},
                                     {"display", true, -1},
                                     {"1080p", true, 1080},
                                     {"720", true, 720},
                                     {"native", true, 1},
                                     {"0", false, 0},
                                     {"33x", false, 0},
                                     {"8641", false, 0},
                                     {"", false, 0}}) {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStderr();
        const UserSettings s =
            load_text(dir, std::string("[video]\ninternal_resolution = \"") + c.text + "\"\n");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.has_internal_resolution, c.taken);
        if (c.taken) {
            EXPECT_EQ(s.internal_resolution, c.code);
            EXPECT_EQ(err, "");
        } else {
            // All cases write the same key in the same file, and each refused text still has to be
            // reported. The rule that a repeated load stays silent may therefore not go by file
            // and key alone; it has to tell one value from another.
            EXPECT_NE(err.find("[video] internal_resolution"), std::string::npos) << err;
        }
    }
    // A line count that is no preset is written as its number and read back.
    UserSettings lines;
    // 600 has no preset name, so the writer has to fall back to the digits. They are written in
    // quotes, the form in which the cases above give a line count.
    lines.has_internal_resolution = true, lines.internal_resolution = 600;
    const fs::path p = dir / "settings.toml";
    ASSERT_TRUE(TessaryV4::save_user_settings(p, lines));
    EXPECT_NE(read_file(p).find("internal_resolution = \"600\"\n"), std::string::npos) << read_file(p);
    EXPECT_EQ(TessaryV4::load_user_settings(p), lines);
}

TEST(UserSettings, SharedDeadzoneFillsPlayersWithoutTheirOwn) {
    ScratchDir dir;
    const UserSettings s = load_text(dir, "[controller]\ndeadzone = 5000\np2_deadzone = 100\n");
    EXPECT_TRUE(s.has_deadzone);
    EXPECT_EQ(s.deadzone, 5000u);
    for (int p = 0; p < 5; ++p) {
        // The flag is set for the filled players too, so after a load it no longer tells whether
        // the player's own key or the shared one supplied the value.
        EXPECT_TRUE(s.has_player_deadzone[p]);
        EXPECT_EQ(s.player_deadzone[p], p == 1 ? 100u : 5000u) << p;
    }
    // out.toml does not exist yet, so the full layout is written and the filled values turn into
    // explicit lines for all five players. Saving over the file they were loaded from would
    // instead leave it unchanged, as the in-place cases show.
    ASSERT_TRUE(TessaryV4::save_user_settings(dir / "out.toml", s));
    const std::string text = read_file(dir / "out.toml");
    EXPECT_NE(text.find("[controller]\np1_deadzone = 5000\np2_deadzone = 100\np3_deadzone = 5000\n"
                        "p4_deadzone = 5000\np5_deadzone = 5000\ndeadzone  = 5000\n"),
              std::string::npos)
        << text;
}

TEST(UserSettings, SaveWritesTheFixedLayoutByteForByte) {
    ScratchDir dir;
    const fs::path p = dir / "settings.toml";
    // The record gets the same folder the file is saved in; the BIOS path can only come out
    // relative, and so match the fixture, when the two agree.
    ASSERT_TRUE(TessaryV4::save_user_settings(p, every_setting(dir.path())));
    EXPECT_EQ(read_file(p), read_file(config_test::fixture("settings/every_setting.toml")));

    // A second name is needed here: saving to the first path would edit the file already there
    // instead of writing a new one.
    const fs::path fresh = dir / "defaults.toml";
    ASSERT_TRUE(TessaryV4::save_user_settings(fresh, UserSettings{}));
    EXPECT_EQ(read_file(fresh), read_file(config_test::fixture("settings/defaults_only.toml")));
    // Over a file that exists, a record that flags nothing takes every
    // setting's line out (each goes back to its default) and keeps the rest.
    ASSERT_TRUE(TessaryV4::save_user_settings(p, UserSettings{}));
    EXPECT_EQ(TessaryV4::load_user_settings(p), UserSettings{});
    // rfind with position 0 looks for the text at the very start only, so this checks that the
    // heading line is still first.
    EXPECT_EQ(
        read_file(p).rfind("# tessary user settings - written by the launcher. Safe to hand-edit.\n", 0), 0u);
    // Removing every key of a table leaves its header behind, so an emptied [rewind] still stands
    // in the file.
    EXPECT_NE(read_file(p).find("\n[rewind]\n"), std::string::npos);
}

TEST(UserSettings, LoadOfSaveGivesBackEveryFlaggedSetting) {
    ScratchDir dir;
    UserSettings x = every_setting(dir.path());
    x.has_turbo_loads = false, x.turbo_loads = false;  // never written
    x.bios_path = "bios/scph1001.bin";                 // paths are read back as written
    // The shared deadzone line carries player 1's deadzone, so a record
    // that round-trips has every player's deadzone and a matching shared one.
    for (int p = 0; p < 5; ++p) x.has_player_deadzone[p] = true, x.player_deadzone[p] = 100u * (p + 1);
    x.deadzone = 100;
    // Defaults that differ from what a load would produce by themselves.
    x.has_pad_mode[4] = true, x.pad_mode[4] = 2;
    x.has_vsync = true, x.vsync = -1;
    const fs::path p = dir / "settings.toml";
    ASSERT_TRUE(TessaryV4::save_user_settings(p, x));
    EXPECT_EQ(TessaryV4::load_user_settings(p), x);

    // The file exists now, so this second save goes through the in-place edit, while the first one
    // wrote the fixed layout. Both ways have to give back the same record.
    x.vsync = 2;
    x.fast_forward_mode = false;
    x.renderer = 0;
    ASSERT_TRUE(TessaryV4::save_user_settings(p, x));
    EXPECT_EQ(TessaryV4::load_user_settings(p), x);
}

TEST(UserSettings, ObsoleteTurboLoadsIsReadButDroppedOnSave) {
    ScratchDir dir;
    const fs::path p = dir / "settings.toml";
    write_file(p, "[video]\nturbo_loads = true\n[unknown]\nkey = 1\n");
    const UserSettings s = TessaryV4::load_user_settings(p);
    EXPECT_TRUE(s.has_turbo_loads);
    EXPECT_TRUE(s.turbo_loads);
    // The record still flags the setting, as it was loaded that way, and the line goes all the
    // same. The emptied [video] header and the unknown table are not the writer's to remove.
    ASSERT_TRUE(TessaryV4::save_user_settings(p, s));
    EXPECT_EQ(read_file(p), "[video]\n[unknown]\nkey = 1\n");
}

// An existing file is edited in place: the values the record changes are
// written over the old ones (comments after them, spacing and line ends
// kept), settings it lacks go after the last key of their table or in a
// new table at the end, and every other byte stays.
TEST(UserSettings, SaveEditsTheFileInPlace) {
    struct Case {
        const char* name;
        std::string before;
        // A plain function pointer, so the lambdas below may not capture anything. The folder is
        // handed in as an argument because each case gets its scratch folder only when it runs.
        void (*change)(UserSettings&, const fs::path& folder);
        std::string after;
    };
    const std::vector<Case> cases = {
        {"a disc change in the game",
         "# my settings\r\n[video]   # the look\r\nrenderer = \"opengl\"    # keep "
         "GL\r\nfov_scale=1.50\r\n\r\n"
         "# which disc\r\n[disc]\r\npath = \"discs/one.cue\" # first\r\nselected = 1\r\n"
         "[extra]\r\nmine = \"kept\"\r\n",
         [](UserSettings& s, const fs::path& folder) {
             // The disc number is overwritten and the path, given here as an absolute one, is
             // written relative to the settings file as "discs/two.cue". The \r\n line ends and
             // the comment after the path have to survive.
             s.has_disc_selected = true, s.disc_selected = 2;
             s.has_disc_path = true, s.disc_path = folder / "discs" / "two.cue";
         },
         "# my settings\r\n[video]   # the look\r\nrenderer = \"opengl\"    # keep "
         "GL\r\nfov_scale=1.50\r\n\r\n"
         "# which disc\r\n[disc]\r\npath = \"discs/two.cue\" # first\r\nselected = 2\r\n"
         "[extra]\r\nmine = \"kept\"\r\n"},
        {"settings the file lacks",
         "[video]\nrenderer = \"opengl\"\n# about video\n\n[hotkeys]\nrewind_pad = 1272\n",
         [](UserSettings& s, const fs::path&) {
             // The first two settings belong to [video], which exists, so they go behind its last
             // key and before the comment that follows. The other two need new tables at the end.
             // New lines use the padded layout, while the existing line keeps its own spacing.
             s.has_fullscreen = true, s.fullscreen = 1;
             s.has_vsync = true, s.vsync = 0;
             s.has_language = true, s.language = "fr";
             s.has_rewind_depth = true, s.rewind_depth = 100;
         },
         "[video]\nrenderer = \"opengl\"\nfullscreen        = 1\nvsync             = \"immediate\"\n# about "
         "video\n\n"
         "[hotkeys]\nrewind_pad = 1272\n\n[localization]\nlanguage = \"fr\"\n\n[rewind]\ndepth = 100\n"},
        {"a value the reader did not take", "[video]\nwindow_width = 100 # too narrow\n",
         [](UserSettings& s, const fs::path&) { s.has_window_width = true, s.window_width = 1280; },
         "[video]\nwindow_width = 1280 # too narrow\n"},
        {"a last line without its line feed", "[video]\nrenderer = \"opengl\"",
         [](UserSettings& s, const fs::path&) { s.has_fullscreen = true, s.fullscreen = 2; },
         "[video]\nrenderer = \"opengl\"\nfullscreen        = 2\n"},
        {"a table written inline", "video = { renderer = \"opengl\" }  # one line\n",
         [](UserSettings& s, const fs::path&) { s.renderer = 2; },
         "video = { renderer = \"vulkan\" }  # one line\n"},
        {"a setting the record no longer flags", "[audio]\ndevice = \"USB Headset\" # mine\n# keep\n",
         [](UserSettings& s, const fs::path&) { s.has_audio_device = false, s.audio_device.clear(); },
         "[audio]\n# keep\n"},
        {"a path written another way that names the same file",
         "[disc]\npath = \"./discs/../discs/one.cue\"\n",
         [](UserSettings& s, const fs::path& folder) { s.disc_path = folder / "discs" / "one.cue"; },
         "[disc]\npath = \"./discs/../discs/one.cue\"\n"},
        {"a shared deadzone and player modes written otherwise",
         "[controller]\ndeadzone = 5000\np1_analog = false\n",
         [](UserSettings& s, const fs::path&) {
             // Loading gave all five players 5000 from the shared line. Only player 2 now differs
             // from it, so only p2_deadzone is added; the other players get no line, and p1_analog
             // is not rewritten as a mode.
             s.has_player_deadzone[1] = true, s.player_deadzone[1] = 100;
         },
         "[controller]\ndeadzone = 5000\np1_analog = false\np2_deadzone = 100\n"},
    };
    for (const Case& c : cases) {
        // A new folder for every case, so that neither the settings file nor a .bak of an earlier
        // case can affect the checks.
        ScratchDir dir;
        const fs::path p = dir / "settings.toml";
        write_file(p, c.before);
        UserSettings s = TessaryV4::load_user_settings(p);
        // Saved as loaded, not a byte changes.
        ASSERT_TRUE(TessaryV4::save_user_settings(p, s)) << c.name;
        EXPECT_EQ(read_file(p), c.before) << c.name;
        // The change is made to the loaded record, not to an empty one. Saving a record that lacks
        // the flags of settings in the file would take their lines out.
        c.change(s, dir.path());
        ASSERT_TRUE(TessaryV4::save_user_settings(p, s)) << c.name;
        EXPECT_EQ(read_file(p), c.after) << c.name;
        // A copy is kept only when the file has to be written anew; an edit in place must not
        // leave one behind.
        EXPECT_FALSE(fs::exists(dir / "settings.toml.bak")) << c.name;
    }
}

// The player's large hand-edited file keeps everything when the launcher
// saves one changed setting (it came back as 226 bytes).
TEST(UserSettings, LargeHandEditedFileKeepsEveryLineOnSave) {
    ScratchDir dir;
    const fs::path p = dir / "settings.toml";
    // The loop below fills the text up to 120 KiB, 122,880 bytes, which stays under the
    // 131,072-byte limit even with the lines added after it. Past that limit the save would be
    // refused instead.
    std::string text = "[video]\nrenderer = \"opengl\"\nmy_own_key = \"kept\"\n";
    while (text.size() < 120 * 1024) text += "# a note the player keeps about the look of the game\n";
    // This table stands behind all the notes, so the save has to change one value near the start
    // and one near the end and keep everything between them.
    text += "[localization]\nlanguage = \"en\" # mine\n";
    write_file(p, text);
    UserSettings s = TessaryV4::load_user_settings(p);
    s.has_renderer = true, s.renderer = 0;
    s.has_language = true, s.language = "de";
    ASSERT_TRUE(TessaryV4::save_user_settings(p, s));
    std::string want = text;
    // The counts include the quotes: "opengl" is 8 characters long and "en" is 4. The new values
    // differ in length, so the text behind them has to move without being altered.
    want.replace(want.find("\"opengl\""), 8, "\"software\"");
    want.replace(want.find("\"en\""), 4, "\"de\"");
    EXPECT_EQ(read_file(p), want);
}

// A file whose layout has no place for a setting (a key to add to an
// inline table) is kept beside it and written anew, with one line.
TEST(UserSettings, FileWithoutAPlaceForASettingIsKeptAsideAndWrittenAnew) {
    ScratchDir dir;
    const fs::path p = dir / "settings.toml";
    const std::string before = "video = { renderer = \"opengl\" }\n[mine]\nx = 1\n";
    write_file(p, before);
    UserSettings s = TessaryV4::load_user_settings(p);
    // The inline table has a renderer but no fullscreen. Changing a value that is already inside
    // such a table works in place; adding a key to it does not, and that is what leads to the new
    // file.
    s.has_fullscreen = true, s.fullscreen = 1;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(TessaryV4::save_user_settings(p, s));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(dir / "settings.toml.bak"), before);
    // The new file has to hold the whole record, including the renderer that was loaded from the
    // old one, not just the setting that was added.
    EXPECT_EQ(TessaryV4::load_user_settings(p), s);
    EXPECT_EQ(err, "tessary: " + p.string() +
                       ": [video] is not a plain table in this file; the settings were written as a new file "
                       "and the old one is kept as " +
                       p.string() + ".bak\n");
}

// A file that cannot be read whole, or does not parse, is never replaced by
// the record's few lines: what the player has there stays.
TEST(UserSettings, FileThatCannotBeEditedIsLeftAsItIs) {
    struct Case {
        const char* name;
        std::string text;
        std::string reason;
    };
    // The first text has 2 + 200,000 + 1 = 200,003 bytes, the number its message must name. The
    // second is refused by the parser, of whose report only the line number is checked.
    const std::vector<Case> cases = {
        {"over the size cap", "# " + std::string(200000, 'x') + "\n",
         "200003 bytes, over the 131072-byte limit for configuration files"},
        {"a syntax error", "[video]\nrenderer = \"opengl\"\n[hotkeys\n", "at line 3"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const fs::path p = dir / "settings.toml";
        write_file(p, c.text);
        UserSettings s;
        s.has_renderer = true, s.renderer = 2;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(TessaryV4::save_user_settings(p, s)) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        // Returning false is not enough; the bytes on disk have to be the ones written before the
        // save.
        EXPECT_EQ(read_file(p), c.text) << c.name;
        EXPECT_EQ(err.rfind("tessary: " + p.string() + ": ", 0), 0u) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_NE(err.find("; the settings were not saved and the file is left as it is\n"),
                  std::string::npos)
            << err;
    }
}

TEST(UserSettings, FailedWriteIsReportedAndLeavesTheOldFileWhole) {
    ScratchDir dir;
    const fs::path p = dir / "settings.toml";
    write_file(p, "[video]\nwindow_width = 1920\n");
    // Block the temporary file the publication goes through.
    fs::create_directories(dir / ("settings.toml." + std::to_string(getpid()) + ".tmp"));
    UserSettings s;
    s.has_window_width = true, s.window_width = 800;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(TessaryV4::save_user_settings(p, s));
    const std::string err = testing::internal::GetCapturedStderr();
    // The line names the file, the step and the system's reason.
    EXPECT_EQ(err, "tessary: settings " + p.string() +
                       " could not be written (temporary write failed: File exists), so the settings are not "
                       "saved\n");
    EXPECT_EQ(read_file(p), "[video]\nwindow_width = 1920\n");

    // A folder in the file's place cannot be replaced either.
    fs::create_directories(dir / "taken.toml");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(TessaryV4::save_user_settings(dir / "taken.toml", s));
    // The message is thrown away here. The call is still needed, because it ends the capture and
    // gives stderr back to the tests that follow.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_directory(dir / "taken.toml"));
}

// Players keep settings elsewhere (a synced folder) behind a link: a save
// edits the file the link leads to and leaves the link in place.
TEST(UserSettings, SaveThroughALinkEditsItsTargetAndKeepsTheLink) {
    ScratchDir dir;
    fs::create_directories(dir / "synced");
    write_file(dir / "synced" / "settings.toml", "# mine\n[video]\nwindow_width = 1920\n");
    const fs::path p = dir / "settings.toml";
    // A relative link target is resolved from the folder the link is in, not from the working
    // directory, so this leads to the file written above.
    fs::create_symlink("synced/settings.toml", p);
    UserSettings s;
    s.has_window_width = true, s.window_width = 800;
    ASSERT_TRUE(TessaryV4::save_user_settings(p, s));
    // Renaming a temporary file onto the link's own path would replace the link with a regular
    // file and leave the synced file as it was. The writer therefore has to find the target first
    // and publish there.
    EXPECT_TRUE(fs::is_symlink(p));
    EXPECT_EQ(read_file(dir / "synced" / "settings.toml"), "# mine\n[video]\nwindow_width = 800\n");
}

TEST(UserSettings, SaveCreatesMissingFolders) {
    ScratchDir dir;
    // Neither a nor b exists, so the save has to create more than one level of folders before it
    // can write.
    const fs::path p = dir / "a" / "b" / "settings.toml";
    UserSettings s;
    s.has_language = true, s.language = "fr";
    ASSERT_TRUE(TessaryV4::save_user_settings(p, s));
    EXPECT_EQ(TessaryV4::load_user_settings(p).language, "fr");
}

TEST(UserSettings, SettingsPadModeNames) {
    // The second argument is what the call falls back on. In the first three calls it differs from
    // the expected result, so returning it unchanged would fail; the last call expects it back.
    // Case is ignored, and hybrid counts as analog.
    EXPECT_EQ(TessaryV4::pad_mode_from_settings_string("HYBRID", 2), 1);
    EXPECT_EQ(TessaryV4::pad_mode_from_settings_string("Analog", 2), 1);
    EXPECT_EQ(TessaryV4::pad_mode_from_settings_string("digital", 1), 2);
    EXPECT_EQ(TessaryV4::pad_mode_from_settings_string("", 2), 2);
}

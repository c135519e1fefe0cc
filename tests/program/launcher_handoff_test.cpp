// The launcher stage of start-up with a launcher double: the decision, the
// values converted into the settings record and back, and what each
// result code does to the run and to settings.toml.

#include "program/launcher_handoff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "base/crc32.h"
#include "config/user_settings.h"
#include "devices/sio.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "host/host_bios_choice.h"
#include "host/host_config_load.h"
#include "host/host_globals.h"
#include "host/host_regional.h"
#include "host/host_runtime_files.h"
#include "host/host_test_util.h"
#include "host/host_video_look.h"
#include "net/net_test_util.h"
#include "launcher/launcher_display.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "native/bios_backend.h"
#include "native/bios_module.h"
#include "netplay/lan_lobby.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_session_bios.h"
#include "netplay/lobby_state.h"
#include "program/builtin_bios_copy.h"
#include "program/launcher_game_info.h"
#include "program/launcher_media_checks.h"
#include "program/launcher_settings_bridge.h"
#include "program/netplay_rooms.h"
#include "text/text_xlate.h"
#include "text/text_xlate_detail.h"

namespace fs = std::filesystem;
using host_test::ScratchDir;

namespace {

// What the double saw and what it answers.
struct Double {
    int sdl = 1;
    int result = kLauncherFailed;
    std::string chosen;
    int windows = 0;
    int queries = 0;
    std::string relaunch_text;
    std::string title;
    DoderoLauncherCSettings seen{};
    std::string game_title;  // what the launcher was told of the game
    int players = 0;
    int netplay = 0;
    int setup_required = -1;  // the launcher was told to ask for the setup first
    std::string languages;    // the language names offered, one after another
    int controller_extra = -1;
    std::function<void(DoderoLauncherCSettings*)> edit;
};
Double* s_double = nullptr;

int double_sdl_init() { return s_double->sdl; }
void double_sdl_quit() {}
int double_run(const char* title, DoderoLauncherCSettings* settings, const DoderoLauncherCGameInfo* info,
               void*, const char*, char* out, int out_size) {
    ++s_double->windows;
    s_double->game_title = info && info->title ? info->title : "";
    s_double->players = info ? info->player_count : 0;
    s_double->netplay = info ? info->netplay_available : 0;
    s_double->setup_required = info ? info->setup_required : -1;
    s_double->languages.clear();
    for (int i = 0; info && i < info->language_count; ++i)
        s_double->languages += info->languages[i] + std::string(";");
    s_double->controller_extra = info ? info->controller_extra_offered : -1;
    s_double->title = title;
    s_double->seen = *settings;
    if (s_double->edit) s_double->edit(settings);
    std::snprintf(out, static_cast<std::size_t>(out_size), "%s", s_double->chosen.c_str());
    return s_double->result;
}
int double_relaunch(const char* text, const char*) {
    s_double->relaunch_text = text;
    return 7;
}
int double_query(const char*, const DoderoLauncherCSettings*, const char*) {
    ++s_double->queries;
    return 5;
}

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct LauncherStage : testing::Test {
    void SetUp() override {
        s_double = &dbl;
        const ProgramLauncherServices services = {double_sdl_init, double_sdl_quit, double_run,
                                                  double_relaunch, double_query};
        program_set_launcher_services(&services);
        unsetenv("PSX_NO_LAUNCHER");
        start.opts = &opts;
        start.cfg = &cfg;
        start.net = &net;
        start.argv0 = nullptr;
        start.exe_dir = dir.path();
        // The program's folder holds the player's files too.
        host_set_player_files_folder(dir.path());
    }
    void TearDown() override {
        program_set_launcher_services(nullptr);
        unsetenv("PSX_NO_LAUNCHER");
        s_double = nullptr;
    }
    int run() { return program_launcher_stage(start); }
    bool settings_written() const { return fs::exists(dir / "settings.toml"); }

    ScratchDir dir;
    Double dbl;
    LaunchOptions opts;
    HostConfig cfg;
    PsxNetplayConfig net{};
    HostLauncherStart start;
};

TEST_F(LauncherStage, DecisionHonoursTheEnvironmentOptionsAndSettings) {
    EXPECT_TRUE(program_launcher_due(opts, cfg));
    // Being set is enough, whatever the value.
    setenv("PSX_NO_LAUNCHER", "", 1);
    EXPECT_FALSE(program_launcher_due(opts, cfg));
    opts.force_launcher = true;
    EXPECT_TRUE(program_launcher_due(opts, cfg));
    unsetenv("PSX_NO_LAUNCHER");
    opts.force_launcher = false;
    opts.no_launcher = true;
    EXPECT_FALSE(program_launcher_due(opts, cfg));
    opts.no_launcher = false;
    cfg.skip_launcher = true;
    EXPECT_FALSE(program_launcher_due(opts, cfg));

    // A skipped launcher, or no SDL, never opens the window nor answers a query.
    EXPECT_EQ(run(), -1);
    cfg.skip_launcher = false;
    dbl.sdl = 0;
    opts.netplay_query_path = "query.json";
    opts.force_launcher = true;
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(dbl.windows, 0);
    EXPECT_EQ(dbl.queries, 0);
    dbl.sdl = 1;
    EXPECT_EQ(run(), 5);
    EXPECT_EQ(dbl.queries, 1);
    EXPECT_EQ(dbl.windows, 0);
}

TEST_F(LauncherStage, FailureKeepsThePreLauncherConfigurationAndWritesNothing) {
    dbl.result = kLauncherFailed;
    dbl.edit = [](DoderoLauncherCSettings* s) {
        s->deadzone[0] = 50;
        s->player_source[0] = 0;
    };
    for (const int result : {int(kLauncherFailed), 9}) {
        dbl.result = result;
        EXPECT_EQ(run(), -1);
        EXPECT_EQ(cfg.deadzone[0], 3277);
        EXPECT_EQ(cfg.player_source[0], "keyboard");
        EXPECT_FALSE(settings_written());
    }
    EXPECT_EQ(dbl.title, "PSX - Launcher");
}

TEST_F(LauncherStage, DeadZonesAndShortcutCodesAreConvertedBothWays) {
    g_hotkey_pad_rewind = 500;  // an invalid code is shown as its default
    dbl.result = kLauncherLaunch;
    dbl.edit = [](DoderoLauncherCSettings* s) {
        s->shortcut_pads[0] = 500;
        s->shortcut_pads[1] = 1000;
        s->shortcut_pads[2] = 1001;
        s->shortcut_pads[3] = 0;
    };
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(dbl.seen.deadzone[0], 10);
    EXPECT_EQ(dbl.seen.shortcut_pads[0], 1272);
    EXPECT_EQ(cfg.deadzone[0], 3276);
    EXPECT_EQ(cfg.deadzone[1], 3276);
    EXPECT_EQ(g_hotkey_pad_rewind, 1272);
    EXPECT_EQ(g_hotkey_pad_save_state_menu, 2040);
    EXPECT_EQ(g_hotkey_pad_fast_forward, 1001);
    EXPECT_EQ(g_hotkey_pad_fast_forward_toggle, 0);
    // A launch saves the choices.
    EXPECT_TRUE(settings_written());
    const TessaryV4::UserSettings saved = TessaryV4::load_user_settings(dir / "settings.toml");
    EXPECT_EQ(saved.player_deadzone[0], 3276u);
    EXPECT_EQ(saved.rewind_pad, 1272);
    EXPECT_EQ(saved.fast_forward_pad, 1001);
}

// The gamepad a player picked is handed to the session by its device
// number; a player on another source keeps none, whatever number is left.
TEST_F(LauncherStage, APickedGamepadsDeviceNumberReachesTheSession) {
    cfg.launcher_pad_device = {9, 9};  // a previous launcher's picks
    dbl.result = kLauncherLaunch;
    dbl.edit = [](DoderoLauncherCSettings* s) {
        s->player_source[0] = 2;
        s->source_device[0] = 4;
        std::snprintf(s->pad_guid[0], sizeof s->pad_guid[0], "%s", "030000007e5700000100000000000000");
        s->player_source[1] = 1;
        s->source_device[1] = 6;
    };
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(cfg.player_source[0], "030000007e5700000100000000000000");
    EXPECT_EQ(cfg.launcher_pad_device[0], 4);
    EXPECT_EQ(cfg.player_source[1], "keyboard");
    EXPECT_EQ(cfg.launcher_pad_device[1], 0);
}

TEST_F(LauncherStage, PlaybackDeviceIsShownTakenAndSavedAndTheDefaultDropsIt) {
    cfg.audio_device = "HDMI Output";
    dbl.result = kLauncherLaunch;
    dbl.edit = [](DoderoLauncherCSettings* s) {
        std::snprintf(s->audio_device, sizeof s->audio_device, "%s", "USB Headset");
    };
    EXPECT_EQ(run(), -1);
    EXPECT_STREQ(dbl.seen.audio_device, "HDMI Output");
    EXPECT_EQ(cfg.audio_device, "USB Headset");
    TessaryV4::UserSettings saved = TessaryV4::load_user_settings(dir / "settings.toml");
    EXPECT_TRUE(saved.has_audio_device);
    EXPECT_EQ(saved.audio_device, "USB Headset");

    dbl.edit = [](DoderoLauncherCSettings* s) { s->audio_device[0] = '\0'; };  // the system default
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(cfg.audio_device, "");
    saved = TessaryV4::load_user_settings(dir / "settings.toml");
    EXPECT_FALSE(saved.has_audio_device);
}

TEST_F(LauncherStage, MultitapChoiceIsWrittenBackUnlessPadsAreForcedDigital) {
    const fs::path game = dir / "g.toml";
    host_test::write_file(game, "[game]\nname = \"G\"\n\n[controller]\nmultitap_analog = true\n");
    g_active_config_path = game.string();
    cfg.has_game = true;
    dbl.result = kLauncherLaunch;
    dbl.edit = [](DoderoLauncherCSettings* s) { s->multitap_analog = 0; };
    EXPECT_EQ(run(), -1);
    EXPECT_FALSE(cfg.multitap_analog);
    EXPECT_EQ(host_test::read_file(game), "[game]\nname = \"G\"\n\n[controller]\nmultitap_analog = false\n");

    // Forced digital pads keep multitap analog off and leave the file alone.
    host_test::write_file(game, "[controller]\n");
    cfg.force_digital_pads = true;
    dbl.edit = [](DoderoLauncherCSettings* s) { s->multitap_analog = 1; };
    EXPECT_EQ(run(), -1);
    EXPECT_FALSE(cfg.multitap_analog);
    EXPECT_EQ(host_test::read_file(game), "[controller]\n");

    // Something put in the description's place while the launcher was open
    // (here a FIFO, which no one writes) is left alone and the launch goes on.
    fs::remove(game);
    ASSERT_EQ(::mkfifo(game.c_str(), 0600), 0);
    cfg.force_digital_pads = false;
    EXPECT_EQ(run(), -1);
    EXPECT_TRUE(cfg.multitap_analog);
    EXPECT_EQ(fs::status(game).type(), fs::file_type::fifo);
    g_active_config_path.clear();
}

// The launcher shows the game its description names: its own title, its
// players and, for two, the netplay offer, its languages by name and its
// controller column flag; without one, "Unknown Game".
TEST_F(LauncherStage, TheGameDescriptionGivesTitlePlayersAndNetplay) {
    const fs::path game = dir / "game.toml";
    host_test::write_file(game, "[game]\nname = \"Skyrend: Ironveil (demo)\"\nplayers = 2\nexe = \"" +
                                    (fs::path(TESSARY_GUEST_DIR) / "hello.exe").string() +
                                    "\"\n[recompiler]\nseeds = \"seeds.txt\"\n[localization]\nlanguages = "
                                    "[{ code = \"en\", label = \"English\" }, { code = \"fr\" }]\n"
                                    "[controller]\nlock_device = true\n");
    host_test::write_file(dir / "seeds.txt", "");
    ASSERT_TRUE(host_load_game_description(game.string(), cfg));
    dbl.result = kLauncherQuit;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(dbl.title, "Skyrend: Ironveil (demo) - Launcher");
    EXPECT_EQ(dbl.game_title, "Skyrend: Ironveil (demo)");
    EXPECT_EQ(dbl.players, 2);
    EXPECT_EQ(dbl.netplay, 1);
    EXPECT_EQ(dbl.languages, "English;fr;");
    EXPECT_EQ(dbl.controller_extra, 1);

    HostConfig none;
    start.cfg = &none;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(dbl.game_title, "");
    EXPECT_EQ(dbl.players, 1);
    EXPECT_EQ(dbl.netplay, 0);
    EXPECT_EQ(dbl.languages, "");
    EXPECT_EQ(dbl.controller_extra, 0);
    start.cfg = &cfg;
}

// A LAN room the player opens from the launcher is announced under the
// game's name (the joining player's launcher lists it so), or "PSX" for a
// run without a game description.
TEST_F(LauncherStage, ARoomOpenedFromTheLauncherCarriesTheGamesName) {
    ZNET_RUN_IN_NETNS("");
    const LnchExeDirFn kept_dir_fn = g_lnch_exe_dir_fn;
    static std::string s_room_dir;
    s_room_dir = dir.path().string();
    g_lnch_exe_dir_fn = [](const char*) { return s_room_dir; };
    struct Case {
        const char* game;
        const char* announced;
    };
    for (const Case& c : {Case{"Skyrend: Ironveil", "Skyrend: Ironveil"}, Case{"", "PSX"}}) {
        SCOPED_TRACE(c.announced);
        cfg.game_name = c.game;
        std::string announced = "(no room)";
        dbl.result = kLauncherQuit;
        dbl.edit = [&announced](DoderoLauncherCSettings* s) {
            char endpoint[96] = "127.0.0.1:7815";
            ASSERT_EQ(ae_np_create("Den", endpoint, sizeof endpoint, "", s, 1), 0);
            AeLanLobbyState room;
            if (ae_np_read_lan_state(&room)) announced = room.game_name;
            ae_np_leave();
        };
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(announced, c.announced);
    }
    g_lnch_exe_dir_fn = kept_dir_fn;
}

// The descriptions the build writes beside the demo discs, as scripts/demo
// passes them: each disc shows in the launcher by its own name and players.
TEST_F(LauncherStage, EachDemoDiscIsShownByItsOwnDescription) {
    const struct {
        const char* file;
        const char* title;
        int players, netplay;
    } rows[] = {
        {"game.toml", "Skyrend: Ironveil (demo)", 2, 1},
        {"demo.toml", "Tessary Cube Demo", 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        HostConfig described;
        ASSERT_TRUE(host_load_game_description((fs::path(TESSARY_BINARY_DIR) / "demo" / row.file).string(),
                                               described));
        start.cfg = &described;
        dbl.result = kLauncherQuit;
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(dbl.game_title, row.title);
        EXPECT_EQ(dbl.title, std::string(row.title) + " - Launcher");
        EXPECT_EQ(dbl.players, row.players);
        EXPECT_EQ(dbl.netplay, row.netplay);
    }
    start.cfg = &cfg;
}

TEST_F(LauncherStage, ClosingSavesAndEndsTheRun) {
    dbl.result = kLauncherQuit;
    dbl.edit = [](DoderoLauncherCSettings* s) {
        s->player_source[1] = 1;
        s->pad_mode[1] = 2;
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("tessary: launcher closed; exiting.\n"),
              std::string::npos);
    const TessaryV4::UserSettings saved = TessaryV4::load_user_settings(dir / "settings.toml");
    EXPECT_EQ(saved.device[1], "keyboard");
    EXPECT_EQ(saved.pad_mode[1], 2);
    // Closing keeps the sidecars as they were.
    EXPECT_FALSE(fs::exists(dir / "bios.cfg"));
}

// The launcher's save edits the player's own settings.toml: the comments,
// a key this program does not know and the lines it changes nothing in
// stay as written, in their order; the choice made in the launcher is
// written over the old value. A file it cannot read whole (over the size
// cap) is left as it is, with one line.
TEST_F(LauncherStage, SavingKeepsWhatThePlayerWroteByHand) {
    const std::string mine =
        "# my settings: keep the pads as they are\n"
        "[controller]\n"
        "p2_device = \"none\"   # player 2 sits out\n"
        "my_own_key = \"kept\"\n"
        "\n"
        "[mine]\n"
        "x = 1 # not the program's\n";
    host_test::write_file(dir / "settings.toml", mine);
    dbl.result = kLauncherQuit;
    dbl.edit = [](DoderoLauncherCSettings* s) { s->player_source[1] = 1; };
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(), 0);
    testing::internal::GetCapturedStdout();
    const std::string saved = host_test::read_file(dir / "settings.toml");
    std::string want = mine;
    want.replace(want.find("\"none\""), 6, "\"keyboard\"");
    // Every line of the file, changed in place where the launcher changed
    // it, is there in its order; the launcher's other settings come between.
    size_t at = 0;
    for (size_t start = 0; start < want.size();) {
        const size_t end = want.find('\n', start);
        const std::string line = want.substr(start, end - start + 1);
        const size_t found = saved.find(line, at);
        EXPECT_NE(found, std::string::npos) << "lost: " << line << "\n" << saved;
        if (found != std::string::npos) at = found + line.size();
        start = end + 1;
    }
    EXPECT_EQ(TessaryV4::load_user_settings(dir / "settings.toml").device[1], "keyboard");

    const std::string big = "# " + std::string(200000, 'x') + "\n";
    host_test::write_file(dir / "settings.toml", big);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 0);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(host_test::read_file(dir / "settings.toml"), big);
    EXPECT_EQ(occurrences(err, "the settings were not saved and the file is left as it is"), 1) << err;
}

// The player who closes the launcher that came back after a game leaves
// the room they sat in; closing the first launcher leaves nothing.
TEST_F(LauncherStage, ClosingTheLauncherBackFromAGameLeavesTheRoom) {
    HostConfig described;
    ASSERT_TRUE(host_load_game_description((fs::path(TESSARY_BINARY_DIR) / "demo" / "game.toml").string(),
                                           described));
    start.cfg = &described;
    dbl.result = kLauncherQuit;
    for (const bool back : {false, true}) {
        SCOPED_TRACE(back ? "back from a game" : "first launcher");
        g_lnch_hosting_lan = true;  // hosting a LAN room
        start.back_from_game = back;
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(g_lnch_hosting_lan, !back);
    }
    g_lnch_hosting_lan = false;
    start.back_from_game = false;
    start.cfg = &cfg;
}

// Back from a game, a launcher that could not run (or answers anything but
// a launch, a close or a relaunch) ends the run with 0 and leaves the lobby,
// writing nothing; the first launcher's failure goes on into the game.
TEST_F(LauncherStage, BackFromAGameALauncherThatCannotRunEndsTheRun) {
    TessaryV4::regional::reset();
    for (const int result : {int(kLauncherFailed), int(kLauncherRegional), 9}) {
        SCOPED_TRACE(result);
        dbl.result = result;
        g_lc.in_lobby = 1;
        start.back_from_game = true;
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(psx_lobby_in_lobby(), 0);
        EXPECT_FALSE(settings_written());
    }
    start.back_from_game = false;
    dbl.result = kLauncherFailed;
    EXPECT_EQ(run(), -1);
}

// The regional result starts the hand-off the disc check prepared; with
// none prepared the run ends with 1.
TEST_F(LauncherStage, RegionalResultStartsThePendingHandOff) {
    dbl.result = kLauncherRegional;
    TessaryV4::regional::reset();
    EXPECT_EQ(run(), 1);

    const TessaryV4::regional::Profile other{"SCES-00001", std::string(64, 'a'), 1, "/bin/true"};
    TessaryV4::regional::root = dir.path();
    TessaryV4::regional::pending = &other;
    TessaryV4::regional::pending_disc = "/discs/other.cue";
    EXPECT_EQ(run(), 0);
    EXPECT_NE(host_test::read_file(dir / "europe-selection.toml").find("SCES-00001"), std::string::npos);
    TessaryV4::regional::reset();
}

TEST_F(LauncherStage, RelaunchTakesTheChosenDiscElseTheDefault) {
    dbl.result = kLauncherRelaunch;
    dbl.chosen = "/discs/chosen.cue";
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(), 7);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("tessary: relaunch after generate/rebuild\n"),
              std::string::npos);
    EXPECT_EQ(dbl.relaunch_text, "/discs/chosen.cue");
    dbl.chosen.clear();
    cfg.default_disc = "/discs/default.cue";
    EXPECT_EQ(run(), 7);
    EXPECT_EQ(dbl.relaunch_text, "/discs/default.cue");
    EXPECT_FALSE(settings_written());
}

TEST_F(LauncherStage, LaunchTakesTheChosenDiscAndRemembersTheSidecars) {
    const fs::path disc = host_test::make_quick_disc(dir.path(), "picked");
    ASSERT_FALSE(disc.empty());
    opts.disc_path = "/elsewhere/given.cue";
    dbl.result = kLauncherLaunch;
    dbl.chosen = disc.string();
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(cfg.default_disc, disc);
    EXPECT_FALSE(opts.disc_path.has_value());
    EXPECT_EQ(read_cached_path_in(dir.path(), "disc.cfg"), disc);
    // No BIOS chosen: the built-in one, remembered as empty.
    EXPECT_TRUE(fs::exists(dir / "bios.cfg"));
    EXPECT_FALSE(opts.bios_given);
}

// "Return to launcher" shows the launcher for the disc and BIOS the game
// just ran on: a build that runs only its built-in BIOS ran the image the
// settings named when it is that BIOS's own, so the launcher takes it as
// the built-in BIOS and asks for no setup; PLAY there starts the game.
TEST_F(LauncherStage, TheLauncherAGameReturnsToNeedsNoSetupForItsDiscAndBios) {
    if (psx_bios_bundled() == nullptr || psx_bios_has_selectable() || psx_bios_registry_count == 0 ||
        psx_bios_module_supported(dir.path().c_str()) != 0)
        GTEST_SKIP() << "this build lets the player choose a BIOS";
    const fs::path disc = host_test::make_quick_disc(dir.path(), "played");
    ASSERT_FALSE(disc.empty());
    const fs::path own = dir / "roms" / "copy-of-openbios.bin";
    ASSERT_TRUE(builtin_bios_copy::write(own));
    const fs::path other = dir / "roms" / "retail.bin";
    host_test::write_file(other, std::string(524288, '\x5a'));

    opts.force_launcher = true;
    dbl.result = kLauncherQuit;
    const struct {
        fs::path bios, disc;
        int setup;
    } rows[] = {
        {own, disc, 0},
        {other, disc, 1},
        {own, dir / "gone.cue", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bios.string() + " " + row.disc.string());
        cfg.settings_bios_path = row.bios;
        cfg.default_disc = row.disc;
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(dbl.setup_required, row.setup);
    }
}

// PLAY in the launcher a game returned to plays on the BIOS the game ran
// on, and the settings keep it, whether or not the launcher offers a BIOS
// choice (a build that runs only its built-in BIOS offers none).
TEST_F(LauncherStage, PlayAgainKeepsTheBiosTheGameRanOn) {
    const fs::path disc = host_test::make_quick_disc(dir.path(), "played");
    ASSERT_FALSE(disc.empty());
    const fs::path own = dir / "roms" / "copy-of-openbios.bin";
    if (!builtin_bios_copy::write(own)) host_test::write_file(own, std::string(524288, '\x5a'));
    const fs::path kept = fs::weakly_canonical(own);

    opts.force_launcher = true;
    cfg.settings_bios_path = own;
    cfg.default_disc = disc;
    for (const int result : {kLauncherLaunch, kLauncherQuit}) {
        SCOPED_TRACE(result);
        dbl.result = result;
        dbl.chosen = result == kLauncherLaunch ? disc.string() : "";
        EXPECT_EQ(run(), result == kLauncherLaunch ? -1 : 0);
        EXPECT_EQ(fs::weakly_canonical(cfg.settings_bios_path), kept);
        // Written relative to the settings' own folder.
        EXPECT_NE(host_test::read_file(dir / "settings.toml").find("path = \"roms/copy-of-openbios.bin\""),
                  std::string::npos);
    }
}

// The launcher's answer to a room match: seat 1 of two, session 9.
void a_match(DoderoLauncherCSettings* s) {
    DoderoLauncherCNetplayLaunch& l = s->netplay_launch;
    l.valid = 1;
    l.slot = 1;
    l.input_player = -1;
    std::snprintf(l.bind, sizeof l.bind, "0.0.0.0:0");
    std::snprintf(l.peer, sizeof l.peer, "127.0.0.1:7801");
    l.session_id = 9;
    l.input_delay = 4;
    l.slots = 2;
    l.participants = 2;
    l.participant_mask = 3;
    l.seats_valid = 1;
    for (int i = 0; i < 9; ++i) l.seats[i] = i < 2 ? i : -1;
}

// A negotiated match becomes the netplay start record, and its disc stays
// the run's own disc (netplay refuses a run without one).
TEST_F(LauncherStage, MatchLaunchBecomesTheStartRecordOnTheChosenDisc) {
    const fs::path disc = host_test::make_quick_disc(dir.path(), "match");
    ASSERT_FALSE(disc.empty());
    dbl.result = kLauncherLaunch;
    dbl.chosen = disc.string();
    dbl.edit = a_match;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(), -1);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(opts.disc_path.has_value());
    EXPECT_EQ(fs::path(*opts.disc_path), disc);
    EXPECT_EQ(net.enabled, 1);
    EXPECT_EQ(net.local_slot, 1);
    EXPECT_EQ(net.session_id, 9u);
    EXPECT_STREQ(net.peer, "127.0.0.1:7801");
    EXPECT_EQ(net.delay, 4);
    EXPECT_EQ(net.seat_count, 2);
    EXPECT_EQ(net.occupied_mask, 3u);
}

// Every copy of a match runs the same guest: the room's multitap-analog
// switch and language lie over the player's for the match (never turning
// pads a game forces digital analog), while settings.toml keeps the
// player's own, which the launcher shows again after the match.
TEST_F(LauncherStage, RoomSettingsLieOverThePlayersForTheMatchOnly) {
    cfg.game.runtime.languages = {{"en", "English"}, {"jp", "Japanese"}};
    ae_np_set_session_bios_token("", 0);
    PsxLobbyMatchCaps caps = psx_lobby_default_match_caps();
    caps.valid = 1;
    std::snprintf(caps.language, sizeof caps.language, "en");
    struct Row {
        bool player_analog, forced_digital, room_analog, played_analog;
    } rows[] = {{true, false, false, false}, {false, false, true, true}, {true, true, true, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.player_analog) + std::to_string(r.forced_digital) +
                     std::to_string(r.room_analog));
        cfg.language = "jp";
        cfg.multitap_analog = r.player_analog;
        cfg.force_digital_pads = r.forced_digital;
        caps.multitap_analog = r.room_analog ? 1 : 0;
        psx_lobby_set_local_match_caps(&caps);
        dbl.result = kLauncherLaunch;
        dbl.edit = a_match;
        start.back_from_game = false;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(), -1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(cfg.language, "en");
        EXPECT_EQ(cfg.multitap_analog, r.played_analog);
        EXPECT_EQ(sio_get_multitap_analog(), r.played_analog ? 1 : 0);
        const TessaryV4::UserSettings saved = TessaryV4::load_user_settings(dir / "settings.toml");
        EXPECT_EQ(saved.language, "jp");
        EXPECT_EQ(saved.multitap_analog, r.player_analog && !r.forced_digital);

        // Back from the match the launcher shows the player's own.
        start.back_from_game = true;
        dbl.result = kLauncherQuit;
        dbl.edit = nullptr;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(dbl.seen.language, 1);
        EXPECT_EQ(dbl.seen.multitap_analog, r.player_analog && !r.forced_digital ? 1 : 0);
    }
    // A launch that is no match plays the player's own.
    cfg.multitap_analog = true;
    cfg.force_digital_pads = false;
    start.back_from_game = false;
    dbl.result = kLauncherLaunch;
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(cfg.language, "jp");
    EXPECT_TRUE(cfg.multitap_analog);
    psx_lobby_set_local_match_caps(nullptr);
    start.back_from_game = false;
}

// A match plays on the BIOS its players agreed on, for the match only: the
// player's BIOS stays in settings.toml and bios.cfg and is back for the
// next launch. A required retail image without a validated dump here ends
// the launch (copies on different BIOS code would part at once).
TEST_F(LauncherStage, AMatchPlaysOnTheAgreedBiosAndTheRequiredOneMissingEndsTheLaunch) {
    // A selectable backend for a retail image, as a prepared module is.
    static const std::string retail_bytes(524288, '\x5a');
    static PsxBiosImage retail{};
    retail.size = 524288;
    retail.crc32 = crc32_compute(retail_bytes.data(), retail_bytes.size());
    retail.image_id = "SCPH1001";
    static PsxBiosBackend backend{};
    backend.image = &retail;
    psx_bios_registry_reset_for_tests();
    ASSERT_EQ(psx_bios_register(&backend), 1);
    const fs::path own = dir / "roms" / "mine.bin";
    host_test::write_file(own, retail_bytes);

    const struct Row {
        const char* token;
        std::uint32_t crc;
        bool player_has_retail, rematch;
        int rc;
        std::string out, err;
        bool plays_own;      // the match plays the player's image
        bool named_by_room;  // the room's settings name it, not yet the lobby layer
    } rows[] = {
        {"openbios", 0, true, false, -1,
         "tessary: netplay session BIOS = OpenBIOS (match only; preference unchanged)\n", "", false, false},
        {"openbios", 0, true, true, -1, "tessary: rematch session BIOS = OpenBIOS (preference unchanged)\n",
         "", false, true},
        {"scph1001", retail.crc32, true, false, -1,
         "tessary: netplay session BIOS = " + fs::weakly_canonical(own).string() +
             " (SCPH1001; match only; preference unchanged)\n",
         "", true, false},
        {"scph1001", 0x12345678u, true, false, 1, "",
         "tessary: session BIOS scph1001 (crc 12345678) required but no validated dump found \xe2\x80\x94 "
         "aborting launch (mixed BIOS images would desync)\n",
         false, false},
        {"scph1001", 0, false, true, 1, "",
         "tessary: rematch session BIOS scph1001 (crc 00000000) required but no validated dump \xe2\x80\x94 "
         "aborting\n",
         false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.token) + (r.rematch ? " rematch" : ""));
        psx_lobby_set_local_match_caps(nullptr);
        fs::remove(dir / "settings.toml");
        fs::remove(dir / "bios.cfg");
        cfg.settings_bios_path = r.player_has_retail ? own : fs::path();
        opts = LaunchOptions{};
        net = PsxNetplayConfig{};
        ae_np_set_session_bios_token(r.named_by_room ? "" : r.token, r.crc);
        if (r.named_by_room) {
            PsxLobbyMatchCaps caps = psx_lobby_default_match_caps();
            caps.valid = 1;
            std::snprintf(caps.session_bios, sizeof caps.session_bios, "%s", r.token);
            psx_lobby_set_local_match_caps(&caps);
        }
        dbl.result = kLauncherLaunch;
        dbl.edit = [&](DoderoLauncherCSettings* s) {
            a_match(s);
            std::snprintf(s->bios_path, sizeof s->bios_path, "%s", cfg.settings_bios_path.string().c_str());
        };
        start.back_from_game = r.rematch;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(), r.rc);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        if (!r.out.empty()) {
            EXPECT_NE(out.find(r.out), std::string::npos) << out;
        }
        EXPECT_EQ(err, r.err);
        if (r.rc == 1) {
            EXPECT_EQ(net.enabled, 0);
            EXPECT_EQ(g_lnch_session_bios[0], '\0');
            EXPECT_FALSE(settings_written());
            continue;
        }
        EXPECT_EQ(net.enabled, 1);
        EXPECT_TRUE(opts.bios_given);
        if (r.plays_own)
            EXPECT_EQ(fs::weakly_canonical(opts.bios_path), fs::weakly_canonical(own));
        else
            EXPECT_EQ(opts.bios_path, kDefaultBiosPath);
        // The player's own choice stays theirs.
        EXPECT_EQ(fs::weakly_canonical(cfg.settings_bios_path), fs::weakly_canonical(own));
        EXPECT_EQ(fs::weakly_canonical(read_cached_path_in(dir.path(), "bios.cfg")),
                  fs::weakly_canonical(own));
        EXPECT_EQ(fs::weakly_canonical(dir / TessaryV4::load_user_settings(dir / "settings.toml").bios_path),
                  fs::weakly_canonical(own));
        // The next launcher starts from it again.
        dbl.result = kLauncherQuit;
        dbl.edit = nullptr;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(opts.bios_given);
        EXPECT_EQ(opts.bios_path, kDefaultBiosPath);
    }
    ae_np_set_session_bios_token("", 0);
    psx_lobby_set_local_match_caps(nullptr);
    start.back_from_game = false;
    psx_bios_registry_reset_for_tests();
}

TEST(LauncherConversions, ValuesCrossTheRecordFaithfully) {
    EXPECT_EQ(launcher_deadzone_percent(3277), 10);
    EXPECT_EQ(launcher_deadzone_from_percent(10), 3276);
    EXPECT_EQ(launcher_deadzone_percent(0), 0);
    EXPECT_EQ(launcher_deadzone_percent(32767), 100);
    const struct {
        int code;
        bool valid;
    } codes[] = {{0, true},    {1, true},
                 {26, true},   {27, false},
                 {99, false},  {100, true},
                 {111, true},  {112, false},
                 {500, false}, {1000, false},
                 {1001, true}, {1272, true},
                 {-1, false},  {1000 + (1 << 26), false}};
    for (const auto& c : codes) EXPECT_EQ(launcher_shortcut_code_valid(c.code), c.valid) << c.code;
    // Vsync both ways: a shown "on" keeps variable refresh.
    EXPECT_EQ(launcher_vsync_shown(0), 2);
    EXPECT_EQ(launcher_vsync_shown(-1), 3);
    EXPECT_EQ(launcher_vsync_shown(2), 1);
    EXPECT_EQ(launcher_vsync_taken(2, 1), 0);
    EXPECT_EQ(launcher_vsync_taken(3, 1), -1);
    EXPECT_EQ(launcher_vsync_taken(1, 2), 2);
    EXPECT_EQ(launcher_vsync_taken(1, 0), 1);
    EXPECT_EQ(launcher_aspect_id(21, 9), 2);
    EXPECT_EQ(launcher_aspect_id(42, 18), 2);
    EXPECT_EQ(launcher_aspect_id(64, 27), 0);
    EXPECT_EQ(launcher_aspect_id(16, 9), 1);
    EXPECT_EQ(launcher_aspect_id(32, 18), 0);
    EXPECT_EQ(launcher_fast_forward_tenths(2.46), 25);
    EXPECT_DOUBLE_EQ(launcher_fast_forward_factor(5), 1.0);
    EXPECT_DOUBLE_EQ(launcher_fast_forward_factor(80), 5.0);
    EXPECT_DOUBLE_EQ(launcher_fast_forward_factor(25), 2.5);
}

// The player's rewind choice crosses the launcher's record both ways and
// is saved with the other settings; the game information offers its rows.
TEST(LauncherConversions, RewindChoiceCrossesTheRecordAndIsSaved) {
    g_rewind_enabled = 1, g_rewind_depth = 100, g_rewind_interval = 4;
    HostConfig cfg;
    DoderoLauncherCSettings s{};
    launcher_settings_fill(&s, cfg, {});
    EXPECT_EQ(s.rewind_enabled, 1);
    EXPECT_EQ(s.rewind_depth, 100);
    EXPECT_EQ(s.rewind_interval, 4);
    s.rewind_enabled = 0, s.rewind_depth = 200, s.rewind_interval = 30;
    launcher_settings_take(s, cfg, false, false, "");
    EXPECT_EQ(g_rewind_enabled, 0);
    EXPECT_EQ(g_rewind_depth, 200);
    EXPECT_EQ(g_rewind_interval, 30);
    host_test::ScratchDir dir;
    const TessaryV4::UserSettings u = launcher_settings_snapshot(dir / "settings.toml", cfg);
    EXPECT_TRUE(u.has_rewind_enabled && u.has_rewind_depth && u.has_rewind_interval);
    EXPECT_FALSE(u.rewind_enabled);
    EXPECT_EQ(u.rewind_depth, 200u);
    EXPECT_EQ(u.rewind_interval, 30u);
    DoderoLauncherCGameInfo info{};
    ae_fill_psx_launcher_game_info(&info, "Skyrend", "", 1, false, false, 1, nullptr, 0, false);
    EXPECT_EQ(info.rewind_offered, 1);
    g_rewind_enabled = 0, g_rewind_depth = 50, g_rewind_interval = 15;
}

// The renderer, window-size and internal-resolution rows: the launcher's
// model offers them from the host's game information, the player's choice
// reaches the run and settings.toml, and the next start shows it again.
TEST(LauncherConversions, VideoChoicesAreOfferedTakenSavedAndShownAgain) {
    g_video_renderer = 0, g_video_win_w = 0, g_video_internal_res = 0, g_video_dynres = 0;
    HostConfig cfg;
    DoderoLauncherCSettings s{};
    launcher_settings_fill(&s, cfg, {});
    DoderoLauncherCGameInfo info{};
    ae_fill_psx_launcher_game_info(&info, "Skyrend", "", 2, true, false, 1, nullptr, 0, false);
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), &s, &info, nullptr);
    ASSERT_TRUE(launcher_model_renderer_offered(model.get()));
    ASSERT_EQ(launcher_model_renderer_count(model.get()), 3);
    EXPECT_STREQ(launcher_model_renderer_label(model.get()), "Software");
    ASSERT_TRUE(launcher_model_internal_resolution_offered(model.get()));
    EXPECT_STREQ(launcher_model_internal_resolution_label_at(model.get(), 1), "2x");

    // The display controls size the window by width: an automatic window
    // shows the smallest size, 960 pixels wide.
    ASSERT_TRUE(model->window_size_mode);
    EXPECT_STREQ(launcher_model_window_size_label(model.get()), "960 \xC3\x97 720");

    launcher_model_set_renderer(model.get(), 1);
    launcher_model_cycle_window_size(model.get());
    launcher_model_set_internal_resolution(model.get(), 1);
    launcher_model_commit(model.get(), &s);
    launcher_settings_take(s, cfg, false, true, "");
    EXPECT_EQ(g_video_renderer, 1);
    EXPECT_EQ(g_video_win_w, 1280);
    EXPECT_EQ(g_video_internal_res, -102);
    EXPECT_EQ(g_video_dynres, 0);

    host_test::ScratchDir dir;
    const fs::path file = dir / "settings.toml";
    ASSERT_TRUE(TessaryV4::save_user_settings(file, launcher_settings_snapshot(file, cfg)));
    const TessaryV4::UserSettings u = TessaryV4::load_user_settings(file);
    EXPECT_TRUE(u.has_renderer && u.has_window_width && u.has_internal_resolution);
    EXPECT_EQ(u.renderer, 1);
    EXPECT_EQ(u.window_width, 1280u);
    EXPECT_EQ(u.internal_resolution, -102);

    // The next start reads the file, and the launcher shows the same choices.
    g_video_renderer = 0, g_video_win_w = 0, g_video_internal_res = 0;
    LaunchOptions opts;
    HostConfig next;
    host_load_settings(dir.path(), opts, next);
    DoderoLauncherCSettings again{};
    launcher_settings_fill(&again, next, {});
    auto shown = std::make_unique<LauncherModel>();
    launcher_model_init(shown.get(), &again, &info, nullptr);
    EXPECT_STREQ(launcher_model_renderer_label(shown.get()), "OpenGL (Recommended)");
    EXPECT_STREQ(launcher_model_renderer_id(shown.get()), "opengl");
    EXPECT_STREQ(launcher_model_window_size_label(shown.get()), "1280 \xC3\x97 960");
    EXPECT_STREQ(launcher_model_internal_resolution_label(shown.get()), "2x");

    // Untouched, an automatic window and the title's resolution stay so.
    g_video_win_w = 0, g_video_internal_res = 0;
    DoderoLauncherCSettings plain{};
    launcher_settings_fill(&plain, cfg, {});
    launcher_settings_take(plain, cfg, false, true, "");
    EXPECT_EQ(g_video_win_w, 0);
    EXPECT_EQ(g_video_internal_res, 0);
    g_video_renderer = 1, g_video_win_w = 0, g_video_internal_res = 0, g_video_dynres = 0;
}

// The language picked on the launcher's row is the run's language (the
// session start loads its translation tables), not the one the
// configuration named at bring-up.
TEST(LauncherConversions, TheLanguagePickedInTheLauncherIsTheRunsLanguage) {
    unsetenv("PSX_LANG");
    HostConfig cfg;
    cfg.game.runtime.languages.resize(2);
    cfg.game.runtime.languages[0].code = "en";
    cfg.game.runtime.languages[1].code = "fr";
    cfg.language = "en";
    text_xlate_set_language("en");
    DoderoLauncherCSettings s{};
    launcher_settings_fill(&s, cfg, {});
    EXPECT_EQ(s.language, 0);
    s.language = 1;
    launcher_settings_take(s, cfg, false, true, "");
    EXPECT_EQ(cfg.language, "fr");
    text_xlate_set_language("en");
}

TEST(LauncherConversions, WindowScaleAndSizeFollowTheWindowWidth) {
    for (const auto& [width, scale] :
         {std::pair{640, 2}, std::pair{960, 3}, std::pair{1024, 3}, std::pair{1600, 5}, std::pair{1920, 6},
          std::pair{7680, 6}, std::pair{100, 1}}) {
        EXPECT_EQ(launcher_window_scale_of_width(width), scale) << width;
    }
    // The display controls' sizes: the widest one the window fills.
    for (const auto& [width, size] : {std::pair{640, 960}, std::pair{960, 960}, std::pair{1279, 960},
                                      std::pair{1280, 1280}, std::pair{1920, 1920}, std::pair{7680, 1920}}) {
        EXPECT_EQ(launcher_window_size_of_width(width), size) << width;
    }
}

}  // namespace

// A game the launcher started sees the launcher's room through the host's
// link only when the launcher offered netplay: a match waiting there counts
// then and not otherwise.
TEST(LauncherLobbyLink, AWaitingMatchCountsOnlyWhenTheLauncherOfferedNetplay) {
    const HostLauncherLink saved_link = g_host_launcher_link;
    const bool saved_available = g_lnch_netplay_available;
    const DoderoLauncherCModProvider* const saved_mods = g_lnch_mod_provider;
    program_attach_launcher();
    ASSERT_NE(g_host_launcher_link.lobby_launch_pending, nullptr);
    ASSERT_NE(g_host_launcher_link.lobby_pump, nullptr);
    g_lnch_pending_direct_launch = DoderoLauncherCNetplayLaunch{};
    g_lnch_pending_direct_launch.valid = 1;
    g_lnch_netplay_available = false;
    EXPECT_EQ(g_host_launcher_link.lobby_launch_pending(), 0);
    g_lnch_netplay_available = true;
    EXPECT_EQ(g_host_launcher_link.lobby_launch_pending(), 1);
    g_lnch_pending_direct_launch = DoderoLauncherCNetplayLaunch{};
    EXPECT_EQ(g_host_launcher_link.lobby_launch_pending(), 0);
    g_lnch_netplay_available = saved_available;
    g_lnch_mod_provider = saved_mods;
    g_host_launcher_link = saved_link;
}

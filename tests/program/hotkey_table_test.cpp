// The launcher's hotkey page and the game's hotkey map read one table: every
// hotkey the launcher offers for this game, bound on its page, lands in
// config.ini under a name the game binds to the action of that name; a
// hotkey the game has no action for is not offered. In a real run of the
// demo game each offered hotkey, bound by the launcher's writer, does what
// its name says.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/keymap_ini.h"
#include "host/e2e_util.h"
#include "host/host_keymap.h"
#include "host/host_test_util.h"
#include "launcher/launcher_hotkeys.h"
#include "launcher/launcher_imgui_settings.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_profiles.h"
#include "launcher/launcher_records.h"
#include "program/launcher_game_info.h"

namespace {

// The launcher as the program opens it for this game.
std::unique_ptr<LauncherModel> launcher_for_the_game() {
    DoderoLauncherCGameInfo info{};
    ae_fill_psx_launcher_game_info(&info, "Skyrend", "", 2, true, false, 1, nullptr, 0, false);
    auto model = std::make_unique<LauncherModel>();
    model->profile = system_profile_by_name(info.system_name);
    model->solar_sensor_offered = info.solar_sensor_offered != 0;
    model->open_launcher_hotkey_offered = info.open_launcher_hotkey_offered != 0;
    return model;
}

TEST(HotkeyTable, EveryHotkeyTheLauncherOffersBindsTheGamesActionOfThatName) {
    host_test::ScratchDir dir;
    const std::string config = (dir / "config.ini").string();

    auto model = launcher_for_the_game();
    ASSERT_NE(model->profile, nullptr);
    const unsigned offered = settings_hotkey_mask(model.get());

    // Each offered hotkey gets its own chord: Ctrl+Alt with a letter.
    constexpr std::uint32_t kCtrlAlt = 0x0040 | 0x0100;
    auto key_of = [](int index) { return std::int32_t('a' + index); };
    int bound = 0;
    for (int i = 0; i < kKeymapLauncherHotkeys; ++i) {
        const KeymapHotkey& h = kKeymapHotkeys[i];
        if (!(offered & (1u << i))) continue;
        EXPECT_GE(h.game_action, 0) << h.name << " is offered but the game has no action for it";
        launcher_hotkeys_set(model.get(), config.c_str(), i, key_of(i), kCtrlAlt);
        ++bound;
    }
    // The page of this game: the nine hotkeys of the profile and the
    // runtime menu's key.
    EXPECT_EQ(bound, 10);

    host_keymap_load(config.c_str());
    for (int i = 0; i < kKeymapLauncherHotkeys; ++i) {
        const KeymapHotkey& h = kKeymapHotkeys[i];
        if (!(offered & (1u << i)) || h.game_action < 0) continue;
        const auto action = std::uint32_t(h.game_action);
        EXPECT_STREQ(host_keymap_action_name(action), h.name);
        EXPECT_EQ(host_keymap_match_event(action, key_of(i), 0, kCtrlAlt), 1) << h.name;
        // The chord replaced the action's default.
        char label[32];
        EXPECT_EQ(std::string(host_keymap_label(action, label, sizeof label)),
                  "Ctrl+Alt+" + std::string(1, char('A' + i)))
            << h.name;
    }
    // Keys only the game reads keep their actions and defaults.
    for (int i = kKeymapLauncherHotkeys; i < kKeymapHotkeyCount; ++i)
        EXPECT_STREQ(host_keymap_action_name(std::uint32_t(kKeymapHotkeys[i].game_action)),
                     kKeymapHotkeys[i].name);
    host_keymap_load(nullptr);
}

// What a launcher hotkey does in the running game, as seen from outside it.
enum class Effect {
    NotOffered,        // the launcher does not show it for this game
    Fullscreen,        // the window fills the screen, and back
    FastForwardHeld,   // fast forward while the chord is held
    FastForwardLatch,  // fast forward on, and off again
    VolumeDown,        // the sound goes quiet (20 presses: 100 to 0)
    VolumeUp,          // and comes back
    FpsReadout,        // the readout shows in the window title, and goes
    Rewind,            // the rewind strip opens and closes
    SaveStateMenu,     // the save-state menu opens and closes
    OpenMenu,          // the in-game menu opens (and holds the game)
    Scanlines,         // scanlines on, and off again
};

struct HotkeyRow {
    const char* name;  // the launcher's hotkey, by its KeyMap name
    Effect effect;
    char key;  // bound as Ctrl+Alt with this letter
};

// In the launcher's order. The letters avoid the keyboard pad's keys, the
// in-game menu's Ctrl+L and the disc re-insert's Ctrl+C.
constexpr HotkeyRow kHotkeyRows[kKeymapLauncherHotkeys] = {
    {"Fullscreen", Effect::Fullscreen, 'g'},   {"Reset", Effect::NotOffered, 0},
    {"Pause", Effect::NotOffered, 0},          {"PauseDimmed", Effect::NotOffered, 0},
    {"Turbo", Effect::FastForwardHeld, 't'},   {"WindowBigger", Effect::NotOffered, 0},
    {"WindowSmaller", Effect::NotOffered, 0},  {"VolumeUp", Effect::VolumeUp, 'u'},
    {"VolumeDown", Effect::VolumeDown, 'd'},   {"DisplayPerf", Effect::FpsReadout, 'p'},
    {"ToggleRenderer", Effect::NotOffered, 0}, {"SolarBrighter", Effect::NotOffered, 0},
    {"SolarDimmer", Effect::NotOffered, 0},    {"SolarLive", Effect::NotOffered, 0},
    {"Rewind", Effect::Rewind, 'r'},           {"SaveStateMenu", Effect::SaveStateMenu, 'v'},
    {"OpenLauncher", Effect::OpenMenu, 'o'},   {"TurboToggle", Effect::FastForwardLatch, 'y'},
    {"Scanlines", Effect::Scanlines, 'k'},
};

// The first line xdotool prints for `args` on the test's display.
std::string xdo_line(const std::string& args) {
    std::string out;
    if (std::FILE* p = ::popen(("/usr/bin/xdotool " + args + " 2>/dev/null").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

template <typename Pred>
bool within(Pred pred, int limit_s = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        ::usleep(100000);
    }
    return pred();
}

// Whether the newest `bytes` of the sound written so far are all silent
// (no bytes yet counts as not silent).
bool sound_silent(const std::filesystem::path& file, std::size_t bytes) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    if (size < std::streamoff(bytes)) return false;
    in.seekg(size - std::streamoff(bytes));
    std::string tail(bytes, '\0');
    in.read(tail.data(), std::streamsize(bytes));
    return tail.find_first_not_of('\0') == std::string::npos;
}

// One run of the demo game with `renderer` on the X server `display`, its
// hotkeys bound by the launcher's writer, each pressed in turn.
void play_every_hotkey(const std::string& display, const std::string& renderer) {
    SCOPED_TRACE(renderer);
    const std::filesystem::path desc = e2e::kBinary / "demo" / "game.toml";
    host_test::ScratchDir dir;
    host_test::install_program(dir.path());
    std::error_code ec;
    std::filesystem::create_directory_symlink(e2e::kBinary / "assets", dir / "assets", ec);
    host_test::write_file(dir / "settings.toml",
                          "[bios]\npath = \"" + e2e::kBootRom.string() + "\"\n[rewind]\nenabled = true\n");

    // The launcher's page binds every hotkey it offers; the table says
    // which ones those are.
    auto model = launcher_for_the_game();
    ASSERT_NE(model->profile, nullptr);
    const unsigned offered = settings_hotkey_mask(model.get());
    constexpr std::uint32_t kCtrlAlt = 0x0040 | 0x0100;
    for (int i = 0; i < kKeymapLauncherHotkeys; ++i) {
        const HotkeyRow& row = kHotkeyRows[i];
        ASSERT_STREQ(kKeymapHotkeys[i].name, row.name);
        EXPECT_EQ((offered >> i) & 1u, row.effect == Effect::NotOffered ? 0u : 1u) << row.name;
        if (row.effect == Effect::NotOffered) {
            EXPECT_LT(kKeymapHotkeys[i].game_action, 0) << row.name;
            continue;
        }
        launcher_hotkeys_set(model.get(), (dir / "config.ini").c_str(), i, std::int32_t(row.key), kCtrlAlt);
    }

    const int port = e2e::free_loopback_port();
    const std::filesystem::path sound = dir / "sound.raw";
    e2e::Child run;
    ASSERT_TRUE(
        run.start({(dir / "tessary").string(), "--no-launcher", "--renderer", renderer, "--game",
                   desc.string(), "--disc", e2e::kGameCue.string(), "--debug-port", std::to_string(port)},
                  dir.path(),
                  {{"DISPLAY", display},
                   {"SDL_VIDEODRIVER", "x11"},
                   {"SDL_AUDIODRIVER", "disk"},
                   {"SDL_DISKAUDIOFILE", sound.string()},
                   {"LIBGL_ALWAYS_SOFTWARE", "1"}}));
    ASSERT_TRUE(run.wait_for("LISTENING on 127.0.0.1:" + std::to_string(port))) << run.output();
    const bool in_game_menu = renderer == "opengl";
    if (in_game_menu) {
        ASSERT_TRUE(run.wait_for("tessary: in-game menu ready")) << run.output();
    }
    ASSERT_TRUE(e2e::xdo("search --sync --name \"Skyrend\" windowfocus --sync")) << run.output();
    auto ask = [&](const char* cmd) {
        return e2e::request(port, std::string("{\"cmd\":\"") + cmd + "\",\"id\":1}");
    };
    auto has = [&](const char* cmd, const char* text) { return ask(cmd).find(text) != std::string::npos; };
    const std::string window = xdo_line("search --name \"Skyrend\" getwindowname");
    // The "Geometry: WxH" line of the game window.
    auto geometry = [] {
        const std::string all = xdo_line("search --name \"Skyrend\" getwindowgeometry");
        const std::size_t at = all.find("Geometry: ");
        return at == std::string::npos ? std::string() : all.substr(at, all.find('\n', at) - at);
    };
    const std::string windowed = geometry();
    ASSERT_FALSE(windowed.empty());
    auto chord = [](char key) { return std::string("ctrl+alt+") + key; };
    auto press = [&](char key) { e2e::xdo("key " + chord(key)); };
    auto fast_forward = [&](int on) {
        return has("display_timing", on ? "\"fast_forward\":1" : "\"fast_forward\":0");
    };
    // The report names the manual fast-forward speed and that the keys act
    // while held (the default mode).
    {
        const std::string timing = ask("display_timing");
        EXPECT_NE(timing.find("\"fast_forward_target\":"), std::string::npos) << timing;
        EXPECT_NE(timing.find(",\"fast_forward_toggle_mode\":0,\"swaps\":{"), std::string::npos) << timing;
    }

    // In the order of the effects: the sound goes quiet before it can
    // come back.
    std::vector<HotkeyRow> rows(std::begin(kHotkeyRows), std::end(kHotkeyRows));
    std::stable_sort(rows.begin(), rows.end(),
                     [](const HotkeyRow& a, const HotkeyRow& b) { return a.effect < b.effect; });
    for (const HotkeyRow& row : rows) {
        SCOPED_TRACE(row.name);
        switch (row.effect) {
            case Effect::NotOffered:
                break;
            case Effect::Fullscreen:
                press(row.key);
                EXPECT_TRUE(within([&] { return geometry() == "Geometry: 1280x1024"; })) << windowed;
                press(row.key);
                EXPECT_TRUE(within([&] { return geometry() == windowed; })) << geometry();
                break;
            case Effect::FastForwardHeld:
                ASSERT_TRUE(within([&] { return fast_forward(0); }));
                e2e::xdo("keydown " + chord(row.key));
                EXPECT_TRUE(within([&] { return fast_forward(1); }));
                e2e::xdo("keyup " + chord(row.key));
                EXPECT_TRUE(within([&] { return fast_forward(0); }));
                break;
            case Effect::FastForwardLatch:
                ASSERT_TRUE(within([&] { return fast_forward(0); }));
                press(row.key);
                EXPECT_TRUE(within([&] { return fast_forward(1); }));
                ::usleep(500000);
                EXPECT_TRUE(fast_forward(1)) << "the latch let go";
                press(row.key);
                EXPECT_TRUE(within([&] { return fast_forward(0); }));
                break;
            case Effect::VolumeDown:
                // A quarter of a second of sound, or more.
                ASSERT_TRUE(within([&] { return !sound_silent(sound, 44100); })) << "no sound to quieten";
                for (int i = 0; i < 20; ++i) press(row.key);
                EXPECT_TRUE(within([&] { return sound_silent(sound, 44100); })) << run.output();
                break;
            case Effect::VolumeUp:
                // Runs after VolumeDown left the game silent.
                ASSERT_TRUE(within([&] { return sound_silent(sound, 44100); }));
                for (int i = 0; i < 20; ++i) press(row.key);
                EXPECT_TRUE(within([&] { return !sound_silent(sound, 44100); }));
                break;
            case Effect::FpsReadout:
                press(row.key);
                EXPECT_TRUE(within([&] {
                    return xdo_line("search --name \"Skyrend\" getwindowname").find(" fps ") !=
                           std::string::npos;
                }));
                press(row.key);
                EXPECT_TRUE(
                    within([&] { return xdo_line("search --name \"Skyrend\" getwindowname") == window; }));
                break;
            case Effect::Rewind:
                ASSERT_TRUE(within([&] { return e2e::reply_int(ask("rewind_status"), "snaps") > 0; }));
                press(row.key);
                EXPECT_TRUE(within([&] { return has("rewind_status", "\"open\":true"); }));
                press(row.key);
                EXPECT_TRUE(within([&] { return has("rewind_status", "\"open\":false"); }));
                break;
            case Effect::Scanlines:
                ASSERT_TRUE(has("scanline", "\"scanlines\":0"));
                press(row.key);
                EXPECT_TRUE(within([&] { return has("scanline", "\"scanlines\":1"); }));
                press(row.key);
                EXPECT_TRUE(within([&] { return has("scanline", "\"scanlines\":0"); }));
                break;
            case Effect::SaveStateMenu:
                press(row.key);
                EXPECT_TRUE(within([&] { return has("overlay_status", "\"save_menu_open\":true"); }));
                press(row.key);
                EXPECT_TRUE(within([&] { return has("overlay_status", "\"save_menu_open\":false"); }));
                break;
            case Effect::OpenMenu:
                if (in_game_menu) {
                    press(row.key);
                    EXPECT_TRUE(within([&] { return e2e::reply_int(ask("host_pause"), "depth") == 1; }));
                    e2e::xdo("key Escape");
                    EXPECT_TRUE(within([&] { return e2e::reply_int(ask("host_pause"), "depth") == 0; }));
                    break;
                }
                // Without one, the disc menu opens and holds the game in
                // its own loop; its Disc section puts in disc 2, which
                // empties the rewind strip.
                {
                    const long long snaps = e2e::reply_int(ask("rewind_status"), "snaps");
                    press(row.key);
                    ASSERT_TRUE(within([&] { return has("runtime_menu", "\"open\":true"); }));
                    const long long frame = e2e::reply_int(ask("frame"), "frame");
                    ::usleep(500000);
                    EXPECT_EQ(e2e::reply_int(ask("frame"), "frame"), frame) << "the game ran on";
                    for (const char* key : {"Return", "Right", "Down", "Return"}) {
                        e2e::xdo(std::string("key ") + key);
                        ::usleep(250000);
                    }
                    EXPECT_TRUE(within([&] {
                        return has("runtime_menu", "\"open\":false,\"selected\":2,\"mounted\":2");
                    })) << ask("runtime_menu");
                    const std::string tray = ask("disc_tray_log");
                    EXPECT_NE(
                        tray.find(
                            "\"origin\":\"menu\",\"requested\":2,\"from\":1,\"to\":2,\"result\":\"ok\""),
                        std::string::npos)
                        << tray;
                    EXPECT_GE(e2e::reply_int(tray, "rewind_dropped"), snaps) << tray;
                }
                break;
        }
    }
}

TEST(HotkeyTable, EachLauncherHotkeyBoundInTheLauncherDoesItsWorkInTheGame) {
    if (!std::filesystem::exists(e2e::kGameCue) ||
        !std::filesystem::exists(e2e::kBinary / "demo" / "game.toml") ||
        !std::filesystem::exists(e2e::kBootRom))
        GTEST_SKIP() << "demo game not built";
    if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) GTEST_SKIP() << "Xvfb could not start";
    // This test's screen, and the process's own DISPLAY (or none) put back
    // however the test ends: a later test may count on the screen an
    // earlier one named.
    struct HotkeyDisplayRestore {
        const char* was = std::getenv("DISPLAY");
        std::string saved = was ? was : "";
        ~HotkeyDisplayRestore() {
            if (was)
                ::setenv("DISPLAY", saved.c_str(), 1);
            else
                ::unsetenv("DISPLAY");
        }
    } restore_display;
    ::setenv("DISPLAY", x.display().c_str(), 1);
    // With the in-game menu (OpenGL), and without it (software).
    for (const char* renderer : {"opengl", "software"}) play_every_hotkey(x.display(), renderer);
}

}  // namespace

// The event pump under a virtual X screen with pushed SDL events, and the
// in-game menu service's posted requests.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/env_guard.h"
#include "common/precondition.h"
#include "common/temp_dir.h"
#include "common/xvfb.h"
#include "debug/crash_trace.h"
#include "disc/cdrom.h"
#include "gpu/present/present_settings.h"
#include "host/host_events.h"
#include "host/host_globals.h"
#include "host/host_input_config.h"
#include "host/host_keymap.h"
#include "host/host_launcher_link.h"
#include "host/host_loops.h"
#include "host/host_netplay_link.h"
#include "host/host_overlay.h"
#include "host/host_osd.h"
#include "host/host_pause.h"
#include "host/host_sdl.h"
#include "host/local_mouse_sdl.h"
#include "host/psx_host_menu.h"
#include "net/net_test_util.h"
#include "netplay/netplay_rb_state.h"
#include "netplay/netplay_session.h"
#include "psx_scheduler.h"
#include "virtual_pad.h"

namespace {

void push_key(SDL_Keycode key, SDL_Scancode scan, Uint16 mod, int repeat = 0) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.repeat = Uint8(repeat);
    ev.key.keysym.sym = key;
    ev.key.keysym.scancode = scan;
    ev.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
}

class EventPump : public testing::Test {
protected:
    static void SetUpTestSuite() {
        xvfb_ = new test_common::Xvfb("640x480x24");
        if (!xvfb_->ok()) return;
        // Put back when the suite ends: later suites of this program must
        // not find DISPLAY naming this suite's screen, which is gone.
        env_ =
            new test_common::EnvGuard{"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "PSX_FPS_TELEMETRY"};
        setenv("DISPLAY", xvfb_->display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        unsetenv("PSX_FPS_TELEMETRY");
        sdl_ok_ = SDL_Init(SDL_INIT_VIDEO) == 0;
        host_keymap_load(nullptr);  // the built-in hotkeys
    }
    static void TearDownTestSuite() {
        if (sdl_ok_) SDL_Quit();
        delete xvfb_;
        xvfb_ = nullptr;
        delete env_;
        env_ = nullptr;
    }
    void SetUp() override {
        if (!sdl_ok_) TESSARY_MISSING("no virtual screen");
        host_osd_reset();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    static inline test_common::Xvfb* xvfb_;
    static inline test_common::EnvGuard* env_;
    static inline bool sdl_ok_;
};

TEST_F(EventPump, HotkeysShowTheirMessages) {
    push_key(SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL);
    EXPECT_EQ(drain_host_events(), 1);
    const std::string first = host_osd_message();
    EXPECT_TRUE(first == "CD reinsert" || first == "Disc changes are unavailable in this game mode.")
        << first;
    host_osd_reset();
    push_key(SDLK_c, SDL_SCANCODE_C, KMOD_RCTRL, 1);  // a held Ctrl+C re-inserts again
    EXPECT_EQ(drain_host_events(), 1);
    EXPECT_EQ(host_osd_message(), first);

    const int scan_before = g_video_scanlines;
    push_key(SDLK_F6, SDL_SCANCODE_F6, 0);
    drain_host_events();
    EXPECT_EQ(g_video_scanlines, scan_before ? 0 : 1);
    EXPECT_STREQ(host_osd_message(), scan_before ? "Scanlines off" : "Scanlines on");
    push_key(SDLK_F6, SDL_SCANCODE_F6, 0, 1);  // auto-repeat does not toggle
    drain_host_events();
    EXPECT_EQ(g_video_scanlines, scan_before ? 0 : 1);

    push_key(SDLK_f, SDL_SCANCODE_F, 0);
    drain_host_events();
    EXPECT_STREQ(host_osd_message(), "FPS readout on");
    push_key(SDLK_f, SDL_SCANCODE_F, 0);
    drain_host_events();
    EXPECT_STREQ(host_osd_message(), "FPS readout off");

    host_volume_set(50);
    push_key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0);
    push_key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, 1);
    drain_host_events();
    EXPECT_EQ(host_volume_get(), 60);
    host_volume_set(100);

    host_osd_reset();
    push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0);
    EXPECT_EQ(drain_host_events(), 1);
    EXPECT_STREQ(host_osd_message(), "");
}

// The late pad refresh pumps the queue for the frame's drain, which then
// reads the queue without pumping again: it still serves every event
// queued before and after that refresh, and a drain with no refresh
// before it serves what comes as ever.
TEST_F(EventPump, ADrainAfterTheLatePadRefreshServesEveryQueuedEvent) {
    const int scan_before = g_video_scanlines;
    push_key(SDLK_F6, SDL_SCANCODE_F6, 0);
    host_sdl_refresh_input();
    push_key(SDLK_F6, SDL_SCANCODE_F6, 0);
    push_key(SDLK_F6, SDL_SCANCODE_F6, 0);
    EXPECT_EQ(drain_host_events(), 1);
    EXPECT_EQ(g_video_scanlines, scan_before ? 0 : 1);
    SDL_Event left{};
    EXPECT_EQ(SDL_PeepEvents(&left, 1, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 0);
    push_key(SDLK_F6, SDL_SCANCODE_F6, 0);
    EXPECT_EQ(drain_host_events(), 1);
    EXPECT_EQ(g_video_scanlines, scan_before);
}

// The runtime disc menu's model, as far as the loop reaches it.
struct DiscMenuModelFake {
    int open = 0;
    std::vector<int> inputs;
};
DiscMenuModelFake g_disc_menu_fake;
const HostDiscMenuModelOps kDiscMenuFakeOps = {
    [](int, const char*, const HostDiscMenuCallbacks*) -> void* { return &g_disc_menu_fake; },
    [](void*) {},
    [](void* m) { static_cast<DiscMenuModelFake*>(m)->open = 1; },
    [](void* m) { static_cast<DiscMenuModelFake*>(m)->open = 0; },
    [](void* m) { return static_cast<DiscMenuModelFake*>(m)->open; },
    [](void* m, int input, int) { static_cast<DiscMenuModelFake*>(m)->inputs.push_back(input); },
    [](void*, const char*) {},
    [](void*, std::uint32_t*, int, int, int) {},
};

// A set of two small raw discs in the drive, disc 1 mounted, and the
// runtime disc menu made for it on the fake model.
void mount_two_disc_set(const std::filesystem::path& dir) {
    static std::string discs[2];
    for (int d = 0; d < 2; ++d) {
        discs[d] = (dir / ("disc" + std::to_string(d) + ".bin")).string();
        std::string img(2 * 2352, '\0');
        for (int sector = 0; sector < 2; ++sector)
            for (int i = 1; i < 11; ++i) img[std::size_t(sector) * 2352 + std::size_t(i)] = '\xFF';
        std::ofstream(discs[d], std::ios::binary).write(img.data(), std::streamsize(img.size()));
    }
    const char* roster[2] = {discs[0].c_str(), discs[1].c_str()};
    cdrom_disc_roster_set(roster, 2, 1);
    cdrom_init(discs[0].c_str());
    psx_runtime_menu_set_netplay_probe_for_tests([] { return 0; });
    psx_runtime_menu_set_model_ops(&kDiscMenuFakeOps);
    psx_runtime_menu_init();
}

void unmount_two_disc_set() {
    psx_runtime_menu_set_model_ops(nullptr);
    psx_runtime_menu_init();
    psx_runtime_menu_set_netplay_probe_for_tests(nullptr);
    cdrom_disc_roster_set(nullptr, 0, 0);
    cdrom_init("/nonexistent/tessary-no-disc.cue");
}

// The OpenLauncher key is the one config.ini names: it opens the disc menu
// of a two-disc game, the menu's own loop feeds it navigation, and the same
// key closes it from inside; with an in-game menu attached it opens that.
TEST_F(EventPump, TheOpenLauncherKeyOfConfigIniOpensTheDiscMenuAndItsLoopClosesIt) {
    test_common::TempDir dir{"open-launcher-key"};
    mount_two_disc_set(dir.path());
    const std::string config = (dir.path() / "config.ini").string();
    std::ofstream(config) << "[KeyMap]\nOpenLauncher = F12\n";
    host_keymap_load(config.c_str());
    HostLoopServices quiet{};
    quiet.present = [] {};
    quiet.audio_paused = [](int) {};
    host_loops_set_services_for_tests(&quiet);

    push_key(SDLK_F10, SDL_SCANCODE_F10, 0);  // a default the file replaced
    drain_host_events();
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    push_key(SDLK_F12, SDL_SCANCODE_F12, 0);
    drain_host_events();
    ASSERT_EQ(psx_runtime_menu_is_open(), 1);

    g_disc_menu_fake.inputs.clear();
    push_key(SDLK_DOWN, SDL_SCANCODE_DOWN, 0);
    push_key(SDLK_RETURN, SDL_SCANCODE_RETURN, 0, 1);
    push_key(SDLK_F12, SDL_SCANCODE_F12, 0);
    runtime_menu_host_loop();
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    EXPECT_EQ(g_disc_menu_fake.inputs, (std::vector<int>{3, 6}));

    // With an in-game menu attached the disc menu stands aside, and the
    // same key opens the in-game menu, once.
    static int ingame_open = 0, ingame_opened = 0;
    const HostMenuProvider ingame{"fake", nullptr, [](void*) { return ingame_open; },
                                  [](void*, int open) { ingame_open = open, ingame_opened += open; }};
    host_menu_attach(&ingame);
    psx_runtime_menu_set_fallback_enabled(0);
    push_key(SDLK_F10, SDL_SCANCODE_F10, 0);
    drain_host_events();
    EXPECT_EQ(ingame_open, 0);
    push_key(SDLK_F12, SDL_SCANCODE_F12, 0);
    push_key(SDLK_F12, SDL_SCANCODE_F12, 0);
    drain_host_events();
    EXPECT_EQ(ingame_open, 1);
    EXPECT_EQ(ingame_opened, 1);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    host_menu_attach(nullptr);
    psx_runtime_menu_set_fallback_enabled(1);

    host_loops_set_services_for_tests(nullptr);
    host_keymap_load(nullptr);
    unmount_two_disc_set();
}

// Back with the left stick click on player 1's gamepad opens the disc menu
// once per press, and not over the save-state menu. (No game window: the
// check of its focus does not apply.)
TEST(RuntimeMenuChord, BackWithLeftStickClickOpensTheDiscMenuOncePerPress) {
    input_test::SdlGamepads sdl;
    ASSERT_TRUE(sdl.ok());
    input_test::VirtualPad pad{"Chord Pad"};
    SDL_GameController* gc = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == pad.id()) gc = SDL_GameControllerOpen(i);
    ASSERT_NE(gc, nullptr) << SDL_GetError();
    g_players[0].gamepad = gc;
    test_common::TempDir dir{"runtime-menu-chord"};
    mount_two_disc_set(dir.path());
    constexpr int kBack = 4, kLeftStick = 7;
    auto chord = [&](bool down) {
        pad.button(kBack, down);
        pad.button(kLeftStick, down);
        runtime_menu_chord_poll();
    };

    pad.button(kBack, true);
    runtime_menu_chord_poll();
    EXPECT_EQ(psx_runtime_menu_is_open(), 0) << "Back alone";
    chord(true);
    EXPECT_EQ(psx_runtime_menu_is_open(), 1);
    psx_runtime_menu_close();
    chord(true);  // still held: no new press
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    chord(false);
    savestate_menu_open = 1;
    chord(true);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0) << "over the save-state menu";
    savestate_menu_open = 0;
    chord(false);
    chord(true);
    EXPECT_EQ(psx_runtime_menu_is_open(), 1);

    psx_runtime_menu_close();
    chord(false);
    unmount_two_disc_set();
    g_players[0].gamepad = nullptr;
    SDL_GameControllerClose(gc);
}

// What a mod's mouse policy is told, with whether the save-state menu was
// open at that moment.
struct MouseTold {
    std::uint32_t kind;
    int menu_open;
};
std::vector<MouseTold> g_mouse_told;
const PSXModMousePolicy kRecordingMouse = {sizeof(PSXModMousePolicy), 0,
                                           [](std::uint32_t) -> std::uint32_t { return 1; },
                                           [](const PSXModMouseEvent* ev) {
                                               g_mouse_told.push_back({ev->kind, savestate_menu_open});
                                           },
                                           [](std::uint64_t, PSXModMouseSample* out) { out->valid = 0; }};

std::size_t resets_told() {
    std::size_t n = 0;
    for (const MouseTold& t : g_mouse_told) n += t.kind == 0 ? 1 : 0;
    return n;
}

// The rewind and save-state shortcuts, from the keyboard and from player
// 1's gamepad, take the mouse back from a mod before their menu opens.
TEST(MouseAndMenus, RewindAndSaveStateShortcutsLetTheModsMouseGoFirst) {
    input_test::SdlGamepads sdl;
    ASSERT_TRUE(sdl.ok());
    host_keymap_load(nullptr);
    psx_local_mouse_clear();
    ASSERT_EQ(psx_mod_set_local_mouse_policy(&kRecordingMouse), 1);
    savestate_menu_open = 0;

    // A key press through one event pump, against an unbound key's.
    auto resets_for_key = [&](SDL_Keycode key, SDL_Scancode scan) {
        g_mouse_told.clear();
        push_key(key, scan, 0);
        EXPECT_EQ(drain_host_events(), 1);
        return resets_told();
    };
    const std::size_t plain = resets_for_key(SDLK_F12, SDL_SCANCODE_F12);
    EXPECT_EQ(resets_for_key(SDLK_F8, SDL_SCANCODE_F8), plain + 1) << "Rewind";
    EXPECT_EQ(resets_for_key(SDLK_F7, SDL_SCANCODE_F7), plain + 1) << "SaveStateMenu";
    ASSERT_EQ(savestate_menu_open, 1);
    bool before_open = false;
    for (const MouseTold& t : g_mouse_told) before_open |= t.kind == 0 && t.menu_open == 0;
    EXPECT_TRUE(before_open) << "the mouse is let go while the menu is still closed";
    savestate_menu_close();

    // The same shortcuts on player 1's gamepad: Back with A, Back with B.
    input_test::VirtualPad pad{"Shortcut Pad"};
    SDL_GameController* gc = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == pad.id()) gc = SDL_GameControllerOpen(i);
    ASSERT_NE(gc, nullptr) << SDL_GetError();
    g_players[0].gamepad = gc;
    const std::int32_t saved_menu = g_hotkey_pad_save_state_menu, saved_rewind = g_hotkey_pad_rewind;
    g_hotkey_pad_save_state_menu = 1;  // Back + A
    g_hotkey_pad_rewind = 2;           // Back + B
    constexpr int kA = 0, kB = 1, kBack = 4;
    auto press = [&](int button, void (*poll)()) {
        g_mouse_told.clear();
        pad.button(kBack, true);
        pad.button(button, true);
        SDL_GameControllerUpdate();
        poll();
        const std::size_t n = resets_told();
        pad.button(button, false);
        pad.button(kBack, false);
        SDL_GameControllerUpdate();
        poll();
        return n;
    };
    EXPECT_EQ(press(kA, savestate_menu_poll_toggle_buttons), 1u);
    EXPECT_EQ(savestate_menu_open, 1);
    ASSERT_FALSE(g_mouse_told.empty());
    EXPECT_EQ(g_mouse_told.front().menu_open, 0);
    savestate_menu_close();
    EXPECT_EQ(press(kB, rewind_poll_toggle_buttons), 1u);

    g_hotkey_pad_save_state_menu = saved_menu;
    g_hotkey_pad_rewind = saved_rewind;
    g_players[0].gamepad = nullptr;
    SDL_GameControllerClose(gc);
    psx_local_mouse_clear();
}

struct Menu {
    int open = 1;
    int closes = 0;
};
HostMenuProvider provider_for(Menu& m) {
    return HostMenuProvider{"test", &m, [](void* u) { return static_cast<Menu*>(u)->open; },
                            [](void* u, int open) {
                                auto* menu = static_cast<Menu*>(u);
                                menu->open = open;
                                if (!open) ++menu->closes;
                            }};
}

TEST(MenuService, PauseHeldOnceAndRequestsServedOnce) {
    psx_host_pause_set_refuse_probe(nullptr);
    while (psx_host_pause_depth() > 0) psx_host_pause_pop();
    Menu menu;
    const HostMenuProvider p = provider_for(menu);
    host_menu_attach(&p);
    host_menu_post_pause(1);
    for (int frame = 0; frame < 10; ++frame) host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "overlay");
    EXPECT_EQ(host_menu_pause_held(), 1);
    menu.open = 0;
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(host_menu_pause_held(), 0);

    menu.open = 1;
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 1);
    host_menu_post_exit(kMenuExitLauncher);
    host_menu_post_exit(kMenuExitLauncher);
    testing::internal::CaptureStdout();
    host_pause_service();
    host_pause_service();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "tessary: in-game menu -> frontend loop\n";
    ASSERT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find(line, out.find(line) + 1), std::string::npos) << out;
    EXPECT_EQ(menu.closes, 1);
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    EXPECT_EQ(g_netplay_from_lobby, 1);
    EXPECT_EQ(g_ovl_launch_to_start, 0);
    g_return_to_lobby_req = 0;
    g_netplay_from_lobby = 0;
    host_menu_attach(nullptr);
}

// The launcher's room as the menu service sees it while a game runs.
struct MenuServiceRoomStub {
    static inline int pending, asked, pumps;
    static int launch_pending() {
        ++asked;
        return pending;
    }
    static void pump() { ++pumps; }
};

// A match that starts in the launcher's room while the player is in a game
// takes the player back to the launcher, marked so that the way back keeps
// the match; otherwise the room is kept alive. A build without a lobby does
// neither, nor does a game already on its way to a waiting match.
TEST(MenuService, AMatchStartingInTheRoomTakesThePlayerBackForIt) {
    struct Case {
        const char* name;
        bool lobby;           // the launcher link has a room
        int pending;          // a match waits in it
        int posted;           // request the menu posted first
        int launch_to_start;  // already leaving for a waiting match
        const char* line;     // standard output of the service
        int back, from_lobby, to_start, pumps;
    };
    const Case cases[] = {
        {"match waiting", true, 1, 0, 0, "tessary: in-game menu -> frontend loop (lobby match)\n", 1, 1, 1,
         0},
        {"room idle", true, 0, 0, 0, "", 0, 0, 0, 1},
        {"player returns, room idle", true, 0, kMenuExitLauncher, 0,
         "tessary: in-game menu -> frontend loop\n", 1, 1, 0, 1},
        {"player returns, match waiting", true, 1, kMenuExitLauncher, 0,
         "tessary: in-game menu -> frontend loop (lobby match)\n", 1, 1, 1, 0},
        {"no lobby in this build", false, 1, 0, 0, "", 0, 0, 0, 0},
        {"already leaving for the match", true, 1, 0, 1, "", 0, 0, 1, 0},
    };
    psx_host_pause_set_refuse_probe(nullptr);
    Menu menu;
    const HostMenuProvider p = provider_for(menu);
    host_menu_attach(&p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_host_launcher_link = kHostLauncherLinkDefaults;
        if (c.lobby) {
            g_host_launcher_link.lobby_launch_pending = MenuServiceRoomStub::launch_pending;
            g_host_launcher_link.lobby_pump = MenuServiceRoomStub::pump;
        }
        MenuServiceRoomStub::pending = c.pending;
        MenuServiceRoomStub::asked = MenuServiceRoomStub::pumps = 0;
        g_ovl_launch_to_start = c.launch_to_start;
        if (c.posted) host_menu_post_exit(c.posted);
        testing::internal::CaptureStdout();
        host_pause_service();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(psx_return_to_lobby_requested(), c.back);
        EXPECT_EQ(g_netplay_from_lobby, c.from_lobby);
        EXPECT_EQ(g_ovl_launch_to_start, c.to_start);
        EXPECT_EQ(MenuServiceRoomStub::pumps, c.pumps);
        if (!c.lobby || c.launch_to_start) EXPECT_EQ(MenuServiceRoomStub::asked, 0);
        // Each request is served once.
        EXPECT_EQ(host_menu_post_exit(kMenuExitNone), kMenuExitNone);
        g_return_to_lobby_req = 0;
        g_netplay_from_lobby = 0;
        g_ovl_launch_to_start = 0;
    }
    // A request the menu posted first is the one served: quitting still
    // quits when a match starts in the room.
    MenuServiceRoomStub::pending = 1;
    g_host_launcher_link.lobby_launch_pending = MenuServiceRoomStub::launch_pending;
    EXPECT_EXIT(
        {
            host_menu_post_exit(kMenuExitQuit);
            host_pause_service();
        },
        testing::ExitedWithCode(0), "");
    g_host_launcher_link = kHostLauncherLinkDefaults;
    host_menu_attach(nullptr);
}

// During a match started from the room, the room's launch is the match
// being played: the menu service neither asks the room about a waiting
// match nor pumps it, whatever the room says, and the player's "Return to
// launcher" leaves the match for the room, never for a waiting match.
TEST(MenuService, DuringAMatchTheRoomIsLeftAloneAndReturningLeavesTheMatch) {
    host_netplay_attach_services();
    PsxNetplayConfig net;
    psx_netplay_config_defaults(&net);
    net.enabled = 1;
    net.transport = 2;
    net.mode = 0;
    std::snprintf(net.disc_fp, sizeof net.disc_fp, "%s",
                  "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    std::snprintf(net.bind, sizeof net.bind, "127.0.0.1:%d", net_test::free_port());
    ASSERT_EQ(psx_netplay_start(&net), 0);
    ASSERT_EQ(psx_netplay_active(), 1);
    psx_host_pause_set_refuse_probe(host_pause_refuse_netplay);
    Menu menu;
    const HostMenuProvider p = provider_for(menu);
    host_menu_attach(&p);
    g_host_launcher_link = kHostLauncherLinkDefaults;
    g_host_launcher_link.lobby_launch_pending = MenuServiceRoomStub::launch_pending;
    g_host_launcher_link.lobby_pump = MenuServiceRoomStub::pump;
    MenuServiceRoomStub::pending = 1;
    MenuServiceRoomStub::asked = MenuServiceRoomStub::pumps = 0;
    g_netplay_from_lobby = 1;  // as the launcher's match start sets it
    g_return_to_lobby_req = 0;

    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 3; ++frame) host_pause_service();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(MenuServiceRoomStub::asked, 0);
    EXPECT_EQ(MenuServiceRoomStub::pumps, 0);
    EXPECT_EQ(psx_return_to_lobby_requested(), 0);
    EXPECT_EQ(psx_netplay_active(), 1);

    // The menu wants the game held while it is open; netplay refuses.
    host_menu_post_pause(1);
    host_menu_post_exit(kMenuExitLauncher);
    testing::internal::CaptureStdout();
    host_pause_service();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tessary: netplay ended (menu_to_frontend) \xE2\x80\x94 returning to lobby\n");
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(g_ovl_launch_to_start, 0);
    EXPECT_EQ(g_netplay_from_lobby, 1);
    EXPECT_EQ(menu.closes, 1);
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(MenuServiceRoomStub::asked, 0);
    EXPECT_EQ(host_menu_post_exit(kMenuExitNone), kMenuExitNone);

    g_return_to_lobby_req = 0;
    g_netplay_from_lobby = 0;
    g_netplay_exit_reason_text.clear();
    host_menu_post_pause(0);
    g_host_launcher_link = kHostLauncherLinkDefaults;
    psx_host_pause_set_refuse_probe(nullptr);
    // The menu was open when the service last looked; once it is taken
    // away, nothing of the player's input is held for it.
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
    host_menu_attach(nullptr);
    EXPECT_EQ(psx_host_ui_capture_active(), 0);
}

// A match ends: one from a lobby room tells the launcher to show the room
// again (the reason kept for it) and the program goes on, once however
// often it is asked; any other ends the program with the code given.
TEST(LeavingAMatch, ALobbyMatchGoesBackToItsRoomAndAnyOtherEndsTheRun) {
    g_netplay_from_lobby = 1;
    g_return_to_lobby_req = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(host_netplay_soft_exit("netplay_peer_disconnect", 0), 1);
    EXPECT_EQ(host_netplay_soft_exit("netplay_link_stall", 0), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "tessary: netplay ended (netplay_peer_disconnect) \xE2\x80\x94 returning to lobby\n");
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    EXPECT_EQ(g_netplay_exit_reason_text, "The match ended: the other player left or stopped responding.");
    EXPECT_STREQ(psx_crash_trace_exit_origin(), "netplay_peer_disconnect");
    g_return_to_lobby_req = 0;

    // A peer that leaves while the boot states still disagree left over the
    // mismatch, and the room is told so.
    const NetplayRbState kept = g_rb;
    g_rb.dig0_synced = false;
    g_rb.dig0_mismatch_since_ms = 1234;
    testing::internal::CaptureStdout();
    EXPECT_EQ(host_netplay_soft_exit("netplay_peer_disconnect", 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tessary: netplay ended (netplay_boot_mismatch) \xE2\x80\x94 returning to lobby\n");
    EXPECT_STREQ(psx_crash_trace_exit_origin(), "netplay_boot_mismatch");
    g_rb = kept;
    g_return_to_lobby_req = 0;
    g_netplay_from_lobby = 0;
    g_netplay_exit_reason_text.clear();

    EXPECT_EXIT(host_netplay_soft_exit("menu_to_frontend", 0), testing::ExitedWithCode(0),
                "tessary: netplay ended \\(menu_to_frontend\\)");
    EXPECT_EXIT(host_netplay_soft_exit("netplay_admit_stall"), testing::ExitedWithCode(1),
                "players' games stopped running in step");
}

// Closing the window ends the program with exit code 0 and the origin
// "sdl_window_close". The child brings up SDL on the dummy video driver
// itself, so it shares no display connection with this process.
TEST(WindowClose, ExitsWithItsOrigin) {
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            if (SDL_Init(SDL_INIT_VIDEO) != 0) std::_Exit(4);
            std::atexit([] { std::fprintf(stderr, "origin=%s\n", psx_crash_trace_exit_origin()); });
            SDL_Event ev{};
            ev.type = SDL_QUIT;
            SDL_PushEvent(&ev);
            drain_host_events();
            std::fprintf(stderr, "still running\n");
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "origin=sdl_window_close");
}

}  // namespace

// The pause, save-state menu and rewind loops driven with pushed SDL events
// under the dummy video driver and a fake clock whose sleep advances it and
// feeds the next iteration's events; the save-state menu's keys, held
// navigation and requests; and the debug server reached from inside a
// host pause.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "common/precondition.h"
#include "config/keybinds.h"
#include "debug/debug_server.h"
#include "debug/debug_test_util.h"
#include "host/host_debug_link.h"
#include "host/host_events.h"
#include "host/host_input_config.h"
#include "host/host_keymap.h"
#include "host/host_loops.h"
#include "host/host_osd.h"
#include "host/host_pause.h"
#include "host/local_mouse_sdl.h"
#include "host/rewind.h"
#include "host/savestate_menu_overlay.h"
#include "host/savestate_slots.h"

namespace {

std::uint32_t g_now;
std::vector<std::uint32_t> g_sleeps;
std::vector<int> g_audio;
std::vector<std::string> g_requests;
int g_loops_netplay, g_is_host = 1, g_accept = 1;
std::function<void(int)> g_script;  // called with the iteration number after each sleep

std::uint32_t fake_now() { return g_now; }
void fake_sleep(std::uint32_t ms) {
    g_now += ms;
    g_sleeps.push_back(ms);
    if (g_script) g_script(int(g_sleeps.size()));
}
void fake_audio(int paused) { g_audio.push_back(paused); }
int netplay_active() { return g_loops_netplay; }
int is_host() { return g_is_host; }
int record(const char* what, int slot) {
    g_requests.push_back(std::string(what) + std::to_string(slot));
    return g_accept;
}
int np_save(int slot) { return record("np_save", slot); }
int np_load(int slot) { return record("np_load", slot); }
int save(int slot) { return record("save", slot); }
int load(int slot) { return record("load", slot); }
void no_present() {}

void push_key(SDL_Keycode key, Uint16 mod = 0, bool down = true) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.sym = key;
    ev.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    ev.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
}

struct Loops : ::testing::Test {
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        sdl_ok_ = SDL_Init(SDL_INIT_VIDEO) == 0;
        host_keymap_load(nullptr);
    }
    static void TearDownTestSuite() {
        if (sdl_ok_) SDL_Quit();
        unsetenv("SDL_VIDEODRIVER");  // later tests choose their own
    }
    void SetUp() override {
        if (!sdl_ok_) TESSARY_MISSING("no SDL video");
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        g_now = 5000;
        g_sleeps.clear();
        g_audio.clear();
        g_requests.clear();
        g_loops_netplay = 0, g_is_host = 1, g_accept = 1;
        g_script = nullptr;
        HostLoopServices svc{fake_now, fake_sleep, fake_audio, netplay_active, is_host,
                             np_save,  np_load,    save,       load,           no_present};
        host_loops_set_services_for_tests(&svc);
        host_loops_reset_for_tests();
        host_osd_reset();
        savestate_slots_reset_for_tests();
        root_ = std::filesystem::temp_directory_path() / ("tessary_loops_" + std::to_string(getpid()));
        std::filesystem::remove_all(root_);
        savestate_configure(root_.c_str(), 1, 0x80010000u, "openbios", 0);
    }
    void TearDown() override {
        g_script = nullptr;
        host_loops_set_services_for_tests(nullptr);
        host_loops_reset_for_tests();
        savestate_slots_reset_for_tests();
        std::filesystem::remove_all(root_);
    }
    void make_slot(int slot) {
        char path[700];
        ASSERT_EQ(savestate_slot_path(slot, path, sizeof path), 1);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "state";
    }
    static void open_menu() {
        savestate_menu_open = 1;
        savestate_menu_sync_overlay();
    }
    static inline bool sdl_ok_;
    std::filesystem::path root_;
};

TEST_F(Loops, DigitKeysSelectSlotsAndEveryExitArmsTheGuard) {
    const struct {
        SDL_Keycode key;
        int slot;
    } keys[] = {{SDLK_1, 0}, {SDLK_2, 1}, {SDLK_9, 8}, {SDLK_0, 9}, {SDLK_MINUS, 10}, {SDLK_EQUALS, 11}};
    for (auto k : keys) {
        open_menu();
        push_key(k.key);
        push_key(SDLK_ESCAPE);
        savestate_menu_host_pause_loop();
        EXPECT_EQ(savestate_menu_slot, k.slot) << SDL_GetKeyName(k.key);
        EXPECT_EQ(savestate_menu_open, 0);
    }
    EXPECT_STREQ(host_osd_message(), "Save states closed");
    EXPECT_EQ(g_sleeps, std::vector<std::uint32_t>(6, 8u));
    EXPECT_EQ(g_savestate_input_guard_min_until, g_now + 90);
    EXPECT_EQ(g_savestate_input_guard_max_until, g_now + 700);
    EXPECT_TRUE(g_requests.empty());
}

// A mod's mouse is let go when a menu loop starts, while its menu is open,
// and again when the loop ends, so the click that closes the menu never
// reaches the game.
std::vector<int> g_loop_mouse_resets;  // the menu's open state at each reset
const PSXModMousePolicy kLoopMouseRecorder = {sizeof(PSXModMousePolicy), 0,
                                          [](std::uint32_t) -> std::uint32_t { return 1; },
                                          [](const PSXModMouseEvent* ev) {
                                              if (ev->kind == 0) g_loop_mouse_resets.push_back(savestate_menu_open);
                                          },
                                          [](std::uint64_t, PSXModMouseSample* out) { out->valid = 0; }};

TEST_F(Loops, EveryLoopLetsTheModsMouseGoOnEntryAndExit) {
    psx_local_mouse_clear();
    ASSERT_EQ(psx_mod_set_local_mouse_policy(&kLoopMouseRecorder), 1);
    g_loop_mouse_resets.clear();
    open_menu();
    push_key(SDLK_ESCAPE);
    savestate_menu_host_pause_loop();
    ASSERT_GE(g_loop_mouse_resets.size(), 2u);
    EXPECT_EQ(g_loop_mouse_resets.front(), 1) << "on entry, with the menu open";
    EXPECT_EQ(g_loop_mouse_resets.back(), 0) << "on exit, after it closed";

    g_loop_mouse_resets.clear();
    ASSERT_EQ(psx_host_pause_push("test"), 1);
    g_script = [](int) { psx_host_pause_pop(); };
    host_pause_loop();
    EXPECT_GE(g_loop_mouse_resets.size(), 2u);
    psx_local_mouse_clear();
}

TEST_F(Loops, ReturnLoadsShiftReturnSavesAndAnEmptySlotOnlySays) {
    make_slot(4);
    open_menu();
    savestate_menu_slot = 4;
    push_key(SDLK_RETURN, KMOD_LSHIFT);
    savestate_menu_host_pause_loop();
    open_menu();
    push_key(SDLK_RETURN);
    savestate_menu_host_pause_loop();
    EXPECT_EQ(g_requests, (std::vector<std::string>{"save4", "load4"}));

    // An empty slot: the message, no request, no guard, menu stays open.
    g_requests.clear();
    host_loops_reset_for_tests();
    open_menu();
    savestate_menu_slot = 1;
    savestate_menu_submit(false);
    EXPECT_STREQ(host_osd_message(), "Slot 2 is empty");
    EXPECT_EQ(g_savestate_input_guard_min_until, 0u);
    EXPECT_EQ(savestate_menu_open, 1);
    EXPECT_TRUE(g_requests.empty());

    // A refused request keeps the menu open.
    g_accept = 0;
    savestate_menu_slot = 4;
    savestate_menu_submit(false);
    EXPECT_EQ(savestate_menu_open, 1);
    EXPECT_EQ(g_savestate_input_guard_min_until, g_now + 90);
}

// A state saved under one mod content scope is not offered under another:
// the slot reads as empty there and nothing is asked of the store; back in
// its own scope it loads.
TEST_F(Loops, AStateOfAnotherModScopeIsAnEmptySlot) {
    const std::string scope_a(64, 'a'), scope_b(64, 'b');
    ASSERT_EQ(savestate_set_content_scope(scope_a.c_str()), 1);
    make_slot(2);
    for (const char* other : {scope_b.c_str(), static_cast<const char*>(nullptr)}) {
        ASSERT_EQ(savestate_set_content_scope(other), 1);
        EXPECT_EQ(savestate_slot_exists(2), 0);
        open_menu();
        savestate_menu_slot = 2;
        savestate_menu_submit(false);
        EXPECT_STREQ(host_osd_message(), "Slot 3 is empty");
        EXPECT_TRUE(g_requests.empty());
    }
    ASSERT_EQ(savestate_set_content_scope(scope_a.c_str()), 1);
    savestate_menu_submit(false);
    EXPECT_EQ(g_requests, (std::vector<std::string>{"load2"}));
    savestate_set_content_scope(nullptr);
}

TEST_F(Loops, NetplayGuestIsToldAndNothingReachesTheSlots) {
    make_slot(0);
    g_loops_netplay = 1, g_is_host = 0;
    open_menu();
    int has_banner = 0;
    psx_savestate_menu_get_state(nullptr, nullptr, &has_banner);
    EXPECT_EQ(has_banner, 1);
    savestate_menu_submit(true);
    EXPECT_STREQ(host_osd_message(), "Save states are host-only in netplay");
    savestate_menu_submit(false);
    EXPECT_TRUE(g_requests.empty());
    EXPECT_EQ(savestate_menu_open, 1);

    g_is_host = 1;
    savestate_menu_sync_overlay();
    psx_savestate_menu_get_state(nullptr, nullptr, &has_banner);
    EXPECT_EQ(has_banner, 0);
    savestate_menu_submit(true);
    EXPECT_EQ(g_requests, (std::vector<std::string>{"np_save0"}));
}

TEST_F(Loops, OpeningKeyClosesOnlyAfterItsRelease) {
    savestate_menu_hotkey(SDLK_F7);
    ASSERT_EQ(savestate_menu_open, 1);
    push_key(SDLK_F7);  // still the opening press
    g_script = [](int n) {
        if (n == 1) push_key(SDLK_F7, 0, false);
        if (n == 2) push_key(SDLK_F7);
        if (n > 10) savestate_menu_open = 0;  // a broken loop ends anyway
    };
    savestate_menu_host_pause_loop();
    EXPECT_EQ(g_sleeps.size(), 3u);
    EXPECT_STREQ(host_osd_message(), "Save states closed");

    // A tap the event pump sees whole, press and release before the loop
    // runs: the next press closes.
    push_key(SDLK_F7);
    push_key(SDLK_F7, 0, false);
    EXPECT_EQ(drain_host_events(), 1);
    ASSERT_EQ(savestate_menu_open, 1);
    g_sleeps.clear();
    g_script = [](int n) {
        if (n == 1) push_key(SDLK_F7);
        if (n > 10) savestate_menu_open = 0;
    };
    savestate_menu_host_pause_loop();
    EXPECT_EQ(g_sleeps.size(), 2u);
}

// With player 1 on the keyboard, the save-state menu's own keys press no
// pad button there: S saves, and as Circle (its default) it would also close
// the menu; Return loads rather than pressing Start. The other keys of the
// face buttons and the arrows act as the pad still.
TEST_F(Loops, TheSaveStateMenusOwnKeysPressNoPadButton) {
    psx_keybinds_reset_player(1);  // the default keys
    const struct {
        SDL_Scancode key;
        int game_word, menu_word;
    } rows[] = {
        {SDL_SCANCODE_S, 0xDFFF, 0xFFFF},       // Circle
        {SDL_SCANCODE_RETURN, 0xFFF7, 0xFFFF},  // Start
        {SDL_SCANCODE_X, 0xBFFF, 0xBFFF},       // Cross
        {SDL_SCANCODE_Z, 0x7FFF, 0x7FFF},       // Square
        {SDL_SCANCODE_LEFT, 0xFF7F, 0xFF7F},    // Left
    };
    for (const auto& row : rows) {
        bool keys[SDL_NUM_SCANCODES] = {};
        keys[row.key] = true;
        EXPECT_EQ(psx_keybinds_pad_word(keys, 1) & 0xFFFF, row.game_word) << SDL_GetScancodeName(row.key);
        EXPECT_EQ(savestate_menu_keyboard_pad_word(keys), std::uint32_t(row.menu_word))
            << SDL_GetScancodeName(row.key);
    }
}

TEST_F(Loops, HeldDirectionStepsAtOnceAgainAfterTheFirstDelayThenEvery160AndWraps) {
    open_menu();
    savestate_menu_slot = 10;
    SavestateNavInput right{};
    right.right = 1;
    // A tap shorter than the first delay is one step.
    const struct {
        std::uint32_t now;
        int slot;
    } steps[] = {{1000, 11}, {1160, 11}, {1279, 11}, {1280, 0}, {1439, 0}, {1440, 1}};
    for (auto s : steps) {
        savestate_menu_nav_apply(right, s.now);
        EXPECT_EQ(savestate_menu_slot, s.slot) << s.now;
    }
    SavestateNavInput left{};
    left.left = 1;
    savestate_menu_nav_apply(left, 1450);  // a new direction steps at once
    EXPECT_EQ(savestate_menu_slot, 0);
    savestate_menu_nav_apply(left, 1451);
    savestate_menu_nav_apply(SavestateNavInput{}, 1452);
    savestate_menu_nav_apply(left, 1453);
    EXPECT_EQ(savestate_menu_slot, 11);

    // Circle closes; Cross loads.
    SavestateNavInput circle{};
    circle.circle = 1;
    savestate_menu_nav_apply(circle, 1400);
    EXPECT_EQ(savestate_menu_open, 0);
}

TEST_F(Loops, AnyGamepadRemovalClosesBothPlayersInsideALoop) {
    g_players[0].is_wheel = 1;
    g_players[1].rumble_begun = 1;
    g_players[0].instance_id = 7;
    SDL_Event ev{};
    ev.type = SDL_CONTROLLERDEVICEREMOVED;
    ev.cdevice.which = 4242;  // neither player's
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
    open_menu();
    push_key(SDLK_ESCAPE);
    savestate_menu_host_pause_loop();
    EXPECT_EQ(g_players[0].is_wheel, 0);
    EXPECT_EQ(g_players[1].rumble_begun, 0);
}

TEST_F(Loops, HostPausePausesAudioAndTheDebugServerCanLiftIt) {
    host_debug_link_install();
    const int port = debug_test::free_loopback_port();
    ASSERT_EQ(debug_server_init(port), 0);
    ASSERT_EQ(psx_host_pause_push("debug"), 1);
    auto reply = std::async(std::launch::async, [port] {
        std::string out;
        debug_test::loopback_request(port, "{\"cmd\":\"host_pause\",\"on\":0,\"id\":3}\n", &out);
        return out;
    });
    g_script = [](int n) {
        SDL_Delay(1);
        if (n > 5000) psx_host_pause_pop();  // never lifted: end the loop and fail below
    };
    host_pause_loop();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_LT(g_sleeps.size(), 5000u);
    EXPECT_EQ(reply.get(), "{\"id\":3,\"ok\":true,\"depth\":0}\n");
    EXPECT_EQ(g_audio, (std::vector<int>{1, 0}));
    EXPECT_EQ(g_savestate_input_guard_min_until, g_now + 90);
    debug_server_shutdown();
}

// Rewind on and set up (its start-up line kept off the output), and its
// browser open.
void open_rewind_browser() {
    psx_rewind_reset_for_tests();
    psx_rewind_set_enabled(1);
    testing::internal::CaptureStderr();
    psx_rewind_configure(1, 0x80010000u);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(psx_rewind_toggle(), 1);
}

TEST_F(Loops, RewindLoopClosesOnItsHotkey) {
    unsetenv("PSX_REWIND");
    ASSERT_NO_FATAL_FAILURE(open_rewind_browser());
    g_script = [](int n) {
        if (n == 2) push_key(SDLK_F8);
        if (n > 10) psx_rewind_cancel();
    };
    rewind_host_pause_loop();
    EXPECT_EQ(psx_rewind_is_open(), 0);
    EXPECT_EQ(g_sleeps.size(), 3u);
    EXPECT_EQ(g_savestate_input_guard_max_until, g_now + 700);
    psx_rewind_reset_for_tests();
}

// On a busy machine a quick tap is down and up again before the loop polls
// the keys: the press still acts. (Pushed events leave the polled key state
// alone, so only the events can close the browser here.)
TEST_F(Loops, RewindLoopTakesATapWithinOneTurn) {
    unsetenv("PSX_REWIND");
    for (SDL_Keycode key : {SDLK_ESCAPE, SDLK_BACKSPACE}) {
        SCOPED_TRACE(SDL_GetKeyName(key));
        ASSERT_NO_FATAL_FAILURE(open_rewind_browser());
        g_sleeps.clear();
        g_script = [key](int n) {
            if (n == 2) {
                push_key(key);
                push_key(key, 0, false);
            }
            if (n > 10) psx_rewind_cancel();
        };
        rewind_host_pause_loop();
        g_script = nullptr;
        EXPECT_EQ(psx_rewind_is_open(), 0);
        EXPECT_EQ(g_sleeps.size(), 3u);
    }
    psx_rewind_reset_for_tests();
}

}  // namespace

// Session set-up: game mode, launcher skip and full screen for a disc launch, headless warnings
// and the load-slot text.

#include "host/host_session.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/present/present_globals.h"
#include "host/host_globals.h"
#include "host/host_input_config.h"
#include "host/host_shutdown.h"
#include "host/host_warning.h"
#include "host_test_util.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_state.h"
#include "psx_scheduler.h"

namespace {

namespace fs = std::filesystem;
using host_test::ScratchDir;
using host_test::write_file;

// Clears the variables game-mode detection reads.
void clear_game_mode_env() {
    for (const char* v :
         {"PSX_GAME_MODE", "XDG_CURRENT_DESKTOP", "GAMESCOPE_WAYLAND_DISPLAY", "SteamGamepadUI"}) {
        unsetenv(v);
    }
}

TEST(HostGameMode, DiscSetUpSkipsTheLauncherAndGoesFullScreen) {
    ScratchDir dir;
    write_file(dir / "game.cue", "x");
    struct Case {
        const char* name;
        bool disc_arg;
        bool default_disc_exists;
        bool force_launcher;
        bool headless;
        int command_line;
        bool no_launcher;
        int fullscreen;
        std::string line;
    };
    const std::string no_launcher = "tessary: game mode (--game-mode): fullscreen, no launcher\n";
    const std::string launcher_first =
        "tessary: game mode (--game-mode): fullscreen, launcher first (no disc set up yet)\n";
    const std::vector<Case> cases = {
        {"disc on the command line", true, false, false, false, 1, true, 1, no_launcher},
        {"existing default disc", false, true, false, false, 1, true, 1, no_launcher},
        {"no disc: launcher first", false, false, false, false, 1, false, 0, launcher_first},
        {"forced launcher", true, false, true, false, 1, false, 0, launcher_first},
        {"headless runs ignore game mode", true, false, false, true, 1, true, 0, ""},
        {"game mode off", true, false, false, false, 0, false, 0, ""},
    };
    clear_game_mode_env();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchOptions opts;
        if (c.disc_arg) opts.disc_path = (dir / "game.cue").string();
        opts.force_launcher = c.force_launcher;
        opts.no_launcher = c.headless;
        opts.game_mode = c.command_line;
        HostConfig cfg;
        cfg.default_disc = c.default_disc_exists ? dir / "game.cue" : dir / "missing.cue";
        g_headless = c.headless ? 1 : 0;
        g_hidden_window = 0;
        g_fullscreen = 0;
        testing::internal::CaptureStdout();
        host_apply_game_mode(opts, cfg);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(opts.no_launcher, c.no_launcher);
        EXPECT_EQ(g_fullscreen, c.fullscreen);
    }
    g_headless = 0;
    g_fullscreen = 0;
}

TEST(HostWarning, HeadlessWarningsOnlyPrint) {
    // With boxes allowed, a headless front end must still never open one
    // (it would wait for a user who is not there).
    g_host_message_boxes_allowed = 1;
    g_headless = 1;
    testing::internal::CaptureStderr();
    launcher_warning("Title", "Line one\nLine two");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Title: Line one\nLine two\n");
    g_headless = 0;
    g_hidden_window = 1;
    testing::internal::CaptureStderr();
    launcher_warning("Hidden", "text");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Hidden: text\n");
    g_hidden_window = 0;
    g_host_message_boxes_allowed = 0;
}

TEST(HostBios, LoadSlotText) {
    struct Case {
        const char* text;
        bool ok;
        int slot;
    };
    for (const Case c : {Case{"0", true, 0}, Case{"11", true, 11}, Case{"007", true, 7}, Case{"12", false, 0},
                         Case{"-1", false, 0}, Case{"3x", false, 0}, Case{"", false, 0}, Case{" 3", false, 0},
                         Case{"99999999999", false, 0}}) {
        SCOPED_TRACE(c.text);
        int slot = -1;
        EXPECT_EQ(host_parse_load_slot(c.text, &slot), c.ok);
        if (c.ok) {
            EXPECT_EQ(slot, c.slot);
        }
    }
}

}  // namespace

namespace {

// The dummy video driver for one test, and the process's own choice (or
// none) put back after it: a copy of the program a later test starts
// inherits the environment.
struct TeardownDummyVideoDriver {
    const char* was = std::getenv("SDL_VIDEODRIVER");
    std::string saved = was ? was : "";
    TeardownDummyVideoDriver() { setenv("SDL_VIDEODRIVER", "dummy", 1); }
    ~TeardownDummyVideoDriver() {
        if (was)
            setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
        else
            unsetenv("SDL_VIDEODRIVER");
    }
};

// Going back to the launcher ends the session but not the process: the
// return request is served and SDL is closed, so that the launcher starts
// it afresh for its own window; a later session can end the same way.
TEST(SessionTeardown, EndsTheSessionAndKeepsTheProcessEveryTime) {
    const TeardownDummyVideoDriver video;
    for (int session = 1; session <= 2; ++session) {
        SCOPED_TRACE(session);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        psx_request_return_to_lobby();
        host_teardown_session_keep_launcher();
        EXPECT_EQ(psx_return_to_lobby_requested(), 0);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0u);
        EXPECT_EQ(g_players[0].gamepad, nullptr);
    }
}

// The room a lobby game came from waits again when the game ends: the
// player is no longer ready (the server is told), and the match's launch,
// its signals and the taking of new ones are gone. A player who left the
// game for the match already waiting in the room keeps all of that, since
// the launcher starts that match next.
TEST(SessionTeardown, TheRoomWaitsAgainUnlessThePlayerLeftForItsMatch) {
    const TeardownDummyVideoDriver video;
    struct Case {
        const char* name;
        int launch_to_start;
        bool cleared;
    };
    for (const Case& c : {Case{"the match ended", 0, true}, Case{"left for the waiting match", 1, false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        psx_lobby_disconnect();
        // A room joined on a server connection that has not finished its
        // handshake: requests wait in the outgoing queue.
        int link[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, link), 0);
        g_lc.sock = link[0];
        g_lc.connected = 1;
        g_lc.upgraded = 0;
        g_lc.in_lobby = 1;
        g_lc.launch_pending = 1;
        g_lc.signal_accept = 1;
        g_lc.signal_count = g_lc.signal_tail = 2;
        g_ovl_launch_to_start = c.launch_to_start;
        psx_request_return_to_lobby();

        host_teardown_session_keep_launcher();

        EXPECT_EQ(psx_return_to_lobby_requested(), 0);
        EXPECT_EQ(g_lc.in_lobby, 1);
        EXPECT_EQ(g_lc.launch_pending, c.cleared ? 0 : 1);
        EXPECT_EQ(g_lc.signal_accept, c.cleared ? 0 : 1);
        EXPECT_EQ(psx_lobby_signal_count(), c.cleared ? 0 : 2);
        ASSERT_EQ(g_lc.out_count, c.cleared ? 1 : 0);
        if (c.cleared)
            EXPECT_EQ(std::string(g_lc.out_queue[0]).rfind("{\"op\":\"set_ready\",\"ready\":false", 0), 0u)
                << g_lc.out_queue[0];
        g_ovl_launch_to_start = 0;
        psx_lobby_disconnect();
        ::close(link[1]);
    }
}

}  // namespace

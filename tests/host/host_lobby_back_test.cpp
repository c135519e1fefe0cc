// The way back from a game to the launcher's room: the room is made ready
// for the next match unless the player left the game for a match waiting
// there, and the values of the way back do not outlive it.

#include <gtest/gtest.h>

#include <string>

#include "host/host_globals.h"
#include "host/host_launcher_link.h"
#include "host/host_lobby_link.h"
#include "netplay/lobby_client.h"

namespace {

int g_lobby_back_rematches;
void count_lobby_back_rematch() { ++g_lobby_back_rematches; }

}  // namespace

TEST(LobbyBackFromGame, TheRoomStartsOverUnlessItsWaitingMatchIsTheReason) {
    struct Case {
        const char* name;
        int from_lobby, launch_to_start;
        const char* reason;
        int rematches;
        const char* last_error;
    };
    const Case cases[] = {
        {"a match ended", 1, 0, "The other player left.", 1, "The other player left."},
        {"the menu's way back", 1, 0, "", 1, "earlier"},
        {"left the game for a waiting match", 1, 1, "", 0, "earlier"},
        {"not from a room", 0, 0, "", 0, "earlier"},
    };
    g_host_launcher_link = kHostLauncherLinkDefaults;
    g_host_launcher_link.lobby_rematch = count_lobby_back_rematch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_lobby_back_rematches = 0;
        psx_lobby_set_last_error("earlier");
        g_netplay_from_lobby = c.from_lobby;
        g_ovl_launch_to_start = c.launch_to_start;
        g_netplay_exit_reason_text = c.reason;
        host_lobby_back_from_game();
        EXPECT_EQ(g_lobby_back_rematches, c.rematches);
        EXPECT_STREQ(psx_lobby_last_error(), c.last_error);
        EXPECT_EQ(g_netplay_from_lobby, 0);
        EXPECT_EQ(g_ovl_launch_to_start, 0);
        EXPECT_TRUE(g_netplay_exit_reason_text.empty());
    }
    psx_lobby_set_last_error("");
    g_host_launcher_link = kHostLauncherLinkDefaults;
}

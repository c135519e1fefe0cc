// The way back from a game to the launcher's room: the room is made ready
// for the next match unless the player left the game for a match waiting
// there, and the values of the way back do not outlive it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_globals.h"
#include "host/host_launcher_link.h"
#include "common/temp_dir.h"
#include "host/host_config_load.h"
#include "host/host_lobby_link.h"
#include "mods/mod_netplay.h"
#include "mods/mod_netplay_commit.h"
#include "netplay/lan_lobby.h"
#include "netplay/lobby_automatch.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_fake_link.h"
#include "netplay/lobby_identity.h"
#include "netplay/lobby_state.h"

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

// A room the automatch made has no host to play again with: the way back
// from its match leaves it. A room the players made, or a LAN room, stays.
TEST(LobbyBackFromGame, AnAutomatchRoomIsLeftAfterItsMatch) {
    struct Case {
        const char* name;
        bool automatch, hosting_lan;
        bool left;
    };
    const Case cases[] = {
        {"automatch room", true, false, true},
        {"room joined by hand", false, false, false},
        {"automatch flag beside a hosted LAN room", true, true, false},
    };
    g_host_launcher_link = kHostLauncherLinkDefaults;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lobby_test::FakeLink link(false);
        handle_server_json(R"({"op":"welcome","player_id":"me"})");
        psx_lobby_set_game_identity("Skyrend", "1.0.2");
        psx_lobby_set_disc_fp(std::string(64, 'a').c_str());
        if (c.automatch) {
            handle_server_json(R"({"op":"automatch_rulesets_ok","rulesets":[{"id":"r0","label":"L0"}]})");
            ASSERT_EQ(0, psx_lobby_automatch_queue("r0", 0, nullptr));
            handle_server_json(R"({"op":"automatch_queued","ticket_id":"t1"})");
            handle_server_json(R"({"op":"automatch_found","match_id":"m1","opponent":{"handle":"Vex"}})");
        }
        handle_server_json(
            R"({"op":"joined","lobby_id":"L1","local_slot":1,"player_count":2,)"
            R"("host_player_id":"h","slots":[{"slot":0,"player_id":"h"},{"slot":1,"player_id":"me"}]})");
        ASSERT_EQ(psx_lobby_in_lobby(), 1);
        ASSERT_EQ(psx_lobby_automatch_room(), c.automatch ? 1 : 0);
        g_lnch_hosting_lan = c.hosting_lan;
        g_lc.out_count = 0;
        g_netplay_from_lobby = 1;
        testing::internal::CaptureStderr();
        host_lobby_back_from_game();
        const std::string err = testing::internal::GetCapturedStderr();
        g_lnch_hosting_lan = false;
        EXPECT_EQ(psx_lobby_in_lobby(), c.left ? 0 : 1);
        const std::vector<std::string> sent = lobby_test::FakeLink::queued();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string(R"({"op":"leave"})")), c.left ? 1 : 0);
        EXPECT_EQ(
            err.find("tessary: leaving the automatch room (no host to rematch with)\n") != std::string::npos,
            c.left);
    }
    g_host_launcher_link = kHostLauncherLinkDefaults;
}

// Whether peers negotiate a shared mod plan, as start-up records it: the
// game description's switch, else a title netplay profile that names the
// package of its settings.
TEST(LobbyRecordRun, ContentNegotiationFollowsTheDescriptionOrATitleProfilesSettingsPackage) {
    struct Case {
        const char* name;
        bool description;
        bool profile;
        const char* settings_package;
        bool negotiates;
    };
    const Case cases[] = {
        {"nothing asks", false, false, nullptr, false},
        {"the description", true, false, nullptr, true},
        {"a profile with a settings package", false, true, "com.example.rules", true},
        {"a profile without one", false, true, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TessaryV4::mod_netplay_profile_reset_for_tests();
        PSXModNetplayProfile profile{};
        profile.simulation_plugin = "sim";
        profile.version = "1";
        profile.settings_package = c.settings_package;
        profile.settings_feature = c.settings_package ? "rules" : nullptr;
        if (c.profile) ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
        HostConfig cfg;
        cfg.has_game = true;
        cfg.game.netplay_content_negotiation = c.description;
        host_lobby_record_run(nullptr, cfg);
        EXPECT_EQ(g_netplay_content_negotiation, c.negotiates ? 1 : 0);
        EXPECT_EQ(TessaryV4::mod_runtime_netplay_content_negotiation(), c.negotiates);
    }
    TessaryV4::mod_netplay_profile_reset_for_tests();
    host_lobby_record_run(nullptr, HostConfig{});
}

// The netplay pages remember the player's name in settings.toml; the next
// run starts with it (a file without one keeps the name as it is).
TEST(LobbyRecordRun, TheRememberedPlayerNameIsTheNextRunsName) {
    test_common::TempDir dir{"lobby-name"};
    const std::filesystem::path with = dir.path() / "with.toml", without = dir.path() / "without.toml";
    {
        std::ofstream(with) << "[netplay]\nplayer_name = \"Wren\"\n";
        std::ofstream(without) << "[netplay]\nlobby_url = \"wss://lobby.example\"\n";
    }
    psx_lobby_set_display_name("Before");
    host_lobby_use_settings(without);
    EXPECT_STREQ(psx_lobby_display_name(), "Before");
    host_lobby_use_settings(with);
    EXPECT_STREQ(psx_lobby_display_name(), "Wren");
    g_lnch_settings_path.clear();
    g_lnch_lobby_url.clear();
}

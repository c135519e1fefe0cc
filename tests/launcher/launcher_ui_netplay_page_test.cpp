// The netplay page against a fixture netplay table: the room rows and their
// Join buttons, the players-online panel and its width threshold, the
// connection line, the host's error codes, a started match (from the page
// and from the lobby room), one network pump per frame, and the network
// settings file's long lines and relay defaults.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "binds_test_util.h"
#include "launcher/dodero_moderation.h"
#include "launcher/launcher_imgui_netplay.h"
#include "launcher/launcher_netplay_records.h"
#include "launcher/launcher_netplay_table.h"
#include "ui_harness.h"

namespace {

using ui_test::PsxModel;

// One room as list_get hands it to the page. The tests fill it by position, so a new or moved
// field shifts the values in their tables. A room with fails set is still counted by list_count
// but refused by list_get, which is how a row that cannot be read is simulated.
struct PageRoom {
    const char* id;
    const char* name;
    int players, max_players, locked, latency, estimated, kind, allow_spectators, max_spectators, spectators;
    bool fails;
};

// The fixture table: its rooms, players online, connection and counters.
struct PageFixture {
    // Tests change these values between frames, and the callbacks read them afresh at each call,
    // so a change shows in the next frame without any refresh call.
    std::vector<PageRoom> rooms;
    std::vector<DoderoLauncherCNetplayOnlinePlayer> online;
    int connected = 1, connecting = 0, pumps = 0, joins = 0, pending = 0, clears = 0, launch_valid = 1;
    int relay_ice_sets = 0, relay_host_sets = 0, via_ice = 0;
    std::string joined_id, joined_password, error, automatch_error, blocks;
    int block_pushes = 0;
};
// The callbacks are plain functions that ignore their context argument, so they reach the fixture
// through this pointer. It must be set before the first frame is drawn, because they dereference
// it without a check.
PageFixture* g = nullptr;

int list_count(void*) { return static_cast<int>(g->rooms.size()); }
int list_get(void*, int i, DoderoLauncherCNetplayLobby* out) {
    // A refusal returns before anything is written, so out keeps whatever the caller had in it.
    if (i < 0 || i >= static_cast<int>(g->rooms.size()) || g->rooms[i].fails) return 0;
    const PageRoom& r = g->rooms[i];
    std::snprintf(out->id, sizeof out->id, "%s", r.id);
    std::snprintf(out->name, sizeof out->name, "%s", r.name);
    out->players = r.players;
    out->max_players = r.max_players;
    out->locked = r.locked;
    out->latency_ms = r.latency;
    out->latency_estimated = r.estimated;
    out->kind = r.kind;
    out->allow_spectators = r.allow_spectators;
    out->max_spectators = r.max_spectators;
    out->spectators = r.spectators;
    return 1;
}
// Records the request and reports success with 0. The char buffer is left untouched, so an address
// expected after a join cannot have come from this answer.
int join(void*, const char* id, const char* password, char*, std::uint64_t) {
    ++g->joins;
    g->joined_id = id;
    g->joined_password = password;
    return 0;
}
int connected(void*) { return g->connected; }
int connecting(void*) { return g->connecting; }
void pump(void*) { ++g->pumps; }
void request_list(void*) {}
int online_count(void*) { return static_cast<int>(g->online.size()); }
int online_get(void*, int i, DoderoLauncherCNetplayOnlinePlayer* out) {
    if (i < 0 || i >= static_cast<int>(g->online.size())) return 0;
    *out = g->online[i];
    return 1;
}
// The pointer leads into the fixture's own string, so its text is gone once clear_last_error has
// run. A caller has to use or copy it before clearing.
const char* last_error(void*) { return g->error.c_str(); }
void clear_last_error(void*) { g->error.clear(); }
const char* automatch_error(void*) { return g->automatch_error.c_str(); }
int relay_via_ice_get(void*) { return g->via_ice; }
// Counts the call and drops the value. via_ice does not follow it, so relay_via_ice_get keeps
// answering what the test put there.
void relay_via_ice_set(void*, int) { ++g->relay_ice_sets; }
void relay_host_set(void*, int) { ++g->relay_host_sets; }
int launch_pending(void*) { return g->pending; }
void clear_launch_pending(void*) {
    g->pending = 0;
    ++g->clears;
}
// Always answers 1. The separate valid field carries launch_valid, and session 77 is the mark by
// which the tests recognise that this launch reached the settings.
int fill_launch(void*, DoderoLauncherCNetplayLaunch* out) {
    out->valid = g->launch_valid;
    out->slot = 1;
    out->session_id = 77;
    return 1;
}
// Counts each push, even one with an unchanged list, so a repeated push shows up in block_pushes.
// The ids are copied into the fixture's own string.
int set_blocks(void*, const char* ids) {
    ++g->block_pushes;
    g->blocks = ids;
    return 0;
}
// Left out of SetUp on purpose of the other tests: with this callback in place the page moves on
// to the lobby room.
int in_lobby(void*) { return 1; }

DoderoLauncherCNetplayOnlinePlayer player(const char* name, const char* account, int self) {
    // Zeroes the fields that are not given here. Longer names or accounts would be cut to the size
    // of their arrays.
    DoderoLauncherCNetplayOnlinePlayer p{};
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.account, sizeof p.account, "%s", account);
    p.is_self = self;
    return p;
}

struct NetplayPage : ::testing::Test {
    void SetUp() override {
        // Set first, so that the callbacks have their fixture before anything can call them.
        // TearDown clears it again while fx still exists.
        g = &fx;
        np.list_count = list_count;
        np.list_get = list_get;
        np.join = join;
        np.connected = connected;
        np.connecting = connecting;
        np.pump = pump;
        np.request_list = request_list;
        np.online_count = online_count;
        np.online_get = online_get;
        np.last_error = last_error;
        np.clear_last_error = clear_last_error;
        np.automatch_error = automatch_error;
        np.relay_via_ice_get = relay_via_ice_get;
        np.relay_via_ice_set = relay_via_ice_set;
        np.relay_host_set = relay_host_set;
        np.launch_pending = launch_pending;
        np.clear_launch_pending = clear_launch_pending;
        np.fill_launch = fill_launch;
        np.set_blocks = set_blocks;
        m()->netplay = &np;
        m()->netplay_available = true;
        m()->netplay_mode = 2;
        m()->view = kViewNetplay;
        m()->lobby_list_requested = true;
        m()->name_prompted = true;
        std::snprintf(m()->settings.netplay_name, sizeof m()->settings.netplay_name, "%s", "Wren");
        pm.ready_disc();
        m()->disc_check.netplay_ok = 1;
        std::snprintf(m()->disc_check.fingerprint, sizeof m()->disc_check.fingerprint, "%s", "toc-1");
        // The working folder is the scratch folder of this test's PsxModel. The block lists
        // expected below hold just the ids their own test has set, so the levels have to be loaded
        // afresh from there.
        dodero_moderation_load(std::filesystem::current_path().string().c_str());
        // GetIO needs a current ImGui context, so this belongs in SetUp, after the members have
        // been constructed.
        ImGui::GetIO().DisplaySize = ImVec2(1920.0f, 1080.0f);
    }
    void TearDown() override { g = nullptr; }
    LauncherModel* m() { return pm.model.get(); }
    // Draws the whole launcher through draw_ui, so the view in the model decides what appears. The
    // returned function keeps this fixture's pointer and must not outlive it.
    std::function<void()> page(float width = 1280.0f) {
        return [this, width] { draw_ui(m(), ui.theme, width); };
    }
    // The page alone in a window whose content is exactly width units wide.
    std::function<void()> page_in(float width) {
        return [this, width] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(width, 780.0f));
            // Begin reads the padding, so it has to be pushed before the window opens. With zero
            // padding and no scrollbar the content is as wide as the window, and a width of 879 or
            // 880 reaches draw_netplay unchanged.
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
            ImGui::Begin("##netplay_page", nullptr, ImGuiWindowFlags_NoDecoration);
            draw_netplay(m(), ui.theme);
            ImGui::End();
            ImGui::PopStyleVar();
        };
    }
    ui_test::Headless ui;
    PsxModel pm;
    PageFixture fx;
    DoderoLauncherCNetplayCallbacks np{};
};

TEST_F(NetplayPage, RoomRowsShowSeatsSpectatorsLatencyAndSkipFailedRows) {
    ui.frame(page());
    // In these tests the first argument of find is 3 for drawn text, 0 for a widget that can be
    // clicked and 1 for the text of a tooltip.
    EXPECT_NE(ui.find(3, "No lobbies yet - host one."), nullptr);

    // The r1 row is locked, has an unknown latency of -1 and two of four spectators. The r2 row
    // fails. The r3 row has no name, an estimated 40 ms, kind 1 and no spectators allowed. The r4
    // row has a measured 12 ms.
    fx.rooms = {{"r1", "Den", 1, 2, 1, -1, 0, 0, 1, 4, 2, false},
                {"r2", "Ghost", 1, 2, 0, 10, 0, 0, 0, 0, 0, true},
                {"r3", "", 2, 4, 0, 40, 1, 1, 0, 4, 0, false},
                {"r4", "Fast", 1, 2, 0, 12, 0, 0, 1, 0, 0, false}};
    ui.frame(page());
    EXPECT_EQ(ui.find(3, "No lobbies yet - host one."), nullptr);
    // A latency of -1 becomes a dash, an estimated 40 becomes "~40 ms" and a measured 12 stays "12
    // ms". The empty name of r3 is replaced, and its kind 1 adds the suffix in brackets.
    const char* shown[] = {"Den  [locked]", "1/2",   "2/4", "\xE2\x80\x94", "Unnamed lobby  [PSX-Link]",
                           "~40 ms",        "12 ms", "No",  "Fast"};
    for (const char* text : shown) EXPECT_NE(ui.find(3, text), nullptr) << text;
    EXPECT_EQ(ui.find(3, "Ghost"), nullptr);
    EXPECT_EQ(ui.find(3, "Ghost  [locked]"), nullptr);
    int joins = 0;
    // The buttons share one label, so find could not tell how many there are. Four rooms less the
    // failing one leave three, and the locked room has its button too.
    for (const ui_test::Probed& p : ui.items) joins += p.kind == 0 && p.label == "Join";
    EXPECT_EQ(joins, 3);
}

TEST_F(NetplayPage, YourDisplayComboOnlyWithTwoOrMoreViewSizes) {
    static const char* const kViews[] = {"4:3", "16:9"};
    struct Case {
        // Both conditions are covered: a count of 2 without a name table hides the combo, and so
        // does a table with a single entry.
        const char* const* names;
        int count;
        bool shown;
    } cases[] = {{nullptr, 2, false}, {kViews, 1, false}, {kViews, 2, true}};
    for (const Case& c : cases) {
        m()->netplay_view_names = c.names;
        m()->netplay_view_count = c.count;
        ui.frame(page_in(1000.0f));
        EXPECT_EQ(ui.find(0, "Your display") != nullptr, c.shown) << c.count;
    }
    // The last case left two view names in the model, so the combo is there to be hovered.
    ui.hover(0, "Your display", page_in(1000.0f));
    EXPECT_NE(ui.find(1, "Only changes your view. Other players can use a different size."), nullptr);
}

TEST_F(NetplayPage, JoinAsksForALockedRoomsPasswordAndNeedsANetplayDisc) {
    fx.rooms = {{"lan:10.0.0.5:7000", "Den", 1, 3, 0, 5, 0, 0, 0, 0, 0, false}};
    ASSERT_TRUE(ui.click(0, "Join", page()));
    EXPECT_EQ(fx.joins, 1);
    EXPECT_EQ(fx.joined_id, "lan:10.0.0.5:7000");
    EXPECT_EQ(fx.joined_password, "");
    EXPECT_TRUE(m()->lan_room);
    EXPECT_STREQ(m()->lan_room_address, "10.0.0.5:7000");
    EXPECT_EQ(m()->room_max_players, 3);

    // The first join changed the model, so the view and the LAN mark are put back before the next
    // room is tried.
    m()->view = kViewNetplay;
    m()->lan_room = false;
    fx.rooms = {{"r1", "Den", 1, 2, 1, 5, 0, 0, 0, 0, 0, false}};
    ASSERT_TRUE(ui.click(0, "Join", page()));
    // The count stays at the one join made above.
    EXPECT_EQ(fx.joins, 1);  // a locked room asks for its password first
    EXPECT_TRUE(m()->join_lobby_open);

    m()->view = kViewNetplay;
    m()->lan_room = false;
    // The room is still listed, but a disc that fails the netplay check disables its button.
    m()->disc_check.netplay_ok = 0;
    ui.frame(page());
    ui.frame(page());
    ASSERT_NE(ui.find(0, "Join"), nullptr);
    EXPECT_FALSE(ui.find(0, "Join")->enabled);

    // The button is disabled now, so the operation is called directly. An index of -1 means no
    // selection, and 5 lies beyond the single listed room. Each has its own message, and both
    // concern the selection although the disc is refused as well.
    m()->room_selected = -1;
    np_join_selected(m());
    EXPECT_STREQ(m()->lobby_status, "Select a lobby from the server list.");
    m()->room_selected = 5;
    np_join_selected(m());
    EXPECT_STREQ(m()->lobby_status, "Selected lobby is no longer available.");
}

TEST_F(NetplayPage, PlayersOnlineFromEightHundredEightyUnitsWithoutBlockedPlayers) {
    fx.online = {player("Wren", "acct-self", 1), player("Ann", "acct-ann", 0), player("Bo", "acct-bo", 0)};
    // Level 2 is a block and level 1 merely ignores, as the player menu sets them.
    dodero_moderation_set("acct-bo", "Bo", 2);
    dodero_moderation_set("acct-self", "me", 2);  // this player is listed all the same
    ui.frame(page_in(879.0f));
    EXPECT_EQ(ui.find(3, "PLAYERS ONLINE"), nullptr);
    // The threshold is inclusive: at 879 units the panel is missing, and at 880 it is drawn.
    ui.frame(page_in(880.0f));
    EXPECT_NE(ui.find(3, "PLAYERS ONLINE"), nullptr);
    EXPECT_NE(ui.find(3, "Wren"), nullptr);
    EXPECT_NE(ui.find(3, "(you)"), nullptr);
    EXPECT_NE(ui.find(3, "Ann"), nullptr);
    EXPECT_EQ(ui.find(3, "Bo"), nullptr);
    // The ids are joined by semicolons. The player's own account is pushed like any other blocked
    // id, although the panel above still lists it.
    EXPECT_EQ(fx.blocks, "acct-bo;acct-self");

    m()->netplay_mode = 1;  // LAN: rooms only
    ui.frame(page_in(1200.0f));
    EXPECT_EQ(ui.find(3, "PLAYERS ONLINE"), nullptr);
}

TEST_F(NetplayPage, BlockListIsPushedOncePerConnection) {
    dodero_moderation_set("acct-bo", "Bo", 2);
    // The first call pushes the list. The next two find the same connection and the same list, and
    // push nothing.
    for (int i = 0; i < 3; ++i) np_push_blocks(m());
    EXPECT_EQ(fx.block_pushes, 1);
    fx.connected = 0;
    // This call pushes nothing but has to be made, because it is how np_push_blocks notices the
    // lost connection. Without it the next call would look like a continuation of the old one.
    np_push_blocks(m());
    fx.connected = 1;
    np_push_blocks(m());
    EXPECT_EQ(fx.block_pushes, 2);  // again after the reconnection
    dodero_moderation_set("acct-cy", "Cy", 2);
    // A changed list is pushed at once, without a reconnection, and the whole list is sent rather
    // than the added id.
    np_push_blocks(m());
    EXPECT_EQ(fx.block_pushes, 3);
    EXPECT_EQ(fx.blocks, "acct-bo;acct-cy");
}

TEST_F(NetplayPage, ConnectingLineClearsOnceConnectedOrSaysTheServerIsUnreachable) {
    // The page acts on this exact status text, so the wording here has to match the one set when
    // the online card is chosen.
    std::snprintf(m()->lobby_status, sizeof m()->lobby_status, "%s",
                  "Connecting to lobby server\xE2\x80\xA6");
    fx.connected = 0;
    fx.connecting = 1;
    ui.frame(page());
    EXPECT_STREQ(m()->lobby_status, "Connecting to lobby server\xE2\x80\xA6");
    fx.connecting = 0;
    // Neither connected nor connecting means that the attempt has ended without success.
    ui.frame(page());
    EXPECT_STREQ(m()->lobby_status, "Could not reach lobby server.");
    std::snprintf(m()->lobby_status, sizeof m()->lobby_status, "%s",
                  "Connecting to lobby server\xE2\x80\xA6");
    fx.connected = 1;
    // Here connecting is still 0, so the connection has to be looked at before the attempt is
    // called a failure.
    ui.frame(page());
    EXPECT_STREQ(m()->lobby_status, "");
}

TEST_F(NetplayPage, HostErrorCodesBecomeTheStatusLineOnce) {
    // A row gives the host's code, the relay choice, the automatch text and the expected line.
    // Automatch text replaces the wording made from a code: "cooldown" alone gives "Cooldown For
    // Declining", but with "wait 30 s" that text is shown. The unknown code holds "%s" to show
    // that it is printed as data and not used as a format.
    struct Case {
        const char* code;
        int via_ice;
        const char* automatch;
        const char* status;
    } cases[] = {
        {"need_players", 0, "", "Need two players before starting."},
        {"not_host", 0, "", "Only the host can start the match."},
        {"game_mismatch", 0, "", "This lobby is for a different game."},
        {"not_all_ready", 0, "",
         "Lobby server is outdated (ready gate). Retry Play, or ask the server's operator to update it."},
        {"host_relay_spectators", 0, "",
         "A match carried by the host can't include spectators. Remove them and press Play again."},
        {"relay_unavailable", 1, "",
         "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show "
         "connected and remove any spectators."},
        {"cooldown", 0, "", "Matchmaking: Cooldown For Declining"},
        {"cooldown", 0, "wait 30 s", "Matchmaking: wait 30 s"},
        {"bad_joined", 0, "",
         "Could not join: the lobby server's answer named no room or no players. Try again."},
        {"bad%s_code", 0, "", "Lobby error: bad%s_code"},
    };
    for (const Case& c : cases) {
        fx.error = c.code;
        fx.via_ice = c.via_ice;
        fx.automatch_error = c.automatch;
        // Emptied so that the line left by the previous case cannot satisfy this one.
        m()->lobby_status[0] = '\0';
        np_ingest_last_error(m(), &np);
        EXPECT_STREQ(m()->lobby_status, c.status) << c.code;
        EXPECT_EQ(fx.error, "") << c.code;  // cleared after reading
    }

    // A refused player name does more than set a line: the stored name is emptied and the name
    // dialog opens with the reason. A refused lobby name goes to the host dialog instead.
    fx.error = "name_rejected";
    m()->name_modal_open = false;
    np_ingest_last_error(m(), &np);
    EXPECT_TRUE(m()->name_modal_open);
    EXPECT_STREQ(m()->name_error, "That name can't be used. Please pick another one.");
    EXPECT_STREQ(m()->settings.netplay_name, "");
    fx.error = "lobby_name_rejected";
    np_ingest_last_error(m(), &np);
    EXPECT_TRUE(m()->host_modal_open);
    EXPECT_STREQ(m()->host_name_error, "That lobby name can't be used. Please rename the lobby.");
}

TEST_F(NetplayPage, StartedMatchLeavesToPlayOnlyWithAVerifiedDisc) {
    fx.pending = 1;
    m()->rom_loaded = false;  // no verified disc: refused and cleared
    ui.frame(page());
    EXPECT_EQ(m()->exit_request, 0);
    // The refusal also clears the pending start, so the following frames do not meet it again.
    EXPECT_EQ(fx.clears, 1);
    EXPECT_STREQ(m()->lobby_status, "Cannot start: select your Disc first.");

    pm.ready_disc();
    // Has to be raised again, since the refusal above cleared it.
    fx.pending = 1;
    ui.frame(page());
    EXPECT_EQ(m()->exit_request, 1);
    EXPECT_EQ(m()->settings.netplay_launch.session_id, 77u);
    EXPECT_EQ(fx.pending, 0);
}

TEST_F(NetplayPage, LobbyRoomLaunchIsTakenAndThePumpRunsOncePerFrame) {
    // The host now reports a room, while the model still stands on the netplay page.
    np.in_lobby = in_lobby;
    fx.pending = 1;
    ui.frame(page());  // the room view is entered and drawn in this frame
    EXPECT_EQ(m()->view, kViewLobby);
    EXPECT_EQ(fx.pumps, 1);
    EXPECT_EQ(m()->exit_request, 1);  // the room's started match is launched
    EXPECT_EQ(m()->settings.netplay_launch.session_id, 77u);

    // The count starts again, and the page is drawn twice between one pair of frame calls. A
    // single pump shows that the limit belongs to the frame and not to the call.
    fx.pumps = 0;
    ui.frame([this] {
        ImGui::Begin("##twice");
        draw_netplay(m(), ui.theme);
        draw_netplay(m(), ui.theme);
        ImGui::End();
    });
    EXPECT_EQ(fx.pumps, 1);
}

TEST(NetplaySettingsFile, LongLinesAreCutAndStoredRelayChoicesKept) {
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    PageFixture fx;
    // This test has no fixture class, so it sets the pointer itself. The two relay callbacks count
    // through it.
    g = &fx;
    DoderoLauncherCNetplayCallbacks np{};
    np.relay_via_ice_set = relay_via_ice_set;
    np.relay_host_set = relay_host_set;
    m->netplay = &np;
    m->netplay_available = true;

    // First run: no file yet, the relays start on and the file is written.
    np_network_settings_first_use(m);
    EXPECT_EQ(fx.relay_ice_sets, 1);
    EXPECT_EQ(fx.relay_host_sets, 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(kNpNetworkSettingsPath));

    // A later run keeps what the player chose since.
    binds_test::write_file(kNpNetworkSettingsPath,
                           "lobby_url=" + std::string(309, 'u') + "preferred_port=1\n" + "preferred_port=\n");
    // The key and its equals sign take 10 characters and the value 309, together exactly 319, so
    // the cut falls just before "preferred_port=1". Had that tail been read as a line, the port
    // would become 1, and had the empty value been stored, it would be empty.
    std::snprintf(m->lan_port_text, sizeof m->lan_port_text, "%s", "7777");
    // Clearing the flag stands for a new run, since otherwise the second call would have nothing
    // left to do.
    m->network_settings_loaded = false;
    np_network_settings_first_use(m);
    EXPECT_EQ(fx.relay_ice_sets, 1);
    EXPECT_EQ(fx.relay_host_sets, 1);
    // Only the first 319 characters of a line count; the rest is not a line
    // of its own, and an empty value changes nothing.
    EXPECT_STREQ(m->lan_port_text, "7777");
    // The value is longer than the field and is cut once more, leaving room for the closing zero.
    EXPECT_EQ(std::string(m->lobby_url), std::string(sizeof m->lobby_url - 1, 'u'));
    // Cleared before fx goes out of scope, so that the pointer does not outlive it.
    g = nullptr;
}

}  // namespace

namespace {

// In these tests state 0 is signed out, 1 is a saved sign-in being checked, 2 is signed in and 3
// is a failed sign-in. g_accounts tells whether the host offers accounts at all.
int g_accounts = 0, g_account_state = 0;
int account_available(void*) { return g_accounts; }
int account_login_begin(void*) { return 0; }
int account_state(void*) { return g_account_state; }
const char* account_error(void*) { return "browser closed"; }

TEST(NetplayModePage, CardsChooseTheModeAndOnlineSignsInFirstWhenOffered) {
    ui_test::Headless ui;
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    DoderoLauncherCNetplayCallbacks np{};
    np.account_available = account_available;
    np.account_login_begin = account_login_begin;
    np.account_state = account_state;
    np.account_error = account_error;
    m->netplay = &np;
    m->netplay_available = true;
    auto page = [&] {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(1000.0f, 600.0f));
        ImGui::Begin("##mode", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_netplay_mode_page(m, ui.theme);
        ImGui::End();
    };
    // Online play starts directly when no accounts are offered or the player is signed in.
    // Otherwise the click leads to view 9, leaves the mode at 0 and keeps the old status line. LAN
    // starts without regard to the account.
    struct Case {
        const char* card;
        int accounts, state;
        int mode, view;
        const char* status;
    } cases[] = {
        {"lan", 1, 0, 1, kViewNetplay, ""},
        {"online", 0, 0, 2, kViewNetplay, "Connecting to lobby server\xE2\x80\xA6"},  // guest play
        {"online", 1, 2, 2, kViewNetplay, "Connecting to lobby server\xE2\x80\xA6"},
        {"online", 1, 0, 0, 9, "old"},  // the sign-in page first
        {"online", 1, 3, 0, 9, "old"},
    };
    for (const Case& c : cases) {
        g_accounts = c.accounts;
        g_account_state = c.state;
        m->view = 8;
        m->netplay_mode = 0;
        // Starts as true and with an old status line, so that the clearing of both by a chosen
        // mode can be seen.
        m->lobby_list_requested = true;
        std::snprintf(m->lobby_status, sizeof m->lobby_status, "%s", "old");
        ASSERT_TRUE(ui.click(0, c.card, page)) << c.card;
        EXPECT_EQ(m->view, c.view) << c.card << " " << c.state;
        EXPECT_EQ(m->netplay_mode, c.mode) << c.card << " " << c.state;
        EXPECT_STREQ(m->lobby_status, c.status) << c.card << " " << c.state;
        if (c.mode != 0) EXPECT_FALSE(m->lobby_list_requested);
    }

    g_accounts = 1;
    g_account_state = 3;
    ui.frame(page);
    EXPECT_NE(ui.find(3, "Not signed in \xE2\x80\x94 browser closed"), nullptr);
    // A saved sign-in being checked holds the online card for a while.
    g_account_state = 1;
    ui.frame(page);
    EXPECT_FALSE(ui.find(0, "online")->enabled);
    EXPECT_NE(ui.find(3, "Checking your saved sign-in\xE2\x80\xA6"), nullptr);
    // Five seconds are 300 of these frames, so 400 of them, about 6.7 seconds, pass the limit with
    // room to spare.
    for (int i = 0; i < 400; ++i) ui.frame(page);  // 1/60 s each: past five seconds
    EXPECT_TRUE(ui.find(0, "online")->enabled);
    EXPECT_NE(ui.find(3, "Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest."),
              nullptr);
}

}  // namespace

// The lobby room's footer and settings over a fixture netplay table: PLAY
// and its blocker, the guest's choices, Leave Lobby; the room address, the
// public address, the clamped delay and prediction and their mirrors, and
// the help texts written from the start's rules.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_imgui_lobby.h"
#include "launcher/launcher_lobby.h"
#include "ui_harness.h"

namespace {

using ui_test::Headless;
using ui_test::PsxModel;

// What the fixture's callbacks answer from and write to. Tests set the plain fields to choose the
// answers and read the counters and the sent vectors to see what the launcher asked for. The
// callbacks are lambdas without captures, as plain function pointers require, so this state has to
// be a global.
struct LobbyHost {
    std::vector<DoderoLauncherCNetplayMember> members;
    int is_host = 1;
    int starts = 0;
    // The getters report these numbers, but the setters never write them back; they only append to
    // the sent vectors. A value the launcher sends is therefore not what the table reports
    // afterwards, unless the test changes it here too.
    int delay = 6, prediction = 10, rollback = 1, relay = 1, turn = 1;
    std::vector<int> sent_delay, sent_prediction;
    // Null makes external_ip answer -1, while an empty string is answered with 1 and an empty
    // buffer; the launcher has to cope with both.
    const char* external = nullptr;
    int external_calls = 0;
    int external_pending = 0;  // calls answered "not yet" first
    const char* url = nullptr;
};
LobbyHost g_lobby_host;

// Builds a ready member. is_local copies host, so of the members made here only the host's is
// marked as the local player, even in tests where the table's is_host answers 0.
DoderoLauncherCNetplayMember seated(int seat, const char* name, int host) {
    DoderoLauncherCNetplayMember m{};
    m.seat = seat;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    m.ready = 1;
    m.is_host = host;
    m.is_local = host;
    m.latency_ms = -1;
    return m;
}

// Fills in just the callbacks these tests need and leaves the other pointers null from the value
// initialisation. Each entry looks at g_lobby_host when it is called, so a field changed between
// two frames shows in the next one without building the table again.
DoderoLauncherCNetplayCallbacks host_table() {
    DoderoLauncherCNetplayCallbacks np{};
    np.is_host = [](void*) { return g_lobby_host.is_host; };
    np.member_count = [](void*) { return static_cast<int>(g_lobby_host.members.size()); };
    // The index goes straight into the vector, so it has to lie below what member_count answers.
    np.member_get = [](void*, int i, DoderoLauncherCNetplayMember* out) {
        *out = g_lobby_host.members[static_cast<std::size_t>(i)];
        return 1;
    };
    np.lobby_max_slots = [](void*) { return 2; };
    np.request_start = [](void*, const DoderoLauncherCSettings*) {
        ++g_lobby_host.starts;
        return 0;
    };
    np.input_delay_get = [](void*) { return g_lobby_host.delay; };
    np.input_prediction_get = [](void*) { return g_lobby_host.prediction; };
    np.rollback_get = [](void*) { return g_lobby_host.rollback; };
    np.force_input_relay_get = [](void*) { return g_lobby_host.relay; };
    np.force_turn_get = [](void*) { return g_lobby_host.turn; };
    np.input_delay_set = [](void*, int f) { g_lobby_host.sent_delay.push_back(f); };
    np.input_prediction_set = [](void*, int f) { g_lobby_host.sent_prediction.push_back(f); };
    np.external_ip = [](void*, char* buffer, std::uint64_t size) {
        // Counted before any of the branches, so "not yet" and failed answers add to
        // external_calls as well.
        ++g_lobby_host.external_calls;
        if (g_lobby_host.external_pending > 0) {
            --g_lobby_host.external_pending;
            return 0;
        }
        if (g_lobby_host.external == nullptr) return -1;
        std::snprintf(buffer, size, "%s", g_lobby_host.external);
        return 1;
    };
    np.default_url = [](void*) { return g_lobby_host.url; };
    return np;
}

// Joins the model to the fixture table with the room view chosen. The model holds a pointer to np,
// not a copy, so a test can replace or null a callback in np after SetUp and the next call sees
// it.
class LobbyUi : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts each test from the default host state, since the global outlives the fixture
        // object.
        g_lobby_host = LobbyHost{};
        np = host_table();
        m = pm.model.get();
        m->netplay = &np;
        m->netplay_available = true;
        m->view = 7;
    }
    // Draws the footer alone in a window of fixed place and size, so its buttons stay put over the
    // several frames that a hover or a click takes.
    void draw_footer() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 200));
        ImGui::Begin("footer");
        draw_lobby_footer(m, ui.theme, 10.0f, 20.0f, 1100.0f);
        ImGui::End();
    }
    PsxModel pm;
    LauncherModel* m = nullptr;
    DoderoLauncherCNetplayCallbacks np{};
    Headless ui;
};

TEST_F(LobbyUi, HostPlayWaitsForASecondPlayerThenStarts) {
    // With the disc ready, the missing second player is the one thing left that can hold PLAY
    // back, so the blocker's text is predictable.
    pm.ready_disc();
    g_lobby_host.members = {seated(0, "Host", 1)};
    auto draw = [&] { draw_footer(); };
    ui.hover(0, "PLAY", draw);
    const ui_test::Probed* play = ui.find(0, "PLAY");
    ASSERT_NE(play, nullptr);
    EXPECT_FALSE(play->enabled);
    EXPECT_NE(ui.find(1, "Waiting for another player to join"), nullptr);
    EXPECT_NE(ui.find(0, "Settings"), nullptr);

    // member_count reads the vector afresh, so the same draw closure now sees two members and PLAY
    // becomes available.
    g_lobby_host.members.push_back(seated(1, "Guest", 0));
    ASSERT_TRUE(ui.click(0, "PLAY", draw));
    EXPECT_TRUE(ui.find(0, "PLAY")->enabled);
    // Exactly one: a press that spans several frames must not ask for the start more than once.
    EXPECT_EQ(g_lobby_host.starts, 1);
    EXPECT_STREQ(m->lobby_status, "Starting match\xE2\x80\xA6");
}

TEST_F(LobbyUi, GuestSeesTheGameCopyPickerOrTheWaitingNote) {
    g_lobby_host.is_host = 0;
    g_lobby_host.members = {seated(0, "Host", 1), seated(1, "Guest", 0)};
    auto draw = [&] { draw_footer(); };
    ui.frame(draw);  // no disc chosen: the guest cannot launch
    EXPECT_NE(ui.find(0, "Select Disc\xE2\x80\xA6"), nullptr);
    EXPECT_NE(ui.find(0, "Room Info"), nullptr);
    EXPECT_EQ(ui.find(0, "PLAY"), nullptr);
    // The disc is all that changes between the two halves, so it alone decides whether the guest
    // gets the picker or the waiting note.
    pm.ready_disc();
    ui.frame(draw);
    EXPECT_EQ(ui.find(0, "Select Disc\xE2\x80\xA6"), nullptr);
    EXPECT_NE(ui.find(3, "Waiting for the host to start\xE2\x80\xA6"), nullptr);
}

TEST_F(LobbyUi, LeaveLobbyReturnsToTheNetplayView) {
    // Opened beforehand so that the test can tell that leaving closes the settings as well as
    // changing the view; otherwise the flag would outlive the room.
    m->lobby_settings_open = true;
    auto draw = [&] { draw_footer(); };
    ASSERT_TRUE(ui.click(0, "Leave Lobby", draw));
    EXPECT_EQ(m->view, 3);
    EXPECT_FALSE(m->lobby_settings_open);
}

// The third row is the one that tells the last colon from the first: "fe80::1:9000" must give
// "fe80::1" and "9000", where a cut at the first colon would leave only "fe80". Without a port, or
// without any address, the port falls back to 7777.
TEST(LobbySettings, RoomAddressSplitsAtTheLastColon) {
    struct Case {
        const char* address;
        const char* host;
        const char* port;
    } cases[] = {{"192.168.1.20:7000", "192.168.1.20", "7000"},
                 {"192.168.1.20", "192.168.1.20", "7777"},
                 {"fe80::1:9000", "fe80::1", "9000"},
                 {"", "", "7777"}};
    for (const Case& c : cases) {
        char host[64], port[16];
        lobby_split_room_address(c.address, host, sizeof host, port, sizeof port);
        EXPECT_STREQ(host, c.host) << c.address;
        EXPECT_STREQ(port, c.port) << c.address;
    }
}

TEST_F(LobbyUi, PublicAddressReadsUnavailableWithoutOne) {
    // Covers both ways of having no address: null is answered with -1, the empty string with
    // success and nothing in the buffer.
    for (const char* answer : {static_cast<const char*>(nullptr), ""}) {
        g_lobby_host.external = answer;
        m->public_ip_queried = false;
        lobby_query_public_ip(m);
        EXPECT_STREQ(m->public_ip, "Unavailable");
    }
    g_lobby_host.external = "203.0.113.9";
    // public_ip_queried keeps an answer from being asked for again, so it must be cleared before
    // each new look-up.
    m->public_ip_queried = false;
    lobby_query_public_ip(m);
    lobby_query_public_ip(m);
    EXPECT_STREQ(m->public_ip, "203.0.113.9");
    // Two calls came from the loop and one from the pair above, whose second call found the flag
    // set and did not reach the table.
    EXPECT_EQ(g_lobby_host.external_calls, 3);
    np.external_ip = nullptr;
    m->public_ip_queried = false;
    lobby_query_public_ip(m);
    EXPECT_STREQ(m->public_ip, "Unavailable");
}

// The look-up runs beside the window and answers a few frames later: the
// panel keeps asking until it does, and shows the answer.
TEST_F(LobbyUi, PublicAddressIsAskedAgainUntilTheLookUpAnswers) {
    g_lobby_host.external = "203.0.113.9";
    // Calls one and two are answered 0 and leave the "Detecting..." text in place, the third
    // brings the address, and the fourth must not reach the table, which leaves the count at 3.
    g_lobby_host.external_pending = 2;
    m->public_ip_queried = false;
    lobby_query_public_ip(m);
    EXPECT_STREQ(m->public_ip, "Detecting...");
    lobby_query_public_ip(m);
    lobby_query_public_ip(m);
    EXPECT_STREQ(m->public_ip, "203.0.113.9");
    lobby_query_public_ip(m);
    EXPECT_EQ(g_lobby_host.external_calls, 3) << "asked no more once answered";
}

// Walks down the order of sources: the table's URL first, then the model's stored lobby_url, then
// a fixed text.
TEST_F(LobbyUi, ServerTextFallsBackToTheStoredUrl) {
    g_lobby_host.url = "wss://lobby.example";
    EXPECT_EQ(lobby_server_text(m, &np), "wss://lobby.example");
    // An empty URL from the table counts as none, just like a null callback.
    g_lobby_host.url = "";
    std::snprintf(m->lobby_url, sizeof m->lobby_url, "%s", "wss://mine.example");
    EXPECT_EQ(lobby_server_text(m, &np), "wss://mine.example");
    m->lobby_url[0] = '\0';
    np.default_url = nullptr;
    EXPECT_EQ(lobby_server_text(m, &np), "lobby server");
}

// Delay is held to 2 to 20 and prediction to 2 to 16. A typed 25 must be both stored and sent as
// 20, so the model and the host service never hold different numbers; values inside the range,
// such as 9 and 12, pass unchanged.
TEST_F(LobbyUi, TypedDelayAndPredictionAreClampedAndSent) {
    struct Case {
        bool delay;
        int typed;
        int stored;
    } cases[] = {{true, 1, 2}, {true, 25, 20}, {true, 9, 9}, {false, 17, 16}, {false, 0, 2}, {false, 12, 12}};
    for (const Case& c : cases) {
        if (c.delay) {
            lobby_set_input_delay(m, c.typed);
            EXPECT_EQ(m->input_delay, c.stored);
            EXPECT_EQ(g_lobby_host.sent_delay.back(), c.stored);
        } else {
            lobby_set_input_prediction(m, c.typed);
            EXPECT_EQ(m->input_prediction, c.stored);
            EXPECT_EQ(g_lobby_host.sent_prediction.back(), c.stored);
        }
    }
}

TEST_F(LobbyUi, HostReadsSettingsOncePerOpeningGuestsEveryTimeAndLanRoomsHaveNoRelay) {
    // All three differ from the fixture's defaults, and the first two lie outside their ranges, so
    // the refresh has to clamp what it reads too: 30 becomes 20 and 1 becomes 2.
    g_lobby_host.delay = 30;
    g_lobby_host.prediction = 1;
    g_lobby_host.rollback = 0;
    lobby_settings_refresh(m, &np, true);
    EXPECT_EQ(m->input_delay, 20);
    EXPECT_EQ(m->input_prediction, 2);
    EXPECT_FALSE(m->rollback_enabled);
    EXPECT_TRUE(m->force_input_relay && m->force_turn);
    g_lobby_host.delay = 5;
    lobby_settings_refresh(m, &np, true);  // the host's own edits are not overwritten
    EXPECT_EQ(m->input_delay, 20);
    // The flag limits the host to one read per opening. Once it is cleared, the delay of 5 that
    // was ignored a moment ago is taken over.
    m->lobby_settings_synced = false;  // reopened
    // The table still answers 1 for relay and TURN, so the false values below come from the room
    // being a LAN one.
    m->lan_room = true;
    lobby_settings_refresh(m, &np, true);
    EXPECT_EQ(m->input_delay, 5);
    EXPECT_FALSE(m->force_input_relay || m->force_turn);
}

TEST_F(LobbyUi, GuestSeesDisabledControlsThatFollowTheHost) {
    g_lobby_host.is_host = 0;
    m->lobby_settings_open = true;
    auto draw = [&] { draw_lobby_settings_modal(m, ui.theme); };
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_EQ(m->input_delay, 6);
    // Nothing clears lobby_settings_synced here: a guest has no edits of its own to protect, so
    // the next frame must already show the host's new values.
    g_lobby_host.delay = 12;
    g_lobby_host.rollback = 0;
    ui.frame(draw);
    EXPECT_EQ(m->input_delay, 12);
    EXPECT_FALSE(m->rollback_enabled);
    ASSERT_NE(ui.find(0, "##manual_input_delay"), nullptr);
    EXPECT_FALSE(ui.find(0, "##manual_input_delay")->enabled);
    EXPECT_FALSE(ui.find(0, "##manual_input_prediction")->enabled);
    const ui_test::Probed* close = ui.find(0, "Close");
    ASSERT_NE(close, nullptr);
    // Close has to keep working for a guest although the setting controls around it are disabled.
    ASSERT_TRUE(ui.click(0, "Close", draw));
    EXPECT_FALSE(m->lobby_settings_open);
}

TEST_F(LobbyUi, ManualDelayCheckboxSaysWhatEachStateDoes) {
    m->lobby_settings_open = true;
    auto draw = [&] { draw_lobby_settings_modal(m, ui.theme); };
    ui.frame(draw);
    // The explanation exists only as a tooltip, so the pointer must rest on the checkbox before
    // the text can be found.
    ui.hover(0, "##manual_input_delay", draw);
    EXPECT_NE(ui.find(1,
                      "Off (default): at match start the host sets input delay from the highest peer latency "
                      "in the lobby.\n\nOn: use the frame value to the right for every player."),
              nullptr);
}

TEST_F(LobbyUi, ManualPredictionCheckboxSaysWhatEachStateDoes) {
    m->lobby_settings_open = true;
    auto draw = [&] { draw_lobby_settings_modal(m, ui.theme); };
    ui.frame(draw);  // the dialog sizes itself on its first frame
    ui.hover(0, "##manual_input_prediction", draw);
    EXPECT_NE(ui.find(1,
                      "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: "
                      "use the frame value to the right.\n\nLocked when Disable Rollback is on (delay-sync)."),
              nullptr);
}

// The match's multitap analog sticks: shown only where the game offers
// analog taps, read from the host service when it answers, else from the
// model; a change is stored and sent; guests see it disabled.
TEST_F(LobbyUi, MultitapAnalogFollowsTheHostServiceAndSendsChanges) {
    // Lambdas without captures can use static locals but not automatic ones. Statics keep their
    // values if the test is repeated in one process, hence the resets below.
    static int host_analog = 1;
    static std::vector<int> sent;
    sent.clear();
    host_analog = 1;
    std::strcpy(m->system.system_id, "psx");
    m->player_count = 4;
    m->multitap_analog_offered = true;
    m->lobby_settings_open = true;
    auto draw = [&] { draw_lobby_settings_modal(m, ui.theme); };
    const char* tip =
        "Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). "
        "Off = faithful digital taps. Peers apply the host setting at launch.";
    np.multitap_analog_set = [](void*, int on) { sent.push_back(on); };

    // Read from the service: it says on, so a click turns it off.
    np.multitap_analog_get = [](void*) { return host_analog; };
    ui.frame(draw);  // the dialog sizes itself on its first frame
    ASSERT_TRUE(ui.click(0, "Multitap analog (hack)", draw));
    // The service answered 1, so the click turns it to 0, and that value goes both into the model
    // and out through the setter.
    EXPECT_EQ(m->multitap_analog, 0);
    EXPECT_EQ(sent, std::vector<int>{0});
    ui.hover(0, "Multitap analog (hack)", draw);
    EXPECT_NE(ui.find(1, tip), nullptr);

    // Without the getter the model's mirror is shown: off, so a click turns it on.
    np.multitap_analog_get = nullptr;
    // Set by hand because the getter kept answering 1 after the click; the setter records the
    // change without altering host_analog.
    m->multitap_analog = 0;
    ASSERT_TRUE(ui.click(0, "Multitap analog (hack)", draw));
    EXPECT_EQ(m->multitap_analog, 1);
    EXPECT_EQ(sent, (std::vector<int>{0, 1}));

    // A guest sees it but cannot change it.
    g_lobby_host.is_host = 0;
    // The click reports success although the checkbox is disabled, so its result does not prove an
    // effect. What counts is that sent still has two entries.
    ASSERT_TRUE(ui.click(0, "Multitap analog (hack)", draw));
    EXPECT_FALSE(ui.find(0, "Multitap analog (hack)")->enabled);
    EXPECT_EQ(sent.size(), 2u);

    // Two players (no multitap) or a game that locks analog taps off: no checkbox.
    for (int variant : {0, 1}) {
        // Each variant breaks one condition only: the first has two players with the option
        // offered, the second has four players without the offer.
        m->player_count = variant == 0 ? 2 : 4;
        m->multitap_analog_offered = variant == 0;
        m->multitap_analog_default = 2;
        ui.frame(draw);
        EXPECT_EQ(ui.find(0, "Multitap analog (hack)"), nullptr) << variant;
    }
}

TEST_F(LobbyUi, HostPredictionIsLockedWithoutRollback) {
    m->lobby_settings_open = true;
    // Both manual boxes are ticked so that the number fields beside them are usable, and rollback
    // is then the only thing that can disable one.
    m->manual_input_delay = true;
    m->manual_input_prediction = true;
    auto draw = [&] { draw_lobby_settings_modal(m, ui.theme); };
    for (int rollback : {1, 0}) {
        g_lobby_host.rollback = rollback;
        // Without this the second pass would keep the rollback value read in the first, as the
        // host reads its settings once per opening.
        m->lobby_settings_synced = false;
        ui.frame(draw);
        ASSERT_NE(ui.find(0, "##lobby_input_prediction"), nullptr);
        // Delay stays editable in both passes: switching rollback off locks prediction and nothing
        // else.
        EXPECT_TRUE(ui.find(0, "##lobby_input_delay")->enabled);
        EXPECT_EQ(ui.find(0, "##manual_input_prediction")->enabled, rollback != 0);
        EXPECT_EQ(ui.find(0, "##lobby_input_prediction")->enabled, rollback != 0);
    }
}

// Some literals below are split in the middle because a hex escape takes in every hex digit that
// follows it: unsplit, the last byte of the dash would swallow the 49 of "49 ms".
TEST(LobbySettings, HelpTextsFollowTheStartRules) {
    std::string delay = lobby_input_delay_help();
    // Each rollback band and the slow case, as the start applies them.
    for (const char* band : {"0\xE2\x80\x93"
                             "49 ms \xE2\x86\x92 4",
                             "50\xE2\x80\x93"
                             "79 ms \xE2\x86\x92 5",
                             "80\xE2\x80\x93"
                             "119 ms \xE2\x86\x92 7",
                             "160\xE2\x80\x93"
                             "199 ms \xE2\x86\x92 9",
                             "200 ms or more \xE2\x86\x92 10", "ceil(latency / 33 ms) + 3", "at most 20"})
        EXPECT_NE(delay.find(band), std::string::npos) << band;
    std::string prediction = lobby_input_prediction_help();
    EXPECT_NE(prediction.find("delay + 4, at most 16"), std::string::npos);
    for (const std::string& text : {delay, prediction}) EXPECT_EQ(text.find("\xC2\xA7"), std::string::npos);
}

}  // namespace

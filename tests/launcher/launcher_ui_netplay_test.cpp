// The netplay dialogs and the operations they share: the name the
// player-name dialog starts from and what its Save and Cancel do, the
// network settings file (its keys, a value that tries to add a line, and a
// save that cannot be published), the player menu, reporting a message and
// automatch with its offer.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "binds_test_util.h"
#include "launcher/dodero_moderation.h"
#include "launcher/launcher_imgui_chat.h"
#include "launcher/launcher_imgui_netplay.h"
#include "launcher/launcher_netplay_table.h"
#include "ui_harness.h"

namespace {

using ui_test::PsxModel;

// Shared by the name dialog tests, which set them before each use. State 2 is signed in, and a
// null handle stands for a host that has none to give.
int g_state = 0;
const char* g_handle = nullptr;
int netplay_account_state(void*) { return g_state; }
const char* account_handle(void*) { return g_handle; }

TEST(NetplayOps, NameDialogStartsFromTheSignedInHandleElseTheNetplayName) {
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    DoderoLauncherCNetplayCallbacks np{};
    np.account_state = netplay_account_state;
    np.account_handle = account_handle;
    m->netplay = &np;
    m->netplay_available = true;
    std::snprintf(m->settings.netplay_name, sizeof m->settings.netplay_name, "%s", "Wren");
    // The handle is taken when netplay is available, the state is 2 and the handle is neither null
    // nor empty. Each of the last four rows breaks one of these conditions and falls back to the
    // stored name.
    struct Case {
        int state;
        const char* handle;
        bool available;
        const char* start;
    } cases[] = {{2, "wren_online", true, "wren_online"},
                 {2, "", true, "Wren"},
                 {2, nullptr, true, "Wren"},
                 {1, "wren_online", true, "Wren"},  // still signing in
                 {2, "wren_online", false, "Wren"}};
    for (const Case& c : cases) {
        g_state = c.state;
        g_handle = c.handle;
        m->netplay_available = c.available;
        // An old error and a closed dialog are set up first, so that the call has to clear the one
        // and open the other.
        std::snprintf(m->name_error, sizeof m->name_error, "%s", "old error");
        m->name_modal_open = false;
        np_open_name_modal(m);
        EXPECT_STREQ(m->name_edit, c.start);
        EXPECT_STREQ(m->name_error, "");
        EXPECT_TRUE(m->name_modal_open);
    }
}

TEST(NetplayOps, NetworkSettingsFileKeysAndValuesThatCannotAddLines) {
    PsxModel pm;  // the working folder is its scratch folder
    LauncherModel* m = pm.model.get();
    // Nothing has been written to the scratch folder yet, and a missing file is answered with
    // false.
    EXPECT_FALSE(np_load_network_settings(m));
    std::filesystem::create_directories("saves/netplay");
    // The lines cover an empty value, a Windows line ending, a line without an equals sign, an
    // unknown key, and a last line without a line break. Those that cannot be used are passed over
    // without failing the load.
    binds_test::write_file(kNpNetworkSettingsPath,
                           "lobby_url=\n"
                           "preferred_ip=10.0.0.9\r\n"
                           "no key here\n"
                           "colour=blue\n"
                           "preferred_port=9000");
    std::snprintf(m->lobby_url, sizeof m->lobby_url, "%s", "wss://default.example");
    ASSERT_TRUE(np_load_network_settings(m));
    EXPECT_STREQ(m->lobby_url, "wss://default.example");  // an empty value changes nothing
    // A single preferred_ip key fills both address fields, and the carriage return at its end is
    // not kept.
    EXPECT_STREQ(m->host_ip, "10.0.0.9");
    EXPECT_STREQ(m->preferred_ip, "10.0.0.9");
    EXPECT_STREQ(m->lan_port_text, "9000");

    // A host-given address with a line break stays one line.
    std::snprintf(m->lobby_url, sizeof m->lobby_url, "%s", "wss://a.example\npreferred_port=1");
    m->preferred_ip[0] = '\0';
    std::snprintf(m->host_ip, sizeof m->host_ip, "%s", "192.168.0.4");
    // The line break is dropped and the rest of the address is kept, so "preferred_port=1" ends up
    // inside the lobby_url value. The file still has three lines.
    ASSERT_EQ(np_save_network_settings(m), 0);
    EXPECT_EQ(binds_test::read_file(kNpNetworkSettingsPath),
              "lobby_url=wss://a.examplepreferred_port=1\npreferred_ip=192.168.0.4\npreferred_port=9000\n");
    ASSERT_TRUE(np_load_network_settings(m));
    // Loading reads the real port line. A second line from the address would have put 1 here.
    EXPECT_STREQ(m->lan_port_text, "9000");
}

// What the callbacks received and what they are to answer. These outlive a test, so SetUp resets
// them.
std::string g_pushed_name, g_handle_set;
int g_refuse = 0, g_handle_rc = 0;
void set_player_name(void*, const char* name) { g_pushed_name = name; }
// Any other value than 0 refuses the name, whatever it is.
int name_refused(void*, const char*) { return g_refuse; }
int netplay_account_available(void*) { return 1; }
// The handle is recorded before the answer, so a refused attempt can be seen as well.
int account_set_handle(void*, const char* handle) {
    g_handle_set = handle;
    return g_handle_rc;
}

struct NameDialog : ::testing::Test {
    void SetUp() override {
        // account_available is left null here. The tests that need accounts offered add it
        // themselves, after SetUp.
        np.set_player_name = set_player_name;
        np.name_refused = name_refused;
        np.account_state = netplay_account_state;
        np.account_handle = account_handle;
        np.account_set_handle = account_set_handle;
        m()->netplay = &np;
        m()->netplay_available = true;
        g_pushed_name.clear();
        g_handle_set.clear();
        g_refuse = g_handle_rc = 0;
        g_state = 0;
        g_handle = nullptr;
        std::snprintf(m()->settings.netplay_name, sizeof m()->settings.netplay_name, "%s", "Wren");
        // This is the name that follows from "Wren", so it counts as untouched and may follow a
        // rename.
        std::snprintf(m()->lobby_room_name, sizeof m()->lobby_room_name, "%s", "Wren's Lobby");
    }
    LauncherModel* m() { return pm.model.get(); }
    auto draw() {
        return [this] { draw_launcher_modals(m(), ui.theme); };
    }
    void open_with(const char* typed) {
        np_open_name_modal(m());
        // Written after the dialog is opened, because opening it fills name_edit with the starting
        // name and would overwrite the typed one.
        std::snprintf(m()->name_edit, sizeof m()->name_edit, "%s", typed);
        ui.frame(draw());  // the dialog measures itself in its first frame
    }
    ui_test::Headless ui;
    PsxModel pm;
    DoderoLauncherCNetplayCallbacks np{};
};

TEST_F(NameDialog, SaveRenamesAndAnUntouchedLobbyNameFollows) {
    open_with("Kestrel");
    ASSERT_TRUE(ui.click(0, "Save", draw()));
    EXPECT_FALSE(m()->name_modal_open);
    EXPECT_STREQ(m()->settings.netplay_name, "Kestrel");
    EXPECT_STREQ(m()->lobby_room_name, "Kestrel's Lobby");
    // A successful save also passes the new name to the host.
    EXPECT_EQ(g_pushed_name, "Kestrel");

    // A lobby name the player typed stays as typed.
    std::snprintf(m()->lobby_room_name, sizeof m()->lobby_room_name, "%s", "Sky Racers");
    // "Sky Racers" does not follow from the current name "Kestrel", so this rename leaves it
    // alone.
    open_with("Finch");
    ASSERT_TRUE(ui.click(0, "Save", draw()));
    EXPECT_STREQ(m()->settings.netplay_name, "Finch");
    EXPECT_STREQ(m()->lobby_room_name, "Sky Racers");
}

TEST_F(NameDialog, RefusedOrEmptyNameKeepsTheDialogOpen) {
    open_with("");
    // An empty name cannot be saved at all, so there is no error text for it.
    EXPECT_FALSE(ui.find(0, "Save")->enabled);
    g_refuse = 1;
    open_with("BadName");
    ASSERT_TRUE(ui.click(0, "Save", draw()));
    EXPECT_TRUE(m()->name_modal_open);
    EXPECT_STREQ(m()->name_error, "That name can't be used. Please pick another one.");
    EXPECT_STREQ(m()->settings.netplay_name, "Wren");
    // The refusal is checked before anything is stored or passed on: the host got no name, and the
    // settings keep the old one.
    EXPECT_EQ(g_pushed_name, "");
    // The error was set while the dialog handled the click, and one more frame draws it.
    ui.frame(draw());
    EXPECT_NE(ui.find(3, "That name can't be used. Please pick another one."), nullptr);
}

TEST_F(NameDialog, SignedInSaveSetsTheAccountHandleNotTheLocalName) {
    // Accounts are offered and the state is signed in, which turns the dialog into one for the
    // account's display name, with its own label.
    np.account_available = netplay_account_available;
    g_state = 2;
    g_handle = "wren_online";
    open_with("wren_two");
    EXPECT_NE(ui.find(3, "Display name (other players see this)"), nullptr);
    // A refused handle leaves the dialog open and the player's name with the host unchanged. The
    // same dialog can then be saved again, as below, without being reopened.
    g_handle_rc = -1;  // the server refuses it
    ASSERT_TRUE(ui.click(0, "Save", draw()));
    EXPECT_TRUE(m()->name_modal_open);
    EXPECT_EQ(g_handle_set, "wren_two");
    EXPECT_EQ(g_pushed_name, "");
    g_handle_rc = 0;
    ASSERT_TRUE(ui.click(0, "Save", draw()));
    EXPECT_FALSE(m()->name_modal_open);
    EXPECT_EQ(g_pushed_name, "wren_two");
    // The stored name stays as it was, so the account handle does not replace the name used when
    // signed out.
    EXPECT_STREQ(m()->settings.netplay_name, "Wren");
}

// LAN and Direct IP need no account: their name dialog never asks the
// player to sign in; online play offers it.
TEST_F(NameDialog, OnlyOnlinePlayOffersTheSignIn) {
    np.account_available = netplay_account_available;
    const struct {
        int mode;
        bool offered;
    } rows[] = {{1, false}, {2, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        m()->netplay_mode = row.mode;
        open_with("Kestrel");
        ui.frame(draw());
        EXPECT_EQ(ui.find(0, "Sign in with Discord") != nullptr, row.offered);
        EXPECT_NE(ui.find(3, "Player name"), nullptr);
        // The player is signed out in both rows, and saving still works: online play offers the
        // sign-in but does not demand it.
        ASSERT_TRUE(ui.click(0, "Save", draw()));
        EXPECT_STREQ(m()->settings.netplay_name, "Kestrel");
    }
}

TEST_F(NameDialog, CancelWithoutAnyNameLeavesNetplayForTheDashboard) {
    m()->view = kViewNetplay;
    open_with("Typed");
    ASSERT_TRUE(ui.click(0, "Cancel", draw()));
    EXPECT_FALSE(m()->name_modal_open);
    EXPECT_STREQ(m()->name_edit, "Wren");  // back to the stored name
    EXPECT_EQ(m()->view, kViewNetplay);

    // Now there is no stored name to go back to, so cancelling cannot leave the player on the
    // netplay page. It also takes back name_prompted, which is set here so that the change shows.
    m()->settings.netplay_name[0] = '\0';
    m()->name_prompted = true;
    open_with("Typed");
    ASSERT_TRUE(ui.click(0, "Cancel", draw()));
    EXPECT_FALSE(m()->name_modal_open);
    EXPECT_FALSE(m()->name_prompted);
    EXPECT_EQ(m()->view, kViewDashboard);
}

int g_netplay_url_sets = 0;
std::string g_netplay_url;
// Counts the calls and copies the address, so that a hand-over repeated in every frame would be
// noticed.
void set_url(void*, const char* url) {
    ++g_netplay_url_sets;
    g_netplay_url = url;
}

TEST(NetplayOps, NetplayPageReadsTheFileOnceAndHandsTheAddressToTheHost) {
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    DoderoLauncherCNetplayCallbacks np{};
    np.set_lobby_url = set_url;
    m->netplay = &np;
    m->netplay_available = true;
    std::filesystem::create_directories("saves/netplay");
    // Written before the first frame, since the page reads the file when it is first drawn.
    binds_test::write_file(kNpNetworkSettingsPath, "lobby_url=wss://saved.example\n");
    ui_test::Headless ui;
    m->view = kViewDashboard;
    ui.frame([&] { draw_ui(m, ui.theme, 1280.0f); });
    EXPECT_EQ(g_netplay_url_sets, 0);  // only the netplay page reads it
    m->view = kViewNetplay;
    // Three frames of the page give one call: the file is read in the first of them and its
    // address is not handed over again.
    for (int i = 0; i < 3; ++i) ui.frame([&] { draw_ui(m, ui.theme, 1280.0f); });
    EXPECT_EQ(g_netplay_url_sets, 1);
    EXPECT_EQ(g_netplay_url, "wss://saved.example");
    EXPECT_STREQ(m->lobby_url, "wss://saved.example");
    EXPECT_STREQ(m->host_ip, "Unavailable");  // the host lists no address
}

TEST(NetplayOps, FailedNetworkSettingsSaveKeepsTheFileAndSaysSo) {
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    // A folder where the file should be: the publication cannot replace it.
    std::filesystem::create_directories(kNpNetworkSettingsPath);
    // Emptied so that the text checked below must come from this save.
    m->lobby_status[0] = '\0';
    EXPECT_NE(np_save_network_settings(m), 0);
    // Searching backwards from position 0 tests for a prefix. The words after it depend on the
    // system's reason and are left open.
    EXPECT_EQ(std::string(m->lobby_status).rfind("Could not save the network settings:", 0), 0u)
        << m->lobby_status;
    EXPECT_TRUE(std::filesystem::is_directory(kNpNetworkSettingsPath));
}

}  // namespace

namespace {

std::string g_report_reason, g_report_note, g_report_id, g_queued;
int g_report_rc = 0, g_queue_rc = 0, g_am_state = 0, g_accepted = -1;
const char* g_am_error = nullptr;
int chat_report(void*, const char* const* ids, int count, const char* reason, const char* note) {
    // The id is kept if exactly one was sent. Any other count leaves it empty, so the test would
    // also notice a report that names several messages.
    g_report_id = count == 1 ? ids[0] : "";
    g_report_reason = reason;
    g_report_note = note;
    return g_report_rc;
}
int ruleset_count(void*) { return 2; }
// The second ruleset has no name, which makes the dialog fall back to its id as the label.
int ruleset_get(void*, int i, DoderoLauncherCNetplayRuleset* out) {
    std::snprintf(out->id, sizeof out->id, "%s", i == 0 ? "ranked-1v1" : "casual");
    std::snprintf(out->name, sizeof out->name, "%s", i == 0 ? "Ranked" : "");
    return 1;
}
int am_queue(void*, const char* id) {
    g_queued = id;
    return g_queue_rc;
}
const char* am_error(void*) { return g_am_error; }
int am_state(void*) { return g_am_state; }
// The offer has an unknown latency of -1, a country in small letters and nine seconds left. The
// last test looks for what the dialog makes of each.
int am_found(void*, DoderoLauncherCNetplayFound* out) {
    std::snprintf(out->name, sizeof out->name, "%s", "Ann");
    std::snprintf(out->country, sizeof out->country, "%s", "de");
    out->latency_ms = -1;
    out->seconds_left = 9;
    return 1;
}
// The comma expression stores the answer and then returns 0 for success. Since g_accepted starts
// at -1, a declined offer, 0, could be told from no answer at all.
int am_accept(void*, int accept) { return g_accepted = accept, 0; }

struct NetplayDialogs : ::testing::Test {
    void SetUp() override {
        np.chat_report = chat_report;
        np.automatch_ruleset_count = ruleset_count;
        np.automatch_ruleset_get = ruleset_get;
        np.automatch_queue = am_queue;
        np.automatch_error = am_error;
        np.automatch_state = am_state;
        np.automatch_found_get = am_found;
        np.automatch_accept = am_accept;
        m()->netplay = &np;
        m()->netplay_available = true;
        m()->netplay_mode = 2;
        g_report_rc = g_queue_rc = g_am_state = 0;
        g_accepted = -1;
        g_am_error = nullptr;
        g_queued.clear();
        // Loads from this test's own folder, so that the levels start empty and not with those of
        // an earlier test.
        dodero_moderation_load(pm.dir_.path().string().c_str());
    }
    LauncherModel* m() { return pm.model.get(); }
    auto modals() {
        return [this] { draw_launcher_modals(m(), ui.theme); };
    }
    // A name with its player menu, as a chat line draws it.
    auto line(const char* account, const char* message) {
        return [this, account, message] {
            // A fixed position, so that the pointer can be moved to a place that is surely away
            // from the name.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::Begin("##chat", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::Button("Ann##line");
            // Registers the button with the test's probe, since right_click looks up its rectangle
            // there. The part of the label after ## is an id that ImGui does not display.
            ui_probe_item(0, "Ann##line", true);
            np_player_menu(m(), ui.theme, account, "Ann", message);
            ImGui::End();
        };
    }
    template <class Draw>
    void right_click(const std::string& label, Draw draw) {
        // One frame is drawn first, so that the position looked up next belongs to the current
        // layout.
        ui.frame(draw);
        const ui_test::Probed* p = ui.find(0, label);
        // In a helper this returns from right_click alone. The calling test goes on and fails at
        // its own checks.
        ASSERT_NE(p, nullptr);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(p->x + p->w * 0.5f, p->y + p->h * 0.5f);
        // ImGui takes in the mouse once per frame, so moving, pressing and releasing need a frame
        // each. Set together, they would not amount to a click on the item.
        ui.frame(draw);
        io.MouseDown[1] = true;
        ui.frame(draw);
        io.MouseDown[1] = false;
        ui.frame(draw);
        // One more frame after the release, so that the opened menu has been drawn and its entries
        // can be found.
        ui.frame(draw);
    }
    ui_test::Headless ui;
    PsxModel pm;
    DoderoLauncherCNetplayCallbacks np{};
};

TEST_F(NetplayDialogs, PlayerMenuIgnoresBlocksAndReportsOnlineOnly) {
    m()->netplay_mode = 1;  // LAN: no menu
    right_click("Ann##line", line("acct-7", "msg-3"));
    EXPECT_EQ(ui.find(0, "Ignore Player"), nullptr);

    m()->netplay_mode = 2;
    // An empty account marks a signed-out player. The menu opens but explains why there is nothing
    // to ignore, in place of the entry.
    right_click("Ann##line", line("", "msg-3"));
    EXPECT_NE(ui.find(3, "Signed-out players cannot be ignored:"), nullptr);
    EXPECT_EQ(ui.find(0, "Ignore Player"), nullptr);

    ImGui::GetIO().MousePos = ImVec2(900, 700);  // away, so the menu closes
    ui.frame(line("", "msg-3"));
    right_click("Ann##line", line("acct-7", "msg-3"));
    ASSERT_TRUE(ui.click(0, "Ignore Player", line("acct-7", "msg-3")));
    EXPECT_EQ(dodero_moderation_level("acct-7"), 1);
    // Choosing an entry closed the menu, so it is opened again for each of the following choices.
    right_click("Ann##line", line("acct-7", "msg-3"));
    ASSERT_TRUE(ui.click(0, "Block Player", line("acct-7", "msg-3")));
    EXPECT_EQ(dodero_moderation_level("acct-7"), 2);
    right_click("Ann##line", line("acct-7", "msg-3"));
    const ui_test::Probed* ignore = ui.find(0, "Ignore Player");
    ASSERT_NE(ignore, nullptr);
    EXPECT_FALSE(ignore->enabled);  // blocking includes ignoring
    // Reporting opens its own dialog, and the message id and sender go into the model for it.
    ASSERT_TRUE(ui.click(0, "Report Message...", line("acct-7", "msg-3")));
    EXPECT_TRUE(m()->report_open);
    EXPECT_STREQ(m()->report_message_id, "msg-3");
    EXPECT_STREQ(m()->report_sender, "Ann");
}

TEST_F(NetplayDialogs, ReportSendsTheReasonCodeAndKeepsTheDialogOnFailure) {
    std::snprintf(m()->report_message_id, sizeof m()->report_message_id, "%s", "msg-3");
    std::snprintf(m()->report_note, sizeof m()->report_note, "%s", "spam links");
    // The index picks a code from a table, and the code is what the host gets. An index of 9 is
    // treated as the first entry, "harassment", and the 4 used below gives "spam".
    m()->report_reason = 9;  // outside the table: the first reason
    m()->report_open = true;
    ui.frame(modals());
    g_report_rc = -1;
    ASSERT_TRUE(ui.click(0, "Send Report", modals()));
    EXPECT_EQ(g_report_id, "msg-3");
    EXPECT_EQ(g_report_reason, "harassment");
    EXPECT_EQ(g_report_note, "spam links");
    // A failed send keeps the dialog open, so the second click can send the same report again.
    EXPECT_TRUE(m()->report_open);
    EXPECT_STREQ(m()->report_error, "Could not send the report. Are you still connected?");
    g_report_rc = 0;
    m()->report_reason = 4;
    ASSERT_TRUE(ui.click(0, "Send Report", modals()));
    EXPECT_EQ(g_report_reason, "spam");
    EXPECT_FALSE(m()->report_open);
    EXPECT_STREQ(m()->lobby_status, "Report sent to the moderation queue.");

    // Without a message id there is nothing to report, so the button is disabled even though the
    // note is still filled in.
    m()->report_message_id[0] = '\0';
    m()->report_open = true;
    ui.frame(modals());
    ui.frame(modals());
    EXPECT_FALSE(ui.find(0, "Send Report")->enabled);
}

TEST_F(NetplayDialogs, AutomatchQueuesTheChosenRulesetAndTheOfferIsAnswered) {
    m()->automatch_open = true;
    ui.frame(modals());
    EXPECT_NE(ui.find(0, "Ranked"), nullptr);
    // The queue refuses while the host gives no reason, which leads to the general text. The
    // refusal still holds for the second click, where the host's own text is shown. The dialog
    // closes in both cases.
    g_queue_rc = -1;
    ASSERT_TRUE(ui.click(0, "casual", modals()));  // no name: its id
    EXPECT_EQ(g_queued, "casual");
    EXPECT_FALSE(m()->automatch_open);
    EXPECT_STREQ(m()->lobby_status, "Could not join the automatch queue.");
    g_am_error = "Queue closed for maintenance.";
    m()->automatch_open = true;
    ASSERT_TRUE(ui.click(0, "Ranked", modals()));
    EXPECT_STREQ(m()->lobby_status, "Queue closed for maintenance.");

    // In this test 2 is an open offer, 3 means that this player has accepted and the other has
    // not, and 0 is no offer.
    g_am_state = 2;  // an offer waits for this player
    ui.frame(modals());
    ui.frame(modals());
    EXPECT_TRUE(m()->match_found_shown);
    EXPECT_NE(ui.find(3, "Estimated latency: unknown"), nullptr);
    char flag[32];  // the opponent's country, as the flag widget draws it
    // The expected text goes through the same conversion as the drawn one, so the check does not
    // depend on how a flag is finally shown. The host gave the country as "de".
    emoji_display("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", flag, sizeof flag);
    EXPECT_NE(ui.find(3, flag), nullptr);
    EXPECT_NE(ui.find(3, "Auto-declines in 9s"), nullptr);
    ASSERT_TRUE(ui.click(0, "Accept", modals()));
    EXPECT_EQ(g_accepted, 1);
    g_am_state = 3;
    ui.frame(modals());
    EXPECT_NE(ui.find(3, "Waiting for Ann to accept..."), nullptr);
    // Once accepted, the offer can no longer be answered, so the button is gone while the dialog
    // stays.
    EXPECT_EQ(ui.find(0, "Accept"), nullptr);
    g_am_state = 0;
    // The dialog follows the host's state: without an offer it closes by itself.
    ui.frame(modals());
    EXPECT_FALSE(m()->match_found_shown);
}

}  // namespace

namespace {

// The -1 and 0 are values that a real call in these tests does not leave, so an untouched field
// can be told from a recorded one.
int g_create_rc = 0, g_connected = 1, g_create_lan = -1, g_create_seats = 0;
std::string g_create_name, g_create_endpoint;
// Reads the endpoint that the dialog has put into the buffer and writes nothing back, so the
// address kept afterwards is the one the dialog built.
int create_room(void*, const char* name, char* endpoint, std::uint64_t, const char*,
                const DoderoLauncherCSettings*, int lan, int seats) {
    g_create_name = name;
    g_create_endpoint = endpoint;
    g_create_lan = lan;
    g_create_seats = seats;
    return g_create_rc;
}
int netplay_connected(void*) { return g_connected; }
int g_leaves = 0;
int leave_room(void*) {
    ++g_leaves;
    return 0;
}
// Lists three entries, the first two equal, and ends the list by returning 0 at index 3.
int two_addresses(void*, int i, DoderoLauncherCNetplayLocalAddress* out) {
    static const char* const kAddresses[] = {"192.168.1.20", "192.168.1.20", "10.8.0.2"};
    if (i > 2) return 0;
    std::snprintf(out->address, sizeof out->address, "%s", kAddresses[i]);
    std::snprintf(out->label, sizeof out->label, "%s", i == 2 ? "VPN" : "");
    return 1;
}

struct HostDialog : ::testing::Test {
    void SetUp() override {
        np.create = create_room;
        np.connected = netplay_connected;
        m()->netplay = &np;
        m()->netplay_available = true;
        pm.ready_disc();
        m()->disc_check.netplay_ok = 1;
        std::snprintf(m()->disc_check.fingerprint, sizeof m()->disc_check.fingerprint, "%s", "toc-1");
        // The address, port and lobby name start out valid, so a test has to spoil just the one it
        // is about.
        std::snprintf(m()->host_ip, sizeof m()->host_ip, "%s", "127.0.0.1");
        std::snprintf(m()->lan_port_text, sizeof m()->lan_port_text, "%s", "47913");
        std::snprintf(m()->lobby_room_name, sizeof m()->lobby_room_name, "%s", "Wren's Lobby");
        m()->host_modal_open = true;
        g_create_rc = 0;
        g_connected = 1;
        ui.frame(draw());  // the dialog measures itself in its first frame
    }
    LauncherModel* m() { return pm.model.get(); }
    std::function<void()> draw() {
        return [this] { draw_launcher_modals(m(), ui.theme); };
    }
    ui_test::Headless ui;
    PsxModel pm;
    DoderoLauncherCNetplayCallbacks np{};
};

TEST_F(HostDialog, CreateNeedsAPortAnAddressAndANetplayDisc) {
    // The port must be a whole number from 1 to 65535, so 0, 65536, "7a" and an empty text disable
    // the button. The address must be a real one and not a placeholder such as "Detecting...".
    struct Case {
        const char* port;
        const char* ip;
        bool enabled;
    } cases[] = {{"47913", "127.0.0.1", true},     {"0", "127.0.0.1", false}, {"65536", "127.0.0.1", false},
                 {"7a", "127.0.0.1", false},       {"", "127.0.0.1", false},  {"47913", "Unavailable", false},
                 {"47913", "Detecting...", false}, {"47913", "", false}};
    for (const Case& c : cases) {
        std::snprintf(m()->lan_port_text, sizeof m()->lan_port_text, "%s", c.port);
        std::snprintf(m()->host_ip, sizeof m()->host_ip, "%s", c.ip);
        ui.frame(draw());
        EXPECT_EQ(ui.find(0, "Create Lobby")->enabled, c.enabled) << c.port << " " << c.ip;
    }
    // Port and address are made valid again, so the disc alone can disable the button now. Its
    // message becomes the tooltip.
    std::snprintf(m()->lan_port_text, sizeof m()->lan_port_text, "%s", "47913");
    std::snprintf(m()->host_ip, sizeof m()->host_ip, "%s", "127.0.0.1");
    m()->disc_check.netplay_ok = 0;
    std::snprintf(m()->disc_check.message, sizeof m()->disc_check.message, "%s", "Track 2 is missing.");
    ui.hover(0, "Create Lobby", draw());
    EXPECT_FALSE(ui.find(0, "Create Lobby")->enabled);
    EXPECT_NE(ui.find(1, "Track 2 is missing."), nullptr);
}

TEST_F(HostDialog, AddressesAreListedOnceAndThePreferredOneIsAdvertised) {
    ui.frame(draw());
    EXPECT_FALSE(ui.find(0, "##host_ip")->enabled);  // one address or none: read-only text
    np.local_address_get = two_addresses;
    std::snprintf(m()->preferred_ip, sizeof m()->preferred_ip, "%s", "10.8.0.2");
    np_refresh_host_ip(m());
    // Three entries came in and the repeated one was dropped, which leaves two. The preferred
    // address is in the list, so it is chosen over the first.
    EXPECT_EQ(m()->local_address_count, 2);
    EXPECT_STREQ(m()->host_ip, "10.8.0.2");
    ui.frame(draw());
    EXPECT_TRUE(ui.find(0, "##host_ip")->enabled);  // a choice between two
    // With no preferred address, and the current one no longer in the list, the first listed
    // address is taken.
    m()->preferred_ip[0] = '\0';
    std::snprintf(m()->host_ip, sizeof m()->host_ip, "%s", "172.16.0.1");  // gone
    np_refresh_host_ip(m());
    EXPECT_STREQ(m()->host_ip, "192.168.1.20");
    // A host that cannot list addresses leaves the placeholder, which keeps the Create button
    // disabled.
    np.local_address_get = nullptr;
    np_refresh_host_ip(m());
    EXPECT_STREQ(m()->host_ip, "Unavailable");
}

TEST_F(HostDialog, CreatedRoomIsEnteredAndItsAddressKept) {
    m()->host_lan = true;
    // The code -4 stands for a port in use and gets its own text, with the port number in it. The
    // dialog stays open, so the second click can try again.
    g_create_rc = -4;
    ASSERT_TRUE(ui.click(0, "Create Lobby", draw()));
    ui.frame(draw());
    EXPECT_NE(ui.find(3, "Port 47913 is already in use. Choose a different port for this LAN lobby."),
              nullptr);
    EXPECT_TRUE(m()->host_modal_open);
    g_create_rc = 0;
    ASSERT_TRUE(ui.click(0, "Create Lobby", draw()));
    EXPECT_FALSE(m()->host_modal_open);
    EXPECT_EQ(g_create_name, "Wren's Lobby");
    // Address and port from the two fields are joined by a colon, and the same text is kept as the
    // room's address.
    EXPECT_EQ(g_create_endpoint, "127.0.0.1:47913");
    EXPECT_EQ(g_create_lan, 1);
    EXPECT_EQ(g_create_seats, 2);
    EXPECT_TRUE(m()->lan_room);
    EXPECT_STREQ(m()->lan_room_address, "127.0.0.1:47913");
    EXPECT_EQ(m()->room_max_players, 2);
    // Creating the room also saves the network settings, with the address in use as the preferred
    // one.
    EXPECT_EQ(binds_test::read_file(kNpNetworkSettingsPath),
              "lobby_url=\npreferred_ip=127.0.0.1\npreferred_port=47913\n");

    // An online room while the server is not connected is closed again and
    // reported, never passed off as a LAN room.
    m()->host_lan = false;
    // create still succeeds here, so the missing connection is what makes the dialog give up the
    // room.
    g_connected = 0;
    // The LAN room above set this mark. It is cleared so that the check below shows what this
    // attempt does.
    m()->lan_room = false;
    m()->host_modal_open = true;
    np.leave = leave_room;
    g_leaves = 0;
    ui.frame(draw());
    ASSERT_TRUE(ui.click(0, "Create Lobby", draw()));
    EXPECT_EQ(g_create_lan, 0);
    EXPECT_FALSE(m()->lan_room);
    EXPECT_TRUE(m()->host_modal_open);
    // The room had been created before the connection was found missing, so it is left exactly
    // once, and the dialog stays open with the reason.
    EXPECT_EQ(g_leaves, 1);
    ui.frame(draw());
    EXPECT_NE(ui.find(3,
                      "Could not create an online lobby: the lobby server is not connected. Try again once "
                      "connected, or host a LAN / Direct IP lobby."),
              nullptr);
}

}  // namespace

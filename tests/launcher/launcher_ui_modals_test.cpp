// The launcher's dialogs: the direct join's port rule and its answers, the
// server room join, a join that waits for its host while frames go on, the
// lobby address dialog's Enter with its save and reconnect, the BIOS switch
// without generation hooks, and removing a row from the ignored and blocked
// list.

#include <gtest/gtest.h>

#include <string>

#include "binds_test_util.h"
#include "launcher/dodero_moderation.h"
#include "launcher/launcher_imgui_netplay.h"
#include "launcher/launcher_netplay_table.h"
#include "ui_harness.h"

namespace {

using ui_test::Headless;
using ui_test::PsxModel;

// SetUp clears the recorded target, the URL count, the connects and the lists, but not g_join_rc,
// g_url, g_modal_room or g_have_room. A test that relies on one of those has to set it first.
int g_join_rc = 0;
std::string g_join_target;
int g_url_sets = 0;
std::string g_url;
int g_connects = 0, g_lists = 0;
DoderoLauncherCNetplayLobby g_modal_room{};
bool g_have_room = true;

// The join that answers at once: it notes the target, so a test can see which address was asked
// for, and returns whatever g_join_rc holds.
int fake_join(void*, const char* target, const char*, char*, std::uint64_t) {
    g_join_target = target;
    return g_join_rc;
}
// A join that waits: the start answers 1, then the poll answers g_poll_rc.
int g_starts = 0, g_polls = 0, g_blocking = 0;
// 1 keeps the join waiting; 0 ends it as joined and a negative code as refused.
int g_poll_rc = 1;
// Always answers "waiting", so the outcome can only reach the launcher through fake_join_poll.
int fake_join_start(void*, const char* target, const char*, char*, std::uint64_t) {
    ++g_starts;
    g_join_target = target;
    return 1;
}
// The comma operator counts the call first and then gives g_poll_rc as the result.
int fake_join_poll(void*) { return ++g_polls, g_poll_rc; }
// Stands in for the join that blocks, so that its use can be noticed: g_blocking has to stay 0
// wherever a start and a poll are on offer.
int counting_join(void*, const char*, const char*, char*, std::uint64_t) { return ++g_blocking, -1; }
void fake_set_url(void*, const char* url) {
    ++g_url_sets;
    g_url = url;
}
int fake_connect(void*) { return ++g_connects, 0; }
void fake_request_list(void*) { ++g_lists; }
// Offers a single row, index 0, and only while g_have_room is set; otherwise it answers 0 and
// leaves out untouched.
int fake_list_get(void*, int index, DoderoLauncherCNetplayLobby* out) {
    if (!g_have_room || index != 0) return 0;
    *out = g_modal_room;
    return 1;
}

// Connects the model to the fakes above. join_start and join_poll stay null here, so joins take
// the immediate np.join path until a test fills them in. The model points at np itself, so such
// changes take effect on the next call.
struct ModalsFixture : ::testing::Test {
    void SetUp() override {
        np.join = fake_join;
        np.set_lobby_url = fake_set_url;
        np.connect = fake_connect;
        np.request_list = fake_request_list;
        np.list_get = fake_list_get;
        g_connects = g_lists = 0;
        m()->netplay = &np;
        m()->netplay_available = true;
        g_join_target.clear();
        g_url_sets = 0;
    }
    LauncherModel* m() { return pm.model.get(); }
    // Returns a closure instead of drawing, because ui.frame, ui.click and ui.hover run the
    // drawing themselves, within frames that they begin and end.
    auto draw() {
        return [this] { draw_launcher_modals(m(), ui.theme); };
    }
    Headless ui;
    PsxModel pm;
    DoderoLauncherCNetplayCallbacks np{};
};

// 1 and 65535 are the outermost ports accepted, with 0 and 65536 just beyond them. The text counts
// as well as the number: "7a" is refused despite its leading digit, and "000001" although it reads
// as 1.
TEST_F(ModalsFixture, JoinDirectNeedsAHostAndAPortFrom1To65535) {
    struct Case {
        const char* host;
        const char* port;
        bool enabled;
    } cases[] = {{"10.0.0.2", "7777", true}, {"10.0.0.2", "1", true},      {"10.0.0.2", "65535", true},
                 {"10.0.0.2", "0", false},   {"10.0.0.2", "65536", false}, {"10.0.0.2", "7a", false},
                 {"10.0.0.2", "", false},    {"", "7777", false},          {"10.0.0.2", "000001", false}};
    m()->join_direct_open = true;
    for (const Case& c : cases) {
        std::snprintf(m()->direct_host, sizeof m()->direct_host, "%s", c.host);
        std::snprintf(m()->direct_port, sizeof m()->direct_port, "%s", c.port);
        ui.frame(draw());
        const ui_test::Probed* b = ui.find(0, "Join Direct");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->enabled, c.enabled) << "host '" << c.host << "' port '" << c.port << "'";
    }
}

TEST_F(ModalsFixture, JoinDirectReportsEachAnswerAndEntersTheRoom) {
    struct Case {
        int rc;
        const char* status;
    } cases[] = {{-2, "Incorrect password."},
                 {-3,
                  "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                  "forwarded, and the firewall allows the game port."},
                 {-7, "Could not join (lobby full, already started, or game/version mismatch)."}};
    std::snprintf(m()->direct_host, sizeof m()->direct_host, "%s", "192.168.1.9");
    std::snprintf(m()->direct_port, sizeof m()->direct_port, "%s", "7777");
    m()->join_direct_open = true;
    ui.frame(draw());  // the dialog measures itself in its first frame
    // The refusals come first because each must leave the dialog open for another try and lan_room
    // unset; the successful join after the loop closes it.
    for (const Case& c : cases) {
        m()->join_direct_open = true;
        g_join_rc = c.rc;
        ASSERT_TRUE(ui.click(0, "Join Direct", draw()));
        // The target carries a "lan:" prefix in front of host and port, whereas lan_room_address
        // below is kept without it.
        EXPECT_EQ(g_join_target, "lan:192.168.1.9:7777");
        EXPECT_STREQ(m()->lobby_status, c.status);
        EXPECT_TRUE(m()->join_direct_open);
        EXPECT_FALSE(m()->lan_room);
    }
    g_join_rc = 0;
    ASSERT_TRUE(ui.click(0, "Join Direct", draw()));
    EXPECT_TRUE(m()->lan_room);
    EXPECT_STREQ(m()->lan_room_address, "192.168.1.9:7777");
    EXPECT_STREQ(m()->lobby_status, "");
    EXPECT_FALSE(m()->join_direct_open);
}

TEST_F(ModalsFixture, JoinWaitsForItsHostWhileFramesGoOn) {
    // np.join is still set, so the launcher has both ways to join and must choose the one that
    // waits.
    np.join = counting_join;
    np.join_start = fake_join_start;
    np.join_poll = fake_join_poll;
    std::snprintf(m()->direct_host, sizeof m()->direct_host, "%s", "10.1.2.3");
    std::snprintf(m()->direct_port, sizeof m()->direct_port, "%s", "7777");
    m()->join_direct_open = true;
    ui.frame(draw());  // the dialog measures itself in its first frame
    struct Case {
        int rc;
        const char* status;
    } cases[] = {{-2, "Incorrect password."},
                 {-3,
                  "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                  "forwarded, and the firewall allows the game port."},
                 {0, ""}};
    for (const Case& c : cases) {
        g_starts = g_polls = 0;
        // Back to waiting before the click, or the previous case's answer would end this join on
        // its first poll.
        g_poll_rc = 1;
        ASSERT_TRUE(ui.click(0, "Join Direct", draw()));
        EXPECT_EQ(g_starts, 1);
        EXPECT_EQ(g_join_target, "lan:10.1.2.3:7777");
        // Each frame asks once and goes on drawing the waiting dialog.
        const int first = ImGui::GetFrameCount();
        for (int i = 0; i < 5; ++i) ui.frame(draw());
        EXPECT_EQ(ImGui::GetFrameCount() - first, 5);
        // At least five rather than exactly five, since the frames that made up the click may have
        // polled too.
        EXPECT_GE(g_polls, 5);
        EXPECT_NE(ui.find(3, "Joining\xE2\x80\xA6"), nullptr);
        // Both buttons are disabled during the wait, so the dialog can neither start a second join
        // nor be cancelled.
        EXPECT_FALSE(ui.find(0, "Join Direct")->enabled);
        EXPECT_FALSE(ui.find(0, "Cancel")->enabled);
        EXPECT_TRUE(m()->join_direct_open);
        // Drawing the waiting dialog must poll the join already under way and not start it again.
        EXPECT_EQ(g_starts, 1);

        g_poll_rc = c.rc;
        ui.frame(draw());
        EXPECT_STREQ(m()->lobby_status, c.status) << c.rc;
        // Only the answer 0 closes the dialog, which is why that case is last in the table; after
        // -2 or -3 the next pass finds it open and can click again.
        EXPECT_EQ(m()->join_direct_open, c.rc != 0) << c.rc;
        EXPECT_EQ(m()->lan_room, c.rc == 0) << c.rc;
        if (c.rc != 0) {
            EXPECT_EQ(ui.find(3, "Joining\xE2\x80\xA6"), nullptr);
            EXPECT_TRUE(ui.find(0, "Join Direct")->enabled);
        }
    }
    EXPECT_STREQ(m()->lan_room_address, "10.1.2.3:7777");
    ui.frame(draw());
    EXPECT_EQ(ui.find(0, "Join Direct"), nullptr);  // the dialog has closed
    const int polls = g_polls;
    ui.frame(draw());
    EXPECT_EQ(g_polls, polls);  // nothing is asked once the answer is taken
    EXPECT_EQ(g_blocking, 0);

    // A list row joins the same way; its seats come from the row.
    std::snprintf(g_modal_room.id, sizeof g_modal_room.id, "%s", "lan:10.0.0.5:7777");
    g_modal_room.max_players = 4;
    g_modal_room.locked = 0;
    g_have_room = true;
    m()->room_selected = 0;
    // The direct join above left this true, so it is cleared to let the row's join prove that it
    // sets the flag itself.
    m()->lan_room = false;
    g_poll_rc = 1;
    ui.frame([this] {
        np_join_selected(m());
        draw_launcher_modals(m(), ui.theme);
    });
    EXPECT_STREQ(m()->lobby_status, "Joining\xE2\x80\xA6");
    // Cleared so that only the second join is counted: while the first still waits,
    // np_join_selected must return without reaching join_start.
    g_starts = 0;
    np_join_selected(m());  // a second join waits for the first
    EXPECT_EQ(g_starts, 0);
    // The same code gives another text here than in the direct dialog, one that points the player
    // to the server list.
    g_poll_rc = -3;
    ui.frame(draw());
    EXPECT_STREQ(m()->lobby_status,
                 "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    g_poll_rc = 0;
    // This frame only starts the join, which is possible again because the -3 ended the earlier
    // one. The answer is taken in the next frame, when draw_launcher_modals polls.
    ui.frame([this] { np_join_selected(m()); });
    ui.frame(draw());
    EXPECT_TRUE(m()->lan_room);
    EXPECT_STREQ(m()->lan_room_address, "10.0.0.5:7777");
    EXPECT_EQ(m()->room_max_players, 4);
    EXPECT_STREQ(m()->lobby_status, "");
    // g_modal_room is shared by all tests and not reset by SetUp, so the seat count is put back
    // here.
    g_modal_room.max_players = 0;
}

TEST_F(ModalsFixture, NetworkSettingsSavesOnEnterOnlyWithAnAddress) {
    ImGuiIO& io = ImGui::GetIO();
    // ImGui looks keys up through this map, so Enter is tied to slot 13 of KeysDown, the slot
    // pressed and released below.
    io.KeyMap[ImGuiKey_Enter] = 13;
    // Clicks into the address field (the line under its caption), then Enter.
    auto enter_in_field = [&] {
        ui.frame(draw());
        const ui_test::Probed* caption = ui.find(3, "Lobby server URL");
        ASSERT_NE(caption, nullptr);
        // The field has no caption of its own to search for, so the point is worked out: from the
        // caption's lower edge, half a frame height plus 4 pixels down, which lands inside the
        // field.
        io.MousePos =
            ImVec2(caption->x + 40.0f, caption->y + caption->h + ImGui::GetFrameHeight() * 0.5f + 4.0f);
        ui.frame(draw());
        // Press and release need a frame each, as ImGui finds clicks by comparing the button with
        // the frame before; the Enter key below is handled the same way.
        io.MouseDown[0] = true;
        ui.frame(draw());
        io.MouseDown[0] = false;
        ui.frame(draw());
        io.KeysDown[13] = true;
        ui.frame(draw());
        io.KeysDown[13] = false;
        ui.frame(draw());
    };
    m()->network_settings_open = true;
    m()->lobby_url[0] = '\0';
    enter_in_field();
    EXPECT_FALSE(ui.find(0, "Save")->enabled);
    EXPECT_EQ(g_url_sets, 0);
    EXPECT_TRUE(m()->network_settings_open);

    // A click beside the field ends its editing before the address is typed.
    io.MousePos = ImVec2(2.0f, 2.0f);
    // While a text field is active ImGui edits its own copy of the text and writes that back, so
    // an address put into lobby_url now could be lost.
    io.MouseDown[0] = true;
    ui.frame(draw());
    io.MouseDown[0] = false;
    ui.frame(draw());
    std::snprintf(m()->lobby_url, sizeof m()->lobby_url, "%s", "wss://lobby.example:9000");
    enter_in_field();
    EXPECT_EQ(g_url_sets, 1);
    EXPECT_EQ(g_url, "wss://lobby.example:9000");
    EXPECT_FALSE(m()->network_settings_open);
    // Saved, and the list asked for again from the new server.
    EXPECT_EQ(binds_test::read_file(kNpNetworkSettingsPath),
              "lobby_url=wss://lobby.example:9000\npreferred_ip=\npreferred_port=7777\n");
    // One Enter must lead to one connect and one list request, not to one for every frame in which
    // the key is down.
    EXPECT_EQ(g_connects, 1);
    EXPECT_EQ(g_lists, 1);
    EXPECT_TRUE(m()->lobby_list_requested);
    EXPECT_STREQ(m()->lobby_status, "Connecting to lobby server\xE2\x80\xA6");
}

TEST_F(ModalsFixture, JoinLobbyReportsEachAnswerAndEntersTheSelectedRoom) {
    std::snprintf(g_modal_room.id, sizeof g_modal_room.id, "%s", "room-42");
    m()->room_selected = 0;
    m()->join_lobby_open = true;
    g_have_room = true;
    ui.frame(draw());  // the dialog measures itself in its first frame
    struct Case {
        int rc;
        const char* status;
    } cases[] = {{-2, "Incorrect password."},
                 {-3, "No LAN/Direct IP lobby at that address."},
                 {-9, "Could not join lobby."}};
    for (const Case& c : cases) {
        g_join_rc = c.rc;
        ASSERT_TRUE(ui.click(0, "Join", draw()));
        EXPECT_EQ(g_join_target, "room-42");
        EXPECT_STREQ(m()->lobby_status, c.status);
        EXPECT_TRUE(m()->join_lobby_open);
    }
    // Without a row nothing is asked.
    g_have_room = false;
    // Emptied so that a target still empty after the click proves the join callback was not
    // called; the button itself can be clicked without a row.
    g_join_target.clear();
    ASSERT_TRUE(ui.click(0, "Join", draw()));
    EXPECT_EQ(g_join_target, "");
    g_have_room = true;

    struct Room {
        const char* id;
        int max_players;
        bool lan;
        const char* address;
        int room_max;
    } rooms[] = {{"lan:10.0.0.5:7777", 4, true, "10.0.0.5:7777", 4}, {"room-42", 1, false, "", 2}};
    g_join_rc = 0;
    for (const Room& r : rooms) {
        std::snprintf(g_modal_room.id, sizeof g_modal_room.id, "%s", r.id);
        g_modal_room.max_players = r.max_players;
        // The flag starts out as the opposite of what is expected and the address as "stale", so
        // both checks pass only if the join writes them. For "room-42" that means clearing the
        // flag and emptying the address.
        m()->lan_room = !r.lan;
        std::snprintf(m()->lan_room_address, sizeof m()->lan_room_address, "%s", "stale");
        m()->join_lobby_open = true;
        ASSERT_TRUE(ui.click(0, "Join", draw()));
        EXPECT_EQ(m()->lan_room, r.lan) << r.id;
        EXPECT_STREQ(m()->lan_room_address, r.address);
        EXPECT_EQ(m()->room_max_players, r.room_max);  // the game's two players when the room says 1
        EXPECT_FALSE(m()->join_lobby_open);
        EXPECT_STREQ(m()->lobby_status, "");
    }
}

TEST_F(ModalsFixture, SwitchBiosWithoutGenerationHooksOffersOnlyOpenBios) {
    pm.ready_disc();
    // With both hooks null the launcher has no way to generate, so the button stays visible but
    // disabled and its tooltip says why.
    m()->prepare_generate = nullptr;
    m()->prepare_media = nullptr;
    std::snprintf(m()->settings.bios_path, sizeof m()->settings.bios_path, "%s", "/bios/retail.bin");
    std::snprintf(m()->bios_pending_path, sizeof m()->bios_pending_path, "%s", "/bios/other.bin");
    m()->bios_confirm_open = true;
    ui.frame(draw());  // the dialog measures itself in its first frame
    ui.hover(0, "Generate & rebuild\xE2\x80\xA6", draw());
    const ui_test::Probed* gen = ui.find(0, "Generate & rebuild\xE2\x80\xA6");
    ASSERT_NE(gen, nullptr);
    EXPECT_FALSE(gen->enabled);
    EXPECT_NE(
        ui.find(1,
                "Generate is unavailable (project/SDK not found).\nLaunch from Tidemark, or run the game "
                "from its source tree (src/current)."),
        nullptr);
    ASSERT_TRUE(ui.click(0, "Use OpenBIOS", draw()));
    EXPECT_FALSE(m()->bios_confirm_open);
    // An empty path is how the settings stand for OpenBIOS. The path in use is cleared and the
    // pending "/bios/other.bin" is not taken over.
    EXPECT_STREQ(m()->settings.bios_path, "");
}

// Both BIOS dialogs name the chosen file under their caption, or say the
// built-in OpenBIOS is the one when no file is chosen.
TEST_F(ModalsFixture, BiosDialogsNameTheChosenFileOrOpenBios) {
    const struct {
        bool play_prompt;
        const char* path;
        const char* line;
    } cases[] = {
        {false, "", "Selected: OpenBIOS"},
        {false, "/bios/retail.bin", "Selected:"},
        {true, "", "Current selection: OpenBIOS"},
        {true, "/bios/retail.bin", "Current selection:"},
    };
    for (const auto& c : cases) {
        // The two dialogs read different fields: the prompt before playing shows the BIOS in the
        // settings, the switch dialog the one waiting to be confirmed.
        char* path = c.play_prompt ? m()->settings.bios_path : m()->bios_pending_path;
        std::snprintf(path, sizeof m()->bios_pending_path, "%s", c.path);
        m()->bios_confirm_open = !c.play_prompt;
        m()->bios_play_prompt_open = c.play_prompt;
        ui.frame(draw());
        ui.frame(draw());
        EXPECT_NE(ui.find(3, c.line), nullptr) << c.line;
        EXPECT_EQ(c.path[0] != '\0', ui.find(3, c.path) != nullptr) << c.line;
        // Closes both and draws one frame without them, so the next case opens its dialog afresh
        // and finds no text left from this one.
        m()->bios_confirm_open = m()->bios_play_prompt_open = false;
        ui.frame(draw());
    }
}

TEST_F(ModalsFixture, RemovingARowTakesExactlyThatEntry) {
    // Points the moderation list at the fixture's own directory. The list is reached through free
    // functions, not through the model, so the load also decides where this test's entries are
    // kept.
    dodero_moderation_load(pm.dir_.path().string().c_str());
    dodero_moderation_set("id-a", "Ann", 1);
    // An entry without a name, to be listed as "(unknown)"; its level 2 is the one shown as
    // "Blocked".
    dodero_moderation_set("id-b", "", 2);
    dodero_moderation_set("id-c", "Cy", 1);
    m()->moderation_list_open = true;
    ui.frame(draw());
    EXPECT_NE(ui.find(3, "(unknown)"), nullptr);
    EXPECT_NE(ui.find(3, "Blocked"), nullptr);
    // Every row has a button with this label and the click takes the first, which belongs to id-a.
    // Level 0 below means that no entry is left for that id.
    ASSERT_TRUE(ui.click(0, "Remove", draw()));
    EXPECT_EQ(dodero_moderation_count(), 2);
    EXPECT_EQ(dodero_moderation_level("id-a"), 0);
    EXPECT_EQ(dodero_moderation_level("id-c"), 1);
    ASSERT_TRUE(ui.click(0, "Close", draw()));
    EXPECT_FALSE(m()->moderation_list_open);
    // Loads the same directory again to show that the removal was written to disk and not just
    // made in memory: with the old file the count would be 3 again.
    dodero_moderation_load(pm.dir_.path().string().c_str());
    EXPECT_EQ(dodero_moderation_count(), 2);
}

}  // namespace

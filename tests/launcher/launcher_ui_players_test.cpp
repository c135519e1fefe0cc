// The controller panel: player tabs and their reset, the input-source list
// with remembered, taken and generically named pads, the pad-mode segment
// of a keyboard player, and the transfer pak card of a cartridge profile.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_cards.h"
#include "launcher/launcher_imgui_controls.h"
#include "launcher/launcher_imgui_internal.h"
#include "launcher/launcher_netplay_records.h"
#include "launcher/launcher_netplay_table.h"
#include "launcher/launcher_players.h"
#include "launcher/psx_pad_binds.h"
#include "ui_harness.h"

namespace {

using ui_test::Headless;
using ui_test::PsxModel;

const char kStickGuid[] = "0300aaaa000000000000000000000001";
const char kGenericGuid[] = "0300bbbb000000000000000000000002";
const char kSecondGuid[] = "0300cccc000000000000000000000003";

auto panel(Headless& ui, LauncherModel* m) {
    return [&ui, m] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(560, 1000));
        ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration);
        panel_controller_draw(m, &ui.theme);
        ImGui::End();
    };
}

void attach(int row, std::uint32_t id, const char* name, const char* guid) {
    g_pads[row] = LauncherGamepadInfo{};
    g_pads[row].instance_id = id;
    std::snprintf(g_pads[row].name, sizeof g_pads[row].name, "%s", name);
    std::snprintf(g_pads[row].guid, sizeof g_pads[row].guid, "%s", guid);
}

class PlayerPanel : public ::testing::Test {
protected:
    void SetUp() override {
        m = pm.model.get();
        // Fresh binding stores from this test's empty folder.
        launcher_binds_load(m, nullptr, nullptr);
        s_player_tab = 0;
        g_pad_count = 0;
    }
    void TearDown() override { g_pad_count = 0; }
    // Cards learn their heights over the first frames; click after that.
    bool click(const std::string& label) {
        for (int i = 0; i < 4; ++i) ui.frame(panel(ui, m));
        return ui.click(0, label, panel(ui, m));
    }
    Headless ui{1280.0f, 1100.0f};
    PsxModel pm;
    LauncherModel* m = nullptr;
};

TEST_F(PlayerPanel, TabsOnlyForSeveralPlayersAndResetWhenTheCountDrops) {
    m->player_count = 1;
    ui.frame(panel(ui, m));
    EXPECT_EQ(ui.find(0, "PLAYER 1###ptab0"), nullptr);
    EXPECT_NE(ui.find(3, "PLAYER 1"), nullptr);

    m->player_count = 4;
    m->settings.multitap = 1;
    ASSERT_TRUE(ui.click(0, "PLAYER 4###ptab3", panel(ui, m)));
    EXPECT_EQ(s_player_tab, 3);
    EXPECT_NE(ui.find(3, "PLAYER 4"), nullptr);
    // Turning the multitap off leaves two players: the panel shows player 1.
    m->settings.multitap = 0;
    ui.frame(panel(ui, m));
    EXPECT_EQ(s_player_tab, 0);
    EXPECT_NE(ui.find(3, "PLAYER 1"), nullptr);
    EXPECT_EQ(ui.find(0, "PLAYER 3###ptab2"), nullptr);
}

TEST_F(PlayerPanel, SourceListShowsRememberedTakenAndGenericPads) {
    lmk_psx_pad_binds_remember("input.ini", kStickGuid, "Arcade Stick", -1);
    attach(0, 5, "Gamepad", kGenericGuid);
    attach(1, 6, "Pad Two", kSecondGuid);
    g_pad_count = 2;
    launcher_model_set_source(m, 1, 2, 6, "Pad Two", kSecondGuid);

    LauncherSourceEntry e[kLauncherMaxSourceEntries];
    // Player 2's own pad is listed once although it is also attached.
    ASSERT_EQ(launcher_source_entries(m, 0, e, kLauncherMaxSourceEntries), 3);
    EXPECT_STREQ(e[0].label, "Arcade Stick");
    EXPECT_FALSE(e[0].connected);
    EXPECT_STREQ(e[1].label, "Controller");
    EXPECT_TRUE(e[1].connected);
    EXPECT_EQ(e[1].device, 5u);
    EXPECT_TRUE(launcher_source_taken(m, 0, kSecondGuid));
    EXPECT_FALSE(launcher_source_taken(m, 1, kSecondGuid));

    // Open player 1's source combo: the list as the player sees it.
    ASSERT_TRUE(click("##src"));
    ui.frame(panel(ui, m));
    const ui_test::Probed* stick = ui.find(0, "Arcade Stick (disconnected)");
    ASSERT_NE(stick, nullptr);
    EXPECT_TRUE(stick->enabled);
    const ui_test::Probed* taken = ui.find(0, "Pad Two");
    ASSERT_NE(taken, nullptr);
    EXPECT_FALSE(taken->enabled);
    ASSERT_NE(ui.find(0, "Controller"), nullptr);

    // Choosing the remembered pad assigns its GUID with no device.
    ImGui::GetIO().MousePos = ImVec2(stick->x + 4.0f, stick->y + stick->h * 0.5f);
    ui.frame(panel(ui, m));
    ImGui::GetIO().MouseDown[0] = true;
    ui.frame(panel(ui, m));
    ImGui::GetIO().MouseDown[0] = false;
    ui.frame(panel(ui, m));
    EXPECT_EQ(m->players[0].source_kind, 2);
    EXPECT_STREQ(m->players[0].pad_key, kStickGuid);
    EXPECT_EQ(m->players[0].pad_device, 0);
}

TEST_F(PlayerPanel, KeyboardPlayerCannotChooseAnalogAndNoPadSaysNoGamepad) {
    m->pad_modes_offered = true;
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    ui.frame(panel(ui, m));
    const ui_test::Probed* analog = ui.find(0, "Analog");
    ASSERT_NE(analog, nullptr);
    EXPECT_FALSE(analog->enabled);
    const ui_test::Probed* dpad = ui.find(0, "D-Pad");
    ASSERT_NE(dpad, nullptr);
    EXPECT_TRUE(dpad->enabled);
    EXPECT_NE(ui.find(3, "connected"), nullptr);

    ASSERT_TRUE(click("##src"));
    ui.frame(panel(ui, m));
    const ui_test::Probed* none = ui.find(0, "(no gamepad connected)");
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->enabled);
}

TEST_F(PlayerPanel, ConfigureOpensTheBindingEditorOfThatPlayer) {
    ASSERT_TRUE(ui.click(0, "PLAYER 2###ptab1", panel(ui, m)));
    ASSERT_TRUE(click("Configure"));
    EXPECT_EQ(m->view, kViewController);
    EXPECT_EQ(m->config_player, 1);
}

// A cartridge console whose ports take a transfer pak.
// Player 1's card names the local seat of a netplay session: the launch
// record's slot, else the room member with the player's name (the
// settings' name, else the service's), else seat 1.
struct SeatRoom {
    int launch_slot = -1;  // -1: no launch record
    const char* service_name = nullptr;
};
SeatRoom g_seat_room;

TEST_F(PlayerPanel, NetplayTitleNamesTheLocalSeat) {
    DoderoLauncherCNetplayCallbacks np{};
    np.user_data = &g_seat_room;
    np.fill_launch = [](void*, DoderoLauncherCNetplayLaunch* out) {
        if (g_seat_room.launch_slot < 0) return 0;
        out->valid = 1;
        out->slot = g_seat_room.launch_slot;
        return 1;
    };
    np.player_name = [](void*) { return g_seat_room.service_name; };
    np.member_count = [](void*) { return 3; };
    np.member_get = [](void*, int i, DoderoLauncherCNetplayMember* out) {
        static const struct {
            int seat;
            const char* name;
        } kMembers[] = {{0, "Hana"}, {-1, "Rin"}, {2, "Kai"}};
        out->seat = kMembers[i].seat;
        std::snprintf(out->name, sizeof out->name, "%s", kMembers[i].name);
        return 1;
    };
    m->netplay = &np;
    m->netplay_available = true;
    const struct {
        int launch_slot;
        const char* settings_name;
        const char* service_name;
        const char* title;
    } cases[] = {
        {3, "Kai", nullptr, "PLAYER 4 / NETPLAY"},      // the launch record wins
        {-1, "Kai", nullptr, "PLAYER 3 / NETPLAY"},     // the member's seat
        {-1, "Rin", nullptr, "PLAYER 2 / NETPLAY"},     // a member without a seat: its row
        {-1, "", "Hana", "PLAYER 1 / NETPLAY"},         // the service's name
        {-1, "", "Kai", "PLAYER 3 / NETPLAY"},
        {-1, "Nobody", nullptr, "PLAYER 1 / NETPLAY"},  // not in the room
    };
    for (const auto& c : cases) {
        g_seat_room = SeatRoom{c.launch_slot, c.service_name};
        std::snprintf(m->settings.netplay_name, sizeof m->settings.netplay_name, "%s", c.settings_name);
        ui.frame(panel(ui, m));
        EXPECT_NE(ui.find(3, c.title), nullptr) << c.title << " for " << c.settings_name;
    }
    m->netplay = nullptr;
    m->netplay_available = false;
}

// A game that hides the controller card gives the dashboard's transfer paks
// a card of their own; otherwise they live in the controller card.
TEST_F(PlayerPanel, HiddenControllerCardMovesThePaksToTheirOwnCard) {
    static const char* const kPanels[] = {"game", "controller", "tpak"};
    static SystemProfile cart = kSystemProfilePsx;
    cart.id = "n64";
    cart.accessory_pak = true;
    cart.dashboard_panels = kPanels;
    cart.dashboard_panel_count = 3;
    m->profile = &cart;
    m->view = 0;
    launcher_model_toggle_tpak(m, 0);
    ASSERT_TRUE(launcher_model_tpak_enabled(m, 0));
    auto dashboard = [this] { draw_ui(m, ui.theme, 1280.0f); };
    for (bool hidden : {false, true}) {
        m->controller_panel_hidden = hidden;
        for (int i = 0; i < 3; ++i) ui.frame(dashboard);
        EXPECT_EQ(ui.find(0, "Configure") == nullptr, hidden) << hidden;
        EXPECT_EQ(ui.find(2, "tpak") != nullptr, hidden) << hidden;
        EXPECT_NE(ui.find(3, "PLAYER 1 - TRANSFER PAK"), nullptr) << hidden;
    }
}

TEST_F(PlayerPanel, TransferPakCardWithoutAndWithDefaultSave) {
    static SystemProfile cart = kSystemProfilePsx;
    cart.id = "n64";
    cart.accessory_pak = true;
    m->profile = &cart;
    launcher_model_toggle_tpak(m, 0);
    ASSERT_TRUE(launcher_model_tpak_enabled(m, 0));
    ui.frame(panel(ui, m));
    EXPECT_NE(ui.find(3, "PLAYER 1 - TRANSFER PAK"), nullptr);
    EXPECT_NE(ui.find(3, "Empty"), nullptr);
    EXPECT_NE(ui.find(3, "No cartridge"), nullptr);
    EXPECT_NE(ui.find(0, "Insert cartridge..."), nullptr);
    EXPECT_EQ(ui.find(3, "Battery save"), nullptr);

    launcher_model_set_tpak_rom(m, 0, "/carts/red.gbc");
    launcher_model_set_tpak_save(m, 0, "/saves/red.srm");
    // The nested cards take a frame each to learn their new height.
    for (int i = 0; i < 4; ++i) ui.frame(panel(ui, m));
    EXPECT_NE(ui.find(3, "red.gbc"), nullptr);
    EXPECT_NE(ui.find(3, "No save data"), nullptr);
    EXPECT_NE(ui.find(3, "red.srm"), nullptr);
    ASSERT_TRUE(click("Use default"));

    EXPECT_STREQ(m->settings.pak_save_path[0], "");
    ui.frame(panel(ui, m));
    EXPECT_NE(ui.find(3, "Default (runtime chooses)"), nullptr);
    // Remove keeps the pak plugged in, empty.
    ASSERT_TRUE(click("Remove"));
    EXPECT_TRUE(launcher_model_tpak_enabled(m, 0));
    EXPECT_STREQ(m->settings.pak_rom_path[0], "");
    ui.frame(panel(ui, m));
    EXPECT_NE(ui.find(3, "Empty"), nullptr);
}

}  // namespace

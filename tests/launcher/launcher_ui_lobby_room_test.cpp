// The lobby room page over a fixture netplay table: the BIOS agreement line,
// the swap dialog with its 30-second automatic decline, the chat column, the
// local memory-card offer, the seat rows with the kick button's icon and the
// two layouts, and leaving the room.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_imgui_chat.h"
#include "launcher/launcher_imgui_internal.h"
#include "launcher/launcher_imgui_lobby.h"
#include "launcher/launcher_lobby.h"
#include "ui_harness.h"

namespace {

using ui_test::Headless;
using ui_test::PsxModel;

DoderoLauncherCNetplayMember seat(int slot, const char* name, int host, int bios, int scph, int openbios) {
    DoderoLauncherCNetplayMember m{};
    m.seat = slot;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    m.is_host = host;
    m.ready = 1;
    m.bios_present = bios;
    m.can_scph1001 = scph;
    m.prefer_openbios = openbios;
    return m;
}

TEST(LobbyRoom, BiosLineVariants) {
    const char* kOpen = "Host has selected OpenBIOS for this session.";
    const char* kLacks = "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.";
    const char* kAgree = "All users agree on proprietary BIOS SCPH1001.bin for this session.";
    struct Case {
        const char* what;
        DoderoLauncherCNetplayMember host, guest;
        const char* starts;  // null: no line
        bool warn;
    } cases[] = {
        {"both have SCPH", seat(0, "H", 1, 1, 1, 0), seat(1, "G", 0, 1, 1, 0), kAgree, false},
        {"guest lacks SCPH", seat(0, "H", 1, 1, 1, 0), seat(1, "G", 0, 1, 0, 0), kLacks, true},
        {"guest reports nothing", seat(0, "H", 1, 1, 1, 0), seat(1, "G", 0, 0, 0, 0), kLacks, true},
        {"host prefers OpenBIOS", seat(0, "H", 1, 1, 1, 1), seat(1, "G", 0, 1, 1, 0), kOpen, false},
        {"host reports nothing", seat(0, "H", 1, 0, 0, 0), seat(1, "G", 0, 1, 1, 0), kOpen, false},
        {"host not seated", seat(0, "A", 0, 1, 1, 0), seat(1, "G", 0, 1, 1, 0), nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LobbySnapshot snap{};
        snap.seat_count = 2;
        snap.seats[0] = c.host;
        snap.seats[1] = c.guest;
        snap.seat_present[0] = snap.seat_present[1] = true;
        bool warn = false;
        const char* line = lobby_bios_line(snap, &warn);
        if (c.starts == nullptr) {
            EXPECT_EQ(line, nullptr);
            continue;
        }
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(std::string(line).rfind(c.starts, 0), 0u) << line;
        EXPECT_NE(std::string(line).find("\nNote: Save states are not cross compatible"), std::string::npos);
        EXPECT_EQ(warn, c.warn);
    }
    LobbySnapshot empty{};
    empty.seat_count = 2;
    EXPECT_EQ(lobby_bios_line(empty, nullptr), nullptr);
}

TEST(LobbyRoom, SwapCountdownAndWhereTheAskerSits) {
    EXPECT_FALSE(lobby_swap_declining(10.0, 0.0));
    EXPECT_EQ(lobby_swap_countdown(10.0, 0.0), 0);
    EXPECT_EQ(lobby_swap_countdown(10.0, 40.0), 31);
    EXPECT_EQ(lobby_swap_countdown(39.5, 40.0), 1);
    EXPECT_FALSE(lobby_swap_declining(40.0, 40.0));
    LobbySnapshot snap{};
    EXPECT_EQ(lobby_swap_where(-1, snap), "");
    EXPECT_EQ(lobby_swap_where(2, snap), "They are in P3; you would move there.");
    snap.spectator_capacity = 2;
    snap.spectator_base = 8;
    EXPECT_EQ(lobby_swap_where(1, snap), "They are in P2; you would move there.");
    EXPECT_EQ(lobby_swap_where(9, snap),
              "They are watching from S2; you would move there and they would take your seat.");
}

TEST(LobbyRoom, LocalCardOffer) {
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    struct Case {
        int enabled;
        const char* path;
        bool inspected;
        std::uint16_t used;
        int card;
    } cases[] = {{0, "/cards/a.mcd", true, 1, 0},
                 {1, "", true, 0, 1},
                 {1, "/cards/a.mcd", false, 0, 1},
                 {1, "/cards/a.mcd", true, 4, 1},
                 {1, "/cards/a.mcd", true, 0, 0}};
    for (const Case& c : cases) {
        m->settings.memcard_enabled[0] = c.enabled;
        std::snprintf(m->settings.memcard_path[0], sizeof m->settings.memcard_path[0], "%s", c.path);
        m->memcard_inspected[0] = c.inspected;
        m->memcard_used_mask[0] = c.used;
        EXPECT_EQ(lobby_local_card(m), c.card) << c.enabled << c.path << c.inspected << c.used;
    }
}

// A room of two with an incoming swap request.
struct LobbyRoom {
    int in_lobby = 1;
    int incoming = 0;
    std::vector<int> responses;
    int pumps = 0;
};
LobbyRoom g_lobby_room;

class LobbyPage : public ::testing::Test {
protected:
    void SetUp() override {
        g_lobby_room = LobbyRoom{};
        np.is_host = [](void*) { return 0; };
        np.in_lobby = [](void*) { return g_lobby_room.in_lobby; };
        np.pump = [](void*) { ++g_lobby_room.pumps; };
        np.lobby_max_slots = [](void*) { return 2; };
        np.member_count = [](void*) { return 1; };
        np.member_get = [](void*, int, DoderoLauncherCNetplayMember* out) {
            *out = seat(0, "Hana", 1, 1, 1, 0);
            out->latency_ms = 40;
            return 1;
        };
        np.seat_swap_incoming = [](void*, char* name, std::uint64_t size, int* slot) {
            if (g_lobby_room.incoming == 0) return 0;
            std::snprintf(name, size, "%s", "Hana");
            *slot = 0;
            return 1;
        };
        np.seat_swap_respond = [](void*, int accept) {
            g_lobby_room.responses.push_back(accept);
            g_lobby_room.incoming = 0;
            return 0;
        };
        m = pm.model.get();
        pm.ready_disc();
        m->netplay = &np;
        m->netplay_available = true;
        m->view = 7;
    }
    void draw(float width) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, 780));
        ImGui::Begin("page");
        draw_lobby(m, ui.theme);
        ImGui::End();
    }
    PsxModel pm;
    LauncherModel* m = nullptr;
    DoderoLauncherCNetplayCallbacks np{};
    Headless ui{1400.0f, 800.0f};
};

TEST_F(LobbyPage, RowsShowTheSeatedAndTheOpenSeat) {
    ui.frame([&] { draw(1200.0f); });
    EXPECT_GT(g_lobby_room.pumps, 0);
    EXPECT_NE(ui.find(3, "Hana"), nullptr);
    EXPECT_NE(ui.find(3, "Open slot"), nullptr);
    EXPECT_NE(ui.find(3, "Waiting"), nullptr);
    EXPECT_NE(ui.find(3, "40 ms"), nullptr);
    EXPECT_NE(ui.find(3, "This build does not have lobby chat."), nullptr);
    g_lobby_room.in_lobby = 0;
    ui.frame([&] { draw(1200.0f); });
    EXPECT_NE(ui.find(3, "Leaving lobby\xE2\x80\xA6"), nullptr);
    EXPECT_EQ(ui.find(3, "Hana"), nullptr);
}

// The player's own view size is offered in the room too, only when the host
// has more than one.
TEST_F(LobbyPage, YourDisplayComboOnlyWithSeveralViewSizes) {
    static const char* const kViews[] = {"Native", "Wide"};
    m->netplay_view_names = kViews;
    for (int count : {0, 1, 2}) {
        m->netplay_view_count = count;
        ui.frame([&] { draw(1200.0f); });
        EXPECT_EQ(ui.find(0, "Your display") != nullptr, count > 1) << count;
    }
    m->netplay_view_names = nullptr;
    m->netplay_view_count = 0;
}

// The launcher follows the room: joining from any page shows the lobby and
// reads its settings anew; a room that goes away (closed by its host) takes
// its dialogs with it and returns to the room list.
TEST_F(LobbyPage, TheLauncherFollowsTheRoomAndItsDialogsCloseWithIt) {
    auto frame = [&] { ui.frame([&] { draw_ui(m, ui.theme, 1400.0f); }); };
    m->view = 0;
    m->lobby_settings_synced = true;
    frame();
    EXPECT_EQ(m->view, 7);
    EXPECT_FALSE(m->lobby_settings_synced);

    m->lobby_settings_open = true;
    m->lobby_mods_open = true;
    m->lobby_settings_synced = true;
    g_lobby_room.in_lobby = 0;
    frame();
    EXPECT_EQ(m->view, 3);
    EXPECT_FALSE(m->lobby_settings_open);
    EXPECT_FALSE(m->lobby_mods_open);
    EXPECT_FALSE(m->lobby_settings_synced);
}

TEST_F(LobbyPage, ChatSlotsBringTheChatPanelIntoTheSideColumn) {
    static int messages = 0;
    messages = 0;
    np.chat_send = [](void*, const char*) { return 0; };
    np.chat_count = [](void*) { return messages; };
    np.chat_get = [](void*, int, DoderoLauncherCNetplayChatMessage* out) {
        std::snprintf(out->name, sizeof out->name, "%s", "Hana");
        std::snprintf(out->text, sizeof out->text, "%s", "ready when you are");
        out->seq = 1;
        return 1;
    };
    ui.frame([&] { draw(1200.0f); });
    EXPECT_EQ(ui.find(3, "This build does not have lobby chat."), nullptr);
    EXPECT_NE(ui.find(3, "Say hello \xE2\x80\x94 everyone in the room sees this."), nullptr);
    messages = 1;
    ui.frame([&] { draw(1200.0f); });
    EXPECT_NE(ui.find(3, "ready when you are"), nullptr);
    EXPECT_EQ(m->lobby_chat_seen, 1u);
}

TEST_F(LobbyPage, SideColumnSitsBesideFromTheWideWidthOnAndBelowUnderIt) {
    // The content width is the window's less its padding; size the window so
    // the page sees 919 and 920.
    const float pad = 2.0f * ImGui::GetStyle().WindowPadding.x;
    ui.frame([&] { draw(920.0f + pad); });
    const ui_test::Probed* hana = ui.find(3, "Hana");
    const ui_test::Probed* chat = ui.find(3, "CHAT");
    ASSERT_TRUE(hana && chat);
    EXPECT_LT(chat->y, hana->y + 40.0f);  // beside the seats
    EXPECT_GT(chat->x, 500.0f);
    // The narrow seats column takes the height its content had last frame.
    ui.frame([&] { draw(919.0f + pad); });
    ui.frame([&] { draw(919.0f + pad); });
    hana = ui.find(3, "Hana");
    chat = ui.find(3, "CHAT");
    ASSERT_TRUE(hana && chat);
    EXPECT_GT(chat->y, hana->y);  // below them
    EXPECT_LT(chat->x, 100.0f);
}

TEST_F(LobbyPage, KeepMySeatDeclinesFurtherRequestsForThirtySeconds) {
    g_lobby_room.incoming = 1;
    auto frame = [&] { draw(1200.0f); };
    ui.frame(frame);
    ui.frame(frame);
    EXPECT_NE(ui.find(3, "Hana wants to swap seats with you."), nullptr);
    ASSERT_TRUE(ui.click(0, "Keep my seat", frame));
    ASSERT_EQ(g_lobby_room.responses.size(), 1u);
    EXPECT_EQ(g_lobby_room.responses[0], 0);
    ui.frame(frame);
    EXPECT_NE(ui.find(3, "Declining seat requests for another 30 s."), nullptr);
    g_lobby_room.incoming = 1;  // a new request is declined at once, without a dialog
    ui.frame(frame);
    ASSERT_EQ(g_lobby_room.responses.size(), 2u);
    EXPECT_EQ(g_lobby_room.responses[1], 0);
    EXPECT_EQ(ui.find(3, "Hana wants to swap seats with you."), nullptr);
}

// The glyph quads of the draw data inside a rectangle whose texture
// coordinates fall inside the glyph's.
int lobby_kick_glyph_quads(const ImFontGlyph* g, float x0, float y0, float x1, float y1) {
    if (g == nullptr) return 0;
    int corners = 0;
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; l < dd->CmdListsCount; ++l)
        for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
            if (v.pos.x >= x0 && v.pos.x <= x1 && v.pos.y >= y0 && v.pos.y <= y1 && v.uv.x >= g->U0 &&
                v.uv.x <= g->U1 && v.uv.y >= g->V0 && v.uv.y <= g->V1)
                ++corners;
    return corners / 4;
}

// The kick button's boot lies outside the font's 16-bit characters: it is
// drawn as the emoji atlas's sprite, never as the fallback "?", on the
// host's kick button and on the greyed cell of its own row.
TEST_F(LobbyPage, KickButtonDrawsTheBootFromTheEmojiAtlas) {
    static int kicked = -1;
    kicked = -1;
    np.is_host = [](void*) { return 1; };
    np.member_count = [](void*) { return 2; };
    np.member_get = [](void*, int i, DoderoLauncherCNetplayMember* out) {
        *out = i == 0 ? seat(0, "Hana", 1, 1, 1, 0) : seat(1, "Wren", 0, 1, 1, 0);
        out->is_local = i == 0;
        return 1;
    };
    np.kick_member = [](void*, int slot) {
        kicked = slot;
        return 0;
    };
    auto frame = [&] { draw(1200.0f); };
    // The first frame asks for the sprite; the atlas is built again with it,
    // as the launcher's loop does when the atlas changed.
    ui.frame(frame);
    apply_scale(ui.theme, 1.0f, "", "", "", "");
    ui.frame(frame);

    char boot[16];
    emoji_display("\xF0\x9F\xA5\xBE", boot, sizeof boot);
    ASSERT_EQ(std::strlen(boot), 3u) << "no colour emoji font drew the boot";
    const unsigned cp = ((boot[0] & 0x0Fu) << 12) | ((boot[1] & 0x3Fu) << 6) | (boot[2] & 0x3Fu);
    ASSERT_GE(cp, kEmojiSpriteBase);
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    const ImFontGlyph* sprite = font->FindGlyphNoFallback(static_cast<ImWchar>(cp));
    ASSERT_NE(sprite, nullptr) << "the atlas has no glyph for the boot's sprite";

    const ui_test::Probed* kick = ui.find(0, "##kick");
    ASSERT_NE(kick, nullptr);
    const float x1 = kick->x + kick->w, y1 = kick->y + kick->h;
    EXPECT_EQ(lobby_kick_glyph_quads(sprite, kick->x, kick->y, x1, y1), 1);
    EXPECT_EQ(lobby_kick_glyph_quads(font->FallbackGlyph, kick->x, kick->y, x1, y1), 0);
    // The host's own row shows the boot greyed out, the same sprite.
    EXPECT_EQ(lobby_kick_glyph_quads(sprite, 0.0f, 0.0f, 1400.0f, 800.0f), 2);

    ASSERT_TRUE(ui.click(0, "##kick", frame));
    EXPECT_EQ(kicked, 1);
}

}  // namespace

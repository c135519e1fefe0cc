// The lobby room's footer row: Leave Lobby, the room settings and mods
// buttons, and the host's PLAY with what still blocks it, or the guest's game
// copy picker or waiting note; and the picker for the player's copy of the game.

#include <cstdio>

#include "launcher_imgui_game.h"
#include "launcher_imgui_internal.h"
#include "launcher_imgui_lobby.h"
#include "launcher_imgui_pick.h"
#include "launcher_lobby.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

// Falls back to "ROM" when media_noun is null or empty, so the result can go straight into a %s.
const char* noun_or_rom(const LauncherModel* model) {
    return model->media_noun != nullptr && model->media_noun[0] != '\0' ? model->media_noun : "ROM";
}

}  // namespace

// The footer's guest button and the room page's "Game ROM needed" dialog both come here, so the
// title and the file patterns stay the same from either place. The title joins the translated
// "Select" with the noun, and snprintf cuts it to the 64-byte buffer if a translation runs long.
void lobby_pick_game_rom(LauncherModel* model) {
    if (model == nullptr) return;
    char title[64];
    std::snprintf(title, sizeof title, "%s %s", tr("Select"), noun_or_rom(model));
    int count = 0;
    const char* description = nullptr;
    const char* const* patterns = game_media_patterns(model, &count, &description);
    request_rom_picker(model, title, patterns, count, description, false);
}

void draw_lobby_footer(LauncherModel* model, const LauncherTheme& theme, float x, float y, float width) {
    if (model == nullptr || !model->netplay_available || model->netplay == nullptr) return;
    LobbySnapshot snap;
    np_lobby_snapshot(model, model->netplay, &snap);

    // The row is laid out by absolute screen position, not by ImGui's flow: this button is 150
    // wide and the next starts at x + 160, that one is 130 wide and the mods button starts at x +
    // 300, which leaves a gap of 10 each time. Changing one width means moving everything to its
    // right.
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.2f, 0.24f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
    bool leave = ui_button(tr("Leave Lobby"), ImVec2(150.0f, 46.0f));
    // The count must equal the four pushes above, and the pop has to come before the early return
    // below, or the red style would leak into the rest of the frame.
    ImGui::PopStyleColor(4);
    // snap was taken before the player left, so the rest of the row is skipped for this frame
    // instead of being drawn from a room already given up. The reset lets the game copy prompt
    // come up again in the next room.
    if (leave) {
        lobby_room_reset_prompts();
        lobby_leave(model);
        return;
    }

    ImGui::SetCursorScreenPos(ImVec2(x + 160.0f, y));
    if (ui_button(tr(snap.is_host ? "Settings" : "Room Info"), ImVec2(130.0f, 46.0f))) {
        model->lobby_settings_synced = false;
        model->lobby_settings_open = true;
    }
    ui_item_tooltip(snap.is_host ? "Room address, match settings, and the mod plan"
                                 : "Room address and the settings the host chose");
    // Without a mod provider the button is left out, and draw_lobby_mods_modal would refuse to
    // draw as well.
    if (model->mod_provider != nullptr) {
        ImGui::SetCursorScreenPos(ImVec2(x + 300.0f, y));
        if (ui_button(tr(snap.is_host ? "Mods" : "View Mods"), ImVec2(130.0f, 46.0f)))
            model->lobby_mods_open = true;
        ui_item_tooltip(snap.is_host ? "Pick the mods everyone in this lobby will run"
                                     : "See the mods the host has enabled for this lobby");
    }

    // The 210 is the width of both the PLAY and the select button, so either one ends exactly at
    // the row's right edge.
    const ImVec2 primary(x + width - 210.0f, y);
    ImGui::SetCursorScreenPos(primary);
    if (snap.is_host) {
        // A null blocker means the match can start. The same pointer decides the flag given to
        // neon_cta and supplies the tooltip, so the button's state and its explanation cannot
        // disagree.
        const char* blocker = lobby_play_blocker(snap);
        bool pressed = neon_cta("##lobby_play", tr("PLAY"), ImVec2(210.0f, 46.0f), blocker == nullptr, false);
        if (pressed) {
            lobby_start_match(model);
        } else if (blocker != nullptr) {
            ui_item_tooltip(blocker);
        }
    } else if (snap.cannot_launch) {
        char label[80];
        std::snprintf(label, sizeof label, "%s %s\xE2\x80\xA6", tr("Select"), noun_or_rom(model));
        if (neon_cta("##lobby_select_rom", label, ImVec2(210.0f, 46.0f), true, false))
            lobby_pick_game_rom(model);
        ui_item_tooltip("The match cannot start until you select your copy of the game.");
    } else {
        const char* note = tr("Waiting for the host to start\xE2\x80\xA6");
        // Centres the one-line note in the 46-high row: with a text line of 18 it starts (46 - 18)
        // / 2 = 14 below y.
        ImGui::SetCursorScreenPos(ImVec2(primary.x, y + (46.0f - ImGui::GetTextLineHeight()) * 0.5f));
        ui_text_colored(theme.text_dim, note);
    }
}

// The lobby room page (view 7): keeps the host's netplay service going,
// shows the seat tables with what the room agrees on (the second player's
// memory card, the BIOS, a spectating host), the chat column, and the room's
// dialogs: Lobby Settings, Swap seats?, Game ROM needed and Mod files needed.

#include <algorithm>
#include <cstdio>
#include <string>

#include "launcher_cards.h"
#include "launcher_imgui_chat.h"
#include "launcher_imgui_lobby.h"
#include "launcher_imgui_netplay.h"
#include "launcher_imgui_pick.h"
#include "launcher_lobby.h"
#include "launcher_model_queries.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

// Set by "Later" so that the prompt does not return every frame. Cleared once the game can be
// launched, and by lobby_room_reset_prompts.
bool s_lobby_rom_dismissed = false;
// Moment on ImGui's clock, in seconds, until which incoming swap requests are turned down without
// asking. The starting 0 lies in the past, so nothing is declined at first.
double s_swap_decline_until = 0.0;

using launcher_view_helpers::tr;

using launcher_model_queries::psx_profile;

// Draws the rows from first up to but not including last, so one view can be split over several
// tables while each row keeps its real seat index. The full set of views is passed on to every row
// as well as the table's own.
void seat_table(LauncherModel* model, const LauncherTheme& theme, const DoderoLauncherCNetplayCallbacks* np,
                const char* id, const LobbySeatView& view, int first, int last, const LobbySeatView* views,
                int view_count, bool is_host) {
    // An empty range draws no table, not even a header. That is the case for Console B in a
    // two-seat room, where both bounds are 2.
    if (last <= first) return;
    const ImGuiTableFlags flags =
        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
    // EndTable may be called only when BeginTable returned true, hence the return here.
    if (!ImGui::BeginTable(id, 6, flags)) return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32.0f);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40.0f);
    ImGui::TableSetupColumn(view.is_spectator ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100.0f);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72.0f);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56.0f);
    ImGui::TableHeadersRow();
    const float line = ImGui::GetTextLineHeight();
    for (int i = first; i < last; ++i)
        draw_lobby_seat_row(model, theme, np, view, i, views, view_count, is_host, line);
    ImGui::EndTable();
}

// The views built here point into snap's arrays, so they are valid only while the caller's
// snapshot lives. From top to bottom it draws the heading and status, the player tables, the notes
// on shared files, the spectators, and last the state of seat swaps with the host's hint.
void draw_seats(LauncherModel* model, const LauncherTheme& theme, const DoderoLauncherCNetplayCallbacks* np,
                const LobbySnapshot& snap) {
    void* u = np->user_data;
    LobbySeatView views[2];
    views[0] = {snap.seats, snap.seat_present, snap.seat_count, 0, false, "P"};
    int view_count = 1;
    // The second view is filled only when the room has spectator places. view_count tells the rest
    // of the function and the rows how many entries may be read.
    if (snap.spectator_capacity >= 1) {
        views[1] = {
            snap.spectators, snap.spectator_present, snap.spectator_capacity, snap.spectator_base, true, "S"};
        view_count = 2;
    }
    char line[96];
    ui_text_colored(theme.heading, tr("PLAYERS"));
    ImGui::SameLine();
    std::snprintf(line, sizeof line, "  %d / %d seated", snap.seated_count, snap.seat_count);
    ui_text_colored(theme.text_dim, line);
    if (model->lobby_status[0] != '\0') {
        ImGui::PushStyleColor(ImGuiCol_Text, th_vec(theme.warn));
        ui_text_wrapped(model->lobby_status);
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();

    if (snap.linked_consoles) {
        ui_text_colored(theme.accent, "PSX-Link lobby");
        ImGui::SameLine();
        ui_text_colored(theme.text_dim, " \xE2\x80\x94 two linked consoles, 2 players each");
        ui_text_colored(theme.text_dim, "Console A \xE2\x80\x94 Players 1 & 2");
        // Both consoles use the same player view and differ only in range, so the first row of
        // Console B is seat index 2, which is Player 3.
        seat_table(model, theme, np, "lobby_players_a", views[0], 0, 2, views, view_count, snap.is_host);
        ImGui::Spacing();
        ui_text_colored(theme.text_dim, "Console B \xE2\x80\x94 Players 3 & 4");
        // Stops at the seats the room really has: with three seats the range is 2 to 3, a single
        // row. More than four are never shown here.
        seat_table(model, theme, np, "lobby_players_b", views[0], 2, std::min(snap.seat_count, 4), views,
                   view_count, snap.is_host);
        // Console B counts as empty when the room has no third seat, or when seat 2 is vacant and
        // seat 3 is either vacant or does not exist. With four seats and only index 3 taken, the
        // line is not shown.
        if (snap.seat_count < 3 || (!snap.seat_present[2] && (snap.seat_count == 3 || !snap.seat_present[3])))
            ui_text_colored(
                theme.text_dim,
                "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
    } else {
        if (view_count == 2) ui_text_colored(theme.text_dim, tr("Players"));
        seat_table(model, theme, np, "lobby_players", views[0], 0, snap.seat_count, views, view_count,
                   snap.is_host);
    }

    // A build without this callback is treated as one that allows guest cards.
    bool guest_cards = np->guest_memcard_get == nullptr || np->guest_memcard_get(u) != 0;
    const DoderoLauncherCNetplayMember& p2 = snap.seats[1];
    // Every condition must hold before the line promises a shared card: a second seat that is
    // taken, a PlayStation game, a build that can offer cards, a player who has a card and shares
    // it, and a room that accepts it. The seat checks come before p2's fields are read, so a
    // vacant seat's data is not used.
    if (snap.seat_count > 1 && psx_profile(model) && np->memcard_offer_set != nullptr &&
        snap.seat_present[1] && p2.memcard_present != 0 && p2.has_card != 0 && p2.share != 0 && guest_cards) {
        std::string text = std::string("P2 (") + p2.name +
                           ") brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.";
        ui_text_colored(theme.text_dim, text.c_str());
    }

    if (view_count == 2) {
        ImGui::Spacing();
        ui_text_colored(theme.text_dim, tr("Spectators"));
        seat_table(model, theme, np, "lobby_spectators", views[1], 0, snap.spectator_capacity, views,
                   view_count, snap.is_host);
        bool host_watching = false;
        // The host may sit in any spectator place, so all of them are searched and vacant ones are
        // ignored.
        for (int i = 0; i < snap.spectator_capacity; ++i)
            host_watching = host_watching || (snap.spectator_present[i] && snap.spectators[i].is_host != 0);
        if (host_watching) {
            ImGui::PushStyleColor(ImGuiCol_Text, th_vec(theme.text_dim));
            ui_text_wrapped(snap.is_host
                                ? "You are hosting from the spectator table: you keep save states and the "
                                  "host controls; your controller is not in the game."
                                : "The host is spectating and still runs the match.");
            ImGui::PopStyleColor();
        }
    }

    bool warn = false;
    // lobby_bios_line returns null when there is nothing to say, and sets warn to choose between
    // the warning and the ok colour.
    const char* bios = psx_profile(model) ? lobby_bios_line(snap, &warn) : nullptr;
    if (bios != nullptr) {
        ImGui::Spacing();
        ImGui::PushStyleColor(ImGuiCol_Text, th_vec(warn ? theme.warn : theme.ok));
        ui_text_wrapped(bios);
        ImGui::PopStyleColor();
    }

    if (np->seat_swap_outgoing != nullptr) {
        // Of the answers handled here, 1 means still waiting, -1 means refused and stays on screen
        // until the player presses OK, and 2 is cleared at once with no message. Other values draw
        // nothing.
        int outgoing = np->seat_swap_outgoing(u);
        if (outgoing == 1) {
            ui_text_colored(theme.text_dim,
                            "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
        } else if (outgoing == -1) {
            ui_text_colored(theme.warn, "That player kept their seat.");
            ImGui::SameLine();
            if (ImGui::SmallButton("OK##swapres") && np->seat_swap_clear != nullptr) np->seat_swap_clear(u);
        } else if (outgoing == 2 && np->seat_swap_clear != nullptr) {
            np->seat_swap_clear(u);
        }
    }
    // Works from the same deadline that draw_swap_modal uses to decline requests, so the player
    // can see why none come up. Without time left the line is not drawn.
    int left = lobby_swap_countdown(ImGui::GetTime(), s_swap_decline_until);
    if (left > 0) {
        std::snprintf(line, sizeof line, "Declining seat requests for another %d s.", left);
        ui_text_colored(theme.text_dim, line);
    }
    if (snap.is_host && (np->move_member != nullptr || np->kick_member != nullptr)) {
        ImGui::Spacing();
        ui_text_colored(theme.text_dim, snap.spectator_capacity > 0
                                            ? "Drag a row to move a player; drag between the tables to move "
                                              "somebody in or out of play."
                                            : "Drag a row to move a player to another seat.");
    }
}

// The room chat column: the chat panel over the room chat slots, or a line
// saying that this build has no lobby chat.
void draw_lobby_chat_column(LauncherModel* model, const LauncherTheme& theme,
                            const DoderoLauncherCNetplayCallbacks* np) {
    // All three callbacks are needed, because the panel is handed all of them together.
    if (np->chat_send && np->chat_count && np->chat_get) {
        const ChatPanelIo io{np->user_data, np->chat_send, np->chat_count, np->chat_get};
        // The typed text, the seen mark and the refocus flag are kept in the model, so they last
        // from one frame to the next while io is rebuilt for each call.
        draw_chat_panel(model, theme, io, "lobby_chat", "CHAT", "Say hello \xE2\x80\x94 everyone in the room sees this.",
                        "Message the lobby\xE2\x80\xA6", "Chat is not available in this room.", model->lobby_chat_input,
                        &model->lobby_chat_seen, &model->lobby_chat_refocus);
        return;
    }
    ui_text_colored(theme.heading, tr("CHAT"));
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Text, th_vec(theme.text_dim));
    ui_text_wrapped("This build does not have lobby chat.");
    ImGui::PopStyleColor();
}

// Polls for a request each frame, opens the question when there is one, and sends back 1 to swap
// or 0 to keep the seat.
void draw_swap_modal(const DoderoLauncherCNetplayCallbacks* np, const LobbySnapshot& snap) {
    if (np->seat_swap_incoming == nullptr) return;
    void* u = np->user_data;
    char name[64] = "";
    int slot = -1;
    if (np->seat_swap_incoming(u, name, sizeof name, &slot) != 0) {
        // After a refusal, further requests are answered with 0 straight away and no dialog, until
        // the deadline passes.
        if (lobby_swap_declining(ImGui::GetTime(), s_swap_decline_until)) {
            if (np->seat_swap_respond != nullptr) np->seat_swap_respond(u, 0);
            return;
        }
        if (!ImGui::IsPopupOpen("Swap seats?") && !g_picker.open) ImGui::OpenPopup("Swap seats?");
    }
    if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    std::string ask =
        std::string(name[0] != '\0' ? name : "Another player") + " wants to swap seats with you.";
    ui_text(ask.c_str());
    std::string where = lobby_swap_where(slot, snap);
    if (!where.empty()) ui_text_colored(g_th->text_dim, where.c_str());
    if (ui_button(tr("Swap"), ImVec2(120.0f, 0.0f))) {
        if (np->seat_swap_respond != nullptr) np->seat_swap_respond(u, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ui_button(tr("Keep my seat"), ImVec2(140.0f, 0.0f))) {
        if (np->seat_swap_respond != nullptr) np->seat_swap_respond(u, 0);
        // The quiet period counts from this click: a refusal at 100 s lasts until 100 plus
        // kLobbySwapDeclineSeconds. Accepting does not start one.
        s_swap_decline_until = ImGui::GetTime() + kLobbySwapDeclineSeconds;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Follows snap.cannot_launch: while it is set the prompt opens by itself unless dismissed, and
// when it clears the prompt closes by itself.
void draw_rom_modal(LauncherModel* model, const LauncherTheme& theme, const LobbySnapshot& snap) {
    const char* id = "Game ROM needed";
    if (!snap.cannot_launch) {
        // Forgetting the dismissal here means the player is asked again if the game copy stops
        // being usable later in the same room.
        s_lobby_rom_dismissed = false;
        // ImGui can close a popup only from inside it, so the dialog is begun just to be closed.
        // When it is not open, begin returns false and end must not be called.
        if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    // Waits while the file picker is open, so the prompt does not open over it. If the player
    // closes the picker without a usable copy, the prompt comes back.
    if (!s_lobby_rom_dismissed && !g_picker.open && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const char* title = model->title != nullptr && model->title[0] != '\0' ? model->title : "this game";
    const char* noun =
        model->media_noun != nullptr && model->media_noun[0] != '\0' ? model->media_noun : "ROM";
    char text[320];
    std::snprintf(
        text, sizeof text,
        "Every player runs the match from their own copy of %s. Select your %s so the match can start.",
        title, noun);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
    ui_text(text);
    // A copy is loaded and yet the game cannot be launched, so the dialog names the file to tell
    // the player which one was turned down.
    if (model->rom_loaded && model->rom_file_name[0] != '\0') {
        ImGui::Spacing();
        std::snprintf(text, sizeof text, "%s is not a recognized copy of %s.", model->rom_file_name, title);
        ui_text_colored(theme.warn, text);
    }
    ImGui::PopTextWrapPos();
    // The buffer can be used again because the texts before it have already been drawn.
    std::snprintf(text, sizeof text, "%s %s\xE2\x80\xA6", tr("Select"), noun);
    if (ui_button(text, ImVec2(180.0f, 0.0f))) lobby_pick_game_rom(model);
    ImGui::SameLine();
    if (ui_button(tr("Later"), ImVec2(120.0f, 0.0f))) {
        s_lobby_rom_dismissed = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace

// Called by the footer when the player leaves, since the flag belongs to this file and would
// otherwise carry "Later" over into the next room.
void lobby_room_reset_prompts() { s_lobby_rom_dismissed = false; }

// The order matters: the service is pumped and told about the local card and game first, then the
// launch and room state are read, and only then is the page drawn. Every part of the page gets the
// same netplay table, already checked for null here.
void draw_lobby(LauncherModel* model, const LauncherTheme& theme) {
    if (model == nullptr || !model->netplay_available || model->netplay == nullptr) return;
    const DoderoLauncherCNetplayCallbacks* np = model->netplay;
    void* u = np->user_data;
    np_display_combo(model);
    // Comes before the launch, membership and snapshot reads below, so that they see what this
    // pump brought in and not the state of the frame before.
    np_pump_once(np);
    // Host errors reach the status line through the netplay page's error intake.
    if (np->memcard_offer_set != nullptr && psx_profile(model))
        np->memcard_offer_set(u, lobby_local_card(model), -1);
    // Reported on every frame, so a copy picked or lost while in the room reaches the netplay side
    // without a separate event.
    if (np->can_launch_changed != nullptr)
        np->can_launch_changed(u, launcher_model_can_launch(model) ? 1 : 0);
    // A launch the host announced is taken by the netplay page's launch.
    if (np->launch_pending != nullptr && np->launch_pending(u) != 0) model->lobby_launch_ready = true;
    // A build without the in_lobby callback relies on the model's own lan_room flag. Outside a
    // room only the leaving note is drawn, and no snapshot is taken.
    bool in_room = np->in_lobby != nullptr ? np->in_lobby(u) != 0 : model->lan_room;
    if (!in_room) {
        ui_text_colored(theme.text_dim, "Leaving lobby\xE2\x80\xA6");
        return;
    }

    // Taken once per frame and shared by the seats and dialogs that take it, so they agree on who
    // is host and who is seated.
    LobbySnapshot snap;
    np_lobby_snapshot(model, np, &snap);
    // In the wide layout the chat has a fixed 380 and the gap is 20, and the seats take the rest:
    // a width of 1200 gives them 800. A narrower page stacks the two at full width, with the chat
    // 320 high under the seats. The 380 and 20 appear again below and must be changed together.
    const float w = ImGui::GetContentRegionAvail().x;
    const bool wide = w >= kLobbyWideWidth;
    if (wide) {
        begin_container("lobby_seats", ImVec2(w - 380.0f - 20.0f, 0.0f), false, 0);
    } else {
        begin_container("lobby_seats", ImVec2(w, 0.0f), false, 0, true);
    }
    draw_seats(model, theme, np, snap);
    end_container();
    if (wide) {
        ImGui::SameLine(0.0f, 20.0f);
        begin_container("lobby_side", ImVec2(380.0f, 0.0f), false, 0);
    } else {
        ImGui::Dummy(ImVec2(0.0f, 12.0f));
        begin_container("lobby_side", ImVec2(w, 320.0f), false, 0);
    }
    draw_lobby_chat_column(model, theme, np);
    end_container();

    // The dialogs are drawn after both containers have ended, so their popups belong to the page
    // and not to one of its columns.
    draw_lobby_settings_modal(model, theme);
    draw_swap_modal(np, snap);
    draw_rom_modal(model, theme, snap);
    // The early return keeps the mod files popup from being opened while the Lobby Mods dialog is
    // up.
    if (model->lobby_mods_open) {
        draw_lobby_mods_modal(model, theme, snap);
        return;
    }
    // Held back until the player has a usable game copy, so the question about the game comes
    // before the one about mod files.
    if (!snap.cannot_launch) draw_lobby_mod_files_popup(model, theme, np, snap.is_host);
}

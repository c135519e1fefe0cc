// The netplay page: asks for the room list of the chosen mode, shows the
// rooms with their seats, spectators and latency, the players online and
// the server chat (online mode only), and takes the host's errors and a
// started match every frame.

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dodero_moderation.h"
#include "launcher_imgui_chat.h"
#include "launcher_imgui_internal.h"
#include "launcher_imgui_netplay.h"
#include "launcher_model_internal.h"
#include "launcher_netplay_table.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

// Draws the netplay screen from a table of host callbacks, several of which may be null, and keeps
// its own state in the launcher model. In each frame draw_netplay requests a list if none was
// requested, pumps the host, takes its error and a pending launch, settles the status line and
// only then lays out the page, so everything is drawn after the pump. Rooms and players are copied
// out by index every frame, and the model remembers just the index of the selected room. That
// index is set before np_join_selected is called.
constexpr float kSidePanelWidth = 300.0f;
// Narrowest page that still gets the side panel. At exactly 880 the room list keeps 880 - 300 - 20
// = 560 pixels.
constexpr float kSidePanelMinWidth = 880.0f;
constexpr float kChatHeight = 230.0f;
constexpr float kRowHeight = 32.0f;
constexpr float kOnlineRowHeight = 26.0f;

// Compares the first ten bytes only and minds case, so whatever follows "Connecting" does not
// matter.
bool starts_connecting(const char* status) { return std::strncmp(status, "Connecting", 10) == 0; }

// Moves the cursor down by half the height the text leaves free: a 16 pixel line in a 32 pixel row
// starts 8 pixels lower. Call it after entering the cell, because it works from the current cursor
// position.
void centred_text(float row_h) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (row_h - ImGui::GetTextLineHeight()) * 0.5f);
}

// Draws one room. When the host has no room for the index, it returns before a table row or an ID
// is pushed, so the ImGui stacks stay balanced.
void room_row(LauncherModel* m, const LauncherTheme& th, const DoderoLauncherCNetplayCallbacks* np, int i,
              bool disc_ok) {
    DoderoLauncherCNetplayLobby room;
    // Fields the host does not fill then read as zero or as empty text.
    std::memset(&room, 0, sizeof room);
    if (np->list_get == nullptr || np->list_get(np->user_data, i, &room) == 0) return;
    // The last byte is forced to zero so that a name or country filling its whole array still
    // ends.
    room.name[sizeof room.name - 1] = room.country[sizeof room.country - 1] = '\0';
    ImGui::TableNextRow(0, kRowHeight);
    ImGui::TableNextColumn();
    // Each row uses the same widget labels, so the index is what keeps their ImGui IDs apart.
    ImGui::PushID(i);
    const float top = ImGui::GetCursorPosY();
    // The selectable is laid down first across all columns, and the cursor then returns to the top
    // so the cells are drawn over it. Without the overlap flag it would keep the mouse from the
    // Join button that lies on it.
    if (ImGui::Selectable("##lobby_row", i == m->room_selected,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                              ImGuiSelectableFlags_AllowItemOverlap,
                          ImVec2(0.0f, kRowHeight))) {
        m->room_selected = i;
        m->lobby_status[0] = '\0';
        // The double-click flag makes the selectable report the second click as well, so the row
        // is already selected when the join starts.
        if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
    }
    ImGui::SetCursorPosY(top);
    centred_text(kRowHeight);
    np_draw_country_flag(th, room.country);
    // A locked room of kind 1 named "Room A" reads "Room A  [PSX-Link] [locked]"; an unlocked room
    // of another kind gets no suffix.
    const char* suffix = room.kind == 1 ? (room.locked != 0 ? "  [PSX-Link] [locked]" : "  [PSX-Link]")
                                        : (room.locked != 0 ? "  [locked]" : "");
    char text[96];
    std::snprintf(text, sizeof text, "%s%s", room.name[0] != '\0' ? room.name : tr("Unnamed lobby"), suffix);
    char shown[96];
    emoji_display(text, shown, sizeof shown);
    ui_text(shown);

    ImGui::TableNextColumn();
    centred_text(kRowHeight);
    std::snprintf(text, sizeof text, "%d/%d", room.players, room.max_players);
    ui_text(text);

    ImGui::TableNextColumn();
    centred_text(kRowHeight);
    // Both conditions must hold: a room that allows spectators but has zero places for them shows
    // "No" rather than "0/0".
    if (room.allow_spectators != 0 && room.max_spectators > 0) {
        std::snprintf(text, sizeof text, "%d/%d", room.spectators, room.max_spectators);
        ui_text(text);
    } else {
        ui_text_colored(th.text_dim, tr("No"));
    }

    ImGui::TableNextColumn();
    centred_text(kRowHeight);
    // A negative latency has no number to show and gets a dash. A value of 45 reads "45 ms", or a
    // dimmed "~45 ms" when it is estimated.
    if (room.latency_ms < 0) {
        ui_text_colored(th.text_dim, "\xE2\x80\x94");
    } else {
        std::snprintf(text, sizeof text, room.latency_estimated != 0 ? "~%d ms" : "%d ms", room.latency_ms);
        if (room.latency_estimated != 0)
            ui_text_colored(th.text_dim, text);
        else
            ui_text(text);
    }

    ImGui::TableNextColumn();
    const float cell_w = ImGui::GetContentRegionAvail().x;
    // The offset of 4 centres the 24 pixel button in the 32 pixel row. Across, 80 free pixels give
    // a shift of (80 - 64) / 2 = 8, and a cell narrower than the button gives none.
    ImGui::SetCursorPosY(top + 4.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (cell_w - 64.0f) * 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x,
                                                           (24.0f - ImGui::GetTextLineHeight()) * 0.5f));
    const bool join = ui_button(tr("Join"), ImVec2(64.0f, 24.0f), disc_ok);
    ImGui::PopStyleVar();
    if (join) {
        // The row is selected here too, since a click on the button does not run the selectable's
        // branch above.
        m->room_selected = i;
        m->lobby_status[0] = '\0';
        // The disc is checked again at the click, because disc_ok was read once before the rows
        // were drawn. The check's own message is preferred to the general one.
        if (!launcher_model_netplay_disc_ok(m)) {
            lm_copy(m->lobby_status, m->disc_check.message[0] != '\0'
                                         ? m->disc_check.message
                                         : tr("Mount the supported .cue dump before joining."));
        } else {
            np_join_selected(m);
        }
    }
    ImGui::PopID();
}

void room_list(LauncherModel* m, const LauncherTheme& th, const DoderoLauncherCNetplayCallbacks* np, bool lan,
               ImVec2 size) {
    void* u = np->user_data;
    begin_container("netplay_lobbies", size, false, 0);
    ui_text_colored(th.heading, tr("LOBBIES"));
    if (m->lobby_status[0] != '\0') ui_text_colored(th.warn, m->lobby_status);
    ImGui::Spacing();
    // Blocks and scope are handed to the host before the count is read, so the count and the rows
    // fetched by index are asked for under the same settings. Scope 1 is LAN, 2 is online.
    np_push_blocks(m);
    if (np->list_scope_set != nullptr) np->list_scope_set(u, lan ? 1 : 2);
    // A missing callback or a negative count becomes zero and leads to the row for an empty list.
    const int count = np->list_count != nullptr ? std::max(0, np->list_count(u)) : 0;
    const bool disc_ok = launcher_model_netplay_disc_ok(m);
    // Pushed before the table and popped after it, whether or not BeginTable succeeds; EndTable
    // may only be called when it did.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14.0f, 3.0f));
    if (ImGui::BeginTable(
            "netplay_lobby_table", 5,
            ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn(tr("Lobby"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn(tr("Players"), ImGuiTableColumnFlags_WidthFixed, 64.0f);
        ImGui::TableSetupColumn(tr("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82.0f);
        ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 64.0f);
        ImGui::TableSetupColumn(tr("Join"), ImGuiTableColumnFlags_WidthFixed, 80.0f);
        ImGui::TableHeadersRow();
        if (count == 0) {
            ImGui::TableNextRow(0, kRowHeight);
            ImGui::TableNextColumn();
            centred_text(kRowHeight);
            ui_text(tr("No lobbies yet - host one."));
        }
        for (int i = 0; i < count; ++i) room_row(m, th, np, i, disc_ok);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    end_container();
}

// Calls online_count and online_get without a null test, so the caller must have checked both, as
// draw_netplay does through its side flag.
void online_panel(LauncherModel* m, const LauncherTheme& th, const DoderoLauncherCNetplayCallbacks* np,
                  float height) {
    void* u = np->user_data;
    begin_container("netplay_online", ImVec2(kSidePanelWidth, height), false, 0);
    ui_text_colored(th.heading, tr("PLAYERS ONLINE"));
    const int count = std::max(0, np->online_count(u));
    char text[96];
    std::snprintf(text, sizeof text, "%d", count);
    ImGui::SameLine();
    ui_text_colored(th.text_dim, text);
    ui_item_tooltip(tr("Players on the lobby server for this game."));
    ImGui::Spacing();
    if (count == 0) {
        ui_text_colored(th.text_dim, tr("Nobody else is online for this game."));
        // The container has to be closed on this early return as well.
        end_container();
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 3.0f));
    if (ImGui::BeginTable("netplay_online_table", 2,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn(tr("Where"), ImGuiTableColumnFlags_WidthFixed, 72.0f);
        for (int i = 0; i < count; ++i) {
            DoderoLauncherCNetplayOnlinePlayer p;
            std::memset(&p, 0, sizeof p);
            // Both skips come before PushID, so they leave nothing to pop. The index stays the
            // host's own, with gaps where players are left out.
            if (np->online_get(u, i, &p) == 0) continue;
            p.name[sizeof p.name - 1] = p.account[sizeof p.account - 1] = '\0';
            p.country[sizeof p.country - 1] = p.lobby_name[sizeof p.lobby_name - 1] = '\0';
            // Blocked players are hidden; this player is always listed.
            if (p.is_self == 0 && dodero_moderation_is_blocked(p.account) != 0) continue;
            ImGui::PushID(i);
            ImGui::TableNextRow(0, kOnlineRowHeight);
            ImGui::TableNextColumn();
            centred_text(kOnlineRowHeight);
            np_draw_country_flag(th, p.country);
            emoji_display(p.name[0] != '\0' ? p.name : tr("Player"), text, sizeof text);
            if (p.is_self != 0) {
                ui_text_colored(th.heading, text);
                ImGui::SameLine(0.0f, 4.0f);
                ui_text_colored(th.text_dim, tr("(you)"));
            } else {
                ui_text(text);
                np_player_menu(m, th, p.account, p.name, nullptr);
                if (dodero_moderation_is_ignored(p.account) != 0) {
                    ImGui::SameLine(0.0f, 4.0f);
                    ui_text_colored(th.text_dim, tr("(ignored)"));
                }
            }
            ImGui::TableNextColumn();
            centred_text(kOnlineRowHeight);
            if (p.in_lobby != 0) {
                if (p.hosting != 0)
                    ui_text_colored(th.ok, tr("Hosting"));
                else
                    ui_text_colored(th.text, tr("In lobby"));
                // The lobby name is shown as a tooltip, so the narrow column only has to hold the
                // state.
                if (p.lobby_name[0] != '\0') {
                    emoji_display(p.lobby_name, text, sizeof text);
                    ui_item_tooltip(text);
                }
            } else {
                ui_text_colored(th.text_dim, tr("Browsing"));
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    end_container();
}

}  // namespace

// Handles errors and a ready launch without drawing or pumping. It relies on the model's
// lobby_launch_ready flag, whereas draw_netplay asks the host's launch_pending.
void np_lobby_intake(LauncherModel* m) {
    if (m == nullptr || !m->netplay_available || m->netplay == nullptr) return;
    np_ingest_last_error(m, m->netplay);
    if (m->lobby_launch_ready) np_try_launch(m);
}

// Shows nothing unless there are at least two views to choose from.
void np_display_combo(LauncherModel* m) {
    if (m->netplay_view_names == nullptr || m->netplay_view_count <= 1) return;
    const int count = m->netplay_view_count;
    // The clamp protects the array access below: a stored view of 5 with three names previews
    // index 2. The stored value itself changes only when an entry is picked.
    const int current = std::clamp(static_cast<int>(m->netplay_view), 0, count - 1);
    const char* preview = m->netplay_view_names[current] != nullptr ? m->netplay_view_names[current] : "";
    ImGui::SetNextItemWidth(200.0f);
    const bool open = ImGui::BeginCombo(tr("Your display##netplay_view"), preview);
    ui_probe_item(0, "Your display", true);
    if (open) {
        for (int i = 0; i < count; ++i) {
            // Null names are left out of the list, but the picked value remains an index into the
            // full name array.
            if (m->netplay_view_names[i] == nullptr) continue;
            if (ImGui::Selectable(m->netplay_view_names[i], i == current)) m->netplay_view = i;
        }
        ImGui::EndCombo();
    }
    ui_item_tooltip(tr("Only changes your view. Other players can use a different size."));
    ImGui::Spacing();
}

void draw_netplay(LauncherModel* m, const LauncherTheme& th) {
    if (m == nullptr || !m->netplay_available || m->netplay == nullptr) return;
    const DoderoLauncherCNetplayCallbacks* np = m->netplay;
    void* u = np->user_data;
    const bool lan = m->netplay_mode == 1;

    np_display_combo(m);
    np_network_settings_first_use(m);
    if (np_effective_name(m)[0] == '\0' && !m->name_modal_open && !m->name_prompted) {
        // Set before the dialog opens, so closing it without a name does not bring it back in the
        // next frame.
        m->name_prompted = true;
        np_open_name_modal(m);
    }
    // Runs until the flag is set, which this function does only for LAN; the online branch leaves
    // it to np_connect_and_list.
    if (!m->lobby_list_requested) {
        if (lan) {
            if (np->list_scope_set != nullptr) np->list_scope_set(u, 1);
            if (np->request_list != nullptr) np->request_list(u);
            m->lobby_list_requested = true;
            m->lobby_status[0] = '\0';
        } else {
            np_connect_and_list(m);
        }
        // An index into the earlier list means nothing in the new one, so the selection is
        // dropped.
        m->room_selected = -1;
    }
    np_pump_once(np);
    np_ingest_last_error(m, np);
    if (np->launch_pending != nullptr && np->launch_pending(u) != 0) np_try_launch(m);

    const bool connected = np->connected != nullptr && np->connected(u) != 0;
    // Only a "Connecting" status is cleared or replaced here, so other messages, such as a host
    // error, survive. Once replaced by the failure text, it no longer matches in later frames.
    if (connected) {
        if (starts_connecting(m->lobby_status)) m->lobby_status[0] = '\0';
    } else {
        const bool under_way = np->connecting != nullptr && np->connecting(u) != 0;
        if (!under_way && m->lobby_list_requested && starts_connecting(m->lobby_status))
            lm_copy(m->lobby_status, tr("Could not reach lobby server."));
    }

    const float w = ImGui::GetContentRegionAvail().x;
    if (lan) {
        room_list(m, th, np, true, ImVec2(w, 0.0f));
        return;
    }
    const bool side = np->online_count != nullptr && np->online_get != nullptr && w >= kSidePanelMinWidth;
    const bool chat = np->server_chat_send != nullptr && np->server_chat_count != nullptr &&
                      np->server_chat_get != nullptr && connected;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float gap = std::max(10.0f, 2.0f * spacing);
    const float h = ImGui::GetContentRegionAvail().y;
    // With h = 600 and an item spacing of 4, the gap is 10 and the list gets 600 - 230 - 10 - 2 =
    // 358. At 430 or less no height is reserved for the chat and 0 is passed.
    const float list_h = chat && h > 430.0f ? h - kChatHeight - gap - 2.0f : 0.0f;
    const float list_w = side ? w - kSidePanelWidth - 20.0f : w;
    room_list(m, th, np, false, ImVec2(list_w, list_h));
    if (side) {
        ImGui::SameLine(0.0f, 20.0f);
        online_panel(m, th, np, list_h);
    }
    if (!chat) return;
    // ImGui adds its item spacing before and after the dummy, so only the rest of the gap is
    // needed: with a spacing of 4, 4 + 2 + 4 = 10.
    ImGui::Dummy(ImVec2(0.0f, std::max(0.0f, gap - 2.0f * spacing)));
    begin_container("netplay_server_chat", ImVec2(w, kChatHeight), false, 0);
    // The draft text, seen marker and refocus flag live in the model, which carries them from
    // frame to frame.
    const ChatPanelIo io{u, np->server_chat_send, np->server_chat_count, np->server_chat_get};
    draw_chat_panel(
        m, th, io, "server_chat", tr("SERVER CHAT"),
        tr("Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while "
           "you are here."),
        tr("Message everyone playing this game\xE2\x80\xA6"), tr("Server chat is not available right now."),
        m->server_chat_input, &m->server_chat_seen, &m->server_chat_refocus);
    end_container();
}

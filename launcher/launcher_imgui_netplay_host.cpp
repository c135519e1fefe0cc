// The Host Lobby dialog: the room's name, lobby type and seats, spectators,
// the advertised address and port (kept in the network settings file),
// the password, and Create Lobby with its port checks; and the local
// address list it offers.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_cards.h"
#include "launcher_imgui_internal.h"
#include "launcher_imgui_netplay.h"
#include "launcher_model_internal.h"
#include "launcher_model_queries.h"
#include "launcher_netplay_table.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

// Draws the dialog for opening a room and carries out the creation when its button is pressed.
// Field edits go straight into the launcher model, so each frame redraws from it and create_lobby
// reads the same values. The address list is built by np_refresh_host_ip, which leaves host_ip on
// a listed entry or on a placeholder that keeps the create button disabled. Creation checks name,
// disc and port before asking the host callbacks for a room, and stores the network settings once
// the room stands. This buffer carries the reason for a refusal from create_lobby to the bottom of
// the dialog; it is emptied on success, on cancel and while the dialog is not shown.
char s_create_status[160];

using launcher_model_queries::netplay_of;

// Accepts one to five digits with a value from 1 to 65535. The length limit also keeps the sum
// small: the largest value reached is 99999, so v cannot overflow. "65536" and "0" fail on range,
// "80a" fails on its last character, and "00080" passes as 80.
bool port_text_ok(const char* text) {
    if (text[0] == '\0' || std::strlen(text) > 5) return false;
    long v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
    }
    return v >= 1 && v <= 65535;
}

// The format is translated first and then given one string argument, so a translation must keep
// the same placeholder. Texts without a placeholder ignore the value. Longer results are cut to
// the buffer.
void status(const char* format, const char* value = "") {
    std::snprintf(s_create_status, sizeof s_create_status, tr(format), value);
}

void port_refused(bool lan, const char* port) {
    status(lan ? "Port %s is already in use. Choose a different port for this LAN lobby."
               : "No free UDP port near %s. Try again.",
           port);
}

void create_lobby(LauncherModel* m, const DoderoLauncherCNetplayCallbacks* np) {
    void* u = np != nullptr ? np->user_data : nullptr;
    // A refused name is reported beside the name field through host_name_error, not in the status
    // line. An empty name skips the check because a default name is used further down.
    if (np != nullptr && np->name_refused != nullptr && m->lobby_room_name[0] != '\0' &&
        np->name_refused(u, m->lobby_room_name) != 0) {
        lm_copy(m->host_name_error, tr("That lobby name can't be used. Please rename the lobby."));
        return;
    }
    if (!launcher_model_netplay_disc_ok(m)) {
        // The disc message is passed as an argument to "%s", so a percent sign inside it is
        // printed as it is. With no message the fixed text is used and the empty argument is
        // ignored.
        status(m->disc_check.message[0] != '\0' ? "%s" : "Disc TOC not valid for netplay.",
               m->disc_check.message);
        return;
    }
    if (np == nullptr || np->create == nullptr) return;
    // An online room needs the server connection, so it is requested before the room is created;
    // whether it really stands is tested after create returns.
    if (!m->host_lan) np_connect_and_list(m);
    const char* port = m->lan_port_text[0] != '\0' ? m->lan_port_text : "7777";
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "%s:%s", m->host_ip[0] != '\0' ? m->host_ip : "127.0.0.1", port);
    const int p = launcher_endpoint_port(endpoint);
    // An online room may move to another port: if 7777 is taken and the search returns 7778, the
    // endpoint is rewritten to end in 7778. A LAN room keeps the port that was entered or is
    // refused.
    if (!m->host_lan) {
        const int f = launcher_udp_find_free_port(p, 32);
        if (f < 0 || (f != p && launcher_endpoint_set_port(endpoint, sizeof endpoint, f) == 0)) {
            port_refused(false, port);
            return;
        }
    } else if (!launcher_udp_port_available(p)) {
        port_refused(true, port);
        return;
    }
    const char* name = m->lobby_room_name[0] != '\0' ? m->lobby_room_name : "Netplay Lobby";
    // The wish is first brought into 2 to 8 and then cut to what the current mode allows: 6 seats
    // with a limit of 2 gives 2.
    m->max_players = std::min(std::clamp<int>(m->max_players, 2, 8),
                              launcher_model_netplay_room_max_players(m, m->host_lan ? 1 : 0));
    // These choices are handed over before create, so the host already has them when the room
    // opens. Each callback is optional and is skipped when null.
    if (np->rollback_set != nullptr) np->rollback_set(u, m->rollback_enabled ? 1 : 0);
    if (np->input_prediction_set != nullptr) np->input_prediction_set(u, m->input_prediction);
    if (np->input_delay_set != nullptr) np->input_delay_set(u, m->input_delay);
    // The endpoint goes in with its size as a writable buffer, and its content is read back below,
    // so the host may change the address or port it really uses.
    const int r = np->create(u, name, endpoint, sizeof endpoint, m->host_password, &m->settings,
                             m->host_lan ? 1 : 0, m->max_players);
    // This result is treated as a port conflict and gets the port text, naming the port as
    // entered; other nonzero results get the general message.
    if (r == -4) {
        port_refused(m->host_lan, port);
        return;
    }
    if (r != 0) {
        status("Could not create lobby.");
        return;
    }
    // A missing connected callback counts as not connected, so an online room is kept only when
    // the host confirms the connection.
    if (!m->host_lan && (np->connected == nullptr || np->connected(u) == 0)) {
        // The host opened the room without the lobby server: nobody online
        // could find it, so it is closed again and the player is told.
        if (np->leave != nullptr) np->leave(u);
        status(
            "Could not create an online lobby: the lobby server is not connected. Try again once "
            "connected, or host a LAN / Direct IP lobby.");
        return;
    }
    // The buffer is terminated here because the host may have written to it. The text after the
    // last colon becomes the port field, so a room moved from 7777 to 7778 shows and stores 7778.
    endpoint[sizeof endpoint - 1] = '\0';
    const char* colon = std::strrchr(endpoint, ':');
    if (colon != nullptr) lm_copy(m->lan_port_text, colon + 1);
    lm_copy(m->lan_room_address, endpoint);
    // The address and port must be in the model before the save, which writes the preferred
    // address and the port from there.
    lm_copy(m->preferred_ip, m->host_ip);
    np_save_network_settings(m);
    m->room_max_players = m->max_players;
    s_create_status[0] = '\0';
    m->lan_room = m->host_lan;
    // The flag has to be cleared along with closing the popup, or the next frame would open it
    // again. Closing works here because this runs between the popup's begin and end calls.
    m->host_modal_open = false;
    ImGui::CloseCurrentPopup();
}

// With fewer than two addresses there is nothing to choose, so the field is read-only and may show
// a placeholder. Otherwise a combo lists them, with the label in front when there is one. A pick
// becomes the preferred address and is saved at once, so cancelling the dialog does not undo it.
void address_field(LauncherModel* m, const LauncherTheme& th) {
    ImGui::SetNextItemWidth(-1.0f);
    if (m->local_address_count < 2) {
        ImGui::PushStyleColor(ImGuiCol_Text, th_vec(th.text_dim));
        ImGui::InputText("##host_ip", m->host_ip, sizeof m->host_ip, ImGuiInputTextFlags_ReadOnly);
        ImGui::PopStyleColor();
        ui_probe_item(0, "##host_ip", false);
        return;
    }
    auto shown = [](const DoderoLauncherCNetplayLocalAddress& a, char* out, std::size_t size) {
        if (a.label[0] != '\0')
            std::snprintf(out, size, "%s (%s)", a.label, a.address);
        else
            std::snprintf(out, size, "%s", a.address);
    };
    int current = 0;
    for (int i = 0; i < m->local_address_count; ++i)
        if (std::strcmp(m->local_addresses[i].address, m->host_ip) == 0) current = i;
    char preview[136];
    shown(m->local_addresses[current], preview, sizeof preview);
    if (ImGui::BeginCombo("##host_ip", preview)) {
        for (int i = 0; i < m->local_address_count; ++i) {
            char item[136];
            shown(m->local_addresses[i], item, sizeof item);
            ImGui::PushID(i);
            if (ImGui::Selectable(item, i == current)) {
                lm_copy(m->host_ip, m->local_addresses[i].address);
                lm_copy(m->preferred_ip, m->local_addresses[i].address);
                np_save_network_settings(m);
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ui_probe_item(0, "##host_ip", true);
}

}  // namespace

void np_refresh_host_ip(LauncherModel* m) {
    m->local_address_count = 0;
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    // Adds an address unless it is already listed. The first entry wins, so a duplicate with
    // another label is dropped.
    auto add = [m](const char* address, const char* label) {
        for (int i = 0; i < m->local_address_count; ++i)
            if (std::strcmp(m->local_addresses[i].address, address) == 0) return;
        DoderoLauncherCNetplayLocalAddress& a = m->local_addresses[m->local_address_count++];
        lm_copy(a.address, address);
        lm_copy(a.label, label);
    };
    if (np != nullptr && np->local_address_get != nullptr) {
        // Asks for up to eight entries; a zero result ends the list early. Each record is zeroed
        // before the call and its strings are terminated afterwards, so a partly filled one is
        // still readable. Entries with an empty address are skipped without ending the loop.
        for (int i = 0; i < 8; ++i) {
            DoderoLauncherCNetplayLocalAddress a;
            std::memset(&a, 0, sizeof a);
            if (np->local_address_get(np->user_data, i, &a) == 0) break;
            a.address[sizeof a.address - 1] = a.label[sizeof a.label - 1] = '\0';
            if (a.address[0] != '\0') add(a.address, a.label);
        }
    }
    // The single-address callback is a fallback, asked only when the list above produced nothing.
    if (m->local_address_count == 0 && np != nullptr && np->local_ip != nullptr) {
        char ip[64] = {};
        if (np->local_ip(np->user_data, ip, sizeof ip) != 0 && ip[0] != '\0') {
            ip[sizeof ip - 1] = '\0';
            add(ip, "Local network");
        }
    }
    if (m->local_address_count == 0) {
        // The dialog compares host_ip with this exact text to disable creation, so both places
        // must change together. The preferred address is left alone and can match again on a later
        // refresh.
        lm_copy(m->host_ip, "Unavailable");
        return;
    }
    // Without a stored preference the current address is kept if it is still listed. When the
    // wanted one is missing, the first entry is used but preferred_ip is not changed, so the
    // preference survives an adapter being absent for a while.
    const char* wanted = m->preferred_ip[0] != '\0' ? m->preferred_ip : m->host_ip;
    int chosen = 0;
    for (int i = 0; i < m->local_address_count; ++i)
        if (std::strcmp(m->local_addresses[i].address, wanted) == 0) chosen = i;
    lm_copy(m->host_ip, m->local_addresses[chosen].address);
}

// Must be called each frame: host_modal_open asks for the popup, and whatever closes it has to
// clear that flag too. The popup is found by its title, so opening and beginning must use the same
// string.
void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme& th) {
    const char* title = "Host Lobby";
    if (m->host_modal_open) ImGui::OpenPopup(title);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        // Clearing the text while the dialog is not shown keeps an old refusal from appearing at
        // the next opening. host_name_error is not touched here, so a name error set beforehand is
        // still shown.
        s_create_status[0] = '\0';
        return;
    }
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    void* u = np != nullptr ? np->user_data : nullptr;
    ui_text_colored(th.text_dim, tr("Lobby name"));
    ImGui::SetNextItemWidth(430.0f);
    ImGui::InputText("##host_lobby_name", m->lobby_room_name, sizeof m->lobby_room_name);
    ui_probe_item(0, "##host_lobby_name", true);
    // This tests the last ImGui item, so no other widget may be placed between the name field and
    // this line. The first edit removes the error, which belonged to the old name.
    if (ImGui::IsItemEdited()) {
        m->host_name_error[0] = '\0';
    } else if (m->host_name_error[0] != '\0') {
        ImGui::PushStyleColor(ImGuiCol_Text, th_vec(th.warn));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 430.0f);
        ui_text(m->host_name_error);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();
    const bool type_row =
        np != nullptr && np->link_lobby_available != nullptr && np->link_lobby_available(u) != 0;
    int kind = 0;
    if (type_row) {
        kind = np->lobby_kind_get != nullptr ? np->lobby_kind_get(u) : 0;
        const char* kinds[2] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                "PSX-Link \xE2\x80\x94 2 consoles, 4 players"};
        ui_text_colored(th.text_dim, tr("Lobby Type"));
        ImGui::SetNextItemWidth(220.0f);
        // The index is forced to 0 or 1, so an unexpected kind from the host cannot read past the
        // two labels.
        if (ImGui::BeginCombo("##host_lobby_kind", tr(kinds[kind == 1 ? 1 : 0]))) {
            for (int k = 0; k < 2; ++k)
                if (ImGui::Selectable(tr(kinds[k]), k == kind) && np->lobby_kind_set != nullptr) {
                    np->lobby_kind_set(u, k);
                    kind = k;
                }
            ImGui::EndCombo();
        }
        if (kind == 1) {
            ImGui::SameLine();
            ui_text_colored(th.text_dim, tr("P1/P2 on console A, P3/P4 on console B"));
        }
        // Set on every frame while the type row is shown, so the lobby type decides the seats and
        // the player combo below is disabled.
        m->max_players = kind == 1 ? 4 : 2;
        ImGui::Spacing();
    }
    // r is the limit of the current mode, n the same limit capped at 8 for the combo, and o the
    // online limit. On LAN with r = 2 and o = 4 the combo is disabled and the note points to
    // online hosting for 4 players; with both at 2 the text says the game is 2-player.
    const int r = launcher_model_netplay_room_max_players(m, m->host_lan ? 1 : 0);
    const int n = std::min(r, 8);
    const int o = launcher_model_netplay_room_max_players(m, 0);
    const bool disabled = r < 3 || type_row;
    const bool lan_note = m->host_lan && n < o && !type_row;
    // Repeated each frame so that a count chosen under a higher limit is corrected after a switch
    // between LAN and online.
    m->max_players = std::min(std::clamp<int>(m->max_players, 2, 8), r);
    ui_text_colored(th.text_dim, tr("Max Players"));
    char preview[8];
    std::snprintf(preview, sizeof preview, "%d", m->max_players);
    ImGui::SetNextItemWidth(140.0f);
    if (disabled) ImGui::BeginDisabled();
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int v = 2; v <= n; ++v) {
            char item[8];
            std::snprintf(item, sizeof item, "%d", v);
            if (ImGui::Selectable(item, v == m->max_players)) {
                m->max_players = v;
                if (np != nullptr && np->room_max_players_set != nullptr) {
                    const int result = np->room_max_players_set(u, v);
                    // The host answers a new seat count with the rollback setting to use: zero
                    // turns it off, a positive value turns it on, and a negative one leaves the
                    // model as it is. create_lobby later sends the setting back.
                    if (result >= 0) m->rollback_enabled = result != 0;
                }
            }
        }
        ImGui::EndCombo();
    }
    if (disabled) ImGui::EndDisabled();
    ui_probe_item(0, "##host_max_players", !disabled);
    char line[96];
    if (lan_note) {
        ImGui::SameLine();
        std::snprintf(line, sizeof line, tr("(LAN / Direct IP rooms are %d-player)"), n);
        ui_text_colored(th.text_dim, line);
        std::snprintf(line, sizeof line, tr("Host online for up to %d players."), o);
        ui_text_colored(th.text_dim, line);
    } else if (disabled) {
        ImGui::SameLine();
        ui_text_colored(th.text_dim,
                        tr(type_row ? (kind == 1 ? "(set by lobby type)" : "(one console seats 2)")
                                    : "(this game is 2-player)"));
    }
    // Shown for online rooms only, and only when the choice can be both read and written. The host
    // holds the value; it is read anew each frame and not kept in the model.
    if (!m->host_lan && np != nullptr && np->allow_spectators_get != nullptr &&
        np->allow_spectators_set != nullptr) {
        ImGui::Spacing();
        bool allow = np->allow_spectators_get(u) != 0;
        if (ui_checkbox(tr("Allow Spectators"), &allow)) np->allow_spectators_set(u, allow ? 1 : 0);
        ImGui::SameLine();
        std::snprintf(line, sizeof line, tr("up to %d, on top of the players"), 4);
        ui_text_colored(th.text_dim, line);
    }
    ImGui::Spacing();
    if (ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300.0f);
        ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120.0f);
        ImGui::TableNextColumn();
        ui_text_colored(th.text_dim, tr("Advertised IP Address"));
        ImGui::TableNextColumn();
        ui_text_colored(th.text_dim, tr("Port"));
        ImGui::TableNextColumn();
        address_field(m, th);
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1.0f);
        ImGui::InputText("##host_port", m->lan_port_text, sizeof m->lan_port_text,
                         ImGuiInputTextFlags_CharsDecimal);
        ui_probe_item(0, "##host_port", true);
        // Saves once when editing ends, not on each keystroke. The test refers to the port field,
        // so it must stay directly behind it.
        if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
        ImGui::EndTable();
    }
    ImGui::Spacing();
    ui_text_colored(th.text_dim, tr("Password (optional)"));
    ImGui::SetNextItemWidth(430.0f);
    ImGui::InputText("##host_password", m->host_password, sizeof m->host_password,
                     ImGuiInputTextFlags_Password);
    ImGui::Spacing();
    // Cancelling closes the dialog but keeps the name, port and password typed so far in the
    // model.
    if (ui_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        m->host_modal_open = false;
        s_create_status[0] = '\0';
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool disc_ok = launcher_model_netplay_disc_ok(m);
    // These two texts are placeholders that can stand in the address field and must not be
    // advertised as an address.
    const bool address_ok = m->host_ip[0] != '\0' && std::strcmp(m->host_ip, "Unavailable") != 0 &&
                            std::strcmp(m->host_ip, "Detecting...") != 0;
    // The port is checked here because ImGui's decimal filter also lets through signs, dots and
    // operators.
    const bool can = port_text_ok(m->lan_port_text) && address_ok && disc_ok;
    const bool create = ui_button(tr("Create Lobby"), ImVec2(150.0f, 0.0f), can);
    // The tooltip attaches to the button drawn last, so it has to follow the create button
    // directly.
    if (!disc_ok)
        ui_item_tooltip(m->disc_check.message[0] != '\0' ? m->disc_check.message
                                                         : tr("Mount the supported .cue dump for netplay."));
    // Runs before the status line is drawn, so a refusal appears in the same frame as the click.
    if (create) create_lobby(m, np);
    if (s_create_status[0] != '\0') ui_text_colored(th.warn, s_create_status);
    ImGui::EndPopup();
}

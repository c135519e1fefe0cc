// The "Lobby Settings" dialog of the lobby room: where the room can be
// reached, then the match settings the host chose (input delay, prediction,
// connection type, multitap analog sticks); guests see them disabled and
// follow the host every frame.

#include <cstdio>
#include <string>

#include "launcher_cards.h"
#include "launcher_imgui_lobby.h"
#include "launcher_lobby.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

// A read-only field whose text the player can select and copy.
void readonly_field(const char* id, const char* text, float width) {
    // InputText wants a writable buffer even when read-only, so the text is copied each frame and
    // cut at 255 characters. The "%s" format keeps percent signs in the text literal.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s", text);
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, buffer, sizeof buffer, ImGuiInputTextFlags_ReadOnly);
    // Reports the text as shown, after any cut, and not the widget's id.
    ui_probe_item(3, buffer, true);
}

// The item's tooltip wrapped at 360 units, also over a disabled item.
void wrapped_tooltip(const char* text) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(360.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
    // Reached only while the item is hovered, so the probe sees the tooltip just when the player
    // does.
    ui_probe_item(1, text, true);
}

// Puts a square button behind the previous item. Pressing it does nothing; it is there to be
// hovered. Callers pass ids such as "?##input_delay_help", of which ImGui shows the part before
// the ##.
void help_button(const char* id, const std::string& text) {
    float side = ImGui::GetFrameHeight();
    ImGui::SameLine();
    ImGui::Button(id, ImVec2(side, side));
    wrapped_tooltip(text.c_str());
}

// Leaves the control out entirely when the count, get or current callback is missing. The setter
// is optional: without it the list still opens, but a pick changes nothing.
void draw_connection_type(const DoderoLauncherCNetplayCallbacks* np) {
    if (np->connection_type_count == nullptr || np->connection_type_get == nullptr ||
        np->connection_type_current == nullptr)
        return;
    void* u = np->user_data;
    int count = np->connection_type_count(u);
    if (count <= 0) return;
    int current = np->connection_type_current(u);
    // Stays as the preview when no named entry carries the current id, for example current 5 with
    // entries of ids 0 and 2.
    const char* preview = "Unsupported connection type";
    for (int i = 0; i < count; ++i) {
        int id = 0;
        const char* name = np->connection_type_get(u, i, &id);
        // Compares the id the callback reports, not the position i, as the two need not agree.
        if (name != nullptr && id == current) preview = name;
    }
    if (ImGui::BeginCombo(tr("Connection type"), preview)) {
        for (int i = 0; i < count; ++i) {
            int id = 0;
            const char* name = np->connection_type_get(u, i, &id);
            // An entry without a name cannot be labelled, so it is skipped here just as it is for
            // the preview.
            if (name == nullptr) continue;
            // The pick is not kept locally; the next frame asks for the current id again, so the
            // combo shows what the callbacks report.
            if (ImGui::Selectable(name, id == current) && np->connection_type_set != nullptr)
                np->connection_type_set(u, id);
        }
        ImGui::EndCombo();
    }
}

}  // namespace

// Draws one of two layouts: a LAN room shows addresses and port and returns early, any other room
// shows the lobby server and, if there is one, the match relay.
void draw_lobby_room_panel(LauncherModel* model, const LauncherTheme& theme,
                           const DoderoLauncherCNetplayCallbacks* np) {
    ui_text_colored(theme.heading, tr("ROOM"));
    ImGui::Spacing();
    if (model->lan_room) {
        // These values are shown when the room has no address yet: an empty host and port 7777.
        // Otherwise lobby_split_room_address is given both buffers to fill.
        char host[64] = "";
        char port[16] = "7777";
        if (model->lan_room_address[0] != '\0')
            lobby_split_room_address(model->lan_room_address, host, sizeof host, port, sizeof port);
        // Called on every draw of the LAN layout, ahead of the field that shows model->public_ip.
        lobby_query_public_ip(model);
        // Measured at the start of the line, before any item uses up width. For w = 500 the host
        // field gets 396, the gap 8 and the port 96, which adds up to 500 again.
        const float w = ImGui::GetContentRegionAvail().x;
        const float line_x = ImGui::GetCursorPosX();
        ui_text_colored(theme.text_dim, tr("LAN IP Address"));
        // Places the label above the port field, whose left edge also lies 96 units before the
        // right border.
        ImGui::SameLine(line_x + w - 96.0f);
        ui_text_colored(theme.text_dim, tr("Port"));
        readonly_field("##lobby_ip", host, w - 96.0f - 8.0f);
        ImGui::SameLine(0.0f, 8.0f);
        readonly_field("##lobby_port", port, 96.0f);
        ImGui::Spacing();
        ui_text_colored(theme.text_dim, tr("Public IP Address"));
        // Leaves a frame height plus 8 units free for the square help button that follows on the
        // same line.
        readonly_field("##lobby_public_ip", model->public_ip, w - ImGui::GetFrameHeight() - 8.0f);
        help_button("?##lobby_public_ip_help",
                    "Direct IP over the internet needs UDP port forwarding on your router.\n\n"
                    "1. On your router, forward the Port shown above (UDP) from the Public IP Address to "
                    "this PC's LAN IP Address.\n2. Remote friends Join Direct with your Public IP and that "
                    "Port.\n3. Players on your local network can keep using the LAN IP Address.\n\nRouter "
                    "menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they "
                    "connect.");
        return;
    }
    // Held in a local string so the pointer handed to the field below stays valid.
    std::string server = lobby_server_text(model, np);
    ui_text_colored(theme.text_dim, tr("Lobby Server"));
    // A width of -1 stretches the field to the right edge.
    readonly_field("##lobby_server", server.c_str(), -1.0f);
    // The callback writes into the model's buffer, so it has to run before the text is tested. A
    // result of 0 or an empty text hides the relay section.
    if (np != nullptr && np->relay_status != nullptr &&
        np->relay_status(np->user_data, model->relay_status_text, sizeof model->relay_status_text) != 0 &&
        model->relay_status_text[0] != '\0') {
        ImGui::Spacing();
        ui_text_colored(theme.text_dim, tr("Match Relay"));
        ui_text_wrapped(model->relay_status_text);
    }
}

void draw_lobby_settings_modal(LauncherModel* model, const LauncherTheme& theme) {
    // lobby_settings_open is the switch for the dialog: setting it is enough, as the popup is
    // opened here on the next draw.
    if (model == nullptr || !model->lobby_settings_open) return;
    const DoderoLauncherCNetplayCallbacks* np = model->netplay_available ? model->netplay : nullptr;
    if (np == nullptr) return;
    // Opened once and not every frame. The call sits on the same ID level as BeginPopupModal,
    // which is needed for both to mean the same popup.
    if (!ImGui::IsPopupOpen("Lobby Settings")) ImGui::OpenPopup("Lobby Settings");
    ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f));
    // The title bar's close button clears the flag through this pointer. On a false result
    // EndPopup must not be called, hence the plain return.
    if (!ImGui::BeginPopupModal("Lobby Settings", &model->lobby_settings_open,
                                ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // Without an is_host callback the player is treated as a guest, so the settings stay disabled.
    const bool is_host = np->is_host != nullptr && np->is_host(np->user_data) != 0;
    void* u = np->user_data;
    draw_lobby_room_panel(model, theme, np);
    ImGui::Dummy(ImVec2(0.0f, 14.0f));
    ui_text_colored(theme.heading, tr("MATCH SETTINGS"));
    if (!is_host) {
        ImGui::SameLine();
        ui_text_colored(theme.text_dim, tr(" (set by the host)"));
    }
    ImGui::Spacing();
    if (!is_host) model->lobby_settings_synced = false;  // guests follow the host every frame
    // Has to follow the reset of lobby_settings_synced and come before the widgets, which read the
    // model's values below.
    lobby_settings_refresh(model, np, is_host);

    // Covers every match setting down to the matching EndDisabled. Nested blocks can only disable
    // further; an inner BeginDisabled(false) does not free a control for a guest.
    ImGui::BeginDisabled(!is_host);
    draw_connection_type(np);

    ui_text(tr("Manual Input Delay"));
    ImGui::SameLine();
    ui_text_colored(theme.text_dim, tr("(frames)"));
    ImGui::Checkbox("##manual_input_delay", &model->manual_input_delay);
    ui_probe_item(0, "##manual_input_delay", is_host);
    // Belongs to the checkbox as the last submitted item, so it must stay ahead of the next
    // widget.
    wrapped_tooltip(
        "Off (default): at match start the host sets input delay from the highest peer latency in the "
        "lobby.\n\nOn: use the frame value to the right for every player.");
    ImGui::SameLine();
    ImGui::BeginDisabled(!model->manual_input_delay);
    // The widget edits a copy and changes go through lobby_set_input_delay, so the raw typed
    // number is not written to the model here. The next frame starts from the model's value again.
    int delay = model->input_delay;
    ImGui::SetNextItemWidth(140.0f);
    if (ImGui::InputInt("##lobby_input_delay", &delay, 1)) lobby_set_input_delay(model, delay);
    ui_probe_item(0, "##lobby_input_delay", is_host && model->manual_input_delay);
    // When the field is left after an edit, the model's stored value goes through the setter once
    // more, not the local copy.
    if (ImGui::IsItemDeactivatedAfterEdit()) lobby_set_input_delay(model, model->input_delay);
    // Ends before the help button, so for the host that button is not greyed out while the manual
    // delay is off.
    ImGui::EndDisabled();
    help_button("?##input_delay_help", lobby_input_delay_help());

    ImGui::Spacing();
    ui_text(tr("Manual Input Prediction"));
    ImGui::SameLine();
    ui_text_colored(theme.text_dim, tr("(frames)"));
    // A second lock inside the host's: with rollback off, both the checkbox and the number are
    // disabled. The probe calls repeat the same conditions, so they have to change together with
    // these blocks.
    ImGui::BeginDisabled(!model->rollback_enabled);
    ImGui::Checkbox("##manual_input_prediction", &model->manual_input_prediction);
    ui_probe_item(0, "##manual_input_prediction", is_host && model->rollback_enabled);
    wrapped_tooltip(
        "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the "
        "frame value to the right.\n\nLocked when Disable Rollback is on (delay-sync).");
    ImGui::SameLine();
    // Third level: the number needs a host, rollback and the manual checkbox, all at once.
    ImGui::BeginDisabled(!model->manual_input_prediction);
    int prediction = model->input_prediction;
    ImGui::SetNextItemWidth(140.0f);
    if (ImGui::InputInt("##lobby_input_prediction", &prediction, 1))
        lobby_set_input_prediction(model, prediction);
    ui_probe_item(0, "##lobby_input_prediction",
                  is_host && model->rollback_enabled && model->manual_input_prediction);
    if (ImGui::IsItemDeactivatedAfterEdit()) lobby_set_input_prediction(model, model->input_prediction);
    ImGui::EndDisabled();
    help_button("?##input_prediction_help", lobby_input_prediction_help());
    ImGui::EndDisabled();

    ImGui::Spacing();
    if (launcher_model_multitap_analog_available(model)) {
        // The callback's value takes precedence; the model's own field is the fallback when no
        // getter is given. It is read anew on every draw.
        bool analog = np->multitap_analog_get != nullptr ? np->multitap_analog_get(u) != 0
                                                         : model->multitap_analog != 0;
        if (ImGui::Checkbox(tr("Multitap analog (hack)"), &analog)) {
            // The model is updated first, and the setter then receives that same 0 or 1.
            model->multitap_analog = analog ? 1 : 0;
            if (np->multitap_analog_set != nullptr) np->multitap_analog_set(u, model->multitap_analog);
        }
        ui_probe_item(0, "Multitap analog (hack)", is_host);
        wrapped_tooltip(
            "Host-enforced DualShock sticks on multitap tap seats for this match "
            "(match_caps.multitap_analog). "
            "Off = faithful digital taps. Peers apply the host setting at launch.");
        ImGui::Spacing();
    }
    ImGui::EndDisabled();
    ImGui::Spacing();
    // Stands outside the disabled block so that guests can close the dialog too.
    if (ui_button(tr("Close"), ImVec2(120.0f, 0.0f))) {
        // Closing the popup alone would not last: with the flag still set, the next frame would
        // open it again.
        model->lobby_settings_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

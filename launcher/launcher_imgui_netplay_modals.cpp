// The netplay dialogs drawn over every view: the player-name dialog with
// the optional account sign-in.

#include <cstdio>
#include <cstring>

#include "launcher_display.h"
#include "launcher_imgui_internal.h"
#include "launcher_imgui_netplay.h"
#include "launcher_model_internal.h"
#include "launcher_netplay_table.h"
#include "launcher_services.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

const DoderoLauncherCNetplayCallbacks* netplay_of(const LauncherModel* m) {
    return m->netplay_available ? m->netplay : nullptr;
}

void wrapped_dim(const LauncherRgba& colour, float width, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, th_vec(colour));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ui_text(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// The account block above the name field; returns the field's label.
const char* account_block(LauncherModel* m, const LauncherTheme& th,
                          const DoderoLauncherCNetplayCallbacks* np, int state) {
    void* u = np->user_data;
    if (state == 2) {
        ui_text_colored(th.text_dim, tr("Signed in as"));
        ImGui::SameLine(0.0f, 6.0f);
        const char* handle = np->account_handle != nullptr ? np->account_handle(u) : nullptr;
        ui_text_colored(th.ok, handle != nullptr && handle[0] != '\0' ? handle : tr("Signed in"));
        const char* user = np->account_username != nullptr ? np->account_username(u) : nullptr;
        if (user != nullptr && user[0] != '\0') {
            char at[80];
            std::snprintf(at, sizeof at, "@%s", user);
            ImGui::SameLine();
            ui_text_colored(th.text_dim, at);
        }
        if (ui_button(tr("Sign out"), ImVec2(120.0f, 0.0f))) {
            if (np->account_sign_out != nullptr) np->account_sign_out(u);
            m->name_error[0] = '\0';
        }
    } else if (state == 1) {
        ui_text_colored(th.heading, tr("Waiting for Discord\xE2\x80\xA6"));
        wrapped_dim(th.text_dim, 360.0f,
                    tr("Finish signing in on the page that opened in your browser, then come back here."));
    } else {
        wrapped_dim(
            th.text_dim, 360.0f,
            tr("Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you "
               "can play as a guest."));
        if (ui_button(tr("Sign in with Discord"), ImVec2(200.0f, 0.0f))) {
            const int rc = np->account_login_begin != nullptr ? np->account_login_begin(u) : -1;
            const char* error = np->account_error != nullptr ? np->account_error(u) : nullptr;
            if (rc != 0)
                lm_copy(m->name_error,
                        error != nullptr && error[0] != '\0' ? error : tr("Could not start the sign-in."));
            else
                m->name_error[0] = '\0';
        }
        const char* error = np->account_error != nullptr ? np->account_error(u) : nullptr;
        if (state == 3 && error != nullptr && error[0] != '\0') wrapped_dim(th.warn, 360.0f, error);
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    return state == 2 ? "Display name (other players see this)" : "Player name";
}

// Save: a refused name keeps the dialog open with its reason; an untouched
// default lobby name follows the new name.
bool save_name(LauncherModel* m, const DoderoLauncherCNetplayCallbacks* np, bool signed_in) {
    const char* refused = "That name can't be used. Please pick another one.";
    if (np != nullptr && np->name_refused != nullptr && np->name_refused(np->user_data, m->name_edit) != 0) {
        lm_copy(m->name_error, tr(refused));
        return false;
    }
    if (signed_in) {
        if (np->account_set_handle != nullptr && np->account_set_handle(np->user_data, m->name_edit) != 0) {
            lm_copy(m->name_error, tr(refused));
            return false;
        }
        if (np->set_player_name != nullptr) np->set_player_name(np->user_data, m->name_edit);
    } else {
        char old_default[96];
        std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.netplay_name);
        const bool typed = m->lobby_room_name[0] != '\0' && std::strcmp(m->lobby_room_name, old_default) != 0;
        lm_copy(m->settings.netplay_name, m->name_edit);
        if (!typed)
            std::snprintf(m->lobby_room_name, sizeof m->lobby_room_name, "%s's Lobby", np_effective_name(m));
        if (np != nullptr && np->set_player_name != nullptr)
            np->set_player_name(np->user_data, m->settings.netplay_name);
    }
    return true;
}

}  // namespace

void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme& th) {
    const char* title = "Player Name";
    if (m->name_modal_open) ImGui::OpenPopup(title);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    const bool accounts = np != nullptr && np->account_state != nullptr && np->account_available != nullptr &&
                          np->account_available(np->user_data) != 0;
    const int state = accounts ? np->account_state(np->user_data) : 0;
    const char* label = accounts ? account_block(m, th, np, state) : "Player name";
    ui_text_colored(th.text_dim, tr(label));
    ImGui::SetNextItemWidth(320.0f);
    const bool enter = ImGui::InputText("##player_name", m->name_edit, sizeof m->name_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    ui_probe_item(0, "##player_name", true);
    if (ImGui::IsItemEdited())
        m->name_error[0] = '\0';
    else if (m->name_error[0] != '\0')
        wrapped_dim(th.warn, 320.0f, m->name_error);
    ImGui::Spacing();
    if (ui_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        lm_copy(m->name_edit, np_effective_name(m));
        m->name_modal_open = false;
        m->name_error[0] = '\0';
        if (m->name_edit[0] == '\0') {
            // No name at all: netplay cannot go on without one.
            m->name_prompted = false;
            launcher_model_set_view(m, kViewDashboard);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool have = m->name_edit[0] != '\0';
    const bool save = ui_button(tr("Save"), ImVec2(120.0f, 0.0f), have);
    if (have && (save || enter) && save_name(m, np, accounts && state == 2)) {
        m->name_modal_open = false;
        m->name_error[0] = '\0';
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

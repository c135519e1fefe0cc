// The lobby's "Mod files needed" dialog: the files the room's mods take from
// the player's own copies of other games, each with its chooser. It opens by
// itself only when the set of missing files grows.

#include <string>
#include <vector>

#include "launcher_imgui_lobby.h"
#include "launcher_imgui_mods.h"
#include "launcher_imgui_pick.h"
#include "launcher_lobby.h"
#include "launcher_services.h"

namespace {
std::string s_lobby_files_seen;
// Also handed to BeginPopupModal as its open flag, so the title bar's close button clears it.
bool s_lobby_files_open = false;
}  // namespace

// Called each frame by the room page. The missing files are gathered anew every time, so a file
// chosen in the picker can change the rows on the next frame.
void draw_lobby_mod_files_popup(LauncherModel* model, const LauncherTheme& theme,
                                const DoderoLauncherCNetplayCallbacks* np, bool local_is_host) {
    const char* id = "Mod files needed";
    std::vector<LobbyMissingFile> files = lobby_local_missing_files(model, np);
    lobby_missing_files_update(&s_lobby_files_seen, &s_lobby_files_open, lobby_missing_files_key(files));
    // The popup is held back while the picker is open, and OpenPopup runs only when it is not
    // already showing.
    if (s_lobby_files_open && !g_picker.open && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    // EndPopup must be called only when this returns true, hence the plain return.
    if (!ImGui::BeginPopupModal(id, &s_lobby_files_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (!s_lobby_files_open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const float wrap = ImGui::GetCursorPosX() + 520.0f;
    ImGui::PushTextWrapPos(wrap);
    ui_text(local_is_host
                ? "Mods enabled for this lobby use files from your own copy of other games. Select them "
                  "before you start the match."
                : "The host enabled mods that use files from your own copy of other games. Select them so "
                  "the match can start.");
    ImGui::Spacing();
    for (const LobbyMissingFile& f : files) {
        const std::string key = f.package_id + "/" + f.feature_id + "/" + f.resource.id;
        // The buttons of all rows share the same few labels; the combined package, feature and
        // resource key gives each row its own ImGui id, so a click reaches the right file.
        ImGui::PushID(key.c_str());
        ImGui::Separator();
        ui_text(f.resource.label);
        ImGui::SameLine();
        ui_text_colored(theme.text_dim, ("(" + f.mod_name + ")").c_str());
        if (f.resource.description[0] != '\0') ui_text_colored(theme.text_dim, f.resource.description);
        ui_text_colored(theme.warn, f.resource.path[0] != '\0' ? f.resource.path : "Not selected");
        if (ui_button(launcher_i18n_text(f.resource.path[0] != '\0' ? "Change file" : "Select file"),
                      ImVec2(0.0f, 0.0f)))
            pick_mod_feature_resource(model, f.package_id.c_str(), f.feature_id.c_str(), f.resource, {});
        ImGui::PopID();
    }
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    ImGui::Spacing();
    if (ui_button(launcher_i18n_text("Later"), ImVec2(120.0f, 0.0f))) {
        // Clearing the flag matters as much as closing the popup: left set, it would make the
        // OpenPopup test above bring the dialog back on the next frame.
        s_lobby_files_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

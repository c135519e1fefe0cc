// The binding editor's 3D camera section: the twelve camera actions with
// their keyboard keys (a click starts a camera capture that the event
// router finishes) and gamepad defaults, and the reset. It is shown for the
// first player only while an enabled mod feature takes live camera input.

#include <cstdio>

#include "launcher_binds.h"
#include "launcher_imgui_controls.h"
#include "launcher_players.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

// Rows are tied together by index only: entry i here, kPadDefaults[i], camera_label[i] and the
// index given to the capture must all mean the same action. Reordering one means reordering the
// others.
const char* const kActionLabels[12] = {"Look up",         "Look down",      "Look left",  "Look right",
                                       "Roll left",       "Roll right",     "Zoom in",    "Zoom out",
                                       "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
const char* const kPadDefaults[12] = {"Right stick up",
                                      "Right stick down",
                                      "Right stick left",
                                      "Right stick right",
                                      "-",
                                      "-",
                                      "-",
                                      "-",
                                      "-",
                                      "-",
                                      "-",
                                      "-"};

// Whether an enabled feature of the mod provider asks for camera input.
bool camera_feature_enabled(const LauncherModel* m) {
    // A missing provider or missing callback counts as no camera feature, so the section stays
    // hidden rather than calling through a null pointer.
    const DoderoLauncherCModProvider* p = m->mod_provider;
    if (p == nullptr || p->feature_count == nullptr || p->feature_get == nullptr) return false;
    const int count = p->feature_count(p->user_data);
    for (int i = 0; i < count; ++i) {
        // Cleared for each feature, so a field the provider leaves alone reads as zero instead of
        // carrying over from the previous one. A zero return from feature_get skips that feature.
        DoderoLauncherCModFeature f{};
        if (p->feature_get(p->user_data, i, &f) != 0 && f.enabled != 0 && f.camera_controls != 0) return true;
    }
    return false;
}

}  // namespace

// The early return comes before begin_container, so a hidden section leaves no container open and
// takes up no space.
void draw_camera_bind_section(LauncherModel* m, const LauncherTheme& t, int player) {
    if (player != 0 || !camera_feature_enabled(m)) return;
    // Runs before the rows below read camera_label.
    launcher_binds_refresh_camera(m);
    begin_container("cfg_camera", ImVec2(0.0f, 0.0f), true, 0, true);
    eyebrow_tracked("3D CAMERA");
    ImGui::PushStyleColor(ImGuiCol_Text, th_vec(t.text_dim));
    ui_text_wrapped(
        tr("Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; keyboard "
           "actions use the numpad."));
    ImGui::PopStyleColor();
    // EndTable belongs inside this branch, because ImGui requires it only when BeginTable returned
    // true.
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn(tr("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < 12; ++i) {
            // ImGui derives a button's ID from its whole label, so two rows showing the same key
            // text would collide without the row number on the ID stack.
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ui_text(tr(kActionLabels[i]));
            ImGui::TableNextColumn();
            // At most one row matches, since the model holds a single capture index.
            const bool listening = m->camera_capture_active && m->camera_capture_index == i;
            char label[64];
            std::snprintf(label, sizeof label, "%s##camkey",
                          listening ? tr("[ press a key... ]") : m->camera_label[i]);
            // The push and the pop both test listening, which was read before the click. Testing
            // the model again after the button could unbalance the style stack if the capture
            // state changed in between.
            if (listening) ImGui::PushStyleColor(ImGuiCol_Button, th_vec(t.accent));
            const bool pressed = ui_button(label, ImVec2(-1.0f, 0.0f));
            if (listening) ImGui::PopStyleColor();
            // The prompt replaces the key name on the next frame, because this row's label is
            // already drawn. The capture ends in key_down when a key event arrives.
            if (pressed) launcher_model_begin_camera_capture(m, i);
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ui_text_colored(t.text_dim, tr(kPadDefaults[i]));
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ui_button(tr("Reset Camera Bindings"), ImVec2(0.0f, 0.0f))) launcher_binds_reset_camera(m);
    // key_down carries out both keys named here: Escape cancels the capture, and Backspace stores
    // 0 for the action and then ends it.
    if (m->camera_capture_active)
        ui_text_colored(t.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
    end_container();
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
}

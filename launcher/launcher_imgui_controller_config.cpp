// The per-player binding editor (the Controller view): input source with
// the named gamepad profile (rename, delete, dead zone), controller pak,
// mouse and motion options, the 3D camera keys of a camera mod, the
// PlayStation gamepad or keyboard binding table with Map All and Save
// Profile, the light gun, and the host shortcuts with fast-forward.
// Clicking a cell starts a capture; the event router finishes it.

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_binds.h"
#include "launcher_cards.h"
#include "launcher_gamepads.h"
#include "launcher_imgui_capture.h"
#include "launcher_imgui_controls.h"
#include "launcher_model_queries.h"
#include "launcher_players.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

// Text under edit in the rename dialog. The families share it because just one modal is open at a
// time; the Rename button refills it from the player's current pad label.
char s_rename_buf[64] = "";
// Set by the Rename button and consumed by rename_dialog, which keeps OpenPopup and
// BeginPopupModal at the same ID stack level; ImGui finds the popup only if both compute the same
// id.
bool s_rename_open = false;
// Deadline on the ImGui::GetTime clock until which the gamepad table shows its saved notice; 0
// means no notice.
double s_profile_saved_until = 0.0;
double s_kb_profile_saved_until = 0.0;

// The position in this list is also the index into settings.mouse_binds, so reordering the names
// would relabel stored binds.
const char* const kMouseRows[3] = {"Left click", "Right click", "Middle click"};
constexpr float kSavedSeconds = 2.5f;

using launcher_model_queries::psx_profile;

// Yields "?" without a profile or for an index outside its button list. Loops that run over all
// kLauncherControls rely on this, since a console may have fewer buttons. The returned text
// belongs to the profile.
const char* control_label(const LauncherModel* m, int control) {
    if (m->profile == nullptr || m->profile->pad_buttons == nullptr || control < 0 ||
        control >= m->profile->pad_button_count)
        return "?";
    return m->profile->pad_buttons[control];
}

// Callers ignore the result and always finish with section_end, so every path out of a section has
// to reach that call.
bool section(const char* id) { return begin_container(id, ImVec2(0.0f, 0.0f), true, 0, true); }

void section_end() {
    end_container();
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
}

// Source kind 2 is a gamepad and pad_key holds its GUID. A gamepad player without a GUID fails
// this test, which disables the profile buttons and selects the keyboard table on the PlayStation
// page.
bool gamepad_with_guid(const LauncherModel* m, int p) {
    return m->players[p].source_kind == 2 && m->players[p].pad_key[0] != '\0';
}

// The pad hold: a capture started while the player's pad is still held
// waits until it rests.
void arm_release_wait(LauncherModel* m) {
    // Call this after the capture has begun, because it does nothing while capture_active is
    // false. Only a rest result of exactly 0 counts as still held.
    std::uint32_t device = 0;
    if (m->capture_active && capture_player_pad(m, &device) && launcher_input_gamepad_at_rest(device) == 0)
        m->capture_wait_release = true;
}

float label_column(const LauncherModel* m) {
    float widest = 0.0f;
    // Measures every possible control, including those that read "?", and adds 20 pixels of space.
    // A widest label of 85 gives 105, while one of 60 is raised to the minimum of 90.
    for (int c = 0; c < kLauncherControls; ++c)
        widest = std::max(widest, ImGui::CalcTextSize(control_label(m, c)).x);
    return std::max(90.0f, widest + 20.0f);
}

void cell_label(const LauncherModel* m, const LauncherTheme& t, int control, float label_w) {
    const char* label = control_label(m, control);
    ImGui::AlignTextToFramePadding();
    ui_text_colored(t.text_dim, label);
    // Fills the rest of the label column so the bind buttons line up: a 50 pixel label in a 90
    // pixel column gets a gap of 40. The minimum of 6 keeps a label that is too long from touching
    // its button.
    ImGui::SameLine(0.0f, std::max(6.0f, label_w - ImGui::CalcTextSize(label).x));
}

// The flag is passed by value, so push and pop stay matched whatever the press changes in the
// capture state.
bool accent_button(const LauncherTheme& t, const char* text, float width, bool accent) {
    if (accent) ImGui::PushStyleColor(ImGuiCol_Button, th_vec(t.accent));
    const bool pressed = ui_button(text, ImVec2(width, 0.0f));
    if (accent) ImGui::PopStyleColor();
    return pressed;
}

// Puts the next control of this line against the right edge.
void same_line_right(float width) {
    ImGui::SameLine();
    // The width must equal that of the control drawn next. Taking the larger position stops the
    // control from sliding left over its neighbours in a narrow window.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
}

// The named gamepad profile of each console family: its buttons, rename
// dialog and store operations.
struct PadProfileFamily {
    const char* id;
    const char* rename_title;
    const char* rename_prompt;
    const char* field;
    const char* save_label;  // null: no Save button
    const char* rename_label;
    const char* delete_label;
    // Must be set wherever save_label is, because the Save button shows it without a null test;
    // delete_tip, in contrast, may be null.
    const char* save_tip;
    const char* delete_tip;
    // These operations take the player number counted from one, so callers pass p + 1. The save
    // entry may be null only together with save_label, which keeps the button that calls it from
    // being drawn.
    void (*save)(LauncherModel*, int);
    void (*rename)(LauncherModel*, int, const char*);
    void (*remove)(LauncherModel*, int);
};

// The psx entry has no Save button here because the PlayStation binding tables draw their own.
const PadProfileFamily kFamilies[3] = {
    {"psx", "Rename Gamepad", "Display name for this gamepad:", "##rename_pad", nullptr, "Rename Gamepad",
     "Delete Gamepad", nullptr, nullptr, nullptr, launcher_binds_rename_psx_gamepad,
     launcher_binds_delete_psx_gamepad},
    {"snes", "Rename Controller", "Display name for this controller:", "##snes_rename_pad", "Save Profile",
     "Rename", "Delete Profile",
     "Store this controller's mapping, name and deadzone so it comes back next time it is selected",
     "Forget this controller's saved profile. The mapping in use is not changed.",
     launcher_binds_save_snes_gamepad, launcher_binds_rename_snes_gamepad,
     launcher_binds_delete_snes_gamepad},
    {"n64", "Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad", "Save Profile",
     "Rename Gamepad", "Delete Gamepad",
     "Store this controller's mapping, name and deadzone so it comes back next time it is selected",
     "Forget this controller's saved mapping, name and deadzone.", launcher_binds_save_n64_gamepad,
     launcher_binds_rename_n64_gamepad, launcher_binds_delete_n64_gamepad},
};

double s_n64_saved_until = 0.0;

// Matches the profile id exactly. A null result means that the console has no named gamepad
// profiles, and the whole button row is left out. The pointer refers to the static table and stays
// valid.
const PadProfileFamily* pad_family_of(const LauncherModel* m) {
    if (m->profile == nullptr || m->profile->id == nullptr) return nullptr;
    for (const PadProfileFamily& f : kFamilies)
        if (std::strcmp(m->profile->id, f.id) == 0) return &f;
    return nullptr;
}

void rename_dialog(LauncherModel* m, const PadProfileFamily& f, int p) {
    // The request is cleared as soon as the popup is opened, otherwise the dialog would reopen on
    // every frame after being closed.
    if (s_rename_open) {
        ImGui::OpenPopup(tr(f.rename_title));
        s_rename_open = false;
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5 centres the dialog on the viewport. Placement applies only when it appears,
    // so the user can still move it.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // EndPopup may be called only when the popup is open, hence the direct return on the frames
    // without it.
    if (!ImGui::BeginPopupModal(tr(f.rename_title), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ui_probe_item(2, f.rename_title, true);
    ui_text(tr(f.rename_prompt));
    ImGui::SetNextItemWidth(320.0f);
    const bool enter =
        ImGui::InputText(f.field, s_rename_buf, sizeof s_rename_buf, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    if (ui_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    const bool named = s_rename_buf[0] != '\0';
    // The button comes first in the condition so it is still drawn on the frame Enter is pressed.
    // An empty name disables OK and makes Enter do nothing, leaving the dialog open.
    if ((ui_button(tr("OK"), ImVec2(120.0f, 0.0f), named) || enter) && named) {
        f.rename(m, p + 1, s_rename_buf);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Save, Rename and Delete of the player's named gamepad, enabled only for
// a gamepad player whose pad is known by its GUID.
void profile_buttons(LauncherModel* m, const LauncherTheme& t, int p) {
    const PadProfileFamily* f = pad_family_of(m);
    if (f == nullptr) return;
    const bool named = gamepad_with_guid(m, p);
    if (f->save_label != nullptr) {
        ImGui::SameLine();
        if (ui_button(tr(f->save_label), ImVec2(0.0f, 0.0f), named)) {
            f->save(m, p + 1);
            s_n64_saved_until = ImGui::GetTime() + kSavedSeconds;
        }
        if (named) ui_item_tooltip(f->save_tip);
    }
    ImGui::SameLine();
    if (ui_button(tr(f->rename_label), ImVec2(0.0f, 0.0f), named)) {
        // Loads the current name for editing, cut to the buffer if longer. The dialog itself opens
        // in rename_dialog at the end of this method, on the same frame.
        std::snprintf(s_rename_buf, sizeof s_rename_buf, "%s", m->players[p].pad_label);
        s_rename_open = true;
    }
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 130.0f));
    if (ui_button(tr(f->delete_label), ImVec2(130.0f, 0.0f), named)) f->remove(m, p + 1);
    if (named && f->delete_tip != nullptr) ui_item_tooltip(f->delete_tip);
    if (std::strcmp(f->id, "n64") == 0 && ImGui::GetTime() < s_n64_saved_until)
        ui_text_colored(t.heading, tr("Input Profile Saved!"));
    // Runs on every frame, not just after a press, because an open modal has to be submitted each
    // time to stay visible.
    rename_dialog(m, *f, p);
}

void source_section(LauncherModel* m, const LauncherTheme& t, int p) {
    section("cfg_src");
    char heading[64];
    std::snprintf(heading, sizeof heading, "%s %d", tr("CONTROLLER - PLAYER"), p + 1);
    ui_text_colored(t.heading, heading);
    ImGui::Spacing();
    row_label("Input source", t);
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::BeginCombo("##csrc", tr(launcher_model_player_src_label(m, p)))) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    } else {
        ui_probe_item(0, "##csrc", true);
    }
    profile_buttons(m, t, p);
    row_label("Deadzone", t);
    ImGui::SetNextItemWidth(240.0f);
    int dz = m->settings.deadzone[p];
    // The slider normally ends at 50. A stored value such as 70 would lie outside that range, so
    // the range grows to 100 until the value is back at 50 or below.
    const int top = dz > 50 ? 100 : 50;
    if (ImGui::SliderInt("##dz", &dz, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        launcher_model_set_deadzone(m, p, dz);
    ui_probe_item(0, "##dz", true);
    section_end();
}

void pak_section(LauncherModel* m, const LauncherTheme& t, int p) {
    // Players beyond the number of pak ports get no section.
    if (p >= launcher_model_pak_ports(m)) return;
    section("cfg_pak");
    eyebrow_tracked("CONTROLLER PAK");
    // The player index goes into the widget ids, so the pickers of two players do not share ImGui
    // state.
    ImGui::PushID(p);
    pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
    // Entry 1 of the table is used when the transfer pak is enabled, entry 0 otherwise. A kind
    // without a body adds nothing below the picker.
    const LauncherPakKind& kind = kPakKinds[launcher_model_tpak_enabled(m, p) ? 1 : 0];
    if (kind.body != nullptr) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        kind.body(m, t, p);
    }
    ImGui::PopID();
    section_end();
}

void mouse_section(LauncherModel* m, const LauncherTheme& t, int p) {
    if (!m->mouse_source_offered || m->players[p].source_kind != 1) return;
    section("cfg_mouse");
    eyebrow_tracked("MOUSE");
    row_label("Sensitivity", t);
    ImGui::SetNextItemWidth(200.0f);
    // The slider edits a copy, and the model's setter runs only on a change, so drawing alone
    // never alters the settings. The two check boxes below work alike, but their calls flip the
    // stored value.
    float sens = m->settings.mouse_sensitivity;
    if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f"))
        launcher_model_set_mouse_sensitivity(m, sens);
    bool invert_x = m->settings.mouse_invert_x != 0;
    if (ui_checkbox(tr("Invert X"), &invert_x)) launcher_model_toggle_mouse_invert_x(m);
    bool invert_y = m->settings.mouse_invert_y != 0;
    if (ui_checkbox(tr("Invert Y"), &invert_y)) launcher_model_toggle_mouse_invert_y(m);
    // Without a profile the count is 0, so each list offers only None and a stored bind is
    // previewed as None.
    const int controls = m->profile != nullptr ? m->profile->pad_button_count : 0;
    for (int row = 0; row < 3; ++row) {
        ImGui::PushID(row);
        row_label(kMouseRows[row], t);
        ImGui::SetNextItemWidth(200.0f);
        const int bound = m->settings.mouse_binds[row];
        // A negative bind means none. An index beyond the current console's buttons also reads
        // None here, though the stored value is left as it is.
        const char* preview = bound >= 0 && bound < controls ? control_label(m, bound) : tr("None");
        if (ImGui::BeginCombo("##mbtn", preview)) {
            if (ImGui::Selectable(tr("None"), bound < 0)) launcher_model_set_mouse_bind(m, row, -1);
            for (int c = 0; c < controls; ++c)
                if (ImGui::Selectable(control_label(m, c), bound == c))
                    launcher_model_set_mouse_bind(m, row, c);
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    section_end();
}

void motion_section(LauncherModel* m, const LauncherTheme& t, int p) {
    // Motion settings belong to the first player alone, so the section appears only on that
    // player's page.
    if (!m->gyro_offered || p != 0) return;
    section("cfg_motion");
    eyebrow_tracked("MOTION");
    row_label("Gyro sensitivity", t);
    ImGui::SetNextItemWidth(200.0f);
    float sens = m->settings.gyro_sensitivity;
    if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx"))
        launcher_model_set_gyro_sensitivity(m, sens);
    const LauncherPlayer& p1 = m->players[0];
    const LauncherGamepadInfo* pad = nullptr;
    if (p1.source_kind == 2) {
        // Stops at the first pad that matches by GUID or by instance id. Two pads with the same
        // GUID therefore resolve to the one listed first. The count and the table limit both bound
        // the loop.
        for (int i = 0; i < g_pad_count && i < kLauncherMaxPads && pad == nullptr; ++i) {
            const bool guid = p1.pad_key[0] != '\0' && std::strcmp(g_pads[i].guid, p1.pad_key) == 0;
            const bool device =
                p1.pad_device != 0 && g_pads[i].instance_id == static_cast<std::uint32_t>(p1.pad_device);
            if (guid || device) pad = &g_pads[i];
        }
    }
    const bool gyro = pad != nullptr && pad->gyro_valid != 0;
    // Without a gyro the reading is 0 and the meter rests at the centre. Otherwise the sign is
    // flipped and scaled: 2 rad/s at sensitivity 1.5 gives -128 * 2 * 1.5 = -384. At sensitivity 1
    // the limit of 1536 is reached at 12 rad/s.
    const float sensor = gyro ? pad->gyro : 0.0f;
    // Adding zero turns a negative zero (no motion) into "+0".
    const float output =
        std::clamp(-128.0f * sensor * m->settings.gyro_sensitivity, -1536.0f, 1536.0f) + 0.0f;
    ui_text(pad == nullptr ? tr("No gyro controller detected")
                           : (gyro ? pad->name : tr("Selected controller has no gyro sensor")));
    const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f);
    // The corner is taken before the invisible button moves the cursor. That button reserves the
    // meter's space, since shapes added to the draw list take up no room in the layout.
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##gyro_meter", ImVec2(w, 26.0f));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 b(a.x + w, a.y + 26.0f);
    dl->AddRectFilled(a, b, th_u32(t.button), t.rounding);
    dl->AddRect(a, b, th_u32(t.border), t.rounding);
    const float cx = a.x + w * 0.5f;
    // Draws five marks, one fifth of the width apart, with a thicker one at zero; at 360 pixels
    // they are 72 apart.
    for (int k = -2; k <= 2; ++k) {
        const float x = cx + static_cast<float>(k) * w / 5.0f;
        dl->AddLine(ImVec2(x, a.y + 7.0f), ImVec2(x, b.y - 7.0f), th_u32(k == 0 ? t.text_dim : t.border),
                    k == 0 ? 2.0f : 1.0f);
    }
    // Full output reaches half the width from the centre. With a width of 360, an output of -384
    // puts the needle 45 pixels to the left.
    const float nx = cx + w * (output / 1536.0f) * 0.5f;
    // The bar may extend to either side of the centre, so its corners are sorted to keep left
    // before right.
    if (output != 0.0f)
        dl->AddRectFilled(ImVec2(std::min(cx, nx), a.y + 9.0f), ImVec2(std::max(cx, nx), b.y - 9.0f),
                          th_u32(t.accent), 3.0f);
    dl->AddLine(ImVec2(nx, a.y + 3.0f), ImVec2(nx, b.y - 3.0f), th_u32(gyro ? t.ok : t.warn), 3.0f);
    char text[96];
    std::snprintf(text, sizeof text, "Output %+.0f / 1536   Sensor %+.2f rad/s", output, sensor);
    ui_text(text);
    ImGui::PushStyleColor(ImGuiCol_Text, th_vec(t.text_dim));
    ui_text_wrapped(
        tr("A compatible controller motion sensor is used automatically. Mouse drag remains available "
           "as a fallback."));
    ImGui::PopStyleColor();
    section_end();
}

const char* map_all_suffix(const LauncherModel* m) {
    return m->map_all_active ? " \xE2\x80\x94 Map All" : "";
}

void psx_gamepad_table(LauncherModel* m, const LauncherTheme& t, int p) {
    char text[96];
    std::snprintf(text, sizeof text, "GAMEPAD BINDINGS - PLAYER %d", p + 1);
    ui_text_colored(t.heading, text);
    ImGui::Spacing();
    const float label_w = label_column(m);
    // Room for the 140 pixel button, the label column and 16 pixels of space; a wider button needs
    // the same change here.
    const float column_w = 140.0f + label_w + 16.0f;
    if (ImGui::BeginTable("psx_pad_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < 3; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_w);
        for (int r = 0; r < 8; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < 3; ++c) {
                ImGui::TableNextColumn();
                // The order list is read down the columns while the table is filled across the
                // rows: row 2 of column 1 takes entry 1 * 8 + 2 = 10. The three columns of eight
                // use 24 entries.
                const int control = kPsxGamepadBindOrder[c * 8 + r];
                ImGui::PushID(control);
                cell_label(m, t, control, label_w);
                // Shortcut captures use the same capture state, so they are excluded; otherwise a
                // pad cell could light up while a shortcut is listening.
                const bool on =
                    m->capture_active && m->capture_pad && !m->assist_capture && m->capture_button == control;
                const char* name = m->players[p].pad_source_label[control];
                const char* shown =
                    on ? (m->capture_wait_release ? "[ release button... ]" : "[ press a button... ]")
                       : (name[0] != '\0' ? name : "(unbound)");
                char label[64];
                // ImGui hides the part after ## but counts it in the widget id, so cells that read
                // alike stay distinct.
                std::snprintf(label, sizeof label, "%s##pc%d", shown, control);
                if (accent_button(t, label, 140.0f, on)) {
                    // Picking a single cell ends a running Map All. The old wait flag is cleared
                    // before the capture begins, and the new one is armed afterwards, because
                    // arming checks for an active capture.
                    m->map_all_active = false;
                    m->capture_wait_release = false;
                    launcher_model_begin_pad_capture(m, control);
                    arm_release_wait(m);
                }
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    if (ui_button(tr("Map All Bindings"), ImVec2(0.0f, 0.0f))) {
        // The same order as for a single cell: clear the old wait, begin, then arm. A button still
        // held from before is thus not taken as the first binding.
        m->capture_wait_release = false;
        launcher_model_begin_map_all(m);
        arm_release_wait(m);
    }
    ImGui::SameLine();
    if (ui_button(tr("Reset to Defaults"), ImVec2(0.0f, 0.0f))) launcher_binds_reset_player(m, p + 1);
    same_line_right(120.0f);
    if (ui_button(tr("Save Profile"), ImVec2(120.0f, 0.0f))) {
        launcher_binds_save_psx_gamepad(m, p + 1);
        s_profile_saved_until = ImGui::GetTime() + kSavedSeconds;
    }
    // A shortcut capture shows its own notice further down. The button index is tested against 0
    // to 23 before its name is looked up, with "?" for anything else.
    if (m->capture_active && m->capture_pad && !m->assist_capture) {
        char prompt[160];
        if (m->capture_wait_release)
            std::snprintf(prompt, sizeof prompt, "Release Button (Esc cancels, Backspace unbinds)%s",
                          map_all_suffix(m));
        else
            std::snprintf(
                prompt, sizeof prompt, "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                m->capture_button >= 0 && m->capture_button <= 23 ? control_label(m, m->capture_button) : "?",
                map_all_suffix(m));
        ui_text_colored(t.warn, prompt);
    }
    if (ImGui::GetTime() < s_profile_saved_until) ui_text_colored(t.heading, tr("Input Profile Saved!"));
}

// Both an empty label and the literal text "(unbound)" mean that no key is set.
bool name_bound(const char* name) { return name[0] != '\0' && std::strcmp(name, "(unbound)") != 0; }

const char* slot_name(const LauncherPlayer& pl, int control, int slot) {
    return slot == 0 ? pl.key_label[control] : pl.alt_key_label[control];
}

// Counts both slots of every control, including the cell that asks, so a result above 1 means a
// duplicate. The comparison is by displayed name: Z as primary on one control and alternate on
// another gives 2. Callers check that the name is bound first, as empty slots would match each
// other.
int name_uses(const LauncherPlayer& pl, const char* name) {
    int n = 0;
    for (int c = 0; c < kLauncherControls; ++c)
        for (int s = 0; s < 2; ++s) n += std::strcmp(slot_name(pl, c, s), name) == 0 ? 1 : 0;
    return n;
}

void slot_tooltip(const LauncherModel* m, const LauncherPlayer& pl, int control, int slot, bool duplicate) {
    const char* name = slot_name(pl, control, slot);
    const char* shown = name_bound(name) ? name : "(unbound)";
    const char* which = slot == 0 ? "Primary" : "Alternate";
    char text[320];
    if (!duplicate) {
        std::snprintf(text, sizeof text,
                      "%s bind: %s\nClick to rebind (key or mouse button), right-click to clear", which,
                      shown);
    } else {
        std::string others;
        for (int c = 0; c < kLauncherControls; ++c) {
            // The other slot is compared for every control, including this one, so a key held in
            // both slots of one control lists that control. The same slot skips this control,
            // which would always match itself. A control matching both ways is listed once.
            const bool other_slot = std::strcmp(slot_name(pl, c, 1 - slot), name) == 0;
            const bool same_slot = c != control && std::strcmp(slot_name(pl, c, slot), name) == 0;
            if (!other_slot && !same_slot) continue;
            const std::string piece = (others.empty() ? "" : ", ") + std::string(control_label(m, c));
            // Ends the list before a name that would take it past 159 bytes, so names stay whole
            // and the click instructions after them keep room in the text buffer.
            if (others.size() + piece.size() > 159) break;
            others += piece;
        }
        std::snprintf(
            text, sizeof text,
            "%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear",
            which, name, others.c_str());
    }
    ui_item_tooltip(text);
}

void psx_keyboard_table(LauncherModel* m, const LauncherTheme& t, int p) {
    char text[96];
    std::snprintf(text, sizeof text, "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    ui_text_colored(t.heading, text);
    ImGui::SameLine();
    ui_text_colored(t.text_dim, "  (click to rebind, right-click to clear; yellow = bound more than once)");
    ImGui::Spacing();
    const LauncherPlayer& pl = m->players[p];
    const float label_w = label_column(m);
    // Two 112 pixel buttons make up the 224, followed by the label, the 6 pixel gap between the
    // buttons and 16 pixels of space.
    const float column_w = 224.0f + label_w + 6.0f + 16.0f;
    // Wider than the view (the launcher's own window is 1100 wide): the
    // table scrolls sideways instead of cutting its third column off.
    const ImGuiStyle& style = ImGui::GetStyle();
    const bool too_wide = 3.0f * (column_w + 2.0f * style.CellPadding.x) > ImGui::GetContentRegionAvail().x;
    // A table with sideways scrolling does not take its height from its rows, so eight rows plus
    // the scrollbar are reserved here. Without scrolling, 0 lets the table fit its content. For a
    // 100 pixel label column and cell padding of 4, the limit is 3 * (346 + 8) = 1062 pixels.
    const ImVec2 outer(0.0f, too_wide ? 8.0f * (ImGui::GetFrameHeight() + 2.0f * style.CellPadding.y) +
                                            style.ScrollbarSize + 4.0f
                                      : 0.0f);
    if (ImGui::BeginTable("psx_key_binds", 3,
                          ImGuiTableFlags_SizingFixedFit | (too_wide ? ImGuiTableFlags_ScrollX : 0), outer)) {
        for (int c = 0; c < 3; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_w);
        for (int r = 0; r < 8; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < 3; ++c) {
                ImGui::TableNextColumn();
                const int control = kPsxGamepadBindOrder[c * 8 + r];
                ImGui::PushID(control);
                cell_label(m, t, control, label_w);
                for (int slot = 0; slot < 2; ++slot) {
                    if (slot == 1) ImGui::SameLine(0.0f, 6.0f);
                    ImGui::PushID(slot);
                    // Each slot is its own capture target, so the slot must match too, or both
                    // buttons of a control would light up.
                    const bool on = m->capture_active && !m->capture_pad && !m->assist_capture &&
                                    m->capture_button == control && m->capture_slot == slot;
                    const char* name = slot_name(pl, control, slot);
                    const bool bound = name_bound(name);
                    // The bound test comes first, so empty slots are not reported as duplicates of
                    // each other.
                    const bool duplicate = bound && name_uses(pl, name) > 1;
                    const char* shown =
                        on ? "[ press... ]" : (bound ? name : (slot == 0 ? "(unbound)" : "-"));
                    // Labels stay unique per cell even when two slots read alike.
                    char label[64];
                    std::snprintf(label, sizeof label, "%s##%d_%d", shown, control, slot);
                    if (on) ImGui::PushStyleColor(ImGuiCol_Button, th_vec(t.accent));
                    // Stored before the button is drawn, so each pushed colour is popped even
                    // though a click changes the capture state. The click is handled only after
                    // both pops for the same reason.
                    const bool coloured = !on && (duplicate || !bound);
                    if (coloured)
                        ImGui::PushStyleColor(ImGuiCol_Text, th_vec(duplicate ? t.warn : t.text_dim));
                    const bool clicked = ImGui::Button(label, ImVec2(112.0f, 0.0f));
                    ui_probe_item(0, label, true);
                    if (coloured) ImGui::PopStyleColor();
                    if (on) ImGui::PopStyleColor();
                    if (clicked) {
                        m->map_all_active = false;
                        launcher_model_begin_capture_slot(m, control, slot);
                    }
                    // Clearing is blocked while a capture listens, since the right button can
                    // itself be the input being bound. Code 0 empties just this slot; the
                    // control's other slot is untouched.
                    if (!m->capture_active && bound && ImGui::IsItemHovered() &&
                        ImGui::IsMouseReleased(ImGuiMouseButton_Right))
                        launcher_binds_set_button_slot(m, p + 1, control, slot, 0);
                    // The listening cell gets no tooltip, as its click instructions do not apply
                    // while it waits for input.
                    if (!on) slot_tooltip(m, pl, control, slot, duplicate);
                    ImGui::PopID();
                }
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    if (ui_button(tr("Map All Bindings"), ImVec2(0.0f, 0.0f))) launcher_model_begin_map_all(m);
    ImGui::SameLine();
    if (ui_button(tr("Reset to Defaults"), ImVec2(0.0f, 0.0f))) launcher_binds_reset_player(m, p + 1);
    same_line_right(120.0f);
    if (ui_button(tr("Save Profile"), ImVec2(120.0f, 0.0f))) {
        launcher_binds_save_psx_keyboard(m, p + 1);
        s_kb_profile_saved_until = ImGui::GetTime() + kSavedSeconds;
    }
    // Slot 1 is named as the alternate, so the user can tell which of the control's two buttons is
    // waiting.
    if (m->capture_active && !m->capture_pad && !m->assist_capture) {
        char prompt[200];
        std::snprintf(
            prompt, sizeof prompt, "Map %s to %s (Esc cancels, Backspace unbinds)%s",
            m->capture_slot == 1 ? "an alternate key / mouse button" : "a key",
            m->capture_button >= 0 && m->capture_button <= 23 ? control_label(m, m->capture_button) : "?",
            map_all_suffix(m));
        ui_text_colored(t.warn, prompt);
    }
    if (ImGui::GetTime() < s_kb_profile_saved_until) ui_text_colored(t.heading, tr("Input Profile Saved!"));
}

// Player whose Auto Map is running, or -1. Another player's page compares against it and neither
// advances the run nor shows its Cancel button.
int s_automap_player = -1;
// Next control to capture, or -1 when stopped. It moves on as soon as a capture starts, so during
// a capture it is one ahead of the control that listens.
int s_automap_i = -1;

void stop_automap() {
    s_automap_player = -1;
    s_automap_i = -1;
}

// Consoles other than the PlayStation: the keys of each control (one, or
// a primary and alternate where the console's page keeps two), or the
// model's key and pad codes when the host keeps its own bindings, with
// Auto Map stepping through the controls one capture at a time.
void other_table(LauncherModel* m, const LauncherTheme& t, int p) {
    launcher_binds_refresh(m);
    const bool codes = m->shortcuts_offered;
    const LauncherPlayer& pl = m->players[p];
    // The pad table needs both a gamepad player and a host with its own binding codes. A gamepad
    // player on any other host sees the keyboard table.
    const bool pad_table = pl.source_kind == 2 && codes;
    char text[96];
    std::snprintf(text, sizeof text,
                  pad_table ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    ui_text_colored(t.heading, text);
    // Limits the model's count to the size of the per-control tables before it is used as an index
    // bound.
    const int count = std::clamp(launcher_model_active_button_count(m, p), 0, kLauncherControls);
    float widest = 0.0f;
    for (int c = 0; c < count; ++c) widest = std::max(widest, ImGui::CalcTextSize(control_label(m, c)).x);
    const float label_w = std::max(70.0f, widest + 20.0f);
    // Hosts that keep their own codes have one key per control; the others have at least one even
    // if the query gives 0.
    const int slots = codes ? 1 : std::max(1, capture_key_slots(m));
    const float button_w = slots == 1 ? 160.0f : 118.0f;
    const float column_w = slots == 1 ? label_w + 160.0f + 16.0f : label_w + 118.0f + 6.0f + 118.0f + 16.0f;
    // Fits as many columns as the view holds, between one and four. With a label column of 100 and
    // one slot, a column is 276 wide, so 900 pixels give three. A very narrow view still gets one.
    const int columns = std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / column_w), 1, 4);
    if (count > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < columns; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_w);
        for (int control = 0; control < count; ++control) {
            // Moves to a new row by itself after the last column, so controls run left to right
            // and no row call is needed.
            ImGui::TableNextColumn();
            ImGui::PushID(control);
            cell_label(m, t, control, label_w);
            if (!pad_table && slots > 1) {
                for (int slot = 0; slot < slots; ++slot) {
                    if (slot > 0) ImGui::SameLine(0.0f, 6.0f);
                    const bool on = m->capture_active && !m->assist_capture && !m->capture_pad &&
                                    m->capture_button == control && m->capture_slot == slot;
                    const char* name = slot == 0 ? pl.key_label[control] : pl.alt_key_label[control];
                    char label[128];
                    std::snprintf(label, sizeof label, "%s##b%d_%d",
                                  on ? "[ press a key... ]" : (name[0] != '\0' ? name : "(unbound)"), control,
                                  slot);
                    if (accent_button(t, label, button_w, on))
                        launcher_model_begin_capture_slot(m, control, slot);
                }
                // This branch leaves the loop body early, so it has to remove the control's id
                // itself to keep the ID stack balanced.
                ImGui::PopID();
                continue;
            }
            // The capture type must match the table shown, so a key capture does not mark a cell
            // of the pad table or the reverse.
            const bool on = m->capture_active && !m->assist_capture && m->capture_button == control &&
                            m->capture_pad == pad_table;
            char shown[112];
            if (on) {
                std::snprintf(shown, sizeof shown, "%s",
                              pad_table ? "[ press a button... ]" : "[ press a key... ]");
            } else if (pad_table) {
                // The first index of player_bindings selects the device: 1 holds pad codes, 0
                // holds keyboard scancodes.
                settings_pad_label(m->settings.player_bindings[1][p][control], shown, sizeof shown);
            } else if (codes) {
                const int code = m->settings.player_bindings[0][p][control];
                // Codes of 0 or less mean no key. SDL returns an empty name for a scancode it
                // cannot name, which also ends up as "(unbound)".
                const char* name = code > 0 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
                std::snprintf(shown, sizeof shown, "%s",
                              name != nullptr && name[0] != '\0' ? name : "(unbound)");
            } else {
                std::snprintf(shown, sizeof shown, "%s",
                              pl.key_label[control][0] != '\0' ? pl.key_label[control] : "(unbound)");
            }
            char label[128];
            std::snprintf(label, sizeof label, "%s##b%d", shown, control);
            if (accent_button(t, label, button_w, on)) {
                if (pad_table)
                    launcher_model_begin_pad_capture(m, control);
                else
                    launcher_model_begin_capture(m, control);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // Resets whichever store the table shows. The model counts players from zero and the binding
    // store from one, hence p in one call and p + 1 in the other.
    auto reset = [&] {
        if (codes)
            launcher_model_reset_player_bindings(m, p);
        else
            launcher_binds_reset_player(m, p + 1);
    };
    if (s_automap_i >= 0 && s_automap_player == p) {
        std::uint32_t device = 0;
        const bool has_pad = pad_table && capture_player_pad(m, &device);
        const bool held = has_pad && launcher_input_gamepad_at_rest(device) == 0;
        // Escape can arrive in two ways. During a capture the event router takes it away from
        // ImGui and leaves a flag; between captures, such as while waiting for a release, ImGui
        // sees the key itself.
        if (capture_take_escape() || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
            stop_automap();
        } else if (!m->capture_active) {
            // The next capture starts only after the previous one has ended and the pad is at
            // rest; otherwise the button just bound would be taken for the next control too.
            if (!held && s_automap_i < count) {
                if (pad_table)
                    launcher_model_begin_pad_capture(m, s_automap_i);
                else
                    launcher_model_begin_capture(m, s_automap_i);
                ++s_automap_i;
            } else if (!held) {
                stop_automap();
            }
        }
        if (ui_button(tr("Cancel Auto Map"), ImVec2(0.0f, 0.0f))) stop_automap();
        ImGui::SameLine();
        if (ui_button(tr("Reset to Defaults"), ImVec2(0.0f, 0.0f))) reset();
        // Escape, completion or Cancel may have ended the run earlier in this frame, so the index
        // is checked again before the progress text is built.
        if (s_automap_i >= 0) {
            if (held && !m->capture_active) {
                ui_text_colored(t.warn, tr("Auto Map - release the controller to continue"));
            } else {
                // The index has already advanced, so it reads as a count from one: while control 0
                // listens, the text says 1. The name comes from the control being captured.
                std::snprintf(text, sizeof text, "Auto Map %d/%d - press %s%s", s_automap_i, count,
                              control_label(m, m->capture_button), pad_table ? " on the controller" : "");
                ui_text_colored(t.accent, text);
            }
        }
    } else {
        if (ui_button(tr("Auto Map All"), ImVec2(0.0f, 0.0f))) {
            // Discards an Escape left over from an earlier capture, which would otherwise stop the
            // new run on its first frame. The first capture starts on the next frame, when the
            // running branch above is taken.
            capture_take_escape();
            s_automap_i = 0;
            s_automap_player = p;
        }
        ImGui::SameLine();
        if (ui_button(tr("Reset to Defaults"), ImVec2(0.0f, 0.0f))) reset();
        if (m->capture_active) ui_text_colored(t.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
    }
}

void zapper_section(LauncherModel* m, const LauncherTheme& t) {
    if (!m->zapper_offered) return;
    section("cfg_zapper");
    ui_text_colored(t.accent, tr("ZAPPER (LIGHT GUN)"));
    ui_text_colored(t.text_dim, tr("The mouse is the Zapper: move to aim, left-click to fire."));
    // The check box works on a copy, and the model is called only on a click, because that call
    // flips the stored state. The crosshair option below follows the same pattern.
    bool mouse = m->zapper_mouse_on;
    if (ui_checkbox(tr("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
    bool crosshair = m->zapper_crosshair_on;
    if (ui_checkbox(tr("Show crosshair (hides the OS cursor)"), &crosshair))
        launcher_model_toggle_zapper_crosshair(m);
    section_end();
}

void fast_forward_rows(LauncherModel* m) {
    // Speeds are stored as whole numbers in units of 1 / scale: with a scale of 10, a stored 25 is
    // 2.5x. The caller draws these rows only for a scale above 1, so the divisions cannot hit
    // zero.
    const float scale = static_cast<float>(m->fast_forward_scale);
    const float lo = static_cast<float>(m->fast_forward_min) / scale;
    const float hi = static_cast<float>(m->fast_forward_max) / scale;
    ui_text(tr("FAST FORWARD"));
    ImGui::Separator();
    float v = static_cast<float>(m->settings.fast_forward_speed) / scale;
    ImGui::SetNextItemWidth(220.0f);
    bool changed = ImGui::SliderFloat("##ff_slider", &v, lo, hi, "%.1fx");
    ui_probe_item(0, "##ff_slider", true);
    ui_item_tooltip(
        "Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at "
        "the original speed.");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120.0f);
    // The slider and this field edit the same value. The result is added with |= so an edit in
    // either one counts and this one does not erase the slider's.
    changed |= ImGui::InputFloat("Speed", &v, 0.1f, 1.0f, "%.1f");
    ui_item_tooltip("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.");
    // The field accepts typed numbers beyond the limits, so the value is clamped before it is
    // stored, and infinities or NaN are dropped. With a scale of 10, 2.46 becomes 24.6 and is
    // stored as 25.
    if (changed && std::isfinite(v))
        m->settings.fast_forward_speed = static_cast<int>(std::lround(scale * std::clamp(v, lo, hi)));
    for (int n = 2; n <= 5; ++n) {
        if (n > 2) ImGui::SameLine();
        char label[8];
        std::snprintf(label, sizeof label, "%dx", n);
        if (ui_button(label, ImVec2(0.0f, 0.0f))) m->settings.fast_forward_speed = n * m->fast_forward_scale;
        ui_item_tooltip("Select this fast-forward speed preset.");
    }
    const char* modes[2] = {"Hold", "Toggle"};
    // Clamped first because the combo uses the value as an index into its two entries; the setting
    // itself changes only on a selection.
    int mode = std::clamp(m->settings.shortcut_mode, 0, 1);
    if (ImGui::Combo("Shortcut mode", &mode, modes, 2)) m->settings.shortcut_mode = mode;
    ui_item_tooltip("Hold: fast-forward while pressed. Toggle: press once to start and again to stop.");
    ui_text_wrapped(
        "Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. Fast-forward "
        "Toggle always switches on/off independently.");
}

void shortcut_section(LauncherModel* m, const LauncherTheme& t) {
    // Hosts without shortcuts, or without labels for them, get no section at all.
    if (m->shortcut_count <= 0 || m->shortcut_labels == nullptr) return;
    section("cfg_assist_binds");
    // Affects only the heading and its hint here; the rows are drawn either way.
    const bool gated = m->assist_tools_offered;
    ui_text_colored(t.heading, tr(gated ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
    ImGui::SameLine();
    ui_text_colored(t.text_dim, tr(gated ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
    if (m->fast_forward_scale > 1) fast_forward_rows(m);
    draw_assist_shortcut_table(m, t, 1);
    // The assist flag separates a shortcut capture from a binding capture, so the notice appears
    // only in the section that is listening.
    if (m->capture_active && m->assist_capture)
        ui_text_colored(t.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
    section_end();
}

}  // namespace

void draw_controller_config_view(LauncherModel* m, const LauncherTheme& t) {
    // Keeps the player index within the player table before the sections use it.
    const int p = std::clamp(m->config_player, 0, kLauncherMaxPlayers - 1);
    const bool psx = psx_profile(m);
    // Runs before the sections are drawn, so a name it finds can show on the same frame. The
    // request repeats on each frame while the label is empty and stops once it is filled.
    if (psx && gamepad_with_guid(m, p) && m->players[p].pad_label[0] == '\0')
        launcher_binds_hydrate_psx_pad_names(m);
    source_section(m, t, p);
    pak_section(m, t, p);
    mouse_section(m, t, p);
    motion_section(m, t, p);
    draw_camera_bind_section(m, t, p);
    // Everything from here on is left out when bindings are hidden, including the light gun and
    // the shortcuts; the source, pak, mouse, motion and camera sections above remain.
    if (m->bindings_hidden) return;
    section("cfg_binds");
    // Other consoles share one table. On the PlayStation page the gamepad table needs a pad known
    // by its GUID, and every other source gets the keyboard table.
    if (!psx)
        other_table(m, t, p);
    else if (gamepad_with_guid(m, p))
        psx_gamepad_table(m, t, p);
    else
        psx_keyboard_table(m, t, p);
    section_end();
    zapper_section(m, t);
    shortcut_section(m, t);
}

// Stays true between two captures as well, while a run waits for the pad to be released, so it
// covers more than an active capture.
bool controller_config_automap_running() { return s_automap_i >= 0; }

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* theme) {
    draw_controller_config_view(m, *theme);
}

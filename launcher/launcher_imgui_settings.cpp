// The Settings view: its one- or two-column layout of the settings panels
// the console profile lists, and the video panel with its display rows and
// the shader preset row.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher_cards.h"
#include "launcher_display.h"
#include "launcher_imgui_internal.h"
#include "launcher_imgui_pick.h"
#include "launcher_imgui_settings.h"
#include "launcher_platform.h"
#include "launcher_services.h"
#include "launcher_shader_presets.h"
#include "launcher_view_helpers.h"

// Draws the settings page afresh each frame. draw_settings measures the free width, stores the
// one- or two-column decision in this flag and then draws the panels the profile lists, so the
// flag must be set before panel_video_draw reads it to choose its height and scrolling. The video
// panel passes through draw_display_controls, which picks the short or the full list of rows. Rows
// read the current values from the model's settings and mostly hand changes back through
// launcher_model_ functions; the render pipeline switches write their fields directly. Widths are
// measured from translated labels on each draw.
bool g_settings_two_col = true;

namespace {

using launcher_view_helpers::tr;

// Pairs the number kept in the settings with its English label. The label goes through tr only
// when it is drawn or measured, so the tables can stay constexpr.
struct Choice {
    int value;
    const char* label;
};
constexpr Choice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
// Entries must stay in order from 1 without gaps, because settings_window_scale_preview finds a
// label by position, at window_scale - 1.
constexpr Choice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
constexpr Choice kRunAheadChoices[] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// The values do not follow the list order: Off is 2, On is 1 and Adaptive is 3. Code that tests
// for Off must compare with 2, as vsync_check_row does, not with 0.
constexpr Choice kVsyncChoices[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};

// Height of a column in draw_settings while two columns are shown and its panel does not count as
// tall. In the other cases the column is sized with height 0 and the fit flag.
constexpr float kFixedColumnH = 240.0f;

// Measures every translated label rather than the selected one, so the combo keeps its width when
// the choice changes. The final true marks a combo for settings_fit_w, where cycle_w passes false
// for a plain button.
template <std::size_t N>
float combo_w(const char* row, const Choice (&choices)[N], const LauncherTheme& theme) {
    float widest = 0.0f;
    for (const Choice& c : choices) widest = std::max(widest, ImGui::CalcTextSize(tr(c.label)).x);
    return settings_fit_w(row, theme, widest, true);
}

// Looks the value up by comparison, not by index. A value missing from the table gives an empty
// string, so the combo shows a blank preview instead of a wrong label.
template <std::size_t N>
const char* choice_label(const Choice (&choices)[N], int value) {
    for (const Choice& c : choices)
        if (c.value == value) return tr(c.label);
    return "";
}

// Counterpart of combo_w for settings whose labels come from the model and not from a table. The
// callback settings_measure_label receives widest by address, so the button can be sized for all
// the labels it is given and not just the current one.
float cycle_w(const LauncherModel* model, const char* row, const LauncherTheme& theme, LauncherCycleFn cycle,
              LauncherLabelFn label) {
    float widest = 0.0f;
    launcher_model_each_cycle_label(model, cycle, label, settings_measure_label, &widest);
    return settings_fit_w(row, theme, widest, false);
}

// A single button shows the current label, and a click calls cycle to move on. The button is drawn
// under an id taken from scope, or from the row text when scope is null: ImGui builds ids from
// text, and two rows can both read "Off".
void cycle_row(LauncherModel* m, const LauncherTheme& theme, const char* row, const char* scope,
               LauncherCycleFn cycle, LauncherLabelFn label, const char* tip = nullptr) {
    const float w = cycle_w(m, row, theme, cycle, label);
    row_label_right(row, theme, w);
    ImGui::PushID(scope != nullptr ? scope : row);
    if (ui_button(tr(label(m)), ImVec2(w, 30.0f))) cycle(m);
    if (tip != nullptr) ui_item_tooltip(tip);
    ImGui::PopID();
}

// Returns true on the frame of the click and changes no setting. The checkbox works on a local
// copy, so a caller that ignores the result will see the box go back to the stored value on the
// next frame.
bool check_row(const LauncherTheme& theme, const char* row, const char* id, bool value,
               const char* tip = nullptr) {
    row_label_right(row, theme, ImGui::GetFrameHeight());
    bool v = value;
    const bool clicked = ImGui::Checkbox(id, &v);
    ui_probe_item(0, id, true);
    if (tip != nullptr) ui_item_tooltip(tip);
    return clicked;
}

}  // namespace

// Lifts 0 and negative values to 1 but sets no upper limit: 0 gives 1, 3 gives 3 and 7 gives 7.
int settings_window_scale_shown(int window_scale) { return std::max(window_scale, 1); }

// Returns the untranslated label. A scale of 0 gives "1x", 3 reads entry 2 and gives "3x", and 7
// gives an empty string, since the bounds checks run before the table is indexed.
const char* settings_window_scale_preview(int window_scale) {
    return window_scale <= 1 ? "1x" : window_scale <= 6 ? kScaleChoices[window_scale - 1].label : "";
}

void row_window_scale(LauncherModel* m, const LauncherTheme& theme) {
    const int s = m->settings.window_scale;
    const char* preview = settings_window_scale_preview(s);
    row_label_right("Window scale", theme, combo_w("Window scale", kScaleChoices, theme));
    ImGui::SetNextItemWidth(combo_w("Window scale", kScaleChoices, theme));
    // Starts from the stored scale, so a frame without a pick passes that same value to the model
    // below.
    int chosen = settings_window_scale_shown(s);
    // An empty preview bypasses tr and is shown as a blank combo, which is what a scale above 6
    // looks like.
    if (ImGui::BeginCombo("##window_scale", preview[0] != '\0' ? tr(preview) : "")) {
        for (const Choice& c : kScaleChoices) {
            // Compares with the lifted scale, so a stored 0 highlights "1x". A stored 7 highlights
            // nothing.
            if (ImGui::Selectable(tr(c.label), c.value == settings_window_scale_shown(s))) chosen = c.value;
            ui_probe_item(0, c.label, true);
        }
        ImGui::EndCombo();
    }
    ui_probe_item(0, "##window_scale", true);
    // Asked every frame: 0 or less becomes 1, a stored 7 is handed on as 7
    // and the model clamps it.
    launcher_model_set_scale(m, chosen);
}

// Unlike the window scale row, this one calls the setter just when an entry is clicked. Clicking
// the entry that is already selected calls it too, with the same value.
void row_fullscreen(LauncherModel* m, const LauncherTheme& theme) {
    const float w = combo_w("Fullscreen", kFullscreenChoices, theme);
    row_label_right("Fullscreen", theme, w);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##fullscreen", tr(launcher_model_fullscreen_label(m)))) {
        for (const Choice& c : kFullscreenChoices)
            if (ImGui::Selectable(tr(c.label), c.value == m->settings.fullscreen))
                launcher_model_set_fullscreen(m, c.value);
        ImGui::EndCombo();
    }
    ui_probe_item(0, "##fullscreen", true);
}

void row_run_ahead(LauncherModel* m, const LauncherTheme& theme) {
    const float w = combo_w("Run-ahead", kRunAheadChoices, theme);
    const int current = m->settings.run_ahead;
    row_label_right("Run-ahead", theme, w);
    ImGui::SetNextItemWidth(w);
    // Holds the stored depth unless an entry is picked, because the setter at the end runs on
    // every frame. A depth outside the table, such as 5, shows a blank preview and is handed back
    // as 5.
    int v = current;
    if (ImGui::BeginCombo("##run_ahead", choice_label(kRunAheadChoices, current))) {
        for (const Choice& c : kRunAheadChoices)
            if (ImGui::Selectable(tr(c.label), c.value == current)) v = c.value;
        ImGui::EndCombo();
    }
    ui_probe_item(0, "##run_ahead", true);
    ui_item_tooltip(
        "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame "
        "of "
        "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
        "netplay,\nwhere a peer's input cannot be predicted.");
    launcher_model_set_run_ahead(m, v);
}

void draw_aspect_row(LauncherModel* m, const LauncherTheme& theme) {
    // The row needs either a usable label list, meaning a non-null pointer with a positive count,
    // or the separate aspect_offered flag. A list with a count of 0 and no flag draws nothing.
    if (m == nullptr || ((m->aspect_labels == nullptr || m->aspect_count <= 0) && m->aspect_offered == 0))
        return;
    float widest = 0.0f;
    launcher_model_each_cycle_label(m, launcher_model_cycle_aspect, launcher_model_aspect_label,
                                    settings_measure_label, &widest);
    const char* label = m->aspect_row_label != nullptr && m->aspect_row_label[0] != '\0' ? m->aspect_row_label
                                                                                         : "Aspect ratio";
    const float w = settings_fit_w(label, theme, widest, false);
    // Reserves room for the tag and its 8 pixel gap, so that button and tag are right-aligned as
    // one unit. The 8 must match the SameLine spacing used when the tag is drawn.
    const float tag = m->aspect_experimental ? 8.0f + ImGui::CalcTextSize("EXPERIMENTAL").x : 0.0f;
    row_label_right(label, theme, w + tag);
    ImGui::PushID("aspect_ratio");
    if (ui_button(launcher_model_aspect_label(m), ImVec2(w, 30.0f))) launcher_model_cycle_aspect(m);
    ImGui::PopID();
    if (m->aspect_experimental) {
        ImGui::SameLine(0.0f, 8.0f);
        ImGui::AlignTextToFramePadding();
        ui_text_colored(theme.warn, "EXPERIMENTAL");
    }
    if (m->aspect_tooltip != nullptr && m->aspect_tooltip[0] != '\0') ui_item_tooltip(m->aspect_tooltip);
}

// Draws a greyed "Off" in place of the VSync control when the model names something that forces it
// off, and returns true so that the caller leaves out the normal row. With no such name it draws
// nothing and returns false. The stored VSync value is not touched, so it shows again once the
// override ends.
bool draw_vsync_overridden_row(LauncherModel* m, const LauncherTheme& theme) {
    const char* name = launcher_model_vsync_forced_off_by(m);
    if (name == nullptr) return false;
    const float w = combo_w("VSync", kVsyncChoices, theme);
    row_label_right("VSync", theme, w);
    ImGui::SetNextItemWidth(w);
    ImGui::BeginDisabled();
    // The combo is disabled and has no entries, but EndCombo must still follow whenever BeginCombo
    // returns true.
    if (ImGui::BeginCombo("##vsync_overridden", tr("Off"))) ImGui::EndCombo();
    ImGui::EndDisabled();
    ui_probe_item(0, "##vsync_overridden", false);
    char line[256];
    // snprintf cuts the line at 255 characters, so a very long name is shortened and cannot
    // overrun the buffer.
    std::snprintf(line, sizeof line, "%s %s", tr("Off while this mod is on:"), name);
    ImGui::PushStyleColor(ImGuiCol_Text, th_vec(theme.text_dim));
    ui_text_wrapped(line);
    ImGui::PopStyleColor();
    return true;
}

void draw_shader_row(LauncherModel* m, const LauncherTheme& theme, float) {
    if (m == nullptr || !m->shader_offered) return;
    row_label("Shader", theme);
    const float gap = theme.item_gap;
    const float avail = ImGui::GetContentRegionAvail().x;
    const std::filesystem::path root = asset("assets/shaders");
    const std::filesystem::path exe = asset("");
    shader_presets_refresh(root);
    const char* current = m->settings.shader_path;
    // Fallback text for the preview: "None" for an empty path, "Custom" for any other. The loop
    // below replaces it with the name of the first preset that matches the stored path.
    std::string preview = tr(current[0] != '\0' ? "Custom" : "None");
    bool matched = false;
    for (const ShaderPresetEntry& e : shader_presets()) {
        if (shader_path_matches(e.path, current, exe)) {
            preview = e.name;
            matched = true;
            break;
        }
    }
    // The combo takes what the three buttons and their gaps leave. With 500 pixels available and a
    // gap of 8 that is 500 - 214 - 24 = 262. In a narrow panel it stops shrinking at 120. A
    // changed button width must be changed here as well.
    ImGui::SetNextItemWidth(std::max(120.0f, avail - 78.0f - 72.0f - 64.0f - 3.0f * gap));
    if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
        // Scans again on the frame the popup opens, so the list can follow changes in the folder.
        // This has to happen before the loop over shader_presets starts, not inside it. The
        // preview is a std::string copy and does not depend on the entries.
        if (ImGui::IsWindowAppearing()) shader_presets_scan(root);
        if (ImGui::Selectable(tr("None"), current[0] == '\0')) launcher_model_clear_shader_path(m);
        for (const ShaderPresetEntry& e : shader_presets()) {
            // A preset is stored in the form shader_preset_stored_path makes from its path and the
            // preset folder, while a file chosen with Browse is handed over just as the dialog
            // returns it.
            if (ImGui::Selectable(e.name.c_str(), shader_path_matches(e.path, current, exe)))
                launcher_model_set_shader_path(m, shader_preset_stored_path(e.path, root).c_str());
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", e.path.c_str());
        }
        // A path that matches no preset gets its own selected entry, disabled because it shows the
        // present state and offers nothing to pick.
        if (current[0] != '\0' && !matched)
            ImGui::Selectable(tr("Custom"), true, ImGuiSelectableFlags_Disabled);
        ImGui::EndCombo();
    }
    ui_probe_item(0, preview.c_str(), true);
    if (current[0] != '\0') ui_item_tooltip(current);
    ImGui::SameLine(0.0f, gap);
    // The callback captures the model pointer, so the model must still exist when it runs. A null
    // path leaves the current shader alone.
    if (ui_button(tr("Browse"), ImVec2(78.0f, 30.0f)))
        ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                     [m](const char* path) {
                         if (path != nullptr) launcher_model_set_shader_path(m, path);
                     });
    ImGui::SameLine(0.0f, gap);
    if (ui_button(tr("Folder"), ImVec2(72.0f, 30.0f))) {
        std::error_code ec;
        // Makes the folder first so there is something to open. The error_code overload reports
        // failure without throwing, and the folder is opened whatever the result; an existing
        // folder is no error.
        std::filesystem::create_directories(root, ec);
        launcher_platform_open_folder(root.string().c_str());
    }
    ui_item_tooltip("Open assets/shaders to add presets.");
    ImGui::SameLine(0.0f, gap);
    if (ui_button(tr("Clear"), ImVec2(64.0f, 30.0f), current[0] != '\0')) launcher_model_clear_shader_path(m);
}

// Tells whether the video panel may outgrow the fixed column height. It covers every condition in
// display_full_list and adds options that the short list shows too, so a console offering just a
// shader gets the short list in a panel sized to its content. An option that adds a row belongs
// here, or the row can be cut off in a fixed column without a scrollbar.
bool settings_video_tall(const LauncherModel* m) {
    return m->window_size_mode || launcher_model_renderer_offered(m) || m->internal_resolution_offered ||
           m->antialiasing_offered || m->texture_quality_offered || m->screen_kind_offered ||
           m->scanlines_offered || m->fmv_filter_offered || m->frame_interpolation_offered ||
           m->skip_fmv_offered || m->rewind_offered || (m->aspect_labels != nullptr && m->aspect_count > 0) ||
           m->aspect_offered != 0 || m->shader_offered || m->scaling_filter_offered ||
           m->affine_filter_offered || m->frame_blend_offered || m->vsync_offered || m->run_ahead_offered ||
           m->display_layout_count > 0 || m->integer_scale_offered || m->hd_pack_offered;
}

// The same test for the audio panel. draw_settings uses it to choose between the fixed height and
// a column sized to its content.
bool settings_audio_tall(const LauncherModel* m) {
    return m->spu_hq_offered || m->language_count > 0 || m->audio_device_count > 0;
}

// Trailing separators are skipped for the search but stay in the result: "packs/hd" gives "hd" and
// "packs/hd/" gives "hd/". A name without separators, or a string made up of nothing else, comes
// back whole, and null gives an empty string.
std::string settings_hd_pack_last_name(const char* dir) {
    const std::string d = dir != nullptr ? dir : "";
    std::size_t end = d.size();
    while (end > 0 && (d[end - 1] == '/' || d[end - 1] == '\\')) --end;
    // The search starts at the last character that is not a trailing separator. The test for 0 is
    // needed because end is unsigned, and 0 - 1 would wrap to the largest value.
    const std::size_t sep = d.find_last_of("/\\", end == 0 ? 0 : end - 1);
    return sep == std::string::npos || end == 0 ? d : d.substr(sep + 1);
}

namespace {

// Any one of these options switches the whole panel to the full list. Options shared by both
// lists, such as the shader or run-ahead, are left out on purpose of this test and do not cause
// the switch.
bool display_full_list(const LauncherModel* m) {
    return m->window_size_mode || launcher_model_renderer_offered(m) || m->internal_resolution_offered ||
           m->antialiasing_offered || m->texture_quality_offered || m->screen_kind_offered ||
           m->scanlines_offered || m->fmv_filter_offered || m->frame_interpolation_offered ||
           m->skip_fmv_offered || m->rewind_offered;
}

void dim_note(const LauncherTheme& theme, const char* note) {
    // Lets callers pass the model's note without checking it; null or empty text takes up no
    // space.
    if (note == nullptr || note[0] == '\0') return;
    ImGui::PushStyleColor(ImGuiCol_Text, th_vec(theme.text_dim));
    ui_text_wrapped(note);
    ImGui::PopStyleColor();
}

// A combo over the model's indexed labels; empty labels are left out of
// the list and of the width.
void indexed_combo_row(LauncherModel* m, const LauncherTheme& theme, const char* row, const char* id,
                       int count, const char* (*label_at)(const LauncherModel*, int), const char* preview,
                       int selected, void (*choose)(LauncherModel*, int), bool selected_at_open) {
    float widest = 0.0f;
    for (int i = 0; i < count; ++i) {
        const char* l = label_at(m, i);
        if (l != nullptr && l[0] != '\0') widest = std::max(widest, ImGui::CalcTextSize(tr(l)).x);
    }
    const float w = settings_fit_w(row, theme, widest, true);
    row_label_right(row, theme, w);
    ImGui::SetNextItemWidth(w);
    // One variable serves every combo drawn through this function. That works because it is
    // written again each time a popup that uses it appears, before it is read. It keeps the
    // highlight on the entry that was selected at opening, even if the selected index changes
    // while the list is open.
    static int s_selected_at_open = -1;
    if (ImGui::BeginCombo(id, tr(preview != nullptr ? preview : ""))) {
        if (selected_at_open && ImGui::IsWindowAppearing()) s_selected_at_open = selected;
        const int sel = selected_at_open ? s_selected_at_open : selected;
        for (int i = 0; i < count; ++i) {
            const char* l = label_at(m, i);
            if (l == nullptr || l[0] == '\0') continue;
            // The index serves as the id, so two entries with the same label remain separate
            // items.
            ImGui::PushID(i);
            // Passes the index in the model's own list, not the position on screen. If entry 1 is
            // empty and skipped, the second visible entry still chooses 2.
            if (ImGui::Selectable(tr(l), i == sel)) choose(m, i);
            ui_probe_item(0, l, true);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ui_probe_item(0, id, true);
}

void integer_scale_row(LauncherModel* m, const LauncherTheme& theme) {
    // The && does the hiding: check_row, which draws the row, is not called unless the option is
    // offered. The other checkbox rows below use the same pattern.
    if (m->integer_scale_offered &&
        check_row(theme, "Integer scaling", "##intscale", m->settings.integer_scale != 0))
        launcher_model_toggle_integer_scale(m);
}

void screen_layout_row(LauncherModel* m, const LauncherTheme& theme) {
    if (m->display_layout_count > 0)
        cycle_row(m, theme, "Screen layout", "screen_layout", launcher_model_cycle_display_layout,
                  launcher_model_display_layout_label);
}

void linear_filter_row(LauncherModel* m, const LauncherTheme& theme) {
    // This flag works the other way round from the offered flags: the row shows unless the model
    // hides it.
    if (!m->linear_filter_hidden &&
        check_row(theme, "Linear filtering", "##filter", m->settings.linear_filtering != 0))
        launcher_model_toggle_filter(m);
}

void affine_row(LauncherModel* m, const LauncherTheme& theme) {
    if (m->affine_filter_offered &&
        check_row(theme, "Affine background smoothing", "##affine_filter", m->settings.affine_filter != 0))
        launcher_model_toggle_affine_filter(m);
}

void frame_blend_row(LauncherModel* m, const LauncherTheme& theme) {
    if (m->frame_blend_offered &&
        check_row(theme, "Frame blending", "##frame_blend", m->settings.frame_blend != 0,
                  "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n"
                  "(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting."))
        launcher_model_toggle_frame_blend(m);
}

// Used by the short list's Browse button. A null path from the dialog keeps the folder already
// set.
void pick_hd_pack(LauncherModel* m) {
    ui_pick_folder(m, "Select HD pack folder (contains hires.txt)", [m](const char* path) {
        if (path != nullptr) launcher_model_set_hdpack_dir(m, path);
    });
}

// The HD texture pack: the short list shows the elided folder and a
// Browse button, the full list the folder's last name with the whole path
// as its tooltip.
void hd_pack_row(LauncherModel* m, const LauncherTheme& theme, bool full) {
    if (!m->hd_pack_offered) return;
    const DoderoLauncherCSettings& s = m->settings;
    // Position and width of the whole line are taken before the checkbox is drawn, because
    // afterwards the cursor has moved. They are used below to put the Browse button at the right
    // edge.
    const float line_x = ImGui::GetCursorPosX();
    const float line_w = ImGui::GetContentRegionAvail().x;
    bool on = s.hd_pack != 0;
    if (ui_checkbox(tr(full ? "HD textures" : "HD texture pack"), &on)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0.0f, 14.0f);
    char shown[192];
    if (full) {
        const std::string name = s.hd_pack_dir[0] != '\0' ? settings_hd_pack_last_name(s.hd_pack_dir)
                                                          : std::string("(none selected)");
        elide_left(name.c_str(), ImGui::GetContentRegionAvail().x, shown, sizeof shown);
        ImGui::AlignTextToFramePadding();
        ui_text_colored(theme.text_dim, shown);
        if (s.hd_pack_dir[0] != '\0') ui_item_tooltip(s.hd_pack_dir);
        return;
    }
    const float avail = ImGui::GetContentRegionAvail().x;
    // Leaves room for the 78 pixel button and one gap, but never gives the text less than 50.
    elide_left(s.hd_pack_dir[0] != '\0' ? s.hd_pack_dir : "(not set)",
               std::max(50.0f, avail - 78.0f - theme.item_gap), shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme.text_dim, shown);
    ImGui::SameLine();
    // Aligns the button with the right edge: a line starting at 10 and 400 wide puts it at 332.
    // The max stops it from moving back over the folder text when space is short.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), line_x + line_w - 78.0f));
    ImGui::PushID("hd_pack");
    if (ui_button(tr("Browse"), ImVec2(78.0f, 30.0f))) pick_hd_pack(m);
    ImGui::PopID();
}

void vsync_check_row(LauncherModel* m, const LauncherTheme& theme) {
    // Everything except 2 counts as on, so a stored Adaptive (3) shows as ticked here, where there
    // is no third state.
    if (check_row(theme, "VSync", "##vsync", m->settings.vsync != 2,
                  "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately "
                  "\xE2\x80\x94 lowest display latency, may tear.\n\nThe runtime still paces frames to the "
                  "console's own rate either way, so Off does not run the game fast."))
        launcher_model_toggle_vsync(m);
}

void vsync_combo_row(LauncherModel* m, const LauncherTheme& theme) {
    const float w = combo_w("VSync", kVsyncChoices, theme);
    row_label_right("VSync", theme, w);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##vsync_mode", tr(launcher_model_vsync_label(m)))) {
        for (const Choice& c : kVsyncChoices)
            if (ImGui::Selectable(tr(c.label), c.value == m->settings.vsync))
                launcher_model_set_vsync(m, c.value);
        ImGui::EndCombo();
    }
    ui_probe_item(0, "##vsync_mode", true);
    ui_item_tooltip(
        "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 "
        "lowest "
        "display latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below "
        "the refresh rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off "
        "does not run the game fast.");
}

// The render pipeline's three switches, when the renderer offers them.
void render_pipeline_rows(LauncherModel* m, const LauncherTheme& theme) {
    if (!launcher_model_render_pipeline_offered(m)) return;
    DoderoLauncherCSettings& s = m->settings;
    // Unlike the other rows, this writes 0 or 1 straight into the settings field. A disabled
    // switch still shows its stored value and keeps it, so the choice returns when the switch is
    // enabled again.
    auto pipeline = [&](const char* row, const char* id, std::int32_t* field, bool enabled, const char* tip) {
        row_label_right(row, theme, 150.0f);
        if (!enabled) ImGui::BeginDisabled();
        bool v = *field != 0;
        if (ImGui::Checkbox(id, &v)) *field = v ? 1 : 0;
        if (!enabled) ImGui::EndDisabled();
        ui_probe_item(0, id, enabled);
        ui_item_tooltip(tip);
    };
    // Read once, before the first switch is drawn. A click on Render thread therefore reaches the
    // other two on the next frame.
    const bool children = launcher_model_render_pipeline_children_enabled(m);
    pipeline("Render thread", "##render_thread", &s.render_thread, true,
             "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you "
             "see stutter or glitches. Applies at next launch.");
    pipeline("Present thread", "##present_thread", &s.present_thread, children,
             "Shows finished frames from another thread so waiting for the display never stalls "
             "drawing.\nNeeds Render thread. Applies at next launch.");
    pipeline("Smooth motion", "##frame_generation", &s.frame_generation, children,
             "Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up "
             "to one frame of delay. Needs Render thread. Applies at next launch.");
}

void draw_short_list(LauncherModel* m, const LauncherTheme& theme) {
    row_window_scale(m, theme);
    render_pipeline_rows(m, theme);
    row_fullscreen(m, theme);
    screen_layout_row(m, theme);
    draw_aspect_row(m, theme);
    integer_scale_row(m, theme);
    // The cycle of scaling filters takes the place of the linear filtering checkbox; the two are
    // not shown together.
    if (m->scaling_filter_offered)
        cycle_row(m, theme, "Scaling filter", nullptr, launcher_model_cycle_scaling_filter,
                  launcher_model_scaling_filter_label);
    else
        linear_filter_row(m, theme);
    affine_row(m, theme);
    frame_blend_row(m, theme);
    if (m->run_ahead_offered) row_run_ahead(m, theme);
    // The override test also draws its row, so its place after vsync_offered matters: a console
    // without the option gets neither row.
    if (m->vsync_offered && !draw_vsync_overridden_row(m, theme)) vsync_check_row(m, theme);
    draw_shader_row(m, theme, 0.0f);
    hd_pack_row(m, theme, false);
}

void draw_full_list(LauncherModel* m, const LauncherTheme& theme) {
    DoderoLauncherCSettings& s = m->settings;
    // Consoles in window size mode cycle through the model's own sizes instead of using the 1x to
    // 6x table.
    if (m->window_size_mode)
        cycle_row(m, theme, "Window size", nullptr, launcher_model_cycle_window_size,
                  launcher_model_window_size_label);
    else
        row_window_scale(m, theme);
    integer_scale_row(m, theme);
    if (launcher_model_renderer_offered(m)) {
        // The final false lets the highlight follow s.renderer while the list is open; the
        // internal resolution combo passes true and keeps the highlight from opening.
        indexed_combo_row(m, theme, "Renderer", "##renderer", launcher_model_renderer_count(m),
                          launcher_model_renderer_label_at, launcher_model_renderer_label(m), s.renderer,
                          launcher_model_set_renderer, false);
        ui_item_tooltip(tr(launcher_model_renderer_label(m)));
        dim_note(theme, launcher_model_renderer_note(m));
    }
    render_pipeline_rows(m, theme);
    // Two different tests with similar names. If the model function agrees, the indexed combo is
    // drawn; if just the field is set, the row falls back to the supersampling cycle.
    if (launcher_model_internal_resolution_offered(m)) {
        indexed_combo_row(
            m, theme, "Internal resolution", "##internal_resolution",
            launcher_model_internal_resolution_count(m), launcher_model_internal_resolution_label_at,
            launcher_model_internal_resolution_label(m), launcher_model_internal_resolution_index(m),
            launcher_model_set_internal_resolution, true);
        ui_item_tooltip(
            tr("Renders the game at this height, not an upscale.\nCost grows with the square of the "
               "scale.\nMatch display uses your monitor's full resolution.\nApplies when the game "
               "starts.\nAuto renders at your monitor's resolution and steps down\nwhen the game would miss "
               "frames, then back up.\nNetplay: your view only; other players are unaffected."));
        dim_note(theme, launcher_model_internal_resolution_note(m));
    } else if (m->internal_resolution_offered) {
        cycle_row(m, theme, "Supersampling", "supersampling", launcher_model_cycle_supersampling,
                  launcher_model_supersampling_label,
                  "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): "
                  "present quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
    }
    row_fullscreen(m, theme);
    screen_layout_row(m, theme);
    draw_aspect_row(m, theme);
    // At most one filter control appears, chosen in this order: scaling filter, texture filtering,
    // then the linear filtering checkbox.
    if (m->scaling_filter_offered)
        cycle_row(m, theme, "Scaling filter", nullptr, launcher_model_cycle_scaling_filter,
                  launcher_model_scaling_filter_label);
    else if (m->texture_quality_offered)
        cycle_row(m, theme, "Texture filtering", nullptr, launcher_model_toggle_texture_filter,
                  launcher_model_texture_filter_label);
    else
        linear_filter_row(m, theme);
    frame_blend_row(m, theme);
    if (m->antialiasing_offered)
        cycle_row(m, theme, "Antialiasing", "antialiasing", launcher_model_cycle_aa, launcher_model_aa_label);
    if (m->fmv_filter_offered) {
        // With antialiasing off, video is shown with hard pixels whatever the filter says.
        const float w = cycle_w(m, "FMV filtering", theme, launcher_model_cycle_fmv_filter,
                                launcher_model_fmv_filter_label);
        row_label_right("FMV filtering", theme, w);
        ImGui::PushID("fmv_filter");
        // Both parts are needed: where antialiasing is not offered, a 0 in that field does not
        // lock the row. The locked button shows "Nearest" without changing the stored filter, and
        // w keeps it the same size as the active button.
        if (m->antialiasing_offered && s.antialiasing == 0) {
            ui_button(tr("Nearest"), ImVec2(w, 30.0f), false);
            ui_item_tooltip("Antialiasing is off, so video is presented with hard pixels.");
        } else if (ui_button(tr(launcher_model_fmv_filter_label(m)), ImVec2(w, 30.0f))) {
            launcher_model_cycle_fmv_filter(m);
        }
        ImGui::PopID();
    }
    affine_row(m, theme);
    draw_shader_row(m, theme, 0.0f);
    if (m->screen_kind_offered)
        cycle_row(m, theme, "Screen model", nullptr, launcher_model_cycle_screen_kind,
                  launcher_model_screen_kind_label);
    if (m->scanlines_offered) {
        row_label("Scanlines", theme);
        bool on = s.scanlines != 0;
        if (ImGui::Checkbox("##scanlines", &on)) launcher_model_toggle_scanlines(m);
        ui_probe_item(0, "##scanlines", true);
        ui_item_tooltip(
            "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline "
            "pitch; cleanest when the\nwindow is at least twice the console's line count tall.");
        // s refers to the live settings, so this sees the result of the toggle above, and the
        // strength slider can appear or vanish in the same frame.
        if (s.scanlines != 0) {
            row_label("Scanline strength", theme);
            ImGui::PushID("scanline_strength");
            ImGui::SetNextItemWidth(150.0f);
            int pct = launcher_model_scanline_strength_pct(m);
            // The slider's range begins at 1 because turning scanlines off is the checkbox's job.
            // The doubled percent sign prints a single one, as in "50%".
            if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%"))
                launcher_model_set_scanline_strength_pct(m, pct);
            ui_probe_item(0, "##scanline_strength", true);
            ImGui::PopID();
        }
    }
    // Renderer 0 gets no interpolation row, even when the option is offered. The target rate below
    // it appears once interpolation is on.
    if (m->frame_interpolation_offered && s.renderer != 0) {
        if (check_row(theme, "Frame interpolation", "##fi", s.frame_interpolation != 0))
            launcher_model_toggle_frame_interp(m);
        if (s.frame_interpolation != 0)
            cycle_row(m, theme, "Presentation target", nullptr, launcher_model_cycle_interp_fps,
                      launcher_model_interp_fps_label);
    }
    if (m->vsync_offered && !draw_vsync_overridden_row(m, theme)) vsync_combo_row(m, theme);
    if (m->skip_fmv_offered && check_row(theme, "Skip FMVs", "##skipfmv", s.skip_fmv != 0))
        launcher_model_toggle_skip_fmv(m);
    if (m->rewind_offered) {
        if (check_row(theme, "Rewind", "##rewind_enabled", s.rewind_enabled != 0,
                      "Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off "
                      "clears the stored history."))
            launcher_model_toggle_rewind_enabled(m);
        // The test must give the same answer here and at EndDisabled, since ImGui needs the two
        // calls paired. The toggle above has already run, so a row placed between them must not
        // change rewind_enabled.
        if (s.rewind_enabled == 0) ImGui::BeginDisabled();
        cycle_row(
            m, theme, "Rewind buffer", nullptr, launcher_model_cycle_rewind_depth,
            launcher_model_rewind_depth_label,
            "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
            "memory.\nTakes effect on the next launch.");
        cycle_row(m, theme, "Rewind interval", nullptr, launcher_model_cycle_rewind_interval,
                  launcher_model_rewind_interval_label,
                  "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nSmaller intervals give finer "
                  "control when "
                  "choosing a moment.\nTakes effect on the next launch.");
        if (s.rewind_enabled == 0) ImGui::EndDisabled();
    }
    if (m->run_ahead_offered) row_run_ahead(m, theme);
    hd_pack_row(m, theme, true);
}

}  // namespace

void draw_display_controls(LauncherModel* m, const LauncherTheme& theme) {
    eyebrow_tracked("DISPLAY");
    if (display_full_list(m))
        draw_full_list(m, theme);
    else
        draw_short_list(m, theme);
}

void panel_video_draw(LauncherModel* m, const LauncherTheme* theme) {
    // A tall panel, or any panel in the one-column layout, is sized to its content. Otherwise it
    // fills the fixed column, with the scrollbar and wheel scrolling turned off.
    const bool fit = settings_video_tall(m) || !g_settings_two_col;
    const ImGuiWindowFlags flags =
        fit ? 0 : ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    // end_container is called whatever begin_container returns; just the content depends on the
    // result.
    if (begin_container("disp", ImVec2(0.0f, 0.0f), true, flags, fit)) draw_display_controls(m, *theme);
    end_container();
}

// Places video on the left and audio on the right, or one below the other when space is short,
// then stacks the remaining column 1 panels under audio. Panels that find_composed does not return
// are skipped, and a missing profile leaves the list empty.
void draw_settings(LauncherModel* m, const LauncherTheme& theme) {
    const float g = theme.panel_gap;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float measure = ImGui::CalcTextSize("Affine background smoothing").x;
    const float half = (avail - g) * 0.5f;
    // Each half must hold a long label, 150 pixels of control and three gaps. With a label of 200
    // and a gap of 12 that is 386, so two columns need 386 * 2 + 12 = 784 pixels.
    g_settings_two_col = half >= measure + 150.0f + 3.0f * g;
    const float c = g_settings_two_col ? half : avail;
    const bool video_tall = settings_video_tall(m);
    const bool audio_tall = settings_audio_tall(m);
    const char* const* list = m->profile != nullptr ? m->profile->settings_panels : nullptr;
    const int count = m->profile != nullptr ? m->profile->settings_panel_count : 0;
    const LauncherPanel* video = find_composed(list, count, "video", m);
    const LauncherPanel* audio = find_composed(list, count, "audio", m);
    const LauncherPanel* hotkeys = find_composed(list, count, "hotkeys", m);
    const bool psx = m->profile != nullptr && std::strcmp(m->profile->id, "psx") == 0;
    const float x0 = ImGui::GetCursorScreenPos().x;

    // Draws one panel in a container of column width and returns its bottom edge in screen
    // coordinates, which is where the next panel is stacked. The transparent background is popped
    // before the panel draws, so its own containers keep their colour. The returned edge relies on
    // the container still being ImGui's last item.
    auto column = [&](const char* id, bool fixed, const LauncherPanel* row) {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        begin_container(id, ImVec2(c, fixed ? kFixedColumnH : 0.0f), false, 0, !fixed);
        ImGui::PopStyleColor();
        row->draw(m, &theme);
        end_container();
        ui_probe_item(2, id, true);
        return ImGui::GetItemRectMax().y;
    };
    float left_bottom = ImGui::GetCursorScreenPos().y, right_bottom = left_bottom, xr = x0;
    if (video != nullptr) left_bottom = column("set_l", g_settings_two_col && !video_tall, video);
    if (audio != nullptr) {
        if (video != nullptr) {
            if (g_settings_two_col)
                ImGui::SameLine(0.0f, g);
            else
                ImGui::SetCursorScreenPos(ImVec2(x0, left_bottom + g));
        }
        // Must be read before the audio column is drawn, because drawing moves the cursor. The
        // panels stacked below audio start from this x.
        xr = ImGui::GetCursorScreenPos().x;
        right_bottom = column("set_r", g_settings_two_col && !audio_tall, audio);
    }
    int placed = 0;
    for (int i = 0; list != nullptr && i < count; ++i) {
        const char* id = list[i];
        if (id == nullptr || *id == '\0' || std::strcmp(id, "video") == 0 || std::strcmp(id, "audio") == 0)
            continue;
        const LauncherPanel* row = find_composed(list, count, id, m);
        if (row == nullptr) continue;
        const bool is_hotkeys = std::strcmp(id, "hotkeys") == 0;
        // On psx, hotkeys joins this stack whatever its column; elsewhere it is held back and
        // drawn last. Other panels need column 1 in both cases.
        if (!(psx ? (is_hotkeys || row->column == 1) : (!is_hotkeys && row->column == 1))) continue;
        ++placed;
        if (audio != nullptr) {
            ImGui::SetCursorScreenPos(ImVec2(xr, right_bottom + g));
            char child[48];
            // The panel id makes each child name unique. The buffer holds 41 characters of it
            // after the prefix, and longer ids are cut.
            std::snprintf(child, sizeof child, "set_r_%s", id);
            right_bottom = column(child, false, row);
        } else {
            row->draw(m, &theme);
            right_bottom = ImGui::GetItemRectMax().y;
        }
    }
    // The stacked panels were placed by absolute position, so the cursor must be moved below the
    // taller column or what follows could overlap. With bottoms at 500 and 640 and a gap of 12, it
    // goes to 652.
    if (audio != nullptr && placed > 0)
        ImGui::SetCursorScreenPos(ImVec2(x0, std::max(left_bottom, right_bottom) + g));
    if (!psx && hotkeys != nullptr) hotkeys->draw(m, &theme);
}

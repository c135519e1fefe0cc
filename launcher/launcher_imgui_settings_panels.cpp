// The Settings view's audio, input and hotkeys panels: sample rate, volume,
// output device, high-quality SPU, MSU-1 music and language; the console's input accessories; the host
// hotkeys with the button that starts capturing a new key for one of them.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_cards.h"
#include "launcher_display.h"
#include "launcher_imgui_pick.h"
#include "launcher_imgui_settings.h"
#include "launcher_players.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

// Hotkeys every console shows without a profile: 0 to 10.
constexpr unsigned kHotkeysDefaultMask = 0x7FFu;
// The solar sensor's three hotkeys, 11 to 13.
constexpr unsigned kHotkeysSolarMask = 0x3800u;
// The hotkey that opens the launcher over a running game.
constexpr unsigned kHotkeyOpenLauncherBit = 1u << 16;
constexpr float kHotkeyColumnW = 280.0f;
// The change one click on "-" or "+" asks the model for, in the units the row prints before its
// percent sign.
constexpr int kVolumeStep = 5;

// Draws a row whose button shows the current choice and steps to the next one when pressed. The
// button is sized from the cycle's labels and not just the current one, so it keeps its width as
// the choice changes.
void cycle_button_row(LauncherModel* m, const LauncherTheme& theme, const char* row, LauncherCycleFn cycle,
                      LauncherLabelFn label, const char* tip) {
    float widest = 0.0f;
    // The address of widest is handed to the measuring callback as its accumulator, so it has to
    // start at zero.
    launcher_model_each_cycle_label(m, cycle, label, settings_measure_label, &widest);
    const float w = settings_fit_w(row, theme, widest, false);
    row_label_right(row, theme, w);
    // The button text is the current value, which two rows may share. The row name in the ID stack
    // keeps their buttons apart.
    ImGui::PushID(row);
    if (ui_button(tr(label(m)), ImVec2(w, 30.0f))) cycle(m);
    if (tip != nullptr) ui_item_tooltip(tip);
    ImGui::PopID();
}

// The host's output devices under the system default; a chosen device that
// is no longer listed still shows as the preview, with no item selected.
void output_device_row(LauncherModel* m, const LauncherTheme& theme) {
    // Without a device list the row is left out altogether, label included.
    if (m->audio_device_count <= 0 || m->audio_devices == nullptr) return;
    row_label("Output device", theme);
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::BeginCombo("##audiodev", tr(launcher_model_audio_device_label(m)))) {
        // An empty stored name stands for the system default. Choosing the default is passed to
        // the model as a null name.
        const char* current = m->settings.audio_device;
        if (ImGui::Selectable(tr("(system default)"), current[0] == '\0'))
            launcher_model_set_audio_device(m, nullptr);
        for (int i = 0; i < m->audio_device_count; ++i) {
            const char* name = m->audio_devices[i];
            // An empty name is skipped because it would compare equal to the stored default and be
            // marked as selected.
            if (name == nullptr || name[0] == '\0') continue;
            // The index serves as ID because two devices may carry the same name. Both would then
            // be marked, since the comparison is by name.
            ImGui::PushID(i);
            if (ImGui::Selectable(name, std::strcmp(name, current) == 0))
                launcher_model_set_audio_device(m, name);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ui_probe_item(0, "##audiodev", true);
}

// Puts the switch, the optional help mark, the folder and the Browse button on one line. The
// line's start and width are taken before the first item, because the last item is placed from
// them.
void msu1_row(LauncherModel* m, const LauncherTheme& theme) {
    const DoderoLauncherCSettings& s = m->settings;
    const float line_x = ImGui::GetCursorPosX();
    const float line_w = ImGui::GetContentRegionAvail().x;
    // The checkbox edits this local copy, and a click flips the model's own flag through the
    // toggle.
    bool on = s.msu1_enabled != 0;
    if (ui_checkbox(tr("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
    if (m->msu1_help != nullptr && m->msu1_help[0] != '\0') {
        ImGui::SameLine(0.0f, 6.0f);
        ui_text_colored(theme.accent, "(?)");
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(360.0f);
            ImGui::TextUnformatted(m->msu1_help);
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
    ImGui::SameLine(0.0f, 14.0f);
    char shown[192];
    // The path gets what is left after the 78 px button and the gap, but at least 50 px. With 300
    // px left and a gap of 8 it gets 214.
    elide_left(s.msu1_dir[0] != '\0' ? s.msu1_dir : "(not set)",
               std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - theme.item_gap), shown,
               sizeof shown);
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme.text_dim, shown);
    ImGui::SameLine();
    // Aligns Browse with the right edge: a line starting at 10 and 400 wide puts it at 332. The
    // max keeps it from sliding back over the path on a narrow line.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), line_x + line_w - 78.0f));
    ImGui::PushID("msu1");
    if (ui_button(tr("Browse"), ImVec2(78.0f, 30.0f)))
        ui_pick_folder(m, "Select MSU-1 music folder", [m](const char* path) {
            if (path != nullptr) launcher_model_set_msu1_dir(m, path);
        });
    ImGui::PopID();
}

}  // namespace

unsigned settings_hotkey_mask(const LauncherModel* m) {
    // A profile's mask replaces the default rather than adding to it. The offered hotkeys are then
    // added to either one, so the default with a solar sensor gives 0x3FFF, hotkeys 0 to 13.
    unsigned mask = m->profile != nullptr ? m->profile->hotkey_mask : kHotkeysDefaultMask;
    if (m->solar_sensor_offered) mask |= kHotkeysSolarMask;
    if (m->open_launcher_hotkey_offered) mask |= kHotkeyOpenLauncherBit;
    // Drops bits at or above kLauncherHotkeys, so a stray bit in a profile can't stand for a
    // hotkey the panel doesn't loop over.
    return mask & ((1u << kLauncherHotkeys) - 1u);
}

int settings_hotkey_columns(float width) {
    // The division is cut to a whole number: 559 px gives 1 column, 560 gives 2 and 900 is held at
    // 3. The lower bound keeps a very narrow panel from asking the table for zero columns.
    return std::clamp(static_cast<int>(width / kHotkeyColumnW), 1, 3);
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme& theme) {
    eyebrow_tracked("AUDIO");
    if (m->profile == nullptr || !m->profile->fixed_sample_rate)
        cycle_button_row(m, theme, "Sample rate", launcher_model_cycle_freq, launcher_model_freq_label,
                         "Choose the host audio output sample rate. Game and music speed stay unchanged.");
    row_label_right("Volume", theme, 150.0f);
    ImGui::PushID("vol");
    const bool minus = ui_button("-", ImVec2(32.0f, 30.0f));
    ImGui::SameLine(0.0f, 6.0f);
    // The value is centred in a 74 px slot that starts here, and "+" is placed from the same x. A
    // text 30 px wide starts at x + 22, while "+" stays at x + 80 whatever the number's width.
    const float x = ImGui::GetCursorPosX();
    char value[16];
    std::snprintf(value, sizeof value, "%d%s", m->settings.volume, "%");
    ImGui::SetCursorPosX(x + (74.0f - ImGui::CalcTextSize(value).x) * 0.5f);
    ImGui::AlignTextToFramePadding();
    ui_text(value);
    ImGui::SameLine();
    ImGui::SetCursorPosX(x + 74.0f + 6.0f);
    const bool plus = ui_button("+", ImVec2(32.0f, 30.0f));
    ui_item_tooltip("Adjust the game's output volume.");
    ImGui::PopID();
    // The clicks are applied once the row is drawn, so the number printed this frame is the one
    // the buttons were drawn with.
    if (plus)
        launcher_model_volume_delta(m, +kVolumeStep);
    else if (minus)
        launcher_model_volume_delta(m, -kVolumeStep);
    output_device_row(m, theme);
    if (m->spu_hq_offered) {
        // A checkbox is as wide as a frame is high, so that is the width reserved at the right
        // edge.
        row_label_right("High-quality SPU", theme, ImGui::GetFrameHeight());
        bool on = m->settings.spu_hq != 0;
        if (ImGui::Checkbox("##spuhq", &on)) launcher_model_toggle_spu_hq(m);
        ui_probe_item(0, "##spuhq", true);
        ui_item_tooltip(
            "Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full "
            "original mix; other unsupported mixes fall back after verification. No extra delay is added.");
    }
    if (m->msu1_offered) msu1_row(m, theme);
    // A single language is enough to show the section. With none, the heading goes too.
    if (m->language_count >= 1) {
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        eyebrow_tracked("LOCALIZATION");
        cycle_button_row(m, theme, "Language", launcher_model_cycle_language, launcher_model_language_label,
                         nullptr);
    }
}

// Lets the panel grow to its content when it is tall or the layout has one column. Otherwise it
// keeps the column's fixed size, with scrolling turned off.
void panel_audio_draw(LauncherModel* m, const LauncherTheme* theme) {
    const bool fit = settings_audio_tall(m) || !g_settings_two_col;
    const ImGuiWindowFlags flags =
        fit ? 0 : ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    if (begin_container("audio", ImVec2(0.0f, 0.0f), true, flags, fit)) draw_audio_controls(m, *theme);
    // The container is ended even when begin_container returned false, unlike a table or popup,
    // which is ended only after a successful begin.
    end_container();
}

void panel_input_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (begin_container("input", ImVec2(0.0f, 0.0f), true, 0, true)) {
        eyebrow_tracked("INPUT");
        // One accessory: three model functions and its texts. A row is skipped when available says
        // no, and tip may be null.
        struct Row {
            bool (*available)(const LauncherModel*);
            bool (*enabled)(const LauncherModel*);
            void (*toggle)(LauncherModel*);
            const char* label;
            const char* tip;
        };
        const Row rows[] = {
            {launcher_model_multitap_available, launcher_model_multitap_enabled,
             launcher_model_toggle_multitap, "Multitap",
             "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller "
             "ports. Netplay lobbies with 3 or more players always use multitap."},
            {launcher_model_multitap_analog_available, launcher_model_multitap_analog_enabled,
             launcher_model_toggle_multitap_analog, "Multitap analog (hack)",
             "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect "
             "digital "
             "taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby."},
            {launcher_model_virtual_stylus_available, launcher_model_virtual_stylus_enabled,
             launcher_model_toggle_virtual_stylus, "Virtual Stylus", nullptr},
        };
        // The gap is drawn before each shown row but the first, so an unavailable accessory leaves
        // no empty space.
        bool first = true;
        for (const Row& row : rows) {
            if (!row.available(m)) continue;
            if (!first) ImGui::Dummy(ImVec2(0.0f, theme->item_gap));
            first = false;
            bool v = row.enabled(m);
            // The toggle takes no target value, so it is called only when the box and the model
            // really disagree.
            if (ui_checkbox(row.label, &v) && v != row.enabled(m)) row.toggle(m);
            if (row.tip != nullptr && ImGui::IsItemHovered()) {
                ImGui::BeginTooltip();
                ImGui::PushTextWrapPos(320.0f);
                ImGui::TextUnformatted(row.tip);
                ImGui::PopTextWrapPos();
                ImGui::EndTooltip();
            }
        }
    }
    end_container();
}

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (begin_container("hotkeys", ImVec2(0.0f, 0.0f), true, 0, true)) {
        eyebrow_tracked("HOTKEYS");
        const unsigned mask = settings_hotkey_mask(m);
        // A first pass finds the widest listed name, which sets where the key buttons start in
        // every cell.
        float nw = 0.0f;
        for (int i = 0; i < kLauncherHotkeys; ++i)
            if ((mask >> i) & 1u) nw = std::max(nw, ImGui::CalcTextSize(tr(launcher_hotkey_name(i))).x);
        const int columns = settings_hotkey_columns(ImGui::GetContentRegionAvail().x);
        if (ImGui::BeginTable("hk", columns)) {
            for (int i = 0; i < kLauncherHotkeys; ++i) {
                // Hotkeys outside the mask are skipped before a cell is taken, so the table has no
                // holes.
                if (((mask >> i) & 1u) == 0) continue;
                ImGui::TableNextColumn();
                ImGui::PushID(i);
                const char* name = tr(launcher_hotkey_name(i));
                ImGui::AlignTextToFramePadding();
                ui_text_colored(theme->text_dim, name);
                // The spacing makes up for a shorter name. With nw at 120, a name of 80 px gets a
                // gap of 56, and its button starts 136 px in, like the others.
                ImGui::SameLine(0.0f, nw + 16.0f - ImGui::CalcTextSize(name).x);
                // The index counts only while a capture is active. The result is kept in a
                // constant so that the colour push and pop below stay paired even if the click
                // starts a capture.
                const bool capturing = m->hotkey_capture_active && m->hotkey_capture_index == i;
                const char* text = capturing                       ? tr("[ press... ]")
                                   : m->hotkey_label[i][0] != '\0' ? m->hotkey_label[i]
                                                                   : tr("(unbound)");
                if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, th_vec(theme->accent));
                if (ui_button(text, ImVec2(130.0f, 0.0f))) launcher_model_begin_hk_capture(m, i);
                if (capturing) ImGui::PopStyleColor();
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
    }
    end_container();
}

// The settings' system panel: which BIOS the game boots (a named retail
// BIOS, or an optional file with OpenBIOS otherwise), the BIOS file request
// shared with the setup wizard, and the profile-guided FMV rebuild.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "launcher_imgui_game.h"
#include "launcher_imgui_pick.h"
#include "launcher_jobs.h"
#include "launcher_model_queries.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

using launcher_model_queries::empty;

// Draws the BIOS part of the settings and passes each click on as a request. panel_system_draw
// opens the container, and draw_system_controls picks one of two forms by whether model->bios_hint
// holds text. Both forms read settings.bios_path afresh each frame and never write it. A picked
// file goes through request_bios_picker and a cleared one is sent as "", and both end in
// launcher_model_request_bios_path.
bool profile_is(const LauncherModel* model, const char* id) {
    return model->profile != nullptr && model->profile->id != nullptr &&
           std::strcmp(model->profile->id, id) == 0;
}

// Measures the part before "##" only, as the button draws it, and adds the frame padding on both
// sides. Under the 14 pixel padding pushed by draw_system_controls, a 60 pixel text gives an 88
// pixel button.
float text_button_w(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

// A button as wide as its text; its tooltip shows at once on hover, also
// while it is disabled.
bool text_button(const char* label, bool enabled, const char* tip) {
    const bool pressed = ui_button(label, ImVec2(text_button_w(label), 34.0f), enabled);
    if (tip != nullptr) ui_item_tooltip(tip);
    return pressed;
}

// A wrap position of 0 breaks lines at the right edge of the content region. Colour and wrap
// position sit on separate ImGui stacks, so each push needs its own pop here.
void wrapped_to_panel(const LauncherRgba& colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, th_vec(colour));
    ImGui::PushTextWrapPos(0.0f);
    ui_text(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void value_text(const char* text, float w, const LauncherRgba& colour) {
    char shown[192];
    elide_left(text, w, shown, sizeof shown);
    // Lowers the text to the baseline of a framed widget, so it lines up with the button that
    // follows on the same row. It has to come before the text it moves.
    ImGui::AlignTextToFramePadding();
    ui_text_colored(colour, shown);
}

// The form for a BIOS named by bios_hint. The hint goes into the dialog title, status and tooltip,
// so it must hold text, which draw_system_controls checks first.
void named_form(LauncherModel* model, const LauncherTheme& theme) {
    static char title[160];
    const char* label = model->bios_hint;
    const bool has_path = model->settings.bios_path[0] != '\0';
    const float line_x = ImGui::GetCursorPosX();
    row_label("BIOS", theme);
    const float a = ImGui::GetContentRegionAvail().x;
    // The value gets what the 120 pixel button and the gap leave, but at least 50. With 400
    // available and a gap of 8 that is 272.
    const float w = std::max(50.0f, a - 120.0f - theme.item_gap);
    const float x = ImGui::GetCursorPosX();
    value_text(has_path ? model->settings.bios_path
                        : tr(model->bios_usable ? "Found automatically" : "Not selected"),
               w, has_path ? theme.text : theme.text_dim);
    ImGui::SameLine();
    // Counted from the remembered x, so the button ends at the right edge however long the value
    // text is.
    ImGui::SetCursorPosX(x + a - 120.0f);
    if (ui_button(tr("Select BIOS..."), ImVec2(120.0f, 34.0f))) {
        std::snprintf(title, sizeof title, "Select %s", label);
        request_bios_picker(model, title, false);
    }
    ImGui::SetCursorPosX(line_x);
    char status[256];
    // A message from the model wins. Without one the status is built from the hint, reading
    // "<hint> OK" or "<hint> required".
    if (model->bios_message[0] != '\0')
        std::snprintf(status, sizeof status, "%s", model->bios_message);
    else
        std::snprintf(status, sizeof status, "%s %s", label, tr(model->bios_usable ? "OK" : "required"));
    // A usable but unrecorded BIOS also gets the warning colour, even where the text says OK.
    const bool warn = !model->bios_usable || model->bios_unrecorded;
    wrapped_to_panel(warn ? theme.warn : theme.ok, status);
    if (has_path) {
        char tip[256];
        std::snprintf(tip, sizeof tip,
                      "Forget this file and look for %s automatically (beside the game, then in bios/).",
                      label);
        if (text_button(tr("Clear"), true, tip)) launcher_model_request_bios_path(model, "");
    }
}

// The form without a hint. Every profile gets the value and Browse; after that "psx" always goes
// on to its own buttons, while other profiles get just Clear, and that only when a path is set.
void normal_form(LauncherModel* model, const LauncherTheme& theme) {
    const bool psx = profile_is(model, "psx");
    const bool gba = profile_is(model, "gba");
    const bool has_path = model->settings.bios_path[0] != '\0';
    const float line_x = ImGui::GetCursorPosX();
    row_label("BIOS", theme);
    const float a = ImGui::GetContentRegionAvail().x;
    const float w = std::max(50.0f, a - 96.0f - theme.item_gap);
    const float x = ImGui::GetCursorPosX();
    // An empty path is a real choice here: it stands for OpenBIOS, except on "gba", where it means
    // a BIOS is still needed.
    if (has_path)
        value_text(model->settings.bios_path, w, theme.text);
    else
        value_text(gba ? tr("Retail GBA BIOS required") : "OpenBIOS", w, theme.text_dim);
    ImGui::SameLine();
    ImGui::SetCursorPosX(x + a - 96.0f);
    if (ui_button(tr("Browse"), ImVec2(96.0f, 34.0f)))
        request_bios_picker(model, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file",
                            false);
    if (!psx && !has_path) return;
    const float indent = line_x + ImGui::CalcTextSize(tr("BIOS")).x + theme.panel_gap;
    ImGui::SetCursorPosX(indent);
    if (!psx) {
        const char* tip =
            gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                : "Stop using this BIOS and go back to the one included with this build.";
        if (text_button(tr("Clear"), true, tip)) launcher_model_request_bios_path(model, "");
        return;
    }
    if (text_button(tr("Use OpenBIOS"), has_path,
                    has_path ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."))
        launcher_model_request_bios_path(model, "");
    // Without this callback the whole rebuild section stays hidden. Only the "psx" profile gets
    // this far.
    if (model->pgo_optimize == nullptr) return;
    ImGui::Dummy(ImVec2(0.0f, 14.0f));
    wrapped_to_panel(
        theme.text_dim,
        "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for "
        "rollback netplay \xE2\x80\x94 each peer may optimize independently.");
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    // A loaded disc also needs a path and a size text other than "--" to count.
    const bool media =
        model->rom_loaded && model->rom_path[0] != '\0' && std::strcmp(model->rom_size_text, "--") != 0;
    const bool can = media && !model->prep_busy;
    // The tooltip gives one reason at a time. A running job is named before a missing disc, so
    // with both the player reads about the job.
    const char* tip =
        can ? "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing "
              "generated C (no setup wizard)."
        : model->prep_busy ? "A build job is already running."
                           : "Select a disc image first.";
    if (text_button(tr("Optimize FMV Playback"), can, tip)) launcher_model_request_pgo_optimize(model);
}

}  // namespace

// Builds the file request for both forms here and for callers that pass in_wizard. The callback
// keeps the bare model pointer and may run in a later frame, so the model must outlive the open
// dialog.
void request_bios_picker(LauncherModel* model, const char* title, bool in_wizard) {
    PickRequest r;
    r.kind = kPickOpen;
    r.title = !empty(title) ? title : "Select BIOS file";
    // The model's own filters replace the .bin and .rom defaults rather than adding to them. Null
    // entries in the list are skipped.
    if (model != nullptr && model->bios_filters != nullptr && model->bios_filter_count > 0) {
        for (int i = 0; i < model->bios_filter_count; ++i)
            if (model->bios_filters[i] != nullptr) r.filters.emplace_back(model->bios_filters[i]);
        r.filter_description = "BIOS image";
    } else {
        r.filters = {"*.bin", "*.rom"};
        r.filter_description = "BIOS image (.bin .rom)";
    }
    if (model != nullptr && model->settings.bios_path[0] != '\0') r.default_path = model->settings.bios_path;
    r.in_wizard = in_wizard;
    r.on_pick = [model](const char* path) {
        // Null means nothing was chosen, and the current BIOS stays. It must not be turned into
        // "", which would clear it.
        if (path != nullptr) launcher_model_request_bios_path(model, path);
    };
    ui_pick(model, std::move(r));
}

void draw_system_controls(LauncherModel* model, const LauncherTheme& theme) {
    eyebrow_tracked("SYSTEM");
    // Pushed and popped around both forms because normal_form has early returns. The padding also
    // feeds text_button_w, so it has to be in place before any button is measured.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f, 8.0f));
    if (!empty(model->bios_hint))
        named_form(model, theme);
    else
        normal_form(model, theme);
    ImGui::PopStyleVar();
}

void panel_system_draw(LauncherModel* model, const LauncherTheme* theme) {
    if (begin_container("system", ImVec2(0.0f, 0.0f), true, 0, true)) draw_system_controls(model, *theme);
    // Runs whatever begin_container returned, so that the pair stays balanced when the contents
    // are skipped.
    end_container();
    ui_probe_item(2, "system", true);
}

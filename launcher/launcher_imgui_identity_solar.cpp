// The online name panel of the dashboard and the solar sensor panel of the
// Settings view; both serve consoles other than this game's, whose profile
// lists neither.

#include <algorithm>
#include <cstdio>

#include "launcher_cards.h"
#include "launcher_imgui_internal.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

// Shown by the slider when the stored full-sun value is 0 or less.
constexpr int kSolarFullSunDefault = 900;

// One stored text with its Edit button, or while editing a field with Save
// and Cancel; Enter in the field saves as Save does.
struct TextEdit {
    // Lives across frames: it selects which of edit_row's two layouts is drawn.
    bool editing = false;
    // The size passed to edit_row must not exceed these 16 bytes; the callers pass 16 and 8.
    char buf[16] = {};
};

// The typed text stays in e.buf until Save or Enter hands it to apply, so the stored text is
// untouched during editing. The labels serve as ImGui identities as well, so two rows that can be
// visible together need different ones.
void edit_row(LauncherModel* m, const LauncherTheme& th, TextEdit& e, int size, const char* field,
              const char* save, const char* cancel, const char* edit, const char* stored, const char* empty,
              bool empty_dim, float min_w, void (*apply)(LauncherModel*, const char*)) {
    const float g = th.item_gap;
    if (e.editing) {
        // Leaves room for two 78 px buttons and two gaps: with 400 available and a gap of 8 the
        // field gets 400 - 156 - 16 = 228. It never gets narrower than min_w.
        ImGui::SetNextItemWidth(std::max(min_w, ImGui::GetContentRegionAvail().x - 156.0f - 2.0f * g));
        // size includes the terminating zero, so a size of 8 accepts at most 7 bytes of text.
        const bool enter = ImGui::InputText(field, e.buf, static_cast<std::size_t>(size),
                                            ImGuiInputTextFlags_EnterReturnsTrue);
        bool done = enter;
        // On the frame where Enter is pressed the buttons are skipped, because the edit is already
        // decided.
        if (!enter) {
            ImGui::SameLine(0.0f, g);
            done = ui_button(tr(save), ImVec2(78.0f, 28.0f));
        }
        if (done) {
            apply(m, e.buf);
            e.editing = false;
        } else {
            ImGui::SameLine(0.0f, g);
            // Cancel only leaves edit mode. The abandoned text in the buffer does no harm, since
            // Edit fills it again from the stored text.
            if (ui_button(tr(cancel), ImVec2(78.0f, 28.0f))) e.editing = false;
        }
        return;
    }
    ImGui::AlignTextToFramePadding();
    if (stored[0] != '\0')
        ui_text_colored(th.text, stored);
    else
        ui_text_colored(empty_dim ? th.text_dim : th.text, empty);
    ImGui::SameLine();
    // Pushes the 78 px button to the right edge; when space is short it stays directly after the
    // text.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 78.0f));
    if (ui_button(tr(edit), ImVec2(78.0f, 28.0f))) {
        // The buffer is loaded before the field first appears, so editing starts from the current
        // value, cut to size if it is longer.
        std::snprintf(e.buf, static_cast<std::size_t>(size), "%s", stored);
        e.editing = true;
    }
}

void draw_solar_controls(LauncherModel* m, const LauncherTheme& th) {
    // Static because the editing state must survive from frame to frame. The two are separate, so
    // both rows can be open at once.
    static TextEdit s_zip, s_cc;
    DoderoLauncherCSettings& s = m->settings;
    const float g = th.item_gap;
    eyebrow_tracked(tr("SOLAR SENSOR"));
    row_label("Light source", th);
    // 192 is the width of the two 96 px buttons, with g for the gap between them.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                         std::max(0.0f, ImGui::GetContentRegionAvail().x - 192.0f - g));
    if (ui_button(s.solar_source == 0 ? "Live \xE2\x9C\x93" : "Live", ImVec2(96.0f, 28.0f)))
        launcher_model_set_solar_source(m, 0);
    ui_item_tooltip("Read the current sunlight where you are.");
    ImGui::SameLine(0.0f, g);
    if (ui_button(s.solar_source != 0 ? "Fixed \xE2\x9C\x93" : "Fixed", ImVec2(96.0f, 28.0f)))
        launcher_model_set_solar_source(m, 1);
    ui_item_tooltip("Hold a chosen level. Makes no network request.");
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    // Call this directly before the slider: ImGui applies the set width to the next item only.
    const auto slider_at_right = [] {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                             std::max(0.0f, ImGui::GetContentRegionAvail().x - 200.0f));
        ImGui::SetNextItemWidth(200.0f);
    };
    // Any source other than 0 counts as fixed. It needs only a level, so the return leaves out the
    // location and full-sun rows.
    if (s.solar_source != 0) {
        row_label("Level", th);
        slider_at_right();
        int level = s.solar_manual_step;
        if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8"))
            launcher_model_set_solar_manual_step(m, level);
        return;
    }
    row_label("Postal code", th);
    edit_row(m, th, s_zip, 16, "##solarzip", "Save", "Cancel", "Edit", s.solar_zip,
             "(not set \xE2\x80\x94 sensor stays dark)", true, 80.0f, launcher_model_set_solar_zip);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    row_label("Country", th);
    // ImGui hides what follows "##" but uses it for identity, so these buttons do not clash with
    // those of the postal code row.
    edit_row(m, th, s_cc, 8, "##solarcc", "Save##cc", "Cancel##cc", "Edit##cc", s.solar_country, "us", true,
             60.0f, launcher_model_set_solar_country);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    row_label("Full sun", th);
    slider_at_right();
    // The fallback is only displayed; the model receives a value when the slider is moved, not
    // merely by drawing this panel.
    int full = s.solar_full_sun > 0 ? s.solar_full_sun : kSolarFullSunDefault;
    if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2"))
        launcher_model_set_solar_full_sun(m, full);
    ui_probe_item(0, "##solarfullsun", true);
    ui_item_tooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
}

}  // namespace

// The field edits settings.identity in place, so typing changes the setting directly, with no Save
// step as in edit_row. Its size bounds the input.
void panel_identity_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (begin_container("identity", ImVec2(0.0f, 0.0f), true, 0, true)) {
        eyebrow_tracked("ONLINE");
        ui_text(tr("Player name"));
        ImGui::SetNextItemWidth(-1.0f);
        ImGui::InputTextWithHint("##identity_name", tr("console default"), m->settings.identity,
                                 sizeof m->settings.identity);
        ui_probe_item(0, "##identity_name", true);
        ui_item_tooltip(
            "The name other players see online (the console nickname). Leave empty for the default.");
        if (m->identity_note != nullptr && m->identity_note[0] != '\0') {
            ImGui::Dummy(ImVec2(0.0f, 4.0f));
            ImGui::PushStyleColor(ImGuiCol_Text, th_vec(theme->text_dim));
            ui_text_wrapped(m->identity_note);
            ImGui::PopStyleColor();
        }
    }
    // Called whether or not begin_container returned true; only the contents depend on that
    // result. panel_solar_draw follows the same pattern.
    end_container();
    ui_probe_item(2, "identity", true);
}

void panel_solar_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (begin_container("solar", ImVec2(0.0f, 0.0f), true, 0, true)) draw_solar_controls(m, *theme);
    end_container();
    ui_probe_item(2, "solar", true);
}

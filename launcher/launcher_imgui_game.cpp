// The dashboard's game panel: cover art or box art, the disc's verdict with
// its checklist and the disc-set selector, the File row, the browse buttons
// (with the built-in browser offered when the desktop picker is missing or
// failed), the BIOS requirement, the last media error and the MSU-1 offer.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "launcher_imgui_controls.h"
#include "launcher_imgui_game.h"
#include "launcher_imgui_pick.h"
#include "launcher_model_queries.h"
#include "launcher_pickers.h"
#include "launcher_rom_patch.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

using launcher_model_queries::empty;

using launcher_model_queries::noun_of;

using launcher_model_queries::disc_system;

// Both causes count alike: a picker that failed when run and one that is not available.
// draw_browse shows the built-in button and draw_game_panel reserves height for it on this same
// test, so the two stay in step.
bool desktop_picker_missing() { return g_native_picker_failed || !launcher_native_file_picker_available(); }

using launcher_view_helpers::spacer;

// wrap_x is a position in window coordinates, not a width, so callers that want a column of width
// w pass the cursor's x plus w. The style and wrap pushes are undone here, leaving the caller's
// stacks as they were.
void wrapped(const LauncherRgba& colour, const char* text, float wrap_x) {
    ImGui::PushStyleColor(ImGuiCol_Text, th_vec(colour));
    ImGui::PushTextWrapPos(wrap_x);
    ui_text(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Takes a width, unlike wrapped(), and draws nothing. draw_game_panel uses it to learn the height
// of a message before deciding how tall the picture may be.
float wrapped_height(const char* text, float width) {
    return ImGui::CalcTextSize(text, nullptr, false, width).y;
}

// The number shown with the browse label and picker title: the selected
// disc's number in a set of more than one disc, else 0.
int browse_disc_number(LauncherModel* model) {
    if (launcher_model_disc_count(model) <= 1) return 0;
    const int selected = launcher_model_disc_selected(model);
    // A negative index means no disc is selected, so it must not reach the number lookup.
    if (selected < 0) return 0;
    return std::max(0, launcher_model_disc_number(model, selected));
}

// Draws the main browse button and, when the desktop picker cannot serve, a second one for the
// built-in browser. Both use the same noun, patterns and description, so they offer the same
// files.
void draw_browse(LauncherModel* model, const LauncherTheme& theme, float w) {
    spacer(12.0f);
    // Once the media is locked the panel shows only this note and returns, so neither picker can
    // be opened from here.
    if (model->media_locked) {
        ImGui::BeginDisabled();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
        ui_text(tr("This disc was chosen before the game started. To change it, quit and start again."));
        ImGui::PopTextWrapPos();
        ImGui::EndDisabled();
        return;
    }
    const char* noun = noun_of(model);
    const int number = browse_disc_number(model);
    char label[48];
    // Number 0 means a plain label. With the noun "disc" and number 2 the label ends in "disc 2";
    // without a number it ends in "disc". snprintf cuts a long translation to fit the buffer.
    if (number > 0)
        std::snprintf(label, sizeof label, "%s %s %d", tr("Browse For"), noun, number);
    else
        std::snprintf(label, sizeof label, "%s %s", tr("Browse For"), noun);
    int count = 0;
    const char* description = nullptr;
    // Fetched before the buttons because either may need them. With no patterns known, the pointer
    // is null and count is 0.
    const char* const* patterns = game_media_patterns(model, &count, &description);
    if (ui_button(label, ImVec2(w, 34.0f))) {
        char title[64];
        if (number > 0)
            std::snprintf(title, sizeof title, "%s %s %d", tr("Select"), noun, number);
        else
            std::snprintf(title, sizeof title, "%s %s", tr("Select"), noun);
        request_rom_picker(model, title, patterns, count, description, false);
    }
    // The first button stays on screen even when the desktop picker is missing; what follows is an
    // addition to it, not a replacement.
    if (!desktop_picker_missing()) return;
    wrapped(theme.text_dim,
            g_native_picker_failed ? "The desktop file picker could not run."
                                   : "No desktop file picker (zenity/kdialog) found.",
            ImGui::GetCursorPosX() + w);
    char builtin[64];
    // ImGui derives a button's identity from its label, so the suffix also keeps this button
    // distinct from the one above when no disc number is shown.
    std::snprintf(builtin, sizeof builtin, "%s %s (built-in)", tr("Browse For"), noun);
    if (ui_button(builtin, ImVec2(w, 28.0f))) {
        char title[64];
        std::snprintf(title, sizeof title, "%s %s", tr("Select"), noun);
        PickRequest r = rom_pick_request(model, title, patterns, count, description, false);
        // The callback must be set before the request is moved into open_builtin_picker; r is not
        // to be used after that.
        r.on_pick = rom_pick_callback(model);
        open_builtin_picker(model, std::move(r));
    }
}

// Shown while msu1_offer_pending is set. Both buttons only report the choice to the model; nothing
// about the answer is kept here.
void draw_msu1_offer(LauncherModel* model, const LauncherTheme& theme, float w) {
    spacer(10.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, th_vec(theme.card));
    ImGui::PushStyleColor(ImGuiCol_Border, th_vec(theme.warn));
    begin_container("msu1_patch_block", ImVec2(w, 0.0f), true,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse, true);
    // Measured again inside the container, since the space available there need not equal w. The
    // text and both buttons use this inner width.
    const float cw = ImGui::GetContentRegionAvail().x;
    ui_text_colored(theme.warn, "MSU-1 patch available");
    wrapped(
        theme.text_dim,
        "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is never modified)?",
        ImGui::GetCursorPosX() + cw);
    spacer(8.0f);
    if (ui_button(tr("Patch ROM"), ImVec2(cw, 32.0f))) launcher_model_apply_msu1_patch(model);
    spacer(theme.row_gap);
    if (ui_button(tr("Skip (Play Unpatched)"), ImVec2(cw, 32.0f))) launcher_model_skip_msu1_patch(model);
    end_container();
    // The count must match the two colours pushed before the container was opened.
    ImGui::PopStyleColor(2);
}

// The caller asks for the Region row only for systems without discs, because the verdict checklist
// already has a Region row of its own.
void meta_table(LauncherModel* model, const LauncherTheme& theme, bool region) {
    // ImGui requires EndTable only after a BeginTable that returned true, hence the early return.
    if (!ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) return;
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    // The subtitle may be null or empty; then the row is left out rather than shown blank.
    if (region && model->subtitle != nullptr && *model->subtitle != '\0') {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ui_text_colored(theme.text_dim, tr("Region"));
        ImGui::TableSetColumnIndex(1);
        ui_text(model->subtitle);
    }
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ui_text_colored(theme.text_dim, tr("File"));
    ImGui::TableSetColumnIndex(1);
    ui_text(model->rom_file_name);
    ImGui::EndTable();
}

}  // namespace

// Both outputs are reset first, so they are valid on every return path. The returned array belongs
// to the model or its profile and is not copied, so the caller must neither free it nor keep it
// beyond its owner.
const char* const* game_media_patterns(const LauncherModel* model, int* count, const char** description) {
    *count = 0;
    *description = nullptr;
    // The model's own list carries no filter label, so the description stays null here and callers
    // must accept that.
    if (model->media_kinds != nullptr && model->media_kind_count > 0) {
        *count = model->media_kind_count;
        return model->media_kinds;
    }
    const SystemProfile* p = model->profile;
    if (p != nullptr && p->picker_patterns != nullptr && p->picker_pattern_count >= 1) {
        *count = p->picker_pattern_count;
        *description = p->picker_filter_label;
        return p->picker_patterns;
    }
    return nullptr;
}

void hero_boxart_centered(const LauncherTexture& t, float h, float w) {
    const LauncherTheme& theme = *g_th;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (t.id != 0 && t.width > 0 && t.height > 0) {
        // Fits the height first, then falls back to the width. A 300 x 200 texture with h 368 and
        // w 320 would be 552 wide, so it becomes 320 wide and about 213 high, keeping its
        // proportions.
        float dw = h * static_cast<float>(t.width) / static_cast<float>(t.height);
        float dh = h;
        if (dw > w) {
            dw = w;
            dh = w * static_cast<float>(t.height) / static_cast<float>(t.width);
        }
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - dw) * 0.5f);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const ImVec2 q(p.x + dw, p.y + dh);
        dl->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)), p, q, ImVec2(0, 0),
                            ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
        dl->AddRect(p, q, th_u32(theme.border), 4.0f, 0, 1.0f);
        // Draw-list calls do not move the layout cursor. This dummy item claims the picture's area
        // so that later widgets land below it.
        ImGui::Dummy(ImVec2(dw, dh));
        return;
    }
    const float c = std::min(w, 0.72f * h);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - c) * 0.5f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(p, ImVec2(p.x + c, p.y + h), th_u32(theme.card), 6.0f);
    dl->AddRect(p, ImVec2(p.x + c, p.y + h), th_u32(theme.border), 6.0f, 0, 1.0f);
    const float g = 0.52f * c;
    const ImVec2 face_size(0.52f * c, 1.04f * g);
    const ImVec2 face(p.x + (c - face_size.x) * 0.5f, p.y + (h - face_size.y) * 0.5f);
    dl->AddRectFilled(face, ImVec2(face.x + face_size.x, face.y + face_size.y), th_u32(theme.accent_strong),
                      0.1f * g);
    // The three bars start at 0.2, 0.44 and 0.68 of the face's width and are 0.12 wide, so they
    // span 0.2 to 0.8 and sit centred. They begin slightly above the face's top edge and end
    // inside it.
    for (int i = 0; i < 3; ++i) {
        const float x = face.x + (0.2f + 0.24f * static_cast<float>(i)) * g;
        dl->AddRectFilled(ImVec2(x, face.y - 0.052f * g),
                          ImVec2(x + 0.12f * face_size.x, face.y + 0.1f * face_size.y), th_u32(theme.accent),
                          0.03f * g);
    }
    dl->AddRectFilled(ImVec2(face.x + face_size.x * 0.16f, face.y + face_size.y * 0.3f),
                      ImVec2(face.x + face_size.x * 0.84f, face.y + face_size.y * 0.84f),
                      th_u32(theme.surface), 0.04f * g);
    ImGui::Dummy(ImVec2(c, h));
}

// Draws the centred verdict line, then the disc selector, then the checklist. It only reads
// disc_check; a choice in the selector goes through launcher_model_select_disc.
void draw_verdict_block(LauncherModel* model, const LauncherTheme& theme, float w) {
    const DoderoLauncherCDiscVerify& d = model->disc_check;
    const bool loaded = model->rom_loaded;
    const char* text = "No disc selected";
    const LauncherTexture* icon = &g_verdict_none;
    LauncherRgba colour = theme.text_dim;
    // The verdict counts only while something is loaded. Otherwise the "No disc selected" defaults
    // stand, whatever value the field holds.
    if (loaded) {
        switch (d.verdict) {
            case 1:
                text = "Disc verified", icon = &g_verdict_ok, colour = theme.ok;
                break;
            case 2:
                text = "Disc verified (warnings)", icon = &g_verdict_warn, colour = theme.warn;
                break;
            case 3:
                text = "Disc verification failed", icon = &g_verdict_bad,
                colour = LauncherRgba{0.945f, 0.322f, 0.322f, 1.0f};
                break;
            // Any verdict other than 1 to 3, including 0, on a loaded disc ends here.
            default:
                text = "Disc not recognized", icon = &g_verdict_none, colour = theme.warn;
                break;
        }
    }
    // Translated after the switch, so the cases can hold the plain English keys, and before the
    // width is measured, so centring uses the text really shown.
    text = tr(text);
    const float ih = 1.35f * ImGui::GetTextLineHeight();
    const bool has_icon = icon->id != 0 && icon->height > 0;
    const float iw = has_icon ? static_cast<float>(icon->width) / static_cast<float>(icon->height) * ih : ih;
    const float x0 = ImGui::GetCursorPosX();
    // Centres icon, 6 px gap and text as one group. With w 300, icon 20 and text 120 the offset is
    // (300 - 146) / 2 = 77. A group wider than w starts at the left edge instead of moving outside
    // it.
    ImGui::SetCursorPosX(x0 + std::max(0.0f, (w - (iw + 6.0f + ImGui::CalcTextSize(text).x)) * 0.5f));
    if (has_icon) {
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(icon->id)), ImVec2(iw, ih));
        ui_probe_picture(*icon);
    } else if (loaded) {
        // With no icon texture a mark is drawn instead. It gets true only for verdict 1, so a disc
        // verified with warnings does not get the same mark as a clean result.
        state_mark(d.verdict == 1, theme);
    } else {
        // Holds the icon's place so the following SameLine has an item to continue from and the
        // text keeps its offset.
        ImGui::Dummy(ImVec2(iw, ih));
    }
    ImGui::SameLine(0.0f, 6.0f);
    ui_text_colored(colour, text);
    spacer(8.0f);

    const int discs = launcher_model_disc_count(model);
    if (!model->media_locked && discs > 1) {
        ui_text_colored(theme.text_dim, tr("Disc Selection"));
        spacer(4.0f);
        const int selected = launcher_model_disc_selected(model);
        ImGui::SetNextItemWidth(w);
        // Labels may be null, and ImGui needs a real string, so null becomes "" both here and in
        // the list. No selection also gives an empty preview.
        const char* preview = selected >= 0 ? launcher_model_disc_label(model, selected) : "";
        if (ImGui::BeginCombo("##disc_selection", preview != nullptr ? preview : "")) {
            for (int i = 0; i < discs; ++i) {
                const char* label = launcher_model_disc_label(model, i);
                // Keeps entries apart by index, because discs with equal or empty labels would
                // otherwise share one ImGui identity.
                ImGui::PushID(i);
                if (ImGui::Selectable(label != nullptr ? label : "", i == selected))
                    launcher_model_select_disc(model, i);
                if (i == selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ui_probe_item(0, "##disc_selection", true);
        spacer(10.0f);
    }

    static const char kDash[] = "\xE2\x80\x94";
    // The Tracks row appears only when netplay is available and the check has something to tell: a
    // track count or a message.
    const bool tracks = loaded && model->netplay_available && (d.track_count > 0 || d.message[0] != '\0');
    // The key column grows with the translated "ISO header" text plus 18 px, and never drops below
    // 96.
    const float k = std::max(96.0f, ImGui::CalcTextSize(tr("ISO header")).x + 18.0f);
    if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp, ImVec2(w, 0.0f))) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, k);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28.0f);
        if (!loaded) {
            kv_row("Serial", kDash, theme, false, false);
            kv_row("Region", kDash, theme, false, false);
            kv_row("ISO header", kDash, theme, false, false);
        } else {
            // An empty serial or region shows the dash, and the row's last flag turns false with
            // it. The header row takes both from recognised.
            kv_row("Serial", d.serial[0] ? d.serial : kDash, theme, true, d.serial[0] != '\0');
            kv_row("Region", d.region[0] ? d.region : kDash, theme, true, d.region[0] != '\0');
            kv_row("ISO header", d.recognised ? "OK" : "Mismatch", theme, true, d.recognised != 0);
            if (tracks) {
                char count[16];
                // A message without a track count still brings up this row, so the count may be 0
                // here and is shown as a dash.
                if (d.track_count > 0)
                    std::snprintf(count, sizeof count, "%d", d.track_count);
                else
                    std::snprintf(count, sizeof count, "%s", kDash);
                kv_row("Tracks", count, theme, true, d.netplay_ok != 0);
            }
        }
        ImGui::EndTable();
    }
    // The message is shown in full only when the netplay check did not pass; with netplay_ok set
    // it stays hidden even if it has text.
    if (model->netplay_available && loaded && d.message[0] != '\0' && d.netplay_ok == 0) {
        spacer(4.0f);
        wrapped(theme.warn, d.message, ImGui::GetCursorPosX() + w);
    }
}

// Works out how much height the controls need, gives the rest to the picture, then draws from top
// to bottom. A block added below needs its height added to the reserve too, or the picture will
// take its room.
void draw_game_panel(LauncherModel* model, const LauncherTheme& theme, bool fill) {
    begin_container("game", ImVec2(0.0f, 0.0f), true, 0, !fill);
    ui_probe_item(2, "game", true);
    const float w = ImGui::GetContentRegionAvail().x;
    const bool disc = disc_system(model);
    // Evaluated once, so the height reserved and the block drawn later follow the same answer
    // within a frame.
    const bool bios_needed = !empty(model->bios_hint) && launcher_model_bios_missing(model);

    // A disc system with two discs and an sram_path reserves 372 + 62 + 96 = 530. With 800 visible
    // and 12 px of padding the picture gets 800 - 24 - 530 = 246; with 600 visible only 46 is left
    // and no picture is drawn.
    float reserved = disc ? 372.0f : 198.0f;
    if (launcher_model_disc_count(model) > 1) reserved += 62.0f;
    if (!empty(model->sram_path)) reserved += 96.0f;
    if (!empty(model->password_save_path) || !empty(model->password_file_path)) reserved += 96.0f;
    if (bios_needed) reserved += 110.0f;
    if (model->msu1_offer_pending) reserved += 198.0f;
    if (desktop_picker_missing()) reserved += 84.0f;
    // These messages vary in length, so their wrapped height is measured instead of using a fixed
    // allowance.
    if (model->prep_error[0] != '\0')
        reserved += wrapped_height(model->prep_error, w) + ImGui::GetStyle().ItemSpacing.y;
    // rom_message is drawn only in the branch without discs, so disc systems reserve nothing for
    // it.
    if (!disc && model->rom_message[0] != '\0') reserved += wrapped_height(model->rom_message, w) + 40.0f;
    float picture = g_game_visible_h - 2.0f * ImGui::GetStyle().WindowPadding.y - reserved;
    // The cap here and the 96 minimum tested below keep the height within the range draw_cover_art
    // expects.
    picture = std::min(picture, 368.0f);

    if (disc) {
        if (picture >= 96.0f) {
            draw_cover_art(model, theme, picture, w);
            spacer(10.0f);
        }
        draw_verdict_block(model, theme, w);
        spacer(10.0f);
        meta_table(model, theme, false);
    } else {
        if (picture >= 96.0f) {
            hero_boxart_centered(g_boxart, picture, w);
            spacer(10.0f);
        }
        const bool verified = launcher_model_rom_verified(model);
        char headline[64];
        launcher_model_rom_headline(model, headline, sizeof headline);
        // Line height stands for the width of the state mark, plus the 6 px gap and the headline.
        // The sum is used only to centre the row.
        const float row = 6.0f + ImGui::GetTextLineHeight() + ImGui::CalcTextSize(headline).x;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - row) * 0.5f));
        state_mark(verified, theme);
        ImGui::SameLine(0.0f, 6.0f);
        ui_text_colored(verified ? theme.ok : theme.warn, headline);
        if (model->rom_message[0] != '\0') {
            spacer(4.0f);
            wrapped(theme.text_dim, model->rom_message, ImGui::GetCursorPosX() + w);
            // The report is built at the moment of the click, not on each frame, and ImGui copies
            // it to the clipboard, so the local buffer is enough.
            if (ui_button(tr("Copy details"), ImVec2(0.0f, 0.0f))) {
                char report[2048];
                launcher_model_rom_report(model, report, sizeof report);
                ImGui::SetClipboardText(report);
            }
            ui_item_tooltip(tr("Copy this file's checksums and the required ROM"));
        }
        spacer(10.0f);
        meta_table(model, theme, true);
    }

    draw_browse(model, theme, w);

    if (bios_needed) {
        spacer(10.0f);
        char line[192];
        std::snprintf(line, sizeof line, "%s %s", model->bios_hint, tr("required"));
        // One wrap position serves all three lines, since each starts again at the same left edge.
        const float wrap = ImGui::GetCursorPosX() + w;
        wrapped(theme.warn, line, wrap);
        if (model->bios_message[0] != '\0') wrapped(theme.text_dim, model->bios_message, wrap);
        wrapped(theme.text_dim, tr("Select it in Settings > System."), wrap);
    }
    // A wrap position of 0 tells ImGui to wrap at the right edge of the content area, so no width
    // is needed.
    if (model->prep_error[0] != '\0') wrapped(theme.warn, model->prep_error, 0.0f);
    if (model->msu1_offer_pending) draw_msu1_offer(model, theme, w);
    // Any one of the three paths brings up the save row; the separator is inside the test so that
    // no stray line is left when there is nothing to show.
    if (!empty(model->sram_path) || !empty(model->password_save_path) || !empty(model->password_file_path)) {
        spacer(8.0f);
        ImGui::PushStyleColor(ImGuiCol_Separator, th_vec(theme.border));
        ImGui::Separator();
        ImGui::PopStyleColor();
        spacer(6.0f);
        draw_save_row(model, theme);
    }
    end_container();
}

// theme must not be null, as it is dereferenced at once. The global g_game_fill_h decides whether
// the panel fills its height.
void panel_game_draw(LauncherModel* model, const LauncherTheme* theme) {
    draw_game_panel(model, *theme, g_game_fill_h);
}

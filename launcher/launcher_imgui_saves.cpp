// The dashboard's save panel: one card per memory-card slot (switch, card
// name, used blocks, Browse and New) for the PlayStation, or the battery
// save row (import, clear behind a confirmation) and the password row for
// consoles that keep save RAM.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher_cards.h"
#include "launcher_imgui_controls.h"
#include "launcher_imgui_mods.h"
#include "launcher_imgui_pick.h"
#include "launcher_model_internal.h"
#include "launcher_services.h"
#include "launcher_text_helpers.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

// Draws the save panel in one of two layouts, chosen by panel_save_draw from the profile's
// disc_system flag. Disc systems get two memory-card slots and, when quick_controls is set, a
// third card from draw_quick_mods; everything else goes to draw_save_row, which puts the password
// line above battery_line. The three variables here carry an unfinished password edit and a
// pending clear question between the calls that need them. g_save_fill_h asks for cards that fill
// the height and lasts for one draw: both layouts reset it at their end.
char s_pw_buf[128] = "";
// Set by Edit, which first loads the buffer, and reset by Save and Cancel. While it is true the
// text field replaces the stored password.
bool s_pw_editing = false;
// A one-time signal from the Clear button to clear_confirmation, which resets it as it opens the
// popup.
bool s_clear_confirm = false;

constexpr int kMemcardBlocks = 15;

using launcher_text_helpers::file_part;

bool memory_cards(const LauncherModel* m) { return m->profile != nullptr && m->profile->disc_system; }

// Used blocks of a slot: bit i of the mask (0..14) is block i + 1.
int used_blocks(const LauncherModel* m, int slot) {
    // Bits above the fifteenth are cut off before counting, so a mask of 0x8003 gives 2.
    return std::popcount(static_cast<unsigned>(launcher_model_memcard_blocks_used(m, slot)) & 0x7FFFu);
}

// Valid during the card loop of panel_save_draw, which may first withdraw the request when the
// height is too small and resets it after the last card.
bool fill_mode() { return g_save_fill_h; }

// Has to run every frame, not just on the click, because ImGui shows a modal only while it keeps
// being submitted.
void clear_confirmation(LauncherModel* m) {
    if (s_clear_confirm) {
        // The title is also the popup's id, so this call and BeginPopupModal must use the same
        // string at the same ID stack level.
        ImGui::OpenPopup(tr("Clear battery save?"));
        s_clear_confirm = false;
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5 puts the window's middle, not its corner, on the centre of the viewport.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // EndPopup may be called only after this has returned true, hence the early return.
    if (!ImGui::BeginPopupModal(tr("Clear battery save?"), nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ui_probe_item(2, "Clear battery save?", true);
    ui_text(tr("The save is kept as a numbered backup beside it, then deleted."));
    if (ui_button(tr("Clear Save"), ImVec2(120.0f, 0.0f))) {
        launcher_model_clear_sram(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ui_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void battery_line(LauncherModel* m, const LauncherTheme& t) {
    const char* path = m->sram_path != nullptr ? m->sram_path : "";
    // An empty file is a save; a path that cannot be opened is none.
    const bool has_save = lm_file_opens(path);
    ImGui::AlignTextToFramePadding();
    ui_text_colored(t.text_dim, tr("Save"));
    ImGui::SameLine(76.0f);
    if (!has_save) {
        ui_text_colored(t.text_dim, tr("no save yet"));
    } else {
        const char* name = file_part(path);
        // Leaves space for the two 84-pixel buttons, the gap between them and a margin: 400
        // available with gaps of 8 and 12 leaves 400 - 176 - 12 = 212 for the name.
        const float room = ImGui::GetContentRegionAvail().x - (t.item_gap + 168.0f) - t.panel_gap;
        char shown[256];
        std::snprintf(shown, sizeof shown, "%s", name);
        if (room > 0.0f && ImGui::CalcTextSize(name).x > room) {
            // Shortens the name from its end, one byte at a time, until it fits together with the
            // ellipsis. If not even one byte fits, the ellipsis stands alone.
            int keep = static_cast<int>(std::strlen(name));
            for (; keep > 0; --keep) {
                std::snprintf(shown, sizeof shown, "%.*s\xE2\x80\xA6", keep, name);
                if (ImGui::CalcTextSize(shown).x <= room) break;
            }
            if (keep == 0) std::snprintf(shown, sizeof shown, "%s", "\xE2\x80\xA6");
        }
        ui_text(shown);
    }
    ImGui::SameLine();
    // Pushes the buttons to the right edge, but never back over a name that reaches further.
    ImGui::SetCursorPosX(
        std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - 168.0f - t.item_gap));
    if (ui_button(tr("Import"), ImVec2(84.0f, 30.0f)))
        ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                     [m](const char* p) {
                         // A null path leaves the save as it is. The callback holds the model
                         // pointer, so the model must still exist when the choice arrives.
                         if (p != nullptr) launcher_model_import_sram(m, p);
                     });
    ImGui::SameLine(0.0f, t.item_gap);
    // Deletes nothing by itself; it asks for the confirmation, which opens later in this same
    // call.
    if (ui_button(tr("Clear"), ImVec2(84.0f, 30.0f), has_save)) s_clear_confirm = true;
    if (m->sram_message[0] != '\0') ui_text_colored(t.warn, m->sram_message);
    clear_confirmation(m);
}

}  // namespace

void draw_memcard_slot(LauncherModel* m, const LauncherTheme& t, int slot) {
    // Both slots use the same button and checkbox labels, so the slot number keeps their ids
    // apart.
    ImGui::PushID(slot);
    const ImVec2 origin = ImGui::GetCursorPos();
    // Default picture size in the proportion 37 to 41: 108 * 37 / 41 = 97.46.
    float bw = 97.46f, bh = 108.0f;
    if (fill_mode()) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // The smaller of two heights: the one at which the picture takes half the width, and what
        // remains after 110 is kept for the rows below. With 300 by 400 available these are 166.2
        // and 290, so the picture becomes about 150 by 166.
        const float fit = std::min(avail.x * 0.5f * 41.0f / 37.0f, avail.y - 110.0f);
        if (fit < 92.0f) {
            bw = 83.02f;
            bh = 92.0f;
        } else {
            // Tall panels stop enlarging the picture at 200; the space left over goes above the
            // buttons instead.
            bh = std::min(fit, 200.0f);
            bw = bh * 37.0f / 41.0f;
        }
    }
    if (g_memcard.width > 0 && g_memcard.height > 0) {
        // A loaded texture sets its own proportions; the height stays as chosen, so the rows below
        // do not move.
        bw = bh * static_cast<float>(g_memcard.width) / static_cast<float>(g_memcard.height);
        image_fit(g_memcard, bw, bh);
    } else {
        ImGui::Dummy(ImVec2(bw, bh));
    }
    const bool enabled = m->settings.memcard_enabled[slot] != 0;
    const float x1 = origin.x + bw + 14.0f;
    ImGui::SetCursorPos(ImVec2(x1, origin.y));
    bool on = enabled;
    // The model flips its own setting and the local copy is dropped. The rest of this frame still
    // draws with the state read before the click.
    if (ui_checkbox(tr("Enabled"), &on)) launcher_model_toggle_memcard(m, slot);
    ImGui::SetCursorPos(ImVec2(x1, origin.y + ImGui::GetFrameHeight() + 10.0f));
    const char* path = m->settings.memcard_path[slot];
    const char* name = file_part(path);
    char shown[64];
    // An empty path shows the slot's number counted from 1; a file name is cut after 39 bytes.
    if (name[0] == '\0')
        std::snprintf(shown, sizeof shown, "%s %d", tr("Memory Card"), slot + 1);
    else
        std::snprintf(shown, sizeof shown, "%.39s", name);
    ui_text_colored(enabled ? t.accent : t.text_dim, shown);
    ImGui::SetCursorPosX(x1);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 6.0f);
    char count[16];
    std::snprintf(count, sizeof count, "%d / 15", used_blocks(m, slot));
    ui_text_colored(t.text_dim, count);

    // Placed from the saved origin, since the text column beside the picture has moved the cursor.
    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + bh + 14.0f));
    // Fades the block strip and the buttons of a switched-off slot to 40 percent. They remain
    // usable, so a card can be chosen before the slot is enabled.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    const std::uint16_t mask = launcher_model_memcard_blocks_used(m, slot);
    // 56 is the sum of the 14 gaps of 4 between 15 squares: a width of 266 gives (266 - 56) / 15 =
    // 14 for each, with 18 as the limit.
    const float side = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56.0f) / kMemcardBlocks);
    const ImVec2 strip = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < kMemcardBlocks; ++i) {
        const ImVec2 a(strip.x + static_cast<float>(i) * (side + 4.0f), strip.y);
        const ImVec2 b(a.x + side, a.y + side);
        const bool used = (mask & (1u << i)) != 0;
        // GetColorU32 applies the style alpha pushed above, which a draw list does not do by
        // itself.
        dl->AddRectFilled(a, b, ImGui::GetColorU32(th_vec(used ? t.accent : t.button)), 3.0f);
        dl->AddRect(a, b, ImGui::GetColorU32(th_vec(t.border)), 3.0f, 0, 1.0f);
    }
    // Draw list shapes take no layout space, so this reserves the strip. The lower limit covers a
    // very narrow card, where side can fall to zero or below.
    ImGui::Dummy(ImVec2(kMemcardBlocks * side + 56.0f, std::max(side, 1.0f)));
    // In fill mode the spacer takes the remaining height less the 32 of the buttons, which moves
    // them towards the bottom edge.
    ImGui::Dummy(
        ImVec2(0.0f, fill_mode() ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32.0f) : 16.0f));
    const float half = (ImGui::GetContentRegionAvail().x - t.item_gap) * 0.5f;
    if (ui_button(tr("Browse"), ImVec2(half, 32.0f)))
        ui_pick_file(m, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"},
                     "PS1 memory card (.mcd .mcr .mc)", [m, slot](const char* p) {
                         if (p != nullptr) launcher_model_set_memcard_path(m, slot, p);
                     });
    ImGui::SameLine(0.0f, t.item_gap);
    if (ui_button(tr("New"), ImVec2(half, 32.0f))) {
        PickRequest r;
        r.kind = kPickSave;
        r.title = "Create new memory card";
        r.filters = {"*.mcd", "*.mcr", "*.mc"};
        r.filter_description = "PS1 memory card (.mcd)";
        // The slot is captured by value, so the chosen path reaches the right card after this draw
        // call has returned.
        r.on_pick = [m, slot](const char* p) {
            if (p != nullptr) launcher_model_new_memcard(m, slot, p);
        };
        ui_pick(m, std::move(r));
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
}

void draw_save_row(LauncherModel* m, const LauncherTheme& t) {
    // Either path is enough to show the password line.
    const bool password = (m->password_save_path != nullptr && m->password_save_path[0] != '\0') ||
                          (m->password_file_path != nullptr && m->password_file_path[0] != '\0');
    const bool sram = m->sram_path != nullptr && m->sram_path[0] != '\0';
    if (password) {
        ImGui::AlignTextToFramePadding();
        // The title comes first, then the label, then the translated default; empty strings are
        // passed over like null ones.
        const char* label = m->password_title != nullptr && m->password_title[0] != '\0'   ? m->password_title
                            : m->password_label != nullptr && m->password_label[0] != '\0' ? m->password_label
                                                                                          : tr("Password");
        ui_text_colored(t.text_dim, label);
        ImGui::SameLine(0.0f, t.window_padding);
        if (s_pw_editing) {
            // Keeps room for Save, Cancel and the two gaps, but never makes the field narrower
            // than 80.
            ImGui::SetNextItemWidth(
                std::max(80.0f, ImGui::GetContentRegionAvail().x - 168.0f - 2.0f * t.item_gap));
            ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
            ImGui::SameLine(0.0f, t.item_gap);
            if (ui_button(tr("Save"), ImVec2(84.0f, 30.0f))) {
                launcher_model_password_commit(m, s_pw_buf);
                s_pw_editing = false;
            }
            ImGui::SameLine(0.0f, t.item_gap);
            if (ui_button(tr("Cancel"), ImVec2(84.0f, 30.0f))) s_pw_editing = false;
        } else {
            if (m->password_text[0] != '\0')
                ui_text(m->password_text);
            else
                ui_text_colored(t.text_dim, tr("(Not set)"));
            ImGui::SameLine();
            ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - 84.0f));
            if (ui_button(tr("Edit"), ImVec2(84.0f, 30.0f))) {
                // Editing starts from the stored text, so whatever an earlier cancelled edit left
                // in the buffer is overwritten.
                std::snprintf(s_pw_buf, sizeof s_pw_buf, "%s", m->password_text);
                s_pw_editing = true;
            }
        }
        // The battery line is left out just when a password line was drawn and there is no save
        // path. With neither, it still appears and reads "no save yet".
        if (!sram) return;
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
    }
    battery_line(m, t);
}

void panel_save_draw(LauncherModel* m, const LauncherTheme* theme) {
    const LauncherTheme& t = *theme;
    // A model without a profile counts as having no memory cards and takes this branch.
    if (!memory_cards(m)) {
        begin_container("save", ImVec2(0.0f, 0.0f), true, 0, true);
        eyebrow_tracked("SAVES");
        draw_save_row(m, t);
        end_container();
        ui_probe_item(2, "save", true);
        g_save_fill_h = false;
        return;
    }
    const int n = 2 + (m->quick_controls ? 1 : 0);  // the Quick Mods card joins the cards
    const float g = t.item_gap;
    const float avail_w = ImGui::GetContentRegionAvail().x;
    // Adding one gap to the width accounts for the last column having none after it: 620 wide with
    // a gap of 12 gives 632 / 312, so two columns. The limits keep at least one and no more than
    // there are cards.
    int c = std::clamp(static_cast<int>(std::floor((avail_w + g) / (300.0f + g))), 1, n);
    float w = 300.0f;
    if (c == 1) {
        // A single column may be narrower than 300, so the card shrinks to a smaller panel and is
        // not cut off.
        w = std::min(avail_w, 300.0f);
        c = std::clamp(static_cast<int>(std::floor((avail_w + g) / (w + g))), 1, n);
    }
    const float h = ImGui::GetContentRegionAvail().y;
    // Must come before the cards, since they read the flag through fill_mode. At 180 or less they
    // fall back to their natural height.
    if (g_save_fill_h) g_save_fill_h = h > 180.0f;
    ImGui::BeginGroup();
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            // Starts a new row after every c cards: three cards in two columns put the third below
            // the first.
            if (i % c == 0)
                ImGui::Dummy(ImVec2(0.0f, g));
            else
                ImGui::SameLine(0.0f, g);
        }
        char outer[16], inner[16];
        std::snprintf(outer, sizeof outer, "mcc%d", i);
        std::snprintf(inner, sizeof inner, "mcp%d", i);
        if (i >= 2) {
            // The Quick Mods card keeps its own height in both layouts.
            begin_container(outer, ImVec2(w, 250.0f), false, 0);
            begin_container(inner, ImVec2(0.0f, 0.0f), true, 0);
        } else if (g_save_fill_h) {
            begin_container(outer, ImVec2(w, h), false, 0);
            // The picture and spacer are sized to the given height, so scrolling is turned off.
            begin_container(inner, ImVec2(0.0f, 0.0f), true,
                            ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        } else {
            // Without fill mode both containers take their height from the content.
            begin_container(outer, ImVec2(w, 0.0f), false, 0, true);
            begin_container(inner, ImVec2(0.0f, 0.0f), true, 0, true);
        }
        if (i < 2)
            draw_memcard_slot(m, t, i);
        else
            draw_quick_mods(m, t);
        end_container();
        end_container();
    }
    ImGui::EndGroup();
    ui_probe_item(2, "save", true);
    // Cleared last, because the cards above still read it; filling the height must be requested
    // again for the next draw.
    g_save_fill_h = false;
}

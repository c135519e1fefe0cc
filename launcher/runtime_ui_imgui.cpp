// The ImGui renderer of the in-game settings menu: geometry of the desktop
// and touch layouts, the section and item panes, range buttons, text
// editing, footer, "Resume" and the toast.

#include "launcher/runtime_ui_imgui.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_backend.h"

namespace {

// The theme's metrics the menu uses, scaled for the touch layout.
struct Metrics {
    // In order: item gap, panel gap, window padding, item rounding, window rounding and row
    // height. The aggregate initialisers in the render function rely on this order.
    float s, m, l, rs, rl, row;
};

// The scale multiplies the theme's own alpha, so a colour that is already translucent stays so in
// proportion.
ImVec4 col(const LauncherRgba& c, float alpha_scale = 1.0f) {
    return ImVec4(c.r, c.g, c.b, c.a * alpha_scale);
}
// Draw lists take packed colours, while the style stack takes the float form of col().
ImU32 u32(const LauncherRgba& c, float alpha_scale = 1.0f) {
    return ImGui::ColorConvertFloat4ToU32(col(c, alpha_scale));
}

// Writes the text shown at the right of a row. Actions and texts return before the integer value
// is asked for, and a kind without a case of its own falls through to the plain number.
void value_text(DoderoRuntimeUi* ui, const DoderoRuntimeUiItem* item, char* out, size_t size) {
    out[0] = '\0';
    if (item->kind == DODERO_RUNTIME_UI_ACTION) {
        std::snprintf(out, size, "OPEN");
        return;
    }
    if (item->kind == DODERO_RUNTIME_UI_TEXT) {
        char text[128];
        dodero_runtime_ui_current_text(ui, item, text, sizeof text);
        std::snprintf(out, size, "%s", text[0] ? text : "(not set)");
        return;
    }
    int v = 0;
    if (!dodero_runtime_ui_current_value(ui, item, &v)) {
        std::snprintf(out, size, "Unavailable");
        return;
    }
    if (item->kind == DODERO_RUNTIME_UI_TOGGLE) {
        std::snprintf(out, size, "%s", v ? "On" : "Off");
        return;
    }
    if (item->kind == DODERO_RUNTIME_UI_CHOICE && item->choice_labels) {
        // Without an explicit count, the labels are taken to cover min to max inclusive: 0 to 2
        // means three labels.
        const size_t n = item->choice_count ? item->choice_count : size_t(item->max - item->min + 1);
        long index = -1;
        // With a value table, the label sits at the position of the matching value, and the last
        // match wins. Without one, the label is counted from `min`: with min 1, value 3 takes the
        // label at index 2.
        if (item->choice_values) {
            for (size_t k = 0; k < n; ++k)
                if (item->choice_values[k] == v) index = long(k);
        } else if (v >= item->min) {
            index = long(v) - item->min;
        }
        // An unmatched or out-of-range value leaves no label and shows "Unavailable" instead of
        // reading outside the array.
        const char* label = index >= 0 && size_t(index) < n ? item->choice_labels[index] : nullptr;
        std::snprintf(out, size, "%s", label ? label : "Unavailable");
        return;
    }
    if (item->id && std::strcmp(item->id, "input.gyro_sensitivity") == 0) {
        // The setting is held in hundredths, so 150 shows as 1.50x.
        std::snprintf(out, size, "%.2fx", v / 100.0);
        return;
    }
    std::snprintf(out, size, "%d", v);
}

void draw_sections(DoderoRuntimeUi* ui, const Metrics& mt, bool list_mode) {
    for (size_t i = 0; i < ui->section_count; ++i) {
        // The index serves as ID, so two sections with the same name remain separate widgets.
        ImGui::PushID(int(i));
        const bool current = i == ui->section;
        const bool clicked = ImGui::Selectable(ui->sections[i], current, 0, ImVec2(0, mt.row));
        // This has to follow the Selectable directly, since ImGui reports on the last item
        // submitted. The PlayStation provider parks the pointer at -FLT_MAX, so hovering does not
        // occur there.
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        // In the single-pane list, hovering only moves the highlight and a click opens the
        // section. With two panes, either one switches the item pane.
        if (list_mode) {
            if (clicked) {
                dodero_runtime_ui_enter_section(ui, i);
            } else if (hovered && !current) {
                ui->section = i;
            }
        } else if ((clicked || hovered) && !current) {
            // The item pane follows the pointer; the page focus stays.
            const int in_section = ui->in_section;
            // Entering a section is used here to load its page, so the focus flag is saved before
            // the call and put back after it.
            dodero_runtime_ui_enter_section(ui, i);
            ui->in_section = in_section;
        }
    }
}

void draw_items(DoderoRuntimeUi* ui, const LauncherTheme& t, const Metrics& mt, bool touch) {
    const float g = touch ? 12.0f : 6.0f;
    const size_t count = dodero_runtime_ui_page_entry_count(ui);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (size_t r = 0; r < count; ++r) {
        char folder[96];
        // A null item means the row is a folder, whose name is then in `folder`.
        const DoderoRuntimeUiItem* item = dodero_runtime_ui_page_entry(ui, r, folder, sizeof folder);
        // A row is highlighted only while the page has the focus; otherwise the cursor is kept but
        // not shown.
        const bool selected = ui->in_section && ui->cursor == r;
        ImGui::PushID(int(r));
        if (!item) {
            char label[112];
            std::snprintf(label, sizeof label, "%s  >", folder);
            if (ImGui::Selectable(label, selected, 0, ImVec2(0, mt.row))) {
                ui->cursor = r;
                ui->in_section = 1;
                const bool entered = dodero_runtime_ui_enter_folder(ui, r) != 0;
                ImGui::PopID();
                // Entering a folder changes the page, so `count` and the remaining row numbers no
                // longer apply. The ID is popped first to keep ImGui's stack balanced.
                if (entered) return;
                continue;
            }
            if (ImGui::IsItemHovered()) {
                ui->cursor = r;
                ui->in_section = 1;
            }
            ImGui::PopID();
            continue;
        }
        const bool enabled = dodero_runtime_ui_item_enabled(ui, item) != 0;
        const bool has_help = item->help && item->help[0];
        // The row gets one item gap taller when there is a help line to fit under the label.
        const float m = mt.row + (has_help ? mt.s : 0.0f);
        const bool range = item->kind == DODERO_RUNTIME_UI_RANGE;
        const bool editing = selected && item->kind == DODERO_RUNTIME_UI_TEXT && ui->text_editing;
        // `enabled` is read once per row, so this call and EndDisabled stay paired even if a click
        // below changes the item's state.
        if (!enabled) ImGui::BeginDisabled();
        // The Selectable spans the whole row. The overlap flag lets the buttons or the edit field
        // drawn on top of it receive the pointer.
        const ImGuiSelectableFlags flags =
            range || item->kind == DODERO_RUNTIME_UI_TEXT ? ImGuiSelectableFlags_AllowItemOverlap : 0;
        if (ImGui::Selectable("##setting", selected, flags, ImVec2(0, m))) {
            // dodero_runtime_ui_adjust_current is given no item, so the cursor is set first. A
            // click on a range row only selects it, because its value changes through the two
            // buttons.
            ui->cursor = r;
            ui->in_section = 1;
            if (!range) dodero_runtime_ui_adjust_current(ui, +1, 1, 0);
        } else if (ImGui::IsItemHovered()) {
            ui->cursor = r;
            ui->in_section = 1;
        }
        // The rectangle is fetched before any other widget is submitted, as it describes the last
        // item. The label, value, help and buttons are all placed from it.
        const ImVec2 rmin = ImGui::GetItemRectMin(), rmax = ImGui::GetItemRectMax();
        const float line = ImGui::GetTextLineHeight();
        dl->AddText(ImVec2(rmin.x + mt.m, rmin.y + mt.s), enabled ? u32(t.text) : u32(t.text_dim, 0.65f),
                    item->label ? item->label : "");
        // Width of one range button. On touch it follows the row height but not below 76: a row of
        // 100 gives 90.
        const float t_w = touch ? std::max(76.0f, 0.9f * m) : 38.0f;
        const float bh = touch ? std::max(0.72f * m, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
        if (!editing) {
            char value[128];
            value_text(ui, item, value, sizeof value);
            // Room kept free for the two buttons and their gap. On the desktop that is 2 * 38 + 6
            // = 82 plus one item gap, so the value ends one panel gap left of the "-" button.
            const float rr = range && enabled ? 2 * t_w + g + mt.s : 0.0f;
            const float vw = ImGui::CalcTextSize(value).x;
            dl->AddText(ImVec2(rmax.x - mt.m - vw - rr, rmin.y + mt.s),
                        selected && enabled ? u32(t.accent) : u32(t.text_dim), value);
        }
        if (has_help)
            dl->AddText(ImVec2(rmin.x + mt.m, rmin.y + mt.s + line + 2), u32(t.text_dim), item->help);
        if (range && enabled) {
            // The buttons are placed by hand inside the row. The layout cursor is saved and
            // restored so that the next row still begins below this one.
            const ImVec2 back = ImGui::GetCursorScreenPos();
            const float y = rmin.y + (m - bh) / 2;
            ImGui::SetCursorScreenPos(ImVec2(rmax.x - mt.s - 2 * t_w - g, y));
            if (ImGui::Button("-", ImVec2(t_w, bh))) {
                ui->cursor = r;
                ui->in_section = 1;
                dodero_runtime_ui_adjust_current(ui, -1, 1, 0);
            }
            ImGui::SetCursorScreenPos(ImVec2(rmax.x - mt.s - t_w, y));
            if (ImGui::Button("+", ImVec2(t_w, bh))) {
                ui->cursor = r;
                ui->in_section = 1;
                dodero_runtime_ui_adjust_current(ui, +1, 1, 0);
            }
            ImGui::SetCursorScreenPos(back);
        }
        if (editing) {
            const ImVec2 back = ImGui::GetCursorScreenPos();
            // On touch the field takes 42 percent of the row within its limits: a row 1000 wide
            // gives 420.
            const float w = touch ? std::clamp(0.42f * (rmax.x - rmin.x), 240.0f, 520.0f) : 200.0f;
            ImGui::SetCursorScreenPos(ImVec2(rmax.x - mt.m - w, rmin.y + (m - bh) / 2));
            ImGui::SetNextItemWidth(w);
            // Focus is requested only while no widget is active. The field thus gets the keyboard
            // when editing begins, and is not refocused on every frame of typing.
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            // Typing changes ui->text directly, but the setting itself is written only by the
            // commit after Enter.
            const bool enter =
                ImGui::InputText("##edit", ui->text, sizeof ui->text,
                                 ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
            const bool active = ImGui::IsItemActive();
            if (enter) {
                dodero_runtime_ui_commit_text(ui, item, ui->text);
                ui->text_editing = 0;
            } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) ||
                       (!active && ImGui::IsAnyItemActive())) {
                ui->text_editing = 0;
            }
            ImGui::SetCursorScreenPos(back);
        }
        if (!enabled) ImGui::EndDisabled();
        ImGui::PopID();
    }
}

void draw_toast(DoderoRuntimeUi* ui, const LauncherTheme& t, const Metrics& mt) {
    const ImVec2 d = ImGui::GetIO().DisplaySize;
    // The pivot of (0.5, 0) centres the toast horizontally whatever its automatic width, one
    // window padding below the top edge.
    ImGui::SetNextWindowPos(ImVec2(d.x / 2, mt.l), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowBgAlpha(0.92f * ui->panel_opacity);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, mt.rl);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(mt.l, mt.m));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(t.panel));
    ImGui::PushStyleColor(ImGuiCol_Border, col(t.accent, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text));
    // NoInputs and NoNav let the toast lie over the menu without catching clicks or taking the
    // focus.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize;
    if (ImGui::Begin("##dodero-runtime-ui-toast", nullptr, flags)) {
        if (ui->toast_title[0]) ImGui::TextColored(col(t.accent), "%s", ui->toast_title);
        if (ui->toast_title[0] && ui->toast_body[0]) ImGui::Separator();
        if (ui->toast_body[0]) ImGui::TextUnformatted(ui->toast_body);
    }
    // ImGui requires End even when Begin returned false, so it stands outside the condition.
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

// Advances the status clock by real time in 60 Hz frames.
void tick_status(DoderoRuntimeUi* ui) {
    float d = 60.0f * ImGui::GetIO().DeltaTime;
    // The fraction left from the last call is carried over, so fast displays do not lose time. At
    // 144 Hz a call adds about 0.42: the first two take no frame, the third reaches 1.25, takes
    // one and keeps 0.25.
    if (d > 0) d += ui->status_remainder;
    // The count is set to zero here rather than subtracted from, so a long frame cannot make it
    // negative.
    if (d >= float(ui->status_frames)) {
        ui->status_frames = 0;
        ui->status_remainder = 0.0f;
    } else {
        ui->status_frames -= int(std::trunc(d));
        ui->status_remainder = d - std::trunc(d);
    }
}

}  // namespace

extern "C" void dodero_runtime_ui_render_imgui(DoderoRuntimeUi* ui) {
    if (!ui || !ImGui::GetCurrentContext()) return;
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 d = io.DisplaySize;
    if (d.x <= 0 || d.y <= 0) return;
    LauncherTheme t{};
    launcher_theme_by_name(&t, ui->desc.system);
    // The lowest bit of the render flags selects the touch layout.
    const bool touch = (ui->desc.render_flags & 1u) != 0;
    const float e = std::min(d.x, d.y);
    Metrics mt = {t.item_gap, t.panel_gap,       t.window_padding,
                  t.rounding, t.window_rounding, t.menu_row_height};
    // A closed menu shows only its toast, with the theme's own metrics.
    if (!ui->open) {
        if (dodero_runtime_ui_toast_visible(ui)) draw_toast(ui, t, mt);
        return;
    }
    ImVec2 size;
    float threshold = 640.0f;
    if (touch) {
        // One factor scales all the metrics so that a row becomes 8.5 percent of the shorter side,
        // between 92 and 124: a side of 1200 gives rows of 102.
        const float k = std::clamp(0.085f * e, 92.0f, 124.0f) / t.menu_row_height;
        mt = {mt.s * k, mt.m * k, mt.l * k, mt.rs * k, mt.rl * k, mt.row * k};
        const float margin = std::max(20.0f, 0.025f * e);
        size = ImVec2(d.x - 2 * margin, d.y - 2 * margin);
        threshold = 900.0f;
    } else {
        // The desktop window keeps 24 pixels free on each side up to its maximum: 1280 by 720
        // gives 780 by 672. The two-pane layout needs a width of 640, hence a display at least 688
        // wide.
        size = ImVec2(std::min(d.x - 48.0f, 780.0f), std::min(d.y - 48.0f, 680.0f));
    }

    // Adding 0.5 rounds to the nearest step, so a dim of 0.5 gives 128. The clamp below keeps a
    // setting outside 0 to 1 from spilling into the other colour channels.
    const int alpha = int(std::trunc(255.0f * ui->backdrop_dim + 0.5f));
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), d,
                                                  IM_COL32(0, 0, 0, std::clamp(alpha, 0, 255)));

    ImGui::SetNextWindowPos(ImVec2(d.x / 2, d.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    // Counts the pushed style variables, as touch adds two. The number popped at the end must
    // match, and likewise the eleven colours pushed below.
    int vars = 5;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, mt.rl);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, mt.rs);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, mt.rs);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(mt.l, mt.l));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(mt.s, mt.s));
    if (touch) {
        const float grab = std::max(30.0f, 1.5f * mt.l);
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, grab);
        ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
        vars += 2;
    }
    // The panel opacity affects only the window and child backgrounds; text, borders and buttons
    // keep the theme's alpha.
    const float o = ui->panel_opacity;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(t.bg, 0.98f * o));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, col(t.panel, 0.96f * o));
    ImGui::PushStyleColor(ImGuiCol_Border, col(t.border));
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, col(t.text_dim));
    ImGui::PushStyleColor(ImGuiCol_Header, col(t.header));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, col(t.hover));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, col(t.accent_active));
    ImGui::PushStyleColor(ImGuiCol_Button, col(t.button));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(t.header));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, col(t.accent_active));

    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                             ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    // The model's own input events are the only navigation unless a text
    // item is being edited.
    if (!ui->text_editing) flags |= ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##dodero-runtime-ui", nullptr, flags)) {
        if (touch) {
            // The text aims at 3.6 percent of the shorter side: 1200 gives 43.2, which is a scale
            // of 2.7 for a 16 pixel font. It is set before any text is measured, since the widths
            // below depend on it, and it never shrinks the font.
            const float target = std::clamp(0.036f * e, 34.0f, 48.0f);
            const float base = ImGui::GetFont()->FontSize * io.FontGlobalScale;
            ImGui::SetWindowFontScale(base > 0 ? std::clamp(target / base, 1.0f, 4.0f) : 1.0f);
        }
        const float right = ImGui::GetWindowContentRegionMax().x;
        ImGui::TextColored(col(t.accent), "%s", ui->desc.title ? ui->desc.title : "Settings");
        if (ui->desc.subtitle && ui->desc.subtitle[0]) {
            ImGui::SameLine();
            ImGui::SetCursorPosX(right - ImGui::CalcTextSize(ui->desc.subtitle).x);
            ImGui::TextDisabled("%s", ui->desc.subtitle);
        }
        ImGui::Separator();

        const float b = std::max(0.82f * mt.row, ImGui::GetFrameHeight());
        // The footer: the hint (and a live status) with "Resume" on the same
        // line, or "Resume" on a line of its own below them when the window
        // is too narrow for both.
        char hint[256];
        if (touch)
            std::snprintf(hint, sizeof hint, "%s", "Tap a section or setting");
        else
            std::snprintf(hint, sizeof hint, "%s  Select    %s  Back    D-pad / Arrows  Navigate",
                          ui->desc.accept_label ? ui->desc.accept_label : "Select",
                          ui->desc.back_label ? ui->desc.back_label : "Back");
        float bw = 2 * mt.l + ImGui::CalcTextSize("Resume").x;
        if (touch) bw = std::max(bw, 320.0f);
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        float footer_w = ImGui::CalcTextSize(hint).x + spacing + bw;
        // The status takes part in the width only while it is shown, so its appearance can move
        // "Resume" to a line of its own.
        if (ui->status_frames > 0) footer_w += spacing + ImGui::CalcTextSize(ui->status).x;
        const bool resume_below = ImGui::GetWindowContentRegionMin().x + footer_w > right;
        // When "Resume" moves down, its height and one spacing are taken from the panes, which
        // keeps the button inside a window that has no scrollbar.
        const float avail =
            ImGui::GetContentRegionAvail().y -
            (resume_below ? (touch ? b : ImGui::GetFrameHeight()) + ImGui::GetStyle().ItemSpacing.y : 0.0f);
        const float h =
            touch ? avail - (2 * mt.s + b) : avail - (ImGui::GetTextLineHeightWithSpacing() + mt.l + 2);
        char title[128];
        dodero_runtime_ui_page_title(ui, title, sizeof title);
        // A wide window shows sections and items side by side. A narrow one shows one of them at a
        // time, chosen by `in_section`.
        if (size.x >= threshold) {
            const float pane = touch ? std::clamp(0.2f * size.x, 280.0f, 520.0f) : 190.0f;
            ImGui::BeginChild("##sections", ImVec2(pane, h), true);
            draw_sections(ui, mt, false);
            ImGui::EndChild();
            ImGui::SameLine();
            ImGui::BeginChild("##items", ImVec2(0, h), true);
            if (ui->folder_path[0] && ImGui::SmallButton("< Back")) dodero_runtime_ui_leave_folder(ui);
            ImGui::TextColored(col(t.accent), "%s", title);
            ImGui::Separator();
            draw_items(ui, t, mt, touch);
            ImGui::EndChild();
        } else {
            ImGui::BeginChild("##content", ImVec2(0, h), true);
            if (ui->in_section) {
                if (ImGui::SmallButton("< Back")) {
                    // Back goes up one level at a time: leaving a folder is tried first, and the
                    // section is left only when there was no folder to leave.
                    if (!dodero_runtime_ui_leave_folder(ui)) dodero_runtime_ui_leave_section(ui);
                }
                ImGui::TextUnformatted(title);
                ImGui::Separator();
                // Tested again because the Back button above may just have left the section.
                if (ui->in_section) draw_items(ui, t, mt, touch);
            } else {
                draw_sections(ui, mt, true);
            }
            ImGui::EndChild();
        }

        ImGui::Separator();
        ImGui::TextDisabled("%s", hint);
        if (ui->status_frames > 0) {
            ImGui::SameLine();
            ImGui::TextColored(col(t.accent), "%s", ui->status);
            // The status clock advances only on frames that draw the status, so its time does not
            // run while the menu is closed.
            tick_status(ui);
        }
        if (!resume_below) ImGui::SameLine();
        // The button is aligned to the right edge both beside the hint and on its own line.
        ImGui::SetCursorPosX(right - bw);
        // Closing only changes the model. This frame is still finished, so the window and the
        // style stacks unwind as usual.
        if (ImGui::Button("Resume", ImVec2(bw, touch ? b : 0.0f))) dodero_runtime_ui_close(ui);
    }
    ImGui::End();
    ImGui::PopStyleColor(11);
    ImGui::PopStyleVar(vars);
    // The toast comes after the menu's styles are popped, so it carries only its own, and it is
    // still considered on the frame that closed the menu.
    if (dodero_runtime_ui_toast_visible(ui)) draw_toast(ui, t, mt);
}

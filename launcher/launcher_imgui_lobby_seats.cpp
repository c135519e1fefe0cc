// One row of a lobby seat table: the drag handle and drop target, the seat
// label, the player with the second player's memory-card toggle, the status
// word, the latency and the host's kick button.

#include <cstdio>
#include <string>

#include "launcher_imgui_chat.h"
#include "launcher_imgui_lobby.h"
#include "launcher_imgui_netplay.h"
#include "launcher_lobby.h"

namespace {

// Height in UI units shared by the row, its drop target and the drag handle; the text cells and
// the 34-unit kick button are centred against it.
constexpr float kSeatRowHeight = 42.0f;
// Type tag written by the drag source and matched by the drop target, so a row ignores drags of
// other kinds. The data behind it is one int, the dragged member's slot.
constexpr const char* kPayload = "NETPLAY_MEMBER_SLOT";

// Maps the code lobby_seat_status writes: 0 gives ok, 1 gives text_dim, and any other value falls
// through to warn.
const LauncherRgba& status_colour(const LauncherTheme& theme, int colour) {
    return colour == 0 ? theme.ok : colour == 1 ? theme.text_dim : theme.warn;
}

// Draws the card icon with the draw list over an invisible button, so ImGui supplies hover and
// click while lobby_memcard_toggle supplies the state. It continues the line of the player's name,
// so it has to be called right after that cell's text.
void memcard_toggle(LauncherModel* model, const LauncherTheme& theme,
                    const DoderoLauncherCNetplayCallbacks* np, const DoderoLauncherCNetplayMember& m,
                    bool local_is_host, float line_height) {
    LobbyMemcardToggle t = lobby_memcard_toggle(np, m, local_is_host);
    ImGui::SameLine();
    // Centres the 18-unit icon on the text line: with a line height of 24 the cursor moves down 3.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (line_height - 18.0f) * 0.5f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton("##p2_memcard", ImVec2(26.0f, 18.0f));
    bool hovered = ImGui::IsItemHovered();
    ui_probe_item(0, "##p2_memcard", t.clickable);
    if (hovered && t.clickable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const float w = 26.0f, h = 18.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Starts from the faintest ink, which stays when the toggle is off and there is no card to
    // show.
    LauncherRgba ink = theme.border;
    if (t.on) {
        // An active card gets a translucent accent fill, stronger under the mouse, drawn before
        // the outlines so they stay visible on top.
        dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), th_u32(theme.accent, hovered ? 0.55f : 0.35f));
        ink = theme.accent;
    } else if (t.has_card || (!t.guest_cards_allowed && m.memcard_present != 0)) {
        // A card that is present but not in use is drawn dim, and brightens on hover only if a
        // click is possible. The same ink marks a member who reports a card while guest cards are
        // not allowed.
        ink = hovered && t.clickable ? theme.text : theme.text_dim;
    }
    const ImU32 c = th_u32(ink);
    dl->AddRect(p, ImVec2(p.x + w, p.y + h), c, 0.18f * h, 0, 1.5f);
    // The inner shapes are fractions of the 26 by 18 box: this one runs from x 4.16 to 21.84 and
    // from y 4.32 to 9.
    dl->AddRect(ImVec2(p.x + 0.16f * w, p.y + 0.24f * h), ImVec2(p.x + w - 0.16f * w, p.y + 0.5f * h), c,
                0.09f * h);
    dl->AddRect(ImVec2(p.x + 0.16f * w, p.y + h - 0.22f * h), ImVec2(p.x + 0.58f * w, p.y + h - 1.5f), c);
    // The click is passed on together with t, so whether it has an effect is not decided here.
    if (clicked) lobby_memcard_click(np, m, t, lobby_local_card(model) != 0);
    if (hovered) ui_item_tooltip(lobby_memcard_tooltip(m, t, local_is_host).c_str());
}

}  // namespace

// Fills columns 0 to 5 of a table the caller has already begun. np and model are dereferenced
// without a check, so both must be non-null, and i must be a valid index into view's present and
// members arrays.
void draw_lobby_seat_row(LauncherModel* model, const LauncherTheme& theme,
                         const DoderoLauncherCNetplayCallbacks* np, const LobbySeatView& view, int i,
                         const LobbySeatView* views, int view_count, bool local_is_host, float line_height) {
    // The slot counts across the seat tables while i counts within this view: with base 8, row 2
    // is slot 10. Drag payload and kick use the slot, the visible label uses i + 1.
    const int slot = view.base + i;
    const bool occupied = view.present[i];
    const DoderoLauncherCNetplayMember& m = view.members[i];
    void* u = np->user_data;
    // Rows reuse the same widget names, such as "##kick"; the slot on the ID stack keeps them
    // apart.
    ImGui::PushID(slot);
    ImGui::TableNextRow(0, kSeatRowHeight);
    ImGui::TableSetColumnIndex(0);
    // Remembered because the selectable below moves the cursor on, and the row's content must be
    // laid over it.
    const ImVec2 start = ImGui::GetCursorPos();
    // Exists to give the whole row a drop area, so its return value is ignored. Allowing overlap
    // lets the handle, the card toggle and the kick button on top of it still receive the mouse.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                      ImVec2(0.0f, kSeatRowHeight));
    // Applies to the last submitted item, so no other widget may come between the selectable and
    // this call.
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kPayload)) {
            // The size is checked before the bytes are read as an int, and without any view there
            // is nothing to look the source slot up in.
            if (view_count >= 1 && payload->DataSize == static_cast<int>(sizeof(int))) {
                int from = *static_cast<const int*>(payload->Data);
                lobby_seat_drop(model, np, views, view_count, from, view, i, local_is_host);
            }
        }
        ImGui::EndDragDropTarget();
    }

    // Goes back to the row's top left so the handle lies on the selectable instead of below it.
    ImGui::SetCursorPos(start);
    const bool draggable = lobby_seat_draggable(np, m, occupied, local_is_host);
    const ImVec2 h = ImGui::GetCursorScreenPos();
    // Submitted for every row, draggable or not, so the layout does not shift; a row that cannot
    // be dragged differs in its grip colour and has no drag source.
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28.0f, kSeatRowHeight));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 grip = th_u32(draggable ? theme.text_dim : theme.border);
    const float cx = h.x + 14.0f, cy = h.y + kSeatRowHeight * 0.5f;
    // Three bars, 14 units wide, at 4 units above the centre, on it and 4 below.
    for (int k = -1; k <= 1; ++k)
        dl->AddLine(ImVec2(cx - 7.0f, cy + 4.0f * k), ImVec2(cx + 7.0f, cy + 4.0f * k), grip, 1.5f);
    char label[16];
    // Seats are numbered from 1 for the player, so i = 0 shows the prefix followed by 1. A long
    // prefix is cut to fit 15 characters.
    std::snprintf(label, sizeof label, "%s%d", view.prefix, i + 1);
    int colour = 0;
    // Worked out before the cells are drawn; lobby_seat_status also fills colour. An empty seat
    // leaves colour at 0, but its branch below paints the word dim and does not use it.
    const char* word = occupied ? lobby_seat_status(m, view.is_spectator, &colour) : "Waiting";
    if (draggable) {
        // Still refers to the handle, since only draw-list calls were made after it; a widget
        // added in between would take over the hover and the drag.
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
            // ImGui copies the payload, so passing the address of a local is fine. Its size is the
            // sizeof(int) the drop target checks for.
            ImGui::SetDragDropPayload(kPayload, &slot, sizeof slot);
            ImGui::TextUnformatted(label);
            ImGui::TextUnformatted(m.name);
            // The host test comes first, so a host in a spectator seat is previewed as "Host" and
            // not "Watching".
            ImGui::TextColored(th_vec(theme.ok), "%s",
                               m.is_host != 0      ? "Host"
                               : view.is_spectator ? "Watching"
                                                   : "Connected");
            ImGui::EndDragDropSource();
        }
    }

    const float down = (kSeatRowHeight - line_height) * 0.5f;
    // Selecting a column puts the cursor at the top of that cell, so the shift is applied afresh
    // for each cell. With a line height of 20 it is 11 units.
    auto cell = [&](int column) {
        ImGui::TableSetColumnIndex(column);
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + down);
    };
    cell(1);
    ui_text(label);
    cell(2);
    if (occupied) {
        np_draw_country_flag(theme, m.country);
        ui_text(m.name);
        if (m.is_local == 0) np_player_menu(model, theme, m.account, m.name, nullptr);
        // Offered on slot 1 alone, under the "psx" profile and when the callback for card offers
        // exists. The null tests come before the std::string, which must not be built from a null
        // pointer.
        if (!view.is_spectator && slot == 1 && model->profile != nullptr && model->profile->id != nullptr &&
            std::string(model->profile->id) == "psx" && np->memcard_offer_set != nullptr)
            memcard_toggle(model, theme, np, m, local_is_host, line_height);
        cell(3);
        ui_text_colored(status_colour(theme, colour), word);
        std::string tip = lobby_seat_status_tooltip(model, m, view.is_spectator);
        if (!tip.empty()) ui_item_tooltip(tip.c_str());
        cell(4);
        // The local player has no latency to show, and a negative value counts as not measured; 0
        // is a real reading and prints "0 ms".
        if (m.is_local != 0 || m.latency_ms < 0) {
            ui_text_colored(theme.text_dim, "\xE2\x80\x94");
        } else {
            char ms[24];
            std::snprintf(ms, sizeof ms, "%d ms", m.latency_ms);
            ui_text(ms);
        }
    } else {
        ui_text_colored(theme.text_dim, view.is_spectator ? "Open seat" : "Open slot");
        cell(3);
        ui_text_colored(theme.text_dim, word);
        cell(4);
        ui_text_colored(theme.text_dim, "\xE2\x80\x94");
    }

    ImGui::TableSetColumnIndex(5);
    // Uses its own offset instead of cell(), because the button is 34 units high and not a text
    // line: (42 - 34) / 2 moves it down 4.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kSeatRowHeight - 34.0f) * 0.5f);
    const char* boot = "\xF0\x9F\xA5\xBE";
    // A live button needs a host at this end, a taken seat, a member who is not the host and a
    // kick callback; failing any of these draws the inert box below.
    if (occupied && local_is_host && m.is_host == 0 && np->kick_member != nullptr) {
        if (ui_button("##kick", ImVec2(34.0f, 34.0f))) np->kick_member(u, slot);
        const ImVec2 a = ImGui::GetItemRectMin();
        const ImVec2 ts = ImGui::CalcTextSize(boot);
        // The button has no visible label, so the glyph is placed by hand, centred from its
        // measured size.
        dl->AddText(ImVec2(a.x + (34.0f - ts.x) * 0.5f, a.y + (34.0f - ts.y) * 0.5f), th_u32(theme.text),
                    boot);
        ui_item_tooltip("Kick player");
    } else {
        const ImVec2 a = ImGui::GetCursorScreenPos();
        // Takes the same 34 by 34 space as the button without accepting clicks, and gives the
        // tooltip an item to belong to.
        ImGui::Dummy(ImVec2(34.0f, 34.0f));
        dl->AddRect(a, ImVec2(a.x + 34.0f, a.y + 34.0f), th_u32(theme.border),
                    ImGui::GetStyle().FrameRounding);
        const ImVec2 ts = ImGui::CalcTextSize(boot);
        dl->AddText(ImVec2(a.x + (34.0f - ts.x) * 0.5f, a.y + (34.0f - ts.y) * 0.5f),
                    ImGui::GetColorU32(ImGuiCol_TextDisabled), boot);
        // The first matching reason wins: a guest looking at an empty seat reads "Only the host
        // can kick". The last text is left for a missing kick callback.
        const char* why = !local_is_host   ? "Only the host can kick"
                          : !occupied      ? (view.is_spectator ? "Open seat" : "Open slot")
                          : m.is_host != 0 ? "Cannot kick the host"
                                           : "Kick unavailable";
        ui_item_tooltip(why);
    }
    ImGui::PopID();
}

// The dashboard's controller panel: player tabs, one player card at a time
// (pad picture, pad mode, input source, Configure and the connection mark)
// with its accessory pak beside or below it, and the input-source list the
// binding editor shares.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_binds.h"
#include "launcher_cards.h"
#include "launcher_display.h"
#include "launcher_imgui_controls.h"
#include "launcher_model_queries.h"
#include "launcher_netplay_records.h"
#include "launcher_netplay_table.h"
#include "launcher_players.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

// Draws the controller panel afresh each frame from the LauncherModel and passes clicks back to it
// through launcher_model_ calls. panel_controller_draw brings s_player_tab, the one value this
// code itself keeps between frames, into range, draws the tabs and hands the chosen player to
// draw_player_panel, adding a pak card when that port has one. The source combo there runs
// draw_source_selectables, which takes its rows from launcher_source_entries, except for "nes",
// which walks g_pads directly. Choosing a pad from the shared list stores the source first and
// then runs after_pad_choice, so the bindings follow the new pad.
int s_player_tab = 0;

namespace {

using launcher_view_helpers::tr;

using launcher_model_queries::is_profile;
using launcher_model_queries::profile_id;

// The id is the value kept in settings.pad_mode; the label is the button text.
struct PadMode {
    int id;
    const char* label;
};
// Serves both as the mode list when the profile has none and as the label table for ids that a
// profile lists.
constexpr PadMode kDefaultPadModes[2] = {{1, "Analog"}, {2, "D-Pad"}};

// An id outside the table gets the neutral label, so a profile listing modes 1 and 5 shows
// "Analog" and "Mode".
const char* pad_mode_label(int id) {
    for (const PadMode& mode : kDefaultPadModes)
        if (mode.id == id) return mode.label;
    return "Mode";
}

// Decides more than where the mode list comes from: without a table, a keyboard player is also
// barred from mode 1 and shown the digital pad.
bool has_pad_mode_table(const LauncherModel* m) {
    return m->profile != nullptr && m->profile->pad_mode_count > 0;
}

// Both branches push exactly four colours, so a caller must follow with PopStyleColor(4). text_dim
// has no effect on a selected button.
void push_button_colours(const LauncherTheme& t, bool selected, bool text_dim = false) {
    if (selected) {
        ImGui::PushStyleColor(ImGuiCol_Button, th_vec(t.accent));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, th_vec(t.accent));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, th_vec(t.accent));
        ImGui::PushStyleColor(ImGuiCol_Text, th_vec(t.text_on_accent));
    } else {
        ImGui::PushStyleColor(ImGuiCol_Button, th_vec(t.button));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, th_vec(t.button_hovered));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, th_vec(t.accent));
        ImGui::PushStyleColor(ImGuiCol_Text, th_vec(text_dim ? t.text_dim : t.text));
    }
}

// The seat of the local player in a netplay session: the launch record's
// slot when it holds one, else the seat of the room member with the
// player's name, else seat 1.
int netplay_seat(const LauncherModel* m) {
    const DoderoLauncherCNetplayCallbacks* np = m->netplay;
    if (np == nullptr || np->user_data == nullptr) return 1;
    if (np->fill_launch != nullptr) {
        DoderoLauncherCNetplayLaunch launch{};
        // The slot counts from zero and the seat from one, so slot 0 is seat 1. A record that is
        // not valid, or has a negative slot, falls through to the search by name.
        if (np->fill_launch(np->user_data, &launch) != 0 && launch.valid != 0 && launch.slot >= 0)
            return launch.slot + 1;
    }
    const char* name = m->settings.netplay_name;
    // The name in the settings wins; the provider is asked when that one is empty.
    if (name[0] == '\0') name = np->player_name != nullptr ? np->player_name(np->user_data) : nullptr;
    if (name == nullptr || name[0] == '\0' || np->member_count == nullptr || np->member_get == nullptr)
        return 1;
    const int count = np->member_count(np->user_data);
    for (int i = 0; i < count; ++i) {
        DoderoLauncherCNetplayMember member{};
        if (np->member_get(np->user_data, i, &member) == 0) continue;
        // The array was filled by a callback, so it is terminated here before strcmp reads it.
        member.name[sizeof member.name - 1] = '\0';
        // A member without a seat of its own gets its place in the list: index 2 with seat -1
        // gives seat 3.
        if (member.name[0] != '\0' && std::strcmp(member.name, name) == 0)
            return (member.seat >= 0 ? member.seat : i) + 1;
    }
    return 1;
}

// Without an analog picture in the profile, g_pad stands for every mode. Otherwise mode 2 shows
// the digital pad and any other mode the analog one.
const LauncherTexture& pad_picture(const LauncherModel* m, int p) {
    const SystemProfile* prof = m->profile;
    if (prof == nullptr || prof->pad_image_analog == nullptr) return g_pad;
    const bool keyboard = m->players[p].source_kind == 1;
    // Ignores the stored mode, in step with pad_mode_segment, which locks mode 1 for a keyboard in
    // this same case.
    if (keyboard && !has_pad_mode_table(m)) return g_pad_digital;
    return m->settings.pad_mode[p] == 2 ? g_pad_digital : g_pad_analog;
}

// Works out the drawn width first, because the cursor must be moved before the image is placed. A
// 100 by 156 texture scales by min(1.2, 0.5) = 0.5 to a width of 50, so in a card 300 wide it
// starts 125 in. With no usable texture the full 120 is assumed.
void centred_picture(const LauncherTexture& tex, float width) {
    float w = 120.0f;
    if (tex.id != 0 && tex.width > 0 && tex.height > 0) {
        const float s =
            std::min(120.0f / static_cast<float>(tex.width), 78.0f / static_cast<float>(tex.height));
        w = static_cast<float>(tex.width) * s;
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - w) * 0.5f));
    image_fit(tex, 120.0f, 78.0f);
}

void pad_mode_segment(LauncherModel* m, const LauncherTheme& t, int p, float width) {
    PadMode modes[8];
    int count = 0;
    if (has_pad_mode_table(m)) {
        // The cap matches the size of the modes array; entries past the eighth are not shown.
        count = std::min(m->profile->pad_mode_count, 8);
        for (int i = 0; i < count; ++i)
            modes[i] = {m->profile->pad_modes[i], pad_mode_label(m->profile->pad_modes[i])};
    } else {
        count = 2;
        std::copy(std::begin(kDefaultPadModes), std::end(kDefaultPadModes), modes);
    }
    // Shares out what the 4-pixel gaps leave: three buttons in 308 get (308 - 8) / 3 = 100 each.
    // count is at least 1 in both branches, so the division holds.
    const float w = (width - static_cast<float>(count - 1) * 4.0f) / static_cast<float>(count);
    const bool keyboard = m->players[p].source_kind == 1;
    for (int i = 0; i < count; ++i) {
        if (i > 0) ImGui::SameLine(0.0f, 4.0f);
        // Labels can repeat, since unknown ids share one, so the index keeps the ImGui ids apart.
        ImGui::PushID(i);
        // A locked mode is never drawn as selected, even while the settings still hold 1 from an
        // earlier gamepad; in that case no button is lit.
        const bool locked = modes[i].id == 1 && keyboard && !has_pad_mode_table(m);
        const bool selected = !locked && m->settings.pad_mode[p] == modes[i].id;
        push_button_colours(t, selected, locked);
        if (ui_button(modes[i].label, ImVec2(w, 28.0f), !locked))
            launcher_model_set_pad_mode(m, p, modes[i].id);
        ImGui::PopStyleColor(4);
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
}

// Centres a 10-pixel dot, an 8-pixel gap and the text as one unit: text 62 wide makes 80, which in
// a half of 180 starts 50 in. The mark is filled when assigned and an outline when not.
void status_mark(const LauncherTheme& t, bool assigned, float half_width) {
    const char* text = tr(assigned ? "connected" : "not assigned");
    const float text_w = ImGui::CalcTextSize(text).x;
    const float total = 10.0f + 8.0f + text_w;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float x = origin.x + std::max(0.0f, (half_width - total) * 0.5f);
    // Half of the 32-pixel Configure button on the same row, so dot and text line up with its
    // middle.
    const float cy = origin.y + 16.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const LauncherRgba& colour = assigned ? t.ok : t.text_dim;
    if (assigned)
        dl->AddCircleFilled(ImVec2(x + 5.0f, cy), 5.0f, th_u32(colour));
    else
        dl->AddCircle(ImVec2(x + 5.0f, cy), 5.0f, th_u32(colour), 0, 1.5f);
    ImGui::SetCursorScreenPos(ImVec2(x + 18.0f, cy - ImGui::GetTextLineHeight() * 0.5f));
    ui_text_colored(colour, text);
}

// Adds one gamepad entry unless its GUID is empty or already listed.
void add_entry(LauncherSourceEntry* out, int* n, int capacity, const char* guid, const char* name,
               std::uint32_t device, bool connected) {
    if (*n >= capacity || guid == nullptr || guid[0] == '\0') return;
    // The first entry with a GUID wins, so the order of calls in launcher_source_entries decides
    // which name and device are kept.
    for (int i = 0; i < *n; ++i)
        if (std::strcmp(out[i].guid, guid) == 0) return;
    LauncherSourceEntry& e = out[(*n)++];
    std::snprintf(e.guid, sizeof e.guid, "%s", guid);
    // A missing name and the plain "Gamepad" tell the user nothing, so both become "Controller".
    const bool generic = name == nullptr || name[0] == '\0' || std::strcmp(name, "Gamepad") == 0;
    std::snprintf(e.label, sizeof e.label, "%s", generic ? "Controller" : name);
    e.device = device;
    e.connected = connected;
}

// Returns a pointer into g_pads, or null for an empty or unattached GUID. The pointer must not be
// kept across a change to that array. Where several attached pads share a GUID, the first is
// returned.
const LauncherGamepadInfo* attached_pad(const char* guid) {
    if (guid == nullptr || guid[0] == '\0') return nullptr;
    for (int i = 0; i < g_pad_count && i < kLauncherMaxPads; ++i)
        if (std::strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
    return nullptr;
}

// Brings the bindings in line with a newly chosen pad, so it is called after the source has been
// stored. Profiles other than these three need no step here.
void after_pad_choice(LauncherModel* m, int p) {
    if (is_profile(m, "psx")) {
        launcher_binds_apply_psx_pad_profile(m, p);
        launcher_binds_refresh(m);
    } else if (is_profile(m, "n64")) {
        launcher_binds_refresh(m);
    } else if (is_profile(m, "snes")) {
        // This call is given a player number from 1, unlike the psx one above, which is given the
        // index from 0.
        launcher_binds_apply_snes_pad_profile(m, p + 1);
        launcher_binds_refresh(m);
    }
}

// Reports the row on every frame it is drawn, chosen or not, and returns true just for a click on
// an enabled row.
bool selectable(const char* label, bool selected, bool enabled = true) {
    const bool chosen = ImGui::Selectable(label, selected, enabled ? 0 : ImGuiSelectableFlags_Disabled);
    ui_probe_item(0, label, enabled);
    return chosen && enabled;
}

}  // namespace

// Fills out in order of priority: known psx pads, the player's own pad, then the attached pads.
// add_entry drops repeats, so a pad found in an earlier step keeps the label given there. out must
// have room for capacity entries; the result is the number written.
int launcher_source_entries(const LauncherModel* model, int player, LauncherSourceEntry* out, int capacity) {
    // A negative capacity becomes 0, and add_entry then refuses every entry.
    capacity = std::clamp(capacity, 0, kLauncherMaxSourceEntries);
    const int p = std::clamp(player, 0, kLauncherMaxPlayers - 1);
    int n = 0;
    if (is_profile(model, "psx")) {
        char key[40];
        char name[64];
        const int known = launcher_binds_psx_known_count();
        for (int i = 0; i < known && n < capacity; ++i) {
            if (launcher_binds_psx_known_at(i, key, sizeof key, name, sizeof name) == 0) continue;
            if (const LauncherGamepadInfo* pad = attached_pad(key)) {
                // The attached pad's own name is preferred, unless it is empty or "Gamepad", or
                // the stored name is marked as custom.
                const bool own_name = pad->name[0] != '\0' && std::strcmp(pad->name, "Gamepad") != 0;
                add_entry(out, &n, capacity, key,
                          own_name && launcher_binds_psx_name_is_custom(key) == 0 ? pad->name : name,
                          pad->instance_id, true);
            } else {
                add_entry(out, &n, capacity, key, name, 0, false);
            }
        }
    }
    const LauncherPlayer& me = model->players[p];
    // Keeps the player's chosen pad in the list while it is unplugged, whatever the console, so
    // the current choice can still be shown. The device number last stored for the player then
    // stands in for the live one.
    if (me.source_kind == 2 && me.pad_key[0] != '\0') {
        const LauncherGamepadInfo* pad = attached_pad(me.pad_key);
        add_entry(out, &n, capacity, me.pad_key, me.pad_label,
                  pad != nullptr ? pad->instance_id : static_cast<std::uint32_t>(me.pad_device),
                  pad != nullptr);
    }
    for (int i = 0; i < g_pad_count && i < kLauncherMaxPads; ++i)
        add_entry(out, &n, capacity, g_pads[i].guid, g_pads[i].name, g_pads[i].instance_id, true);
    return n;
}

// Looks at visible players other than the one asking. A pad key left over from a player who has
// since moved to another source kind does not count, because the kind must still be 2.
bool launcher_source_taken(const LauncherModel* model, int player, const char* guid) {
    if (guid == nullptr || guid[0] == '\0') return false;
    const int visible = launcher_model_visible_player_count(model);
    for (int q = 0; q < visible && q < kLauncherMaxPlayers; ++q) {
        const LauncherPlayer& o = model->players[q];
        if (q != player && o.source_kind == 2 && o.pad_key[0] != '\0' && std::strcmp(o.pad_key, guid) == 0)
            return true;
    }
    return false;
}

void draw_source_selectables(LauncherModel* m, int player) {
    const int p = std::clamp(player, 0, kLauncherMaxPlayers - 1);
    const int source = m->players[p].source_kind;
    const bool psx = is_profile(m, "psx");
    if (selectable(tr("None"), source == 0)) {
        launcher_model_set_source(m, p, 0, 0, nullptr, nullptr);
        // For a pad, after_pad_choice does this refresh; the None and Keyboard rows have to do it
        // themselves.
        if (psx) launcher_binds_refresh(m);
    }
    // Just the first player can have the mouse. Both rows then mean source kind 1, and
    // settings.mouse_player tells them apart.
    if (p == 0 && m->mouse_source_offered) {
        const bool mouse = m->settings.mouse_player != 0;
        if (selectable(tr("Keyboard + Mouse"), source == 1 && mouse)) launcher_model_set_mouse_source(m, 1);
        if (selectable(tr("Keyboard"), source == 1 && !mouse)) launcher_model_set_mouse_source(m, 0);
    } else if (selectable(tr("Keyboard"), source == 1)) {
        launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
        if (psx) launcher_binds_refresh(m);
    }
    // Lists attached pads one by one without merging equal GUIDs, so two identical pads can be
    // told apart by instance.
    if (is_profile(m, "nes")) {
        if (g_pad_count <= 0) selectable(tr("(no gamepad connected)"), false, false);
        for (int i = 0; i < g_pad_count && i < kLauncherMaxPads; ++i) {
            const LauncherGamepadInfo& pad = g_pads[i];
            const int slot = m->settings.source_device[p];
            // source_device holds the instance id plus one, leaving 0 for "no device stored": id 3
            // matches a stored 4. At 0 the saved GUID decides instead.
            const bool selected =
                source == 2 && (slot != 0 ? slot == static_cast<int>(pad.instance_id) + 1
                                          : (m->players[p].pad_key[0] != '\0' &&
                                             std::strcmp(m->players[p].pad_key, pad.guid) == 0));
            // Identical pads have the same name, so the index keeps their rows distinct.
            ImGui::PushID(i);
            if (selectable(pad.name, selected))
                launcher_model_set_source(m, p, 2, pad.instance_id, pad.name, pad.guid);
            ImGui::PopID();
        }
        return;
    }
    LauncherSourceEntry entries[kLauncherMaxSourceEntries];
    const int n = launcher_source_entries(m, p, entries, kLauncherMaxSourceEntries);
    if (n == 0) {
        selectable(tr("(no gamepad connected)"), false, false);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const LauncherSourceEntry& e = entries[i];
        char text[160];
        if (e.connected)
            std::snprintf(text, sizeof text, "%s", e.label);
        else
            std::snprintf(text, sizeof text, "%s %s", e.label, tr("(disconnected)"));
        const bool selected = source == 2 && std::strcmp(m->players[p].pad_key, e.guid) == 0;
        ImGui::PushID(i);
        // A pad held by another visible player stays in the list but cannot be chosen. The
        // player's own pad is never blocked.
        if (selectable(text, selected, !launcher_source_taken(m, p, e.guid))) {
            launcher_model_set_source(m, p, 2, e.device, e.label, e.guid);
            after_pad_choice(m, p);
        }
        ImGui::PopID();
    }
}

void draw_player_panel(LauncherModel* m, const LauncherTheme& t, int player, float width) {
    const int p = std::clamp(player, 0, kLauncherMaxPlayers - 1);
    char title[96];
    // The first card shows the netplay seat instead of the local number: launch slot 2 gives
    // "PLAYER 3 / NETPLAY".
    if (p == 0 && m->netplay_available)
        std::snprintf(title, sizeof title, "%s %d / %s", tr("PLAYER"), netplay_seat(m), tr("NETPLAY"));
    else
        std::snprintf(title, sizeof title, "%s %d", tr("PLAYER"), p + 1);
    // Built from the index and not the title, so the container stays the same one when the seat or
    // the language changes.
    char id[32];
    std::snprintf(id, sizeof id, "player%d", p);
    begin_container(id, ImVec2(width, 0.0f), true, 0, true);
    ImGui::PushID(p);
    eyebrow_tracked(title);
    const float card_w = ImGui::GetContentRegionAvail().x;
    centred_picture(pad_picture(m, p), card_w);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    if (m->pad_modes_offered) pad_mode_segment(m, t, p, card_w);

    ImGui::SetNextItemWidth(card_w);
    if (ImGui::BeginCombo("##src", tr(launcher_model_player_src_label(m, p)))) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    } else {
        // While the list is open its rows report themselves through selectable; closed, the combo
        // itself is reported.
        ui_probe_item(0, "##src", true);
    }
    ImGui::Dummy(ImVec2(0.0f, 4.0f));

    // Configure and the connection mark each take half of what the gap leaves: a card of 300 with
    // a gap of 12 gives 144.
    const float half = (card_w - t.item_gap) * 0.5f;
    if (ui_button(tr("Configure"), ImVec2(half, 32.0f))) launcher_model_open_config(m, p);
    ImGui::SameLine(0.0f, t.item_gap);
    // Any source kind other than 0 counts as assigned, the keyboard included.
    status_mark(t, m->players[p].source_kind != 0, half);
    if (p < launcher_model_pak_ports(m)) {
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        pak_kind_picker(m, p, card_w);
    }
    ImGui::PopID();
    end_container();
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (m->controller_panel_hidden) return;  // the pak cards have their own card then
    const LauncherTheme& t = *theme;
    // At least one player is drawn even when the model reports none, and the upper limit keeps the
    // players array in bounds.
    const int n = std::clamp(launcher_model_visible_player_count(m), 1, kLauncherMaxPlayers);
    // The count can shrink between frames, for example with tab 3 open when two players remain;
    // the panel then returns to the first.
    if (s_player_tab >= n || s_player_tab < 0) s_player_tab = 0;
    ImGui::BeginGroup();
    if (n > 1) {
        const float avail = ImGui::GetContentRegionAvail().x;
        // Tabs shrink to fit but never grow past 120: four in a width of 400 get (400 - 12) / 4 =
        // 97.
        const float w = std::min(120.0f, (avail - static_cast<float>(n - 1) * 4.0f) / static_cast<float>(n));
        for (int i = 0; i < n; ++i) {
            if (i > 0) ImGui::SameLine(0.0f, 4.0f);
            char label[48];
            // The part after ### alone forms the ImGui id, so a translated label does not change
            // the tab's identity.
            std::snprintf(label, sizeof label, "%s %d###ptab%d", tr("PLAYER"), i + 1, i);
            const bool selected = i == s_player_tab;
            push_button_colours(t, selected, !selected && m->players[i].source_kind == 0);
            // The tab index is read again after this loop, so a click changes the card in the same
            // frame.
            if (ui_button(label, ImVec2(w, 30.0f))) s_player_tab = i;
            ImGui::PopStyleColor(4);
        }
        ImGui::Dummy(ImVec2(0.0f, t.item_gap));
    }
    const int p = s_player_tab;
    const float w = ImGui::GetContentRegionAvail().x;
    const float g = t.panel_gap;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    begin_container("pc", ImVec2(0.0f, 0.0f), false, 0, true);
    // Ports without a pak slot get the player card alone, at full width.
    if (p >= launcher_model_pak_ports(m)) {
        draw_player_panel(m, t, p, w);
    } else {
        // The kind is the index into kPakKinds. An entry with a null body has no card to draw, so
        // nothing is placed beside the player card.
        const int kind = launcher_model_tpak_enabled(m, p) ? 1 : 0;
        const bool body = kPakKinds[kind].body != nullptr;
        // Side by side needs at least 300 for each card: with a gap of 16 the switch comes at 616.
        // Below that the pak card goes underneath at full width.
        if (w >= 600.0f + g) {
            const float half = (w - g) * 0.5f;
            draw_player_panel(m, t, p, half);
            if (body) {
                ImGui::SameLine(0.0f, g);
                draw_pak_card(m, t, p, half);
            }
        } else {
            draw_player_panel(m, t, p, w);
            if (body) {
                ImGui::Dummy(ImVec2(0.0f, g));
                draw_pak_card(m, t, p, w);
            }
        }
    }
    end_container();
    ImGui::PopStyleColor();
    ImGui::EndGroup();
    ui_probe_item(2, "controller", true);
}

// The Assist Tools view (the assist mode switch, the whole-multiple
// fast-forward speed and the host shortcut table) and the pieces the
// binding editor shares with it: the gamepad binding code decoder, the
// shortcut table in its two variants and the controller-column rules.

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_hotkeys.h"
#include "launcher_imgui_controls.h"
#include "launcher_model_queries.h"
#include "launcher_players.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

using launcher_model_queries::psx_profile;

// Picks the captions of the shortcut block: controls tied to the assist mode, or plain host
// shortcuts.
bool gated(const LauncherModel* m) { return m->assist_tools_offered; }

// True for the one table cell being captured: the row is matched through capture_button and the
// column through capture_pad. The assist_capture flag keeps other captures from lighting a cell
// here.
bool listening(const LauncherModel* m, int action, bool pad) {
    return m->capture_active && m->assist_capture && m->capture_pad == pad && m->capture_button == action;
}

// What differs between the two places the shortcut table is drawn. The widths are pixels under
// fixed sizing and relative weights under stretch sizing.
struct Variant {
    const char* table_id;
    ImGuiTableFlags sizing;
    float widths[3];
    bool full_width;
    const char* key_listening;
    const char* pad_listening;
};
// Entry 0 is the Assist Tools page, entry 1 the controller page. The weights 1.1, 1.0 and 1.0 give
// the action column about 35% of the width when all three columns show.
const Variant kVariants[2] = {
    {"assist_binds",
     ImGuiTableFlags_SizingFixedFit,
     {150.0f, 180.0f, 180.0f},
     false,
     "[ press a key... ]",
     "[ press a button... ]"},
    {"controller_assist_binds",
     ImGuiTableFlags_SizingStretchProp,
     {1.1f, 1.0f, 1.0f},
     true,
     "[ key... ]",
     "[ button... ]"},
};

// Pushes a colour only when on is true, so the caller must pop under the same condition to keep
// ImGui's style stack balanced.
void listening_button_colour(const LauncherTheme& t, bool on) {
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, th_vec(t.accent));
}

}  // namespace

// Decodes one integer holding three kinds of binding: 1 to 99 is button code - 1, 100 to 999 an
// axis direction, and above 1000 a button mask offset by 1000. Codes of 0 or below, and 1000 with
// its empty mask, read "(unbound)".
void settings_pad_label(int code, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return;
    if (code >= 1 && code <= 99) {
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", settings_pad_button_label(code - 1));
        return;
    }
    if (code >= 100 && code <= 999) {
        // Each axis takes two codes, the odd one being the positive direction: 100 is axis 0
        // minus, 101 axis 0 plus, and 105 gives 52 - 50 = axis 2 plus. From 112 on, SDL has no
        // name for the axis and the word "axis" stands in.
        const int axis = (code >> 1) - 50;
        const char* name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis));
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s%c", name != nullptr ? name : "axis",
                      (code & 1) != 0 ? '+' : '-');
        return;
    }
    std::string text;
    if (code >= 1000) {
        // For 1003 the mask is 3, so buttons 0 and 1 are joined with " + ".
        const unsigned mask = static_cast<unsigned>(code - 1000);
        for (int b = 0; b < 32; ++b) {
            if ((mask & (1u << b)) == 0) continue;
            if (!text.empty()) text += " + ";
            text += settings_pad_button_label(b);
        }
    }
    if (text.empty()) text = "(unbound)";
    // At most 95 characters, as the binding tables show it.
    std::snprintf(buffer, static_cast<std::size_t>(size), "%.95s", text.c_str());
}

// Other profiles always get the controller column. The PlayStation profile gets it only while
// player 1's source is a gamepad that is in the current pad list.
bool assist_pad_column_available(const LauncherModel* m) {
    if (m == nullptr || m->profile == nullptr || !psx_profile(m)) return true;
    const LauncherPlayer& p1 = m->players[0];
    if (p1.source_kind != 2) return false;
    for (int i = 0; i < g_pad_count && i < kLauncherMaxPads; ++i) {
        // Either match is enough. The instance id changes when a pad is plugged in again, while
        // the GUID stays, so a reconnected pad is still found. A pad_device of 0 leaves the
        // decision to the GUID.
        if (p1.pad_device != 0 && g_pads[i].instance_id == static_cast<std::uint32_t>(p1.pad_device))
            return true;
        if (p1.pad_key[0] != '\0' && g_pads[i].guid[0] != '\0' &&
            std::strcmp(g_pads[i].guid, p1.pad_key) == 0)
            return true;
    }
    return false;
}

void draw_assist_pad_chord_hint(const LauncherModel* m, const LauncherTheme& t) {
    if (!psx_profile(m)) return;
    for (int i = 0; i < m->shortcut_count; ++i) {
        const int code = m->settings.shortcut_pads[i];
        // Looks for a single button or axis binding; chords start at 1000 and unbound entries are
        // 0. The first hit draws the hint and returns, so it appears once.
        if (code >= 1 && code <= 999) {
            ImGui::PushStyleColor(ImGuiCol_Text, th_vec(t.text_dim));
            ui_text_wrapped(
                tr("Single-button shortcuts fire with Select held; capture two buttons together for a "
                   "chord without Select."));
            ImGui::PopStyleColor();
            return;
        }
    }
}

void draw_assist_shortcut_table(LauncherModel* m, const LauncherTheme& t, int variant) {
    const Variant& v = kVariants[variant != 0 ? 1 : 0];
    const bool pad_column = assist_pad_column_available(m);
    // The column count has to agree with the columns set up and the cells filled below, which is
    // why all three follow pad_column.
    const int columns = pad_column ? 3 : 2;
    if (ImGui::BeginTable(v.table_id, columns, v.sizing | ImGuiTableFlags_RowBg)) {
        const ImGuiTableColumnFlags fixed =
            variant != 0 ? ImGuiTableColumnFlags_WidthStretch : ImGuiTableColumnFlags_WidthFixed;
        ImGui::TableSetupColumn(tr("Action"), fixed, v.widths[0]);
        ImGui::TableSetupColumn(tr("Keyboard"), fixed, v.widths[1]);
        if (pad_column) ImGui::TableSetupColumn(tr("Controller"), fixed, v.widths[2]);
        ImGui::TableHeadersRow();
        const float button_w = v.full_width ? -1.0f : 170.0f;
        for (int i = 0; i < m->shortcut_count; ++i) {
            // ImGui derives a widget's identity from its label, and several cells can read
            // "(unbound)" at once. The row number with "key" or "pad" keeps the buttons apart.
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ui_text(m->shortcut_labels[i] != nullptr ? m->shortcut_labels[i] : "");

            ImGui::TableNextColumn();
            ImGui::PushID("key");
            // A shortcut that is a hotkey shows and binds the hotkey's key,
            // as the hotkeys panel does.
            const int hotkey = launcher_shortcut_hotkey(m, i);
            // Hotkey capture has its own state, so a cell backed by a hotkey also shows as
            // listening when the capture began elsewhere.
            const bool key_on = hotkey >= 0 ? m->hotkey_capture_active && m->hotkey_capture_index == hotkey
                                            : listening(m, i, false);
            // Room for the longest pad text: "select + " is 9 characters and the decoded label at
            // most 95, so 104 and the terminator fit.
            char text[112];
            if (key_on) {
                std::snprintf(text, sizeof text, "%s", v.key_listening);
            } else if (hotkey >= 0) {
                std::snprintf(text, sizeof text, "%s",
                              m->hotkey_label[hotkey][0] != '\0' ? m->hotkey_label[hotkey] : "(unbound)");
            } else {
                const int code = m->settings.shortcut_keys[i];
                const char* name = code > 0 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
                std::snprintf(text, sizeof text, "%s",
                              name != nullptr && name[0] != '\0' ? name : "(unbound)");
            }
            listening_button_colour(t, key_on);
            if (ui_button(text, ImVec2(button_w, 0.0f))) {
                if (hotkey >= 0)
                    launcher_model_begin_hk_capture(m, hotkey);
                else
                    launcher_model_begin_assist_capture(m, i, 0);
            }
            // key_on was read before the button was drawn, so a click that starts a capture does
            // not change whether a pop is due; the new colour shows from the next frame.
            if (key_on) ImGui::PopStyleColor();
            ImGui::PopID();

            if (pad_column) {
                ImGui::TableNextColumn();
                ImGui::PushID("pad");
                const bool pad_on = listening(m, i, true);
                if (pad_on) {
                    std::snprintf(text, sizeof text, "%s", v.pad_listening);
                } else {
                    const int code = m->settings.shortcut_pads[i];
                    char decoded[96];
                    settings_pad_label(code, decoded, sizeof decoded);
                    // On the PlayStation profile a single button or axis works together with
                    // Select, so the label says so; a chord such as 1003 is shown as it is.
                    if (psx_profile(m) && code >= 1 && code <= 999)
                        std::snprintf(text, sizeof text, "select + %s", decoded);
                    else
                        std::snprintf(text, sizeof text, "%s", decoded);
                }
                listening_button_colour(t, pad_on);
                if (ui_button(text, ImVec2(button_w, 0.0f))) launcher_model_begin_assist_capture(m, i, 1);
                if (pad_on) ImGui::PopStyleColor();
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (pad_column) {
        draw_assist_pad_chord_hint(m, t);
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, th_vec(t.text_dim));
        // The column can be missing only on the PlayStation profile, so a gamepad source here
        // means that the pad is not in the list.
        ui_text_wrapped(m->players[0].source_kind == 2
                            ? tr("Controller shortcuts hidden: Player 1's gamepad is not connected.")
                            : tr("Controller shortcuts hidden: set Player 1's input source to a gamepad."));
        ImGui::PopStyleColor();
    }
}

// Edits the model directly: the switch writes assist_enabled, the slider the speed setting, and
// the shortcut buttons start captures that finish outside this view.
void draw_assist_tools(LauncherModel* m, const LauncherTheme& t) {
    begin_container("assist_tools_page", ImVec2(0.0f, 0.0f), true, 0, true);
    eyebrow_tracked("ASSIST TOOLS / CHEATS");
    bool enabled = m->assist_enabled != 0;
    if (ui_checkbox(tr("Enable Assist Tools / Cheats"), &enabled)) m->assist_enabled = enabled ? 1 : 0;
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, th_vec(t.text_dim));
    const bool described = m->assist_description != nullptr && m->assist_description[0] != '\0';
    ui_text_wrapped(described
                        ? m->assist_description
                        : "This optional host mode enables game-specific convenience features. The game "
                          "window should disclose when it is active.");
    ImGui::PopStyleColor();
    // The slider needs a real range and a fast_forward_scale below 2; with equal limits there is
    // nothing to choose.
    if (m->fast_forward_scale < 2 && m->fast_forward_min < m->fast_forward_max) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        ui_text_colored(t.heading, tr("FAST-FORWARD SPEED"));
        ui_text_colored(t.text_dim, tr("Target emulation speed while Fast-forward is held or latched."));
        ImGui::SetNextItemWidth(360.0f);
        int speed = m->settings.fast_forward_speed;
        // ImGui lets the player type a number into a slider with Ctrl+click, past its ends, so the
        // result is clamped. The setting is written only when the slider reports a change.
        if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, m->fast_forward_min, m->fast_forward_max,
                             "%dx"))
            m->settings.fast_forward_speed = std::clamp(speed, m->fast_forward_min, m->fast_forward_max);
        ui_probe_item(0, "##assist_fast_forward_speed", true);
    }
    if (m->shortcuts_offered) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        // The table reads shortcut_labels by index, so the array must exist; single null labels
        // are drawn as empty text.
        if (m->shortcut_count > 0 && m->shortcut_labels != nullptr) {
            ui_text_colored(t.heading, tr(gated(m) ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
            ui_text_colored(t.text_dim,
                            tr(gated(m) ? "Global controls; they only operate while Assist Tools is "
                                          "enabled."
                                        : "Press a controller button or chord."));
            draw_assist_shortcut_table(m, t, 0);
            if (ui_button(tr(gated(m) ? "Reset Assist Controls" : "Reset Host Shortcuts"),
                          ImVec2(0.0f, 0.0f)))
                launcher_model_reset_assist_bindings(m);
            // Covers keyboard and controller captures of this table alike, but follows the assist
            // capture fields, not the hotkey ones.
            if (m->capture_active && m->assist_capture)
                ui_text_colored(t.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
        }
    }
    end_container();
}

// The "Lobby Mods" dialog: the host picks the room's mod features; a guest
// sees the host's set, which packages are here, and downloads missing ones
// from the host after confirming (naming the host).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_imgui_lobby.h"
#include "launcher_imgui_mods.h"
#include "launcher_imgui_pick.h"
#include "launcher_lobby.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

// A download waiting for the player's answer: -1 every missing mod, else the
// room mod's index; its name and whether it replaces a package here.
struct PendingDownload {
    // Stays true from the click on a download button until the player answers; confirm_download
    // opens its popup for as long as it is set.
    bool asked = false;
    int index = -1;
    // Number of mods the question speaks of: 1 for a single row, the missing count for Download
    // All.
    int count = 0;
    bool replaces = false;
    // An owned copy, because the mod record it comes from is a local of guest_body's loop and is
    // gone by the frame in which the player answers.
    std::string name;
};
// Kept between frames. guest_row and guest_body fill it, confirm_download reads and clears it, and
// the dialog's Close button clears it too. There is one slot, so a new request replaces the old
// one.
PendingDownload s_pending;

// ImGui takes the wrap position in window coordinates, so the width is added to the current cursor
// and an indented line still gets its full wrap width. Both pushes are undone before returning.
void wrapped_colored(const LauncherRgba& colour, const char* text, float wrap = 520.0f) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::PushStyleColor(ImGuiCol_Text, th_vec(colour));
    ui_text_wrapped(text);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

// Looks through the seats first and then the spectators, since the host may be watching instead of
// playing. Returns an empty string when no present member is marked as host. The pointer refers
// into snap and must not outlive it.
const char* host_name(const LobbySnapshot& snap) {
    for (int i = 0; i < kLobbyMaxSeats; ++i)
        if (snap.seat_present[i] && snap.seats[i].is_host != 0) return snap.seats[i].name;
    for (int i = 0; i < kLobbyMaxSpectators; ++i)
        if (snap.spectator_present[i] && snap.spectators[i].is_host != 0) return snap.spectators[i].name;
    return "";
}

// Rebuilds the list from the provider every frame and keeps no copy of its own: each feature is
// fetched into a local, drawn, and a change is handed to lobby_mod_feature_toggle or
// draw_mod_feature_option. The caller has already checked that the provider is not null.
void host_body(LauncherModel* model, const LauncherTheme& theme) {
    const DoderoLauncherCModProvider* p = model->mod_provider;
    wrapped_colored(theme.text_dim, "Everyone in this lobby runs the mods you pick here.");
    ImGui::Spacing();
    ImGui::BeginChild("##lobby_mod_list", ImVec2(520.0f, 300.0f), true);
    int rows = 0;
    int count = p->feature_count != nullptr ? p->feature_count(p->user_data) : 0;
    for (int i = 0; i < count; ++i) {
        DoderoLauncherCModFeature f{};
        // A feature that cannot be read or is not to be listed is skipped before rows is raised,
        // so rows counts only what is really drawn.
        if (p->feature_get == nullptr || p->feature_get(p->user_data, i, &f) == 0 ||
            launcher_mod_feature_listed(p, &f) == 0)
            continue;
        ++rows;
        // Every checkbox has the label "##en", so the row's identity comes from these two ids.
        // Both are needed because two packages may each have a feature with the same id.
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.id);
        bool on = f.enabled != 0;
        // The click changes only the local on. f keeps its old value for the rest of this frame,
        // so the option rows below follow the change from a later frame.
        if (ui_checkbox("##en", &on)) lobby_mod_feature_toggle(model, f, on);
        ImGui::SameLine();
        if (f.has_diagnostic != 0) {
            ui_text_colored(theme.warn, "!");
            if (f.diagnostic[0] != '\0') ui_item_tooltip(f.diagnostic);
            ImGui::SameLine();
        }
        ui_text(f.name);
        // A package that gives a version but no name is shown by its id, so the brackets never
        // hold a bare version.
        if (f.package_name[0] != '\0' || f.package_version[0] != '\0') {
            ImGui::SameLine();
            std::string pkg = std::string("(") + (f.package_name[0] != '\0' ? f.package_name : f.package_id) +
                              " " + f.package_version + ")";
            ui_text_colored(theme.text_dim, pkg.c_str());
        }
        // Options are shown only under a feature that is switched on, and one that the provider
        // fails to return is left out without ending the loop.
        if (f.enabled != 0 && f.option_count > 0 && p->feature_option_get != nullptr) {
            ImGui::Indent(24.0f);
            for (int o = 0; o < f.option_count; ++o) {
                DoderoLauncherCModOption option{};
                if (p->feature_option_get(p->user_data, f.package_id, f.id, o, &option) != 0)
                    draw_mod_feature_option(model, f, option);
            }
            ImGui::Unindent(24.0f);
        }
        ImGui::Separator();
        ImGui::PopID();
        ImGui::PopID();
    }
    if (rows == 0)
        ui_text_colored(theme.text_dim, launcher_mod_listed_feature_count(p) != 0
                                            ? "No mods enabled \xE2\x80\x94 vanilla match."
                                            : "No mod features installed.");
    ImGui::EndChild();
}

// Paints a shaft, an arrow head and a tray as fractions of side, so the icon scales with the text
// height. With side 20 the shaft runs from 3.6 to 12.4 below the top, the head from 10 to 14.4,
// and the tray lies at 16.8. It only adds to the draw list and takes up no layout space, so the
// caller must submit an item of the same size.
void download_glyph(ImVec2 a, float side, ImU32 colour) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Strokes are 9% of the side but at least one pixel, which keeps them visible on icons smaller
    // than about 11.
    const float t = std::max(1.0f, 0.09f * side);
    const float cx = a.x + side * 0.5f;
    dl->AddLine(ImVec2(cx, a.y + side * 0.18f), ImVec2(cx, a.y + side * 0.62f), colour, t);
    dl->AddTriangleFilled(ImVec2(cx - side * 0.2f, a.y + side * 0.5f),
                          ImVec2(cx + side * 0.2f, a.y + side * 0.5f), ImVec2(cx, a.y + side * 0.72f),
                          colour);
    dl->AddLine(ImVec2(a.x + side * 0.2f, a.y + side * 0.84f), ImVec2(a.x + side * 0.8f, a.y + side * 0.84f),
                colour, t);
}

// What the host runs of the package, one line per newline-separated part.
void host_runs_lines(const LauncherTheme& theme, const DoderoLauncherCNetplayLobbyMod& mod) {
    // The length is bounded by the array itself, so a field filled to its last byte with no
    // terminator is not read past its end.
    const std::size_t size = strnlen(mod.host_runs, sizeof mod.host_runs);
    if (size == 0) return;
    ImGui::Indent(24.0f);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
    // Cuts the text at newlines without changing it. For "a", two newlines and "bc" the size is 5:
    // at 0 the part is "a" and at becomes 2, at 2 the part is empty and at becomes 3, at 3 the
    // part is "bc" and at becomes 6, which ends the loop.
    for (std::size_t at = 0; at < size;) {
        const char* start = mod.host_runs + at;
        const void* nl = std::memchr(start, '\n', size - at);
        const std::size_t len = nl != nullptr ? static_cast<const char*>(nl) - start : size - at;
        // Steps past the part and its newline before the empty test below; otherwise an empty part
        // would repeat forever.
        at += len + 1;
        if (len == 0) continue;
        char line[224];
        // The part has no terminator of its own, so its length is passed as the precision. The
        // prefix takes 11 bytes, which leaves room for 212 bytes of the part; anything longer is
        // cut.
        std::snprintf(line, sizeof line, "host runs: %.*s", static_cast<int>(len), start);
        ui_text_colored(theme.text_dim, line);
    }
    ImGui::PopTextWrapPos();
    ImGui::Unindent(24.0f);
}

// Draws one mod as a state mark, the name and a note, then a square at the right edge that takes
// one of three forms: a progress bar while this mod is being fetched, a clickable arrow when the
// host can send it, or a dimmed arrow whose tooltip says it cannot. i is the mod's index in the
// room's list and is what a later download request is made with.
void guest_row(LauncherModel* model, const LauncherTheme& theme, const DoderoLauncherCNetplayCallbacks* np,
               int i, const DoderoLauncherCNetplayLobbyMod& mod, bool can_download) {
    // Makes the repeated "##get" button distinct in each row.
    ImGui::PushID(i);
    int fetch = np->lobby_mod_download_state != nullptr ? np->lobby_mod_download_state(np->user_data, i) : -1;
    ui_text_colored(mod.installed != 0 ? theme.ok : theme.warn, mod.installed != 0 ? "OK" : "--");
    ImGui::SameLine();
    ui_text(mod.name);
    ImGui::SameLine();
    std::string note =
        std::string(mod.version) + lobby_mod_row_note(mod, fetch) + (mod.builtin != 0 ? "  [built-in]" : "");
    ui_text_colored(theme.text_dim, note.c_str());

    const float side = ImGui::GetTextLineHeight() + 4.0f;
    const float right = ImGui::GetWindowContentRegionMax().x - side;
    ImGui::SameLine();
    // Only ever moves to the right: if a long note already reaches past the icon's column, the
    // icon follows the note instead of covering it.
    if (ImGui::GetCursorPosX() < right) ImGui::SetCursorPosX(right);
    // Taken before the item is submitted, because submitting moves the cursor and the glyph is
    // painted at screen coordinates.
    const ImVec2 a = ImGui::GetCursorScreenPos();
    char tip[256];
    // Tested first, so a row whose transfer is running offers no button to ask for it again. The
    // state is then a percentage: 40 fills the bar to 0.4.
    if (lobby_mods_transfer_running(fetch)) {
        ui_progress_bar(static_cast<float>(fetch) / 100.0f, ImVec2(side, side));
        std::snprintf(tip, sizeof tip, "Downloading\xE2\x80\xA6 %d%%", fetch);
        ui_item_tooltip(tip);
    } else if (can_download) {
        // Supplies only the click and hover area; the visible icon is painted over it below. The
        // hover test must follow directly, as ImGui answers it for the last item submitted.
        bool pressed = ImGui::InvisibleButton("##get", ImVec2(side, side));
        bool hovered = ImGui::IsItemHovered();
        ui_probe_item(0, "##get", true);
        if (mod.installed != 0)
            std::snprintf(
                tip, sizeof tip,
                "Get %s %s from the host again (replaces your copy \xE2\x80\x94 use this if the mod is not "
                "working)",
                mod.name, mod.version);
        else
            std::snprintf(tip, sizeof tip, "Download %s %s from the host", mod.name, mod.version);
        // Painted before the glyph, since the draw list stacks in call order and the highlight
        // would otherwise cover the arrow.
        if (hovered)
            ImGui::GetWindowDrawList()->AddRectFilled(a, ImVec2(a.x + side, a.y + side),
                                                      th_u32(theme.accent, 0.14f), 0.2f * side);
        download_glyph(a, side, th_u32(hovered ? theme.accent : theme.text));
        ui_item_tooltip(tip);
        // Nothing is fetched yet: the click only records the question, and confirm_download starts
        // the transfer once the player agrees. An installed mod is marked as a replacement so that
        // the question can say so.
        if (pressed) s_pending = {true, i, 1, mod.installed != 0, mod.name};
    } else {
        // Reserves the same square as the other two forms, which keeps the rows alike and gives
        // the tooltip an item to belong to.
        ImGui::Dummy(ImVec2(side, side));
        std::snprintf(tip, sizeof tip, "%s %s cannot be downloaded from the host in this build", mod.name,
                      mod.version);
        download_glyph(a, side, th_u32(theme.text_dim, 0.45f));
        ui_item_tooltip(tip);
    }
    host_runs_lines(theme, mod);
    ImGui::Separator();
    ImGui::PopID();
}

// Reads the room's mod figures afresh each frame. An absent callback counts as no mods, none
// missing, no transfer (-1) or no downloading, so a partly filled table leads to a plainer dialog
// instead of a null call.
void guest_body(LauncherModel* model, const LauncherTheme& theme, const DoderoLauncherCNetplayCallbacks* np) {
    void* u = np->user_data;
    wrapped_colored(theme.text_dim,
                    "The host picks this lobby's mods. You will run this set when the match starts.");
    ImGui::Spacing();
    const int count = np->lobby_mods_count != nullptr ? np->lobby_mods_count(u) : 0;
    const int missing = np->lobby_mods_missing != nullptr ? np->lobby_mods_missing(u) : 0;
    const int progress = np->mod_xfer_progress != nullptr ? np->mod_xfer_progress(u) : -1;
    const bool can_download = np->lobby_mods_can_download != nullptr && np->lobby_mods_can_download(u) != 0;
    ImGui::BeginChild("##lobby_plan_list", ImVec2(520.0f, 260.0f), true);
    for (int i = 0; i < count && np->lobby_mods_get != nullptr; ++i) {
        DoderoLauncherCNetplayLobbyMod mod{};
        if (np->lobby_mods_get(u, i, &mod) == 0) continue;
        // Hides a package the player has but which the provider does not list. A missing one is
        // shown regardless, because it holds up the match. Skipping does not renumber anything: i
        // remains the room's index.
        if (mod.installed != 0 && launcher_mod_package_listed(model->mod_provider, mod.id) == 0) continue;
        guest_row(model, theme, np, i, mod, can_download);
    }
    if (count <= 0)
        ui_text_colored(theme.text_dim, "The host has not enabled any mods \xE2\x80\x94 vanilla match.");
    ImGui::EndChild();

    char text[320];
    if (missing > 0) {
        ImGui::Spacing();
        std::snprintf(text, sizeof text, "%d mod(s) unavailable. The match cannot start until they are.",
                      missing);
        wrapped_colored(theme.warn, text);
        if (lobby_mods_image_mismatch(np))
            wrapped_colored(theme.warn,
                            "One or more mods target a different dump of this game than yours. "
                            "Downloading will not help \xE2\x80\x94 the host and you need the same disc "
                            "image.");
        if (can_download) {
            std::snprintf(
                text, sizeof text,
                "Download All fetches the %d missing mod(s) one after another; the arrow beside a row "
                "fetches just that one. Downloading runs the host's code on your machine \xE2\x80\x94 only "
                "accept mods from a host you trust.",
                missing);
            wrapped_colored(theme.text_dim, text);
            // While a transfer runs, the bar takes the button's place, so Download All cannot be
            // pressed a second time.
            if (lobby_mods_transfer_running(progress)) {
                ui_progress_bar(static_cast<float>(progress) / 100.0f, ImVec2(320.0f, 0.0f));
                if (lobby_mods_cancel_shown(np, progress)) {
                    ImGui::SameLine();
                    if (ui_button(tr("Cancel"), ImVec2(100.0f, 0.0f))) np->mod_xfer_cancel(u);
                }
            } else if (ui_button(tr(lobby_mods_download_label(missing)), ImVec2(200.0f, 0.0f))) {
                // Index -1 stands for the whole set, so no name is needed, and nothing is replaced
                // because only absent mods are counted.
                s_pending = {true, -1, missing, false, ""};
            }
        } else {
            wrapped_colored(
                theme.text_dim,
                "This build cannot download mods from the host yet. Install them yourself to play. You "
                "can stay in the lobby \xE2\x80\x94 the match simply will not start until every player "
                "has them.");
        }
        // Shown only when the callback reports a failure and also gives a text for it. As it sits
        // in the missing branch, an old failure is no longer shown once every mod is here.
        char failed[256] = "";
        if (np->mod_xfer_failed != nullptr && np->mod_xfer_failed(u, failed, sizeof failed) != 0 &&
            failed[0] != '\0') {
            std::snprintf(text, sizeof text, "Transfer failed: %s", failed);
            wrapped_colored(theme.warn, text);
        }
    } else if (count > 0) {
        // An empty set gets no such line, because the list above already says that the match is
        // vanilla.
        ImGui::Spacing();
        ui_text_colored(theme.ok, "You have every mod this lobby needs.");
    }
}

// The question before a download; the host is named so the player knows
// whose code they accept.
void confirm_download(LauncherModel* model, const LobbySnapshot& snap) {
    const char* id = "Download from the host?";
    // The popup is opened from here and not at the click, because the click happens inside the
    // list's child window and under a row's id, and ImGui ties a popup to the id scope that opens
    // it.
    if (s_pending.asked && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    std::string text = lobby_mods_confirm_text(host_name(snap), s_pending.count, s_pending.replaces);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 480.0f);
    ui_text(text.c_str());
    ImGui::PopTextWrapPos();
    if (ui_button(tr("Download##confirm"), ImVec2(140.0f, 0.0f))) {
        // A negative index fetches everything missing; otherwise the index and name recorded at
        // the click are used.
        if (s_pending.index < 0)
            lobby_mods_download_all(model);
        else
            lobby_mod_fetch_one(model, s_pending.index, s_pending.name.c_str());
        // Must be cleared together with closing: while asked is still true, the next frame would
        // open the question again.
        s_pending = {};
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ui_button(tr("Not now"), ImVec2(120.0f, 0.0f))) {
        s_pending = {};
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace

// Returns early unless the dialog is wanted and both a provider and netplay exist, which is why
// the two bodies use those pointers without checking them.
void draw_lobby_mods_modal(LauncherModel* model, const LauncherTheme& theme, const LobbySnapshot& snap) {
    if (model == nullptr || !model->lobby_mods_open || model->mod_provider == nullptr) return;
    const DoderoLauncherCNetplayCallbacks* np = model->netplay_available ? model->netplay : nullptr;
    if (np == nullptr) return;
    const char* id = "Lobby Mods";
    // Holds back while the file picker is open, then opens as soon as it closes, since
    // lobby_mods_open is still set.
    if (!ImGui::IsPopupOpen(id) && !g_picker.open) ImGui::OpenPopup(id);
    // ImGui clears lobby_mods_open itself when the title bar's close button is used.
    if (!ImGui::BeginPopupModal(id, &model->lobby_mods_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (snap.is_host)
        host_body(model, theme);
    else
        guest_body(model, theme, np);
    if (model->mod_status[0] != '\0') wrapped_colored(theme.warn, model->mod_status);
    ImGui::Spacing();
    if (ui_button(tr("Close"), ImVec2(120.0f, 0.0f))) {
        model->lobby_mods_open = false;
        // Drops an unanswered question too, so it does not come up when the dialog is opened
        // again.
        s_pending = {};
        ImGui::CloseCurrentPopup();
    }
    // Has to run between this dialog's begin and end, so that the question stacks on top of it as
    // a nested popup. The host's body never sets a request.
    confirm_download(model, snap);
    ImGui::EndPopup();
}

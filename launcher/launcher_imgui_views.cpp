// The view dispatcher: one whole launcher frame (backdrop, header with the
// title and the navigation buttons of the current view, divider, the body of
// the view, footer), the move into and out of the lobby view when the player
// joins or leaves a room, and the Mods, Credits and sign-in pages.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_display.h"
#include "launcher_imgui_chat.h"
#include "launcher_imgui_controls.h"
#include "launcher_imgui_game.h"
#include "launcher_imgui_internal.h"
#include "launcher_imgui_lobby.h"
#include "launcher_imgui_mods.h"
#include "launcher_imgui_netplay.h"
#include "launcher_imgui_pick.h"
#include "launcher_imgui_settings.h"
#include "launcher_mod_job.h"
#include "launcher_netplay_table.h"
#include "launcher_rom_patch.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

// Draws one frame from model->view and lets that same frame change it. draw_ui takes a finished
// file dialog's answer, then lobby_follow brings the view in line with the room, then the header
// draws its buttons, and after that the body is chosen by reading the view again. The pages change
// state through launcher_model_* calls or by setting model fields. The value below belongs to
// draw_signin: the ImGui time at which waiting began or was last retried, with 0.0 meaning not
// started.
double s_signin_waiting_since = 0.0;

using launcher_view_helpers::tr;

// Runs every frame and acts when room and view disagree, so it costs nothing while they match. The
// in_lobby callback decides if there is one, else the model's lan_room flag; with no callback
// table at all the player counts as outside a room.
void lobby_follow(LauncherModel* model) {
    if (!model->netplay_available) return;
    const DoderoLauncherCNetplayCallbacks* np = model->netplay;
    bool in_room = false;
    if (np != nullptr) in_room = np->in_lobby != nullptr ? np->in_lobby(np->user_data) != 0 : model->lan_room;
    // A launcher that opens in a room (back from a match) has not been
    // through the mode page: the room says which mode it is, so the online
    // room's player menu (ignore, block, report) and the room list the
    // player leaves to are the online ones.
    if (in_room && model->netplay_mode == 0)
        model->netplay_mode = model->lan_room || model->lan_join_pending ? 1 : 2;
    // This tests for any view other than the lobby, so while a room lasts, a switch to another
    // page is undone by the next call.
    if (in_room && model->view != kViewLobby) {
        launcher_model_set_view(model, kViewLobby);
        // Marks the settings as not yet read from this room, since the flag may still be set from
        // an earlier one.
        model->lobby_settings_synced = false;
    } else if (!in_room && model->view == kViewLobby) {
        // The room is gone (left, closed by its host, or the link dropped):
        // its dialogs go with it, and the next room's settings are read anew.
        model->lan_room = false;
        model->lobby_settings_open = false;
        model->lobby_mods_open = false;
        model->lobby_settings_synced = false;
        launcher_model_set_view(model, kViewNetplay);
        // The room list counts as not requested again, so the page the player lands on does not
        // rely on the list from before the match.
        model->lobby_list_requested = false;
    }
}

// The lobby header's summary of the mod features of the match.
void lobby_mods_label(const LauncherModel* model, char* out, std::size_t size) {
    // No provider gives plain "LOBBY"; a provider that cannot list features is treated like one
    // with none switched on.
    const DoderoLauncherCModProvider* p = model->mod_provider;
    if (p == nullptr) {
        std::snprintf(out, size, "%s", tr("LOBBY"));
        return;
    }
    if (p->feature_count == nullptr || p->feature_get == nullptr) {
        std::snprintf(out, size, "%s", tr("Mods: vanilla match"));
        return;
    }
    static DoderoLauncherCModFeature feature;
    char first[sizeof feature.name] = {};
    int listed = 0;
    const int count = p->feature_count(p->user_data);
    for (int i = 0; i < count; ++i) {
        // The one static record is reused for every feature. Wiping it first keeps values of the
        // previous feature out of fields the host leaves untouched.
        std::memset(&feature, 0, sizeof feature);
        if (p->feature_get(p->user_data, i, &feature) == 0 || feature.enabled == 0) continue;
        if (launcher_mod_feature_listed(p, &feature) == 0) continue;
        // The name was filled in by the host and is printed with %s next, so its end is forced
        // here.
        feature.name[sizeof feature.name - 1] = '\0';
        // Keeps the first name and merely counts the others. Three listed features, the first
        // called A, give "Mods: A +2 more".
        if (listed++ == 0) std::snprintf(first, sizeof first, "%s", feature.name);
    }
    if (listed == 0)
        std::snprintf(out, size, "%s", tr("Mods: vanilla match"));
    else if (listed == 1)
        std::snprintf(out, size, "Mods: %s", first);
    else
        std::snprintf(out, size, "Mods: %s +%d more", first, listed - 1);
}

// Places the controls of the current view against the right edge, 6 pixels below y0. The dashboard
// gets a row of page buttons, the lobby a text, and other views a Back button, with the player
// name beside it on the netplay pages.
void draw_nav_buttons(LauncherModel* model, const LauncherTheme& theme, float y0, float right) {
    const float w = 110.0f, h = 34.0f, gap = 6.0f;
    ImGui::SetCursorPosY(y0 + 6.0f);
    const int view = model->view;
    if (view == kViewDashboard) {
        const bool mods = model->mod_provider != nullptr;
        const bool assist = model->assist_tools_offered;
        const bool credits = model->credits != nullptr && *model->credits != '\0';
        // Counts the buttons before drawing, because the row is laid out from its left end. Each
        // condition here must match an if below; a button added in one place only would leave the
        // row off the right edge.
        const int n = 1 + (mods ? 1 : 0) + (assist ? 1 : 0) + (credits ? 1 : 0);
        // With three buttons the row takes 2 * 6 + 3 * 110 = 342 pixels. For right = 1000 they
        // start at 658, 774 and 890, and the last ends at 1000.
        float x = right - (static_cast<float>(n - 1) * gap + static_cast<float>(n) * w);
        ImGui::SetCursorPosX(x);
        if (ui_button(tr("Settings"), ImVec2(w, h))) launcher_model_set_view(model, kViewSettings);
        if (mods) {
            x += w + gap;
            ImGui::SameLine();
            ImGui::SetCursorPosX(x);
            // The button stays visible while it is disabled, so that its tooltip can say what is
            // missing.
            const bool can = launcher_model_can_open_mods(model);
            if (ui_button(tr("Mods"), ImVec2(w, h), can)) launcher_model_set_view(model, kViewMods);
            if (!can) ui_item_tooltip(tr("Please select a valid game disc first."));
        }
        if (assist) {
            x += w + gap;
            ImGui::SameLine();
            ImGui::SetCursorPosX(x);
            if (ui_button(tr("Assist Tools"), ImVec2(w, h))) launcher_model_set_view(model, kViewAssistTools);
        }
        if (credits) {
            x += w + gap;
            ImGui::SameLine();
            ImGui::SetCursorPosX(x);
            if (ui_button(tr("Credits"), ImVec2(w, h))) launcher_model_set_view(model, kViewCredits);
        }
        return;
    }
    if (view == kViewLobby) {
        char label[256];
        lobby_mods_label(model, label, sizeof label);
        const ImVec2 size = ImGui::CalcTextSize(label);
        // The text is right-aligned and centred in the height of a button: 14 pixels of text in 34
        // leaves 10 above it. There is no Back button in this view, as lobby_follow would return
        // the player to the room anyway.
        ImGui::SetCursorPos(ImVec2(right - size.x, y0 + 6.0f + (h - size.y) * 0.5f));
        ui_text_colored(theme.heading, label);
        return;
    }
    if ((view == kViewNetplay || view == 8) && model->netplay_available) {
        // The player's name (the account's handle once signed in) opens the
        // name dialog; the label shows it as chat shows names.
        const char* name = np_effective_name(model);
        char shown[96], label[112];
        emoji_display(name != nullptr && name[0] != '\0' ? name : tr("Set player name"), shown, sizeof shown);
        // ImGui takes the ID from "###" onward, so the button keeps its identity when the name
        // changes, and no name can collide with another widget.
        std::snprintf(label, sizeof label, "%s###player_name", shown);
        // Leaves room for Back at the far right: the name button starts 286 pixels from the edge
        // and ends 6 pixels before Back.
        ImGui::SetCursorPosX(right - w - 170.0f - gap);
        if (ui_button(label, ImVec2(170.0f, h))) np_open_name_modal(model);
        ImGui::SameLine();
        ImGui::SetCursorPosY(y0 + 6.0f);
    }
    ImGui::SetCursorPosX(right - w);
    // Netplay (the room list) and sign-in (view 9) go back one step to the mode page, view 8.
    // Every other view that gets here, the mode page included, returns to the dashboard.
    if (ui_button(tr("< Back"), ImVec2(w, h)))
        launcher_model_set_view(model, (view == kViewNetplay || view == 9) ? 8 : kViewDashboard);
}

void draw_header(LauncherModel* model, const LauncherTheme& theme) {
    const float y0 = ImGui::GetCursorPosY();
    const float x0 = ImGui::GetCursorPosX();
    const float line = ImGui::GetTextLineHeight();
    // The height of the title block, worked out before it is drawn so that the logo to its left
    // can be centred on it. A line of 16 and a spacing of 8 give 24.8 + 8 + 16 = 48.8.
    const float h_text = 1.55f * line + ImGui::GetStyle().ItemSpacing.y + line;
    if (g_brand.id != 0 && g_brand.width > 0) {
        const bool named =
            model->profile != nullptr && model->profile->brand_image != nullptr && g_brand.height > 0;
        // The profile's own logo is scaled to 32 pixels high, with its width capped at 130. An
        // image of 128 x 64 gets a box 64 wide; one of 640 x 64 would need 320 and is cut to 130.
        const float bw = named ? std::min(130.0f, 32.0f * static_cast<float>(g_brand.width) /
                                                      static_cast<float>(g_brand.height))
                               : 44.0f;
        const float bh = named ? 32.0f : 33.0f;
        // The scale that fits both limits, used to find the real height for centring. The 640 x 64
        // image ends up 13 pixels high, not 32. A height of zero gives 0 and avoids the division.
        const float fit = g_brand.height > 0 ? std::min(bw / static_cast<float>(g_brand.width),
                                                        bh / static_cast<float>(g_brand.height))
                                             : 0.0f;
        ImGui::SetCursorPosY(y0 + (h_text - static_cast<float>(g_brand.height) * fit) * 0.5f);
        image_fit(g_brand, bw, bh);
        ImGui::SameLine(0.0f, 12.0f);
        // The logo was moved down to centre it; the title starts at the top of the header again.
        ImGui::SetCursorPosY(y0);
    } else {
        ImGui::SetCursorPos(ImVec2(x0, y0));
    }
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ui_text(model->title != nullptr ? model->title : "(null)");
    // The scale belongs to the window and not to the text, so without this reset all that follows
    // in the window would be enlarged too.
    ImGui::SetWindowFontScale(1.0f);
    // A wordmark image takes the place of the system name; the two are never shown together.
    if (g_wordmark.id != 0 && g_wordmark.width > 0) {
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
        image_fit(g_wordmark, 240.0f, 20.0f);
    } else if (model->system_name != nullptr && *model->system_name != '\0') {
        ui_text_colored(theme.text_dim, model->system_name);
    }
    ImGui::EndGroup();
    // The item rectangle is in screen coordinates, while the cursor counts from the window's top
    // including scroll. A bottom edge at 140 in an unscrolled window at 20 becomes 120.
    const float header_end = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    draw_nav_buttons(model, theme, y0, ImGui::GetWindowContentRegionMax().x);
    // Continues below whichever is lower, the title block or the buttons, so a short title cannot
    // pull the divider up through the button row.
    ImGui::SetCursorPos(ImVec2(x0, std::max(header_end, y0 + 6.0f + 34.0f)));
    ImGui::Dummy(ImVec2(0.0f, 8.0f));

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    // Colours go clockwise from the top left corner, so the line fades from left to right.
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2.0f), th_u32(theme.heading, 0.9f),
                                th_u32(theme.heading, 0.15f), th_u32(theme.heading, 0.15f),
                                th_u32(theme.heading, 0.9f));
    // A soft glow around the left half of the line. The widest layer comes first and is the
    // faintest: 6, 4 and 2 pixels out with alphas of about 0.017, 0.033 and 0.05. They overlap, so
    // the light grows stronger towards the line.
    for (int i = 3; i >= 1; --i) {
        const float g = 2.0f * static_cast<float>(i);
        dl->AddRectFilled(ImVec2(p.x - g, p.y - g), ImVec2(p.x + w * 0.5f + g, p.y + 2.0f + g),
                          th_u32(theme.heading, static_cast<float>(4 - i) * 0.05f / 3.0f), g);
    }
    // Drawing into the draw list does not move the cursor; this reserves the line's own two
    // pixels.
    ImGui::Dummy(ImVec2(w, 2.0f));
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
}

// Two independent parts: the ROM patch box, shown when the model offers it, and the mod lists,
// which need a provider. Either can appear without the other.
void draw_mods_view(LauncherModel* model, const LauncherTheme& theme) {
    if (model->rom_patch_offered) {
        ImGui::BeginChild("##rom_patch", ImVec2(0.0f, 170.0f), true);
        eyebrow_tracked("ROM PATCH");
        // The checkbox works on a copy. The stored setting changes through the toggle call, which
        // runs only in the frame of a click.
        bool enabled = model->settings.rom_patch_enabled != 0;
        if (ui_checkbox(tr("Enable ROM patch"), &enabled)) launcher_model_toggle_rom_patch(model);
        ImGui::SameLine();
        // Reserves 95 + 8 + 70 = 173 pixels at the right for the two buttons. Taking the larger
        // value keeps them from sliding back over the checkbox in a narrow box.
        ImGui::SetCursorPosX(
            std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - 95.0f - 70.0f - 8.0f));
        if (ui_button(tr("Browse..."), ImVec2(95.0f, 28.0f)))
            ui_pick_file(model, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches",
                         [model](const char* path) {
                             if (path != nullptr) launcher_model_set_rom_patch(model, path);
                         });
        ImGui::SameLine(0.0f, 8.0f);
        const bool has_path = model->settings.rom_patch_path[0] != '\0';
        if (ui_button(tr("Clear"), ImVec2(70.0f, 28.0f), has_path)) launcher_model_clear_rom_patch(model);
        char shown[384];
        // The buffer is filled only when there is a path, and the line below reads it under the
        // same condition.
        if (has_path)
            elide_left(model->settings.rom_patch_path, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
        ui_text_colored(theme.text_dim, has_path ? shown : tr("No patch selected"));
        // The row may show a shortened path, so hovering gives the full one. The hover test refers
        // to the last item, so it must stay right after the text.
        if (has_path && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", model->settings.rom_patch_path);
        if (model->rom_patch_note != nullptr && *model->rom_patch_note != '\0')
            ui_text_wrapped(model->rom_patch_note);
        if (model->rom_patch_message[0] != '\0') ui_text_colored(theme.accent, model->rom_patch_message);
        ImGui::EndChild();
    }
    if (model->mod_provider == nullptr) return;
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    draw_mod_load_errors(model, theme);
    const DoderoLauncherCModProvider* p = model->mod_provider;
    // The feature page needs all five callbacks. If one is missing, the package list is forced and
    // the choice between the two is not drawn.
    const bool features = p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
                          p->feature_set_option;
    if (!features) model->mods_show_packages = true;
    if (features) {
        if (ImGui::RadioButton(tr("Features"), !model->mods_show_packages)) model->mods_show_packages = false;
        ui_probe_item(0, "Features", true);
        ImGui::SameLine();
        if (ImGui::RadioButton(tr("Installed packages"), model->mods_show_packages))
            model->mods_show_packages = true;
        ui_probe_item(0, "Installed packages", true);
        ImGui::Spacing();
    }
    if (model->mods_show_packages)
        draw_mod_packages(model, theme);
    else
        draw_mod_features(model, theme);
}

void draw_credits(const LauncherModel* model, const LauncherTheme& theme) {
    begin_container("credits_page", ImVec2(0.0f, 0.0f), true, 0, true);
    eyebrow_tracked("CREDITS");
    ImGui::PushStyleColor(ImGuiCol_Text, th_vec(theme.text));
    const bool have = model->credits != nullptr && *model->credits != '\0';
    ui_text_wrapped(have ? model->credits : tr("Credits have not been supplied for this title."));
    ImGui::PopStyleColor();
    end_container();
}

// Follows the account state the host reports: 1 is waiting for the browser, 2 is signed in and
// leaves the page at once, 3 may carry an error text. Every value except 1 and 2 shows the sign-in
// button.
void draw_signin(LauncherModel* model, const LauncherTheme& theme) {
    // Null when netplay is unavailable, whatever the model's pointer holds. The state then stays
    // 0.
    const DoderoLauncherCNetplayCallbacks* np = model->netplay_available ? model->netplay : nullptr;
    int state = 0;
    if (np != nullptr) {
        // Runs before the state is read, so that a change it brings is seen in this frame.
        if (np->pump != nullptr) np->pump(np->user_data);
        if (np->account_state != nullptr) state = np->account_state(np->user_data);
        if (state == 2) {
            // Selects the online mode and a fresh room list before the netplay page opens, then
            // returns without drawing the rest of this page.
            model->netplay_mode = 2;
            model->lobby_list_requested = false;
            std::snprintf(model->lobby_status, sizeof model->lobby_status, "%s",
                          "Connecting to lobby server\xE2\x80\xA6");
            launcher_model_set_view(model, kViewNetplay);
            return;
        }
    }
    auto wrapped = [](const LauncherRgba& c, const char* text) {
        ImGui::PushStyleColor(ImGuiCol_Text, th_vec(c));
        ImGui::PushTextWrapPos(640.0f);
        ui_text(text);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    };
    ui_text_colored(theme.heading, tr("SIGN IN"));
    ImGui::Spacing();
    wrapped(theme.text,
            tr("Signing in with Discord gives you a name that is yours across sessions and devices, on "
               "this server and any other that uses it."));
    ImGui::Spacing();
    wrapped(theme.text_dim,
            tr("Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go "
               "back and pick those to play without signing in."));
    ImGui::Dummy(ImVec2(0.0f, 16.0f));
    // Both sign-in buttons are enabled by this flag. The calls behind them use np and the callback
    // without checking again, so the flag must go on covering both.
    const bool can_begin = np != nullptr && np->account_login_begin != nullptr;
    if (state == 1) {
        // Taken in the first waiting frame only. Setting it every frame would keep the elapsed
        // time at zero, and the retry button would never appear.
        if (s_signin_waiting_since == 0.0) s_signin_waiting_since = ImGui::GetTime();
        ui_text_colored(theme.heading, tr("Waiting for Discord\xE2\x80\xA6"));
        wrapped(theme.text_dim, tr("Finish signing in on the page that opened in your browser. This screen "
                                   "will move on by itself."));
        // A wait that began at 30.0 offers the retry once the clock passes 40.0.
        if (ImGui::GetTime() - s_signin_waiting_since > 10.0) {
            ImGui::Spacing();
            wrapped(theme.text_dim,
                    tr("Still waiting. If the browser never opened, or you closed the page, start again:"));
            ImGui::Spacing();
            if (ui_button(tr("Retry Discord Sign In"), ImVec2(240.0f, 36.0f), can_begin)) {
                // Restarts the count, so the retry button hides for another ten seconds instead of
                // inviting a second click.
                s_signin_waiting_since = ImGui::GetTime();
                np->account_login_begin(np->user_data);
            }
        }
    } else {
        // Clears the start time, so that the next wait gets its full ten seconds.
        s_signin_waiting_since = 0.0;
        if (ui_button(tr("Sign in with Discord"), ImVec2(240.0f, 40.0f), can_begin))
            np->account_login_begin(np->user_data);
        // State 3 can only have come from the host, so np is not null here. An error without text
        // adds nothing to the page.
        if (state == 3 && np->account_error != nullptr) {
            const char* e = np->account_error(np->user_data);
            if (e != nullptr && *e != '\0') {
                ImGui::Spacing();
                wrapped(theme.warn, e);
            }
        }
    }
    ImGui::Dummy(ImVec2(0.0f, 20.0f));
    if (ui_button(tr("Back"), ImVec2(120.0f, 34.0f))) launcher_model_set_view(model, 8);
}

}  // namespace

// Must be called between ImGui's NewFrame and Render. width is used by the dashboard alone; the
// other views measure the space they have.
void draw_ui(LauncherModel* model, const LauncherTheme& theme, float width) {
    // A desktop dialog's answer, taken in the frame it comes; this frame
    // already shows it.
    ui_pick_poll(model);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    draw_crt_background(vp->Pos, vp->Size);
    // The backdrop is drawn separately, so the window itself must be see-through. The colour is
    // popped right after Begin, which has used it by then, so windows opened later keep their own
    // background.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    // The window covers the whole viewport. Without NoBringToFrontOnFocus, a click on it could
    // raise it above other ImGui windows.
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    // Comes before the header, so that buttons and body belong to the same view in the frame in
    // which a room is joined or lost.
    lobby_follow(model);
    draw_header(model, theme);

    // Keeps 92 pixels below the body for what follows it, but never lets the body shrink under 80.
    // With 700 available it gets 608.
    const float body_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92.0f);
    // One body per view, so each view keeps its own scroll position.
    ImGui::PushID(model->view);
    begin_container("body", ImVec2(0.0f, body_h), false, 0);
    switch (model->view) {
        case kViewDashboard:
            draw_dashboard(model, theme, width);
            break;
        case kViewSettings:
            draw_settings(model, theme);
            break;
        case kViewMods:
            draw_mods_view(model, theme);
            break;
        case kViewCredits:
            draw_credits(model, theme);
            break;
        case 9:
            draw_signin(model, theme);
            break;
        case kViewController:
            // A missing profile is passed on as an empty panel list. If no panel is found, the
            // body stays blank.
            if (const LauncherPanel* row =
                    find_composed(model->profile != nullptr ? model->profile->controller_panels : nullptr,
                                  model->profile != nullptr ? model->profile->controller_panel_count : 0,
                                  "controller_config", model))
                row->draw(model, &theme);
            break;
        case kViewAssistTools:
            draw_assist_tools(model, theme);
            break;
        case kViewLobby:
            draw_lobby(model, theme);
            np_lobby_intake(model);
            break;
        case kViewNetplay:
            draw_netplay(model, theme);
            break;
        case 8:
            draw_netplay_mode_page(model, theme);
            break;
        // An unknown view number leaves an empty body, while header, footer and dialogs are still
        // drawn, so the player can still get back.
        default:
            break;
    }
    end_container();
    ImGui::PopID();
    // Footer and dialogs are drawn outside the body and after its ID is popped. Their IDs
    // therefore do not depend on the view, and they do not scroll with it.
    draw_footer(model, theme);
    draw_launcher_modals(model, theme);
    // ImGui requires End for every Begin, whatever Begin returned, so no path may leave this
    // function before it.
    ImGui::End();
}

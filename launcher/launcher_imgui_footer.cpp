// The footer under every view: the PLAY (or RESUME) button with the reason
// it is blocked, the launch sequence that commits the mod plan (at once or
// through the frame loop's preparation job), the secondary NETPLAY or QUIT
// GAME button, the dashboard's skip checkbox, the settings view's Restore
// Defaults, and the netplay view's action row.

#include <SDL.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "launcher_display.h"
#include "launcher_imgui_internal.h"
#include "launcher_imgui_lobby.h"
#include "launcher_imgui_netplay.h"
#include "launcher_mod_job.h"
#include "launcher_model_internal.h"
#include "launcher_netplay_table.h"
#include "launcher_players.h"
#include "launcher_rom_patch.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_mod_job_text::kModFailed;

// Why the last PLAY press stopped before launching when no page shows it.
char s_play_note[256] = {};
// Buttons held at the last check, by pad slot and not by instance id; pad_focus_pressed compares
// against them to find new presses.
std::uint32_t s_pad_masks[kLauncherMaxPads] = {};

using launcher_view_helpers::tr;

void copy_to(char* out, std::size_t size, const char* text) { lm_copy(out, size, text ? text : ""); }

// Drops the messages of earlier attempts, then asks to leave the launcher for the game. An
// exit_request of 1 starts or resumes play; QUIT GAME uses 2.
void launch_now(LauncherModel* model) {
    model->mod_status[0] = '\0';
    s_play_note[0] = '\0';
    model->exit_request = 1;
}

// Runs the ROM patch step first and the mod commit second, and sets exit_request only when both
// are through. The commit takes one of several routes: directly through mod_commit_launch when
// there is no preparation object, directly through the provider, through the plan and revision
// interface, or as a queued job. The last two may return without a launch or an error.
void launch_sequence(LauncherModel* model) {
    if (launcher_model_prepare_rom_patch(model) == 0) {
        if (model->rom_patch_offered && model->settings.rom_patch_enabled != 0) {
            launcher_model_set_view(model, kViewMods);
        } else {
            // Without an enabled patch the Mods view has nothing to show, so
            // the footer says why PLAY did not start the game.
            copy_to(s_play_note, sizeof s_play_note,
                    model->rom_patch_message[0] != '\0' ? model->rom_patch_message
                                                        : "The game image could not be prepared for launch.");
        }
        return;
    }
    // The patch step has passed, so its old reason must not stay in the footer; later failures are
    // reported through mod_status.
    s_play_note[0] = '\0';
    LauncherModPreparation* prep = s_launch_commit;
    if (prep == nullptr) {
        if (mod_commit_launch(model)) model->exit_request = 1;
        return;
    }
    const char* effective = launcher_model_effective_rom_path(model);
    const char* rom = effective != nullptr ? effective : "";
    // A press during a running job is dropped before the lines below reset the failure state.
    if (prep->busy) return;
    prep->failed = false;
    prep->prepare_error[0] = '\0';
    const DoderoLauncherCModProvider* p = model->mod_provider;
    if (p == nullptr || p->commit == nullptr) {
        launch_now(model);
        return;
    }
    // Resuming commits right here even when the provider supports asynchronous commits.
    if (model->resume_mode || p->async_commit == 0) {
        int ok = 0;
        try {
            // An exception from the provider counts as a refusal; uncaught, it would unwind
            // through the half-drawn ImGui frame.
            ok = p->commit(p->user_data, rom);
        } catch (...) {
            ok = 0;
        }
        if (ok != 0) {
            launch_now(model);
            return;
        }
        // The provider is asked for its reason only after a failure; a null or empty answer
        // becomes kModFailed.
        const char* e = p->error != nullptr ? p->error(p->user_data) : nullptr;
        copy_to(prep->prepare_error, sizeof prep->prepare_error,
                (e != nullptr && *e != '\0') ? e : kModFailed);
        launch_commit_report(model, prep);
        return;
    }
    // The revision is read and observed before the request, and a failure of either ends the press
    // with a report. From the request, 1 launches now and 3 reports; with other results this press
    // does nothing further.
    if (p->plan_ready != nullptr && p->revision != nullptr) {
        std::uint64_t revision = 0;
        if (!prep->read_revision(p, &revision) || !prep->observe(p, rom, revision)) {
            launch_commit_report(model, prep);
            return;
        }
        const int r = prep->request(p, rom, true);
        if (r == 1) launch_now(model);
        if (r == 3) launch_commit_report(model, prep);
        return;
    }
    // Nothing launches in this call: the flag records that the queued commit was started by PLAY.
    // Only a refused queue is reported here.
    prep->launch_when_done = true;
    if (!prep->queue(p->commit, p->error, p->user_data, rom, p->commit_with_progress))
        launch_commit_report(model, prep);
}

// Gamepad right face button or Start pressed since the last frame.
bool pad_focus_pressed() {
    bool pressed = false;
    // Goes through all slots, also those past g_pad_count, so an unplugged pad's slot returns to
    // 0. There is no early exit on a hit: a skipped slot would keep an old mask and report a held
    // button as new on the next frame.
    for (int i = 0; i < kLauncherMaxPads; ++i) {
        const std::uint32_t now =
            i < g_pad_count ? launcher_input_gamepad_button_mask(g_pads[i].instance_id) : 0;
        // Keeps only bits that were clear before: 0b0010 followed by 0b1010 leaves 0b1000.
        const std::uint32_t fresh = now & ~s_pad_masks[i];
        if (fresh & ((1u << SDL_CONTROLLER_BUTTON_B) | (1u << SDL_CONTROLLER_BUTTON_START))) pressed = true;
        s_pad_masks[i] = now;
    }
    return pressed;
}

// play_blocker_text either returns a line to show as it is, or sets detail and returns nothing;
// then the headline and the model's own rom_message make up the tooltip.
void draw_blocker_tooltip(const LauncherModel* model) {
    bool detail = false;
    const std::string text = play_blocker_text(model, &detail);
    if (!detail) {
        ui_item_tooltip(text.c_str());
        return;
    }
    // A disabled item reports no hover without this flag, and the tooltip is drawn only for a
    // disabled PLAY button.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    char headline[64];
    launcher_model_rom_headline(model, headline, sizeof headline);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
    ImGui::TextUnformatted(headline);
    // Drawn unformatted, so a percent sign in the message is not taken as a format.
    ImGui::TextUnformatted(model->rom_message);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
    ui_probe_item(1, model->rom_message, true);
}

void draw_play_area(LauncherModel* model, const ImVec2& p, float w, float y) {
    ImGuiIO& io = ImGui::GetIO();
    // The pad check stands first because || would skip it after a Backspace press, and its stored
    // masks must be updated on each call.
    const bool focus_shortcut =
        pad_focus_pressed() || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace));
    // Backspace must keep deleting characters in a text field, and an open popup or active widget
    // must not lose its focus.
    if (focus_shortcut && !io.WantTextInput && !ImGui::IsAnyItemActive() &&
        !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        ImGui::SetKeyboardFocusHere(0);
    // PLAY is 210 wide at the right edge and the 170 wide second button starts 182 before it,
    // leaving a gap of 12. With p.x 0 and w 1000 they start at 790 and 608.
    const float x_play = p.x + w - 210.0f;
    // Read once, before the buttons: a NETPLAY press changes model->view, but the rest of this
    // frame still draws for the old view.
    const int view = model->view;
    if (model->resume_mode) {
        ImGui::SetCursorScreenPos(ImVec2(x_play - 182.0f, y));
        if (ui_button(tr("QUIT GAME"), ImVec2(170.0f, 46.0f))) model->exit_request = 2;
    } else if (model->netplay_available && (view == 0 || view == 1 || view == 2)) {
        ImGui::SetCursorScreenPos(ImVec2(x_play - 182.0f, y));
        if (ui_button(tr("NETPLAY"), ImVec2(170.0f, 46.0f))) launcher_model_set_view(model, 8);
    }
    if (view == 8) return;
    const bool can = launcher_model_can_launch(model);
    // A BIOS that blocks play keeps the button enabled, so that pressing it can open the prompt.
    // This case is tested before launching, even when can is also true.
    const bool blocks = launcher_model_bios_blocks_play(model);
    ImGui::SetCursorScreenPos(ImVec2(x_play, y));
    const bool enabled = can || blocks;
    if (neon_cta("##play", model->resume_mode ? "RESUME" : "PLAY", ImVec2(210.0f, 46.0f), enabled, true)) {
        if (blocks)
            launcher_model_bios_play_prompt(model);
        else
            launch_sequence(model);
    }
    if (!enabled) {
        draw_blocker_tooltip(model);
        // A disabled button never reports a press, so the click is read from the mouse; it leads
        // to the setup while setup is still required.
        if (model->setup_required && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) &&
            ImGui::IsMouseClicked(0))
            model->setup_open = true;
    }
    // ImGui honours this only while the window is appearing, so it does not pull focus back on
    // later frames.
    ImGui::SetItemDefaultFocus();
}

void automatch_facts(const LauncherModel* model, bool* supported, int* available, int* state, int* pool,
                     int* secs) {
    const DoderoLauncherCNetplayCallbacks* np = model->netplay;
    *supported = model->netplay_available && np != nullptr;
    *available = *state = *pool = *secs = 0;
    if (!*supported) return;
    if (np->automatch_available) *available = np->automatch_available(np->user_data);
    if (np->automatch_state) *state = np->automatch_state(np->user_data);
    if (np->automatch_pool) *pool = np->automatch_pool(np->user_data);
    if (np->automatch_queued_secs) *secs = np->automatch_queued_secs(np->user_data);
}

const char* automatch_tip(bool supported, int available, int state, int pool) {
    // Comes before the availability test because automatch_facts also leaves available at 0 when
    // unsupported, and the two cases need different texts.
    if (!supported) return "This build has no automatch support yet";
    if (available == 0) return "This lobby server does not offer automatch";
    if (state == 2 || state == 3) return "Answer the match offer to continue";
    if (state == 1)
        return pool < 1 ? "Nobody else is waiting yet - click to leave"
                        : "Others are waiting in this queue - click to leave";
    return "Queue for a match against anyone else waiting";
}

// LAN mode narrows the list scope and skips the connection; the other modes connect before asking
// for the list. The model fields are reset even without netplay callbacks.
void np_refresh(LauncherModel* model) {
    const DoderoLauncherCNetplayCallbacks* np = model->netplay_available ? model->netplay : nullptr;
    if (np != nullptr) {
        if (model->netplay_mode == 1 && np->list_scope_set) np->list_scope_set(np->user_data, 1);
        if (model->netplay_mode != 1 && np->connect) np->connect(np->user_data);
        if (np->request_list) np->request_list(np->user_data);
    }
    model->lobby_list_requested = true;
    model->lobby_status[0] = '\0';
    // The list is about to be replaced, so an old row index could point at a different room; -1
    // selects none.
    model->room_selected = -1;
}

// Opens the host dialog only after the disc check passes and a player name exists. A failed disc
// check leaves its reason in lobby_status; a missing name opens the name dialog instead.
void np_host(LauncherModel* model) {
    if (!launcher_model_netplay_disc_ok(model)) {
        // The disc check's own reason when it gave one.
        const char* why = model->disc_check.message;
        copy_to(model->lobby_status, sizeof model->lobby_status,
                why[0] != '\0' ? why : "Mount the supported .cue dump before hosting.");
        return;
    }
    const char* name = np_effective_name(model);
    if (name == nullptr || name[0] == '\0') {
        np_open_name_modal(model);
        return;
    }
    // The room kind follows the page's mode; the address list is read
    // afresh, since interfaces come and go while the launcher runs.
    model->host_lan = model->netplay_mode == 1;
    if (!model->host_lan) np_connect_and_list(model);
    np_refresh_host_ip(model);
    // Only an empty field gets the default, so a name entered earlier survives: for "Player1" it
    // is "Player1's Lobby".
    if (model->lobby_room_name[0] == '\0')
        std::snprintf(model->lobby_room_name, sizeof model->lobby_room_name, "%s's Lobby", name);
    // A password from an earlier room must not carry over unnoticed.
    model->host_password[0] = '\0';
    model->host_modal_open = true;
}

// Refills the address field on each opening, overwriting what lobby_url held; without a provider
// address it becomes empty.
void np_network_settings(LauncherModel* model) {
    const DoderoLauncherCNetplayCallbacks* np = model->netplay_available ? model->netplay : nullptr;
    const char* url = np != nullptr && np->default_url != nullptr ? np->default_url(np->user_data) : nullptr;
    copy_to(model->lobby_url, sizeof model->lobby_url, url);
    model->network_settings_open = true;
}

// One button serves both ways: while queued (state 1) it leaves the queue, otherwise it joins.
// With more than one ruleset the dialog opens for a choice first; with one, or without a count
// callback, it queues at once.
void np_automatch(LauncherModel* model, int state) {
    const DoderoLauncherCNetplayCallbacks* np = model->netplay;
    if (np == nullptr) return;
    if (state == 1) {
        if (np->automatch_cancel) np->automatch_cancel(np->user_data);
    } else if (np->automatch_ruleset_count && np->automatch_ruleset_count(np->user_data) > 1) {
        model->automatch_open = true;
    } else {
        np_automatch_queue(model, "");  // a refusal reaches the status line
    }
}

// Below 708 units the actions collapse into a popup menu; otherwise they are separate buttons. In
// both layouts LAN mode offers Join Direct in the place of automatch.
void draw_netplay_row(LauncherModel* model, const LauncherTheme& theme, const ImVec2& p, float w, float y) {
    bool supported = false;
    int available = 0, state = 0, pool = 0, secs = 0;
    automatch_facts(model, &supported, &available, &state, &pool, &secs);
    char am_label[80];
    // The queue time is shown as minutes and two-digit seconds: 125 gives 2:05.
    if (state == 1)
        std::snprintf(am_label, sizeof am_label, "\xE2\x9A\xA1 %s %d:%02d", tr("Queued"), secs / 60,
                      secs % 60);
    else
        std::snprintf(am_label, sizeof am_label, "\xE2\x9A\xA1 %s", tr("Automatch"));
    const bool lan = model->netplay_mode == 1;
    // States 2 and 3 wait for an answer to a match offer, so the button is locked; state 1 stays
    // enabled because pressing it leaves the queue.
    const bool am_enabled = available != 0 && state != 2 && state != 3;
    // The left buttons end at 380 + 120 = 500 and the right one needs 190, so at exactly 708 a gap
    // of 18 remains.
    if (w < 708.0f) {
        ImGui::SetCursorScreenPos(ImVec2(p.x, y));
        if (ui_button(tr("Actions##np_footer"), ImVec2(160.0f, 46.0f)))
            ImGui::OpenPopup("##netplay_footer_menu");
        if (ImGui::BeginPopup("##netplay_footer_menu")) {
            ImGui::BeginChild("##np_footer_scroll", ImVec2(220.0f, 168.0f), false,
                              ImGuiWindowFlags_AlwaysVerticalScrollbar);
            if (ImGui::Selectable(tr("Host Lobby"))) np_host(model);
            if (ImGui::Selectable(tr("Network Settings"))) np_network_settings(model);
            if (ImGui::Selectable(tr("Refresh"))) np_refresh(model);
            if (lan) {
                if (ImGui::Selectable(tr("Join Direct"))) model->join_direct_open = true;
            } else if (ImGui::Selectable(am_label, false, am_enabled ? 0 : ImGuiSelectableFlags_Disabled)) {
                np_automatch(model, state);
            }
            ImGui::EndChild();
            ImGui::EndPopup();
        }
        return;
    }
    ImGui::SetCursorScreenPos(ImVec2(p.x, y));
    // Always enabled: np_host does its own checks and tells the user what is lacking.
    if (neon_cta("##np_host", "Host Lobby", ImVec2(190.0f, 46.0f), true, false)) np_host(model);
    ImGui::SetCursorScreenPos(ImVec2(p.x + 200.0f, y));
    if (ui_button(tr("Network Settings"), ImVec2(170.0f, 46.0f))) np_network_settings(model);
    ImGui::SetCursorScreenPos(ImVec2(p.x + 380.0f, y));
    if (ui_button(tr("Refresh"), ImVec2(120.0f, 46.0f))) np_refresh(model);
    ui_item_tooltip("Reload server lobbies and rescan LAN/Direct IP");
    ImGui::SetCursorScreenPos(ImVec2(p.x + w - 190.0f, y));
    if (lan) {
        if (ui_button(tr("Join Direct"), ImVec2(190.0f, 46.0f))) model->join_direct_open = true;
        return;
    }
    if (neon_cta("##np_automatch", am_label, ImVec2(190.0f, 46.0f), am_enabled, false))
        np_automatch(model, state);
    ui_item_tooltip(automatch_tip(supported, available, state, pool));
    if (state == 1) {
        char waiting[32];
        std::snprintf(waiting, sizeof waiting, "%d waiting", pool);
        const float tw = ImGui::CalcTextSize(waiting).x;
        // Centres the count under the 190 wide button, whose middle lies 95 from the right edge: a
        // text 60 wide starts 125 from that edge.
        ImGui::SetCursorScreenPos(ImVec2(p.x + w - 95.0f - tw * 0.5f, y + 46.0f + 2.0f));
        ui_text_colored(theme.text_dim, waiting);
    }
}

}  // namespace

// Gives the first reason that applies, so the order is the order in which the user has to solve
// things: BIOS, image, disc check, running job. When only rom_message explains the block, it sets
// detail and returns an empty string, and the caller must show that message itself.
std::string play_blocker_text(const LauncherModel* model, bool* detail) {
    *detail = false;
    const char* noun = model->media_noun != nullptr ? model->media_noun : "ROM";
    char line[256];
    // A BIOS known by name gets the more specific line, ahead of the general one below.
    if (model->bios_hint != nullptr && *model->bios_hint != '\0' && launcher_model_bios_missing(model)) {
        std::snprintf(line, sizeof line, "Select the %s first", model->bios_hint);
    } else if (launcher_model_bios_applies(model) && !model->bios_usable) {
        std::snprintf(line, sizeof line, "%s",
                      "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
    } else if (!model->rom_loaded || std::strcmp(model->rom_size_text, "--") == 0) {
        std::snprintf(line, sizeof line, "Select a valid %s first", noun);
    } else if (model->profile != nullptr && model->profile->disc_system &&
               (model->disc_check.verdict == 0 || model->disc_check.verdict == 3)) {
        std::snprintf(line, sizeof line, "Select a verified %s first", noun);
    } else if (model->prep_busy) {
        std::snprintf(line, sizeof line, "%s", "Wait for the current setup job to finish");
    } else if (model->rom_message[0] != '\0') {
        *detail = true;
        return {};
    } else {
        // Reached when no known reason applies, so the tooltip is never empty.
        std::snprintf(line, sizeof line, "Select a valid %s first", noun);
    }
    return line;
}

// Prefers the preparation error over the general one, and opens the Mods view to show it.
void launch_commit_report(LauncherModel* model, LauncherModPreparation* prep) {
    copy_to(model->mod_status, sizeof model->mod_status,
            prep->prepare_error[0] != '\0' ? prep->prepare_error : prep->error);
    // Remembers the text as it was stored in mod_status, so that launch_commit_report_clear can
    // recognise it later.
    copy_to(prep->reported, sizeof prep->reported, model->mod_status);
    launcher_model_set_view(model, kViewMods);
}

void launch_commit_report_clear(LauncherModel* model, LauncherModPreparation* prep) {
    // Clears the status only while it still holds the reported text; a newer message from
    // elsewhere stays. The record is emptied either way, so a second call does nothing.
    if (prep->reported[0] != '\0' && std::strcmp(model->mod_status, prep->reported) == 0)
        model->mod_status[0] = '\0';
    prep->reported[0] = '\0';
}

// Returns whether the launch may go on, leaving exit_request to the caller; on failure mod_status
// holds the reason. Without a provider or commit callback only the BIOS check remains.
bool mod_commit_launch(LauncherModel* model) {
    const DoderoLauncherCModProvider* p = model->mod_provider;
    if (p != nullptr && p->commit != nullptr) {
        const char* effective = launcher_model_effective_rom_path(model);
        int ok = 0;
        try {
            ok = p->commit(p->user_data, effective != nullptr ? effective : "");
        } catch (...) {
            ok = 0;
        }
        if (ok == 0) {
            const char* e = p->error != nullptr ? p->error(p->user_data) : nullptr;
            copy_to(model->mod_status, sizeof model->mod_status,
                    (e != nullptr && *e != '\0') ? e : kModFailed);
            return false;
        }
    }
    if (launcher_model_bios_applies(model) && model->bios_verify != nullptr) {
        // The mod plan may have changed which BIOS the game needs.
        launcher_model_refresh_bios_status(model);
        if (!model->bios_usable) {
            copy_to(model->mod_status, sizeof model->mod_status, model->bios_message);
            return false;
        }
    }
    return true;
}

// Draws the rule, the optional note and the left-hand control first, then hands the row to exactly
// one of the lobby, netplay or play functions. All of them get the same y and share a row 46 high.
void draw_footer(LauncherModel* model, const LauncherTheme& theme) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The corner colours go clockwise from the top left, so the rule runs from a faint border
    // colour on the left to a stronger heading colour on the right.
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 1.5f), th_u32(theme.border, 0.2f),
                                th_u32(theme.heading, 0.7f), th_u32(theme.heading, 0.7f),
                                th_u32(theme.border, 0.2f));
    // The row starts 23.75 below the top; the gap above it holds the play note.
    const float y = p.y + 1.5f + 22.25f;
    if (s_play_note[0] != '\0' && model->view != kViewMods) {
        ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + 4.0f));
        ui_text_colored(theme.warn, s_play_note);
    }
    if (model->view == kViewDashboard) {
        // Centres the checkbox in the row: a frame 26 high is moved down by 10.
        ImGui::SetCursorScreenPos(ImVec2(p.x, y + (46.0f - ImGui::GetFrameHeight()) * 0.5f));
        // The checkbox edits a copy. The setting itself changes through the request, so the box
        // shows the model's value again on the next frame.
        bool skip = model->settings.skip_launcher != 0;
        if (ui_checkbox(launcher_i18n_text("Skip launcher on boot"), &skip))
            launcher_model_request_skip_toggle(model);
    } else if (model->view == kViewSettings && launcher_model_can_restore_defaults(model)) {
        // A button 34 high in a row of 46 leaves 6 above and below.
        ImGui::SetCursorScreenPos(ImVec2(p.x, y + 6.0f));
        if (ui_button(tr("Restore Defaults"), ImVec2(150.0f, 34.0f)))
            launcher_model_request_restore_defaults(model);
    }
    if (model->view == kViewLobby) {
        // The lobby's own footer takes the whole strip.
        draw_lobby_footer(model, theme, p.x, y, w);
    } else if (model->view == kViewNetplay) {
        draw_netplay_row(model, theme, p, w, y);
    } else {
        draw_play_area(model, p, w, y);
    }
    ImGui::SetCursorScreenPos(ImVec2(p.x, y + 46.0f));
    // Moving the cursor alone does not reliably extend the window's content; the empty item makes
    // ImGui count the full row height.
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
}
